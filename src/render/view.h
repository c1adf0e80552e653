// What a Renderer draws for: the target's size, the map from composition
// space to target pixels and the switches that choose between a quick
// preview and the final picture.
// Thread rule: a plain value.
#pragma once

#include <array>
#include <cstdint>

namespace oxle::render {

struct View {
    std::int32_t width = 0;  // target pixels
    std::int32_t height = 0;
    // Composition space to target pixels: x' = a x + c y + e, y' = b x + d y + f.
    std::array<double, 6> transform{1, 0, 0, 1, 0, 0};
    double resolution = 1.0;  // raster scale of bitmap sources
    bool drawBackground = true;
    // A preview: sources do not wait for slow results and 3D may answer
    // progressively. False where the final picture is wanted.
    bool interactive = true;
    bool useProxies = false;
};

}  // namespace oxle::render
