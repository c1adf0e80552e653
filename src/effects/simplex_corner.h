// The corner steps of the simplex noise that Heatmap draws and Displace's
// Turbulence warps by: the twelve gradient directions, the corner hash and,
// on x86-64, the noise eight points at a time in AVX2.
//
// Thread rule: the hash keeps its cache per thread; safe on any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/kernel_math.h"

namespace oxle::effects {

// The twelve edge vectors of the noise's corner gradients.
inline constexpr float kSimplexGradients[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
                                                   {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
                                                   {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};

// The hash of a corner's lattice argument, fract(sin(arg) * 43758.5453).
// Neighbouring points share the corners of the noise's cells, so the last
// 2^CacheBits arguments are kept per thread: the same argument gives the
// same bits without the sine.
template <int CacheBits>
float simplexCornerHash(float arg) {
    constexpr int kEntries = 1 << CacheBits;
    struct Cache {
        std::uint32_t key[kEntries] = {};
        float hash[kEntries] = {};
        bool valid[kEntries] = {};
    };
    thread_local Cache cache;
    std::uint32_t bits;
    std::memcpy(&bits, &arg, sizeof bits);
    const std::uint32_t slot = (bits * 2654435761u) >> (32 - CacheBits);
    if (cache.valid[slot] && cache.key[slot] == bits) return cache.hash[slot];
    const float h = fract(std::sin(arg) * 43758.5453f);
    cache.key[slot] = bits;
    cache.hash[slot] = h;
    cache.valid[slot] = true;
    return h;
}

#if defined(__x86_64__)
// A corner's contribution for eight points, lane by lane the single noise's
// steps in their order (no fused multiply-add). The hash stays one argument
// at a time through the per-thread cache; where all eight points hash the
// same argument (neighbouring texels mostly lie in one cell of the noise's
// lattice) it is worked out once. A lane whose t is 0 or below gives 0
// without its hash, as the single corner does.
template <int CacheBits>
[[gnu::target("avx2")]] inline __m256 simplexCornerAvx2(__m256 ix, __m256 iy, __m256 iz, __m256 seed, __m256 dx,
                                                        __m256 dy, __m256 dz) {
    const __m256 t = _mm256_sub_ps(
        _mm256_set1_ps(0.6f),
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz)));
    const __m256 off = _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_LE_OQ);
    const int offLanes = _mm256_movemask_ps(off);
    if (offLanes == 0xff) return _mm256_setzero_ps();
    const __m256 arg = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ix, _mm256_set1_ps(12.9898f)),
                                                                 _mm256_mul_ps(iy, _mm256_set1_ps(78.2330f))),
                                                   _mm256_mul_ps(iz, _mm256_set1_ps(37.7190f))),
                                     seed);
    const auto gradientOf = [](float a) {
        const float h = simplexCornerHash<CacheBits>(a);
        // Below 0 or NaN only for arguments out of the sine's range; index 0 then.
        const float k = std::floor(12 * h);
        return k >= 0 ? static_cast<int>(std::min(k, 11.0f)) : 0;
    };
    __m256 gx, gy, gz;
    const __m256i bits = _mm256_castps_si256(arg);
    const __m256i first = _mm256_permutevar8x32_epi32(bits, _mm256_setzero_si256());
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(bits, first))) == 0xff) {
        const float* g = kSimplexGradients[gradientOf(_mm256_cvtss_f32(arg))];
        gx = _mm256_set1_ps(g[0]), gy = _mm256_set1_ps(g[1]), gz = _mm256_set1_ps(g[2]);
    } else {
        alignas(32) float args[8], ax[8], ay[8], az[8];
        _mm256_store_ps(args, arg);
        for (int l = 0; l < 8; ++l) {
            const float* g = kSimplexGradients[(offLanes >> l & 1) != 0 ? 0 : gradientOf(args[l])];
            ax[l] = g[0], ay[l] = g[1], az[l] = g[2];
        }
        gx = _mm256_load_ps(ax), gy = _mm256_load_ps(ay), gz = _mm256_load_ps(az);
    }
    const __m256 tt = _mm256_mul_ps(t, t);
    const __m256 dot =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(gx, dx), _mm256_mul_ps(gy, dy)), _mm256_mul_ps(gz, dz));
    return _mm256_andnot_ps(off, _mm256_mul_ps(_mm256_mul_ps(tt, tt), dot));
}

