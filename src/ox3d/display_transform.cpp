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

float srgbPower(float x) {
    static const SrgbTables tables;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const uint32_t k = (bits >> 13) & (kMantissaSteps - 1);
    const float t = static_cast<float>(bits & 0x1FFFu) * (1.0f / 8192);
    const float m = tables.mantissa[k] + t * (tables.mantissa[k + 1] - tables.mantissa[k]);
    return tables.exponent[bits >> 23] * m;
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

}  // namespace ox3d
