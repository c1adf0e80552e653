// The Liquid Glass kernel: eight texels of a row at a time on processors
// with AVX2, with the bits of glassTexel (glass_texel.h), which does the
// rest.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/liquid_glass.h"
#include "effects/liquid_glass/glass_texel.h"
#include "effects/liquid_glass/passes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::liquid_glass {
namespace {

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

}  // namespace

void runGlass(const gpu::Workgroup& wg) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        liquidGlassTileAvx2(wg);
        return;
    }
#endif
    liquidGlassTile(wg);
}

}  // namespace oxle::effects::liquid_glass
