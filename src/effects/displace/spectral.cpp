// The spectral path of Fisheye, Swipe and Squeeze: the warp of a position
// under a bend, Fisheye's warps of many bends at once, and the sum of the
// frame's reads at the warped positions; on AVX2 eight at a time, with the
// plain loops' bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/check.h"
#include "canvas/curve_table.h"
#include "effects/displace.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"

namespace oxle::effects {

void displaceWarp(const Displace::Params& p, float bend, float qu, float qv, float& u, float& v) {
    u = qu;
    v = qv;
    if (p.mode == kDisplaceFisheye) {
        // The inverse of a bulge, by fixed-point steps.
        for (int step = 0; step < 8; ++step) {
            const float au = u * (1 - u), av = v * (1 - v);
            const float du = 9 * bend * au * (2 * u - 1) * av, dv = 9 * bend * av * (2 * v - 1) * au;
            u = std::clamp(u + 0.7f * ((qu - du) - u), 0.0f, 1.0f);
            v = std::clamp(v + 0.7f * ((qv - dv) - v), 0.0f, 1.0f);
        }
    } else if (p.mode == kDisplaceSwipe) {
        constexpr std::int32_t kLeft = 1, kUp = 2, kDown = 3;
        const bool across = p.dir == kUp || p.dir == kDown;
        const bool reversed = p.dir == kLeft || p.dir == kDown;
        const float q = across ? qv : qu;
        const float a = reversed ? 1 - q : q;
        float b = a;
        if (bend > 0.0001f) {
            b = (std::sqrt(std::max(1 + 4 * bend * a, 0.0f)) - 1) / (2 * bend);
        } else if (bend < -0.0001f) {
            b = a + (-bend) * a * a;
        }
        const float warped = reversed ? 1 - b : b;
        (across ? v : u) = warped;
    } else if (p.mode == kDisplaceSqueeze) {
        const float q = p.dir == 1 ? qv : qu;
        const float c = 2 * q - 1, a = std::min(std::abs(c), 1.0f), m = 1 - a;
        const float hh = a + bend * a * m * m;
        (p.dir == 1 ? v : u) = 0.5f + 0.5f * (c < 0 ? -hh : hh);
    }
}

namespace {

// The fixed-point steps of displaceWarp, on the bends of `kBlock` vectors of
// lanes at once (so that the steps of neighbouring vectors overlap): the
// form for processors without AVX2.
template <class V, int kLanes, int kBlock>
[[gnu::always_inline]] inline void fisheyeWarpSteps(const float* bend, int n, float qu, float qv, float* u, float* v) {
    const V zero{}, one = zero + 1;
    for (int first = 0; first < n; first += kBlock * kLanes) {
        V b[kBlock], bu[kBlock], bv[kBlock];
        for (int h = 0; h < kBlock; ++h) {
            for (int l = 0; l < kLanes; ++l) b[h][l] = bend[std::min(first + h * kLanes + l, n - 1)];
            bu[h] = zero + qu;
            bv[h] = zero + qv;
        }
        for (int step = 0; step < 8; ++step)
            for (int h = 0; h < kBlock; ++h) {
                const V au = bu[h] * (1 - bu[h]), av = bv[h] * (1 - bv[h]);
                const V du = 9 * b[h] * au * (2 * bu[h] - 1) * av, dv = 9 * b[h] * av * (2 * bv[h] - 1) * au;
                // Held to 0 .. 1; not a number becomes 0.
                const V nu = bu[h] + 0.7f * ((qu - du) - bu[h]), nv = bv[h] + 0.7f * ((qv - dv) - bv[h]);
                const V cu = nu > zero ? nu : zero, cv = nv > zero ? nv : zero;
                bu[h] = cu < one ? cu : one;
                bv[h] = cv < one ? cv : one;
            }
        for (int k = first; k < std::min(first + kBlock * kLanes, n); ++k) {
            u[k] = bu[(k - first) / kLanes][(k - first) % kLanes];
            v[k] = bv[(k - first) / kLanes][(k - first) % kLanes];
        }
    }
}

// The fixed-point steps of fisheyeWarpSteps in AVX2 registers: kBlock
// registers of eight bends from `first` on, at most four so that the steps
// of neighbouring registers overlap without leaving the registers. No fused
// multiply-add, so each lane keeps the single warp's bits. Every bend starts
// at (qu, qv), so the first step's factors of the position are worked out
// once for all of them; the clamps are the lane rules' max and min (not a
// number becomes 0).
template <int kBlock>
[[gnu::target("avx2")]] inline void fisheyeWarpBlockAvx2(const float* bend, int n, int first, float qu, float qv,
                                                         float* u, float* v) {
    constexpr int kLanes = 8;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1), two = _mm256_set1_ps(2),
                 pull = _mm256_set1_ps(0.7f);
    const __m256 QU = _mm256_set1_ps(qu), QV = _mm256_set1_ps(qv);
    __m256 b[kBlock], bu[kBlock], bv[kBlock];
    for (int h = 0; h < kBlock; ++h) {
        const int k = first + h * kLanes;
        if (k + kLanes <= n) {
            b[h] = _mm256_loadu_ps(bend + k);
        } else {
            alignas(32) float lanes[kLanes];
            for (int l = 0; l < kLanes; ++l) lanes[l] = bend[std::min(k + l, n - 1)];
            b[h] = _mm256_load_ps(lanes);
        }
    }
    {
        const __m256 nine = _mm256_set1_ps(9);
        const __m256 au = _mm256_set1_ps(qu * (1 - qu)), av = _mm256_set1_ps(qv * (1 - qv));
        const __m256 cu = _mm256_set1_ps(2 * qu - 1), cv = _mm256_set1_ps(2 * qv - 1);
        for (int h = 0; h < kBlock; ++h) {
            b[h] = _mm256_mul_ps(nine, b[h]);
            const __m256 du = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(b[h], au), cu), av);
            const __m256 dv = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(b[h], av), cv), au);
            const __m256 nu = _mm256_add_ps(QU, _mm256_mul_ps(pull, _mm256_sub_ps(_mm256_sub_ps(QU, du), QU)));
            const __m256 nv = _mm256_add_ps(QV, _mm256_mul_ps(pull, _mm256_sub_ps(_mm256_sub_ps(QV, dv), QV)));
            bu[h] = _mm256_min_ps(_mm256_max_ps(nu, zero), one);
            bv[h] = _mm256_min_ps(_mm256_max_ps(nv, zero), one);
        }
    }
    for (int step = 1; step < 8; ++step)
        for (int h = 0; h < kBlock; ++h) {
            const __m256 au = _mm256_mul_ps(bu[h], _mm256_sub_ps(one, bu[h]));
            const __m256 av = _mm256_mul_ps(bv[h], _mm256_sub_ps(one, bv[h]));
            const __m256 cu = _mm256_sub_ps(_mm256_mul_ps(two, bu[h]), one);
            const __m256 cv = _mm256_sub_ps(_mm256_mul_ps(two, bv[h]), one);
            const __m256 du = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(b[h], au), cu), av);
            const __m256 dv = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(b[h], av), cv), au);
            const __m256 nu = _mm256_add_ps(bu[h], _mm256_mul_ps(pull, _mm256_sub_ps(_mm256_sub_ps(QU, du), bu[h])));
            const __m256 nv = _mm256_add_ps(bv[h], _mm256_mul_ps(pull, _mm256_sub_ps(_mm256_sub_ps(QV, dv), bv[h])));
            bu[h] = _mm256_min_ps(_mm256_max_ps(nu, zero), one);
            bv[h] = _mm256_min_ps(_mm256_max_ps(nv, zero), one);
        }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int h = 0; h < kBlock; ++h) {
        const int k = first + h * kLanes, m = n - k;
        if (m >= kLanes) {
            _mm256_storeu_ps(u + k, bu[h]);
            _mm256_storeu_ps(v + k, bv[h]);
        } else if (m > 0) {
            const __m256i below = _mm256_cmpgt_epi32(_mm256_set1_epi32(m), lane);
            _mm256_maskstore_ps(u + k, below, bu[h]);
            _mm256_maskstore_ps(v + k, below, bv[h]);
        }
    }
}

