#include "effects/liquid_glass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "canvas/curve_table.h"
#include "base/check.h"
#include "effects/lanes.h"
#include "effects/layer_style.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kEdgeType{kLiquidGlassId, "liquidGlass.edgeType", 0};
constexpr ChoiceParam kRefractionMode{kLiquidGlassId, "liquidGlass.refractionMode", 0};
constexpr NumberParam kEdgeWidth{kLiquidGlassId, "liquidGlass.edgeWidth", 50};
constexpr NumberParam kRefraction{kLiquidGlassId, "liquidGlass.refraction", 40};
constexpr NumberParam kZoom{kLiquidGlassId, "liquidGlass.zoom", 0};
constexpr NumberParam kAberration{kLiquidGlassId, "liquidGlass.aberration", 0.25};
constexpr NumberParam kLiquidGlassBlur{kLiquidGlassId, "liquidGlass.blur", 5};
constexpr NumberParam kFrostOpacity{kLiquidGlassId, "liquidGlass.frostOpacity", 0};
constexpr ColorParam kFrostTint{kLiquidGlassId, "liquidGlass.frostTint", {1, 1, 1, 1}};
constexpr NumberParam kGlowIntensity{kLiquidGlassId, "liquidGlass.glowIntensity", 0.3};
constexpr NumberParam kGlowThickness{kLiquidGlassId, "liquidGlass.glowThickness", 50};
constexpr NumberParam kGlowSoftness{kLiquidGlassId, "liquidGlass.glowSoftness", 1};
constexpr ColorParam kGlowTint{kLiquidGlassId, "liquidGlass.glowTint", {1, 1, 1, 1}};
constexpr ChoiceParam kLiquidGlassLight{kLiquidGlassId, "liquidGlass.light", 0};
constexpr NumberParam kLightAngle{kLiquidGlassId, "liquidGlass.lightAngle", -45};
constexpr NumberParam kHighlightIntensity{kLiquidGlassId, "liquidGlass.highlightIntensity", 2};
constexpr NumberParam kHighlightThickness{kLiquidGlassId, "liquidGlass.highlightThickness", 20};
constexpr NumberParam kHighlightWidth{kLiquidGlassId, "liquidGlass.highlightWidth", 0.5};
constexpr NumberParam kHighlightSoftness{kLiquidGlassId, "liquidGlass.highlightSoftness", 1};
constexpr NumberParam kSecondHighlight{kLiquidGlassId, "liquidGlass.secondHighlight", 0.6};
constexpr ColorParam kHighlightTint{kLiquidGlassId, "liquidGlass.highlightTint", {1, 1, 1, 1}};
constexpr NumberParam kLiquidGlassShadowOpacity{kLiquidGlassId, "liquidGlass.shadowOpacity", 0.2};
constexpr NumberParam kShadowDistance{kLiquidGlassId, "liquidGlass.shadowDistance", 30};
constexpr NumberParam kLiquidGlassShadowSoftness{kLiquidGlassId, "liquidGlass.shadowSoftness", 40};
constexpr auto kLiquidGlassParams =
    paramTable(kEdgeType, kRefractionMode, kEdgeWidth, kRefraction, kZoom, kAberration, kLiquidGlassBlur, kFrostOpacity,
               kFrostTint, kGlowIntensity, kGlowThickness, kGlowSoftness, kGlowTint, kLiquidGlassLight, kLightAngle,
               kHighlightIntensity, kHighlightThickness, kHighlightWidth, kHighlightSoftness, kSecondHighlight,
               kHighlightTint, kLiquidGlassShadowOpacity, kShadowDistance, kLiquidGlassShadowSoftness);

constexpr KernelSignature kLiquidGlassBlurKernel{
    "liquid-glass-blur",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform BlurParams"};
constexpr KernelSignature kShapeBlurKernel{
    "liquid-glass-shape-blur",
    {16, 16, 1},
    "struct ShapeBlurParams { sigma: vec4f, horizontal: i32, planar: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform ShapeBlurParams"};
constexpr KernelSignature kGlassKernel{
    "liquid-glass",
    {16, 16, 1},
    "0 bg: texture_2d<f32>, 1 src: texture_2d<f32>, 2 bs: texture_2d<f32>, 3 hb: texture_2d<f32>, "
    "4 shd: texture_2d<f32>, 5 glw: texture_2d<f32>, 6 blb: texture_2d<f32>, "
    "7 dst: texture_storage_2d<rgba32float, write>, 8 P: uniform Params"};

constexpr std::int64_t kLiquidGlassLayerFrame = 1;  // "liquidGlass.light": the angle turns with the layer
constexpr double kLiquidGlassDegrees = 0.01745329252;
constexpr double kZoomPerUnit = 1.0 / 200;
constexpr double kMinZoom = -3, kMaxZoom = 0.9;
constexpr double kMinBezelSigma = 0.75, kMinGlowSigma = 0.5, kMinHighlightSigma = 0.5, kMinShadowSigma = 0.25;
constexpr double kMinGlowSoftness = 0.25, kMaxGlowSoftness = 8;
constexpr double kTapsPerSigma = 3.5;
constexpr float kMinShadow = 0.0005f, kMinGlow = 0.0005f, kMinShape = 0.0005f, kMinAberration = 0.0001f;
constexpr float kLiquidGlassTiny = 1e-6f;
constexpr float kLiquidGlassPi = 3.1415927f;
constexpr float kMaxSoftening = 96;
constexpr int kAberrationTaps = 6;
constexpr float kAberrationSpread = 0.35f;

// Eight floats in one register where the processor has them (two halves
// otherwise). Rows are read into them by copy, at any alignment, and they
// are handed by reference only, as a function that passed one by value
// would change with the processor.
using LiquidGlassEight = float __attribute__((vector_size(32)));
[[gnu::always_inline]] inline void liquidGlassLoad(LiquidGlassEight& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}
// The sum of the eight floats at p and at q.
[[gnu::always_inline]] inline void liquidGlassLoadPair(LiquidGlassEight& v, const float* p, const float* q) {
    LiquidGlassEight w;
    liquidGlassLoad(v, p);
    liquidGlassLoad(w, q);
    v += w;
}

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

// Blurs of a reach up to this keep their normalised weights on the stack.
constexpr std::int64_t kTableReach = 2048;
constexpr std::int64_t kLiquidGlassTile = 16;

// Tap i's weight for two texels side by side: one float for every channel,
// or a texel's four lanes of its own.
template <class Weight>
[[gnu::always_inline]] inline void liquidGlassTapWeight(const Weight* weight, std::int64_t i, LiquidGlassEight& w) {
    if constexpr (std::is_same_v<Weight, float>) {
        w = LiquidGlassEight{} + weight[i];
    } else {
        w = __builtin_shufflevector(weight[i], weight[i], 0, 1, 2, 3, 0, 1, 2, 3);
    }
}

// One row of a whole 16-texel-wide tile of a vertical blur pass, its sums in
// registers, two texels to a vector: the rows read are clamped into
// [lo, hi], and tap i weighs weight[i].
template <class Weight>
[[gnu::always_inline]] inline void liquidGlassColumnTileRow(const TexelView& src, const TexelView& dst, std::int64_t x0,
                                                            std::int64_t y, std::int64_t lo, std::int64_t hi,
                                                            std::int64_t reach, const Weight* weight) {
    LiquidGlassEight w;
    liquidGlassTapWeight(weight, 0, w);
    const float* centre = &src.texels(std::clamp(y, lo, hi))[x0].x;
    LiquidGlassEight sum[kLiquidGlassTile / 2];
    for (int j = 0; j < kLiquidGlassTile / 2; ++j) {
        liquidGlassLoad(sum[j], centre + 8 * j);
        sum[j] *= w;
    }
    for (std::int64_t i = 1; i <= reach; ++i) {
        const float* up = &src.texels(std::clamp(y - i, lo, hi))[x0].x;
        const float* down = &src.texels(std::clamp(y + i, lo, hi))[x0].x;
        liquidGlassTapWeight(weight, i, w);
        for (int j = 0; j < kLiquidGlassTile / 2; ++j) {
            LiquidGlassEight pair;
            liquidGlassLoadPair(pair, up + 8 * j, down + 8 * j);
            sum[j] += pair * w;
        }
    }
    std::memcpy(dst.texels(y) + x0, sum, sizeof sum);
}

// The workgroup's 16 x 16 tile of one blur pass with the weights in a table,
// the vertical pass summing whole row segments so that its reads stay
// contiguous.
[[gnu::always_inline]] inline void liquidGlassBlurTile(const gpu::Workgroup& wg, const TexelView& src,
                                                       const TexelView& dst, bool horizontal, std::int64_t lo,
                                                       std::int64_t hi, std::int64_t reach, double a) {
    float weight[kTableReach + 1];
    double w = 1, step = a, total = 1;
    weight[0] = 1;
    for (std::int64_t i = 1; i <= reach; ++i) {
        w *= step;
        step *= a * a;
        weight[i] = static_cast<float>(w);
        total += 2 * w;
    }
    const auto norm = static_cast<float>(1 / total);
    for (std::int64_t i = 0; i <= reach; ++i) weight[i] *= norm;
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
        if (r > 0) {
            const double a = std::exp(-1.0 / (2.0 * double(sigma) * double(sigma)));
            double w = 1, step = a, total = 1;
            for (std::int64_t i = 1; i <= r; ++i) {
                w *= step;
                step *= a * a;
                own[i] = static_cast<float>(w);
                total += 2 * w;
            }
            const auto norm = static_cast<float>(1 / total);
            for (std::int64_t i = 0; i <= r; ++i) own[i] *= norm;
        }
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

void runShapeBlur(const gpu::Workgroup& wg) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        liquidGlassShapeBlurAvx2(wg);
        return;
    }
#endif
    liquidGlassShapeBlurTile(wg);
}

