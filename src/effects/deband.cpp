#include "effects/deband.h"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/display_convert.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr NumberParam kDebandThreshold{kDebandId, "deband.threshold", 3};
constexpr NumberParam kDebandRadius{kDebandId, "deband.radius", 16};
constexpr NumberParam kDebandIterations{kDebandId, "deband.iterations", 2};
constexpr NumberParam kGrain{kDebandId, "deband.grain", 1};
constexpr FlagParam kAnimatedGrain{kDebandId, "deband.animatedGrain", true};
constexpr FlagParam kDebandColorGrain{kDebandId, "deband.colorGrain", false};
constexpr ChoiceParam kDebandOutput{kDebandId, "deband.output", 0};
constexpr auto kDebandParams = paramTable(kDebandThreshold, kDebandRadius, kDebandIterations, kGrain, kAnimatedGrain,
                                          kDebandColorGrain, kDebandOutput);

constexpr KernelSignature kDebandDebandKernel{
    "deband",
    {16, 16, 1},
    "struct Params { threshold: f32, radius: f32, iterations: i32, grain: f32, frame: u32, colorGrain: i32, "
    "showMask: i32, pad: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(Deband::Params) == 32);

constexpr std::int64_t kBandingMask = 1;
constexpr double kStep = 255;             // 8-bit steps per display unit
constexpr double kDebandMaxSteps = 1e6;   // far beyond any picture's range, and finite
constexpr double kDebandMinRadius = 0.5;  // texels
constexpr double kMaxRadius = 1 << 20;    // texels; reads beyond repeat the edge anyway
constexpr double kDebandMaxFrame = 4294967295.0;
constexpr float kDebandTwoPi = 6.2831853f;
constexpr float kMinThreshold = 1e-6f;
constexpr std::uint32_t kGrainBase = 101;

// The PCG output hash.
std::uint32_t pcg(std::uint32_t v) {
    const std::uint32_t s = v * 747796405u + 2891336453u;
    const std::uint32_t w = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
    return (w >> 22) ^ w;
}

// A value in [0, 1) for texel (x, y) and stream k.
float rand(std::uint32_t x, std::uint32_t y, std::uint32_t k) {
    return static_cast<float>(pcg(x * 1973u + y * 9277u + k * 26699u + pcg(k)) & 0xFFFFFFu) / 16777216.0f;
}

// A workgroup row's texels at a time: each texel's own display values and
// those of its samples are encoded together by the table encode's vector
// run (within 1e-5 of the curve, a 400th of an 8-bit code), and its result
// goes back to linear light by the table decode of the display conversions
// (within 2e-6 below 1).
constexpr int kRowTexels = 16;
constexpr int kDebandSamples = 1 + 4 * Deband::kMaxIterations;  // the texel, then four a iteration

// Eight lanes of texels' hashes and offsets at a time.
using DebandUints8 = std::uint32_t __attribute__((vector_size(32)));
using DebandInts8 = std::int32_t __attribute__((vector_size(32)));
using DebandFloats8 = float __attribute__((vector_size(32)));

// rand for texels (x[0 .. 7], y) and stream k, bit for bit (the sum is the
// same modulo 2^32 in any order), pcg on eight lanes.
inline void debandRand8(const DebandUints8& x, std::uint32_t y, std::uint32_t k, DebandFloats8& out) {
    const DebandUints8 v = x * 1973u + (y * 9277u + k * 26699u + pcg(k));
    const DebandUints8 s = v * 747796405u + 2891336453u;
    const DebandUints8 w = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
    const DebandUints8 h = ((w >> 22) ^ w) & 0xFFFFFFu;
    out = __builtin_convertvector(__builtin_convertvector(h, DebandInts8), DebandFloats8) / 16777216.0f;
}

// Where each of a workgroup row's texels reads its samples: for sample s
// (iteration s / 4, turn s % 4) and texel t, the bilinear read's columns,
// rows and weights, each worked out for the row's texels side by side.
constexpr int kDebandTaps = 4 * Deband::kMaxIterations;

struct DebandTaps {
    std::int32_t left[kDebandTaps][kRowTexels], right[kDebandTaps][kRowTexels];
    std::int32_t upper[kDebandTaps][kRowTexels], lower[kDebandTaps][kRowTexels];
    float ax[kDebandTaps][kRowTexels], ay[kDebandTaps][kRowTexels];
};

// The bilinear read's place at (u, v) for tap s of texel t, edges repeated,
// as TexelView::sampleEdge finds it (coordinates stay far inside 32 bits:
// the radius is at most 2^20 texels).
inline void debandTapAt(const TexelView& src, float u, float v, int s, int t, DebandTaps& o) {
    const float fx = u - 0.5f, fy = v - 0.5f;
    const float bx = std::floor(fx), by = std::floor(fy);
    o.ax[s][t] = fx - bx;
    o.ay[s][t] = fy - by;
    const auto x = static_cast<std::int32_t>(bx), y = static_cast<std::int32_t>(by);
    const auto w1 = static_cast<std::int32_t>(src.w - 1), h1 = static_cast<std::int32_t>(src.h - 1);
    o.left[s][t] = std::clamp(x, 0, w1);
    o.right[s][t] = std::clamp(x + 1, 0, w1);
    o.upper[s][t] = std::clamp(y, 0, h1);
    o.lower[s][t] = std::clamp(y + 1, 0, h1);
}

inline void debandTaps(const TexelView& src, const Deband::Params& P, int n, std::int64_t from, std::int64_t y,
                       DebandTaps& o) {
    const auto py = static_cast<std::uint32_t>(y);
    const float cy = static_cast<float>(y) + 0.5f;
    for (int half = 0; half < kRowTexels; half += 8) {
        DebandUints8 px;
        for (int l = 0; l < 8; ++l) px[l] = static_cast<std::uint32_t>(from + half + l);
        for (int i = 1; i <= n; ++i) {
            const auto k = static_cast<std::uint32_t>(2 * i);
            const float r = P.radius * static_cast<float>(i) / static_cast<float>(n);
            DebandFloats8 ang, q;
            debandRand8(px, py, k, ang);
            ang *= kDebandTwoPi;
            debandRand8(px, py, k + 1, q);
            float ox[8], oy[8];
            for (int l = 0; l < 8; ++l) {
                const float dist = r * std::sqrt(std::max(q[l], 0.02f));
                ox[l] = std::cos(ang[l]) * dist;
                oy[l] = std::sin(ang[l]) * dist;
            }
            const int s = 4 * (i - 1);
            for (int l = 0; l < 8; ++l) {
                const int t = half + l;
                const float cx = static_cast<float>(from + t) + 0.5f;
                debandTapAt(src, cx + ox[l], cy + oy[l], s, t, o);
                debandTapAt(src, cx - ox[l], cy - oy[l], s + 1, t, o);
                debandTapAt(src, cx - oy[l], cy + ox[l], s + 2, t, o);
                debandTapAt(src, cx + oy[l], cy - ox[l], s + 3, t, o);
            }
        }
    }
}

// Straight colour of a premultiplied texel, ready for the encode: 0 where
// alpha is at or below 1e-6 (which the encode keeps 0).
inline void straightOf(Lanes c, float* out) {
    const bool shown = !(c[3] <= 1e-6f);
    const Lanes q = c / Lanes{c[3], c[3], c[3], c[3]};
    out[0] = shown ? q[0] : 0.0f;
    out[1] = shown ? q[1] : 0.0f;
    out[2] = shown ? q[2] : 0.0f;
}

// The straight linear colours of texel (x, y) and its samples, into
// values[0 .. 3 x kDebandSamples); t is the texel's place in the taps.
inline void gatherSamples(const TexelView& src, int n, std::int64_t x, std::int64_t y, const DebandTaps& o, int t,
                          float* values) {
    straightOf(lanes(src.texels(y)[x]), values);
    for (int s = 0; s < 4 * n; ++s) {
        const gpu::Float4* upper = src.texels(o.upper[s][t]);
        const gpu::Float4* lower = src.texels(o.lower[s][t]);
        const std::int32_t left = o.left[s][t], right = o.right[s][t];
        const float ax = o.ax[s][t], ay = o.ay[s][t];
        const Lanes a = lanes(upper[left]), b = lanes(upper[right]);
        const Lanes c = lanes(lower[left]), d = lanes(lower[right]);
        const Lanes top = a + (b - a) * ax, bottom = c + (d - c) * ax;
        straightOf(top + (bottom - top) * ay, values + 3 * (1 + s));
    }
}

float largestGap(const float (&a)[3], const float (&b)[3]) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The debanded display colour of texel (x, y) from its encoded values, into
// res; the largest smoothing weight is returned (the Banding Mask).
float debandValues(const Deband::Params& P, int n, std::int64_t x, std::int64_t y, const float* values,
                   float (&res)[3]) {
    res[0] = values[0];
    res[1] = values[1];
    res[2] = values[2];
    float smoothed = 0;
    for (int i = 1; i <= n; ++i) {
        const float* v = values + 3 * (1 + 4 * (i - 1));
        float avg[3];
        for (int c = 0; c < 3; ++c) avg[c] = (((v[c] + v[3 + c]) + v[6 + c]) + v[9 + c]) * 0.25f;
        const float thr = std::max(P.threshold / static_cast<float>(i), kMinThreshold);
        // Soft rather than a hard switch, so the smoothed area has no edge.
        const float w = 1 - smoothstep(0.5f * thr, thr, largestGap(avg, res));
        res[0] += (avg[0] - res[0]) * w;
        res[1] += (avg[1] - res[1]) * w;
        res[2] += (avg[2] - res[2]) * w;
        smoothed = std::max(smoothed, w);
    }
    if (P.grain > 0) {
        const auto px = static_cast<std::uint32_t>(x), py = static_cast<std::uint32_t>(y);
        // The sum of two uniform numbers minus 1: triangular in -1..1.
        const std::uint32_t k = P.frame * 7 + kGrainBase;
        if (P.colorGrain != 0) {
            for (std::uint32_t c = 0; c < 3; ++c)
                res[c] += (rand(px, py, k + 2 * c) + rand(px, py, k + 2 * c + 1) - 1) * P.grain;
        } else {
            const float g = (rand(px, py, k) + rand(px, py, k + 1) - 1) * P.grain;
            for (float& c : res) c += g;
        }
    }
    return smoothed;
}

// A workgroup's settings and the texels it writes, x0 .. x1 by y0 .. y1.
struct DebandGroup {
    explicit DebandGroup(const gpu::Workgroup& wg)
        : src(wg.texture(0)),
          dst(wg.texture(1)),
          P(*wg.buffer<const Deband::Params>(2)),
          n(std::clamp(P.iterations, 1, Deband::kMaxIterations)),
          x0(std::int64_t{wg.id.x} * wg.size.x),
          y0(std::int64_t{wg.id.y} * wg.size.y),
          x1(std::min<std::int64_t>(x0 + wg.size.x, dst.w)),
          y1(std::min<std::int64_t>(y0 + wg.size.y, dst.h)) {}
    TexelView src, dst;
    const Deband::Params& P;
    int n;
    std::int64_t x0, y0, x1, y1;
};

// A row piece's results written: transparent texels as they were, the
// Banding Mask's weights under the texel's alpha, or the linear texels
// (out, four floats each).
inline void debandStore(const Deband::Params& P, const gpu::Float4* raw, gpu::Float4* target, int count,
                        const float* out, const float* smoothed) {
    for (int t = 0; t < count; ++t) {
        if (!(raw[t].w > 0)) target[t] = raw[t];
        else if (P.showMask != 0) target[t] = gpu::Float4{smoothed[t], smoothed[t], smoothed[t], 1} * raw[t].w;
        else target[t] = gpu::Float4{out[4 * t], out[4 * t + 1], out[4 * t + 2], out[4 * t + 3]};
    }
}

inline void debandRows(const gpu::Workgroup& wg) {
    const DebandGroup g(wg);
    const TexelView &src = g.src, &dst = g.dst;
    const Deband::Params& P = g.P;
    const int n = g.n;
    float values[kRowTexels * 3 * kDebandSamples];
    float out[kRowTexels * 4], smoothed[kRowTexels];
    DebandTaps taps;
    for (std::int64_t y = g.y0; y < g.y1; ++y) {
        const gpu::Float4* row = src.texels(y);
        gpu::Float4* target = dst.texels(y);
        for (std::int64_t from = g.x0; from < g.x1; from += kRowTexels) {
            const int count = static_cast<int>(std::min<std::int64_t>(kRowTexels, g.x1 - from));
            debandTaps(src, P, n, from, y, taps);
            for (int t = 0; t < count; ++t)
                gatherSamples(src, n, from + t, y, taps, t, values + t * 3 * kDebandSamples);
            displayEncodeRun(values, count * 3 * kDebandSamples);
            for (int t = 0; t < count; ++t) {
                const gpu::Float4 raw = row[from + t];
                float res[3];
                smoothed[t] = debandValues(P, n, from + t, y, values + t * 3 * kDebandSamples, res);
                float* o = out + t * 4;
                o[0] = res[0];
                o[1] = res[1];
                o[2] = res[2];
                o[3] = raw.w;
            }
            if (P.showMask == 0) convertRun(Display::DisplayStraightToLinear, out, out, count);
            debandStore(P, row + from, target + from, count, out, smoothed);
        }
    }
}

#if defined(__x86_64__)
// The same steps with the processor's eight-lane instructions, the row's
// texels side by side in planes: a texel's value and its samples, each a
// plane of red, green, blue and alpha with the row's texels of sample s at
// s x kRowTexels. Each lane takes the steps of debandRows in the same order
// without fused multiply-adds (the sines and cosines below take the C
// library's own), so the bits are the same.
constexpr int kDebandPlane = kDebandSamples * kRowTexels;

// The sines and cosines of the random angles (0 up to 2 pi) eight at a time,
// the bits of the C library's sincosf on this processor: its reduction by
// quarter turns and its two polynomials in double precision, each fused
// multiply-add where its fused build has one (the build it picks where the
// processor has them). A check against the library at first use decides
// whether the vector form is used at all (another C library keeps its own).
constexpr double kDebandQuarterTurnsScaled = 0x1.45f306dc9c883p+23;  // 2^24 x 2 / pi
constexpr double kDebandQuarterTurn = 0x1.921fb54442d18p+0;
// Its table: c0, c1, s1, c2, s2, c3, s3, c4. Its second table, for the
// quadrants from 2 on, is this one with the cosine's coefficients negated,
// so the cosine there is this one's negated, bit for bit: rounding to
// nearest is symmetric, and no sum of the cosine's is 0.
constexpr double kDebandSinCosPoly[8] = {1.0,
                                         -0x1.ffffffd0c621cp-2,
                                         -0x1.555545995a603p-3,
                                         0x1.55553e1068f19p-5,
                                         0x1.1107605230bc4p-7,
                                         -0x1.6c087e89a359dp-10,
                                         -0x1.994eb3774cf24p-13,
                                         0x1.99343027bf8c3p-16};
// The top twelve bits of |angle| below which it is reduced, below which the
// sine is the angle itself, and from which the library is asked (120 up).
constexpr std::int32_t kDebandQuarterTop = 0x3f3, kDebandTinyTop = 0x397, kDebandLargeTop = 0x42e;

[[gnu::target("avx2,fma")]] inline void debandSinCosFour(__m128 y, float* cosines, float* sines) {
    const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(y), 20), _mm_set1_epi32(0x7ff));
    const __m128i reduced = _mm_cmpgt_epi32(top, _mm_set1_epi32(kDebandQuarterTop));
    const __m128 tiny = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(kDebandTinyTop + 1), top));
    const __m256d x0 = _mm256_cvtps_pd(y);
    const __m128i turns = _mm256_cvttpd_epi32(_mm256_mul_pd(x0, _mm256_set1_pd(kDebandQuarterTurnsScaled)));
    const __m128i n = _mm_and_si128(_mm_srai_epi32(_mm_add_epi32(turns, _mm_set1_epi32(0x800000)), 24), reduced);
    const __m256d xr = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(kDebandQuarterTurn), x0);
    const __m128i two = _mm_set1_epi32(2);
    const __m256d negative = _mm256_castsi256_pd(
        _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(n, _mm_set1_epi32(1)), two), two)));
    const __m256d second = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_and_si128(n, two), two)));
    const __m256d x = _mm256_mul_pd(xr, _mm256_blendv_pd(_mm256_set1_pd(1.0), _mm256_set1_pd(-1.0), negative));
    const __m256d x2 = _mm256_mul_pd(xr, xr);
    __m256d c[8];
    for (int k = 0; k < 8; ++k) c[k] = _mm256_set1_pd(kDebandSinCosPoly[k]);
    const __m256d s1 = _mm256_fmadd_pd(x2, c[6], c[4]), c2 = _mm256_fmadd_pd(x2, c[7], c[5]);
    const __m256d c1 = _mm256_fmadd_pd(x2, c[1], c[0]);
    const __m256d x3 = _mm256_mul_pd(x2, x), x4 = _mm256_mul_pd(x2, x2);
    const __m256d x5 = _mm256_mul_pd(x2, x3), x6 = _mm256_mul_pd(x2, x4);
    const __m256d sinPart = _mm256_fmadd_pd(x3, c[2], x), cosPart = _mm256_fmadd_pd(x4, c[3], c1);
    const __m128 sine = _mm256_cvtpd_ps(_mm256_fmadd_pd(s1, x5, sinPart));
    const __m256d flip = _mm256_and_pd(second, _mm256_set1_pd(-0.0));
    const __m128 cosine = _mm256_cvtpd_ps(_mm256_xor_pd(_mm256_fmadd_pd(c2, x6, cosPart), flip));
    // Odd quarter turns swap the two.
    const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(n, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    _mm_storeu_ps(sines, _mm_blendv_ps(_mm_blendv_ps(sine, cosine, odd), y, tiny));
    _mm_storeu_ps(cosines, _mm_blendv_ps(_mm_blendv_ps(cosine, sine, odd), _mm_set1_ps(1.0f), tiny));
}

