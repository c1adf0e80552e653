// Triangulation of one polygon with holes for the caps of extruded meshes.
// Safe on any thread: every call uses a tessellator of its own.
#pragma once

#include "ox3d/polygon.h"

#include <cstdint>
#include <vector>

namespace ox3d {

// Triangulates the region inside rings[0] and outside the later rings
// (holes). vertices receives the rings' points in order, followed by any
// point the triangulator had to add where rings touch or cross; indices
// receives three entries per triangle into vertices. Returns false (with
// indices left empty) when the rings cannot be triangulated.
bool triangulate(const PathsD& rings, std::vector<PointD>& vertices, std::vector<uint32_t>& indices);

}  // namespace ox3d