// v held to 0..hi; not a number gives 0.
float clampCoord(float v, float hi) { return v > 0 ? (v < hi ? v : hi) : 0; }

// Bilinear read with texel centres on integers, clamped into the texture.
[[gnu::always_inline]] inline Float4 bilin(const TexelView& t, float x, float y) {
    x = clampCoord(x, static_cast<float>(t.w - 1));
    y = clampCoord(y, static_cast<float>(t.h - 1));
    const float fx = std::floor(x), fy = std::floor(y);
    const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
    const std::int64_t x1 = std::min(x0 + 1, t.w - 1), y1 = std::min(y0 + 1, t.h - 1);
    const float ax = x - fx, ay = y - fy;
    const Float4* r0 = t.texels(y0);
    const Float4* r1 = t.texels(y1);
    // Lane by lane as Float4's operators, in registers.
    const Lanes a = lanes(r0[x0]), b = lanes(r0[x1]), c = lanes(r1[x0]), d = lanes(r1[x1]);
    const Lanes top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    const Lanes v = top + (bottom - top) * ay;
    return {v[0], v[1], v[2], v[3]};
}

// A sample coordinate that slows down smoothly before the frame's edge and
// never passes it, so strong refraction near the edge does not mirror.
[[gnu::always_inline]] inline float soften(float v, float lo, float hi) {
    const float m = std::min(kMaxSoftening, std::max(hi - lo, 0.0f) * 0.25f);
    if (m < 1) return std::clamp(v, lo, std::max(lo, hi));
    if (v > hi - m) return hi - m + m * std::tanh((v - (hi - m)) / m);
    if (v < lo + m) return lo + m - m * std::tanh((lo + m - v) / m);
    return v;
}

float powSafe(float b, float e) { return b > 0 ? std::pow(b, e) : 0.0f; }

inline float channelOf(const Float4& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w; }

// The alpha of t at (x, y) and its central differences, neighbours clamped
// into the texture.
struct Slope {
    float a, gx, gy, length;
};
[[gnu::always_inline]] inline Slope slopeAt(const TexelView& t, int channel, std::int64_t x, std::int64_t y) {
    const auto at = [&](std::int64_t u, std::int64_t v) { return channelOf(t.clamped(u, v), channel); };
    const float gx = at(x + 1, y) - at(x - 1, y);
    const float gy = at(x, y + 1) - at(x, y - 1);
    return {channelOf(t.texels(y)[x], channel), gx, gy, std::sqrt(gx * gx + gy * gy)};
}

// The textures the glass reads; the four shape blurs are channels bsC ..
// glwC of theirs: 0 .. 3 of one texture, or alpha of four.
struct GlassViews {
    TexelView bg, src, bs, hb, shd, glw, blb;
    int bsC = 3, hbC = 3, shdC = 3, glwC = 3;
};

[[gnu::always_inline]] inline Float4 glassTexel(const GlassViews& v, const LiquidGlass::Params& P, std::int64_t x,
                                                std::int64_t y) {
    const float cx = static_cast<float>(x), cy = static_cast<float>(y);
    const float S = v.src.texels(y)[x].w;
    float sA = 0;
    if (P.shOp > kMinShadow)
        sA = std::clamp(P.shOp * channelOf(bilin(v.shd, cx - P.shOffX, cy - P.shOffY), v.shdC), 0.0f, 1.0f);
    if (!(S >= kMinShape)) return sA > kLiquidGlassTiny ? fromDisplay({0, 0, 0, sA}) : Float4{};

    // The bezel: the blurred shape is a height field whose slope bends the
    // backdrop along the rim.
    const Slope bezel = slopeAt(v.bs, v.bsC, x, y);
    const float nx = bezel.length > kLiquidGlassTiny ? -bezel.gx / bezel.length : 0;
    const float ny = bezel.length > kLiquidGlassTiny ? -bezel.gy / bezel.length : 0;
    const float t = std::clamp((1 - bezel.a) * 2, 0.0f, 1.0f);
    const float profile = P.edgeMode == 1 ? (t < 0.08f ? 12.5f * t : 1.0f) : powSafe(t, 1.7f);
    const float dir = P.refrMode == 1 ? -1.0f : 1.0f;
    const float wE = std::min(bezel.length * P.edgeSigma * 2.5f, 1.0f);
    float vx = nx * P.refr * profile * dir * wE, vy = ny * P.refr * profile * dir * wE;
    if (P.magZ != 0) {
        vx += (P.magCX - cx) * P.magZ;
        vy += (P.magCY - cy) * P.magZ;
    }
    const auto frost = [&](float px, float py) {
        return bilin(v.blb, soften(px, P.frame.x, P.frame.z), soften(py, P.frame.y, P.frame.w));
    };
    const Float4 cC = frost(cx + vx, cy + vy);
    float aR = cC.w;
    Float4 g = aR > kLiquidGlassTiny ? cC * (1 / aR) : Float4{};
    if (P.ca > kMinAberration) {
        // Red is pushed further along the displacement and blue less; each
        // fringe keeps the coverage it was found with, so a fringe over a
        // see-through backdrop does not overshoot its colour.
        float red = 0, redA = 0, blue = 0, blueA = 0;
        for (int i = 0; i < kAberrationTaps; ++i) {
            const float f = kAberrationSpread * P.ca * (static_cast<float>(i) + 0.5f) / kAberrationTaps;
            const Float4 r = frost(cx + vx * (1 + f), cy + vy * (1 + f));
            const Float4 b = frost(cx + vx * (1 - f), cy + vy * (1 - f));
            red += r.x;
            redA += r.w;
            blue += b.z;
            blueA += b.w;
        }
        constexpr float kInv = 1.0f / kAberrationTaps;
        aR = std::max({cC.w, redA * kInv, blueA * kInv});
        g = aR > kLiquidGlassTiny ? Float4{red * kInv / aR, cC.y / aR, blue * kInv / aR, 1} : Float4{};
    }
    // The shadow seen through the glass.
    g = g * (1 - sA);
    aR = aR + sA * (1 - aR);
    g = g * (1 - P.milk) + P.tint * P.milk;

    float sg = 0;
    if (P.glowInt > kMinGlow) {
        const float raw = std::clamp(1 - channelOf(v.glw.texels(y)[x], v.glwC), 0.0f, 1.0f);
        // pow(raw, 1) is raw to the bit, and 1 is the usual softness.
        const float glow = P.glowInt * (P.glowSoft == 1 ? (raw > 0 ? raw : 0.0f) : powSafe(raw, P.glowSoft));
        sg = glow / (1 + glow);
        g = g + (P.glowTint - g) * sg;
    }
    float hlOp = 0;
    if (P.hiInt > 0) {
        const Slope h = slopeAt(v.hb, v.hbC, x, y);
        const float wH = std::min(h.length * P.hiThick * 2.5f, 1.0f);
        if (h.length > kLiquidGlassTiny && wH > 0.001f) {
            const float hnx = -h.gx / h.length, hny = -h.gy / h.length;
            const float th = std::clamp((1 - h.a) * 2, 0.0f, 1.0f);
            // 0 where the edge faces the light, pi where it faces away.
            const float phi = std::acos(std::clamp(hnx * P.lightX + hny * P.lightY, -1.0f, 1.0f));
            const float e = 0.25f + P.hiSoft * 3;
            const float mr = powSafe(th, e);
            const float wMax = std::max(P.hiWidth * kLiquidGlassPi, 0.05f);
            float ma = 0;
            if (phi < wMax) ma += std::pow(1 - phi / wMax, e);
            if (kLiquidGlassPi - phi < wMax) ma += P.hiSec * std::pow(1 - (kLiquidGlassPi - phi) / wMax, e);
            const float spec = std::max(P.hiInt * mr * ma * wH, 0.0f);
            hlOp = 1 - std::exp(-spec);
            g = g + (P.hiTint - g) * hlOp;
        }
    }
    // The glass over its black shadow.
    const float aG = std::max(std::min(P.milk + sg + hlOp, 1.0f), aR);
    const float eA = S * aG;
    const float a = eA + sA * (1 - eA);
    if (!(a > kLiquidGlassTiny)) return {};
    const float k = eA / a;
    return fromDisplay({g.x * k, g.y * k, g.z * k, a});
}

