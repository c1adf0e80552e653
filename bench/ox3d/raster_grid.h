// The frame the raster benchmarks draw: a grid of quads already in clip
// space.
#pragma once

#include "ox3d/frame.h"

#include <cstdint>

namespace oxle::bench {

// A side x side grid of quads filling the view of a 1920 x 1080 camera at
// supersample 2, a few samples per triangle.
inline void fillGrid(ox3d::Frame& frame, int side) {
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(side);
            const float v = static_cast<float>(y) / static_cast<float>(side);
            frame.positions.push_back({2 * u - 1, 2 * v - 1, 0.1f * u * v});
            frame.normals.push_back({0.1f * u, 0.1f * v, 1});
            frame.uvs.push_back({u, v});
        }
    const auto at = [side](int x, int y) { return static_cast<uint32_t>(y * (side + 1) + x); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            frame.indices.insert(frame.indices.end(),
                                 {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    frame.triMaterials.assign(frame.indices.size() / 3, 0);
    frame.materials.resize(1);
    frame.width = 1920;
    frame.height = 1080;
    frame.ss = 2;
    frame.sampleWidth = 3840;
    frame.sampleHeight = 2160;
}

}  // namespace oxle::bench