// Eight angles; an eight with an angle from 120 up (or not a number) is
// left to the library.
[[gnu::target("avx2,fma")]] void debandSinCosEight(const float* angles, float* cosines, float* sines) {
    const __m256 y = _mm256_loadu_ps(angles);
    const __m256i top = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(y), 20), _mm256_set1_epi32(0x7ff));
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(top, _mm256_set1_epi32(kDebandLargeTop))) != 0) {
        for (int l = 0; l < 8; ++l) {
            cosines[l] = std::cos(angles[l]);
            sines[l] = std::sin(angles[l]);
        }
        return;
    }
    debandSinCosFour(_mm256_castps256_ps128(y), cosines, sines);
    debandSinCosFour(_mm256_extractf128_ps(y, 1), cosines + 4, sines + 4);
}

// Whether the vector form gives the library's bits here: checked once on
// angles of every kind the kernel draws (the tiny ones, each quarter turn,
// the turns' edges).
bool debandVectorSinCos() {
    static const bool same = [] {
        if (!canvas::hasAvx2() || !__builtin_cpu_supports("fma")) return false;
        constexpr int kChecks = 4096;
        alignas(32) float angles[kChecks], cosines[kChecks], sines[kChecks];
        for (int i = 0; i < kChecks; ++i) {
            const std::uint32_t h = i < 64 ? static_cast<std::uint32_t>(i * 11) : static_cast<std::uint32_t>(i) * 4093u;
            angles[i] = static_cast<float>(h & 0xFFFFFFu) / 16777216.0f * kDebandTwoPi;
        }
        for (int i = 0; i < kChecks; i += 8) debandSinCosEight(angles + i, cosines + i, sines + i);
        for (int i = 0; i < kChecks; ++i)
            if (std::bit_cast<std::uint32_t>(cosines[i]) != std::bit_cast<std::uint32_t>(std::cos(angles[i])) ||
                std::bit_cast<std::uint32_t>(sines[i]) != std::bit_cast<std::uint32_t>(std::sin(angles[i])))
                return false;
        return true;
    }();
    return same;
}