// The views of one glass workgroup; the shape blurs are channels 0 .. 3 of
// one texture when they were made side by side.
[[gnu::always_inline]] inline GlassViews glassViewsOf(const gpu::Workgroup& wg, const LiquidGlass::Params& P) {
    GlassViews v{TexelView(wg.texture(0)), TexelView(wg.texture(1)), TexelView(wg.texture(2)), TexelView(wg.texture(3)),
                 TexelView(wg.texture(4)), TexelView(wg.texture(5)), TexelView(wg.texture(6))};
    if (P.shapeBlurs != 0) v.bsC = 0, v.hbC = 1, v.shdC = 2, v.glwC = 3;
    return v;
}

[[gnu::always_inline]] inline void liquidGlassTile(const gpu::Workgroup& wg) {
    const auto& P = *wg.buffer<const LiquidGlass::Params>(8);
    const GlassViews v = glassViewsOf(wg, P);
    const TexelView dst(wg.texture(7));
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLiquidGlassTile, y0 = std::int64_t{wg.id.y} * kLiquidGlassTile;
    const std::int64_t x1 = std::min(x0 + kLiquidGlassTile, dst.w), y1 = std::min(y0 + kLiquidGlassTile, dst.h);
    for (std::int64_t y = y0; y < y1; ++y) {
        Float4* out = dst.texels(y);
        for (std::int64_t x = x0; x < x1; ++x) out[x] = glassTexel(v, P, x, y);
    }
}

#if defined(__x86_64__)
// The glass eight texels of a row at a time. Each lane takes glassTexel's
// steps in its order (std::min, std::max and std::clamp as their own
// comparisons, no fused multiply-adds), and tanh, pow, acos, exp and the
// display decode are the same library calls lane by lane, so every texel
// gets the bits of glassTexel.
[[gnu::target("avx2")]] inline __m256 liquidGlassSplat(float v) { return _mm256_set1_ps(v); }
[[gnu::target("avx2")]] inline __m256 liquidGlassSelect(__m256 mask, __m256 yes, __m256 no) {
    return _mm256_blendv_ps(no, yes, mask);
}
[[gnu::target("avx2")]] inline __m256 liquidGlassLess(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
[[gnu::target("avx2")]] inline __m256 liquidGlassGreater(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
[[gnu::target("avx2")]] inline __m256 liquidGlassMin(__m256 a, __m256 b) {
    return liquidGlassSelect(liquidGlassLess(b, a), b, a);
}
[[gnu::target("avx2")]] inline __m256 liquidGlassMax(__m256 a, __m256 b) {
    return liquidGlassSelect(liquidGlassLess(a, b), b, a);
}
[[gnu::target("avx2")]] inline __m256 liquidGlassClamp(__m256 v, float lo, float hi) {
    return liquidGlassMin(liquidGlassMax(v, liquidGlassSplat(lo)), liquidGlassSplat(hi));
}
[[gnu::target("avx2")]] inline __m256 liquidGlassNegate(__m256 v) { return _mm256_xor_ps(v, liquidGlassSplat(-0.0f)); }

// Whether every texel of the views lies within a 32-bit byte offset, as the
// gathers need.
inline bool liquidGlassGathersReach(const GlassViews& v) {
    for (const TexelView* t : {&v.bg, &v.src, &v.bs, &v.hb, &v.shd, &v.glw, &v.blb})
        if (t->h * static_cast<std::int64_t>(t->pitch) + 16 > std::int64_t{INT32_MAX}) return false;
    return true;
}

// Channel c of eight texels of row y at columns xs.
[[gnu::target("avx2")]] inline __m256 liquidGlassAt(const TexelView& t, std::int64_t y, __m256i xs, int c) {
    const __m256i offset = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(y * std::int64_t(t.pitch))),
                                            _mm256_slli_epi32(xs, 4));
    return _mm256_i32gather_ps(reinterpret_cast<const float*>(t.base) + c, offset, 1);
}

// Channel C of the eight texels from p on, by whole loads.
template <int C>
[[gnu::target("avx2")]] inline __m256 liquidGlassRowChannel(const float* p) {
    // Two texels to a load: [t0 | t1], [t2 | t3], [t4 | t5], [t6 | t7].
    const __m256 a = _mm256_shuffle_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _MM_SHUFFLE(C, C, C, C));
    const __m256 b = _mm256_shuffle_ps(_mm256_loadu_ps(p + 16), _mm256_loadu_ps(p + 24), _MM_SHUFFLE(C, C, C, C));
    // [t0 t2 t4 t6 | t1 t3 t5 t7] into lane order.
    return _mm256_permutevar8x32_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Channel c of texels x .. x + 7 of row y, all inside the texture.
[[gnu::target("avx2")]] inline __m256 liquidGlassRowAt(const TexelView& t, std::int64_t y, std::int64_t x, int c) {
    const float* p = &t.texels(y)[x].x;
    switch (c) {
        case 0: return liquidGlassRowChannel<0>(p);
        case 1: return liquidGlassRowChannel<1>(p);
        case 2: return liquidGlassRowChannel<2>(p);
        default: return liquidGlassRowChannel<3>(p);
    }
}

// The four texels of eight bilinear reads (as bilin), by byte offset, and
// the weights between them.
struct LiquidGlassCorners {
    __m256i o00, o01, o10, o11;
    __m256 ax, ay;
};

[[gnu::target("avx2")]] inline __m256 liquidGlassClampCoord(__m256 v, float hi) {
    const __m256 top = liquidGlassSplat(hi);
    return liquidGlassSelect(liquidGlassGreater(v, _mm256_setzero_ps()),
                             liquidGlassSelect(liquidGlassLess(v, top), v, top), _mm256_setzero_ps());
}

