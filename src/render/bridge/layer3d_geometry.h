// Geometry and identity of 3D layers: the key that tells whether a flat
// layer's card can be reused, 2D outlines flattened into closed polylines in
// 3D units with a content hash, and the meshes of the 3D primitives.
//
// Thread rule: pure functions of their arguments, safe on any thread.
#pragma once

#include "canvas/path.h"
#include "core/eval/scene.h"
#include "ox3d/mesh.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oxle::render {

// The layer's content hash with everything that only places its card in 3D
// made neutral, then "|"; a card that depends on its surroundings (a track
// matte of a 2D layer, or an effect with layer inputs) also keys on the
// matrix that places it, as nine "%.6g|" numbers.
std::string cardKey(const core::SceneLayer& layer);

// Every contour of path, closed, as a polyline of points scaled by 0.01 with
// y turned up; contours of fewer than three points are left out. hash
// becomes the FNV-1a hash of the kept points' float bytes.
std::vector<std::vector<ox3d::vec2>> flatten(const canvas::Path& path, std::uint64_t& hash);

// Appends the triangle to mesh, turned so that it faces the way its vertex
// normals point; a triangle of no area is dropped.
void orientedTri(ox3d::Mesh& mesh, const ox3d::vec3& p0, const ox3d::vec3& p1, const ox3d::vec3& p2,
                 const ox3d::vec3& n0, const ox3d::vec3& n1, const ox3d::vec3& n2, const ox3d::vec2& uv0,
                 const ox3d::vec2& uv1, const ox3d::vec2& uv2);

// The mesh of a primitive layer (cube, sphere, cylinder, cone, torus,
// capsule, pyramid) in layer units around its centre, y down, with one part
// for material slot 0; an unknown shape gives a mesh without triangles.
std::shared_ptr<const ox3d::Mesh> primitiveMesh(const core::ScenePrimitive& primitive);

}  // namespace oxle::render
