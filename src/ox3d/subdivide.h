// Deformers of 3D objects made ready for a frame: an object's bend settings
// turned into a chain of TextDeform records measured against its layout
// box, and the mesh subdivided finely enough along the way for the chain to
// bend it smoothly. Subdivided meshes are kept in one small process-wide
// cache that holds its sources only weakly.
//
// Thread rule: every function is safe on any thread. The cache's mutex is
// held for a look-up or an insertion, never while a mesh is subdivided, so
// two threads may subdivide the same mesh at once (both results are good).
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/scene.h"
#include "ox3d/text_deform.h"
#include "ox3d/vecmath.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace ox3d {

// Prepares the object's bend and then each of its bends against its layout
// box (its bounds, or box when those are empty). unitScale turns lengths of
// that box into mesh units. Each setting that acts adds one record and may
// subdivide the mesh further; the result is the mesh to draw. With no
// record, first and rest are left as they were; otherwise first is the first
// record and rest holds the others, chained in order through next (rest must
// not change while the chain is used).
std::shared_ptr<const Mesh> setupDeform(const SceneObject& object, const AABB& box, float unitScale,
                                        std::shared_ptr<const Mesh> mesh, TextDeform& first,
                                        std::vector<TextDeform>& rest);

// A copy of mesh whose edges longer than step are halved, in at most 10
// passes (lengths in 3D, or along x only when threeD is false). Results are
// cached by source mesh, exact step and flag; a null mesh gives null.
std::shared_ptr<const Mesh> subdivideAlongX(const std::shared_ptr<const Mesh>& mesh, float step, bool threeD);

// One cached subdivision: the source is held weakly, so a source that is
// gone never matches again.
struct SubdivisionEntry {
    std::weak_ptr<const Mesh> source;
    float step = 0;
    bool threeD = false;
    std::shared_ptr<const Mesh> result;
};

inline constexpr size_t kSubdivisionCacheEntries = 24;

size_t subdivisionCacheSize();
void subdivisionCacheClear();

}  // namespace ox3d