[[gnu::target("avx2")]] inline LiquidGlassCorners liquidGlassCornersAt(const TexelView& t, __m256 x, __m256 y) {
    x = liquidGlassClampCoord(x, static_cast<float>(t.w - 1));
    y = liquidGlassClampCoord(y, static_cast<float>(t.h - 1));
    const __m256 fx = _mm256_floor_ps(x), fy = _mm256_floor_ps(y);
    const __m256i x0 = _mm256_cvttps_epi32(fx), y0 = _mm256_cvttps_epi32(fy);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i x1 =
        _mm256_min_epi32(_mm256_add_epi32(x0, one), _mm256_set1_epi32(static_cast<std::int32_t>(t.w - 1)));
    const __m256i y1 =
        _mm256_min_epi32(_mm256_add_epi32(y0, one), _mm256_set1_epi32(static_cast<std::int32_t>(t.h - 1)));
    const __m256i pitch = _mm256_set1_epi32(static_cast<std::int32_t>(t.pitch));
    const __m256i row0 = _mm256_mullo_epi32(y0, pitch), row1 = _mm256_mullo_epi32(y1, pitch);
    const __m256i col0 = _mm256_slli_epi32(x0, 4), col1 = _mm256_slli_epi32(x1, 4);
    return {_mm256_add_epi32(row0, col0),
            _mm256_add_epi32(row0, col1),
            _mm256_add_epi32(row1, col0),
            _mm256_add_epi32(row1, col1),
            x - fx,
            y - fy};
}

// Channel c of the eight bilinear reads, as bilin's lanes.
[[gnu::target("avx2")]] inline __m256 liquidGlassBilinear(const TexelView& t, const LiquidGlassCorners& k, int c) {
    const float* base = reinterpret_cast<const float*>(t.base) + c;
    const __m256 a = _mm256_i32gather_ps(base, k.o00, 1), b = _mm256_i32gather_ps(base, k.o01, 1);
    const __m256 d0 = _mm256_i32gather_ps(base, k.o10, 1), d1 = _mm256_i32gather_ps(base, k.o11, 1);
    const __m256 top = a + (b - a) * k.ax, bottom = d0 + (d1 - d0) * k.ax;
    return top + (bottom - top) * k.ay;
}

// Channel C of eight bilinear reads between the texels from r0 and r1 on
// and their right neighbours, as bilin's lanes.
template <int C>
[[gnu::target("avx2")]] inline __m256 liquidGlassRowBilinear(const float* r0, const float* r1, __m256 ax, __m256 ay) {
    const __m256 a = liquidGlassRowChannel<C>(r0), b = liquidGlassRowChannel<C>(r0 + 4);
    const __m256 d0 = liquidGlassRowChannel<C>(r1), d1 = liquidGlassRowChannel<C>(r1 + 4);
    const __m256 top = a + (b - a) * ax, bottom = d0 + (d1 - d0) * ax;
    return top + (bottom - top) * ay;
}

