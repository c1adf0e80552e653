// The four blurs of the shape's alpha the glass reads (bezel, highlight,
// shadow and glow), one a lane, each with the bits of its own separable
// blur; planar, each lane's rows as runs of their own, so that a lane sums
// only its own taps and equal sigmas are summed once.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/check.h"
#include "canvas/curve_table.h"
#include "effects/kernels/lanes.h"
#include "effects/liquid_glass.h"
#include "effects/liquid_glass/blur_rows.h"
#include "effects/liquid_glass/passes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::liquid_glass {
namespace {

// Lane k's run of row y of a texture written by the planar shape blur.
[[gnu::always_inline]] inline float* liquidGlassLaneRow(const TexelView& t, std::int64_t y, int k) {
    return &t.texels(y)->x + k * t.w;
}

// The horizontal shape blur of the tile's rows, each lane's sums written as
// a run of its own: the sums of the interleaved pass, lane by lane in the
// same order, so the same bits. Lanes that repeat an earlier lane's sigma
// are neither summed nor written.
[[gnu::always_inline]] inline void liquidGlassShapeRowsPlanar(const TexelView& src, const TexelView& dst,
                                                              std::int64_t x0, std::int64_t x1, std::int64_t y0,
                                                              std::int64_t y1, std::int64_t reach,
                                                              const std::int64_t (&laneReach)[4], const int (&same)[4],
                                                              const Lanes* weight) {
    float line[kLiquidGlassTile + 2 * kTableReach];
    const std::int64_t first = x0 - reach, n = src.w, count = x1 - x0, length = count + 2 * reach;
    for (std::int64_t y = y0; y < y1; ++y) {
        const Float4* row = src.texels(y);
        if (first >= 0 && first + length <= n) {
            for (std::int64_t k = 0; k < length; ++k) line[k] = row[first + k].w;
        } else {
            for (std::int64_t k = 0; k < length; ++k) line[k] = row[std::clamp(first + k, std::int64_t{0}, n - 1)].w;
        }
        const float* c = line + reach;  // texel x0
        if (count == kLiquidGlassTile) {
            // A whole tile's sums of a lane stay in registers, two vectors.
            for (int k = 0; k < 4; ++k) {
                if (same[k] != k) continue;
                LiquidGlassEight s0, s1;
                liquidGlassLoad(s0, c);
                liquidGlassLoad(s1, c + 8);
                s0 *= weight[0][k];
                s1 *= weight[0][k];
                for (std::int64_t i = 1; i <= laneReach[k]; ++i) {
                    LiquidGlassEight p0, p1;
                    liquidGlassLoadPair(p0, c - i, c + i);
                    liquidGlassLoadPair(p1, c + 8 - i, c + 8 + i);
                    const float wi = weight[i][k];
                    s0 += p0 * wi;
                    s1 += p1 * wi;
                }
                float* out = liquidGlassLaneRow(dst, y, k) + x0;
                std::memcpy(out, &s0, sizeof s0);
                std::memcpy(out + 8, &s1, sizeof s1);
            }
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            if (same[k] != k) continue;
            float sum[kLiquidGlassTile];
            for (std::int64_t x = 0; x < count; ++x) sum[x] = c[x] * weight[0][k];
            for (std::int64_t i = 1; i <= laneReach[k]; ++i) {
                const float wi = weight[i][k];
                for (std::int64_t x = 0; x < count; ++x) sum[x] += (c[x - i] + c[x + i]) * wi;
            }
            std::memcpy(liquidGlassLaneRow(dst, y, k) + x0, sum, static_cast<std::size_t>(count) * sizeof(float));
        }
    }
}

// The vertical shape blur of the tile from the lanes' runs, each lane
// summing its own taps only, into interleaved texels: the sums of the
// interleaved pass lane by lane (its taps past a lane's reach add 0), so the
// same bits.
[[gnu::always_inline]] inline void liquidGlassShapeColumnsPlanar(const TexelView& src, const TexelView& dst,
                                                                 std::int64_t x0, std::int64_t x1, std::int64_t y0,
                                                                 std::int64_t y1, const std::int64_t (&laneReach)[4],
                                                                 const int (&same)[4], const Lanes* weight) {
    const std::int64_t count = x1 - x0, last = src.h - 1;
    for (std::int64_t y = y0; y < y1; ++y) {
        alignas(32) float sum[4][kLiquidGlassTile];
        if (count == kLiquidGlassTile) {
            // A whole tile's sums of a lane stay in registers, two vectors;
            // away from the top and bottom the taps' rows are a stride apart.
            const auto stride = static_cast<std::int64_t>(src.pitch / sizeof(float));
            for (int k = 0; k < 4; ++k) {
                if (same[k] != k) continue;
                const std::int64_t r = laneReach[k];
                const float* centre = liquidGlassLaneRow(src, y, k) + x0;
                LiquidGlassEight s0, s1;
                liquidGlassLoad(s0, centre);
                liquidGlassLoad(s1, centre + 8);
                s0 *= weight[0][k];
                s1 *= weight[0][k];
                const bool inside = y - r >= 0 && y + r <= last;
                for (std::int64_t i = 1; i <= r; ++i) {
                    const float* up = inside ? centre - i * stride
                                             : liquidGlassLaneRow(src, std::max<std::int64_t>(y - i, 0), k) + x0;
                    const float* down =
                        inside ? centre + i * stride : liquidGlassLaneRow(src, std::min(y + i, last), k) + x0;
                    const float wi = weight[i][k];
                    LiquidGlassEight p0, p1;
                    liquidGlassLoadPair(p0, up, down);
                    liquidGlassLoadPair(p1, up + 8, down + 8);
                    s0 += p0 * wi;
                    s1 += p1 * wi;
                }
                std::memcpy(sum[k], &s0, sizeof s0);
                std::memcpy(sum[k] + 8, &s1, sizeof s1);
            }
        }
        for (int k = 0; k < 4 && count != kLiquidGlassTile; ++k) {
            if (same[k] != k) continue;
            const float* centre = liquidGlassLaneRow(src, y, k) + x0;
            for (std::int64_t x = 0; x < count; ++x) sum[k][x] = centre[x] * weight[0][k];
            for (std::int64_t i = 1; i <= laneReach[k]; ++i) {
                const float* up = liquidGlassLaneRow(src, std::clamp<std::int64_t>(y - i, 0, last), k) + x0;
                const float* down = liquidGlassLaneRow(src, std::clamp<std::int64_t>(y + i, 0, last), k) + x0;
                const float wi = weight[i][k];
                for (std::int64_t x = 0; x < count; ++x) sum[k][x] += (up[x] + down[x]) * wi;
            }
        }
        Float4* out = dst.texels(y) + x0;
        for (std::int64_t x = 0; x < count; ++x)
            out[x] = Float4{sum[same[0]][x], sum[same[1]][x], sum[same[2]][x], sum[same[3]][x]};
    }
}

// The four blurs of the shape's alpha that the glass reads, one per lane:
// each lane makes the sums of runLiquidGlassBlur's tiles for its sigma in the same
// order, taps past its own reach weighing 0, so each gives the bits of its
// own blur's alpha. The horizontal pass reads the source's alpha, the
// vertical one the four lanes.
[[gnu::always_inline]] inline void liquidGlassShapeBlurTile(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const LiquidGlass::ShapeBlurParams>(2);
    OXLE_CHECK(src.w == dst.w && src.h == dst.h, "liquid glass blur of textures of two sizes");
    std::int64_t reach = 0;
    for (const float sigma : P.sigma) reach = std::max(reach, reachOf(sigma));
    OXLE_CHECK(reach <= kTableReach, "liquid glass shape blur past its weight table");
    Lanes weight[kTableReach + 1];
    std::int64_t laneReach[4];
    for (int k = 0; k < 4; ++k) {
        const float sigma = P.sigma[k];
        const std::int64_t r = reachOf(sigma);
        laneReach[k] = r;
        float own[kTableReach + 1];
        own[0] = 1;
        if (r > 0) liquidGlassWeights(std::exp(-1.0 / (2.0 * double(sigma) * double(sigma))), r, own);
        for (std::int64_t i = 0; i <= reach; ++i) weight[i][k] = i <= r ? own[i] : 0.0f;
    }
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLiquidGlassTile, y0 = std::int64_t{wg.id.y} * kLiquidGlassTile;
    const std::int64_t x1 = std::min(x0 + kLiquidGlassTile, dst.w), y1 = std::min(y0 + kLiquidGlassTile, dst.h);
    if (P.planar != 0) {
        // Lane k is lane same[k]'s blur: the first lane of its sigma.
        int same[4];
        for (int k = 0; k < 4; ++k) {
            same[k] = k;
            for (int j = 0; j < k; ++j)
                if (P.sigma[j] == P.sigma[k]) {
                    same[k] = j;
                    break;
                }
        }
        if (P.horizontal != 0) {
            liquidGlassShapeRowsPlanar(src, dst, x0, x1, y0, y1, reach, laneReach, same, weight);
        } else {
            liquidGlassShapeColumnsPlanar(src, dst, x0, x1, y0, y1, laneReach, same, weight);
        }
        return;
    }
    const auto store = [](Float4& out, Lanes v) { out = Float4{v[0], v[1], v[2], v[3]}; };
    if (P.horizontal != 0) {
        // The row's alpha from reach before the tile to reach after it,
        // clamped to the row.
        float line[kLiquidGlassTile + 2 * kTableReach];
        const std::int64_t first = x0 - reach, n = src.w;
        // The sums of the tile's texels lane by lane (sum[k][x]: lane k of
        // texel x0 + x), each tap across the whole tile: the same steps in
        // the same order as a texel's four lanes at a time, so the same bits.
        const std::int64_t count = x1 - x0;
        for (std::int64_t y = y0; y < y1; ++y) {
            const Float4* row = src.texels(y);
            const std::int64_t length = count + 2 * reach;
            if (first >= 0 && first + length <= n) {
                for (std::int64_t k = 0; k < length; ++k) line[k] = row[first + k].w;
            } else {
                for (std::int64_t k = 0; k < length; ++k)
                    line[k] = row[std::clamp(first + k, std::int64_t{0}, n - 1)].w;
            }
            const float* c = line + reach;  // texel x0
            float sum[4][kLiquidGlassTile];
            if (count == kLiquidGlassTile) {
                // A whole tile's sums stay in registers, two a lane: each tap's
                // pairs of texels are added once for all four lanes, and the
                // lanes' sums, which do not wait on each other, run side by
                // side, each lane stopping at its own reach.
                LiquidGlassEight s0[4], s1[4];
                LiquidGlassEight c0, c1;
                liquidGlassLoad(c0, c);
                liquidGlassLoad(c1, c + 8);
                for (int k = 0; k < 4; ++k) {
                    s0[k] = c0 * weight[0][k];
                    s1[k] = c1 * weight[0][k];
                }
                for (std::int64_t i = 1; i <= reach; ++i) {
                    LiquidGlassEight p0, p1;
                    liquidGlassLoadPair(p0, c - i, c + i);
                    liquidGlassLoadPair(p1, c + 8 - i, c + 8 + i);
                    for (int k = 0; k < 4; ++k) {
                        if (i > laneReach[k]) continue;
                        s0[k] += p0 * weight[i][k];
                        s1[k] += p1 * weight[i][k];
                    }
                }
                for (int k = 0; k < 4; ++k) {
                    std::memcpy(sum[k], &s0[k], sizeof s0[k]);
                    std::memcpy(sum[k] + 8, &s1[k], sizeof s1[k]);
                }
                Float4* out = dst.texels(y) + x0;
                for (std::int64_t x = 0; x < count; ++x) out[x] = Float4{sum[0][x], sum[1][x], sum[2][x], sum[3][x]};
                continue;
            }
            for (int k = 0; k < 4; ++k)
                for (std::int64_t x = 0; x < count; ++x) sum[k][x] = c[x] * weight[0][k];
            // A lane stops at its own reach: the taps past it weigh 0.
            for (int k = 0; k < 4; ++k) {
                float* s = sum[k];
                for (std::int64_t i = 1; i <= laneReach[k]; ++i) {
                    const float wi = weight[i][k];
                    for (std::int64_t x = 0; x < count; ++x) s[x] += (c[x - i] + c[x + i]) * wi;
                }
            }
            Float4* out = dst.texels(y) + x0;
            for (std::int64_t x = 0; x < count; ++x) out[x] = Float4{sum[0][x], sum[1][x], sum[2][x], sum[3][x]};
        }
        return;
    }
    if (x1 - x0 == kLiquidGlassTile) {
        for (std::int64_t y = y0; y < y1; ++y)
            liquidGlassColumnTileRow(src, dst, x0, y, std::int64_t{0}, src.h - 1, reach, weight);
        return;
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        Lanes sum[kLiquidGlassTile];
        const Float4* centre = src.texels(std::clamp<std::int64_t>(y, 0, src.h - 1));
        for (std::int64_t x = x0; x < x1; ++x) sum[x - x0] = lanes(centre[x]) * weight[0];
        for (std::int64_t i = 1; i <= reach; ++i) {
            const Float4* up = src.texels(std::clamp<std::int64_t>(y - i, 0, src.h - 1));
            const Float4* down = src.texels(std::clamp<std::int64_t>(y + i, 0, src.h - 1));
            const Lanes wi = weight[i];
            for (std::int64_t x = x0; x < x1; ++x) sum[x - x0] += (lanes(up[x]) + lanes(down[x])) * wi;
        }
        Float4* out = dst.texels(y);
        for (std::int64_t x = x0; x < x1; ++x) store(out[x], sum[x - x0]);
    }
}

// The AVX2 forms of the shape blur and the glass are the same code compiled
// for AVX2 without FMA, so every product and sum is rounded as in the plain
// forms: the same bits.
#if defined(__x86_64__)
[[gnu::target("avx2")]] void liquidGlassShapeBlurAvx2(const gpu::Workgroup& wg) { liquidGlassShapeBlurTile(wg); }
#endif

}  // namespace

void runShapeBlur(const gpu::Workgroup& wg) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        liquidGlassShapeBlurAvx2(wg);
        return;
    }
#endif
    liquidGlassShapeBlurTile(wg);
}

}  // namespace oxle::effects::liquid_glass
