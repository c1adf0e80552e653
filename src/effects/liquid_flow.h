// The Liquid Flow generator: fills the layer's rectangle with animated,
// flowing colour bands and ignores the layer's picture. An iterated
// sine/cosine warp of the layer's coordinates gives three phase-shifted
// bands, sharpened by a power, kept as red, green and blue (Kinetic Metal)
// or mixed into a palette of three colours, hue-rotated and blended over a
// base colour. Opaque inside the rectangle, transparent outside; the pattern
// is worked out on display-encoded values and written as linear light.
//
// Thread rule: an instance belongs to its registry's renderer thread; it
// holds no textures, so encodes only share the kernel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kLiquidFlowId = "oxle.liquidFlow";

std::unique_ptr<Effect> makeLiquidFlow(gpu::Context& context);
std::span<const ParamSpec> liquidFlowParams();

// The preset palettes, menu entries 1 to 8: three display-encoded colours
// each, alpha 1.
constexpr std::array<std::array<gpu::Float4, 3>, 8> kPalettes{{
    {{{1.0f, 0.45f, 0.15f, 1}, {0.95f, 0.2f, 0.5f, 1}, {0.4f, 0.1f, 0.6f, 1}}},     // Sunset Drive
    {{{0.0f, 0.85f, 0.8f, 1}, {0.1f, 0.4f, 0.95f, 1}, {0.5f, 0.9f, 1.0f, 1}}},      // Ocean Dream
    {{{0.2f, 0.95f, 0.55f, 1}, {0.1f, 0.6f, 0.9f, 1}, {0.6f, 0.3f, 0.95f, 1}}},     // Aurora
    {{{0.9f, 0.1f, 0.05f, 1}, {1.0f, 0.5f, 0.1f, 1}, {1.0f, 0.85f, 0.3f, 1}}},      // Lava Flow
    {{{1.0f, 0.4f, 0.75f, 1}, {0.4f, 0.85f, 1.0f, 1}, {1.0f, 0.9f, 0.5f, 1}}},      // Candy Pop
    {{{0.55f, 0.15f, 0.95f, 1}, {0.15f, 0.3f, 0.9f, 1}, {0.95f, 0.25f, 0.7f, 1}}},  // Midnight Neon
    {{{1.0f, 0.75f, 0.35f, 1}, {0.95f, 0.5f, 0.25f, 1}, {0.85f, 0.3f, 0.4f, 1}}},   // Golden Hour
    {{{0.6f, 0.95f, 0.8f, 1}, {0.75f, 0.9f, 1.0f, 1}, {0.35f, 0.7f, 0.9f, 1}}},     // Mint Frost
}};

class LiquidFlow final : public Effect {
public:
    // Menu values of "liquidFlow.preset".
    static constexpr std::int64_t kKineticMetal = 0;
    static constexpr std::int64_t kCustomColors = 9;  // and above
    // Blend modes of the uniform.
    static constexpr std::int32_t kAdditive = 1;
    static constexpr std::int32_t kMultiply = 4;

    // The kernel's uniform (144 bytes, uniform layout).
    struct Params {
        float originX = 0, originY = 0, layerW = 2, layerH = 2;  // the layer's rectangle, texels
        float rot = 0;                                           // radians
        float sizeX = 1, sizeY = 1;
        float posX = 0.5f, posY = 0.5f;  // pattern origin, fractions of the layer, y up
        float time = 0;
        float detail = 3;  // warp iterations, a whole number
        float distort = 0.3f;
        float density = 5;
        float contrast = 8;
        float chanOff = 0.02f;
        float hue = 0;  // radians
        float blend = 1;
        std::int32_t mode = 0;  // 0 Kinetic Metal, 1 palette
        std::int32_t blendMode = kAdditive;
        std::int32_t pad0 = 0;
        gpu::Float4 col1{}, col2{}, col3{};  // display-encoded
        gpu::Float4 base{0, 0, 0, 1};        // display-encoded
    };

    explicit LiquidFlow(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The uniform of an encode at `scale` into a w x h destination.
    static Params params(const core::SceneEffect& effect, double scale, int w, int h);
    // The cosines and sines of the pattern's and the hue's turns, worked
    // out once per workgroup.
    struct Turns {
        float cosRot = 1, sinRot = 0, cosHue = 1, sinHue = 0;
    };
    static Turns turns(const Params& p);
    // The texel at (x, y), as the kernel works it out.
    static gpu::Float4 flowTexel(const Params& p, const Turns& t, std::int64_t x, std::int64_t y);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel flow_;
};

}  // namespace oxle::effects
