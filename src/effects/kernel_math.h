// Scalar helpers the effect kernels share, inline so that the pixel loops
// keep them: the fractional part, a clamp on floats and the Hermite step
// over 0..1.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <cmath>

#include "effects/prelude.h"

namespace oxle::effects {

// v minus its floor: 0 <= result < 1 for finite v.
inline float fract(float v) { return v - std::floor(v); }
inline float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
inline float smoothstep01(float x) { return smoothstep(0, 1, x); }

}  // namespace oxle::effects
