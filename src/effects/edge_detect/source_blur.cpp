// Edge Detect's first passes: the source as display values (a plane of
// one value, or red, green and blue of the texels) and the separable
// Gaussian over it, sixteen outputs side by side in registers where a row of
// the tile is whole, each with the plain loop's sums in its order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/edge_detect.h"
#include "effects/edge_detect/passes.h"
#include "effects/kernel_math.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::edge_detect {
namespace {

constexpr std::int32_t kSourceAlpha = 2;

// Texels of a blur row summed side by side.
constexpr std::int64_t kEdgeDetectAbreast = 8;

}  // namespace

void runSource(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::SourceParams>(2);
    const std::int64_t x0 = std::clamp<std::int64_t>(P.rect[0], 0, src.w - 1);
    const std::int64_t y0 = std::clamp<std::int64_t>(P.rect[1], 0, src.h - 1);
    const std::int64_t x1 = std::clamp<std::int64_t>(P.rect[2], x0, src.w - 1);
    const std::int64_t y1 = std::clamp<std::int64_t>(P.rect[3], y0, src.h - 1);
    const Tile t = tileOf(wg, dst);
    const bool frame = P.frame == 1, packed = P.packed == 1;
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        const Float4* row = src.texels(std::clamp<std::int64_t>(frame ? std::clamp(y, y0, y1) : y, 0, src.h - 1));
        float* plane = edgeDetectPlane(dst, y);
        Float4* texels = dst.texels(y);
        for (std::int64_t x = t.x0; x < t.x0 + t.nx; ++x) {
            const Float4 raw = row[std::clamp<std::int64_t>(frame ? std::clamp(x, x0, x1) : x, 0, src.w - 1)];
            if (P.source == kSourceAlpha) {
                // toDisplay keeps the alpha, or gives 0 for none; no curve needed.
                const float a = displayAlphaOf(raw.w);
                if (packed) plane[x] = a;
                else texels[x] = {a, a, a, a};
                continue;
            }
            const Float4 c = toDisplay(raw);
            const Float4 rgb{clampf(c.x, 0, 1) * c.w, clampf(c.y, 0, 1) * c.w, clampf(c.z, 0, 1) * c.w, 0};
            if (P.source == 1) {
                texels[x] = {rgb.x, rgb.y, rgb.z, c.w};
                continue;
            }
            const float v = luma709(rgb);
            if (packed) plane[x] = v;
            else texels[x] = {v, v, v, c.w};
        }
    }
}

std::int64_t gaussianTaps(float sigma, float* w) {
    const auto reach = std::min(static_cast<std::int64_t>(std::ceil(3 * sigma)), kEdgeDetectMaxReach);
    const float k = 1 / (2 * sigma * sigma);
    float total = 0;
    for (std::int64_t i = -reach; i <= reach; ++i) {
        const auto f = static_cast<float>(i);
        w[i + reach] = std::exp(-f * f * k);
        total += w[i + reach];
    }
    w[2 * reach + 1] = total;
    return reach;
}

void edgeDetectRowSums16(const float* p, const float* w, std::int64_t taps, float norm, float* out) {
    Lanes sums[4] = {};
    rowTapSums16(p, w, taps, sums);
    for (int g = 0; g < 4; ++g) {
        const Lanes v = sums[g] * norm;
        std::memcpy(out + 4 * g, &v, sizeof v);
    }
}

namespace {

// The edge blur of a plane, as runEdgeBlur blurs each channel: every output
// sums w[t] x (its t-th tap) from 0 in tap order, edges repeated, and is then
// scaled by the weights' inverse sum; sixteen outputs side by side in
// registers where the tile is whole.
void edgeDetectBlurPlane(const TexelView& in, const TexelView& out, const EdgeDetect::BlurParams& P, const Tile& t) {
    if (!(P.sigma > kCopySigma)) {
        for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y)
            std::memcpy(edgeDetectPlane(out, y) + t.x0, edgeDetectPlane(in, y) + t.x0, sizeof(float) * t.nx);
        return;
    }
    float w[2 * kEdgeDetectMaxReach + 2];
    const std::int64_t R = gaussianTaps(P.sigma, w);
    const std::int64_t taps = 2 * R + 1;
    const float norm = 1 / w[taps];
    // One row's taps with the edge repeated: columns x0 - R .. x0 + 15 + R.
    float line[kEdgeDetectGroup + 2 * kEdgeDetectMaxReach];
    const float* rows[2 * kEdgeDetectMaxReach + 1];
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        float* target = edgeDetectPlane(out, y) + t.x0;
        if (P.horizontal != 0) {
            const float* src = edgeDetectPlane(in, y);
            const float* p = src + t.x0 - R;
            if (t.x0 - R < 0 || t.x0 + kEdgeDetectGroup + R > in.w) {
                for (std::int64_t k = 0; k < t.nx + 2 * R; ++k)
                    line[k] = src[std::clamp<std::int64_t>(t.x0 - R + k, 0, in.w - 1)];
                p = line;
            }
            if (t.nx == kEdgeDetectGroup) {
                edgeDetectRowSums16(p, w, taps, norm, target);
            } else {
                for (std::int64_t i = 0; i < t.nx; ++i) {
                    float sum = 0;
                    for (std::int64_t k = 0; k < taps; ++k) sum = sum + p[i + k] * w[k];
                    target[i] = sum * norm;
                }
            }
            continue;
        }
        for (std::int64_t k = 0; k < taps; ++k)
            rows[k] = edgeDetectPlane(in, std::clamp<std::int64_t>(y - R + k, 0, in.h - 1)) + t.x0;
        if (t.nx == kEdgeDetectGroup) {
            edgeDetectColumnSums<kEdgeDetectGroup / 4>(rows, w, taps, norm, target);
        } else {
            for (std::int64_t i = 0; i < t.nx; ++i) {
                float sum = 0;
                for (std::int64_t k = 0; k < taps; ++k) sum = sum + rows[k][i] * w[k];
                target[i] = sum * norm;
            }
        }
    }
}

}  // namespace

