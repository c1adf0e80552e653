// Bevel profiles (the ring lists of the three bevel shapes), the standard
// rings of the extrusion settings, and the extrusion of an outline set in
// independent pieces on several threads. Safe on any thread; each call
// writes only the Builder it is given.
#pragma once

#include "ox3d/glyph_extrude.h"
#include "ox3d/scene.h"

#include <vector>

namespace ox3d {

// One point of a bevel shape at t in [0, 1]: the inset fraction f, the
// depth fraction g and the unnormalised profile normal.
struct ProfilePoint {
    double f = 0, g = 0;
    double normalOut = 0, normalZ = 0;
};
ProfilePoint profileAt(int kind, double t, double width, double depth);

// max(segments, 1) + 1 rings from the side wall's edge (inset 0, depth
// halfDepth - depth) to the face (inset width, depth halfDepth). kind 1 and
// 3 are straight, 2 concave, anything else round.
std::vector<ProfileRing> makeProfile(int kind, int segments, double width, double depth, double halfDepth);

// The rings an outline is extruded with, from the text parameters' depth
// and bevel settings.
struct ExtrudeProfile {
    std::vector<ProfileRing> rings;
    bool bevel = false;
    double halfDepth = 0;
};

// With a bevel the insets are shifted by the bevel width, so the face keeps
// the outline's size and the bevel widens the solid; without one, a single
// flat ring at the half depth.
ExtrudeProfile standardRings(const TextParams& params);

// Extrudes paths into builder like buildGlyph, but builds pieces whose
// boxes (widened by the bevel's reach) do not meet on separate threads and
// appends them in the order of their first paths.
void buildGlyphParts(Builder& builder, const PathsD& paths, const std::vector<ProfileRing>& rings, bool bevel,
                     double halfDepth, double size);

}  // namespace ox3d
