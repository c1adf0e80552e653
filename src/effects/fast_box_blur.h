// The Fast Box Blur effect, with its optional Blur Map: box averages with a
// fractional radius, repeated horizontally and vertically (or along one
// dimension) for its iteration count. The record of its kernel is exposed for
// tests.
//
// Thread rule: an instance belongs to its registry's renderer thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/blur_shared.h"
#include "effects/effect_params.h"

namespace oxle::effects {

constexpr std::string_view kFastBoxBlurId = "oxle.fastBoxBlur";

std::unique_ptr<Effect> makeFastBoxBlur(gpu::Context& context);
std::span<const ParamSpec> fastBoxBlurParams();

// Record of one Fast Box pass (16 bytes).
struct BoxParams {
    float radius = 0;
    std::int32_t horizontal = 1;
    std::int32_t edge = 0;  // 1 repeat, 0 transparent
    std::int32_t pad = 0;
};
static_assert(sizeof(BoxParams) == 16);

// The Fast Box's iteration count for "blur.iterations".
int boxIterations(const core::SceneEffect& effect);

}  // namespace oxle::effects
