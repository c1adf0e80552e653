// The shading library of the 3D rasterizer's shade and transparency kernels:
// the colour of one surface sample of a packed triangle, with its material's
// seven texture slots, every light (through its shadow maps) and the
// environment, in the same metallic-roughness model as the CPU renderer.
//
// Thread rule: pure functions of a RasterFrame and the band's sample
// buffers, which do not change while a kernel runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "render/raster/raster_kernels.h"

namespace oxle::render {

// A band's visibility samples: per sample the triangle (-1 none) and its
// barycentrics b1, b2; width x rows samples, row-major.
struct BandSamples {
    std::span<const std::int32_t> tri;
    std::span<const float> bary;
    std::int32_t width = 0;
    std::int32_t rows = 0;
};

// The interpolated vertex normal of band sample (x, y), negated for a back
// face; nothing outside the band or where the sample has no triangle.
std::optional<vec3> sampleNormal(const RasterFrame& f, const BandSamples& band, std::int32_t x, std::int32_t y);

// Premultiplied linear colour and alpha of triangle tri at barycentrics b1,
// b2 (vertex 0 has 1 - b1 - b2), before the frame's opacity and the display
// transform. With neighbours, band sample (x, y) is this sample and its
// neighbours' normals give the normal change for specular anti-aliasing;
// without, the triangle's own values do.
vec4 shadeFrag(const RasterFrame& f, std::int32_t tri, float b1, float b2, const BandSamples* neighbours = nullptr,
               std::int32_t x = 0, std::int32_t y = 0);

}  // namespace oxle::render
