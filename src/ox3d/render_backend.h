// Handing a prepared 3D frame to the thread's raster backend: the fading
// passes the renderer gives it, the per-thread cache of texture and
// environment tables that survives between frames, and the packing of one
// frame (triangles, materials, lights, shadow maps, bins, parameters) into a
// RasterWork for exactly one backend call.
//
// Thread rule: every rendering thread has its own backend cache, so nothing
// here is locked; renderSceneBackend packs vertices and triangles on the
// shared parallelFor pool, each chunk writing its own range, and calls the
// backend on the calling thread. The frame must not change during a call.
#pragma once

#include "ox3d/frame.h"
#include "ox3d/raster_tris.h"
#include "ox3d/raster_work.h"
#include "ox3d/scene.h"
#include "ox3d/texture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ox3d {

// One region of a fading pass: a box in sample units and the group of the
// fading object inside it (the letters of one text share a group).
struct GpuRegion {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t group = -1;
};

// One pass of fading objects on the GPU path: its raster triangles, their
// box in sample units, the output rows it covers (none while last < first)
// and its regions.
struct GpuPass {
    std::vector<uint32_t> tris;
    vec2 boxMin{1e30f, 1e30f};
    vec2 boxMax{-1e30f, -1e30f};
    int32_t firstRow = 0;
    int32_t lastRow = -1;
    std::vector<GpuRegion> regions;
};

// The seed of a frame's texture-set hash.
inline constexpr uint64_t kTextureHashSeed = 0x7465786;
// Vertices and triangles per parallel packing job.
inline constexpr std::size_t kBackendChunk = 16384;

// What a thread keeps for its raster backend between frames, so that an
// unchanged texture set or environment is neither repacked nor uploaded
// again (the backend recognises the keys).
struct BackendCache {
    uint64_t textureHash = 0;
    std::vector<const Texture*> textures;  // the set the tables were built from; never dereferenced later
    std::vector<uint8_t> texels;           // RGBA8 of every level of every texture held in memory
    std::vector<int32_t> texLevels;        // kLevelInts per level
    std::vector<int32_t> texInfo;          // kTextureInts per texture
    uint64_t envKey = 0;                   // 0: no environment
    std::vector<int32_t> envLevels;        // kLevelInts per level
    std::vector<float> envTexels;          // r, g, b, 0 per texel of every level
    std::vector<float> envSH = std::vector<float>(kEnvCoefficients, 0.0f);
    int32_t envLevelCount = 0;  // prefiltered levels; the full-size image comes after them
    int32_t backgroundLevel = -1;
};

// The calling thread's cache.
BackendCache& backendCache();

// The textures the frame's materials sample, first use first (base,
// metal-rough, normal, occlusion, emissive, roughness, metallic and matte
// slots of each material in order; textures without levels left out), and
// the hash of their ids from kTextureHashSeed.
uint64_t frameTextures(const Frame& frame, std::vector<const Texture*>& out);

// Rebuilds the cache's texture tables when textures or hash differ from the
// cached set, and its environment tables when the frame's environment key
// differs. sharpBackground asks for the environment's full-size image beside
// its prefiltered levels. True when the background is drawn from that image.
bool backendShared(const Frame& frame, std::span<const Texture* const> textures, uint64_t hash, bool sharpBackground);

// Output pixel rows per band of the backend for a supersampled width (the
// per-sample buffers of one band stay near 192 MiB); never below 8 unless
// the picture is lower.
int32_t backendBandRows(int32_t supersample, int32_t sampleWidth, int32_t outHeight);

// Packs the frame into a RasterWork and calls the thread's raster backend
// once with it, outPixels (null: the picture stays on the GPU) and outDepth;
// returns the backend's result. bins holds the triangles of each of
// tilesX x tilesY tiles of tile samples, empty when passes (null for one
// ordinary frame) are given; transparencyPass has the backend draw glass,
// fading surfaces and a visible environment background itself. The caller
// makes sure a backend is installed (an empty one throws
// std::bad_function_call); allocation failures propagate.
bool renderSceneBackend(const Frame& frame, std::span<const RTri> tris, const std::vector<std::vector<uint32_t>>& bins,
                        int tile, int tilesX, int tilesY, const Scene& scene, float* outPixels, float* outDepth,
                        const std::vector<GpuPass>* passes, bool transparencyPass);

}  // namespace ox3d
