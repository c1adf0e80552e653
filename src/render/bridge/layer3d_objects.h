// Objects of 3D layers, the pure steps: the extrusion settings of extruded
// layers, the forced surface of flat layers whose material needs a mesh, the
// tube of a 3D polyline (its key, spine clean-up, frames and mesh), the
// gradient texture of tubes and primitives, and particles turned into splats.
// The bridge's own steps (cards, the mesh cache, materials with layer
// pictures) live in Engine3D.
//
// Thread rule: pure functions of their arguments except gradientTexture,
// whose texture cache locks itself; safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/eval/particles.h"
#include "core/eval/scene.h"
#include "core/model/path_helpers.h"
#include "ox3d/mesh.h"
#include "ox3d/scene.h"
#include "render/bridge/engine3d.h"

namespace oxle::render::engine3d_detail {

// The depth and bevel of an extruded layer in 3D units on the prototype's
// text settings; a layer without depth gets the thin slab of 0.0001.
ox3d::TextParams extrusionParams(const core::SceneLayer& layer);
// A flat layer whose material needs a surface (a preset, or another layer's
// picture) and does not glow: it is extruded as a thin slab.
bool forcedSurface(const core::SceneLayer& layer);
// Appends the extrusion settings to a scene key.
void putExtrusion(std::string& key, const ox3d::TextParams& params);

// FNV-1a over the bytes of doubles, continuing from hash.
std::uint64_t doubleBytesHash(const std::vector<double>& values, std::uint64_t hash);
// The tube's mesh key: its thickness, trim, closed switch, cap and vertices.
std::uint64_t tubeHash(const core::SceneTube& tube);
// The key of a gradient's texture: five numbers a stop.
std::uint64_t gradientHash(const std::vector<core::GradientStop>& stops);
// The 512 x 2 texture of the gradient in the texture cache (made on a miss)
// and its key.
std::string gradientTexture(const std::vector<core::GradientStop>& stops);

// One polyline of a tube with close points dropped and its values mapped
// into the texture's inner range.
struct TubeLine {
    std::vector<ox3d::vec3> points;
    std::vector<float> along;
    bool closed = false;
};
TubeLine cleanSpine(const core::Spine& spine);
// Unit tangents and normals along a line; closed lines spread their twist.
struct TubeFrames {
    std::vector<ox3d::vec3> tangents;
    std::vector<ox3d::vec3> normals;
};
TubeFrames tubeFrames(const std::vector<ox3d::vec3>& points, bool closed);
// The tube of radius around the spines in layer pixels, one part for
// slot 0; caps 1 round, 2 square, others flat close open lines.
std::shared_ptr<const ox3d::Mesh> tubeMesh(const std::vector<core::Spine>& spines, float radius, int cap);

// The sprite card's half-extent factors for its pixel size.
void spriteExtents(int width, int height, float& ex, float& ey);
// The particles of a layer as splats of a width x height render of the
// frame; sprite is the card's texture (null: discs) with its extents.
void particleSplats(const core::SceneLayer& layer, const core::SceneFrame& frame, int width, int height, float ex,
                    float ey, const std::shared_ptr<const ox3d::Texture>& sprite, std::vector<Engine3D::Splat>& out);

}  // namespace oxle::render::engine3d_detail
