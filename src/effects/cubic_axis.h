// The four-point cubic that fills a stepped blur between its samples: the
// weights through the samples at -1, 0, 1, 2 for t in [0, 1), and where one
// axis of a fill reads them.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <cstdint>

namespace oxle::effects {

inline void cubicWeights(float t, float w[4]) {
    w[0] = -t * (t - 1) * (t - 2) / 6;
    w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
    w[2] = -(t + 1) * t * (t - 2) / 2;
    w[3] = (t + 1) * t * (t - 1) / 6;
}

// The weights and the clamped samples of texel p: it lies between samples
// p / step + 1 and the next.
struct CubicAxis {
    float w[4];
    std::int64_t at[4];
};

inline CubicAxis cubicAxisAt(std::int64_t p, std::int64_t step, std::int64_t samples) {
    CubicAxis a;
    const std::int64_t cell = p / step;
    cubicWeights(static_cast<float>(p - cell * step) / static_cast<float>(step), a.w);
    for (int k = 0; k < 4; ++k) a.at[k] = std::clamp<std::int64_t>(cell + k, 0, samples - 1);
    return a;
}

}  // namespace oxle::effects
