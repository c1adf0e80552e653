#include "effects/display_convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "canvas/curve_table.h"
#include "effects/prelude.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

// The display encode of linear values, by table: the sRGB power curve
// sampled at 64 points an octave from 2^-9 up to 256 and read between them
// linearly (below 1 within 1e-5 of the exact curve, a 400th of an 8-bit
// code; above it within a relative 1e-5, the step error growing with the
// curve). The linear foot, values from 256 up and NaN take the exact formula.
constexpr int kOctaves = 9;     // below 1
constexpr int kHdrOctaves = 8;  // from 1 up
constexpr int kStepsPerOctave = 64;
constexpr int kMantissaShift = 23 - 6;  // the top 6 mantissa bits pick the step
constexpr float kLinearFoot = 0.0031308f;
constexpr float kTableTop = 256.0f;
// The step of a float in the table is its bits from the exponent down to
// the step bits, less those of 2^-9.
constexpr std::int32_t kTableBase = (127 - kOctaves) << 6;

float exactEncode(double x) { return static_cast<float>(1.055 * std::pow(x, 1 / 2.4) - 0.055); }

constexpr std::size_t kTableSize = (kOctaves + kHdrOctaves) * kStepsPerOctave + 1;
const std::array<float, kTableSize> kEncodeTable = [] {
    std::array<float, kTableSize> t{};
    for (int i = 0; i + 1 < static_cast<int>(kTableSize); ++i) {
        const double octave = std::ldexp(1.0, i / kStepsPerOctave - kOctaves);
        t[static_cast<std::size_t>(i)] = exactEncode(octave * (1 + (i % kStepsPerOctave) / double{kStepsPerOctave}));
    }
    t.back() = exactEncode(kTableTop);
    return t;
}();

inline float encodeDisplay(float x) {
    if (x <= kLinearFoot) return x > 0 ? 12.92f * x : 0.0f;
    if (!(x < kTableTop)) return exactEncode(x);  // bright HDR, infinity and NaN
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const auto index = static_cast<std::size_t>(static_cast<std::int32_t>(bits >> kMantissaShift) - kTableBase);
    const float frac = static_cast<float>(bits & ((1u << kMantissaShift) - 1)) * (1.0f / (1u << kMantissaShift));
    return kEncodeTable[index] + (kEncodeTable[index + 1] - kEncodeTable[index]) * frac;
}

// The display decode back to linear light, by table the same way: the
// curve sampled at 256 points an octave from 2^-5 up to 16 (past the encode
// of the encode table's top) and read between them linearly, within a
// relative 1e-5 of the exact curve (below 1 within 2e-6, a 2,000th of an
// 8-bit code). The linear foot, values from 16 up and NaN take the exact
// formula; values below 0 decode to 0.
constexpr int kDecodeOctaves = 9;
constexpr int kDecodeLowOctave = 5;  // the table starts at 2^-5
constexpr int kDecodeStepsPerOctave = 256;
constexpr int kDecodeShift = 23 - 8;  // the top 8 mantissa bits pick the step
constexpr float kDisplayFoot = 0.04045f;
constexpr float kDecodeTop = 16.0f;
constexpr std::int32_t kDecodeBase = (127 - kDecodeLowOctave) << 8;

float exactDecode(double v) { return static_cast<float>(std::pow((v + 0.055) / 1.055, 2.4)); }

constexpr std::size_t kDecodeSize = kDecodeOctaves * kDecodeStepsPerOctave + 1;
const std::array<float, kDecodeSize> kDecodeTable = [] {
    std::array<float, kDecodeSize> t{};
    for (int i = 0; i + 1 < static_cast<int>(kDecodeSize); ++i) {
        const double octave = std::ldexp(1.0, i / kDecodeStepsPerOctave - kDecodeLowOctave);
        t[static_cast<std::size_t>(i)] =
            exactDecode(octave * (1 + (i % kDecodeStepsPerOctave) / double{kDecodeStepsPerOctave}));
    }
    t.back() = exactDecode(kDecodeTop);
    return t;
}();

inline float displayConvertDecodeDisplay(float v) {
    if (v <= kDisplayFoot) return v > 0 ? v / 12.92f : 0.0f;
    if (!(v < kDecodeTop)) return srgbDecode(v);  // bright HDR, infinity and NaN
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const auto index = static_cast<std::size_t>(static_cast<std::int32_t>(bits >> kDecodeShift) - kDecodeBase);
    const float frac = static_cast<float>(bits & ((1u << kDecodeShift) - 1)) * (1.0f / (1u << kDecodeShift));
    return kDecodeTable[index] + (kDecodeTable[index + 1] - kDecodeTable[index]) * frac;
}

