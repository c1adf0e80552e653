/*
 * Turns mesh parameters into 64-bit keys and keeps finished meshes under them in three separate
 * caches. The key functions fold one field after another into a running hash, so the order of the
 * fields matters as well as their values. A lookup compares keys and no parameters, so a field
 * that shapes the geometry but is left out of its key function would bring back a mesh built for
 * other settings.
 */
#include "ox3d/mesh_cache.h"

#include <bit>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace ox3d {

namespace {

uint64_t floatBits(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t intBits(int64_t v) { return static_cast<uint64_t>(v); }

uint64_t combineFloats(uint64_t h, std::initializer_list<float> values) {
    for (float v : values) h = hashCombine(h, floatBits(v));
    return h;
}

// Packs both settings into one number: profile 2 with 5 segments gives 2 + 31 * 5 = 157. Pairs
// stay distinct while the profile lies in 0 to 30.
uint64_t bevelKind(const TextParams& p) {
    return intBits(static_cast<int64_t>(p.bevelProfile) + 31 * static_cast<int64_t>(p.bevelSegments));
}

struct Cache {
    size_t limit = 0;
    std::mutex mutex;
    std::unordered_map<uint64_t, MeshPtr> meshes;
};

Cache& cacheOf(MeshCache which) {
    static Cache outline{1025, {}, {}};
    static Cache shape{49, {}, {}};
    static Cache text{49, {}, {}};
    switch (which) {
        case MeshCache::Outline: return outline;
        case MeshCache::Shape: return shape;
        case MeshCache::Text: break;
    }
    return text;
}

}  // namespace

constexpr uint64_t kHashPrime = 0x100000001B3ull;

uint64_t stringHash(std::string_view text) {
    uint64_t h = kHashBasis;
    for (char c : text) {
        if (c == '\0') break;
        // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, and
        // the hash would differ between platforms.
        h = (h ^ static_cast<unsigned char>(c)) * kHashPrime;
    }
    return h;
}

uint64_t floatBytesHash(std::span<const float> values, uint64_t hash) {
    for (float v : values) {
        const auto bits = std::bit_cast<uint32_t>(v);
        // Shifting takes the low byte first whatever the machine's byte order: 1.0f (0x3F800000)
        // feeds 00, 00, 80, 3F.
        for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((bits >> shift) & 0xFFu)) * kHashPrime;
    }
    return hash;
}

uint64_t hashCombine(uint64_t h, uint64_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }

uint64_t textParamsHash(const TextParams& p) {
    uint64_t h = hashCombine(stringHash(p.text), stringHash(p.font));
    h = combineFloats(h, {p.size, p.depth, p.bevelWidth, p.bevelDepth});
    h = hashCombine(h, intBits(p.bevelSegments));
    h = hashCombine(h, intBits(p.bevelProfile));
    h = combineFloats(h, {p.midExpand, p.tracking, p.lineSpacing});
    return hashCombine(h, intBits(p.align));
}

uint64_t shapeParamsHash(const ShapeParams& s, const TextParams& t) {
    constexpr uint64_t kShapeSeed = 0x5348415045ull;  // "SHAPE"
    constexpr int kSvgShape = 6;
    uint64_t h = hashCombine(kShapeSeed, intBits(s.type));
    if (s.type == kSvgShape) {
        h = hashCombine(h, stringHash(s.svgPath));
        std::error_code ec;
        const auto stamp = std::filesystem::last_write_time(s.svgPath, ec);
        // A time that cannot be read adds nothing to the hash instead of throwing; an edit that
        // moves the file's time gives a new key.
        if (!ec) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(stamp.time_since_epoch()).count();
            h = hashCombine(h, static_cast<uint64_t>(ns));
        }
    }
    h = combineFloats(
        h, {s.width, s.height, s.roundness, s.starInner, s.arrowNotch, s.triApex, t.depth, t.bevelWidth, t.bevelDepth});
    h = hashCombine(h, intBits(s.starPoints));
    h = hashCombine(h, intBits(s.sides));
    h = hashCombine(h, intBits(t.bevelSegments));
    return hashCombine(h, intBits(t.bevelProfile));
}

// The outline's points are not hashed here, so the caller's key must change whenever they do.
uint64_t outlineMeshKey(uint64_t callerKey, const TextParams& p, const AABB* box) {
    if (callerKey == 0) return 0;
    uint64_t h = combineFloats(callerKey, {p.depth, p.bevelWidth, p.bevelDepth});
    if (box) h = combineFloats(h, {box->min.x, box->min.y, box->max.x, box->max.y});
    return hashCombine(h, bevelKind(p));
}

uint64_t glyphSetMeshKey(uint64_t callerKey, const TextParams& p) {
    if (callerKey == 0) return 0;
    // Sets glyph-set meshes apart from outline meshes with the same caller key, as both kinds
    // share the outline cache.
    uint64_t h = hashCombine(callerKey, 0x9E3779B97F4A7C15ull);
    h = combineFloats(h, {p.depth, p.bevelWidth, p.bevelDepth});
    return hashCombine(h, bevelKind(p));
}

MeshPtr cachedMesh(MeshCache which, uint64_t key, const std::function<MeshPtr()>& build) {
    if (which == MeshCache::Outline && key == 0) return build();
    Cache& cache = cacheOf(which);
    {
        std::lock_guard lock(cache.mutex);
        const auto it = cache.meshes.find(key);
        if (it != cache.meshes.end()) return it->second;
    }
    // No lock is held here, so two threads that miss the same key may both build; each returns its
    // own mesh and the later store stays. If build throws, the cache is unchanged.
    MeshPtr mesh = build();
    // A null result is not stored, so the next call with this key builds again.
    if (!mesh) return mesh;
    std::lock_guard lock(cache.mutex);
    // Dropping everything at once costs no bookkeeping per use; meshes handed
    // out live on in their holders.
    if (cache.meshes.size() >= cache.limit) cache.meshes.clear();
    cache.meshes.insert_or_assign(key, mesh);
    return mesh;
}

size_t meshCacheSize(MeshCache which) {
    Cache& cache = cacheOf(which);
    std::lock_guard lock(cache.mutex);
    return cache.meshes.size();
}

bool meshCacheContains(MeshCache which, uint64_t key) {
    Cache& cache = cacheOf(which);
    std::lock_guard lock(cache.mutex);
    return cache.meshes.contains(key);
}

// Meshes held elsewhere survive through their shared pointers, and a build still running may store
// its mesh after the clearing.
void outlineMeshCacheClear() {
    Cache& cache = cacheOf(MeshCache::Outline);
    std::lock_guard lock(cache.mutex);
    cache.meshes.clear();
}

}  // namespace ox3d
