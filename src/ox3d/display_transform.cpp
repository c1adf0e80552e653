#include "ox3d/display_transform.h"

#include "ox3d/texture.h"

#include <algorithm>
#include <cmath>

namespace ox3d {

namespace {

constexpr float kEncodingPower = 0.41666666f;

}  // namespace

float displayChannel(float c, float exposure, int toneMap, int encoding) {
    c *= exposure;
    if (toneMap == 1) c = std::min(1.0f, std::max(0.0f, c * (2.51f * c + 0.03f) / (c * (2.43f * c + 0.59f) + 0.14f)));
    else if (toneMap == 2) c = c / (c + 1);
    if (encoding == 0) return linearToSrgb(c);
    if (encoding == 1) return std::pow(std::max(c, 0.0f), kEncodingPower);
    return c;
}

vec3 displayTransform(const vec3& c, const RenderSettings& s) {
    return {displayChannel(c.x, s.exposure, s.toneMap, s.encoding),
            displayChannel(c.y, s.exposure, s.toneMap, s.encoding),
            displayChannel(c.z, s.exposure, s.toneMap, s.encoding)};
}

}  // namespace ox3d
