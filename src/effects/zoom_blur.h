// The Zoom Blur effect: every texel smeared along the ray through a centre
// point, both ways (Centered) or one way (Directional), its reach scaled by
// an optional Blur Map. The blur runs on display-encoded values.
//
// Thread rule: an instance belongs to its registry's renderer thread; the
// record is a plain value.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"

namespace oxle::effects {

constexpr std::string_view kZoomBlurId = "oxle.zoomBlur";

// Record of the "zoom-blur" kernel (32 bytes).
struct ZoomBlurParams {
    float sizeX = 1, sizeY = 1;      // texels
    float centerX = 0, centerY = 0;  // 0..1 picture units
    float strength = 0;
    std::int32_t samples = 1;
    std::int32_t direction = 0;  // 0 Centered, 1 Directional
    std::int32_t hasMap = 0;
};
static_assert(sizeof(ZoomBlurParams) == 32);

std::unique_ptr<Effect> makeZoomBlur(gpu::Context& context);
std::span<const ParamSpec> zoomBlurParams();

// The record of an evaluated effect over a W x H source at the scale.
ZoomBlurParams zoomBlurRecord(const core::SceneEffect& effect, double scale, int width, int height, bool hasMap);

}  // namespace oxle::effects
