// The Mirror effect: the layer reflected across a line through a centre at
// an angle; the side the angle points to is replaced by the other side
// mirrored, and reads from beyond the picture are transparent.
//
// Thread rule: an instance belongs to its registry's renderer thread; it
// holds no textures, so encodes only share the kernel.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kMirrorId = "oxle.mirror";

std::unique_ptr<Effect> makeMirror(gpu::Context& context);
std::span<const ParamSpec> mirrorParams();

class Mirror final : public Effect {
public:
    // The kernel's uniform (16 bytes).
    struct Params {
        float centre[2] = {0, 0};  // texels
        float normal[2] = {1, 0};  // unit, pointing to the side that is replaced
    };

    explicit Mirror(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool wantsContentRect() const override { return true; }

    static Params params(const core::SceneEffect& effect);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel mirror_;
};

}  // namespace oxle::effects
