// The raster triangles of a whole frame and their tiles: every frame
// triangle turned into screen-space raster triangles (culled, clipped
// against the near plane and the guard band, set up), the lists of
// triangles that touch each screen tile, the tile grids the CPU and GPU
// paths bin with, and the calling thread's raster backend.
//
// Thread rule: buildRasterTris runs its vertex and chunk steps on the shared
// parallelFor pool and clips on the calling thread, which alone appends
// vertices to the frame; one frame is never built by two callers at once.
// binTiles is safe on any thread. The raster backend belongs to the thread
// that installed it.
#pragma once

#include "ox3d/frame.h"
#include "ox3d/raster_tris.h"
#include "ox3d/vecmath.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ox3d {

// Fills out (replaced) with the raster triangles of every frame triangle on
// a width x height raster, in the frame's triangle order; a clipped triangle
// is replaced in place by the fan of its clipped polygon, whose vertices are
// appended to the frame. useMaterialSides: a clockwise triangle is kept only
// when its material is double-sided; otherwise every triangle counts as
// double-sided. shadowPass: a shadow map's triangles (both faces kept, no
// texture or normal terms, one sample per cell).
// lists, when given with a grid, also gets the triangles' tile lists from the
// set-up (see SetupTileLists).
struct SetupTileLists;
void buildRasterTris(Frame& frame, const mat4& viewProj, int width, int height, bool useMaterialSides,
                     std::vector<RTri>& out, bool shadowPass, SetupTileLists* lists = nullptr);

// The tile lists set-up makes, chunk by chunk, so no binning pass is needed:
// tile t lists, for each part p in turn, the part's entries for t, each plus
// first[p] (the place of the part's first triangle in the frame's list), which
// is what binTiles lists for the grid. parts is empty when the frame had
// triangles to clip: those frames are binned with binTiles. The parts belong
// to the calling thread and stay until its next buildRasterTris with lists.
struct SetupTileLists {
    SetupBins grid;
    std::span<const Part> parts;
    std::vector<uint32_t> first;
};

// The square tiles a raster is binned into, and how far past its box a
// triangle still counts for a tile (raster units).
struct TileGrid {
    int tileSize = 48;
    int tilesX = 1;
    int tilesY = 1;
    int margin = 0;
};

// The CPU tiles of a width x height sample raster: 48 samples wide, with a
// margin of ss samples, doubled for the wide reconstruction filter (1).
TileGrid cpuTileGrid(int width, int height, int ss, int filter);

// The GPU tiles: 12, 24 or 48 samples by the number of triangles an average
// 48 x 48 area holds (above 512, above 64, else), no margin.
TileGrid gpuTileGrid(size_t triangleCount, int width, int height);

// bins (replaced) becomes tilesX x tilesY lists, row-major, of the indices of
// the triangles whose box, grown by margin, touches the tile; each list in
// increasing order.
void binTiles(std::span<const RTri> tris, int tileSize, int tilesX, int tilesY,
              std::vector<std::vector<uint32_t>>& bins, int margin);

// The GPU rasterizer's frame record, packed from a prepared frame.
struct RasterWork;

// Renders a packed frame into colour (four floats a pixel; null: the picture
// stays on the GPU) and depth (one float a pixel; null: none wanted); false
// when it could not take the frame.
using RasterBackend = std::function<bool(const RasterWork& work, float* colour, float* depth)>;

// Installs fn as the calling thread's raster backend, replacing (and
// destroying) the one there; an empty function clears it.
void setRasterBackend(RasterBackend fn);

// The calling thread's raster backend; empty when none is installed.
const RasterBackend& rasterBackend();

}  // namespace ox3d
