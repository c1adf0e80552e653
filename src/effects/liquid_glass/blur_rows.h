// The rows both Liquid Glass blurs sum: eight floats at a time (two texels,
// or eight lanes of one channel), and a whole tile's row of the vertical
// pass with its sums in registers.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "effects/liquid_glass/passes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::liquid_glass {

// Eight floats in one register where the processor has them (two halves
// otherwise). Rows are read into them by copy, at any alignment, and they
// are handed by reference only, as a function that passed one by value
// would change with the processor.
using LiquidGlassEight = float __attribute__((vector_size(32)));
[[gnu::always_inline]] inline void liquidGlassLoad(LiquidGlassEight& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}
// The sum of the eight floats at p and at q.
[[gnu::always_inline]] inline void liquidGlassLoadPair(LiquidGlassEight& v, const float* p, const float* q) {
    LiquidGlassEight w;
    liquidGlassLoad(v, p);
    liquidGlassLoad(w, q);
    v += w;
}

// The weights of taps 0 .. reach of a blur whose running product steps by
// a = exp(-1 / 2σ²) (tap i weighs a^(i²), no tap needs an exp), divided by
// their sum over -reach .. reach.
inline void liquidGlassWeights(double a, std::int64_t reach, float* weight) {
    double w = 1, step = a, total = 1;
    weight[0] = 1;
    for (std::int64_t i = 1; i <= reach; ++i) {
        w *= step;
        step *= a * a;
        weight[i] = static_cast<float>(w);
        total += 2 * w;
    }
    const auto norm = static_cast<float>(1 / total);
    for (std::int64_t i = 0; i <= reach; ++i) weight[i] *= norm;
}

// Tap i's weight for two texels side by side: one float for every channel,
// or a texel's four lanes of its own.
template <class Weight>
[[gnu::always_inline]] inline void liquidGlassTapWeight(const Weight* weight, std::int64_t i, LiquidGlassEight& w) {
    if constexpr (std::is_same_v<Weight, float>) {
        w = LiquidGlassEight{} + weight[i];
    } else {
        w = __builtin_shufflevector(weight[i], weight[i], 0, 1, 2, 3, 0, 1, 2, 3);
    }
}

// One row of a whole 16-texel-wide tile of a vertical blur pass, its sums in
// registers, two texels to a vector: the rows read are clamped into
// [lo, hi], and tap i weighs weight[i].
template <class Weight>
[[gnu::always_inline]] inline void liquidGlassColumnTileRow(const TexelView& src, const TexelView& dst, std::int64_t x0,
                                                            std::int64_t y, std::int64_t lo, std::int64_t hi,
                                                            std::int64_t reach, const Weight* weight) {
    LiquidGlassEight w;
    liquidGlassTapWeight(weight, 0, w);
    const float* centre = &src.texels(std::clamp(y, lo, hi))[x0].x;
    LiquidGlassEight sum[kLiquidGlassTile / 2];
    for (int j = 0; j < kLiquidGlassTile / 2; ++j) {
        liquidGlassLoad(sum[j], centre + 8 * j);
        sum[j] *= w;
    }
    for (std::int64_t i = 1; i <= reach; ++i) {
        const float* up = &src.texels(std::clamp(y - i, lo, hi))[x0].x;
        const float* down = &src.texels(std::clamp(y + i, lo, hi))[x0].x;
        liquidGlassTapWeight(weight, i, w);
        for (int j = 0; j < kLiquidGlassTile / 2; ++j) {
            LiquidGlassEight pair;
            liquidGlassLoadPair(pair, up + 8 * j, down + 8 * j);
            sum[j] += pair * w;
        }
    }
    std::memcpy(dst.texels(y) + x0, sum, sizeof sum);
}

}  // namespace oxle::effects::liquid_glass