// Lanes (p, p, p, p, p + 4, p + 4, p + 4, p + 4) of v: the weights of texels
// p and p + 4, which one register of two texels blends.
[[gnu::target("avx2")]] inline __m256 debandPairOf(__m256 v, int p) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(p, p, p, p, p + 4, p + 4, p + 4, p + 4));
}

[[gnu::target("avx2")]] inline __m256 debandTexelPair(const gpu::Float4* low, const gpu::Float4* high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&low->x)), _mm_loadu_ps(&high->x), 1);
}

// Four registers of two texels each (texel k low, k + 4 high) to the red,
// green, blue and alpha of the eight texels, stored at planes + at.
[[gnu::target("avx2")]] inline void debandStorePlanes(__m256 a, __m256 b, __m256 c, __m256 d, float* planes, int at) {
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
    const __m256 t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
    _mm256_storeu_ps(planes + at, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(planes + kDebandPlane + at, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm256_storeu_ps(planes + 2 * kDebandPlane + at, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(planes + 3 * kDebandPlane + at, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
}

// The bilinear reads at (u, v) of eight texels, edges repeated, as
// debandTapAt places them and gatherSamples blends them, into the planes at
// lane `at` (a sample's place plus the first texel's).
[[gnu::target("avx2")]] inline void debandReadEight(const TexelView& src, __m256 u, __m256 v, float* planes, int at) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 fx = _mm256_sub_ps(u, half), fy = _mm256_sub_ps(v, half);
    const __m256 bx = _mm256_floor_ps(fx), by = _mm256_floor_ps(fy);
    const __m256 ax = _mm256_sub_ps(fx, bx), ay = _mm256_sub_ps(fy, by);
    const __m256i x = _mm256_cvttps_epi32(bx), y = _mm256_cvttps_epi32(by);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256i w1 = _mm256_set1_epi32(static_cast<std::int32_t>(src.w - 1));
    const __m256i h1 = _mm256_set1_epi32(static_cast<std::int32_t>(src.h - 1));
    alignas(32) std::int32_t left[8], right[8], upper[8], lower[8];
    const __m256i l = _mm256_min_epi32(_mm256_max_epi32(x, zero), w1);
    const __m256i r = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x, one), zero), w1);
    // Away from the left and right edges each row's two texels lie side by
    // side and are read at once.
    const bool inside =
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(r, _mm256_add_epi32(l, one)))) == 0xFF;
    _mm256_store_si256(reinterpret_cast<__m256i*>(left), l);
    _mm256_store_si256(reinterpret_cast<__m256i*>(right), r);
    const __m256i up = _mm256_min_epi32(_mm256_max_epi32(y, zero), h1);
    const __m256i down = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(y, one), zero), h1);
    const bool between =
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(down, _mm256_add_epi32(up, one)))) == 0xFF;
    _mm256_store_si256(reinterpret_cast<__m256i*>(upper), up);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lower), down);
    __m256 blended[4];
    for (int p = 0; p < 4; ++p) {
        const gpu::Float4 *u0 = src.texels(upper[p]), *u1 = src.texels(upper[p + 4]);
        __m256 a, b, c, d;
        // Away from the top and bottom edges the lower row is the next one.
        const gpu::Float4 *l0, *l1;
        if (between) {
            l0 = reinterpret_cast<const gpu::Float4*>(reinterpret_cast<const std::byte*>(u0) + src.pitch);
            l1 = reinterpret_cast<const gpu::Float4*>(reinterpret_cast<const std::byte*>(u1) + src.pitch);
        } else {
            l0 = src.texels(lower[p]);
            l1 = src.texels(lower[p + 4]);
        }
        if (inside) {
            const __m256 top0 = _mm256_loadu_ps(&u0[left[p]].x), top4 = _mm256_loadu_ps(&u1[left[p + 4]].x);
            const __m256 low0 = _mm256_loadu_ps(&l0[left[p]].x), low4 = _mm256_loadu_ps(&l1[left[p + 4]].x);
            a = _mm256_permute2f128_ps(top0, top4, 0x20);
            b = _mm256_permute2f128_ps(top0, top4, 0x31);
            c = _mm256_permute2f128_ps(low0, low4, 0x20);
            d = _mm256_permute2f128_ps(low0, low4, 0x31);
        } else {
            a = debandTexelPair(u0 + left[p], u1 + left[p + 4]);
            b = debandTexelPair(u0 + right[p], u1 + right[p + 4]);
            c = debandTexelPair(l0 + left[p], l1 + left[p + 4]);
            d = debandTexelPair(l0 + right[p], l1 + right[p + 4]);
        }
        const __m256 wx = debandPairOf(ax, p), wy = debandPairOf(ay, p);
        const __m256 top = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), wx));
        const __m256 bottom = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), wx));
        blended[p] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), wy));
    }
    debandStorePlanes(blended[0], blended[1], blended[2], blended[3], planes, at);
}

