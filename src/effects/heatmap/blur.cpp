// Heatmap's separable blur of the glows and the palette: taps over the
// whole radius along a row or a column, sixteen texels side by side where
// the workgroup's taps stay inside the texture, and the blur of alpha alone
// with the same sums as the four-channel blur's alpha.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/heatmap.h"
#include "effects/heatmap/passes.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects::heatmap {
namespace {

// The alpha of row y of a texture as a row of floats: the alpha blur's
// horizontal pass writes its texture this way, one float per texel from the
// row's start, and its vertical pass reads it back.
inline float* alphaRow(const TexelView& t, std::int64_t y) { return reinterpret_cast<float*>(t.texels(y)); }

// The blur of alpha alone, for the glows, which read nothing else: the same
// sums as runHeatmapBlur's alpha lane, in the same order, four texels to a register.
void runHeatmapAlphaBlur(const TexelView& in, const TexelView& out, const float* W, std::int64_t R, bool horizontal,
                         std::int64_t x0, std::int64_t y0, std::int64_t nx, std::int64_t ny) {
    const float* cum = W + 2 * R + 1;
    const float total = cum[2 * R + 1];
    float sums[kHeatmapGroup];
    if (horizontal) {
        const std::int64_t n = in.w;
        const bool inside = x0 - R >= 0 && x0 + kHeatmapGroup - 1 + R < n;
        thread_local std::vector<float> line;  // grows once per thread, then stays
        for (std::int64_t y = y0; y < y0 + ny; ++y) {
            const Float4* texels = in.row(y);
            if (inside) {
                const std::int64_t width = kHeatmapGroup + 2 * R;
                line.resize(static_cast<std::size_t>(width));
                const Float4* p = texels + (x0 - R);
                for (std::int64_t k = 0; k < width; ++k) line[static_cast<std::size_t>(k)] = p[k].w;
                Lanes acc[kHeatmapGroup / 4] = {};
                for (std::int64_t j = 0; j <= 2 * R; ++j) {
                    const float w = W[j];
                    const float* a = line.data() + j;
                    for (std::int64_t q = 0; q < kHeatmapGroup / 4; ++q) acc[q] += loadLanes(a + 4 * q) * w;
                }
                std::memcpy(sums, acc, sizeof sums);
            } else {
                for (std::int64_t i = 0; i < nx; ++i) {
                    const std::int64_t x = x0 + i, lo = std::max<std::int64_t>(0, x - R);
                    const std::int64_t hi = std::min(n - 1, x + R);
                    float s = 0;
                    for (std::int64_t k = lo; k <= hi; ++k) s += texels[k].w * W[k - x + R];
                    if (x - R < 0) s += texels[0].w * cum[R - x];
                    if (x + R > n - 1) s += texels[n - 1].w * (total - cum[n - x + R]);
                    sums[i] = s;
                }
            }
            float* target = alphaRow(out, y) + x0;
            for (std::int64_t i = 0; i < nx; ++i) target[i] = total <= 0 ? 0.0f : sums[i] / total;
        }
        return;
    }
    const std::int64_t n = in.h;
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        Lanes acc[kHeatmapGroup / 4] = {};
        const auto add = [&](std::int64_t row, float w) {
            const float* a = alphaRow(in, row) + x0;
            if (nx == kHeatmapGroup) {
                for (std::int64_t q = 0; q < kHeatmapGroup / 4; ++q) acc[q] += loadLanes(a + 4 * q) * w;
            } else {
                for (std::int64_t i = 0; i < nx; ++i) acc[i / 4][i % 4] += a[i] * w;
            }
        };
        const std::int64_t lo = std::max<std::int64_t>(0, y - R), hi = std::min(n - 1, y + R);
        for (std::int64_t k = lo; k <= hi; ++k) add(k, W[k - y + R]);
        if (y - R < 0) add(0, cum[R - y]);
        if (y + R > n - 1) add(n - 1, total - cum[n - y + R]);
        std::memcpy(sums, acc, sizeof sums);
        Float4* target = out.row(y) + x0;
        for (std::int64_t i = 0; i < nx; ++i) target[i] = Float4{0, 0, 0, total <= 0 ? 0.0f : sums[i] / total};
    }
}

}  // namespace

