// Heatmap's final pass: the field (the radial ramp screened with the inner
// glow), the outer glow past its faint tail, and the two palette rows they
// look up mixed by alpha, texel by texel, and on AVX2 eight texels to a
// register with the plain texel's bits.
#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/heatmap.h"
#include "effects/heatmap/passes.h"
#include "effects/prelude.h"
#include "effects/simplex_corner.h"
#include "effects/texel_view.h"

namespace oxle::effects::heatmap {
namespace {

constexpr float kTailFloor = 0.0005f;  // the blurred alpha below which the outer glow is cut

// The palette texture at column x and a fractional row, rows mixed
// linearly, each clamped to the texture. A NaN row reads the first row
// (and mixes to NaN).
inline Float4 paletteRow(const TexelView& tex, std::int64_t x, float row) {
    const float r0 = std::floor(row);
    const float f = row - r0;
    const float held = std::clamp(r0, -1.0f, static_cast<float>(tex.h));
    const auto y = std::isnan(held) ? std::int64_t{-1} : static_cast<std::int64_t>(held);
    const Float4 a = tex.clamped(x, y), b = tex.clamped(x, y + 1);
    return a + (b - a) * f;
}

// pow, skipped for the softness of 1 (the default), where it gives x.
inline float power(float x, float e) { return e == 1 ? x : std::pow(x, e); }

inline float decodeNonNegative(float c) { return srgbDecode(std::max(c, 0.0f)); }

#if defined(__x86_64__)
// std::clamp(v, 0, 1) on eight lanes: 0 below 0, 1 above 1, else v itself
// (NaN and -0 kept).
[[gnu::target("avx2")]] inline __m256 heatmapClamp01(__m256 v) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    return simplexSelect(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), zero,
                         simplexSelect(_mm256_cmp_ps(one, v, _CMP_LT_OQ), one, v));
}

// pow lane by lane, skipped for the exponent 1 as power does.
[[gnu::target("avx2")]] inline __m256 heatmapPower8(__m256 v, float e) {
    if (e == 1) return v;
    alignas(32) float f[kHeatmapLanes];
    _mm256_store_ps(f, v);
    for (float& x : f) x = std::pow(x, e);
    return _mm256_load_ps(f);
}

// The final pass's palette mix (neither view flag set) for the eight texels
// from (x, y) on: the field, the glows and the mix's weights eight to a
// register in runHeatmapFinal's operations and order; hypot, pow, the
// palette's rows and the decode stay one texel at a time.
[[gnu::target("avx2")]] void heatmapFinal8Avx2(const TexelView& src, const TexelView& inner, const TexelView& outer,
                                               const TexelView& tex, const Heatmap::FinalParams& P, float floorV,
                                               std::int64_t x, std::int64_t y, Float4* target) {
    alignas(32) float h[kHeatmapLanes], iw[kHeatmapLanes], sw[kHeatmapLanes], ow[kHeatmapLanes];
    const float py = static_cast<float>(y);
    for (int l = 0; l < kHeatmapLanes; ++l) {
        const float px = static_cast<float>(x + l);
        h[l] = std::hypot(px - P.cx, py - P.cy);
        iw[l] = inner.clamped(x + l, y).w;
        sw[l] = src.clamped(x + l, y).w;
        ow[l] = outer.clamped(x + l, y).w;
    }
    const __m256 one = _mm256_set1_ps(1), zero = _mm256_setzero_ps();
    __m256 d = _mm256_div_ps(_mm256_load_ps(h), _mm256_set1_ps(P.radiusPx));
    d = simplexSelect(_mm256_cmp_ps(one, d, _CMP_LT_OQ), one, d);  // std::min(d, 1)
    __m256 field =
        _mm256_add_ps(_mm256_set1_ps(P.rampStart), _mm256_mul_ps(_mm256_set1_ps(P.rampEnd - P.rampStart), d));
    const __m256 g = heatmapClamp01(_mm256_mul_ps(
        heatmapPower8(heatmapClamp01(_mm256_sub_ps(one, _mm256_load_ps(iw))), P.igSoft), _mm256_set1_ps(P.igStr)));
    field = heatmapClamp01(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(one, field), _mm256_sub_ps(one, g))));
    const __m256 a = heatmapClamp01(_mm256_load_ps(sw));
    __m256 v = heatmapPower8(heatmapClamp01(_mm256_load_ps(ow)), P.ogSoft);
    v = _mm256_div_ps(_mm256_sub_ps(v, _mm256_set1_ps(floorV)), _mm256_set1_ps(1 - floorV));
    v = simplexSelect(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), zero, v);  // std::max(v, 0)
    v = _mm256_mul_ps(v, _mm256_set1_ps(P.ogStr));
    v = simplexSelect(_mm256_cmp_ps(one, v, _CMP_LT_OQ), one, v);  // std::min(v, 1)
    const __m256 share = _mm256_mul_ps(v, _mm256_sub_ps(one, a));
    const __m256 A = _mm256_add_ps(a, share);
    const __m256 span = _mm256_set1_ps(P.layerH - 1), origin = _mm256_set1_ps(P.originY);
    alignas(32) float as[kHeatmapLanes], shares[kHeatmapLanes], As[kHeatmapLanes], invs[kHeatmapLanes],
        rin[kHeatmapLanes], rog[kHeatmapLanes];
    _mm256_store_ps(as, a);
    _mm256_store_ps(shares, share);
    _mm256_store_ps(As, A);
    _mm256_store_ps(invs, _mm256_div_ps(one, A));
    _mm256_store_ps(rin, _mm256_add_ps(_mm256_mul_ps(field, span), origin));
    _mm256_store_ps(rog, _mm256_add_ps(_mm256_mul_ps(v, span), origin));
    const int shown = _mm256_movemask_ps(_mm256_cmp_ps(A, _mm256_set1_ps(1e-6f), _CMP_GT_OQ));
    for (int l = 0; l < kHeatmapLanes; ++l) {
        if ((shown >> l & 1) == 0) {
            target[l] = Float4{};
            continue;
        }
        const Float4 tin = paletteRow(tex, x + l, rin[l]);
        const Float4 tog = paletteRow(tex, x + l, rog[l]);
        const Float4 c = (tin * as[l] + tog * shares[l]) * invs[l];
        const float Al = As[l];
        target[l] = Float4{decodeNonNegative(c.x) * Al, decodeNonNegative(c.y) * Al, decodeNonNegative(c.z) * Al, Al};
    }
}
#endif

}  // namespace

