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

// One row convolution's sixteen outputs from p on: output i adds
// w[t] * p[i + t] for t = 0 .. taps - 1, in tap order, into lane i % 4 of
// sums[i / 4] (which start where the caller left them, usually at zero).
inline void rowTapSums16(const float* p, const float* w, std::int64_t taps, Lanes (&sums)[4]) {
    for (std::int64_t t = 0; t < taps; ++t) {
        const float wt = w[t];
        for (int g = 0; g < 4; ++g) sums[g] += loadLanes(p + t + 4 * g) * wt;
    }
}

}  // namespace oxle::effects
