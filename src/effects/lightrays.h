// The Lightrays effect: volumetric rays cast from the bright parts (Light
// Rays) or the edges (Edge Rays) of a layer towards a light. Every texel
// averages the emitters on its way towards the light over Length times its
// distance to it, with a falloff along the way, an optional value-noise
// shimmer and an optional dispersion (red and blue gathered over a longer and
// a shorter reach). The tinted rays are added or screened onto the layer, or
// shown alone; they stay inside the layer's frame. The effect works in the
// frame's own pixel space with y up, on display-encoded premultiplied values.
//
// Thread rule: an instance belongs to its registry's renderer thread; the
// free functions are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texel_view.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kLightraysId = "oxle.lightrays";

std::unique_ptr<Effect> makeLightrays(gpu::Context& context);
std::span<const ParamSpec> lightraysParams();

class Lightrays final : public Effect {
public:
    // The uniform both passes share (112 bytes).
    struct Params {
        std::int32_t ox = 0, oy = 0, w = 1, h = 1;  // the layer's frame in the texture, texels
        std::int32_t mode = 0;                      // 0 Light Rays, 1 Edge Rays
        std::int32_t combine = 1;                   // 0 Add, 1 Screen, 2 Rays Only, 3 Show Pre-Pass
        std::int32_t edgeSource = 0;                // 0 Luminance, 1 Alpha
        std::int32_t colorFromSource = 1;
        float threshold = 0, softness = 1, edgeThickness = 3, edgeGain = 2, intensity = 1, length = 1, falloff = 0.1f;
        float posx = 0.5f, posy = 0.5f;  // fractions of the frame, y up
        float dispersion = 0, shimmerAmp = 0, shimmerFreq = 40, shimmerPhase = 0, shimmerSeed = 0;
        float r = 1, g = 1, b = 1;
        float pad0 = 0, pad1 = 0, pad2 = 0;
    };

    explicit Lightrays(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The uniform of an encode over a W x H texture at `scale` texels per
    // layer pixel.
    static Params read(const core::SceneEffect& effect, double scale, int W, int H);

private:
    gpu::Context& ctx_;
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel pre_;
    gpu::ComputeKernel streak_;
};

// The bilinear read of the frame at frame coordinates (sx, sy), y up.
gpu::Float4 lightraysRead(const TexelView& t, const Lightrays::Params& P, float sx, float sy);
// The shimmer's value noise at (x, y), 0 .. 1.
float lightraysNoise(float x, float y, float seed);
// The number of steps of a streak over `dist` frame pixels with the largest
// reach factor `reach`: at least 1, at most a cap, 1 for NaN.
std::int32_t lightraysSteps(float dist, float reach);

}  // namespace oxle::effects