void runHeatmapFinal(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), inner(wg.texture(1)), outer(wg.texture(2)), tex(wg.texture(3)),
        dst(wg.texture(4));
    const Heatmap::FinalParams& P = *wg.buffer<const Heatmap::FinalParams>(5);
    const float floorV = std::pow(kTailFloor, P.ogSoft);
    const auto texel = [&](std::int64_t x, std::int64_t y) {
        const float px = static_cast<float>(x), py = static_cast<float>(y);
        const float d = std::min(std::hypot(px - P.cx, py - P.cy) / P.radiusPx, 1.0f);
        float field = P.rampStart + (P.rampEnd - P.rampStart) * d;
        const float g =
            std::clamp(power(std::clamp(1 - inner.clamped(x, y).w, 0.0f, 1.0f), P.igSoft) * P.igStr, 0.0f, 1.0f);
        field = std::clamp(1 - (1 - field) * (1 - g), 0.0f, 1.0f);
        const float a = std::clamp(src.clamped(x, y).w, 0.0f, 1.0f);
        float v = power(std::clamp(outer.clamped(x, y).w, 0.0f, 1.0f), P.ogSoft);
        v = std::max((v - floorV) / (1 - floorV), 0.0f);
        v = std::min(v * P.ogStr, 1.0f);
        if (P.showTex != 0) {
            const Float4 c = tex.clamped(x, y);
            return Float4{decodeNonNegative(c.x), decodeNonNegative(c.y), decodeNonNegative(c.z), 1};
        }
        if (P.showField != 0) {
            const float grey = decodeNonNegative(field * a + v * (1 - a));
            return Float4{grey, grey, grey, 1};
        }
        const float A = a + v * (1 - a);
        if (!(A > 1e-6f)) return Float4{};
        const Float4 tin = paletteRow(tex, x, field * (P.layerH - 1) + P.originY);
        const Float4 tog = paletteRow(tex, x, v * (P.layerH - 1) + P.originY);
        const Float4 c = (tin * a + tog * (v * (1 - a))) * (1 / A);
        return Float4{decodeNonNegative(c.x) * A, decodeNonNegative(c.y) * A, decodeNonNegative(c.z) * A, A};
    };
#if defined(__x86_64__)
    if (P.showTex == 0 && P.showField == 0 && canvas::hasAvx2()) {
        const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
        const std::int64_t x1 = std::min(x0 + kHeatmapGroup, dst.w), y1 = std::min(y0 + kHeatmapGroup, dst.h);
        for (std::int64_t y = y0; y < y1; ++y) {
            Float4* target = dst.row(y);
            std::int64_t x = x0;
            for (; x + kHeatmapLanes <= x1; x += kHeatmapLanes)
                heatmapFinal8Avx2(src, inner, outer, tex, P, floorV, x, y, target + x);
            for (; x < x1; ++x) target[x] = texel(x, y);
        }
        return;
    }
#endif
    storeEachTexel(wg, dst, texel);
}

}  // namespace oxle::effects::heatmap