#if defined(__x86_64__)
const auto kEncodeWithSteps = canvas::tableSteps(kEncodeTable);
const auto kDecodeWithSteps = canvas::tableSteps(kDecodeTable);

// encodeDisplay (or, with Decode, displayConvertDecodeDisplay) on eight values at a
// time, the same steps in the same order (the table read by gathers); eights
// holding a value the table does not cover, other than the foot, go through
// the one-value read one by one.
template <bool Decode>
[[gnu::target("avx2")]] void displayCurveAvx2(float* v, int n) {
    constexpr int kShift = Decode ? kDecodeShift : kMantissaShift;
    const auto* steps = Decode ? kDecodeWithSteps.data() : kEncodeWithSteps.data();
    const __m256 foot = _mm256_set1_ps(Decode ? kDisplayFoot : kLinearFoot);
    const __m256 top = _mm256_set1_ps(Decode ? kDecodeTop : kTableTop);
    const __m256 footSlope = _mm256_set1_ps(12.92f);
    const __m256 stepScale = _mm256_set1_ps(1.0f / (1u << kShift));
    const __m256i stepBits = _mm256_set1_epi32((1 << kShift) - 1);
    const __m256i base = _mm256_set1_epi32(Decode ? kDecodeBase : kTableBase);
    const auto one = [](float x) { return Decode ? displayConvertDecodeDisplay(x) : encodeDisplay(x); };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(v + i);
        const __m256 onFoot = _mm256_cmp_ps(x, foot, _CMP_LE_OQ);
        const __m256 inTable = _mm256_cmp_ps(x, top, _CMP_LT_OQ);
        if (_mm256_movemask_ps(_mm256_or_ps(onFoot, inTable)) != 0xFF) {
            for (int k = i; k < i + 8; ++k) v[k] = one(v[k]);
            continue;
        }
        // The foot's lanes read the table at 1/2, to stay inside it.
        const __m256i bits = _mm256_castps_si256(_mm256_blendv_ps(x, _mm256_set1_ps(0.5f), onFoot));
        const __m256i index = _mm256_sub_epi32(_mm256_srli_epi32(bits, kShift), base);
        const __m256 frac = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(bits, stepBits)), stepScale);
        const __m256 curve = canvas::readBetween(steps, index, frac);
        const __m256 positive = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ);
        const __m256 onLine = Decode ? _mm256_div_ps(x, footSlope) : _mm256_mul_ps(footSlope, x);
        const __m256 linear = _mm256_and_ps(onLine, positive);
        _mm256_storeu_ps(v + i, _mm256_blendv_ps(curve, linear, onFoot));
    }
    for (; i < n; ++i) v[i] = one(v[i]);
}
#endif

#if defined(__x86_64__)
// canvas::readBetween's value + step x f (the same bits), the eight entries
// read one by one: on the processors this runs on, eight loads take less time
// than the two gathers, which the conversions' time went to.
[[gnu::target("avx2")]] inline __m256 displayReadBetween(const canvas::TableStep* table, __m256i index, __m256 f) {
    alignas(32) std::int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    const auto pair = [table, &at](int i, int j) {
        const __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(table + at[i])));
        return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(table + at[j]));
    };
    const __m256 first = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(0, 1)), pair(4, 5), 1);
    const __m256 second = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(2, 3)), pair(6, 7), 1);
    const __m256 value = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 step = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(value, _mm256_mul_ps(step, f));
}

