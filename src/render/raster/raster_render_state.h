// What a RasterWgpu keeps between frames for render: the packed frame, the
// level table it was packed with, and the buffers outside the frame
// bindings (emission, readback, shadow-kernel records).
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/device.h"
#include "ox3d/raster_work.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {

struct RasterWgpu::RenderState {
    ox3d::PackedRaster packed;
    std::vector<std::int32_t> levels;
    gpu::Buffer emission;
    std::uint64_t emissionCapacity = 0;
    std::vector<std::byte> zeros;  // clears the emission buffer
    gpu::Buffer readColour, readDepth;
    std::uint64_t readColourCapacity = 0, readDepthCapacity = 0;
    gpu::Buffer shadowParams[2];
};

}  // namespace oxle::render