// The first column when the texels floor(x) of eight reads are neighbours
// of one row, floor(y), and the texel right of the last lies inside the
// texture; else -1.
[[gnu::target("avx2")]] inline std::int64_t liquidGlassOnOneRow(const TexelView& t, __m256 fx, __m256 fy) {
    const __m256i x0 = _mm256_cvttps_epi32(fx);
    const std::int32_t first = _mm256_cvtsi256_si32(x0);
    const __m256i inOrder =
        _mm256_cmpeq_epi32(x0, _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 y0 = _mm256_permute_ps(_mm256_permute2f128_ps(fy, fy, 0), 0);
    const bool oneRow = _mm256_movemask_ps(_mm256_cmp_ps(fy, y0, _CMP_EQ_OQ)) == 0xFF;
    return oneRow && _mm256_movemask_epi8(inOrder) == -1 && std::int64_t{first} + 8 <= t.w - 1 ? first : -1;
}

// Channel c of eight bilinear reads on one row (as bilin's lanes): the
// shadow's reads, one offset from eight neighbouring texels, take whole rows
// of texels unless the offset reaches past the texture's edge.
[[gnu::target("avx2")]] inline __m256 liquidGlassShiftedRead(const TexelView& t, __m256 x, __m256 y, int c) {
    x = liquidGlassClampCoord(x, static_cast<float>(t.w - 1));
    y = liquidGlassClampCoord(y, static_cast<float>(t.h - 1));
    const __m256 fx = _mm256_floor_ps(x), fy = _mm256_floor_ps(y);
    const std::int64_t first = liquidGlassOnOneRow(t, fx, fy);
    if (first < 0) return liquidGlassBilinear(t, liquidGlassCornersAt(t, x, y), c);
    const std::int64_t y0 = _mm256_cvtsi256_si32(_mm256_cvttps_epi32(fy)), y1 = std::min(y0 + 1, t.h - 1);
    const __m256 ax = x - fx, ay = y - fy;
    const __m256 a = liquidGlassRowAt(t, y0, first, c), b = liquidGlassRowAt(t, y0, first + 1, c);
    const __m256 d0 = liquidGlassRowAt(t, y1, first, c), d1 = liquidGlassRowAt(t, y1, first + 1, c);
    const __m256 top = a + (b - a) * ax, bottom = d0 + (d1 - d0) * ax;
    return top + (bottom - top) * ay;
}

// The last tanh each lane took along one axis. The thirteen reads of a
// texel often soften the same coordinate (where the glass does not bend the
// backdrop, or bends it along one axis only), and a lane often softens its
// neighbour's: the same argument, to the bit, gives the same value.
struct LiquidGlassTanhCache {
    std::uint32_t arg[8];
    float value[8];
    unsigned valid = 0;
};

// soften of eight coordinates; tanh lane by lane where a lane needs it.
[[gnu::target("avx2")]] inline __m256 liquidGlassSoften(__m256 v, float lo, float hi, LiquidGlassTanhCache& cache) {
    const float m = std::min(kMaxSoftening, std::max(hi - lo, 0.0f) * 0.25f);
    if (m < 1) return liquidGlassClamp(v, lo, std::max(lo, hi));
    const __m256 top = liquidGlassSplat(hi - m), bottom = liquidGlassSplat(lo + m), mv = liquidGlassSplat(m);
    const __m256 above = liquidGlassGreater(v, top), below = liquidGlassLess(v, bottom);
    const int aboveBits = _mm256_movemask_ps(above), belowBits = _mm256_movemask_ps(below);
    if ((aboveBits | belowBits) == 0) return v;
    alignas(32) float up[8], down[8];
    _mm256_store_ps(up, (v - top) / mv);
    _mm256_store_ps(down, (bottom - v) / mv);
    bool previous = false;
    std::uint32_t previousArg = 0;
    float previousValue = 0;
    for (int l = 0; l < 8; ++l) {
        float* t = aboveBits >> l & 1 ? &up[l] : belowBits >> l & 1 ? &down[l] : nullptr;
        if (!t) continue;
        const auto arg = std::bit_cast<std::uint32_t>(*t);
        if (cache.valid >> l & 1 && cache.arg[l] == arg) *t = cache.value[l];
        else if (previous && previousArg == arg) *t = previousValue;
        else *t = std::tanh(*t);
        cache.arg[l] = arg;
        cache.value[l] = *t;
        cache.valid |= 1u << l;
        previous = true;
        previousArg = arg;
        previousValue = *t;
    }
    return liquidGlassSelect(above, top + mv * _mm256_load_ps(up),
                             liquidGlassSelect(below, bottom - mv * _mm256_load_ps(down), v));
}

// The four channels of eight bilinear reads.
struct LiquidGlassTexels {
    __m256 x, y, z, w;
};

// Four texels' channels into one vector per channel.
[[gnu::target("avx2")]] inline void liquidGlassTranspose(const __m128* r, __m128 (&channel)[4]) {
    const __m128 xy01 = _mm_unpacklo_ps(r[0], r[1]), xy23 = _mm_unpacklo_ps(r[2], r[3]);
    const __m128 zw01 = _mm_unpackhi_ps(r[0], r[1]), zw23 = _mm_unpackhi_ps(r[2], r[3]);
    channel[0] = _mm_movelh_ps(xy01, xy23);
    channel[1] = _mm_movehl_ps(xy23, xy01);
    channel[2] = _mm_movelh_ps(zw01, zw23);
    channel[3] = _mm_movehl_ps(zw23, zw01);
}

// Channels of a read: bit c for channel c.
constexpr unsigned kLiquidGlassAllChannels = 0xF, kLiquidGlassRedAlpha = 0x9, kLiquidGlassBlueAlpha = 0xC;

// Eight bilinear reads of the channels in Channels (the others are left 0):
// the coordinates worked out eight at a time, each read four channels at a
// time with bilin's steps (its texels are whole loads, quicker than a gather
// per channel), then turned into one vector per channel.
template <unsigned Channels>
[[gnu::target("avx2")]] [[gnu::always_inline]] inline LiquidGlassTexels liquidGlassBilinearTexels(const TexelView& t,
                                                                                                  __m256 x, __m256 y) {
    x = liquidGlassClampCoord(x, static_cast<float>(t.w - 1));
    y = liquidGlassClampCoord(y, static_cast<float>(t.h - 1));
    const __m256 fx = _mm256_floor_ps(x), fy = _mm256_floor_ps(y);
    const std::int64_t first = liquidGlassOnOneRow(t, fx, fy);
    if (first >= 0) {
        // Neighbouring texels of one row (where the glass bends the
        // backdrop little or evenly): whole rows of eight, channel by channel.
        const std::int64_t y0 = _mm256_cvtsi256_si32(_mm256_cvttps_epi32(fy)), y1 = std::min(y0 + 1, t.h - 1);
        const float* r0 = &t.texels(y0)[first].x;
        const float* r1 = &t.texels(y1)[first].x;
        const __m256 ax = x - fx, ay = y - fy;
        const __m256 zero = _mm256_setzero_ps();
        return {Channels & 1 ? liquidGlassRowBilinear<0>(r0, r1, ax, ay) : zero,
                Channels & 2 ? liquidGlassRowBilinear<1>(r0, r1, ax, ay) : zero,
                Channels & 4 ? liquidGlassRowBilinear<2>(r0, r1, ax, ay) : zero,
                Channels & 8 ? liquidGlassRowBilinear<3>(r0, r1, ax, ay) : zero};
    }
    alignas(32) std::int32_t xs[8], ys[8];
    alignas(32) float ax[8], ay[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(xs), _mm256_cvttps_epi32(fx));
    _mm256_store_si256(reinterpret_cast<__m256i*>(ys), _mm256_cvttps_epi32(fy));
    _mm256_store_ps(ax, x - fx);
    _mm256_store_ps(ay, y - fy);
    __m128 read[8];
    for (int l = 0; l < 8; ++l) {
        const std::int64_t x0 = xs[l], y0 = ys[l];
        const std::int64_t x1 = std::min(x0 + 1, t.w - 1), y1 = std::min(y0 + 1, t.h - 1);
        const float* r0 = &t.texels(y0)->x;
        const float* r1 = &t.texels(y1)->x;
        const __m128 a = _mm_loadu_ps(r0 + 4 * x0), b = _mm_loadu_ps(r0 + 4 * x1);
        const __m128 c = _mm_loadu_ps(r1 + 4 * x0), d = _mm_loadu_ps(r1 + 4 * x1);
        const __m128 wx = _mm_set1_ps(ax[l]), wy = _mm_set1_ps(ay[l]);
        const __m128 top = a + (b - a) * wx, bottom = c + (d - c) * wx;
        read[l] = top + (bottom - top) * wy;
    }
    __m128 low[4], high[4];
    liquidGlassTranspose(read, low);
    liquidGlassTranspose(read + 4, high);
    return {_mm256_set_m128(high[0], low[0]), _mm256_set_m128(high[1], low[1]), _mm256_set_m128(high[2], low[2]),
            _mm256_set_m128(high[3], low[3])};
}

// frost of eight coordinates in the channels of Channels, with a tanh cache
// for each axis.
template <unsigned Channels>
[[gnu::target("avx2")]] inline LiquidGlassTexels liquidGlassFrostAt(const GlassViews& v, const LiquidGlass::Params& P,
                                                                    __m256 x, __m256 y,
                                                                    LiquidGlassTanhCache (&cache)[2]) {
    return liquidGlassBilinearTexels<Channels>(v.blb, liquidGlassSoften(x, P.frame.x, P.frame.z, cache[0]),
                                               liquidGlassSoften(y, P.frame.y, P.frame.w, cache[1]));
}

struct LiquidGlassSlope {
    __m256 a, gx, gy, length;
};

// slopeAt of eight texels of row y.
[[gnu::target("avx2")]] inline LiquidGlassSlope liquidGlassSlopeAt(const TexelView& t, int c, std::int64_t y,
                                                                   __m256i xs) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i left = _mm256_max_epi32(_mm256_sub_epi32(xs, one), _mm256_setzero_si256());
    const __m256i right =
        _mm256_min_epi32(_mm256_add_epi32(xs, one), _mm256_set1_epi32(static_cast<std::int32_t>(t.w - 1)));
    const std::int64_t up = std::clamp<std::int64_t>(y - 1, 0, t.h - 1),
                       down = std::clamp<std::int64_t>(y + 1, 0, t.h - 1);
    const std::int64_t x = _mm256_cvtsi256_si32(xs);
    // Away from the texture's left and right edges the neighbours are whole
    // rows of eight.
    const bool inside = x >= 1 && x + 8 <= t.w - 1;
    const __m256 gx = inside ? liquidGlassRowAt(t, y, x + 1, c) - liquidGlassRowAt(t, y, x - 1, c)
                             : liquidGlassAt(t, y, right, c) - liquidGlassAt(t, y, left, c);
    const __m256 gy = liquidGlassRowAt(t, down, x, c) - liquidGlassRowAt(t, up, x, c);
    return {liquidGlassRowAt(t, y, x, c), gx, gy, _mm256_sqrt_ps(gx * gx + gy * gy)};
}

// srgbDecode of eight values: the same steps lane by lane, pow only in the
// lanes that take the curve.
[[gnu::target("avx2")]] inline __m256 liquidGlassDecode(__m256 c) {
    const __m256 line = c / liquidGlassSplat(12.92f);
    const int curved = ~_mm256_movemask_ps(_mm256_cmp_ps(c, liquidGlassSplat(0.04045f), _CMP_LE_OQ)) & 0xFF;
    if (curved == 0) return line;
    alignas(32) float base[8], v[8];
    _mm256_store_ps(base,
                    liquidGlassMax((c + liquidGlassSplat(0.055f)) / liquidGlassSplat(1.055f), _mm256_setzero_ps()));
    _mm256_store_ps(v, line);
    for (int l = 0; l < 8; ++l)
        if (curved >> l & 1) v[l] = std::pow(base[l], 2.4f);
    return _mm256_load_ps(v);
}

// Eight display texels (r, g, b, a) into out[0 .. 7] as fromDisplay
// writes them, (0, 0, 0, 0) where a is not above 1e-6.
[[gnu::target("avx2")]] inline void liquidGlassFromDisplay(__m256 r, __m256 g, __m256 b, __m256 a, Float4* out) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 shown = liquidGlassGreater(a, liquidGlassSplat(kLiquidGlassTiny));
    if (_mm256_movemask_ps(shown) == 0) {
        std::memset(static_cast<void*>(out), 0, 8 * sizeof(Float4));
        return;
    }
    const __m256 alpha = liquidGlassClamp(a, 0.0f, 1.0f);
    const __m256 lr = liquidGlassDecode(liquidGlassSelect(shown, liquidGlassMax(r, zero), zero)) * alpha;
    const __m256 lg = liquidGlassDecode(liquidGlassSelect(shown, liquidGlassMax(g, zero), zero)) * alpha;
    const __m256 lb = liquidGlassDecode(liquidGlassSelect(shown, liquidGlassMax(b, zero), zero)) * alpha;
    alignas(32) float R[8], G[8], B[8], A[8];
    _mm256_store_ps(R, liquidGlassSelect(shown, lr, zero));
    _mm256_store_ps(G, liquidGlassSelect(shown, lg, zero));
    _mm256_store_ps(B, liquidGlassSelect(shown, lb, zero));
    _mm256_store_ps(A, liquidGlassSelect(shown, alpha, zero));
    for (int l = 0; l < 8; ++l) out[l] = Float4{R[l], G[l], B[l], A[l]};
}

