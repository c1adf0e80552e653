#include "ox3d/display_transform.h"

#include "ox3d/texture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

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

void displayPremultiplied(std::span<vec4> samples, const RenderSettings& s) {
    vec4 lastIn{}, lastOut{};
    bool last = false;
    for (vec4& c : samples) {
        if (last && sameBits(c, lastIn)) {
            c = lastOut;
            continue;
        }
        lastIn = c;
        last = true;
        if (c.w <= 0) c = {0, 0, 0, c.w};
        else if (c.w == 1) {  // opaque: dividing and multiplying by 1 changes nothing
            const v4 d = displayLanes(v4{c.x, c.y, c.z, 0}, s.exposure, s.toneMap, s.encoding);
            c = {d[0], d[1], d[2], 1};
        } else {
            const float inv = 1 / c.w;
            const v4 d = displayLanes(v4{c.x * inv, c.y * inv, c.z * inv, 0}, s.exposure, s.toneMap, s.encoding);
            c = {d[0] * c.w, d[1] * c.w, d[2] * c.w, c.w};
        }
        lastOut = c;
    }
}

}  // namespace ox3d
