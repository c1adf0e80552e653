// Helpers of the extrusion tests: glyph outlines read from Open Sans and
// checks of the solids a Builder holds.
#pragma once

#include "ox3d/mesh.h"
#include "ox3d/polygon.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ox3d::test {

inline constexpr const char* kOpenSansBold = "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf";
inline constexpr const char* kOpenSansRegular = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";

// The flattened, united outlines of text set from x = 0 on the baseline,
// scaled so that the font's em is emSize units tall. Empty when the font
// cannot be read.
PathsD textOutlines(const std::string& fontPath, std::string_view text, double emSize);

// An empty string when every edge of the triangle soup (corners matched by
// position) is used exactly once in each direction; otherwise what is wrong.
std::string closedSolidFault(const Builder& builder);

// The enclosed volume (positive for outward-facing triangles).
double solidVolume(const Builder& builder);

// The summed area of a surface group's triangles, projected on the xy plane.
double groupArea(const Builder& builder, int group);

// Expects two Builders to hold the same vertices, parts and group lists.
inline void expectSameBuilders(const Builder& a, const Builder& b) {
    ASSERT_EQ(a.mesh.positions.size(), b.mesh.positions.size());
    for (size_t i = 0; i < a.mesh.positions.size(); ++i) {
        EXPECT_EQ(a.mesh.positions[i].x, b.mesh.positions[i].x);
        EXPECT_EQ(a.mesh.positions[i].y, b.mesh.positions[i].y);
        EXPECT_EQ(a.mesh.positions[i].z, b.mesh.positions[i].z);
        EXPECT_EQ(a.mesh.normals[i].x, b.mesh.normals[i].x);
        EXPECT_EQ(a.mesh.uvs[i].x, b.mesh.uvs[i].x);
    }
    EXPECT_EQ(a.mesh.vertexGlyph, b.mesh.vertexGlyph);
    EXPECT_EQ(a.groups, b.groups);
}

}  // namespace ox3d::test
