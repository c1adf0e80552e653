// The separable blur of the frost, and of each shape blur too wide for the
// four-lane one: weights from a running product, in a table on the stack
// up to kTableReach, the taps held inside the frame where bounded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/check.h"
#include "canvas/curve_table.h"
#include "effects/liquid_glass.h"
#include "effects/liquid_glass/blur_rows.h"
#include "effects/liquid_glass/passes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::liquid_glass {
namespace {

constexpr double kTapsPerSigma = 3.5;

// One blurred texel at position c of a line of texels read through `at`,
// the taps clamped into [lo, hi]. The weights exp(-i² / 2σ²) come from a
// running product, so no tap needs an exp.
template <class At>
Float4 liquidGlassBlurAt(At&& at, std::int64_t c, std::int64_t lo, std::int64_t hi, std::int64_t reach, double a) {
    Float4 sum = at(std::clamp(c, lo, hi));
    double total = 1, w = 1, step = a;
    const double a2 = a * a;
    const bool inside = c - reach >= lo && c + reach <= hi;
    for (std::int64_t i = 1; i <= reach; ++i) {
        w *= step;
        step *= a2;
        const std::int64_t l = inside ? c - i : std::clamp(c - i, lo, hi);
        const std::int64_t r = inside ? c + i : std::clamp(c + i, lo, hi);
        sum = sum + (at(l) + at(r)) * static_cast<float>(w);
        total += 2 * w;
    }
    return sum * static_cast<float>(1 / total);
}

// The workgroup's 16 x 16 tile of one blur pass with the weights in a table,
// the vertical pass summing whole row segments so that its reads stay
// contiguous.
[[gnu::always_inline]] inline void liquidGlassBlurTile(const gpu::Workgroup& wg, const TexelView& src,
                                                       const TexelView& dst, bool horizontal, std::int64_t lo,
                                                       std::int64_t hi, std::int64_t reach, double a) {
    float weight[kTableReach + 1];
    liquidGlassWeights(a, reach, weight);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLiquidGlassTile, y0 = std::int64_t{wg.id.y} * kLiquidGlassTile;
    const std::int64_t x1 = std::min(x0 + kLiquidGlassTile, dst.w), y1 = std::min(y0 + kLiquidGlassTile, dst.h);
    if (horizontal && x1 - x0 == kLiquidGlassTile && x0 - reach >= lo && x1 - 1 + reach <= hi) {
        // A whole tile whose taps all lie inside the range: its sums stay in
        // registers, two texels to a vector.
        for (std::int64_t y = y0; y < y1; ++y) {
            const float* row = &src.texels(y)[x0].x;
            LiquidGlassEight sum[kLiquidGlassTile / 2];
            for (int j = 0; j < kLiquidGlassTile / 2; ++j) {
                liquidGlassLoad(sum[j], row + 8 * j);
                sum[j] *= weight[0];
            }
            for (std::int64_t i = 1; i <= reach; ++i) {
                const float wi = weight[i];
                for (int j = 0; j < kLiquidGlassTile / 2; ++j) {
                    LiquidGlassEight pair;
                    liquidGlassLoadPair(pair, row + 8 * j - 4 * i, row + 8 * j + 4 * i);
                    sum[j] += pair * wi;
                }
            }
            std::memcpy(dst.texels(y) + x0, sum, sizeof sum);
        }
        return;
    }
    if (horizontal) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const Float4* row = src.texels(y);
            Float4* out = dst.texels(y);
            for (std::int64_t x = x0; x < x1; ++x) {
                Float4 sum = row[std::clamp(x, lo, hi)] * weight[0];
                if (x - reach >= lo && x + reach <= hi) {
                    for (std::int64_t i = 1; i <= reach; ++i) sum = sum + (row[x - i] + row[x + i]) * weight[i];
                } else {
                    for (std::int64_t i = 1; i <= reach; ++i)
                        sum = sum + (row[std::clamp(x - i, lo, hi)] + row[std::clamp(x + i, lo, hi)]) * weight[i];
                }
                out[x] = sum;
            }
        }
        return;
    }
    if (x1 - x0 == kLiquidGlassTile) {
        for (std::int64_t y = y0; y < y1; ++y) liquidGlassColumnTileRow(src, dst, x0, y, lo, hi, reach, weight);
        return;
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        Float4 sum[kLiquidGlassTile];
        const Float4* centre = src.texels(std::clamp(y, lo, hi));
        for (std::int64_t x = x0; x < x1; ++x) sum[x - x0] = centre[x] * weight[0];
        for (std::int64_t i = 1; i <= reach; ++i) {
            const Float4* up = src.texels(std::clamp(y - i, lo, hi));
            const Float4* down = src.texels(std::clamp(y + i, lo, hi));
            const float wi = weight[i];
            for (std::int64_t x = x0; x < x1; ++x) sum[x - x0] = sum[x - x0] + (up[x] + down[x]) * wi;
        }
        Float4* out = dst.texels(y);
        for (std::int64_t x = x0; x < x1; ++x) out[x] = sum[x - x0];
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void liquidGlassBlurTileAvx2(const gpu::Workgroup& wg, const TexelView& src,
                                                     const TexelView& dst, bool horizontal, std::int64_t lo,
                                                     std::int64_t hi, std::int64_t reach, double a) {
    liquidGlassBlurTile(wg, src, dst, horizontal, lo, hi, reach, a);
}
#endif

}  // namespace

