// The Directional Blur effect: an even average along a straight line through
// each texel, its length scaled by an optional Blur Map.
//
// Thread rule: an instance belongs to its registry's renderer thread.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "effects/blur_shared.h"
#include "effects/effect_params.h"

namespace oxle::effects {

constexpr std::string_view kDirectionalBlurId = "oxle.directionalBlur";

std::unique_ptr<Effect> makeDirectionalBlur(gpu::Context& context, BlurOptions options = {});
std::span<const ParamSpec> directionalBlurParams();

}  // namespace oxle::effects
