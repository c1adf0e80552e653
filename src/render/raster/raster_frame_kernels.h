// The frame kernels of the 3D rasterizer on the compute device: visibility,
// shade, transparency, resolve, emission source, fade compose and shadow,
// and the exact integer edge functions they share.
//
// Thread rule: registration is safe on any thread; the edge functions are
// pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/kernel.h"

namespace oxle::render {

// A triangle's edge functions on the fixed-point grid (8 fraction bits):
// edge i lies opposite corner i. Degenerate (not positive area) triangles
// have valid false and cover nothing.
struct EdgeTriangle {
    std::array<std::int64_t, 3> a{}, b{}, c{};
    std::int64_t area = 0;
    bool valid = false;
};

// Corners in grid units (samples or map texels), rounded to 1/256.
EdgeTriangle edgeSetup(const std::array<float, 3>& xs, const std::array<float, 3>& ys);
// Whether point (px, py), in 1/256 units, is inside under the top-left rule;
// weights receives e_i / area.
bool edgeInside(const EdgeTriangle& t, std::int32_t px, std::int32_t py, std::array<float, 3>& weights);

// A buffer of bind group 0's slot as elements of T.
template <class T>
std::span<T> slotSpan(const gpu::Workgroup& wg, std::uint32_t slot) {
    const std::span<std::byte> bytes = wg.group(0).bytes(slot);
    return {reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T)};
}

// Adds the seven frame kernels to the device's catalogue (once a process),
// with the depth-of-field, lens-depth and bloom kernels.
void registerRasterFrameKernels();
void registerRasterDofKernels();    // raster_dof.cpp
void registerRasterBloomKernel();   // raster_bloom.cpp

}  // namespace oxle::render