// glassTexel of texels x .. x + 7 of row y into out[0 .. 7].
[[gnu::target("avx2")]] inline void liquidGlassRow8(const GlassViews& v, const LiquidGlass::Params& P, std::int64_t x,
                                                    std::int64_t y, Float4* out) {
    const __m256 zero = _mm256_setzero_ps(), one = liquidGlassSplat(1), tiny = liquidGlassSplat(kLiquidGlassTiny);
    const __m256i xs =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(x)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 cx = _mm256_cvtepi32_ps(xs), cy = liquidGlassSplat(static_cast<float>(y));
    const __m256 S = liquidGlassRowAt(v.src, y, x, 3);
    __m256 sA = zero;
    if (P.shOp > kMinShadow) {
        sA =
            liquidGlassClamp(liquidGlassSplat(P.shOp) * liquidGlassShiftedRead(v.shd, cx - liquidGlassSplat(P.shOffX),
                                                                               cy - liquidGlassSplat(P.shOffY), v.shdC),
                             0.0f, 1.0f);
    }
    alignas(32) float shadow[8];
    _mm256_store_ps(shadow, sA);
    const int inside = _mm256_movemask_ps(_mm256_cmp_ps(S, liquidGlassSplat(kMinShape), _CMP_GE_OQ));
    const auto shadowOnly = [&shadow](int l) {
        return shadow[l] > kLiquidGlassTiny ? fromDisplay({0, 0, 0, shadow[l]}) : Float4{};
    };
    if (inside == 0) {
        for (int l = 0; l < 8; ++l) out[l] = shadowOnly(l);
        return;
    }

    const LiquidGlassSlope bezel = liquidGlassSlopeAt(v.bs, v.bsC, y, xs);
    const __m256 sloped = liquidGlassGreater(bezel.length, tiny);
    const __m256 nx = liquidGlassSelect(sloped, liquidGlassNegate(bezel.gx) / bezel.length, zero);
    const __m256 ny = liquidGlassSelect(sloped, liquidGlassNegate(bezel.gy) / bezel.length, zero);
    const __m256 t = liquidGlassClamp((one - bezel.a) * liquidGlassSplat(2), 0.0f, 1.0f);
    __m256 profile;
    if (P.edgeMode == 1) {
        profile = liquidGlassSelect(liquidGlassLess(t, liquidGlassSplat(0.08f)), liquidGlassSplat(12.5f) * t, one);
    } else {
        alignas(32) float p[8];
        _mm256_store_ps(p, t);
        for (int l = 0; l < 8; ++l) p[l] = inside >> l & 1 ? powSafe(p[l], 1.7f) : 0.0f;
        profile = _mm256_load_ps(p);
    }
    const __m256 dir = liquidGlassSplat(P.refrMode == 1 ? -1.0f : 1.0f);
    const __m256 wE = liquidGlassMin(bezel.length * liquidGlassSplat(P.edgeSigma) * liquidGlassSplat(2.5f), one);
    const __m256 refr = liquidGlassSplat(P.refr);
    __m256 vx = nx * refr * profile * dir * wE, vy = ny * refr * profile * dir * wE;
    if (P.magZ != 0) {
        const __m256 magZ = liquidGlassSplat(P.magZ);
        vx = vx + (liquidGlassSplat(P.magCX) - cx) * magZ;
        vy = vy + (liquidGlassSplat(P.magCY) - cy) * magZ;
    }
    LiquidGlassTanhCache tanhCache[2];
    const LiquidGlassTexels centre = liquidGlassFrostAt<kLiquidGlassAllChannels>(v, P, cx + vx, cy + vy, tanhCache);
    const __m256 centreA = centre.w;
    __m256 aR = centreA, gr, gg, gb;
    if (P.ca > kMinAberration) {
        __m256 red = zero, redA = zero, blue = zero, blueA = zero;
        for (int i = 0; i < kAberrationTaps; ++i) {
            const float f = kAberrationSpread * P.ca * (static_cast<float>(i) + 0.5f) / kAberrationTaps;
            const __m256 further = liquidGlassSplat(1 + f), nearer = liquidGlassSplat(1 - f);
            // The red taps add only red and alpha, the blue ones blue and alpha.
            const LiquidGlassTexels r =
                liquidGlassFrostAt<kLiquidGlassRedAlpha>(v, P, cx + vx * further, cy + vy * further, tanhCache);
            const LiquidGlassTexels b =
                liquidGlassFrostAt<kLiquidGlassBlueAlpha>(v, P, cx + vx * nearer, cy + vy * nearer, tanhCache);
            red = red + r.x;
            redA = redA + r.w;
            blue = blue + b.z;
            blueA = blueA + b.w;
        }
        const __m256 inv = liquidGlassSplat(1.0f / kAberrationTaps);
        aR = liquidGlassMax(liquidGlassMax(centreA, redA * inv), blueA * inv);
        const __m256 seen = liquidGlassGreater(aR, tiny);
        gr = liquidGlassSelect(seen, red * inv / aR, zero);
        gg = liquidGlassSelect(seen, centre.y / aR, zero);
        gb = liquidGlassSelect(seen, blue * inv / aR, zero);
    } else {
        const __m256 seen = liquidGlassGreater(aR, tiny), inv = one / aR;
        gr = liquidGlassSelect(seen, centre.x * inv, zero);
        gg = liquidGlassSelect(seen, centre.y * inv, zero);
        gb = liquidGlassSelect(seen, centre.z * inv, zero);
    }
    const __m256 unshaded = one - sA;
    gr = gr * unshaded, gg = gg * unshaded, gb = gb * unshaded;
    aR = aR + sA * (one - aR);
    const __m256 clear = liquidGlassSplat(1 - P.milk);
    gr = gr * clear + liquidGlassSplat(P.tint.x * P.milk);
    gg = gg * clear + liquidGlassSplat(P.tint.y * P.milk);
    gb = gb * clear + liquidGlassSplat(P.tint.z * P.milk);

    __m256 sg = zero;
    if (P.glowInt > kMinGlow) {
        const __m256 raw = liquidGlassClamp(one - liquidGlassRowAt(v.glw, y, x, v.glwC), 0.0f, 1.0f);
        __m256 soft;
        if (P.glowSoft == 1) {
            soft = liquidGlassSelect(liquidGlassGreater(raw, zero), raw, zero);
        } else {
            alignas(32) float s[8];
            _mm256_store_ps(s, raw);
            for (int l = 0; l < 8; ++l) s[l] = inside >> l & 1 ? powSafe(s[l], P.glowSoft) : 0.0f;
            soft = _mm256_load_ps(s);
        }
        const __m256 glow = liquidGlassSplat(P.glowInt) * soft;
        sg = glow / (one + glow);
        gr = gr + (liquidGlassSplat(P.glowTint.x) - gr) * sg;
        gg = gg + (liquidGlassSplat(P.glowTint.y) - gg) * sg;
        gb = gb + (liquidGlassSplat(P.glowTint.z) - gb) * sg;
    }
    __m256 hlOp = zero;
    if (P.hiInt > 0) {
        const LiquidGlassSlope h = liquidGlassSlopeAt(v.hb, v.hbC, y, xs);
        const __m256 wH = liquidGlassMin(h.length * liquidGlassSplat(P.hiThick) * liquidGlassSplat(2.5f), one);
        const __m256 lit =
            _mm256_and_ps(liquidGlassGreater(h.length, tiny), liquidGlassGreater(wH, liquidGlassSplat(0.001f)));
        const int litBits = _mm256_movemask_ps(lit) & inside;
        if (litBits != 0) {
            const __m256 hnx = liquidGlassNegate(h.gx) / h.length, hny = liquidGlassNegate(h.gy) / h.length;
            alignas(32) float th[8], facing[8], weight[8], op[8];
            _mm256_store_ps(th, liquidGlassClamp((one - h.a) * liquidGlassSplat(2), 0.0f, 1.0f));
            _mm256_store_ps(
                facing,
                liquidGlassClamp(hnx * liquidGlassSplat(P.lightX) + hny * liquidGlassSplat(P.lightY), -1.0f, 1.0f));
            _mm256_store_ps(weight, wH);
            const float e = 0.25f + P.hiSoft * 3;
            const float wMax = std::max(P.hiWidth * kLiquidGlassPi, 0.05f);
            for (int l = 0; l < 8; ++l) {
                op[l] = 0;
                if (!(litBits >> l & 1)) continue;
                const float phi = std::acos(facing[l]);
                const float mr = powSafe(th[l], e);
                float ma = 0;
                if (phi < wMax) ma += std::pow(1 - phi / wMax, e);
                if (kLiquidGlassPi - phi < wMax) ma += P.hiSec * std::pow(1 - (kLiquidGlassPi - phi) / wMax, e);
                const float spec = std::max(P.hiInt * mr * ma * weight[l], 0.0f);
                op[l] = 1 - std::exp(-spec);
            }
            hlOp = _mm256_load_ps(op);
            gr = liquidGlassSelect(lit, gr + (liquidGlassSplat(P.hiTint.x) - gr) * hlOp, gr);
            gg = liquidGlassSelect(lit, gg + (liquidGlassSplat(P.hiTint.y) - gg) * hlOp, gg);
            gb = liquidGlassSelect(lit, gb + (liquidGlassSplat(P.hiTint.z) - gb) * hlOp, gb);
        }
    }
    const __m256 aG = liquidGlassMax(liquidGlassMin(liquidGlassSplat(P.milk) + sg + hlOp, one), aR);
    const __m256 eA = S * aG;
    const __m256 a = eA + sA * (one - eA);
    const __m256 k = eA / a;
    // Outside the shape only the black shadow.
    const __m256 in = _mm256_cmp_ps(S, liquidGlassSplat(kMinShape), _CMP_GE_OQ);
    liquidGlassFromDisplay(liquidGlassSelect(in, gr * k, zero), liquidGlassSelect(in, gg * k, zero),
                           liquidGlassSelect(in, gb * k, zero), liquidGlassSelect(in, a, sA), out);
}