void runEdgeDetectBlur(const gpu::Workgroup& wg) {
    const auto& P = *wg.buffer<const EdgeDetect::BlurParams>(2);
    if (P.packed != 1) {
        runEdgeBlur(wg);
        return;
    }
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    Tile t = tileOf(wg, out);
    t.nx = std::clamp<std::int64_t>(std::min(out.w, in.w) - t.x0, 0, kEdgeDetectGroup);
    t.ny = std::clamp<std::int64_t>(std::min(out.h, in.h) - t.y0, 0, kEdgeDetectGroup);
    if (t.nx > 0 && t.ny > 0) edgeDetectBlurPlane(in, out, P, t);
}

}  // namespace oxle::effects::edge_detect

namespace oxle::effects {

void runEdgeBlur(const gpu::Workgroup& wg) {
    using namespace edge_detect;
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::BlurParams>(2);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kEdgeDetectGroup, y0 = std::int64_t{wg.id.y} * kEdgeDetectGroup;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(out.w, in.w) - x0, 0, kEdgeDetectGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(out.h, in.h) - y0, 0, kEdgeDetectGroup);
    if (nx == 0 || ny == 0) return;
    if (!(P.sigma > kCopySigma)) {
        for (std::int64_t y = y0; y < y0 + ny; ++y) std::memcpy(out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
        return;
    }
    float w[2 * kEdgeDetectMaxReach + 2];
    const std::int64_t R = gaussianTaps(P.sigma, w);
    const float norm = 1 / w[2 * R + 1];
    Float4 sums[kEdgeDetectGroup];
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        // A whole row of the workgroup whose taps all lie inside: eight texels
        // at a time side by side in registers, each summing its taps in the
        // order of the loops below (the same products and sums, so the same
        // bits).
        const bool inside = P.horizontal == 0 || (x0 - R >= 0 && x0 + nx - 1 + R < in.w);
        if (nx == kEdgeDetectGroup && inside) {
            Float4* target = out.row(y) + x0;
            for (std::int64_t half = 0; half < kEdgeDetectGroup; half += kEdgeDetectAbreast) {
                Lanes acc[kEdgeDetectAbreast] = {};
                for (std::int64_t j = -R; j <= R; ++j) {
                    const Float4* p = P.horizontal != 0
                                          ? in.row(y) + x0 + half + j
                                          : in.texels(std::clamp<std::int64_t>(y + j, 0, in.h - 1)) + x0 + half;
                    const float k = w[j + R];
                    for (std::int64_t i = 0; i < kEdgeDetectAbreast; ++i) acc[i] = acc[i] + lanes(p[i]) * k;
                }
                for (std::int64_t i = 0; i < kEdgeDetectAbreast; ++i) {
                    const Lanes v = acc[i] * norm;
                    target[half + i] = {v[0], v[1], v[2], v[3]};
                }
            }
            continue;
        }
        for (std::int64_t i = 0; i < nx; ++i) sums[i] = {};
        if (P.horizontal != 0) {
            const Float4* line = in.row(y);
            if (x0 - R >= 0 && x0 + nx - 1 + R < in.w) {
                for (std::int64_t j = -R; j <= R; ++j) {
                    const Float4* p = line + x0 + j;
                    const float k = w[j + R];
                    for (std::int64_t i = 0; i < nx; ++i) sums[i] = sums[i] + p[i] * k;
                }
            } else {
                for (std::int64_t j = -R; j <= R; ++j) {
                    const float k = w[j + R];
                    for (std::int64_t i = 0; i < nx; ++i)
                        sums[i] = sums[i] + line[std::clamp<std::int64_t>(x0 + i + j, 0, in.w - 1)] * k;
                }
            }
        } else {
            for (std::int64_t j = -R; j <= R; ++j) {
                const Float4* p = in.texels(std::clamp<std::int64_t>(y + j, 0, in.h - 1)) + x0;
                const float k = w[j + R];
                for (std::int64_t i = 0; i < nx; ++i) sums[i] = sums[i] + p[i] * k;
            }
        }
        Float4* target = out.row(y) + x0;
        for (std::int64_t i = 0; i < nx; ++i) target[i] = sums[i] * norm;
    }
}

}  // namespace oxle::effects
