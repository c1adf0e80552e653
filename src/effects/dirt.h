// The Dirt effect: specks of one colour scattered over the picture, a new
// scatter every frame. The specks are placed in layer units from the
// content's corner, so they keep their place at any render scale; they are
// mixed into straight linear colour, so alpha is kept and transparent texels
// stay as they are.
//
// Thread rule: an instance belongs to its registry's renderer thread; it
// holds no textures, so encodes only share the kernel.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kDirtId = "oxle.dirt";

std::unique_ptr<Effect> makeDirt(gpu::Context& context);
std::span<const ParamSpec> dirtParams();

// The speck hash of (x, y, seed) in 0..1, on wrapping 32-bit arithmetic.
float dirtHash(std::int32_t x, std::int32_t y, std::uint32_t seed);
// Bilinear value noise in -1..1 on the integer lattice of dirtHash.
float dirtValueNoise(float x, float y, std::uint32_t seed);

class Dirt final : public Effect {
public:
    // The kernel's uniform (48 bytes, uniform layout).
    struct Params {
        float origin[2] = {0, 0};  // the content's corner in the texture, texels
        float scale = 1;           // texels per layer unit
        float amount = 0.1f;
        float dirtScale = 1;
        float color[3] = {1, 1, 1};  // linear
        std::int32_t frame = 0;
        std::int32_t pad[3] = {0, 0, 0};
    };

    explicit Dirt(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The uniform of an encode at `scale` into a width x height texture.
    static Params params(const core::SceneEffect& effect, double scale, std::uint32_t width, std::uint32_t height);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel dirt_;
};

}  // namespace oxle::effects
