#include "ox3d/display_transform.h"

#include "ox3d/texture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace ox3d {

namespace {

constexpr float kEncodingPower = 0.41666666f;

// x^(1 / 2.4) from two tables, for the sRGB curve of every sample: the
// power of the float's exponent, and of its mantissa in 1,024 linear steps
// (within 1e-7 of pow over the curve's range).
constexpr int kMantissaSteps = 1024;
struct SrgbTables {
    float exponent[256] = {};
    float mantissa[kMantissaSteps + 1] = {};
    SrgbTables() {
        for (int e = 0; e < 256; ++e) exponent[e] = static_cast<float>(std::pow(2.0, (e - 127) / 2.4));
        for (int k = 0; k <= kMantissaSteps; ++k)
            mantissa[k] = static_cast<float>(std::pow(1.0 + static_cast<double>(k) / kMantissaSteps, 1 / 2.4));
    }
};

const SrgbTables kSrgbTables;

float srgbPower(float x) {
    const SrgbTables& tables = kSrgbTables;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t k = (bits >> 13) & (kMantissaSteps - 1);
    const float t = static_cast<float>(bits & 0x1FFFu) * (1.0f / 8192);
    const float m = tables.mantissa[k] + t * (tables.mantissa[k + 1] - tables.mantissa[k]);
    return tables.exponent[(bits >> 23) & 0xFF] * m;  // a NaN with its sign bit set stays inside the table
}

// linearToSrgb through the tables.
float toSrgb(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    if (x <= 0.0031308f) return 12.92f * x;
    return 1.055f * srgbPower(x) - 0.055f;
}

}  // namespace

float displayChannel(float c, float exposure, int toneMap, int encoding) {
    c *= exposure;
    if (toneMap == 1) c = std::min(1.0f, std::max(0.0f, c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f)));
    else if (toneMap == 2) c = c / (c + 1);
    if (encoding == 0) return toSrgb(c);
    if (encoding == 1) return std::pow(std::max(c, 0.0f), kEncodingPower);
    return c;
}

vec3 displayTransform(const vec3& c, const RenderSettings& s) {
    return {displayChannel(c.x, s.exposure, s.toneMap, s.encoding),
            displayChannel(c.y, s.exposure, s.toneMap, s.encoding),
            displayChannel(c.z, s.exposure, s.toneMap, s.encoding)};
}

namespace {

using v4 = float __attribute__((vector_size(16)));

// displayChannel on lanes 0-2 of v, each lane rounding as displayChannel does.
using v4i = int32_t __attribute__((vector_size(16)));

// srgbPower on every lane: the same table steps, lane by lane.
v4 srgbPowerLanes(v4 x) {
    const SrgbTables& tables = kSrgbTables;
    const v4i bits = reinterpret_cast<v4i>(x);
    const v4i k = (bits >> 13) & (kMantissaSteps - 1);
    const v4i exponent = (bits >> 23) & 0xFF;
    const v4 t = __builtin_convertvector(bits & 0x1FFF, v4) * (1.0f / 8192);
    v4 m0, m1, e;
    for (int i = 0; i < 4; ++i) {
        m0[i] = tables.mantissa[k[i]];
        m1[i] = tables.mantissa[k[i] + 1];
        e[i] = tables.exponent[exponent[i]];
    }
    return e * (m0 + t * (m1 - m0));
}

[[gnu::always_inline]] inline v4 displayLanes(v4 v, float exposure, int toneMap, int encoding) {
    v *= exposure;
    if (toneMap == 1) {
        const v4 q = v * (2.51f * v + 0.03f) / (v * (2.43f * v + 0.59f) + 0.14f);
        const v4 atLeast0 = 0 < q ? q : v4{};
        v = atLeast0 < 1 ? atLeast0 : v4{1, 1, 1, 1};
    } else if (toneMap == 2) v = v / (v + 1);
    if (encoding == 0) {
        v = v < 0 ? v4{} : (1 < v ? v4{1, 1, 1, 1} : v);
        v = v <= 0.0031308f ? 12.92f * v : 1.055f * srgbPowerLanes(v) - 0.055f;
    } else if (encoding == 1)
        for (int i = 0; i < 3; ++i) v[i] = std::pow(std::max(v[i], 0.0f), kEncodingPower);
    return v;
}

bool sameBits(const vec4& a, const vec4& b) {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z) &&
           std::bit_cast<uint32_t>(a.w) == std::bit_cast<uint32_t>(b.w);
}

}  // namespace

