// Textures of the 3D engine: 8-bit RGBA pictures with a mip chain, sampled on
// the CPU with repeat addressing, the sRGB transfer functions, decoding of
// image files, and the one process-wide texture cache.
//
// Thread rule: a Texture is filled by one thread and is immutable once
// shared (shared_ptr<const Texture>); sampling takes no lock. Every cache
// function is safe on any thread (g_texMutex guards the map).
#pragma once

#include "ox3d/vecmath.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ox3d {

struct TexLevel {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, rows top first as the file stores them
};

struct Texture {
    std::vector<TexLevel> levels;  // level 0 is the full picture
    uint64_t id = 0;
    bool srgb = false;      // R, G and B are sRGB codes
    bool hasAlpha = false;  // the file had an alpha channel
    int32_t gpuWidth = 0;   // set for cards uploaded to the GPU rasterizer
    int32_t gpuHeight = 0;
    int32_t gpuLayer = 0;

    // Keeps level 0 and rebuilds the chain below it: integer averages of
    // 2 x 2 texels, at most 17 levels in all.
    void buildMips();
    // Straight linear RGBA at (u, v), lod in mip levels (0 full size); opaque
    // white for a texture without levels.
    vec4 sample(float u, float v, float lod) const;
};

inline constexpr int kMaxTexLevels = 17;

// Linear value of each sRGB code, filled by initColorLUTs.
extern std::array<float, 256> g_srgbLUT;
extern std::once_flag g_lutOnce;
void initColorLUTs();

float linearToSrgb(float x);

// Bilinear fetch from one level with repeat addressing.
vec4 bilinear(const TexLevel& level, float u, float v, bool srgb);

// Decodes an encoded image (any format the decoder reads, never flipped);
// null on failure. Nothing is cached.
std::shared_ptr<Texture> textureFromMemory(const uint8_t* data, size_t size, bool srgb, std::string* error = nullptr);

// Cached load of an image file under the key path + "|s" or "|l". A failed
// load is cached as null and reported once on the standard error stream.
std::shared_ptr<const Texture> textureFromFile(const std::string& path, bool srgb);

struct CachedTexture {
    std::shared_ptr<const Texture> tex;
    double lastUse = 0;
};

extern std::unordered_map<std::string, CachedTexture> g_texCache;
extern std::mutex g_texMutex;

void textureCacheRegister(const std::string& key, std::shared_ptr<const Texture> tex);
std::shared_ptr<const Texture> textureCacheGet(const std::string& key);
// True when the cache has an entry for key, even a null one.
bool textureCacheHas(const std::string& key);
void textureCacheErase(const std::string& key);
// Drops entries last used before t, except card and model pictures; returns
// how many were dropped.
size_t textureCacheReleaseUnusedSince(double t);

// The steady clock in seconds: the time base of every cache's last use.
double cacheClock();

}  // namespace ox3d