[[gnu::target("avx2")]] inline __m256 debandRandEight(const DebandUints8& x, std::uint32_t y, std::uint32_t k) {
    DebandFloats8 r;
    debandRand8(x, y, k, r);
    return reinterpret_cast<const __m256&>(r);
}

// The grain's triangular offsets of eight texels for the pair of streams
// (k, k + 1), times the grain.
[[gnu::target("avx2")]] inline __m256 debandTriangularEight(const DebandUints8& x, std::uint32_t y, std::uint32_t k,
                                                            __m256 grain) {
    const __m256 sum = _mm256_add_ps(debandRandEight(x, y, k), debandRandEight(x, y, k + 1));
    return _mm256_mul_ps(_mm256_sub_ps(sum, _mm256_set1_ps(1.0f)), grain);
}

// The offsets of eight texels' samples from x (each iteration's first turn;
// the other three turn it by quarters), into ox and oy at `at`.
[[gnu::target("avx2")]] inline void debandOffsetsEight(const Deband::Params& P, int n, std::int64_t x, std::uint32_t py,
                                                       bool vectorSinCos, int at,
                                                       float (&ox)[Deband::kMaxIterations][kRowTexels],
                                                       float (&oy)[Deband::kMaxIterations][kRowTexels]) {
    DebandUints8 px;
    for (int l = 0; l < 8; ++l) px[l] = static_cast<std::uint32_t>(x + l);
    for (int i = 1; i <= n; ++i) {
        const auto k = static_cast<std::uint32_t>(2 * i);
        const float r = P.radius * static_cast<float>(i) / static_cast<float>(n);
        const __m256 ang = _mm256_mul_ps(debandRandEight(px, py, k), _mm256_set1_ps(kDebandTwoPi));
        const __m256 q = debandRandEight(px, py, k + 1);
        const __m256 dist = _mm256_mul_ps(_mm256_set1_ps(r), _mm256_sqrt_ps(_mm256_max_ps(_mm256_set1_ps(0.02f), q)));
        alignas(32) float angles[8], cosines[8], sines[8];
        _mm256_store_ps(angles, ang);
        if (vectorSinCos) {
            debandSinCosEight(angles, cosines, sines);
        } else {
            for (int l = 0; l < 8; ++l) {
                cosines[l] = std::cos(angles[l]);
                sines[l] = std::sin(angles[l]);
            }
        }
        _mm256_store_ps(ox[i - 1] + at, _mm256_mul_ps(_mm256_load_ps(cosines), dist));
        _mm256_store_ps(oy[i - 1] + at, _mm256_mul_ps(_mm256_load_ps(sines), dist));
    }
}