namespace {

// One sample, as displayPremultiplied says.
[[gnu::always_inline]] inline void displayOne(vec4& c, const RenderSettings& s) {
    if (c.w <= 0) c = {0, 0, 0, c.w};
    else if (c.w == 1) {  // opaque: dividing and multiplying by 1 changes nothing
        const v4 d = displayLanes(v4{c.x, c.y, c.z, 0}, s.exposure, s.toneMap, s.encoding);
        c = {d[0], d[1], d[2], 1};
    } else {
        const float inv = 1 / c.w;
        const v4 d = displayLanes(v4{c.x * inv, c.y * inv, c.z * inv, 0}, s.exposure, s.toneMap, s.encoding);
        c = {d[0] * c.w, d[1] * c.w, d[2] * c.w, c.w};
    }
}

// Two opaque samples at a time in AVX registers, for processors that have
// AVX2 (asked once): the same operations lane by lane, multiplies and adds
// kept apart, the tables read with gathers. Not for encoding 1 (pow).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
using v8 = float __attribute__((vector_size(32)));
using v8i = int32_t __attribute__((vector_size(32)));

v8 gather(const float* table, v8i at) {
    return reinterpret_cast<v8>(_mm256_i32gather_ps(table, reinterpret_cast<__m256i>(at), 4));
}

// The exponents of the sRGB curve's power branch, (0.0031308, 1]: the
// table's entries kLowExponent .. 127, looked up in registers.
constexpr int kLowExponent = 118;

// srgbPower's table steps on every lane, for lanes where use is set (the
// others give anything): each lane's two neighbouring mantissa entries in
// one 8-byte gather, and its exponent's entry from registers unless a used
// lane's exponent lies outside the curve's (a NaN).
v8 srgbPowerWide(v8 v, v8i use) {
    const SrgbTables& tables = kSrgbTables;
    const v8i bits = reinterpret_cast<v8i>(v);
    const v8i k = (bits >> 13) & (kMantissaSteps - 1);
    const v8 t = __builtin_convertvector(bits & 0x1FFF, v8) * (1.0f / 8192);
    // Pairs (mantissa[k], mantissa[k + 1]) for lanes 0, 1, 4, 5 and 2, 3, 6, 7,
    // so that taking every other float of the two puts the lanes back in order.
    // (Eight-byte loads: gathers are slower on some processors.)
    alignas(32) int32_t steps[8];
    std::memcpy(steps, &k, sizeof steps);
    const auto two = [&](int i, int j) {
        double low = 0, high = 0;
        std::memcpy(&low, &tables.mantissa[steps[i]], sizeof low);
        std::memcpy(&high, &tables.mantissa[steps[j]], sizeof high);
        return _mm_castpd_ps(_mm_set_pd(high, low));
    };
    const __m256 a = _mm256_set_m128(two(4, 5), two(0, 1));
    const __m256 b = _mm256_set_m128(two(6, 7), two(2, 3));
    const v8 m0 = reinterpret_cast<v8>(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const v8 m1 = reinterpret_cast<v8>(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const v8i exponent = (bits >> 23) & 0xFF;
    v8 e;
    if (_mm256_movemask_ps(reinterpret_cast<__m256>(use & ((exponent < kLowExponent) | (exponent > 127)))) != 0)
        e = gather(tables.exponent, exponent);
    else {
        const v8i at = exponent - kLowExponent;
        const __m256 low = _mm256_loadu_ps(tables.exponent + kLowExponent);
        const __m256 high = _mm256_loadu_ps(tables.exponent + kLowExponent + 2);
        const __m256 fromLow = _mm256_permutevar8x32_ps(low, reinterpret_cast<__m256i>(at));
        const __m256 fromHigh = _mm256_permutevar8x32_ps(high, reinterpret_cast<__m256i>(at - 2));
        e = reinterpret_cast<v8>(_mm256_blendv_ps(fromLow, fromHigh, reinterpret_cast<__m256>(at > 7)));
    }
    return e * (m0 + t * (m1 - m0));
}

[[gnu::always_inline]] inline v8 displayPair(v8 v, float exposure, int toneMap, int encoding) {
    const v8 one{1, 1, 1, 1, 1, 1, 1, 1};
    v *= exposure;
    if (toneMap == 1) {
        const v8 q = v * (2.51f * v + 0.03f) / (v * (2.43f * v + 0.59f) + 0.14f);
        const v8 atLeast0 = 0 < q ? q : v8{};
        v = atLeast0 < 1 ? atLeast0 : one;
    } else if (toneMap == 2) v = v / (v + 1);
    if (encoding == 0) {
        v = v < 0 ? v8{} : (1 < v ? one : v);
        const v8i linear = v <= 0.0031308f;
        const v8 power = srgbPowerWide(v, ~linear);
        v = linear ? 12.92f * v : 1.055f * power - 0.055f;
    }
    return v;
}

void displayWide(vec4* c, size_t n, const RenderSettings& s) {
    const v8i alpha{0, 0, 0, -1, 0, 0, 0, -1};
    const v8 one{1, 1, 1, 1, 1, 1, 1, 1};
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        if (c[i].w == 1 && c[i + 1].w == 1) {
            v8 v;
            std::memcpy(&v, &c[i], sizeof v);
            v = alpha ? one : displayPair(v, s.exposure, s.toneMap, s.encoding);
            std::memcpy(static_cast<void*>(&c[i]), &v, sizeof v);
            continue;
        }
        displayOne(c[i], s);
        displayOne(c[i + 1], s);
    }
    if (i < n) displayOne(c[i], s);
}

// displayChannel on eight values at a time, as displayWide does on the
// channels of two samples.
void displayChannelsWide(float* v, size_t n, const RenderSettings& s) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        v8 lanes;
        std::memcpy(&lanes, v + i, sizeof lanes);
        lanes = displayPair(lanes, s.exposure, s.toneMap, s.encoding);
        std::memcpy(v + i, &lanes, sizeof lanes);
    }
    for (; i < n; ++i) v[i] = displayChannel(v[i], s.exposure, s.toneMap, s.encoding);
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool wideDisplay() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

void displayChannels(std::span<float> values, const RenderSettings& s) {
    if (s.encoding != 1 && wideDisplay()) {
        displayChannelsWide(values.data(), values.size(), s);
        return;
    }
    for (float& v : values) v = displayChannel(v, s.exposure, s.toneMap, s.encoding);
}

void displayPremultiplied(std::span<vec4> samples, const RenderSettings& s) {
    // The result depends on nothing but the sample, so the wide path, which
    // takes pairs of opaque samples, skips the repeat test below.
    if (s.encoding != 1 && wideDisplay()) {
        displayWide(samples.data(), samples.size(), s);
        return;
    }
    vec4 lastIn{}, lastOut{};
    bool last = false;
    for (vec4& c : samples) {
        if (last && sameBits(c, lastIn)) {
            c = lastOut;
            continue;
        }
        lastIn = c;
        last = true;
        displayOne(c, s);
        lastOut = c;
    }
}

}  // namespace ox3d