[[gnu::target("avx2")]] void liquidGlassTileAvx2(const gpu::Workgroup& wg) {
    const auto& P = *wg.buffer<const LiquidGlass::Params>(8);
    const GlassViews v = glassViewsOf(wg, P);
    if (P.plain != 0 || !liquidGlassGathersReach(v)) {
        liquidGlassTile(wg);
        return;
    }
    const TexelView dst(wg.texture(7));
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLiquidGlassTile, y0 = std::int64_t{wg.id.y} * kLiquidGlassTile;
    const std::int64_t x1 = std::min(x0 + kLiquidGlassTile, dst.w), y1 = std::min(y0 + kLiquidGlassTile, dst.h);
    // The rows of the next tile along, which a workgroup's thread usually
    // takes next: among the many rows a tile reads the hardware prefetcher
    // misses them.
    const bool ahead = x1 + kLiquidGlassTile <= dst.w;
    const std::int64_t shadowDx = std::lround(P.shOffX), shadowDy = std::lround(P.shOffY);
    const std::int64_t shadowX = ahead ? std::clamp<std::int64_t>(x1 - shadowDx, 0, v.shd.w - kLiquidGlassTile) : 0;
    const auto prefetch = [](const Float4* p) {
        for (int line = 0; line < 4; ++line) _mm_prefetch(reinterpret_cast<const char*>(p) + 64 * line, _MM_HINT_T0);
    };
    for (std::int64_t y = y0; y < y1; ++y) {
        Float4* out = dst.texels(y);
        if (ahead) {
            prefetch(v.src.texels(y) + x1);
            prefetch(v.bs.texels(std::min(y + 1, v.bs.h - 1)) + x1);
            prefetch(v.blb.texels(y) + x1);
            prefetch(v.shd.texels(std::clamp<std::int64_t>(y - shadowDy, 0, v.shd.h - 1)) + shadowX);
        }
        std::int64_t x = x0;
        for (; x + 8 <= x1; x += 8) liquidGlassRow8(v, P, x, y, out + x);
        for (; x < x1; ++x) out[x] = glassTexel(v, P, x, y);
    }
}
#endif

void runGlass(const gpu::Workgroup& wg) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        liquidGlassTileAvx2(wg);
        return;
    }
#endif
    liquidGlassTile(wg);
}

// A tint held to 0..1 per channel, rounded to 8-bit steps, opaque.
Float4 tintOf(core::Color c) {
    const auto step = [](double v) { return static_cast<float>(std::round(clamp01(v) * 255) / 255); };
    return {step(c.r), step(c.g), step(c.b), 1};
}

// max(value, 0) x scale, held below the largest style sigma.
float liquidGlassTexels(double value, double scale) {
    return static_cast<float>(std::min(atLeast(value, 0) * scale, kMaxStyleSigma));
}

double zoomOf(const core::SceneEffect& effect) {
    const double zoom = kZoom(effect);
    return std::isnan(zoom) ? 0.0 : std::clamp(zoom * kZoomPerUnit, kMinZoom, kMaxZoom);
}

}  // namespace

LiquidGlass::Settings LiquidGlass::read(const core::SceneEffect& effect, double scale) {
    Settings s;
    Params& p = s.params;
    p.edgeMode = kEdgeType(effect) > 0 ? 1 : 0;
    p.refrMode = kRefractionMode(effect) > 0 ? 1 : 0;
    s.bezelSigma = std::max(liquidGlassTexels(kEdgeWidth(effect) * 0.5, scale), static_cast<float>(kMinBezelSigma));
    p.edgeSigma = s.bezelSigma;
    p.refr = liquidGlassTexels(kRefraction(effect), scale);
    p.magZ = static_cast<float>(zoomOf(effect));
    p.ca = static_cast<float>(std::min(atLeast(kAberration(effect), 0), kMaxStyleSigma));
    s.frostSigma = liquidGlassTexels(kLiquidGlassBlur(effect), scale);
    p.milk = static_cast<float>(clamp01(kFrostOpacity(effect)));
    p.tint = tintOf(kFrostTint(effect));
    p.glowInt = static_cast<float>(std::min(atLeast(kGlowIntensity(effect), 0), kMaxStyleSigma));
    s.glowSigma = std::max(liquidGlassTexels(kGlowThickness(effect) * 0.5, scale), static_cast<float>(kMinGlowSigma));
    p.glowSoft = static_cast<float>(std::clamp(finiteOr(kGlowSoftness(effect), 1), kMinGlowSoftness, kMaxGlowSoftness));
    p.glowTint = tintOf(kGlowTint(effect));
    p.hiInt = static_cast<float>(std::min(atLeast(kHighlightIntensity(effect), 0), kMaxStyleSigma));
    s.highlightSigma =
        std::max(liquidGlassTexels(kHighlightThickness(effect) * 0.5, scale), static_cast<float>(kMinHighlightSigma));
    p.hiThick = s.highlightSigma;
    p.hiWidth = static_cast<float>(clamp01(kHighlightWidth(effect)));
    p.hiSoft = static_cast<float>(clamp01(kHighlightSoftness(effect)));
    p.hiSec = static_cast<float>(std::min(atLeast(kSecondHighlight(effect), 0), kMaxStyleSigma));
    p.hiTint = tintOf(kHighlightTint(effect));
    p.shOp = static_cast<float>(clamp01(kLiquidGlassShadowOpacity(effect)));
    s.shadowSigma = std::max(liquidGlassTexels(kLiquidGlassShadowSoftness(effect) * 0.5, scale),
                             static_cast<float>(kMinShadowSigma));

    // The light's direction in texels (y down); the shadow falls away from it.
    const double turn = kLiquidGlassLight(effect) == kLiquidGlassLayerFrame ? 0.0 : finiteOr(layerRotation(effect), 0);
    const double theta = finiteOr(kLightAngle(effect), 0) * kLiquidGlassDegrees - turn;
    const double dist = liquidGlassTexels(kShadowDistance(effect), scale);
    p.lightX = static_cast<float>(std::sin(theta));
    p.lightY = static_cast<float>(-std::cos(theta));
    p.shOffX = static_cast<float>(-std::sin(theta) * dist);
    p.shOffY = static_cast<float>(std::cos(theta) * dist);
    const core::Vec2 c = centerTexel(effect);
    p.magCX = static_cast<float>(c.x);
    p.magCY = static_cast<float>(c.y);
    return s;
}

