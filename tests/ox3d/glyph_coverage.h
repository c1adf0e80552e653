// Measures that compare 3D text with FreeType's own rendering of a glyph:
// the area and centroid of FreeType's anti-aliased coverage and of a text
// mesh's front cap, both in ems with y up and the origin at the pen on the
// baseline.
#pragma once

#include "ox3d/mesh.h"

#include <string>

namespace ox3d::test {

struct AreaMoments {
    double area = 0;  // square ems
    double cx = 0, cy = 0;
    bool ok = false;  // the font and glyph could be read
};

// FreeType's unhinted coverage of the character's glyph at ppem pixels per em.
AreaMoments freetypeCoverage(const std::string& fontFile, int codePoint, int ppem);

// The front cap (surface group 0) of a one-glyph text mesh built with size
// 1, left aligned; baselineY is where the mesh puts the baseline.
AreaMoments frontCap(const Mesh& mesh, double baselineY);

// The baseline of one line of 3D text of size 1 in the registry face.
double singleLineBaseline(const std::string& fontName);

std::string utf8(int codePoint);

}  // namespace ox3d::test
