// Glow's extraction: the emission above the soft luminance threshold, times
// the gain and the mask, or the alpha silhouette the shadow blurs.
#include <algorithm>
#include <cstdint>

#include "effects/glow.h"
#include "effects/glow/passes.h"
#include "effects/texel_view.h"
#include "gpu/kernel.h"

namespace oxle::effects::glow {

void runExtract(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), mask(wg.texture(1)), dst(wg.texture(2));
    const Glow::Params& P = *wg.buffer<const Glow::Params>(3);
    const Glow::Pass& pass = *wg.buffer<const Glow::Pass>(4);
    const std::int64_t W = std::min<std::int64_t>(P.W, dst.w), H = std::min<std::int64_t>(P.H, dst.h);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::int64_t x = inv.global.x, y = inv.global.y;
        if (x >= W || y >= H) return;
        const Float4 s = src.load(x, y);
        if (pass.mode == kSilhouette) {
            const float a = std::clamp(s.w, 0.0f, 1.0f);
            dst.texels(y)[x] = {a, a, a, a};
            return;
        }
        const Float4 rgb = maxZero(s);
        float t = 1;
        if (P.threshSrc != 0) {
            const float m = metricLuma(rgb), hw = P.soft / 2;
            if (hw < 1e-4f) {
                t = m >= P.threshold ? 1.0f : 0.0f;
            } else {
                t = std::clamp((m - (P.threshold - hw)) / (2 * hw), 0.0f, 1.0f);
                t = t * t * (3 - 2 * t);
            }
        }
        float k = t * P.gain;
        if (P.maskOn != 0) {
            // A mask smaller than the source lets nothing through beyond it.
            const Float4 m = mask.load(x, y);
            k *= std::clamp(std::max(metricLuma(m), m.w), 0.0f, 1.0f);
        }
        dst.texels(y)[x] = {rgb.x * k, rgb.y * k, rgb.z * k, max3(rgb) * k};
    });
}

}  // namespace oxle::effects::glow