// The eight texels from `half` of a row piece: their samples read and
// encoded are in planes; the debanded display colours go to res (red,
// green and blue planes kRowTexels apart) and the largest weights to
// smoothed, as debandValues works them out.
[[gnu::target("avx2")]] inline void debandValuesEight(const Deband::Params& P, int n, std::int64_t from, std::int64_t y,
                                                      int half, const float* planes, float* res, float* smoothed) {
    const auto plane = [planes, half](int c, int s) { return planes + c * kDebandPlane + s * kRowTexels + half; };
    __m256 r[3] = {_mm256_loadu_ps(plane(0, 0)), _mm256_loadu_ps(plane(1, 0)), _mm256_loadu_ps(plane(2, 0))};
    __m256 most = _mm256_setzero_ps();
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    for (int i = 1; i <= n; ++i) {
        const int s = 1 + 4 * (i - 1);
        __m256 avg[3], gap = zero;
        for (int c = 0; c < 3; ++c) {
            const __m256 sum = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(plane(c, s)), _mm256_loadu_ps(plane(c, s + 1))),
                              _mm256_loadu_ps(plane(c, s + 2))),
                _mm256_loadu_ps(plane(c, s + 3)));
            avg[c] = _mm256_mul_ps(sum, _mm256_set1_ps(0.25f));
            const __m256 g = _mm256_and_ps(_mm256_sub_ps(avg[c], r[c]), magnitude);
            // std::max's first largest: the later gap only where larger.
            gap = c == 0 ? g : _mm256_max_ps(g, gap);
        }
        const float thr = std::max(P.threshold / static_cast<float>(i), kMinThreshold);
        const float e0 = 0.5f * thr;
        // smoothstep(e0, thr, gap), clamped as std::clamp clamps.
        const __m256 t = _mm256_min_ps(
            one, _mm256_max_ps(zero, _mm256_div_ps(_mm256_sub_ps(gap, _mm256_set1_ps(e0)), _mm256_set1_ps(thr - e0))));
        const __m256 step = _mm256_mul_ps(_mm256_mul_ps(t, t),
                                          _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_set1_ps(2.0f), t)));
        const __m256 w = _mm256_sub_ps(one, step);
        for (int c = 0; c < 3; ++c) r[c] = _mm256_add_ps(r[c], _mm256_mul_ps(_mm256_sub_ps(avg[c], r[c]), w));
        most = _mm256_max_ps(w, most);
    }
    if (P.grain > 0) {
        DebandUints8 px;
        for (int l = 0; l < 8; ++l) px[l] = static_cast<std::uint32_t>(from + half + l);
        const auto py = static_cast<std::uint32_t>(y);
        const std::uint32_t k = P.frame * 7 + kGrainBase;
        const __m256 grain = _mm256_set1_ps(P.grain);
        if (P.colorGrain != 0) {
            for (std::uint32_t c = 0; c < 3; ++c)
                r[c] = _mm256_add_ps(r[c], debandTriangularEight(px, py, k + 2 * c, grain));
        } else {
            const __m256 g = debandTriangularEight(px, py, k, grain);
            for (__m256& c : r) c = _mm256_add_ps(c, g);
        }
    }
    for (int c = 0; c < 3; ++c) _mm256_storeu_ps(res + c * kRowTexels + half, r[c]);
    _mm256_storeu_ps(smoothed + half, most);
}

