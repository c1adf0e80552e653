// The Tracker effect's stabilising warp: the layer's picture moved, turned
// and scaled by the one affine transform per frame that the scene
// evaluation wrote into the effect's hidden parameters, so that the tracked
// region stays where it was on the reference frame. One warp pass with
// bilinear reads; what comes from outside the source is transparent, and the
// padding gives the moved picture room in the work texture.
//
// Thread rule: an instance belongs to its registry's renderer thread; it
// holds no textures, so encodes only share the kernel.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kTrackerId = "oxle.tracker";

std::unique_ptr<Effect> makeStabilize(gpu::Context& context);
// The Tracker's catalogue parameters this effect reads: none (it reads only
// the hidden ones that evaluation adds, which the catalogue does not hold).
std::span<const ParamSpec> trackerParams();

class Stabilize final : public Effect {
public:
    // The kernel's uniform (32 bytes): output texel to source texel,
    // x' = row0.x x + row0.y y + row0.z, y' likewise with row1.
    struct Params {
        float row0[4] = {1, 0, 0, 0};
        float row1[4] = {0, 1, 0, 0};
    };

    // The transform S of layer pixels: x' = r x + b y + tx, y' = g x + a y + ty.
    struct Transform {
        double r = 1, g = 0, b = 0, a = 1, tx = 0, ty = 0;
    };

    explicit Stabilize(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The transform when the warp applies: active, finite and not the
    // identity; otherwise none, and the effect is a plain copy.
    static std::optional<Transform> warp(const core::SceneEffect& effect);
    // The uniform of an encode at `scale` over a w x h source.
    static Params params(const core::SceneEffect& effect, const Transform& s, double scale, int w, int h);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel warp_;
};

}  // namespace oxle::effects
