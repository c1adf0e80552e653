// The Stop Motion effect: the layer's held frame, handed to the effect as a
// temporal input, shown in place of the current one.
//
// Thread rule: an instance belongs to its registry's renderer thread.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"

namespace oxle::effects {

constexpr std::string_view kStopMotionId = "oxle.stopMotion";

std::unique_ptr<Effect> makeStopMotion(gpu::Context& context);
std::span<const ParamSpec> stopMotionParams();

}  // namespace oxle::effects