// Whether the first `count` of a row piece's alphas are all above 0, so
// that debandStore would write every texel's decoded colour: the decode
// then writes the row itself.
[[gnu::target("avx2")]] inline bool debandAllShown(const float* alpha, int count) {
    const __m256 zero = _mm256_setzero_ps();
    const int low = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(alpha), zero, _CMP_GT_OQ));
    const int high = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(alpha + 8), zero, _CMP_GT_OQ));
    const int wanted = (1 << count) - 1;
    return ((low | high << 8) & wanted) == wanted;
}

// The texels the next workgroup to the right reads and this one does not,
// fetched into the cache a few rows at a time while this one works, so that
// its reads wait less for memory: the 16 columns past this one's reach, in
// every row the two reach. A radius that reaches too far for its window to
// stay in the cache fetches nothing.
class DebandAhead {
public:
    explicit DebandAhead(const DebandGroup& g) : src_(g.src), y0_(g.y0) {
        const auto reach = static_cast<std::int64_t>(std::ceil(g.P.radius)) + 1;
        if (reach > kDebandFarthestAhead) return;
        left_ = g.x1 + reach;
        right_ = std::min(left_ + kRowTexels, src_.w) - 1;
        top_ = std::max<std::int64_t>(0, g.y0 - reach);
        bottom_ = std::min(g.y1 + reach, src_.h - 1);
        perRow_ = (bottom_ - top_ + kRowTexels) / kRowTexels;
    }