[[gnu::target("avx2")]] void fisheyeWarpsAvx2(const float* bend, int n, float qu, float qv, float* u, float* v) {
    int first = 0;
    for (; n - first > 24; first += 32) fisheyeWarpBlockAvx2<4>(bend, n, first, qu, qv, u, v);
    const int left = n - first;
    if (left > 16) {
        fisheyeWarpBlockAvx2<3>(bend, n, first, qu, qv, u, v);
    } else if (left > 8) {
        fisheyeWarpBlockAvx2<2>(bend, n, first, qu, qv, u, v);
    } else if (left > 0) {
        fisheyeWarpBlockAvx2<1>(bend, n, first, qu, qv, u, v);
    }
}

// The spectral sum's reads, eight samples at a time: positions, weights and
// clamped indices in AVX2 registers as DisplaceReader works them out, then
// two samples' bilinear reads to a register, the even sample in the low
// half and the odd one in the high half, so that the two sums run side by
// side with the plain loop's operations in its order (no fused
// multiply-add). Only for frames and textures whose indices fit 32 bits.
[[gnu::target("avx2")]] inline __m256 displaceClamp01Avx2(__m256 x) {
    // std::clamp's rule: below 0 is 0, above 1 is 1, anything else (not a
    // number too) stays.
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    const __m256 high = _mm256_blendv_ps(x, one, _mm256_cmp_ps(one, x, _CMP_LT_OQ));
    return _mm256_blendv_ps(high, zero, _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
}

[[gnu::target("avx2")]] inline __m256 displaceHoldAvx2(__m256 x, float hi) {
    // x at or above -1: x up to hi; else (not a number too) -1.
    const __m256 h = _mm256_set1_ps(hi);
    const __m256 low = _mm256_blendv_ps(h, x, _mm256_cmp_ps(x, h, _CMP_LE_OQ));
    return _mm256_blendv_ps(_mm256_set1_ps(-1), low, _mm256_cmp_ps(x, _mm256_set1_ps(-1), _CMP_GE_OQ));
}

[[gnu::target("avx2")]] inline __m256i displaceIndexAvx2(__m256i i, __m256i last, __m256i offset, __m256i textureLast) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i inFrame = _mm256_min_epi32(_mm256_max_epi32(i, zero), last);
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(inFrame, offset), zero), textureLast);
}