// The display curve of eight values in a register, as displayCurveAvx2
// works out an eight in memory (the same steps in the same order, and the
// one-value read for an eight the table does not cover).
template <bool Decode>
[[gnu::target("avx2")]] inline __m256 displayCurveEight(__m256 x) {
    constexpr int kShift = Decode ? kDecodeShift : kMantissaShift;
    const auto* steps = Decode ? kDecodeWithSteps.data() : kEncodeWithSteps.data();
    const __m256 onFoot = _mm256_cmp_ps(x, _mm256_set1_ps(Decode ? kDisplayFoot : kLinearFoot), _CMP_LE_OQ);
    const __m256 inTable = _mm256_cmp_ps(x, _mm256_set1_ps(Decode ? kDecodeTop : kTableTop), _CMP_LT_OQ);
    if (_mm256_movemask_ps(_mm256_or_ps(onFoot, inTable)) != 0xFF) {
        alignas(32) float v[8];
        _mm256_store_ps(v, x);
        for (float& e : v) e = Decode ? displayConvertDecodeDisplay(e) : encodeDisplay(e);
        return _mm256_load_ps(v);
    }
    const __m256i bits = _mm256_castps_si256(_mm256_blendv_ps(x, _mm256_set1_ps(0.5f), onFoot));
    const __m256i index =
        _mm256_sub_epi32(_mm256_srli_epi32(bits, kShift), _mm256_set1_epi32(Decode ? kDecodeBase : kTableBase));
    const __m256 frac = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(bits, _mm256_set1_epi32((1 << kShift) - 1))),
                                      _mm256_set1_ps(1.0f / (1u << kShift)));
    const __m256 curve = displayReadBetween(steps, index, frac);
    const __m256 positive = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 footSlope = _mm256_set1_ps(12.92f);
    const __m256 onLine = Decode ? _mm256_div_ps(x, footSlope) : _mm256_mul_ps(footSlope, x);
    return _mm256_blendv_ps(curve, _mm256_and_ps(onLine, positive), onFoot);
}

// Four registers of two texels each (texel k in the low half, k + 4 in the
// high one, for k = 0 .. 3) to and from the channels of the eight texels in
// order: the 4 x 4 transpose in each half (its own inverse).
[[gnu::target("avx2")]] inline void displayTranspose(__m256& a, __m256& b, __m256& c, __m256& d) {
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpackhi_ps(a, b);
    const __m256 t2 = _mm256_unpacklo_ps(c, d), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

[[gnu::target("avx2")]] inline __m256 displayTexelPair(const float* texels, int k) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(texels + 4 * k)), _mm_loadu_ps(texels + 4 * k + 16),
                                1);
}

[[gnu::target("avx2")]] inline void displayStoreTexelPair(float* texels, int k, __m256 v) {
    _mm_storeu_ps(texels + 4 * k, _mm256_castps256_ps128(v));
    _mm_storeu_ps(texels + 4 * k + 16, _mm256_extractf128_ps(v, 1));
}

// One channel of encodeEightToPlanes: unpremultiplied, encoded, and
// premultiplied again where kept.
[[gnu::target("avx2")]] inline __m256 encodeChannelEight(__m256 c, __m256 unmultiply, __m256 alpha, __m256 kept) {
    return _mm256_and_ps(_mm256_mul_ps(displayCurveEight<false>(_mm256_mul_ps(c, unmultiply)), alpha), kept);
}

// encodeRowPiece<0> on eight texels into planes: each step the one it takes
// (alpha at or below 1e-6 gives the zero texel, NaN alpha runs through).
[[gnu::target("avx2")]] void encodeEightToPlanes(const float* in, float* planes, int stride) {
    __m256 r = displayTexelPair(in, 0), g = displayTexelPair(in, 1), b = displayTexelPair(in, 2),
           a = displayTexelPair(in, 3);
    displayTranspose(r, g, b, a);
    const __m256 shown = _mm256_cmp_ps(a, _mm256_set1_ps(1e-6f), _CMP_NLE_UQ);
    const __m256 unmultiply = _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), a), shown);
    const __m256 alpha = _mm256_and_ps(a, shown);
    const __m256 kept = _mm256_cmp_ps(alpha, _mm256_setzero_ps(), _CMP_NEQ_UQ);
    _mm256_storeu_ps(planes, encodeChannelEight(r, unmultiply, alpha, kept));
    _mm256_storeu_ps(planes + stride, encodeChannelEight(g, unmultiply, alpha, kept));
    _mm256_storeu_ps(planes + 2 * stride, encodeChannelEight(b, unmultiply, alpha, kept));
    _mm256_storeu_ps(planes + 3 * stride, alpha);
}

// One channel of decodeEightFromPlanes: unpremultiplied and clamped below
// at 0 where shown (std::max(v, 0) keeps a NaN v, as the instruction does
// with the bound first), decoded and premultiplied.
[[gnu::target("avx2")]] inline __m256 decodeChannelEight(const float* p, __m256 a, __m256 alpha, __m256 shown) {
    const __m256 straight =
        _mm256_and_ps(_mm256_max_ps(_mm256_setzero_ps(), _mm256_div_ps(_mm256_loadu_ps(p), a)), shown);
    return _mm256_mul_ps(displayCurveEight<true>(straight), alpha);
}

