// The layer's rectangle in work texels as the effects that draw over the
// layer's own area take it: the bounds' size at the scale, rounded (halves
// away from zero) to at least 2 x 2 texels and centred in the texture.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cmath>

#include "core/model/value.h"
#include "effects/effect_params.h"

namespace oxle::effects {

struct LayerTexels {
    double originX = 0, originY = 0, width = 2, height = 2;
};

inline LayerTexels layerTexels(core::Vec2 boundsSize, double scale, int w, int h) {
    LayerTexels r;
    r.width = atLeast(std::round(boundsSize.x * scale), 2);
    r.height = atLeast(std::round(boundsSize.y * scale), 2);
    r.originX = std::floor((w - r.width) * 0.5);
    r.originY = std::floor((h - r.height) * 0.5);
    return r;
}

}  // namespace oxle::effects
