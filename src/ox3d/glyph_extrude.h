// Extrusion of closed outlines into bevelled solids: the profile ring
// record, the glyph extruder and the helpers it shares with the bevel bands.
// buildGlyph touches only the Builder it is given, so calls on different
// Builders may run on different threads at once.
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/polygon.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ox3d {

// One ring of a bevel cross-section.
struct ProfileRing {
    double inset = 0;      // how far the outline moves inwards; negative moves it out
    double z = 0;          // depth on the front half; the back half mirrors it
    double normalOut = 0;  // in-plane (outward) component of the profile normal
    double normalZ = 0;    // z component of the profile normal
};

// A point on the 1e-6 grid: coordinates times 1,000,000, rounded half away
// from zero. Equal keys are the same point.
struct PointKey {
    int64_t x = 0, y = 0;
    bool operator==(const PointKey&) const = default;
};

PointKey pointKey(const PointD& p);

struct PointKeyHash {
    size_t operator()(const PointKey& k) const;
};

// The smoothed outward normal of a ring vertex and the ring that stored it.
struct RingNormal {
    vec2 normal;
    int32_t ring = 0;
};
using RingNormalTable = std::unordered_map<PointKey, RingNormal, PointKeyHash>;

// One polygon with holes: outer counter-clockwise, holes clockwise, every
// path at least three points.
struct PolyGroup {
    PathD outer;
    PathsD holes;
};

// Appends the solid of outlines (outer contours counter-clockwise, holes
// clockwise, no overlaps) to builder: caps at +-frontZ, bevel bands between
// consecutive rings when bevel is set, and the side wall at ring 0. rings
// runs from the outermost ring (0) to the face ring and holds at least one
// ring. size is the length scale of the whole text or shape (at least
// 0.0001); it sets the simplification tolerance and the side wall's texture
// scale.
void buildGlyph(Builder& builder, const PathsD& outlines, const std::vector<ProfileRing>& rings, bool bevel,
                double frontZ, double size);

// The outward unit normal of vertex i of a closed path (negated with flip),
// skipping neighbours that coincide with it.
vec2 vertexOutward(const PathD& path, size_t i, bool flip);

// The non-zero union of paths split into polygons with holes.
std::vector<PolyGroup> groupsOf(const PathsD& paths);

// Appends the polygons with holes found under node; islands inside a hole
// come before the group holding the hole.
void collectGroups(const PolyPathD& node, std::vector<PolyGroup>& groups);

// Triangulates group: vertices receives the outer's points, then each
// hole's (and any point the triangulator adds); indices three per triangle,
// each counter-clockwise.
void earcutGroup(const PolyGroup& group, std::vector<PointD>& vertices, std::vector<uint32_t>& indices);

// The right-hand unit normal of the edge a -> b, (0, 0) for an edge not
// longer than 1e-12; length receives the edge's length.
vec2 edgeNormal(const PointD& a, const PointD& b, double& length);

// The planar texture coordinate of a cap point over the box's x and y
// extents (an extent of 1e-6 or less counts as 1).
vec2 planarUv(const AABB& box, const PointD& p);

}  // namespace ox3d
