// Four float lanes in one register for kernels that sum many taps: the
// blurs accumulate texels in them lane by lane, as Float4's operators would.
// They may be read straight from a texture's texels.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "gpu/texel.h"

namespace oxle::effects {

using Lanes = float __attribute__((vector_size(16), may_alias));

inline Lanes lanes(const gpu::Float4& v) {
    Lanes l;
    std::memcpy(&l, &v, sizeof l);
    return l;
}

// Four floats read from memory at any alignment.
inline Lanes loadLanes(const float* v) {
    Lanes l;
    std::memcpy(&l, v, sizeof l);
    return l;
}

// The dot product of n taps, sixteen at a time in four sums that do not
// wait on each other, then four at a time (both lists run on for up to three
// more floats).
inline float dotLanes(const float* a, const float* w, std::int64_t n) {
    Lanes s0{}, s1{}, s2{}, s3{};
    std::int64_t t = 0;
    for (; t + 16 <= n; t += 16) {
        s0 += loadLanes(a + t) * loadLanes(w + t);
        s1 += loadLanes(a + t + 4) * loadLanes(w + t + 4);
        s2 += loadLanes(a + t + 8) * loadLanes(w + t + 8);
        s3 += loadLanes(a + t + 12) * loadLanes(w + t + 12);
    }
    for (; t < n; t += 4) s0 += loadLanes(a + t) * loadLanes(w + t);
    const Lanes sum = (s0 + s1) + (s2 + s3);
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

}  // namespace oxle::effects
