// The coverage of a rectangle mask (rounded corners) and an ellipse mask from
// their distance fields, a hard or a Gaussian edge; a row of it eight
// texels at a time on AVX2, with the plain loop's bits.
#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/shape_mask.h"
#include "effects/shape_mask/passes.h"

namespace oxle::effects::shape_mask {
namespace {

constexpr float kGaussianEdgeSigma = 0.25f;  // texels; below it the edge stays hard
constexpr float kMinEllipseRadius = 0.001f;

// The logistic approximation of the normal distribution's integral. Far
// inside, exp(t) is below half of 1's last bit, so the sum rounds to 1; far
// outside it overflows to infinity: both ends skip the exp for the same bits.
inline float gaussianEdgeOfT(float t) {
    if (t < -17) return 1;  // exp(-17) < 2^-24
    if (t > 89) return 0;   // exp overflows from 88.73 on
    return 1 / (1 + std::exp(t));
}

float gaussianEdge(float d, float sigma) {
    const float x = std::clamp(-d / sigma, -20.0f, 20.0f);
    return gaussianEdgeOfT(-1.5976f * x - 0.070566f * x * x * x);
}

float roundedBoxDistance(float px, float py, float hx, float hy, float roundness) {
    const float rr = std::min({std::max(roundness, 0.0f), hx, hy});
    const float qx = std::abs(px) - hx + rr, qy = std::abs(py) - hy + rr;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - rr;
}

// hypot of two floats as the C library works it out (the squares and their
// sum in double precision, the square root rounded to float: the same bits
// for every finite pair, an infinity where either side is one), inlined
// instead of called twice a texel.
inline float shapeMaskHypot(float x, float y) {
    if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<float>::infinity();
    return static_cast<float>(std::sqrt(double{x} * x + double{y} * y));
}

float ellipseDistance(float px, float py, float hx, float hy) {
    const float rx = std::max(hx, kMinEllipseRadius), ry = std::max(hy, kMinEllipseRadius);
    const float k0 = shapeMaskHypot(px / rx, py / ry);
    const float k1 = shapeMaskHypot(px / (rx * rx), py / (ry * ry));
    return k1 < 1e-6f ? -std::min(rx, ry) : k0 * (k0 - 1) / k1;
}

}  // namespace

float coverageAt(const ShapeMask::Coverage& C, std::int64_t x, std::int64_t y) {
    const float hx = std::max(C.halfSize[0], 0.0f), hy = std::max(C.halfSize[1], 0.0f);
    if (!(C.halfSize[0] > 0 && C.halfSize[1] > 0)) return 0;
    const float px = static_cast<float>(x) + 0.5f - C.center[0], py = static_cast<float>(y) + 0.5f - C.center[1];
    float d = C.kind == 1 ? ellipseDistance(px, py, hx, hy) : roundedBoxDistance(px, py, hx, hy, C.roundness);
    d -= C.expansion;
    return C.sigma > kGaussianEdgeSigma ? gaussianEdge(d, C.sigma) : std::clamp(0.5f - d, 0.0f, 1.0f);
}

namespace {

// coverageAt for texels x0 .. x0 + n - 1 (n at most 16) of row y into out.
// With AVX2 the distances and the edge's polynomial are worked out eight
// texels at a time by the same operations in the same order (no fused
// multiply-add; each min and max picks what std::min and std::max pick), so
// the coverage keeps its bits; the exp of the texels inside the soft edge
// stays the library's.
void coverageRowPlain(const ShapeMask::Coverage& C, std::int64_t x0, std::int64_t y, std::int64_t n, float* out) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = coverageAt(C, x0 + i, y);
}

#if defined(__x86_64__)
// std::max(a, b) and std::min(a, b) as the processor's max and min: both
// give a when they are equal or either is NaN.
__attribute__((target("avx2"))) inline __m256 shapeMaskMax(__m256 a, __m256 b) { return _mm256_max_ps(b, a); }
__attribute__((target("avx2"))) inline __m256 shapeMaskMin(__m256 a, __m256 b) { return _mm256_min_ps(b, a); }

// The square root of a^2 + b^2 in double precision, rounded to float, on four pairs.
__attribute__((target("avx2"))) inline __m128 shapeMaskHypot4(__m128 a, __m128 b) {
    const __m256d ad = _mm256_cvtps_pd(a), bd = _mm256_cvtps_pd(b);
    return _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ad, ad), _mm256_mul_pd(bd, bd))));
}