// a where the mask is set, b elsewhere.
[[gnu::target("avx2")]] inline __m256 simplexSelect(__m256 mask, __m256 a, __m256 b) {
    return _mm256_blendv_ps(b, a, mask);
}

// The simplex noise (heatmapSimplex) for eight points, the same bits in
// each lane.
template <int CacheBits>
[[gnu::target("avx2")]] inline __m256 simplexNoiseAvx2(__m256 x, __m256 y, __m256 z, __m256 seed) {
    constexpr float F3 = 0.3333333f, G3 = 0.1666667f;
    const __m256 s = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(x, y), z), _mm256_set1_ps(F3));
    const __m256 i = _mm256_floor_ps(_mm256_add_ps(x, s)), j = _mm256_floor_ps(_mm256_add_ps(y, s)),
                 k = _mm256_floor_ps(_mm256_add_ps(z, s));
    const __m256 t = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(i, j), k), _mm256_set1_ps(G3));
    const __m256 x0 = _mm256_sub_ps(x, _mm256_sub_ps(i, t)), y0 = _mm256_sub_ps(y, _mm256_sub_ps(j, t)),
                 z0 = _mm256_sub_ps(z, _mm256_sub_ps(k, t));
    // The choice of the two middle corners, the comparisons (false for NaN)
    // as masks.
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    const __m256 xGeY = _mm256_cmp_ps(x0, y0, _CMP_GE_OQ);
    const __m256 yGeZ = _mm256_cmp_ps(y0, z0, _CMP_GE_OQ), xGeZ = _mm256_cmp_ps(x0, z0, _CMP_GE_OQ);
    const __m256 yLtZ = _mm256_cmp_ps(y0, z0, _CMP_LT_OQ), xLtZ = _mm256_cmp_ps(x0, z0, _CMP_LT_OQ);
    const __m256 geAny = _mm256_or_ps(yGeZ, xGeZ), ltAny = _mm256_or_ps(yLtZ, xLtZ);
    const __m256 i1 = simplexSelect(xGeY, simplexSelect(geAny, one, zero), zero);
    const __m256 j1 = simplexSelect(xGeY, zero, simplexSelect(yLtZ, zero, one));
    const __m256 k1 = simplexSelect(xGeY, simplexSelect(geAny, zero, one), simplexSelect(yLtZ, one, zero));
    const __m256 i2 = simplexSelect(xGeY, one, simplexSelect(ltAny, zero, one));
    const __m256 j2 = simplexSelect(xGeY, simplexSelect(yGeZ, one, zero), one);
    const __m256 k2 = simplexSelect(xGeY, simplexSelect(yGeZ, zero, one), simplexSelect(ltAny, one, zero));
    const __m256 g1 = _mm256_set1_ps(G3), g2 = _mm256_set1_ps(2 * G3), g3 = _mm256_set1_ps(3 * G3);
    __m256 n = simplexCornerAvx2<CacheBits>(i, j, k, seed, x0, y0, z0);
    n = _mm256_add_ps(n, simplexCornerAvx2<CacheBits>(_mm256_add_ps(i, i1), _mm256_add_ps(j, j1), _mm256_add_ps(k, k1),
                                                      seed, _mm256_add_ps(_mm256_sub_ps(x0, i1), g1),
                                                      _mm256_add_ps(_mm256_sub_ps(y0, j1), g1),
                                                      _mm256_add_ps(_mm256_sub_ps(z0, k1), g1)));
    n = _mm256_add_ps(n, simplexCornerAvx2<CacheBits>(_mm256_add_ps(i, i2), _mm256_add_ps(j, j2), _mm256_add_ps(k, k2),
                                                      seed, _mm256_add_ps(_mm256_sub_ps(x0, i2), g2),
                                                      _mm256_add_ps(_mm256_sub_ps(y0, j2), g2),
                                                      _mm256_add_ps(_mm256_sub_ps(z0, k2), g2)));
    n = _mm256_add_ps(n, simplexCornerAvx2<CacheBits>(
                             _mm256_add_ps(i, one), _mm256_add_ps(j, one), _mm256_add_ps(k, one), seed,
                             _mm256_add_ps(_mm256_sub_ps(x0, one), g3), _mm256_add_ps(_mm256_sub_ps(y0, one), g3),
                             _mm256_add_ps(_mm256_sub_ps(z0, one), g3)));
    return _mm256_mul_ps(_mm256_set1_ps(32), n);
}
#endif

}  // namespace oxle::effects