// decodeRowPiece<2> on eight texels from planes, each step the one it takes.
[[gnu::target("avx2")]] void decodeEightFromPlanes(const float* planes, int stride, float* out) {
    const __m256 a = _mm256_loadu_ps(planes + 3 * stride);
    const __m256 shown = _mm256_cmp_ps(a, _mm256_set1_ps(1e-6f), _CMP_GT_OQ);
    // std::min(a, 1) keeps a NaN a, as the instruction does with 1 first.
    const __m256 alpha = _mm256_and_ps(_mm256_min_ps(_mm256_set1_ps(1.0f), a), shown);
    __m256 r = decodeChannelEight(planes, a, alpha, shown);
    __m256 g = decodeChannelEight(planes + stride, a, alpha, shown);
    __m256 b = decodeChannelEight(planes + 2 * stride, a, alpha, shown);
    __m256 w = alpha;
    displayTranspose(r, g, b, w);
    displayStoreTexelPair(out, 0, r);
    displayStoreTexelPair(out, 1, g);
    displayStoreTexelPair(out, 2, b);
    displayStoreTexelPair(out, 3, w);
}

// encodePlanesToStraight on the whole eights of n texels, each step the one
// it takes; an eight of opaque texels skips the division (by 1, which gives
// the same value).
[[gnu::target("avx2")]] int encodeEightsToStraight(float* planes, int stride, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        float* p = planes + i;
        const __m256 a = _mm256_loadu_ps(p + 3 * stride);
        __m256 r = _mm256_loadu_ps(p), g = _mm256_loadu_ps(p + stride), b = _mm256_loadu_ps(p + 2 * stride);
        if (_mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(1.0f), _CMP_EQ_OQ)) != 0xFF) {
            const __m256 shown = _mm256_cmp_ps(a, _mm256_set1_ps(1e-6f), _CMP_NLE_UQ);
            r = _mm256_and_ps(_mm256_div_ps(r, a), shown);
            g = _mm256_and_ps(_mm256_div_ps(g, a), shown);
            b = _mm256_and_ps(_mm256_div_ps(b, a), shown);
        }
        // The channels one by one, so that they stay in registers and their
        // table reads overlap.
        r = displayCurveEight<false>(r);
        g = displayCurveEight<false>(g);
        b = displayCurveEight<false>(b);
        _mm256_storeu_ps(p, r);
        _mm256_storeu_ps(p + stride, g);
        _mm256_storeu_ps(p + 2 * stride, b);
    }
    return i;
}

// decodeRowPiece<3> on eight texels from straight planes, each step the one
// it takes (std::max(v, 0) and std::clamp keep a NaN, as the instructions
// do with the bound first).
[[gnu::target("avx2")]] void decodeEightStraightFromPlanes(const float* planes, int stride, float* out) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 alpha = _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(zero, _mm256_loadu_ps(planes + 3 * stride)));
    __m256 c[4];
    for (int k = 0; k < 3; ++k)
        c[k] = _mm256_mul_ps(displayCurveEight<true>(_mm256_max_ps(zero, _mm256_loadu_ps(planes + k * stride))), alpha);
    __m256 r = c[0], g = c[1], b = c[2], w = alpha;
    displayTranspose(r, g, b, w);
    displayStoreTexelPair(out, 0, r);
    displayStoreTexelPair(out, 1, g);
    displayStoreTexelPair(out, 2, b);
    displayStoreTexelPair(out, 3, w);
}
#endif

// encodeDisplay (or, with Decode, displayConvertDecodeDisplay) on n values in place.
template <bool Decode>
void displayCurveRun(float* v, int n) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        displayCurveAvx2<Decode>(v, n);
        return;
    }
#endif
    for (int i = 0; i < n; ++i) v[i] = Decode ? displayConvertDecodeDisplay(v[i]) : encodeDisplay(v[i]);
}

// As toDisplay (straight display values of a premultiplied linear texel),
// with the table encode.
inline gpu::Float4 encodeToDisplay(gpu::Float4 c) {
    if (c.w <= 1e-6f) return {};
    const float unmultiply = 1 / c.w;
    return {encodeDisplay(c.x * unmultiply), encodeDisplay(c.y * unmultiply), encodeDisplay(c.z * unmultiply), c.w};
}

