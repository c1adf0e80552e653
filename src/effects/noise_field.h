// The Noise Field generator: the layer's content rectangle filled with
// fractal gradient noise, coloured through a gradient. The layer's own
// pixels are ignored; outside the content the picture is transparent.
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

constexpr std::string_view kNoiseFieldId = "oxle.noiseField";

// Record of the "noise-field" kernel (64 bytes).
struct NoiseFieldParams {
    float originX = 0, originY = 0;    // the layer's rectangle in the texture, texels
    float layerW = 1, layerH = 1;      // texels
    float scale = 1;                   // texels per layer unit
    float originX2 = 0, originY2 = 0;  // the noise origin, layer units from the content's corner
    float width = 1;                   // the layer's width, layer units
    float densityX = 2, densityY = 2;
    float rotation = 0;  // radians
    float evolution = 0;
    float detail = 2;
    float contrast = 1;
    float brightness = 0;
    std::int32_t flags = 0;  // kNoiseCreases | kNoiseInvert
};
static_assert(sizeof(NoiseFieldParams) == 64);

constexpr std::int32_t kNoiseCreases = 1;
constexpr std::int32_t kNoiseInvert = 2;

std::unique_ptr<Effect> makeNoiseField(gpu::Context& context);
std::span<const ParamSpec> noiseFieldParams();

// The record of an evaluated effect over a W x H texture at the scale.
NoiseFieldParams noiseFieldRecord(const core::SceneEffect& effect, double scale, int width, int height);
// Improved gradient noise on the integer lattice, about -1 .. 1.
float noiseFieldPerlin(float x, float y, float z);
// The field's value (before the gradient, not clamped) at layer texel
// (lx, ly), which lies inside the layer.
float noiseFieldValue(const NoiseFieldParams& p, float lx, float ly);

}  // namespace oxle::effects