gpu::Float4 LiquidGlass::frame(const core::SceneEffect& effect, int w, int h) {
    const std::array<double, 4> r = backdropRect(effect);
    const auto W = static_cast<float>(w - 1), H = static_cast<float>(h - 1);
    if (!(r[2] >= r[0] && r[3] >= r[1])) return {0, 0, W, H};
    return {static_cast<float>(std::max(r[0], 0.0)), static_cast<float>(std::max(r[1], 0.0)),
            std::min(static_cast<float>(r[2]), W), std::min(static_cast<float>(r[3]), H)};
}

LiquidGlass::LiquidGlass(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      blur_(kernel(context, kLiquidGlassBlurKernel, runLiquidGlassBlur)),
      shapeBlur_(kernel(context, kShapeBlurKernel, runShapeBlur)),
      glass_(kernel(context, kGlassKernel, runGlass)) {}

int LiquidGlass::padding(const core::SceneEffect& effect, double scale) const {
    const core::Vec2 bounds = boundsSize(effect);
    const double w = atLeast(kShadowDistance(effect), 0) + 1.5 * atLeast(kLiquidGlassShadowSoftness(effect), 0) +
                     atLeast(kGlowThickness(effect), 0);
    const double f =
        3 * atLeast(kLiquidGlassBlur(effect), 0) +
        (0.35 * atLeast(kAberration(effect), 0) + 1) *
            (atLeast(kRefraction(effect), 0) + 0.5 * std::hypot(bounds.x, bounds.y) * std::abs(zoomOf(effect)));
    const double reach = atLeast(std::ceil(std::max(w, f) * scale) + 2, 0);
    return static_cast<int>(std::min(reach, kMaxPadding));
}

void LiquidGlass::run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& k, std::initializer_list<Bind> binds,
                      const gpu::Texture& over) const {
    dispatch(ctx_, encoder, k, binds, groups16(over.width()), groups16(over.height()));
}

void LiquidGlass::blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                       float sigma, const gpu::Float4* bound) {
    const gpu::Texture temporary =
        pool_.get(kSlotTemporary, static_cast<int>(destination.width()), static_cast<int>(destination.height()));
    BlurParams h{sigma, 1, -1, -1}, v{sigma, 0, -1, -1};
    if (bound) {
        h.lo = static_cast<std::int32_t>(std::ceil(bound->x));
        h.hi = static_cast<std::int32_t>(std::floor(bound->z));
        v.lo = static_cast<std::int32_t>(std::ceil(bound->y));
        v.hi = static_cast<std::int32_t>(std::floor(bound->w));
    }
    run(encoder, blur_, {source, temporary, uniform(ctx_, h)}, temporary);
    run(encoder, blur_, {temporary, destination, uniform(ctx_, v)}, destination);
}

void LiquidGlass::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                         const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) {
    if (!source || !destination) return;
    OXLE_CHECK(source.width() == destination.width() && source.height() == destination.height(),
               "liquid glass of a source and destination of two sizes");
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    Settings s = read(effect, scale);
    s.params.frame = frame(effect, W, H);

    const gpu::Texture bg = pool_.get(kSlotBackdrop, W, H);
    const auto it = inputs.find("@backdrop");
    const gpu::Texture* backdrop = it != inputs.end() && it->second ? &it->second : nullptr;
    if (!backdrop || backdrop->width() != destination.width() || backdrop->height() != destination.height()) {
        // Slot 7 is never written: a new texture is zero-filled, so this is
        // a transparent backdrop (also under a backdrop of another size).
        const gpu::Texture transparent = pool_.get(kSlotTransparent, W, H);
        run(encoder, blur_, {transparent, bg, uniform(ctx_, BlurParams{0, 1, -1, -1})}, bg);
    }
    if (backdrop) convert_.encode(encoder, *backdrop, bg, Display::LinearToDisplayPremultiplied, false, {});

    const gpu::Texture frosted = pool_.get(kSlotFrost, W, H);
    // The glass reads the shape blurs' alpha alone: the four are made side
    // by side in one texture, unless one is too wide for the kernel's table.
    // The lanes go through the temporary as runs of their own, so that each
    // sums only its own taps and equal sigmas are summed once.
    ShapeBlurParams shape;
    shape.planar = 1;
    shape.sigma[0] = s.bezelSigma;
    shape.sigma[1] = s.params.hiInt > 0 ? s.highlightSigma : 0;
    shape.sigma[2] = s.params.shOp > kMinShadow ? s.shadowSigma : 0;
    shape.sigma[3] = s.params.glowInt > kMinGlow ? s.glowSigma : 0;
    bool fits = true;
    for (const float sigma : shape.sigma) fits = fits && reachOf(sigma) <= kTableReach;
    if (fits) {
        const gpu::Texture blurs = pool_.get(kSlotBezel, W, H);
        const gpu::Texture temporary = pool_.get(kSlotTemporary, W, H);
        run(encoder, shapeBlur_, {source, temporary, uniform(ctx_, shape)}, temporary);
        shape.horizontal = 0;
        run(encoder, shapeBlur_, {temporary, blurs, uniform(ctx_, shape)}, blurs);
        blur(encoder, bg, frosted, s.frostSigma, &s.params.frame);
        s.params.shapeBlurs = 1;
        run(encoder, glass_, {bg, source, blurs, blurs, blurs, blurs, frosted, destination, uniform(ctx_, s.params)},
            destination);
        return;
    }
    const gpu::Texture bezel = pool_.get(kSlotBezel, W, H), highlight = pool_.get(kSlotHighlight, W, H);
    const gpu::Texture shadow = pool_.get(kSlotShadow, W, H), glow = pool_.get(kSlotGlow, W, H);
    blur(encoder, source, bezel, s.bezelSigma, nullptr);
    if (s.params.hiInt > 0) blur(encoder, source, highlight, s.highlightSigma, nullptr);
    if (s.params.shOp > kMinShadow) blur(encoder, source, shadow, s.shadowSigma, nullptr);
    if (s.params.glowInt > kMinGlow) blur(encoder, source, glow, s.glowSigma, nullptr);
    blur(encoder, bg, frosted, s.frostSigma, &s.params.frame);
    s.params.shapeBlurs = 0;
    run(encoder, glass_, {bg, source, bezel, highlight, shadow, glow, frosted, destination, uniform(ctx_, s.params)},
        destination);
}

std::unique_ptr<Effect> makeLiquidGlass(gpu::Context& context) { return std::make_unique<LiquidGlass>(context); }

std::span<const ParamSpec> liquidGlassParams() { return kLiquidGlassParams; }

}  // namespace oxle::effects