// shapeMaskHypot on eight pairs.
__attribute__((target("avx2"))) inline __m256 shapeMaskHypot8(__m256 x, __m256 y) {
    const __m256 h = _mm256_set_m128(shapeMaskHypot4(_mm256_extractf128_ps(x, 1), _mm256_extractf128_ps(y, 1)),
                                     shapeMaskHypot4(_mm256_castps256_ps128(x), _mm256_castps256_ps128(y)));
    const __m256 inf = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 infinite = _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(x, magnitude), inf, _CMP_EQ_OQ),
                                         _mm256_cmp_ps(_mm256_and_ps(y, magnitude), inf, _CMP_EQ_OQ));
    return _mm256_blendv_ps(h, inf, infinite);
}

__attribute__((target("avx2"))) void coverageRowAvx2(const ShapeMask::Coverage& C, std::int64_t x0, std::int64_t y,
                                                     std::int64_t n, float* out) {
    if (!(C.halfSize[0] > 0 && C.halfSize[1] > 0)) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    const float hx = std::max(C.halfSize[0], 0.0f), hy = std::max(C.halfSize[1], 0.0f);
    const float py = static_cast<float>(y) + 0.5f - C.center[1];
    const __m256 lane = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 zero = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The texels' x as floats (exact: below 2^24) plus 0.5, as coverageAt adds them.
        const __m256 xs = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x0 + i)), lane);
        const __m256 px = _mm256_sub_ps(_mm256_add_ps(xs, _mm256_set1_ps(0.5f)), _mm256_set1_ps(C.center[0]));
        __m256 d;
        if (C.kind == 1) {
            const float rx = std::max(hx, kMinEllipseRadius), ry = std::max(hy, kMinEllipseRadius);
            const __m256 k0 = shapeMaskHypot8(_mm256_div_ps(px, _mm256_set1_ps(rx)), _mm256_set1_ps(py / ry));
            const __m256 k1 =
                shapeMaskHypot8(_mm256_div_ps(px, _mm256_set1_ps(rx * rx)), _mm256_set1_ps(py / (ry * ry)));
            const __m256 far = _mm256_div_ps(_mm256_mul_ps(k0, _mm256_sub_ps(k0, _mm256_set1_ps(1))), k1);
            d = _mm256_blendv_ps(far, _mm256_set1_ps(-std::min(rx, ry)),
                                 _mm256_cmp_ps(k1, _mm256_set1_ps(1e-6f), _CMP_LT_OQ));
        } else {
            const float rr = std::min({std::max(C.roundness, 0.0f), hx, hy});
            const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
            const __m256 qx =
                _mm256_add_ps(_mm256_sub_ps(_mm256_and_ps(px, magnitude), _mm256_set1_ps(hx)), _mm256_set1_ps(rr));
            const float qy = std::abs(py) - hy + rr;
            const __m256 ox = shapeMaskMax(qx, zero);
            const float oy = std::max(qy, 0.0f);
            const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(ox, ox), _mm256_set1_ps(oy * oy)));
            const __m256 inside = shapeMaskMin(shapeMaskMax(qx, _mm256_set1_ps(qy)), zero);
            d = _mm256_sub_ps(_mm256_add_ps(length, inside), _mm256_set1_ps(rr));
        }
        d = _mm256_sub_ps(d, _mm256_set1_ps(C.expansion));
        alignas(32) float v[8];
        if (C.sigma > kGaussianEdgeSigma) {
            const __m256 minusD = _mm256_xor_ps(d, _mm256_set1_ps(-0.0f));
            const __m256 x = shapeMaskMax(
                shapeMaskMin(_mm256_div_ps(minusD, _mm256_set1_ps(C.sigma)), _mm256_set1_ps(20)), _mm256_set1_ps(-20));
            const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.070566f), x), x), x);
            const __m256 t = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(-1.5976f), x), cube);
            _mm256_store_ps(v, t);
            for (int k = 0; k < 8; ++k) out[i + k] = gaussianEdgeOfT(v[k]);
        } else {
            const __m256 c =
                shapeMaskMax(shapeMaskMin(_mm256_sub_ps(_mm256_set1_ps(0.5f), d), _mm256_set1_ps(1)), zero);
            _mm256_storeu_ps(out + i, c);
        }
    }
    for (; i < n; ++i) out[i] = coverageAt(C, x0 + i, y);
}
#else
void coverageRowAvx2(const ShapeMask::Coverage&, std::int64_t, std::int64_t, std::int64_t, float*) {}
#endif

}  // namespace

void coverageRow(const ShapeMask::Coverage& C, std::int64_t x0, std::int64_t y, std::int64_t n, float* out) {
    if (canvas::hasAvx2()) coverageRowAvx2(C, x0, y, n, out);
    else coverageRowPlain(C, x0, y, n, out);
}

}  // namespace oxle::effects::shape_mask