    // The slice of rows due while this group works on its row y.
    void fetch(std::int64_t y) const {
        if (left_ > right_) return;
        const std::int64_t first = top_ + (y - y0_) * perRow_;
        for (std::int64_t r = first; r < std::min(first + perRow_, bottom_ + 1); ++r) {
            const gpu::Float4* texels = src_.texels(r);
            // Four texels a cache line; the last one covers a line the
            // columns only start in.
            for (std::int64_t x = left_; x < right_; x += 4)
                _mm_prefetch(reinterpret_cast<const char*>(texels + x), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(texels + right_), _MM_HINT_T0);
        }
    }

private:
    static constexpr std::int64_t kDebandFarthestAhead = 64;  // texels
    const TexelView& src_;
    std::int64_t y0_, left_ = 0, right_ = -1, top_ = 0, bottom_ = -1, perRow_ = 0;
};

[[gnu::target("avx2"), gnu::flatten]] void debandRowsAvx2(const gpu::Workgroup& wg) {
    const DebandGroup g(wg);
    const TexelView &src = g.src, &dst = g.dst;
    const Deband::Params& P = g.P;
    const int n = g.n;
    const bool vectorSinCos = debandVectorSinCos();
    alignas(32) float planes[4 * kDebandPlane];
    alignas(32) float res[4 * kRowTexels];  // red, green, blue, then the texels' alpha
    alignas(32) float smoothed[kRowTexels];
    alignas(32) float out[kRowTexels * 4];
    const DebandAhead ahead(g);
    for (std::int64_t y = g.y0; y < g.y1; ++y) {
        ahead.fetch(y);
        const gpu::Float4* row = src.texels(y);
        gpu::Float4* target = dst.texels(y);
        const __m256 cy = _mm256_set1_ps(static_cast<float>(y) + 0.5f);
        const auto py = static_cast<std::uint32_t>(y);
        for (std::int64_t from = g.x0; from < g.x1; from += kRowTexels) {
            const int count = static_cast<int>(std::min<std::int64_t>(kRowTexels, g.x1 - from));
            // A piece the effect leaves as it is throughout (transparent
            // areas of a layer) is copied.
            if (std::none_of(row + from, row + from + count, [](const gpu::Float4& t) { return t.w > 0; })) {
                std::copy(row + from, row + from + count, target + from);
                continue;
            }
            // Every sample's offsets first, so that the reads do not wait on
            // the hashes and sines.
            alignas(32) float ox[Deband::kMaxIterations][kRowTexels], oy[Deband::kMaxIterations][kRowTexels];
            for (int half = 0; half < kRowTexels; half += 8)
                debandOffsetsEight(P, n, from + half, py, vectorSinCos, half, ox, oy);
            for (int half = 0; half < kRowTexels; half += 8) {
                // The texels themselves (past the row's end the last one again).
                const auto own = [&](int l) { return row + std::min<std::int64_t>(from + half + l, g.x1 - 1); };
                debandStorePlanes(debandTexelPair(own(0), own(4)), debandTexelPair(own(1), own(5)),
                                  debandTexelPair(own(2), own(6)), debandTexelPair(own(3), own(7)), planes, half);
                DebandInts8 xs;
                for (int l = 0; l < 8; ++l) xs[l] = static_cast<std::int32_t>(from + half + l);
                const __m256 cx =
                    _mm256_add_ps(_mm256_cvtepi32_ps(reinterpret_cast<const __m256i&>(xs)), _mm256_set1_ps(0.5f));
                for (int i = 1; i <= n; ++i) {
                    const __m256 dx = _mm256_load_ps(ox[i - 1] + half), dy = _mm256_load_ps(oy[i - 1] + half);
                    const int s = 1 + 4 * (i - 1);
                    debandReadEight(src, _mm256_add_ps(cx, dx), _mm256_add_ps(cy, dy), planes, s * kRowTexels + half);
                    debandReadEight(src, _mm256_sub_ps(cx, dx), _mm256_sub_ps(cy, dy), planes,
                                    (s + 1) * kRowTexels + half);
                    debandReadEight(src, _mm256_sub_ps(cx, dy), _mm256_add_ps(cy, dx), planes,
                                    (s + 2) * kRowTexels + half);
                    debandReadEight(src, _mm256_add_ps(cx, dy), _mm256_sub_ps(cy, dx), planes,
                                    (s + 3) * kRowTexels + half);
                }
            }
            // The alpha of the texels themselves, before the encode keeps
            // only the colours.
            std::copy(planes + 3 * kDebandPlane, planes + 3 * kDebandPlane + kRowTexels, res + 3 * kRowTexels);
            encodePlanesToStraight(planes, kDebandPlane, (1 + 4 * n) * kRowTexels);
            for (int half = 0; half < kRowTexels; half += 8)
                debandValuesEight(P, n, from, y, half, planes, res, smoothed);
            if (P.showMask == 0 && debandAllShown(res + 3 * kRowTexels, count)) {
                decodeStraightFromPlanes(res, kRowTexels, &target[from].x, count);
                continue;
            }
            if (P.showMask == 0) decodeStraightFromPlanes(res, kRowTexels, out, count);
            debandStore(P, row + from, target + from, count, out, smoothed);
        }
    }
}
#endif

