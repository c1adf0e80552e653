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

// cubicAxisAt of texels p0 .. p0 + count - 1 (p0 at least 0) into out, with
// one division for all of them.
inline void cubicAxisRun(std::int64_t p0, std::int64_t count, std::int64_t step, std::int64_t samples, CubicAxis* out) {
    std::int64_t cell = p0 / step, within = p0 - cell * step;
    for (std::int64_t i = 0; i < count; ++i) {
        CubicAxis& a = out[i];
        cubicWeights(static_cast<float>(within) / static_cast<float>(step), a.w);
        for (int k = 0; k < 4; ++k) a.at[k] = std::clamp<std::int64_t>(cell + k, 0, samples - 1);
        if (++within == step) {
            within = 0;
            ++cell;
        }
    }
}

// The first pass of a fill over a tile up to 16 texels across: sample rows
// first .. first + count of a plane of one float a sample (stride floats
// from one row to the next), each interpolated across at columns cols[i]
// for i in i0 .. i1, into across[k][i] (across has count rows).
inline void cubicRowsAcross(const float* samples, std::int64_t stride, std::int64_t first, std::int64_t count,
                            const CubicAxis* cols, std::int64_t i0, std::int64_t i1, float (*across)[16]) {
    for (std::int64_t k = 0; k < count; ++k) {
        const float* line = samples + (first + k) * stride;
        for (std::int64_t i = i0; i < i1; ++i) {
            const CubicAxis& c = cols[i];
            across[k][i] =
                line[c.at[0]] * c.w[0] + line[c.at[1]] * c.w[1] + line[c.at[2]] * c.w[2] + line[c.at[3]] * c.w[3];
        }
    }
}

}  // namespace oxle::effects
