// A display-encoded parameter colour taken to linear light on the host, in
// double precision, for effects that hand the colour to a kernel in linear
// light.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <array>
#include <cmath>

#include "core/model/value.h"

namespace oxle::effects {

// The sRGB decoding of one channel; negatives count as 0.
inline double decodeDisplay(double c) {
    const double v = c > 0 ? c : 0.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Red, green and blue of the colour in linear light; alpha is left out.
inline std::array<double, 3> linearRgb(const core::Color& c) {
    return {decodeDisplay(c.r), decodeDisplay(c.g), decodeDisplay(c.b)};
}

}  // namespace oxle::effects
