// What the displacement fields of the Displace modes share across their
// sources: a full turn, the length of a vector, and Turbulence's field one
// subsample at a time (the form its batches keep the bits of).
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cmath>

#include "effects/displace.h"

namespace oxle::effects::displace {

constexpr float kTau = 6.2831853f;

inline float length2(float x, float y) { return std::sqrt(x * x + y * y); }

// Turbulence's displacement of the subsample at (px, py), frame pixels with
// y up.
DisplaceOffset turbulence(const DisplaceField& f, float px, float py);

}  // namespace oxle::effects::displace
