// Light Sweep: a straight band of light across the layer that brightens the
// inner rim of the layer's shape (where a blurred copy of the alpha times
// the alpha lies strictly between 0.001 and 0.999) and its whole surface
// towards white. Works on display-encoded premultiplied values; the alpha
// never changes.
//
// Thread rule: an instance belongs to its registry's renderer thread; its
// texture pool is reused by every encode, so two encodes on one instance
// must not be in flight at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kLightSweepId = "oxle.lightSweep";

std::unique_ptr<Effect> makeLightSweep(gpu::Context& context);
std::span<const ParamSpec> lightSweepParams();

class LightSweep final : public Effect {
public:
    // The band's profiles, menu order of "lightSweep.curve".
    enum Curve : std::int32_t { kGauss = 0, kLinear = 1, kSmoothstep = 2, kEaseIn = 3 };

    // The blur kernel's uniform (16 bytes).
    struct BlurParams {
        float sigma = 0;  // texels
        std::int32_t horizontal = 1;
        std::int32_t pad0 = 0;
        std::int32_t pad1 = 0;
    };

    // The shade kernel's uniform (48 bytes).
    struct Params {
        float originX = 0, originY = 0, layerW = 2, layerH = 2;  // the layer's rectangle, texels
        float angle = 60;                                        // degrees
        float position = 0.5f;                                   // u of the band's centre line at v = 0.5
        float softness = 0.2f;
        float intensity = 1;
        float spread = 0.1f;
        float intensitySurface = 0.85f;
        float spreadSurface = 0.1f;
        std::int32_t curve = kGauss;
    };

    explicit LightSweep(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The blur sigma in texels at `scale`.
    static float sigma(const core::SceneEffect& effect, double scale);
    // The shade uniform of an encode at `scale` over a w x h source.
    static Params params(const core::SceneEffect& effect, double scale, int w, int h);
    // The band's weight at `dist` from its centre line for half-width `rad`.
    static float falloff(std::int32_t curve, float dist, float rad);
    // The normal of the band's centre line, in layer fractions.
    struct Normal {
        float x = 0, y = 1;
    };
    static Normal bandNormal(const Params& p);
    // The shaded texel at (x, y) of the source texel `orig`, with the
    // blurred alpha at that texel.
    static gpu::Float4 shadeTexel(const Params& p, Normal n, gpu::Float4 orig, float blurredAlpha, std::int64_t x,
                                  std::int64_t y);

private:
    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel shade_;
};

}  // namespace oxle::effects
