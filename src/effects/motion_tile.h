// The Motion Tile effect: repeats the layer's content around itself so that
// it fills the composition, leaving room for shake or zoom without empty
// edges. Mirror flips every other tile so the seams vanish, Wrap lays plain
// copies and Duplicate draws the border texels out.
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

constexpr std::string_view kMotionTileId = "oxle.motionTile";

std::unique_ptr<Effect> makeMotionTile(gpu::Context& context);
std::span<const ParamSpec> motionTileParams();

class MotionTile final : public Effect {
public:
    // The kernel's uniform (48 bytes).
    struct Params {
        float centre[2] = {0, 0};    // the central tile's centre, texels
        float tile[2] = {1, 1};      // a tile's size, texels
        float lo[2] = {0.5f, 0.5f};  // the content's first texel centre
        float hi[2] = {0.5f, 0.5f};  // the content's last texel centre
        std::int32_t mode = 0;       // 0 Mirror, 1 Wrap, 2 Duplicate
        std::int32_t pad0 = 0, pad1 = 0, pad2 = 0;
    };

    explicit MotionTile(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool wantsContentRect() const override { return true; }

    // The uniform of an encode: the content's texels from the render context.
    static Params params(const core::SceneEffect& effect);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel tile_;
};

}  // namespace oxle::effects