// Where texel (col, row) starts, in floats from the texture's first, for
// eight lanes of indices at or above 0: row x pitch + 4 col, in 64 bits.
[[gnu::target("avx2")]] inline void displaceOffsetsAvx2(__m256i row, __m256i col, __m256i pitch, std::int64_t* out) {
    const __m256i rowLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(row)),
                  rowHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(row, 1));
    const __m256i colLow = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(col)),
                  colHigh = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(col, 1));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                       _mm256_add_epi64(_mm256_mul_epu32(rowLow, pitch), _mm256_slli_epi64(colLow, 2)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + 4),
                       _mm256_add_epi64(_mm256_mul_epu32(rowHigh, pitch), _mm256_slli_epi64(colHigh, 2)));
}

[[gnu::target("avx2")]] inline __m256 displaceTwoTexels(const float* even, const float* odd) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(even)), _mm_loadu_ps(odd), 1);
}

[[gnu::target("avx2")]] inline __m256 displaceTwoValues(const float* even, const float* odd) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(even)), _mm_broadcast_ss(odd), 1);
}

[[gnu::target("avx2")]] Lanes displaceSpectralSumAvx2(const TexelView& t, const Displace::Params& p, const float* u,
                                                      const float* v, const Lanes* weight, int n, Lanes total) {
    constexpr int kLanes = 8;
    const std::int32_t w1 = std::max(p.w - 1, 0), h1 = std::max(p.h - 1, 0);
    const float w = static_cast<float>(p.w), h = static_cast<float>(p.h);
    const __m256 w1f = _mm256_set1_ps(static_cast<float>(w1)), h1f = _mm256_set1_ps(static_cast<float>(h1));
    const __m256i W1 = _mm256_set1_epi32(w1), H1 = _mm256_set1_epi32(h1), OX = _mm256_set1_epi32(p.ox),
                  OY = _mm256_set1_epi32(p.oy), TW1 = _mm256_set1_epi32(static_cast<std::int32_t>(t.w - 1)),
                  TH1 = _mm256_set1_epi32(static_cast<std::int32_t>(t.h - 1)), one = _mm256_set1_epi32(1);
    const float* texels = reinterpret_cast<const float*>(t.base);
    const __m256i pitch = _mm256_set1_epi64x(static_cast<std::int64_t>(t.pitch / sizeof(float)));  // floats a row
    __m256 sums = _mm256_setzero_ps();  // the even samples' sum low, the odd ones' high
    __m128 last = _mm_setzero_ps();     // an odd count's last sample
    for (int first = 0; first < n; first += kLanes) {
        const int m = std::min(kLanes, n - first);
        alignas(32) float ax[kLanes], ay[kLanes];
        alignas(32) std::int64_t o00[kLanes], o01[kLanes], o10[kLanes], o11[kLanes];
        __m256 U, V;
        if (m == kLanes) {
            U = _mm256_loadu_ps(u + first);
            V = _mm256_loadu_ps(v + first);
        } else {
            alignas(32) float bu[kLanes] = {}, bv[kLanes] = {};
            std::memcpy(bu, u + first, sizeof(float) * static_cast<std::size_t>(m));
            std::memcpy(bv, v + first, sizeof(float) * static_cast<std::size_t>(m));
            U = _mm256_load_ps(bu);
            V = _mm256_load_ps(bv);
        }
        const __m256 su = displaceClamp01Avx2(U), sv = displaceClamp01Avx2(V);
        const __m256 ix = displaceHoldAvx2(_mm256_mul_ps(su, w1f), w);
        const __m256 iy = displaceHoldAvx2(_mm256_sub_ps(h1f, _mm256_mul_ps(sv, h1f)), h);
        const __m256 fx = _mm256_floor_ps(ix), fy = _mm256_floor_ps(iy);
        _mm256_store_ps(ax, _mm256_sub_ps(ix, fx));
        _mm256_store_ps(ay, _mm256_sub_ps(iy, fy));
        const __m256i x = _mm256_cvttps_epi32(fx), y = _mm256_cvttps_epi32(fy);
        const __m256i c0 = displaceIndexAvx2(x, W1, OX, TW1),
                      c1 = displaceIndexAvx2(_mm256_add_epi32(x, one), W1, OX, TW1);
        const __m256i r0 = displaceIndexAvx2(y, H1, OY, TH1),
                      r1 = displaceIndexAvx2(_mm256_add_epi32(y, one), H1, OY, TH1);
        displaceOffsetsAvx2(r0, c0, pitch, o00);
        displaceOffsetsAvx2(r0, c1, pitch, o01);
        displaceOffsetsAvx2(r1, c0, pitch, o10);
        displaceOffsetsAvx2(r1, c1, pitch, o11);
        const auto at = [&](const std::int64_t* offset, int l) { return texels + offset[l]; };
        int l = 0;
        for (; l + 1 < m; l += 2) {
            const int o = l + 1;
            const __m256 tl = displaceTwoTexels(at(o00, l), at(o00, o)), tr = displaceTwoTexels(at(o01, l), at(o01, o)),
                         bl = displaceTwoTexels(at(o10, l), at(o10, o)), br = displaceTwoTexels(at(o11, l), at(o11, o));
            const __m256 fax = displaceTwoValues(ax + l, ax + o), fay = displaceTwoValues(ay + l, ay + o);
            const __m256 top = _mm256_add_ps(tl, _mm256_mul_ps(_mm256_sub_ps(tr, tl), fax));
            const __m256 bottom = _mm256_add_ps(bl, _mm256_mul_ps(_mm256_sub_ps(br, bl), fax));
            const __m256 read = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), fay));
            const __m256 weights = _mm256_loadu_ps(reinterpret_cast<const float*>(weight + first + l));
            sums = _mm256_add_ps(sums, _mm256_mul_ps(read, weights));
        }
        if (l < m) {
            const __m128 fax = _mm_broadcast_ss(ax + l), fay = _mm_broadcast_ss(ay + l);
            const __m128 tl = _mm_loadu_ps(at(o00, l)), tr = _mm_loadu_ps(at(o01, l));
            const __m128 bl = _mm_loadu_ps(at(o10, l)), br = _mm_loadu_ps(at(o11, l));
            const __m128 top = _mm_add_ps(tl, _mm_mul_ps(_mm_sub_ps(tr, tl), fax));
            const __m128 bottom = _mm_add_ps(bl, _mm_mul_ps(_mm_sub_ps(br, bl), fax));
            const __m128 read = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), fay));
            last = _mm_mul_ps(read, _mm_loadu_ps(reinterpret_cast<const float*>(weight + first + l)));
        }
    }
    __m128 even = _mm256_castps256_ps128(sums);
    if (n % 2 == 1) even = _mm_add_ps(even, last);
    const __m128 both = _mm_add_ps(even, _mm256_extractf128_ps(sums, 1));
    Lanes out;
    const __m128 scaled = _mm_mul_ps(both, _mm_loadu_ps(reinterpret_cast<const float*>(&total)));
    std::memcpy(&out, &scaled, sizeof out);
    return out;
}