// Separable blur over one workgroup: taps -R .. R along the direction with
// the neighbour clamped to the texture, divided by the sum of the weights.
// Taps beyond the texture all read its edge texel, so they are summed as
// one tap with the running sums of the weights: the work stays bounded by
// the texture's side whatever the radius.
void runHeatmapBlur(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Heatmap::BlurParams& P = *wg.buffer<const Heatmap::BlurParams>(2);
    const float* W = wg.buffer<const float>(3);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(out.w, in.w) - x0, 0, kHeatmapGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(out.h, in.h) - y0, 0, kHeatmapGroup);
    if (nx == 0 || ny == 0) return;
    const std::int64_t R = Heatmap::blurRadius(P.sigma, P.box != 0);
    if (P.alphaOnly != 0 && R > 0) {
        runHeatmapAlphaBlur(in, out, W, R, P.horizontal != 0, x0, y0, nx, ny);
        return;
    }
    if (R == 0) {
        for (std::int64_t y = y0; y < y0 + ny; ++y) std::memcpy(out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
        return;
    }
    const float* cum = W + 2 * R + 1;  // cum[j]: the weights of taps 0 .. j - 1
    const float total = cum[2 * R + 1];
    const auto store = [&](Float4* target, const Lanes* sums) {
        for (std::int64_t i = 0; i < nx; ++i) {
            target[i] = total <= 0
                            ? Float4{}
                            : Float4{sums[i][0] / total, sums[i][1] / total, sums[i][2] / total, sums[i][3] / total};
        }
    };
    Lanes sums[kHeatmapGroup];
    if (P.horizontal != 0) {
        const std::int64_t n = in.w;
        const bool inside = x0 - R >= 0 && x0 + kHeatmapGroup - 1 + R < n;
        for (std::int64_t y = y0; y < y0 + ny; ++y) {
            const Float4* line = in.row(y);
            for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] = Lanes{};
            if (inside) {
                const Float4* p = line + (x0 - R);
                for (std::int64_t j = 0; j <= 2 * R; ++j) {
                    const float w = W[j];
                    for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] += lanes(p[i + j]) * w;
                }
            } else {
                for (std::int64_t i = 0; i < nx; ++i) {
                    const std::int64_t x = x0 + i, lo = std::max<std::int64_t>(0, x - R);
                    const std::int64_t hi = std::min(n - 1, x + R);
                    Lanes s{};
                    for (std::int64_t k = lo; k <= hi; ++k) s += lanes(line[k]) * W[k - x + R];
                    if (x - R < 0) s += lanes(line[0]) * cum[R - x];
                    if (x + R > n - 1) s += lanes(line[n - 1]) * (total - cum[n - x + R]);
                    sums[i] = s;
                }
            }
            store(out.row(y) + x0, sums);
        }
        return;
    }
    const std::int64_t n = in.h;
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] = Lanes{};
        const auto add = [&](std::int64_t row, float w) {
            const Float4* p = in.texels(row) + x0;
            if (nx == kHeatmapGroup) {
                for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] += lanes(p[i]) * w;
            } else {
                for (std::int64_t i = 0; i < nx; ++i) sums[i] += lanes(p[i]) * w;
            }
        };
        const std::int64_t lo = std::max<std::int64_t>(0, y - R), hi = std::min(n - 1, y + R);
        for (std::int64_t k = lo; k <= hi; ++k) add(k, W[k - y + R]);
        if (y - R < 0) add(0, cum[R - y]);
        if (y + R > n - 1) add(n - 1, total - cum[n - y + R]);
        store(out.row(y) + x0, sums);
    }
}

}  // namespace oxle::effects::heatmap
