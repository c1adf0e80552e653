// Shadow maps of the 3D renderer: the light-space depth map of one light (or
// one face of a point light's cube), its cache key, planning it from a frame,
// drawing it on the CPU, and reading a light's visibility from it. Fading
// casters (see-through objects that fade as a whole) let part of the light
// through; glass casts no shadow.
//
// Thread rule: planShadowMap runs on the frame's thread (it appends clipped
// vertices to the frame), so the maps of one frame are planned one after
// another. rasterShadowMap runs its tiles on the shared parallelFor pool, each
// tile writing only its own texels. A map that is no longer pending is
// read-only and may be shared between threads and frames without locks.
#pragma once

#include "ox3d/frame.h"
#include "ox3d/raster_tris.h"
#include "ox3d/vecmath.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ox3d {

// Side of the square tiles a map is drawn in.
constexpr int kShadowTile = 64;
// Depth of a texel nothing covers: reads as lit.
constexpr float kShadowFar = 1e30f;
// What shadowFactor reads a map with: the least w a point may have in the
// light's view, the depth test's slack of perspective maps and of the others,
// and the least softness that filters the footprint (below it, the nearest
// texels' linear weights).
constexpr float kShadowMinW = 1e-6f;
constexpr float kShadowPerspectiveBias = 0.0002f;
constexpr float kShadowOrthoBias = 0.0015f;
constexpr float kShadowMinSoftness = 0.01f;

struct ShadowMap {
    int32_t size = 0;              // side N in texels
    std::vector<float> depth;      // N x N light-space depths (clip z / w), row-major
    std::vector<float> fadeDepth;  // nearest fading caster over the window, windowW x windowH
    std::vector<float> fadeAlpha;  // largest fading coverage over the window
    int32_t windowX = 0;           // the fading window, in texels
    int32_t windowY = 0;
    int32_t windowW = 0;
    int32_t windowH = 0;
    mat4 viewProj;                            // the light's view-projection
    float texelWorld = 0;                     // world size of one texel
    bool perspective = false;                 // spot light or cube face
    int32_t light = -1;                       // index of the light in the frame
    uint64_t key = 0;                         // shadowKey
    bool fading = false;                      // the window is not empty
    bool pending = false;                     // planned, not (completely) drawn
    std::vector<RTri> tris;                   // light-space triangles, freed once drawn
    std::vector<std::vector<uint32_t>> bins;  // triangle indices per tile, emptied once drawn
};

// True for a material whose triangles fade in the shadow pass: it blends and
// its object fades as a whole.
bool fadingCaster(const GMat& material);

// The matte coverage of material at world point p: 1 without a matte
// texture; 0 when the projection is behind; matteOutside outside the matte.
float matteCoverage(const GMat& material, const vec3& p);

// The cache key of the map of light (face 0..5 of a point light's cube, -1
// otherwise) at size x size texels: equal keys mean equal maps.
uint64_t shadowKey(const Frame& frame, int light, int size, int face);

// A new map of the light, planned and pending: its view, its triangles
// (without those of the light's own object) and their tile bins.
std::shared_ptr<ShadowMap> planShadowMap(Frame& frame, int light, int size, int face);

// Draws the planned map. Tiles not yet started when *cancel (may be null) is
// set are skipped; the map then stays pending, since skipped texels read as
// lit. The triangles and bins are released either way.
void rasterShadowMap(const Frame& frame, ShadowMap& map, const std::atomic<bool>* cancel);

// Maps kept between frames: the process-wide cache of maps drawn on the CPU
// (under its own lock; emptied as a whole before it would grow past
// kShadowCacheLimit maps), and each thread's list of maps planned for its
// raster backend (at most kShadowCacheLimit, the oldest dropped first).
constexpr size_t kShadowCacheLimit = 48;

// The cached map of key, or null.
std::shared_ptr<ShadowMap> cachedShadowMap(uint64_t key);
// Stores a finished map under its key, replacing one another thread stored
// meanwhile; a pending (unfinished or cancelled) map is never stored.
void cacheShadowMap(const std::shared_ptr<ShadowMap>& map);
// How many maps the cache holds.
size_t cachedShadowMapCount();
// Empties the cache.
void clearShadowCache();

// The calling thread's planned map of key, or null.
std::shared_ptr<ShadowMap> plannedShadowMap(uint64_t key);
// Appends map to the calling thread's planned maps.
void addPlannedShadowMap(std::shared_ptr<ShadowMap> map);
// How many maps the calling thread has planned.
size_t plannedShadowMapCount();

// The light's visibility at world point p from the map: 0 in full shadow to 1
// lit, filtered over the light's soft footprint and scaled by its strength.
float shadowFactor(const ShadowMap& map, const vec3& p, const Light& light);

}  // namespace ox3d
