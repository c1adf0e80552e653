// Heatmap's noise: three-dimensional simplex noise and its fractal sum over
// octaves, one point at a time, and the sum at eight points to a register
// on AVX2 with the one point's bits.
#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/heatmap.h"
#include "effects/heatmap/passes.h"
#include "effects/simplex_corner.h"

namespace oxle::effects {
namespace heatmap {
namespace {

// The contribution of one simplex corner at offset d from it.
float corner(float ix, float iy, float iz, float seed, float dx, float dy, float dz) {
    float t = 0.6f - (dx * dx + dy * dy + dz * dz);
    if (t <= 0) return 0;
    const float h = simplexCornerHash<6>(ix * 12.9898f + iy * 78.2330f + iz * 37.7190f + seed);
    // Below 0 or NaN only for arguments out of the sine's range; index 0 then.
    const float k = std::floor(12 * h);
    const int index = k >= 0 ? static_cast<int>(std::min(k, 11.0f)) : 0;
    const float* g = kSimplexGradients[index];
    t *= t;
    return t * t * (g[0] * dx + g[1] * dy + g[2] * dz);
}

#if defined(__x86_64__)
// heatmapFbm for count points (up to 8) from x, y, z, each into out, eight
// points to a register: lane by lane the operations of corner,
// heatmapSimplex and heatmapFbm in their order, with no fused multiply-add,
// so each lane has the single noise's bits.
[[gnu::target("avx2")]] void heatmapFbmAvx2(const float* x, const float* y, const float* z, float seed,
                                            std::int32_t octaves, float* out, int count) {
    alignas(32) float bx[kHeatmapLanes] = {}, by[kHeatmapLanes] = {}, bz[kHeatmapLanes] = {}, bo[kHeatmapLanes];
    for (int l = 0; l < count; ++l) bx[l] = x[l], by[l] = y[l], bz[l] = z[l];
    const __m256 X = _mm256_load_ps(bx), Y = _mm256_load_ps(by), Z = _mm256_load_ps(bz);
    const __m256 lo = _mm256_set1_ps(-1), hi = _mm256_set1_ps(1);
    const std::int32_t n = std::clamp(octaves, 1, kHeatmapMaxOctaves);
    __m256 sum = _mm256_setzero_ps();
    float norm = 0, f = 1, a = 1;
    for (std::int32_t o = 0; o < n; ++o) {
        const float fo = static_cast<float>(o);
        const __m256 v =
            simplexNoiseAvx2<6>(_mm256_add_ps(_mm256_mul_ps(X, _mm256_set1_ps(f)), _mm256_set1_ps(19.19f * fo)),
                                _mm256_add_ps(_mm256_mul_ps(Y, _mm256_set1_ps(f)), _mm256_set1_ps(7.77f * fo)),
                                _mm256_mul_ps(Z, _mm256_set1_ps(1 + 0.5f * fo)), _mm256_set1_ps(seed + 17 * fo));
        // std::clamp: lo below lo, hi above hi, else v itself (NaN and -0 kept).
        const __m256 c =
            simplexSelect(_mm256_cmp_ps(v, lo, _CMP_LT_OQ), lo, simplexSelect(_mm256_cmp_ps(hi, v, _CMP_LT_OQ), hi, v));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(a), c));
        norm += a;
        f *= 2;
        a *= 0.5f;
    }
    _mm256_store_ps(bo, _mm256_div_ps(sum, _mm256_set1_ps(norm)));
    for (int l = 0; l < count; ++l) out[l] = bo[l];
}
#endif

}  // namespace
}  // namespace heatmap

float heatmapSimplex(float x, float y, float z, float seed) {
    constexpr float F3 = 0.3333333f, G3 = 0.1666667f;
    const float s = (x + y + z) * F3;
    const float i = std::floor(x + s), j = std::floor(y + s), k = std::floor(z + s);
    const float t = (i + j + k) * G3;
    const float x0 = x - (i - t), y0 = y - (j - t), z0 = z - (k - t);
    float i1, j1, k1, i2, j2, k2;  // the two middle corners
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }
    float n = heatmap::corner(i, j, k, seed, x0, y0, z0);
    n += heatmap::corner(i + i1, j + j1, k + k1, seed, x0 - i1 + G3, y0 - j1 + G3, z0 - k1 + G3);
    n += heatmap::corner(i + i2, j + j2, k + k2, seed, x0 - i2 + 2 * G3, y0 - j2 + 2 * G3, z0 - k2 + 2 * G3);
    n += heatmap::corner(i + 1, j + 1, k + 1, seed, x0 - 1 + 3 * G3, y0 - 1 + 3 * G3, z0 - 1 + 3 * G3);
    return 32 * n;
}

float heatmapFbm(float x, float y, float z, float seed, std::int32_t octaves) {
    const std::int32_t n = std::clamp(octaves, 1, heatmap::kHeatmapMaxOctaves);
    float sum = 0, norm = 0, f = 1, a = 1;
    for (std::int32_t o = 0; o < n; ++o) {
        const float fo = static_cast<float>(o);
        const float v = heatmapSimplex(x * f + 19.19f * fo, y * f + 7.77f * fo, z * (1 + 0.5f * fo), seed + 17 * fo);
        sum += a * std::clamp(v, -1.0f, 1.0f);
        norm += a;
        f *= 2;
        a *= 0.5f;
    }
    return sum / norm;
}

void heatmapFbmMany(const float* x, const float* y, const float* z, float seed, std::int32_t octaves, float* out,
                    std::int64_t count) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        for (std::int64_t i = 0; i < count; i += heatmap::kHeatmapLanes) {
            heatmap::heatmapFbmAvx2(x + i, y + i, z + i, seed, octaves, out + i,
                                    static_cast<int>(std::min<std::int64_t>(heatmap::kHeatmapLanes, count - i)));
        }
        return;
    }
#endif
    for (std::int64_t i = 0; i < count; ++i) out[i] = heatmapFbm(x[i], y[i], z[i], seed, octaves);
}

}  // namespace oxle::effects
