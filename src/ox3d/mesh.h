// The triangle mesh the 3D renderer draws, the builder the extrusion code
// writes into, and the process-wide serial numbers that name meshes.
// A finished mesh is immutable and may be read from any thread; a Builder
// belongs to one thread at a time. Serial::next is safe on any thread.
#pragma once

#include "ox3d/vecmath.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ox3d {

struct Serial {
    // 1, 2, 3 ... for the life of the process; 0 never names anything.
    static uint64_t next();
};

// A range of a mesh's indices drawn with one surface group's material:
// 0 front cap, 1 bevel, 2 side, 3 back cap.
struct MeshPart {
    int32_t first = 0;
    int32_t count = 0;
    int32_t group = 0;
};

// Every construction, copy and assignment takes a fresh id, so caches keyed
// by id never confuse two contents.
struct Mesh {
    uint64_t id = Serial::next();
    std::vector<vec3> positions;
    std::vector<vec3> normals;
    std::vector<vec2> uvs;
    std::vector<uint32_t> indices;
    std::vector<MeshPart> parts;
    AABB bounds;
    std::vector<int32_t> vertexGlyph;  // glyph number per vertex, -1 for none
    std::vector<vec3> glyphPivots;     // per glyph
    std::vector<int32_t> glyphWords;   // per glyph
    std::vector<int32_t> glyphLines;   // per glyph

    Mesh() = default;
    Mesh(const Mesh& other);
    Mesh(Mesh&& other) noexcept;
    Mesh& operator=(const Mesh& other);
    Mesh& operator=(Mesh&& other) noexcept;
    ~Mesh() = default;

    // Appends three fresh vertices and their triangle; parts, bounds and
    // vertexGlyph are the caller's to keep up to date.
    void addTri(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& n0, const vec3& n1, const vec3& n2,
                const vec2& t0, const vec2& t1, const vec2& t2);
};

inline constexpr int kSurfaceGroups = 4;

struct Builder {
    Mesh mesh;                                                // vertices written so far; indices and parts stay empty
    std::array<std::vector<int32_t>, kSurfaceGroups> groups;  // vertex indices per surface group
    AABB uvBox;                                               // reference box of the caps' planar texture coordinates
    int32_t glyphNumber = -1;                                 // stamped on every new vertex

    // Appends three fresh vertices to surface group (0 to 3; any other group
    // throws std::out_of_range).
    void tri(int group, const vec3& p0, const vec3& p1, const vec3& p2, const vec3& n0, const vec3& n1, const vec3& n2,
             const vec2& t0, const vec2& t1, const vec2& t2);
};

// Appends from's vertices (moved by dz along z) and group lists, with its
// indices shifted past to's vertices.
void appendBuilder(Builder& to, const Builder& from, float dz = 0);

// Moves the builder's vertices into a new mesh with one part per non-empty
// group, in group order, and its bounds. The builder is left without
// vertices or group lists; its uvBox and glyphNumber stay.
std::shared_ptr<const Mesh> finishMesh(Builder& builder);

// Lets the outline builders extrude separate pieces of one outline on
// several threads (on from the start). Meshes already built stay as they are.
extern std::atomic<bool> g_partsParallel;
void setMeshPartsParallel(bool on);

}  // namespace ox3d
