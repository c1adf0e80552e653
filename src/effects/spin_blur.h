// The Spin Blur effect: an average along an arc around a centre, even or
// (the stylized look) weighted towards the middle of the arc, its angle
// scaled by an optional Blur Map.
//
// Thread rule: an instance belongs to its registry's renderer thread.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "effects/blur_shared.h"
#include "effects/effect_params.h"

namespace oxle::effects {

constexpr std::string_view kSpinBlurId = "oxle.spinBlur";

std::unique_ptr<Effect> makeSpinBlur(gpu::Context& context, BlurOptions options = {});
std::span<const ParamSpec> spinBlurParams();

}  // namespace oxle::effects
