// Two of Edge Detect's detectors: Gradient, the thresholded Scharr
// magnitude of the blurred picture, and Line Art, a sharpened difference of
// two Gaussians softly thresholded into ink. Canny has its own file.
#include <algorithm>
#include <cmath>

#include "effects/edge_detect.h"
#include "effects/edge_detect/passes.h"
#include "effects/edge_detect/slopes.h"
#include "effects/kernel_math.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::edge_detect {
namespace {

// Gradient: the thresholded line of the gradient magnitude, as a plane.
template <int C>
void edgeDetectGradientTile(const TexelView& in, const TexelView& out, const EdgeDetect::GradientParams& P,
                            const Tile& t) {
    EdgeDetectPatch<C> patch;
    patch.fill(in, t, EdgeDetectVertical(0));
    const float lineScale = P.strength / std::max(1 - P.threshold, 1e-3f);
    for (std::int64_t y = 0; y < t.ny; ++y) {
        float* target = edgeDetectPlane(out, t.y0 + y) + t.x0;
        for (std::int64_t x = 0; x < t.nx; ++x) {
            const float mag = edgeDetectSlopeIn(patch, x + 2, y + 2, P.gain).mag;
            target[x] = clampf((mag - P.threshold) * lineScale, 0, 1);
        }
    }
}

}  // namespace

void runGradient(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::GradientParams>(2);
    const Tile t = tileOf(wg, dst);
    if (t.nx == 0 || t.ny == 0) return;
    if (P.packed == 1) edgeDetectGradientTile<1>(src, dst, P, t);
    else edgeDetectGradientTile<3>(src, dst, P, t);
}

void runXdog(const gpu::Workgroup& wg) {
    const TexelView fine(wg.texture(0)), coarse(wg.texture(1)), dst(wg.texture(2));
    const auto& P = *wg.buffer<const EdgeDetect::XdogParams>(3);
    const Tile t = tileOf(wg, dst);
    const auto ink = [&](float u) {
        const float paper = u < P.threshold ? 1 + std::tanh(P.softness * (u - P.threshold)) : 1.0f;
        return clampf(1 - paper, 0, 1);
    };
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        float* target = edgeDetectPlane(dst, y);
        const std::int64_t fy = std::clamp<std::int64_t>(y, 0, fine.h - 1),
                           cy = std::clamp<std::int64_t>(y, 0, coarse.h - 1);
        for (std::int64_t x = t.x0; x < t.x0 + t.nx; ++x) {
            const std::int64_t fx = std::clamp<std::int64_t>(x, 0, fine.w - 1),
                               cx = std::clamp<std::int64_t>(x, 0, coarse.w - 1);
            if (P.packed == 1) {
                // One channel of three equal ones: the smallest is itself.
                const float f = edgeDetectPlane(fine, fy)[fx], c = edgeDetectPlane(coarse, cy)[cx];
                target[x] = ink(f * (1 + P.sharpness) - c * P.sharpness);
                continue;
            }
            const Float4 f = fine.texels(fy)[fx], c = coarse.texels(cy)[cx];
            const Float4 d = f * (1 + P.sharpness) - c * P.sharpness;
            target[x] = ink(std::min(d.x, std::min(d.y, d.z)));
        }
    }
}

}  // namespace oxle::effects::edge_detect
