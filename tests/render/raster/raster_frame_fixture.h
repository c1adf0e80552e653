// A CPU renderer's frame as the GPU rasterizer receives it: handed to a
// raster backend by renderSceneBackend, packed, and laid out in the
// bindings the kernels read (texels, environment, the combined shadow maps
// and the card store of card textures), with a RasterFrame over them. The
// shading tests and the material sheet compare the kernel library with the
// CPU shading on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "ox3d/frame.h"
#include "ox3d/raster_tris.h"
#include "ox3d/raster_work.h"
#include "render/raster/raster_kernels.h"

namespace oxle::render::testing {

struct PackedFrame {
    ox3d::RasterWork work;
    ox3d::PackedRaster packed;
    std::vector<std::uint32_t> texels;  // RGBA8, one word a texel
    std::vector<float> env;             // four floats a texel
    std::vector<float> shadows;
    std::vector<std::uint32_t> cards;  // two words of half floats a texel

    RasterFrame view() const;
};

// Packs frame with its raster triangles (triangle i of the packed scene is
// tris[i]) on the calling thread's backend path. Card textures (see
// makeCard) go to the card store as half floats of their linear colour.
std::unique_ptr<PackedFrame> packFrame(const ox3d::Frame& frame, std::span<const ox3d::RTri> tris);

// Marks a texture with levels as a card of the GPU rasterizer.
void makeCard(ox3d::Texture& texture);

// A w x h texture (with a fresh id and its mip chain) of the RGBA codes
// rgba(x, y) gives.
std::shared_ptr<ox3d::Texture> texture(int w, int h, bool srgb,
                                       const std::function<std::array<int, 4>(int, int)>& rgba);

// Appends a square of side 2 half at height y facing +y (two triangles of
// material mat, texture coordinates 0 to 1 over it) and widens the bounds.
void addSquare(ox3d::Frame& frame, std::uint32_t mat, float half, float y);

// A fresh texture id, so that the backend's texture cache tells test
// textures apart.
std::uint64_t textureId();

// A raster triangle of frame triangle t (no screen data), kept in the
// frame's winding or, flipped, with vertices 1 and 2 exchanged.
ox3d::RTri rasterTri(const ox3d::Frame& frame, std::uint32_t t, bool flipped = false);

}  // namespace oxle::render::testing
