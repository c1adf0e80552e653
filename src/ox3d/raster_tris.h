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
constexpr size_t kRasterChunk = 8192;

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

// What one chunk of triangles gives: the triangles that needed no clipping,
// in triangle order, and those the caller must clip, each as (number of
// entries of tris before it, triangle index).
struct Part {
    std::vector<RTri> tris;
    std::vector<std::pair<uint32_t, uint32_t>> deferred;
};

// What triangle set-up reads besides the triangle itself.
struct RasterSetup {
    const Frame* frame = nullptr;  // normals, texture coordinates and ss; triangles for setupChunk
    std::span<const vec4> clip;    // one clip-space vertex per frame vertex
    int width = 0;                 // the raster in samples (the camera's supersampled size, or a shadow map's side)
    int height = 0;
    bool cullBack = true;     // false: every triangle counts as two-sided
    bool shadowPass = false;  // keep both faces, no texture or normal terms, one sample per cell
};

// clip = viewProj (x, y, z, 1) for every position, in chunks on the pool.
void projectVertices(std::span<const vec3> positions, const mat4& viewProj, std::vector<vec4>& clip);

// Culls the frame triangles of chunk number `chunk` and sets up those that
// need no clipping into part (replaced).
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