void runLiquidGlassBlur(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const LiquidGlass::BlurParams>(2);
    OXLE_CHECK(src.w == dst.w && src.h == dst.h, "liquid glass blur of textures of two sizes");
    if (!(P.sigma > 0)) {
        // A copy, a row of the tile at a time.
        const std::int64_t x0 = std::int64_t{wg.id.x} * kLiquidGlassTile, y0 = std::int64_t{wg.id.y} * kLiquidGlassTile;
        const std::int64_t x1 = std::min(x0 + kLiquidGlassTile, dst.w), y1 = std::min(y0 + kLiquidGlassTile, dst.h);
        for (std::int64_t y = y0; y < y1; ++y)
            std::memcpy(dst.texels(y) + x0, src.texels(y) + x0, static_cast<std::size_t>(x1 - x0) * sizeof(Float4));
        return;
    }
    const bool horizontal = P.horizontal != 0;
    const std::int64_t n = horizontal ? src.w : src.h;
    std::int64_t lo = 0, hi = n - 1;
    if (P.lo >= 0 && P.hi > P.lo) {
        hi = std::min<std::int64_t>(P.hi, n - 1);
        lo = std::min<std::int64_t>(P.lo, hi);
    }
    const auto reach = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(kTapsPerSigma * P.sigma)), 1);
    const double a = std::exp(-1.0 / (2.0 * double(P.sigma) * double(P.sigma)));
    if (reach <= kTableReach) {
#if defined(__x86_64__)
        if (canvas::hasAvx2()) {
            liquidGlassBlurTileAvx2(wg, src, dst, horizontal, lo, hi, reach, a);
            return;
        }
#endif
        liquidGlassBlurTile(wg, src, dst, horizontal, lo, hi, reach, a);
        return;
    }
    if (horizontal) {
        storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
            const Float4* row = src.texels(y);
            return liquidGlassBlurAt([row](std::int64_t i) { return row[i]; }, x, lo, hi, reach, a);
        });
    } else {
        storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
            return liquidGlassBlurAt([&src, x](std::int64_t i) { return src.texels(i)[x]; }, y, lo, hi, reach, a);
        });
    }
}

// The reach of a blur's taps; 0 for a copy.
std::int64_t reachOf(float sigma) {
    if (!(sigma > 0)) return 0;
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(kTapsPerSigma * sigma)), 1);
}

}  // namespace oxle::effects::liquid_glass
