// Raster triangles of the CPU renderer: the screen-space record that binning,
// the tile rasterizer, the shader and the backend packing read, and the steps
// that make them from a gathered frame: vertices to clip space, chunks of
// triangles culled and set up, and the set-up of one triangle. Triangles that
// cross the near plane or leave the guard band are only listed here;
// buildRasterTris (raster_build.h) clips them and sets up the pieces with
// setupTriangle.
//
// Thread rule: projectVertices and setupChunks split their work into chunks of
// kRasterChunk on the shared parallelFor pool; each chunk writes only its own
// range of the output, and all read the Frame without locks, so the Frame must
// not change during a call. setupTriangle is safe on any thread.
#pragma once

#include "ox3d/frame.h"
#include "ox3d/vecmath.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ox3d {

// Vertices and triangles per chunk of the parallel steps.
constexpr size_t kRasterChunk = 2048;

// The guard band: triangles reaching past this many times w (in clip x or y)
// are clipped.
constexpr float kGuardBand = 4;

// a / b rounded down (b not 0): the sample and tile tests need whole steps
// left of 0 to land left of 0.
inline int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

// std::llround of v, without the library call: halves away from zero. Only
// for |v| < 2^52 (snapped screen positions in 1/256 steps); NaN and larger
// values go to std::llround.
inline int64_t roundSteps(double v) {
    if (!(__builtin_fabs(v) < 4503599627370496.0)) return std::llround(v);
    const auto t = static_cast<int64_t>(v);  // towards zero, exact here
    const double rest = v - static_cast<double>(t);
    return rest >= 0.5 ? t + 1 : (rest <= -0.5 ? t - 1 : t);
}

// One screen-space triangle. Screen units are sample cells of the raster:
// x = (0.5 x/w + 0.5) width, y = (0.5 y/w + 0.5) height, y not mirrored.
struct RTri {
    std::array<uint32_t, 3> vert{};  // frame vertex indices, in raster order (see flipped)
    uint32_t mat = 0;                // index into the frame's materials
    std::array<float, 3> sx{};       // screen x, snapped to 1/256
    std::array<float, 3> sy{};       // screen y, snapped to 1/256
    std::array<float, 3> sz{};       // clip z / clip w
    std::array<float, 3> invW{};     // 1 / max(clip w, 1e-9)
    float area = 0;                  // twice the snapped screen area, positive
    float lod = 0;                   // texture level-of-detail base; 0 in shadow passes
    float normalVar = 0;             // min(0.25 g, 1), g the squared normal change per output pixel
    float normalSlope = 0;           // sqrt(g)
    // 1/w at screen (x, y) = invWdx x + invWdy y + invWc.
    double invWdx = 0;
    double invWdy = 0;
    double invWc = 0;
    bool flipped = false;  // faced away and kept with vertices 1 and 2 exchanged

    bool operator==(const RTri&) const = default;
};

// The square tiles set-up lists its triangles in as it goes, and how far
// past its box a triangle still counts for a tile (raster units); tileSize 0
// lists nothing.
struct SetupBins {
    int tileSize = 0;
    int tilesX = 0;
    int tilesY = 0;
    int margin = 0;
    bool operator==(const SetupBins&) const = default;
};

// The tiles t touches (its box grown by margin), inclusive and clamped to the
// grid; empty (x0 > x1 or y0 > y1) when none. Floor division, so a triangle
// wholly left of (or below) the raster touches nothing.
struct TileSpan {
    int64_t x0, x1, y0, y1;
};
TileSpan tileSpan(const RTri& t, int tileSize, int tilesX, int tilesY, int margin);

// What one chunk of triangles gives: the triangles that needed no clipping,
// in triangle order, and those the caller must clip, each as (number of
// entries of tris before it, triangle index).
struct Part {
    std::vector<RTri> tris;
    std::vector<std::pair<uint32_t, uint32_t>> deferred;
    // With set-up bins: tile t's triangles (row-major tiles) are entries
    // binStart[t] .. binStart[t + 1] - 1 of binList, indices into tris in
    // increasing order; both empty without.
    std::vector<uint32_t> binStart;
    std::vector<uint32_t> binList;
};

// One vertex on the raster, as setupTriangle works it out from its clip
// position: screen x and y snapped to 1/256, clip z / w, and 1 / w.
struct ScreenVertex {
    float sx = 0, sy = 0, sz = 0, invW = 0;
};

// What triangle set-up reads besides the triangle itself.
struct RasterSetup {
    const Frame* frame = nullptr;  // normals, texture coordinates and ss; triangles for setupChunk
    std::span<const vec4> clip;    // one clip-space vertex per frame vertex
    int width = 0;                 // the raster in samples (the camera's supersampled size, or a shadow map's side)
    int height = 0;
    bool cullBack = true;     // false: every triangle counts as two-sided
    bool shadowPass = false;  // keep both faces, no texture or normal terms, one sample per cell
    SetupBins bins;           // the tiles each chunk lists its triangles in
    // The first vertices on the raster (projectVertices), so a vertex shared
    // by several triangles is worked out once; vertices past the end (the
    // clipper's) are worked out from clip.
    std::span<const ScreenVertex> screen;
};

// clip = viewProj (x, y, z, 1) for every position, in chunks on the pool.
void projectVertices(std::span<const vec3> positions, const mat4& viewProj, std::vector<vec4>& clip);
// The same, and screen gets every vertex on a width x height raster.
void projectVertices(std::span<const vec3> positions, const mat4& viewProj, std::vector<vec4>& clip, int width,
                     int height, std::vector<ScreenVertex>& screen);

// Culls the frame triangles of chunk number `chunk` and sets up those that
// need no clipping into part (replaced), listing them in setup.bins' tiles.
void setupChunk(const RasterSetup& setup, size_t chunk, Part& part);

// setupChunk for every chunk of the frame's triangles, on the pool.
std::vector<Part> setupChunks(const RasterSetup& setup);
// The same into parts, resized to the chunk count; parts kept from an
// earlier call keep their storage, so a warm caller allocates nothing.
void setupChunks(const RasterSetup& setup, std::vector<Part>& parts);

// Fills out for the triangle (i0, i1, i2) of material mat; tri is the source
// triangle's index (for the sample trace). False when the triangle is
// dropped: no area after snapping, a back face that is not two-sided, or no
// sample it could cover.
bool setupTriangle(const RasterSetup& setup, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t mat, bool twoSided,
                   size_t tri, RTri& out);

}  // namespace ox3d
