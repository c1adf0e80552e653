// Deformation of 3D text and shapes as their vertices are placed in a frame
// (bend, twist, noise displacement, sphere wrap and the jelly that follows
// the object's motion), the 3D noise behind the displacement, the text
// animator's per-glyph follower delays and its hashes, and the vertex worker
// that transforms one chunk of a mesh's vertices into the frame's lists.
// Every function is pure and safe on any thread; a chain must not change
// while it is applied.
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/scene.h"
#include "ox3d/vecmath.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ox3d {

// One prepared deformer. Deformers form a chain through next and act in
// chain order; only enabled records act. Kinds above 5 act as 4, negative
// kinds as 1.
struct TextDeform {
    uint8_t enabled = 0;
    int32_t kind = 0;          // 0 bend, 1 twist, 2 noise displacement, 3 and 4 wrap, 5 jelly
    float angle = 0;           // bend or twist angle over the whole length, radians
    float x0 = 0;              // centre of the bounds along x; bend and twist start there
    float cy = 0;              // centre of the bounds in y and z: the axis of twist and wrap;
    float cz = 0;              // the jelly's centre is (x0, cy, cz)
    float length = 0;          // length along x (bend, twist, wrap); the jelly's reach
    float strength = 0;        // noise displacement, or the wrap's blend 0..1
    float frequency = 1;       // noise frequency; the wrap's direction sign +1 or -1
    float time = 0;            // noise evolution
    float persistence = 0.5f;  // noise amplitude factor per octave
    float height = 1;          // height along y (wrap)
    vec3 lag;                  // jelly: the lagging displacement
    vec3 spin;                 // jelly: rotation vector, axis times angle
    float squash = 1;          // jelly: scale factor
    const TextDeform* next = nullptr;

    // Deforms one vertex in place through this record and the rest of the
    // chain. A unit normal stays unit length; where a deformation flattens
    // the surface (or an angle, length or frequency is zero) it is kept.
    void apply(vec3& position, vec3& normal) const;
    // The jelly-deformed point; a reach below 1e-6 counts as 1e-6.
    vec3 rubber(const vec3& point) const;
};

// Fractal 3D gradient noise of up to three octaves, about -1..1.
float turbulence3(const vec3& point, float time, float phase, float persistence);

// A seeded permutation of 0 ... n - 1, the same for the same n and seed;
// empty for n below 1. The seed is wide so that seed + 1 and seed + 2 of any
// animator seed stay exact.
std::vector<int> makePerm(int n, int64_t seed);

// One start delay per glyph of mesh for the animator side's follower mode.
void followerOffsets(const AnimSide& side, const Mesh& mesh, std::vector<float>& out);

// The two keys of one animator side: what changes when glyphs start
// (follower, seed, delay, start) and what changes what they do (the eight
// animated channels).
struct AnimatorHash {
    uint64_t timing = 0;
    uint64_t params = 0;
};
AnimatorHash animatorHash(const AnimSide& side);

// The vertices one call of the vertex worker transforms.
inline constexpr int kVertexChunk = 4096;

// One mesh on its way into a frame's vertex lists. The output arrays belong
// to the caller and hold at least base + vertex count entries; positions and
// normals are required, uvs and parts may be null (not written).
struct VertexJob {
    const Mesh* mesh = nullptr;
    const mat4* placement = nullptr;    // optional: places the mesh in the space the chain works in
    const TextDeform* chain = nullptr;  // optional: acts when its first record is enabled
    mat4 world;                         // the object's world matrix
    vec3* positions = nullptr;
    vec3* normals = nullptr;
    vec2* uvs = nullptr;
    int64_t* parts = nullptr;  // the vertex's glyph, 0 when the mesh has none per vertex
    size_t base = 0;           // the frame's first new vertex
};

// Chunks of kVertexChunk vertices the job's mesh takes.
int vertexChunkCount(const VertexJob& job);
// Transforms and stores the vertices of one chunk; writes nothing else, so
// chunks may run concurrently.
void transformVertexChunk(const VertexJob& job, int chunk) noexcept;
// Every chunk of the job, one chunk per job of the shared parallelFor pool.
void transformVertices(const VertexJob& job);

}  // namespace ox3d