// convertTexel for one mode, inlined into the row loops: the two display
// encodes (the viewer's and the plug-ins' common case), the two decodes (the
// way back of effects that work on display values), or any mode.
constexpr int kAnyMode = -1;
template <int Mode>
inline gpu::Float4 convertAs(std::int32_t mode, gpu::Float4 c) {
    if constexpr (Mode == 0) {
        const gpu::Float4 s = encodeToDisplay(c);
        return {s.x * s.w, s.y * s.w, s.z * s.w, s.w};
    } else if constexpr (Mode == 1) {
        return encodeToDisplay(c);
    } else if constexpr (Mode == 2) {
        // Premultiplied display to premultiplied linear, alpha clamped to 1.
        if (!(c.w > 1e-6f)) return {};
        const float a = std::min(c.w, 1.0f);
        return {displayConvertDecodeDisplay(std::max(c.x / c.w, 0.0f)) * a,
                displayConvertDecodeDisplay(std::max(c.y / c.w, 0.0f)) * a,
                displayConvertDecodeDisplay(std::max(c.z / c.w, 0.0f)) * a, a};
    } else if constexpr (Mode == 3) {
        // As fromDisplay: straight display to premultiplied linear.
        const float a = std::clamp(c.w, 0.0f, 1.0f);
        return {displayConvertDecodeDisplay(std::max(c.x, 0.0f)) * a,
                displayConvertDecodeDisplay(std::max(c.y, 0.0f)) * a,
                displayConvertDecodeDisplay(std::max(c.z, 0.0f)) * a, a};
    } else {
        return convertTexel(mode, c);
    }
}

// One invocation per texel.
constexpr KernelSignature kConvertKernel{"display-convert",
                                         {16, 16, 1},
                                         "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                         "2 P: uniform DisplayConvertParams"};

void run(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const DisplayConvertParams& P = *wg.buffer<const DisplayConvertParams>(2);
    const std::int64_t w = src.width(), h = src.height();
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& i) {
        const std::int64_t px = i.global.x, py = i.global.y;
        if (px >= w || py >= h) return;
        const std::int64_t qx = px, qy = P.flip == 1 ? h - 1 - py : py;
        if (P.keep[2] > 0 && (qx < P.keep[0] || qx >= std::int64_t{P.keep[0]} + P.keep[2] || qy < P.keep[1] ||
                              qy >= std::int64_t{P.keep[1]} + P.keep[3])) {
            dst.store(px, py, {});
            return;
        }
        dst.store(px, py, convertTexel(P.mode, src.load(qx, qy)));
    });
}