// Whether the frame's and the texture's indices fit the AVX2 reads' 32 bits.
bool displaceIndicesFit(const TexelView& t, const Displace::Params& p) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 30;
    const auto within = [&](std::int64_t value) { return value > -kLimit && value < kLimit; };
    return within(p.ox) && within(p.oy) && within(p.w) && within(p.h) && within(t.w) && within(t.h) &&
           t.pitch % sizeof(float) == 0 && t.pitch / sizeof(float) < (std::uint64_t{1} << 31);
}

}  // namespace

void displaceFisheyeWarps(const float* bend, int n, float qu, float qv, float* u, float* v) {
    // Blocks of bends at a time in vector registers; the steps are those of
    // displaceWarp, lane by lane.
    if (canvas::hasAvx2()) {
        fisheyeWarpsAvx2(bend, n, qu, qv, u, v);
    } else {
        fisheyeWarpSteps<Lanes, 4, 2>(bend, n, qu, qv, u, v);
    }
}

Lanes displaceSpectralSum(const TexelView& t, const Displace::Params& p, const float* u, const float* v,
                          const Lanes* weight, int n, Lanes total) {
    OXLE_CHECK(p.w >= 1 && p.h >= 1 && t.w >= 1 && t.h >= 1, "displace frame or texture empty");
    if (canvas::hasAvx2() && displaceIndicesFit(t, p)) return displaceSpectralSumAvx2(t, p, u, v, weight, n, total);
    Lanes even{}, odd{};
    const auto at = [&](int k) {
        return lanes(displaceRead(t, p, std::clamp(u[k], 0.0f, 1.0f), std::clamp(v[k], 0.0f, 1.0f))) * weight[k];
    };
    int k = 0;
    for (; k + 1 < n; k += 2) {
        even += at(k);
        odd += at(k + 1);
    }
    if (k < n) even += at(k);
    return (even + odd) * total;
}

}  // namespace oxle::effects
