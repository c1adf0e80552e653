// Extruded meshes of outlines the caller has already flattened: one set of
// closed polylines (an outline mesh, with an optional reference box for the
// caps' texture coordinates) or one set per glyph (a glyph-set mesh, all
// glyphs in one mesh). Both use the depth and bevel settings of the text
// parameters and keep their meshes in the outline cache under a key derived
// from the caller's (0: not cached). Safe on any thread.
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/mesh_cache.h"
#include "ox3d/polygon.h"
#include "ox3d/scene.h"

#include <cstdint>
#include <vector>

namespace ox3d {

// A closed polyline in the plane of the front face; the closing edge is
// implied. Polylines of fewer than three points enclose nothing and are
// ignored.
using Polyline = std::vector<vec2>;
using Polylines = std::vector<Polyline>;

// The non-zero union of outlines, extruded. A box whose min.x is not above
// its max.x spreads the caps' texture coordinates; otherwise they span the
// union's own box. Never null; no usable polyline gives an empty mesh.
MeshPtr buildOutlineMesh(const Polylines& outlines, const TextParams& text, uint64_t key, const AABB* box);

// Each glyph's polylines united and extruded on its own, then merged in
// glyph order with every odd glyph moved back a little, so overlapping
// neighbours never share a plane. The mesh carries no glyph numbers.
MeshPtr buildGlyphsMesh(const std::vector<Polylines>& glyphs, const TextParams& text, uint64_t key);

// Widens box (z stays 0) by every point of paths.
void widenBox(AABB& box, const PathsD& paths);

// Extrudes a united outline with the standard rings of text, its caps'
// texture coordinates spread over uvBox; size is the length scale of the
// outline (its tolerances). Shape meshes extrude their outlines with it too.
MeshPtr extrudeOutline(const PathsD& outline, const TextParams& text, const AABB& uvBox, double size);

}  // namespace ox3d