// A unorm byte as the device stores it: clamped, NaN as 0, rounded half
// away from zero (the difference to the whole part is exact in floats).
std::uint8_t unorm8(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    const float x = v * 255.0f;
    const auto whole = static_cast<std::uint32_t>(x);
    return static_cast<std::uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// One row piece of at most kMaxPiece texels in the display encodes (Mode 0
// or 1), into 8-bit BGRA or float texels, in three passes so that each runs
// as vector code: unpremultiply, encode by table, then premultiply and
// store. Every step is the one convertTexel takes, in the same order, so the
// texels are convertTexel's (and the bytes those the device stores for
// them). Texels outside [keepFrom, keepTo) become 0.
constexpr int kMaxPiece = 64;
static_assert(kConvertKernel.workgroupSize.x <= kMaxPiece);

template <int Mode, bool Bgra>
void encodeRowPiece(const float* in, void* out, int n, int keepFrom, int keepTo) {
    float straight[kMaxPiece * 3];
    float alpha[kMaxPiece];
    for (int i = 0; i < n; ++i) {
        const float* t = in + i * 4;
        // Alpha at or below 1e-6 (or not kept) gives the zero texel; NaN
        // alpha runs through to NaN texels, as in convertTexel.
        const bool shown = !(t[3] <= 1e-6f) && i >= keepFrom && i < keepTo;
        const float unmultiply = shown ? 1 / t[3] : 0.0f;
        alpha[i] = shown ? t[3] : 0.0f;
        straight[i * 3 + 0] = t[0] * unmultiply;
        straight[i * 3 + 1] = t[1] * unmultiply;
        straight[i * 3 + 2] = t[2] * unmultiply;
    }
    displayCurveRun<false>(straight, n * 3);
    for (int i = 0; i < n; ++i) {
        const float a = alpha[i];
        const float m = Mode == 0 ? a : 1.0f;
        if constexpr (Bgra) {
            std::uint8_t* o = static_cast<std::uint8_t*>(out) + i * 4;
            o[0] = unorm8(straight[i * 3 + 2] * m);
            o[1] = unorm8(straight[i * 3 + 1] * m);
            o[2] = unorm8(straight[i * 3 + 0] * m);
            o[3] = unorm8(a);
        } else {
            // Only kept texels with alpha above 1e-6 or NaN have alpha != 0.
            const bool shown = a != 0;
            float* o = static_cast<float*>(out) + i * 4;
            o[0] = shown ? straight[i * 3 + 0] * m : 0.0f;
            o[1] = shown ? straight[i * 3 + 1] * m : 0.0f;
            o[2] = shown ? straight[i * 3 + 2] * m : 0.0f;
            o[3] = a;
        }
    }
}

// One row piece in the display decodes (Mode 2 or 3), as encodeRowPiece:
// unpremultiply and clamp, decode by table, then premultiply and store, each
// step the one convertTexel takes.
template <int Mode, bool Bgra>
void decodeRowPiece(const float* in, void* out, int n, int keepFrom, int keepTo) {
    float straight[kMaxPiece * 3];
    float alpha[kMaxPiece];
    for (int i = 0; i < n; ++i) {
        const float* t = in + i * 4;
        const bool kept = i >= keepFrom && i < keepTo;
        if constexpr (Mode == 2) {
            // Alpha at or below 1e-6, NaN alpha or not kept: the zero texel.
            const bool shown = kept && t[3] > 1e-6f;
            alpha[i] = shown ? std::min(t[3], 1.0f) : 0.0f;
            for (int k = 0; k < 3; ++k) straight[i * 3 + k] = shown ? std::max(t[k] / t[3], 0.0f) : 0.0f;
        } else {
            alpha[i] = kept ? std::clamp(t[3], 0.0f, 1.0f) : 0.0f;
            for (int k = 0; k < 3; ++k) straight[i * 3 + k] = kept ? std::max(t[k], 0.0f) : 0.0f;
        }
    }
    displayCurveRun<true>(straight, n * 3);
    for (int i = 0; i < n; ++i) {
        const float a = alpha[i];
        const float r = straight[i * 3 + 0] * a, g = straight[i * 3 + 1] * a, b = straight[i * 3 + 2] * a;
        if constexpr (Bgra) {
            std::uint8_t* o = static_cast<std::uint8_t*>(out) + i * 4;
            o[0] = unorm8(b);
            o[1] = unorm8(g);
            o[2] = unorm8(r);
            o[3] = unorm8(a);
        } else {
            float* o = static_cast<float*>(out) + i * 4;
            o[0] = r;
            o[1] = g;
            o[2] = b;
            o[3] = a;
        }
    }
}

// The rows of a run of workgroups, float texels in, 8-bit BGRA or float out.
template <int Mode, bool Bgra>
void convertRows(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const gpu::Texture& src = base.texture(0);
    const gpu::Texture& dst = base.texture(1);
    const DisplayConvertParams& P = *base.buffer<const DisplayConvertParams>(2);
    const std::int64_t w = src.width(), h = src.height();
    // Texels past the destination are dropped, as its stores would drop them.
    const std::int64_t cols = std::min<std::int64_t>(w, dst.width()), rows = std::min<std::int64_t>(h, dst.height());
    const bool keepAll = P.keep[2] <= 0;
    const std::int64_t kx0 = P.keep[0], kx1 = std::int64_t{P.keep[0]} + P.keep[2];
    const std::int64_t ky0 = P.keep[1], ky1 = std::int64_t{P.keep[1]} + P.keep[3];
    for (std::int64_t i = first; i < last; ++i) {
        const gpu::UInt3 id = gpu::workgroupId(base.count, i);
        const std::int64_t x0 = std::int64_t{id.x} * base.size.x, y0 = std::int64_t{id.y} * base.size.y;
        const std::int64_t x1 = std::min<std::int64_t>(x0 + base.size.x, cols);
        const std::int64_t y1 = std::min<std::int64_t>(y0 + base.size.y, rows);
        for (std::int64_t py = y0; py < y1; ++py) {
            const std::int64_t qy = P.flip == 1 ? h - 1 - py : py;
            const bool rowKept = keepAll || (qy >= ky0 && qy < ky1);
            const float* in = src.row<const float>(static_cast<std::uint32_t>(qy));
            std::uint8_t* bytes = Bgra ? dst.row<std::uint8_t>(static_cast<std::uint32_t>(py)) : nullptr;
            float* floats = Bgra ? nullptr : dst.row<float>(static_cast<std::uint32_t>(py));
            if constexpr (Mode != kAnyMode) {
                const auto clampTo = [&](std::int64_t v) {
                    return static_cast<int>(std::clamp<std::int64_t>(v - x0, 0, x1 - x0));
                };
                const int from = rowKept ? (keepAll ? 0 : clampTo(kx0)) : 0;
                const int to = rowKept ? (keepAll ? static_cast<int>(x1 - x0) : clampTo(kx1)) : 0;
                void* out = Bgra ? static_cast<void*>(bytes + x0 * 4) : static_cast<void*>(floats + x0 * 4);
                if constexpr (Mode <= 1) {
                    encodeRowPiece<Mode, Bgra>(in + x0 * 4, out, static_cast<int>(x1 - x0), from, to);
                } else {
                    decodeRowPiece<Mode, Bgra>(in + x0 * 4, out, static_cast<int>(x1 - x0), from, to);
                }
                continue;
            }
            for (std::int64_t px = x0; px < x1; ++px) {
                const bool kept = rowKept && (keepAll || (px >= kx0 && px < kx1));
                gpu::Float4 c{};
                if (kept) {
                    const float* t = in + px * 4;
                    c = convertAs<Mode>(P.mode, {t[0], t[1], t[2], t[3]});
                }
                if constexpr (Bgra) {
                    std::uint8_t* out = bytes + px * 4;
                    out[0] = unorm8(c.z);
                    out[1] = unorm8(c.y);
                    out[2] = unorm8(c.x);
                    out[3] = unorm8(c.w);
                } else {
                    float* out = floats + px * 4;
                    out[0] = c.x;
                    out[1] = c.y;
                    out[2] = c.z;
                    out[3] = c.w;
                }
            }
        }
    }
}

template <int Mode>
void convertRowsTo(bool bgra, const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    if (bgra) {
        convertRows<Mode, true>(base, first, last);
    } else {
        convertRows<Mode, false>(base, first, last);
    }
}

// The kernel over a run of workgroups, a row of each at a time with the
// texels read and written in place, for the formats the viewer and the
// plug-ins use (float work texels in; float or 8-bit BGRA out). Any other
// pair goes through the kernel as written above. Both give the same texels.
void runRows(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const gpu::Texture& src = base.texture(0);
    const gpu::Texture& dst = base.texture(1);
    const bool bgra = dst.format() == gpu::TextureFormat::BGRA8Unorm;
    if (src.format() != gpu::TextureFormat::RGBA32Float || !(bgra || dst.format() == gpu::TextureFormat::RGBA32Float)) {
        gpu::Workgroup wg = base;
        for (std::int64_t i = first; i < last; ++i) {
            wg.id = gpu::workgroupId(base.count, i);
            run(wg);
        }
        return;
    }
    const DisplayConvertParams& P = *base.buffer<const DisplayConvertParams>(2);
    switch (P.mode) {
        case 0: convertRowsTo<0>(bgra, base, first, last); break;
        case 1: convertRowsTo<1>(bgra, base, first, last); break;
        case 2: convertRowsTo<2>(bgra, base, first, last); break;
        case 3: convertRowsTo<3>(bgra, base, first, last); break;
        default: convertRowsTo<kAnyMode>(bgra, base, first, last);
    }
}

// decodeRunFromPlanes (Mode 2) or decodeStraightFromPlanes (Mode 3).
template <int Mode>
void decodePlanesAs(const float* planes, int stride, float* out, int n) {
    int i = 0;
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        for (; i + 8 <= n; i += 8) {
            float* to = out + std::size_t{4} * static_cast<std::size_t>(i);
            if constexpr (Mode == 2) decodeEightFromPlanes(planes + i, stride, to);
            else decodeEightStraightFromPlanes(planes + i, stride, to);
        }
    }
#endif
    for (; i < n; ++i) {
        const gpu::Float4 c =
            convertAs<Mode>(Mode, {planes[i], planes[stride + i], planes[2 * stride + i], planes[3 * stride + i]});
        float* t = out + std::size_t{4} * static_cast<std::size_t>(i);
        t[0] = c.x;
        t[1] = c.y;
        t[2] = c.z;
        t[3] = c.w;
    }
}

}  // namespace

