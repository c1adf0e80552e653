// The bevel bands of an extruded solid: the triangles between consecutive
// profile rings, zipped along the ring contours where a band is an annulus
// and triangulated otherwise, mirrored through z = 0 for the back half.
// buildBevelBands touches only the Builder it is given (and the atomic
// counter below), so calls on different Builders may run at once.
//
// Switches, read from the environment (set whenever they exist); their
// lines go to the standard error stream:
//   OX3D_DEBUG        a "[band" line per band group (looked up per group)
//   OX3D_DEBUG_ZIP    the "[zip]" lines (read once) and the "[drop" lines
//   OX3D_DEBUG_BANDS  even bands on surface 3, odd ones on 1 (read once)
//   OX3D_FAN_OLD      fan apex corners keep their smooth normal (read once)
#pragma once

#include "ox3d/glyph_extrude.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace ox3d {

// Band vertices that found no entry in the ring-normal table, counted over
// the whole process.
extern std::atomic<int32_t> g_debugMissing;

// The bands between consecutive rings, band 0 first; buildGlyph calls it
// after the caps and before the side wall. ringPaths holds the snapped
// outline of every ring, normals the ring-normal table of those paths.
void buildBevelBands(Builder& builder, const std::vector<PathsD>& ringPaths, const std::vector<ProfileRing>& rings,
                     bool bevel, const RingNormalTable& normals);

}  // namespace ox3d
