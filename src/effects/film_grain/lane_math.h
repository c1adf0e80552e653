// The lanes the film grain's kernel works on (four, eight or sixteen floats
// and integers in registers), their fused multiply-adds, the exp of a
// cloud's axis on them and on one value (the same bits either way, so the
// kernel's sums keep the plain loop's), and the tests of a run of lanes the
// kernel branches on.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/kernels/lanes.h"

namespace oxle::effects::film_grain {

using Ints = std::int32_t __attribute__((vector_size(16)));
using FilmGrainLanes8 = float __attribute__((vector_size(32)));
using FilmGrainLanes16 = float __attribute__((vector_size(64)));
using Ints8 = std::int32_t __attribute__((vector_size(32)));
using Ints16 = std::int32_t __attribute__((vector_size(64)));
using Uints = std::uint32_t __attribute__((vector_size(16)));
using Uints8 = std::uint32_t __attribute__((vector_size(32)));
using Uints16 = std::uint32_t __attribute__((vector_size(64)));

#if defined(__x86_64__)
// a x b + c rounded once on eight lanes. Not forced inline: it is inlined
// where its target allows it, in the kernels built for these lanes only.
[[gnu::target("avx2,fma")]] inline void filmGrainFma8(const FilmGrainLanes8& a, const FilmGrainLanes8& b, float c,
                                                      FilmGrainLanes8& out) {
    __m256 x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    const __m256 r = _mm256_fmadd_ps(x, y, _mm256_set1_ps(c));
    std::memcpy(&out, &r, sizeof out);
}
#endif

// a x b + c rounded once, lane by lane (4 or 8 lanes): the same value on
// every path, with the instruction or without it.
template <class V>
[[gnu::always_inline]] inline void filmGrainFma(const V& a, const V& b, float c, V& out) {
#if defined(__x86_64__)
    if constexpr (sizeof(V) == 32) {
        filmGrainFma8(a, b, c, out);
        return;
    }
#endif
    constexpr int N = sizeof(V) / sizeof(float);
    for (int j = 0; j < N; ++j) out[j] = std::fma(a[j], b[j], c);
}

// The polynomial of 2^f for |f| <= 0.5, highest power first: p = f k0 + k1,
// then p = p f + k for each further k, each step a fused multiply-add, so
// that every path and the plain loop round it alike.
constexpr float kExp2Fraction[] = {1.535336188319500e-4f,
                                   1.339887440266574e-3f,
                                   9.618437357674640e-3f,
                                   5.550332471162809e-2f,
                                   2.402264791363012e-1f,
                                   6.931472028550421e-1f,
                                   1.0f};
constexpr int kExp2Steps = sizeof(kExp2Fraction) / sizeof(float);

template <class V>
[[gnu::always_inline]] inline void filmGrainExp2Fraction(const V& f, V& p) {
    filmGrainFma(f, V{} + kExp2Fraction[0], kExp2Fraction[1], p);
    for (int k = 2; k < kExp2Steps; ++k) filmGrainFma(p, f, kExp2Fraction[k], p);
}

// exp(t) for -3.2 <= t <= 0 (one axis of a cloud within its reach), lane by
// lane on four or eight lanes: 2^n times the polynomial of the fraction,
// within 2e-7 relative. t is first held to -3.2. Vectors go by reference so
// that the eight-lane form compiles inside kernels built for AVX only.
template <class V, class I>
[[gnu::always_inline]] inline void expNear(const V& t, V& out) {
    const V held = t < -3.2f ? V{} - 3.2f : t;
    const V u = held * 1.44269504088896341f;
    const I n = __builtin_convertvector(u - 0.5f, I);  // towards zero: u - n in (-0.5, 0.5]
    const V f = u - __builtin_convertvector(n, V);
    V p;
    filmGrainExp2Fraction(f, p);
    const I bits = (n + 127) << 23;
    V scale;
    std::memcpy(&scale, &bits, sizeof scale);
    out = p * scale;
}

#if defined(__x86_64__)
// Every lane of sixteen. The sixteen-lane steps below take their zero-masked
// forms with it: the same instructions as the unmasked ones, whose undefined
// pass-through value GCC reports as uninitialised in some builds.
constexpr __mmask16 kAllLanes16 = 0xFFFF;

// expNear on M runs of sixteen lanes in fewer steps, with the same bits: t
// is held by one maximum, the integer part is rounded towards zero in place
// (the same value as the round trip through an integer, for |u| < 2^31) and
// the power of two is applied by scaling, exact here as the product is (the
// result is never subnormal). Not forced inline: it is inlined where its
// target allows it, in the sixteen-lane kernel only.
template <int M>
[[gnu::target("avx512f,avx512dq,fma")]] inline void filmGrainExpMany16(const FilmGrainLanes16 (&t)[M],
                                                                       FilmGrainLanes16 (&out)[M]) {
    using V = FilmGrainLanes16;
    V f[M], whole[M];
    __m512 p[M];
    for (int m = 0; m < M; ++m) {
        // Held to -3.2 by one maximum: it gives its second operand where
        // either is NaN, t here, as the selection does.
        __m512 tm;
        std::memcpy(&tm, &t[m], sizeof tm);
        const __m512 h = _mm512_maskz_max_ps(kAllLanes16, _mm512_set1_ps(-3.2f), tm);
        V held;
        std::memcpy(&held, &h, sizeof held);
        const V u = held * 1.44269504088896341f;
        __m512 below;
        const V shifted = u - 0.5f;
        std::memcpy(&below, &shifted, sizeof below);
        const __m512 n = _mm512_maskz_roundscale_ps(kAllLanes16, below, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        std::memcpy(&whole[m], &n, sizeof n);
        f[m] = u - whole[m];
    }
    // The steps of filmGrainExp2Fraction, across the runs.
    __m512 x[M];
    for (int m = 0; m < M; ++m) std::memcpy(&x[m], &f[m], sizeof x[m]);
    for (int m = 0; m < M; ++m)
        p[m] = _mm512_fmadd_ps(x[m], _mm512_set1_ps(kExp2Fraction[0]), _mm512_set1_ps(kExp2Fraction[1]));
    for (int k = 2; k < kExp2Steps; ++k)
        for (int m = 0; m < M; ++m) p[m] = _mm512_fmadd_ps(p[m], x[m], _mm512_set1_ps(kExp2Fraction[k]));
    for (int m = 0; m < M; ++m) {
        __m512 n;
        std::memcpy(&n, &whole[m], sizeof n);
        const __m512 e = _mm512_maskz_scalef_ps(kAllLanes16, p[m], n);
        std::memcpy(&out[m], &e, sizeof e);
    }
}
#endif

// expNear on M runs at once, step by step across the runs, so that their
// chains overlap instead of each waiting on its own last step (the same
// operations lane by lane, so the same bits).
template <class V, class I, int M>
[[gnu::always_inline]] inline void filmGrainExpMany(const V (&t)[M], V (&out)[M]) {
#if defined(__x86_64__)
    if constexpr (sizeof(V) == 64) {
        filmGrainExpMany16<M>(t, out);
        return;
    }
#endif
    V f[M], p[M];
    I bits[M];
    for (int m = 0; m < M; ++m) {
        const V held = t[m] < -3.2f ? V{} - 3.2f : t[m];
        const V u = held * 1.44269504088896341f;
        const I n = __builtin_convertvector(u - 0.5f, I);
        f[m] = u - __builtin_convertvector(n, V);
        bits[m] = (n + 127) << 23;
    }
    for (int m = 0; m < M; ++m) filmGrainFma(f[m], V{} + kExp2Fraction[0], kExp2Fraction[1], p[m]);
    for (int k = 2; k < kExp2Steps; ++k)
        for (int m = 0; m < M; ++m) filmGrainFma(p[m], f[m], kExp2Fraction[k], p[m]);
    for (int m = 0; m < M; ++m) {
        V scale;
        std::memcpy(&scale, &bits[m], sizeof scale);
        out[m] = p[m] * scale;
    }
}

// The same on one value.
inline float expNearOne(float t) {
    const float held = t < -3.2f ? -3.2f : t;
    const float u = held * 1.44269504088896341f;
    const std::int32_t n = static_cast<std::int32_t>(u - 0.5f);
    const float f = u - static_cast<float>(n);
    float p = std::fma(f, kExp2Fraction[0], kExp2Fraction[1]);
    for (int k = 2; k < kExp2Steps; ++k) p = std::fma(p, f, kExp2Fraction[k]);
    const std::int32_t bits = (n + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

template <class V>
[[gnu::always_inline]] inline void loadRun(const float* p, V& v) {
    std::memcpy(&v, p, sizeof v);
}

// Whether any lane of v (4 or 8) is not 0: its halves or'ed together until
// one lane is left.
template <class I>
[[gnu::always_inline]] inline bool filmGrainAnyLane(const I& v) {
    I o = v;
    if constexpr (sizeof(I) == 32) {
        o |= __builtin_shufflevector(o, o, 4, 5, 6, 7, 0, 1, 2, 3);
        o |= __builtin_shufflevector(o, o, 2, 3, 0, 1, 6, 7, 4, 5);
        o |= __builtin_shufflevector(o, o, 1, 0, 3, 2, 5, 4, 7, 6);
    } else {
        o |= __builtin_shufflevector(o, o, 2, 3, 0, 1);
        o |= __builtin_shufflevector(o, o, 1, 0, 3, 2);
    }
    return o[0] != 0;
}

#if defined(__x86_64__)
// Whether any of sixteen lanes is above `limit`, by one comparison into a
// mask.
[[gnu::target("avx512f")]] inline bool filmGrainAnyAbove16(const FilmGrainLanes16& v, float limit) {
    __m512 x;
    std::memcpy(&x, &v, sizeof x);
    return _mm512_cmp_ps_mask(x, _mm512_set1_ps(limit), _CMP_GT_OQ) != 0;
}

// A value in all sixteen lanes, loaded once.
[[gnu::target("avx512f")]] inline void filmGrainSplat16(const float& v, FilmGrainLanes16& out) {
    const __m512 x = _mm512_set1_ps(v);
    std::memcpy(&out, &x, sizeof out);
}
#endif

// Whether any of sixteen lanes is above `limit`: the largest, halves
// against halves.
template <class V>
[[gnu::always_inline]] inline bool filmGrainAnyAbove(const V& v, float limit) {
#if defined(__x86_64__)
    return filmGrainAnyAbove16(v, limit);
#else
    V o = v;
    V t = __builtin_shufflevector(o, o, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    o = t > o ? t : o;
    t = __builtin_shufflevector(o, o, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11);
    o = t > o ? t : o;
    t = __builtin_shufflevector(o, o, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    o = t > o ? t : o;
    t = __builtin_shufflevector(o, o, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    o = t > o ? t : o;
    return o[0] > limit;
#endif
}

}  // namespace oxle::effects::film_grain