void convertRun(Display mode, const float* in, float* out, int n) {
    for (int i = 0; i < n; i += kMaxPiece) {
        const int piece = std::min(kMaxPiece, n - i);
        const float* from = in + std::size_t{4} * static_cast<std::size_t>(i);
        float* to = out + std::size_t{4} * static_cast<std::size_t>(i);
        switch (mode) {
            case Display::LinearToDisplayPremultiplied: encodeRowPiece<0, false>(from, to, piece, 0, piece); break;
            case Display::LinearToDisplayStraight: encodeRowPiece<1, false>(from, to, piece, 0, piece); break;
            case Display::DisplayPremultipliedToLinear: decodeRowPiece<2, false>(from, to, piece, 0, piece); break;
            case Display::DisplayStraightToLinear: decodeRowPiece<3, false>(from, to, piece, 0, piece); break;
            default:
                if (from != to) std::copy(from, from + std::size_t{4} * static_cast<std::size_t>(piece), to);
        }
    }
}

void encodeRunToPlanes(const float* in, float* planes, int stride, int n) {
    int i = 0;
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        for (; i + 8 <= n; i += 8)
            encodeEightToPlanes(in + std::size_t{4} * static_cast<std::size_t>(i), planes + i, stride);
    }
#endif
    for (; i < n; ++i) {
        const float* t = in + std::size_t{4} * static_cast<std::size_t>(i);
        const gpu::Float4 c = convertAs<0>(0, {t[0], t[1], t[2], t[3]});
        planes[i] = c.x;
        planes[stride + i] = c.y;
        planes[2 * stride + i] = c.z;
        planes[3 * stride + i] = c.w;
    }
}

