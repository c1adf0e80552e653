// Keys of extruded meshes (64-bit hashes of everything their geometry
// depends on) and the three process-wide mesh caches. Every function is safe
// on any thread: each cache has its own mutex, held only for a lookup or an
// insertion, never while a mesh is built.
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/scene.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace ox3d {

// The program's own offset basis of its 64-bit FNV-1a hashes.
inline constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
// 64-bit FNV-1a over the bytes before the first zero byte.
uint64_t stringHash(std::string_view text);
// The same FNV-1a over the bytes of floats, each in little-endian order,
// continuing from hash (the basis for a fresh hash, which is then also the
// hash of no floats).
uint64_t floatBytesHash(std::span<const float> values, uint64_t hash = kHashBasis);
// h xor (v + golden ratio + (h << 6) + (h >> 2)).
uint64_t hashCombine(uint64_t h, uint64_t v);

// The key of a text mesh; singleMaterial does not enter.
uint64_t textParamsHash(const TextParams& params);
// The key of a shape mesh with the extrusion fields of text. An outline
// read from an SVG file (type 6) keys by its path and, when it can be read,
// its modification time.
uint64_t shapeParamsHash(const ShapeParams& shape, const TextParams& text);
// The outline-cache keys of an outline mesh (with its optional reference
// box) and of a glyph-set mesh for the caller's key; 0 when the caller's key
// is 0, which means the mesh is not cached.
uint64_t outlineMeshKey(uint64_t callerKey, const TextParams& params, const AABB* box);
uint64_t glyphSetMeshKey(uint64_t callerKey, const TextParams& params);

enum class MeshCache { Outline, Shape, Text };
using MeshPtr = std::shared_ptr<const Mesh>;

// The cached mesh of key, or build()'s mesh, stored under key (replacing a
// mesh another thread stored meanwhile). A full cache is emptied before the
// insertion. Key 0 of the outline cache neither reads nor writes it.
MeshPtr cachedMesh(MeshCache cache, uint64_t key, const std::function<MeshPtr()>& build);
size_t meshCacheSize(MeshCache cache);
bool meshCacheContains(MeshCache cache, uint64_t key);

void outlineMeshCacheClear();

}  // namespace ox3d
