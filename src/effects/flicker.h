// The Flicker effect: one flicker value per frame, worked out on the CPU
// from the layer's time (a sine mixed with smoothed random steps), applied to
// every texel as a gamma, a gain or an opacity.
//
// Thread rule: an instance belongs to its registry's renderer thread; the
// free functions are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"

namespace oxle::effects {

constexpr std::string_view kFlickerId = "oxle.flicker";

constexpr std::int32_t kFlickerGamma = 0;
constexpr std::int32_t kFlickerBrightness = 1;
constexpr std::int32_t kFlickerOpacity = 2;

// Record of the "flicker" kernel (16 bytes).
struct FlickerParams {
    std::int32_t mode = kFlickerGamma;
    std::int32_t pad0 = 0;
    float value = 1;  // the exponent, the gain or the alpha factor
    float pad1 = 0;
};
static_assert(sizeof(FlickerParams) == 16);

// The flicker settings as the effect reads them.
struct FlickerSettings {
    double speed = 10;  // flickers per second
    std::int64_t seed = 0;
    double smoothness = 0.3;
    double randomness = 0.7;
    double intensity = 0.3;
    std::int32_t mode = kFlickerGamma;
};

FlickerSettings flickerSettings(const core::SceneEffect& effect);
// The signed flicker, about -1 .. 1, at a time in seconds.
double flickerWave(const FlickerSettings& s, double time);
// The kernel's record at a time in seconds.
FlickerParams flickerRecord(const FlickerSettings& s, double time);
// One texel of the kernel.
gpu::Float4 flickerTexel(const FlickerParams& p, gpu::Float4 c);

std::unique_ptr<Effect> makeFlicker(gpu::Context& context);
std::span<const ParamSpec> flickerParams();

}  // namespace oxle::effects
