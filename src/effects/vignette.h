// The Vignette effect: a fade toward a colour outside an ellipse over the
// layer's content. Roundness 0 follows the layer's shape, +100 makes a
// circle and -100 nearly a rectangle with round corners (a superellipse);
// the fade starts at the midpoint and is as soft as the feather. The mix
// happens on linear light and alpha is kept.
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

constexpr std::string_view kVignetteId = "oxle.vignette";

std::unique_ptr<Effect> makeVignette(gpu::Context& context);
std::span<const ParamSpec> vignetteParams();

class Vignette final : public Effect {
public:
    // The kernel's uniform (48 bytes, uniform layout).
    struct Params {
        float center[2] = {0, 0};       // texels
        float radius[2] = {1, 1};       // half axes, texels
        float amount = 0;               // 0..1
        float midpoint = 0.35f;         // where the fade is half way, in radii
        float feather = 0;              // 0..0.98
        float power = 2;                // superellipse exponent
        float color[4] = {0, 0, 0, 1};  // linear, w 1
    };

    explicit Vignette(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }

    // The uniform of an encode at `scale` over a w x h source.
    static Params params(const core::SceneEffect& effect, double scale, int w, int h);
    // The vignetted texel at texel (x, y), as the kernel works it out.
    static gpu::Float4 vignetteTexel(const Params& p, gpu::Float4 c, std::int64_t x, std::int64_t y);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel vignette_;
};

}  // namespace oxle::effects
