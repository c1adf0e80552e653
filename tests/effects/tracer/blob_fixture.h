// A Tracer fixture: three soft bright blobs of different sizes on a dark
// colour ramp, linear premultiplied, shared by the effect test and fx-shot.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpu/texel.h"

namespace oxle::effects::tracer::testing {

inline gpu::Float4 threeBlobsAt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
    struct Spot {
        float cx, cy, r;
    };
    constexpr Spot kSpots[] = {{0.25f, 0.35f, 0.14f}, {0.7f, 0.3f, 0.09f}, {0.55f, 0.75f, 0.06f}};
    float light = 0;
    for (const Spot& s : kSpots) {
        const float d = std::hypot((u - s.cx) * static_cast<float>(w) / static_cast<float>(h), v - s.cy) / s.r;
        light = std::max(light, std::clamp(1.4f - d, 0.0f, 1.0f));
    }
    return {0.05f + 0.1f * u + 0.85f * light, 0.06f + 0.05f * v + 0.8f * light, 0.12f + 0.75f * light, 1.0f};
}

}  // namespace oxle::effects::tracer::testing