void decodeRunFromPlanes(const float* planes, int stride, float* out, int n) {
    decodePlanesAs<2>(planes, stride, out, n);
}

void encodePlanesToStraight(float* planes, int stride, int n) {
    int i = 0;
#if defined(__x86_64__)
    if (canvas::hasAvx2()) i = encodeEightsToStraight(planes, stride, n);
#endif
    for (; i < n; ++i) {
        const float a = planes[3 * stride + i];
        for (int c = 0; c < 3; ++c) {
            float& v = planes[c * stride + i];
            v = a <= 1e-6f ? 0.0f : encodeDisplay(v / a);
        }
    }
}

void decodeStraightFromPlanes(const float* planes, int stride, float* out, int n) {
    decodePlanesAs<3>(planes, stride, out, n);
}

float displayEncode(float linear) { return encodeDisplay(linear); }
float displayDecode(float display) { return displayConvertDecodeDisplay(display); }
void displayEncodeRun(float* values, int n) { displayCurveRun<false>(values, n); }

gpu::Float4 convertTexel(std::int32_t mode, gpu::Float4 c) {
    switch (mode) {
        case 0: return convertAs<0>(mode, c);
        case 1: return convertAs<1>(mode, c);
        case 2: return convertAs<2>(mode, c);
        case 3: return convertAs<3>(mode, c);
        default: return c;
    }
}

DisplayConvert::DisplayConvert(gpu::Context& context)
    : ctx_(context), kernel_(kernel(context, kConvertKernel, run, runRows)) {}

void DisplayConvert::encode(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                            Display mode, bool flip, PixelRect keep) const {
    if (!source || !destination) return;
    DisplayConvertParams p;
    p.mode = static_cast<std::int32_t>(mode);
    p.flip = flip ? 1 : 0;
    p.keep[0] = keep.x;
    p.keep[1] = keep.y;
    p.keep[2] = keep.width;
    p.keep[3] = keep.height;
    dispatch(ctx_, encoder, kernel_, {source, destination, uniform(ctx_, p)}, groups16(destination.width()),
             groups16(destination.height()));
}

void DisplayConvert::encode(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                            const gpu::Buffer& params) const {
    if (!source || !destination || !params) return;
    dispatch(ctx_, encoder, kernel_, {source, destination, Bind(params, sizeof(DisplayConvertParams))},
             groups16(destination.width()), groups16(destination.height()));
}

}  // namespace oxle::effects