void runDebandDeband(const gpu::Workgroup& wg) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        debandRowsAvx2(wg);
        return;
    }
#endif
    debandRows(wg);
}

}  // namespace

bool debandSinCos(const float* angles, float* cosines, float* sines, int n) {
    int i = 0;
    bool vector = false;
#if defined(__x86_64__)
    vector = debandVectorSinCos();
    if (vector)
        for (; i + 8 <= n; i += 8) debandSinCosEight(angles + i, cosines + i, sines + i);
#endif
    for (; i < n; ++i) {
        cosines[i] = std::cos(angles[i]);
        sines[i] = std::sin(angles[i]);
    }
    return vector;
}

std::unique_ptr<Effect> makeDeband(gpu::Context& context) { return std::make_unique<Deband>(context); }

std::span<const ParamSpec> debandParams() { return kDebandParams; }

Deband::Deband(gpu::Context& context) : ctx_(context), deband_(kernel(context, kDebandDebandKernel, runDebandDeband)) {}

Deband::Params Deband::params(const core::SceneEffect& effect, double scale) {
    Params p;
    p.threshold = static_cast<float>(std::min(atLeast(kDebandThreshold(effect), 0), kDebandMaxSteps) / kStep);
    p.radius = static_cast<float>(std::min(atLeast(kDebandRadius(effect) * scale, kDebandMinRadius), kMaxRadius));
    p.iterations = static_cast<std::int32_t>(wholeIn(kDebandIterations(effect), 2, 1, kMaxIterations));
    p.grain = static_cast<float>(std::min(atLeast(kGrain(effect), 0), kDebandMaxSteps) / kStep);
    if (kAnimatedGrain(effect)) {
        // Frames before the layer's start count as its first frame.
        const double frame = std::floor(effect.layerTime * effect.frameRate + 0.001);
        p.frame = static_cast<std::uint32_t>(std::isnan(frame) ? 0.0 : std::clamp(frame, 0.0, kDebandMaxFrame));
    }
    p.colorGrain = kDebandColorGrain(effect) ? 1 : 0;
    p.showMask = kDebandOutput(effect) == kBandingMask ? 1 : 0;
    return p;
}

void Deband::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                    const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, deband_, {source, destination, uniform(ctx_, params(effect, scale))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
