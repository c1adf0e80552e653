/*
 * Extrudes small outlines through hand-written or generated rings and checks the triangles of the
 * bands that join one ring to the next. Each test fills a Builder and reads its mesh by index
 * group: group 1 takes bands between rings on or inside the outline, group 2 the side wall and the
 * bands that touch a ring outside it. The front half must be mirrored exactly through z = 0, and
 * the whole must close into a solid. Tests of the debug switches run in a child process, which
 * reports a fault through its exit code, and two of them parse the lines written to standard
 * error.
 */
#include "ox3d/bevel_bands.h"

#include "ox3d/bevel.h"

#include "glyph_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace ox3d {
namespace {

// Corners run counter-clockwise when x0 < x1 and y0 < y1, which makes an outer contour; a hole is
// the same rectangle reversed.
PathD bevelBandsRect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// The box starts at the origin and is flat in z. Callers pass one size for both sides, so a 4 x 2
// outline still gets a 4 x 4 box.
Builder bevelBandsBoxed(double w, double h) {
    Builder b;
    b.uvBox.min = {0, 0, 0};
    b.uvBox.max = {static_cast<float>(w), static_cast<float>(h), 0};
    return b;
}

// The last ring's z is handed on as half the solid's depth, so rings must not be empty and must
// end at the face.
Builder extrude(const PathsD& outlines, const std::vector<ProfileRing>& rings, double size) {
    Builder b = bevelBandsBoxed(size, size);
    buildGlyph(b, outlines, rings, true, rings.back().z, size);
    return b;
}

// Takes the rings and the bevel flag from standardRings, so the insets run from minus the bevel
// width up to 0 and the solid grows beyond its outline.
Builder extrudeStandard(const PathsD& outlines, const TextParams& params, double size) {
    const ExtrudeProfile profile = standardRings(params);
    Builder b = bevelBandsBoxed(size, size);
    buildGlyph(b, outlines, profile.rings, profile.bevel, profile.rings.back().z, size);
    return b;
}

// Expects every band triangle of group g (the side wall's triangles, which
// cross z = 0, left aside) to be followed by its mirror through z = 0 with
// the second and third corners swapped.
void expectMirroredPairs(const Builder& b, int g) {
    const auto& p = b.mesh.positions;
    const auto& n = b.mesh.normals;
    std::vector<size_t> list;
    const auto& all = b.groups[static_cast<size_t>(g)];
    // The indices are a flat list, three to a triangle, kept in the order they were built; that
    // order is what pairs a triangle with its mirror below.
    for (size_t t = 0; t + 2 < all.size(); t += 3) {
        float lo = 1e30f, hi = -1e30f;
        for (size_t c = 0; c < 3; ++c) {
            lo = std::min(lo, p[static_cast<size_t>(all[t + c])].z);
            hi = std::max(hi, p[static_cast<size_t>(all[t + c])].z);
        }
        // Only a side wall triangle has corners on both sides of z = 0; a band lies wholly in
        // front or wholly behind.
        if (lo < 0 && hi > 0) continue;
        for (size_t c = 0; c < 3; ++c) list.push_back(static_cast<size_t>(all[t + c]));
    }
    ASSERT_FALSE(list.empty());
    // A pair is six indices. The assertion leaves the function on failure, so the loop below can
    // read up to t + 5 without passing the end.
    ASSERT_EQ(list.size() % 6, 0u);
    for (size_t t = 0; t < list.size(); t += 6) {
        const size_t front[3] = {list[t], list[t + 1], list[t + 2]};
        // Mirroring turns a triangle's winding round, so the back one stores its corners as 0, 2,
        // 1 to keep facing outwards. Reading t + 3, t + 5, t + 4 undoes this and lines up corner c
        // of both.
        const size_t back[3] = {list[t + 3], list[t + 5], list[t + 4]};
        for (int c = 0; c < 3; ++c) {
            // Compared exactly, not within a tolerance: the back must have the same x and y and
            // the negated z, since the slightest difference would open a seam.
            EXPECT_EQ(p[back[c]].x, p[front[c]].x);
            EXPECT_EQ(p[back[c]].y, p[front[c]].y);
            EXPECT_EQ(p[back[c]].z, -p[front[c]].z);
            EXPECT_EQ(n[back[c]].z, -n[front[c]].z);
        }
    }
}

// Runs body in a child process of its own with the switch set (switches
// are read once per process); body returns an empty text when all is well.
void inChildWith(std::initializer_list<const char*> variables, const std::function<std::string()>& body) {
    // In this style the child starts the test program afresh and runs up to the statement below,
    // so a switch already read by the parent process has no hold over it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variables are set before body runs, as the first read of a switch is the one that
    // counts. The fault text goes to standard error, where the test framework shows it if the exit
    // code is not 0. _Exit ends the child without running static destructors, hence the flush
    // before it.
    EXPECT_EXIT(
        {
            for (const char* variable : variables) setenv(variable, "1", 1);
            const std::string fault = body();
            std::fprintf(stderr, "%s\n", fault.c_str());
            std::fflush(stderr);
            std::_Exit(fault.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The standard error lines written while build runs.
std::vector<std::string> stderrLines(const std::function<void()>& build) {
    // Only one capture can be active at a time, so calls must not be nested. Reading the captured
    // text ends the capture, which lets inChildWith print its fault to the real stream afterwards.
    testing::internal::CaptureStderr();
    build();
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    // getline drops the line ends, and a newline at the very end adds no empty last line, so the
    // size is the number of lines written.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The 10 is the same size the callers give to extrude.
PathsD letter(const char* text) { return test::textOutlines(test::kOpenSansBold, text, 10); }

TEST(BevelBands, BevelledLetterOIsAClosedSolidOfZippedMirroredBands) {
    const PathsD o = letter("O");
    // One contour for the outside and one for the counter; the band tests need both.
    ASSERT_EQ(o.size(), 2u);
    // Five rings, from inset 0 at z 1.5 to inset 0.4 at z 2. No inset is negative, so the bands
    // land in group 1.
    const std::vector<ProfileRing> rings = makeProfile(0, 4, 0.4, 0.5, 2);
    const Builder b = extrude(o, rings, 10);
    EXPECT_EQ(test::closedSolidFault(b), "");
    EXPECT_GT(test::solidVolume(b), 0);
    EXPECT_FALSE(b.groups[1].empty());
    expectMirroredPairs(b, 1);
    for (const vec3& n : b.mesh.normals) EXPECT_NEAR(length(n), 1.0f, 1e-5f);
}

TEST(BevelBands, BevelledLetterOZipsEveryGroup) {
    inChildWith({"OX3D_DEBUG"}, [] {
        // The switch makes each band report whether it was zipped or handed to earcut. The first
        // earcut line becomes the fault text, so a failure shows which band fell back.
        const std::vector<std::string> lines =
            stderrLines([] { extrude(letter("O"), makeProfile(0, 4, 0.4, 0.5, 2), 10); });
        for (const std::string& line : lines)
            if (line.find("earcut") != std::string::npos) return line;
        return std::string();
    });
}

TEST(BevelBands, SquareWithAHoleIsWatertightAndWidened) {
    // The default text settings: depth 0.35, bevel 0.04 wide and deep.
    const TextParams params;
    PathD hole = bevelBandsRect(0.6, 0.6, 1.4, 1.4);
    // Reversed to run clockwise, which marks the contour as a hole.
    std::reverse(hole.begin(), hole.end());
    const Builder b = extrudeStandard({bevelBandsRect(0, 0, 2, 2), hole}, params, 2);
    EXPECT_EQ(test::closedSolidFault(b), "");
    // Every band touches a ring outside the outline, so the bands share the
    // side wall's surface.
    EXPECT_TRUE(b.groups[1].empty());
    expectMirroredPairs(b, 2);
    AABB box;
    for (const vec3& p : b.mesh.positions) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    // The first ring has inset -0.04, so the square 0..2 reaches from -0.04 to 2.04. The depth of
    // 0.35 is split evenly about z = 0, giving 0.175.
    EXPECT_NEAR(box.min.x, -0.04f, 1e-6f);
    EXPECT_NEAR(box.max.y, 2.04f, 1e-6f);
    EXPECT_NEAR(box.max.z, 0.175f, 1e-6f);
    // Round profile: at the wall's ring the band normals are horizontal and
    // point out of the material, at the face ring they are the face normal.
    int wall = 0, face = 0;
    for (int32_t i : b.groups[2]) {
        const vec3& p = b.mesh.positions[static_cast<size_t>(i)];
        const vec3& n = b.mesh.normals[static_cast<size_t>(i)];
        EXPECT_NEAR(length(n), 1.0f, 1e-5f);
        // Leaves out the rim of the hole, where a normal pointing out of the material faces the
        // centre (1, 1) and would fail the sign check below.
        const bool outside = p.x < 0 || p.y < 0 || p.x > 2 || p.y > 2;
        // The wall's ring lies one bevel depth below the face: 0.175 - 0.04 = 0.135.
        if (std::fabs(std::fabs(p.z) - 0.135f) < 1e-6f && outside) {
            EXPECT_NEAR(n.z, 0.0f, 1e-5f);
            EXPECT_GT(n.x * (p.x - 1) + n.y * (p.y - 1), 0.0f);
            ++wall;
        } else if (std::fabs(std::fabs(p.z) - 0.175f) < 1e-6f) {
            // Dividing by 0.175 leaves the sign of z, so the front needs n.z = 1 and the back n.z
            // = -1 with one check.
            EXPECT_NEAR(n.z * p.z / 0.175f, 1.0f, 1e-5f);
            ++face;
        }
    }
    EXPECT_GT(wall, 0);
    EXPECT_GT(face, 0);
}

TEST(BevelBands, SurfacesFollowTheRingOffsets) {
    struct Case {
        const char* label;
        std::vector<ProfileRing> rings;
        int surface;
    } cases[] = {
        {"inward bevel", {{0, 1, 1, 0}, {0.1, 1.2, 1, 1}, {0.2, 1.3, 0, 1}}, 1},
        {"mid expand", {{-0.2, 1, 1, 0}, {-0.1, 1.2, 1, 1}, {0, 1.3, 0, 1}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Builder b = extrude({bevelBandsRect(0, 0, 4, 2)}, c.rings, 4);
        EXPECT_FALSE(b.groups[static_cast<size_t>(c.surface)].empty());
        // 3 - surface is the other of groups 1 and 2. With an inward bevel, group 2 keeps just the
        // side wall: four edges of two triangles, 8 * 3 = 24 indices. With negative insets the
        // bands join the wall and group 1 stays empty.
        EXPECT_TRUE(b.groups[static_cast<size_t>(3 - c.surface)].size() == (c.surface == 1 ? 8u * 3 : 0u));
        EXPECT_EQ(test::closedSolidFault(b), "");
    }
}

TEST(BevelBands, DebugBandsAlternateSurfacesThreeAndOne) {
    inChildWith({"OX3D_DEBUG_BANDS"}, [] {
        // Three bands of a rectangle: 0 and 2 on surface 3, 1 on surface 1.
        const std::vector<ProfileRing> rings = {{0, 1, 1, 0}, {0.1, 1.1, 1, 1}, {0.2, 1.2, 1, 1}, {0.3, 1.3, 0, 1}};
        const Builder b = extrude({bevelBandsRect(0, 0, 4, 2)}, rings, 4);
        std::string fault;
        // The absolute height lets one range check cover a band and its mirror.
        auto zOf = [&](int32_t i) { return std::fabs(b.mesh.positions[static_cast<size_t>(i)].z); };
        for (int32_t i : b.groups[1])
            if (zOf(i) < 1.1f - 1e-6f || zOf(i) > 1.2f + 1e-6f) fault = "band 0 or 2 on surface 1";
        bool band0 = false, band2 = false;
        for (int32_t i : b.groups[3]) {
            // Height 1 belongs to ring 0, so among the bands only band 0 reaches below 1.05.
            band0 = band0 || zOf(i) < 1.05f;
            // Looks for ring 2 at 1.2, the lower edge of band 2. The limit of 1.29 shuts out
            // height 1.3, since group 3 also holds a cap there that would say nothing about the
            // band.
            band2 = band2 || (zOf(i) > 1.15f && zOf(i) < 1.29f);
        }
        if (b.groups[1].empty() || !band0 || !band2) fault = "bands missing from surfaces 1 and 3";
        return fault;
    });
}

TEST(BevelBands, InsetWiderThanHalfTheStrokeEndsInAFlatBand) {
    // A 4 x 2 rectangle: ring 1 (inset 0.5) is 3 x 1, rings 2 and 3 vanish.
    const std::vector<ProfileRing> rings = {{0, 1, 1, 0}, {0.5, 1.5, 1, 1}, {1.5, 2, 0, 1}, {1.8, 2.2, 0, 1}};
    const Builder b = extrude({bevelBandsRect(0, 0, 4, 2)}, rings, 4);
    // The face ring has vanished, so there is no outline left for a face.
    EXPECT_TRUE(b.groups[0].empty());
    double flatArea = 0;
    const auto& g = b.groups[1];
    for (size_t t = 0; t + 2 < g.size(); t += 3) {
        const auto& p = b.mesh.positions;
        const vec3 &a = p[static_cast<size_t>(g[t])], &c1 = p[static_cast<size_t>(g[t + 1])],
                   &c2 = p[static_cast<size_t>(g[t + 2])];
        EXPECT_LE(std::fabs(a.z), 1.5f);  // nothing from the empty rings
        // 1.5 is exact in a float, so equality is enough. It picks triangles lying flat at the
        // front; those of band 0 have a corner at z 1, and the mirrored fill sits at -1.5.
        if (a.z == 1.5f && c1.z == 1.5f && c2.z == 1.5f)
            flatArea += std::fabs((c1.x - a.x) * (c2.y - a.y) - (c1.y - a.y) * (c2.x - a.x)) / 2;
    }
    // The area of ring 1, 3 x 1, counted for the front half alone.
    EXPECT_NEAR(flatArea, 3.0, 1e-5);
    // Closed: the flat fill caps the solid in place of the missing faces.
    EXPECT_EQ(test::closedSolidFault(b), "");
}

TEST(BevelBands, MergedDotAndStemGoToEarcut) {
    inChildWith({"OX3D_DEBUG"}, [] {
        // The gap between stem and dot is 0.2. The ring of inset -0.2 grows each by 0.2, so they
        // overlap there and form one contour, while the ring of inset 0 still has two.
        const PathsD i = {bevelBandsRect(0, 0, 1, 3), bevelBandsRect(0, 3.2, 1, 4)};
        const std::vector<ProfileRing> rings = {{-0.2, 0.5, 1, 0}, {0, 1, 0, 1}};
        const std::vector<std::string> lines = stderrLines([&] { extrude(i, rings, 4); });
        // Two rings make a single band, k=0. The two separate contours of the inner ring count as
        // its holes, and no triangle may be dropped.
        const std::regex band(R"(\[band k=0\] earcut tris=[0-9]+ dropped=0 holes=2)");
        if (lines.size() != 1 || !std::regex_match(lines[0], band))
            return lines.empty() ? std::string("no band line") : lines[0];
        return std::string();
    });
}

TEST(BevelBands, SpikeCornersTakeEdgeNormals) {
    // The tip is 30 degrees wide, 15 on each side of the y axis.
    const double h = 10, half = h * std::tan(15.0 * M_PI / 180.0);
    const PathD spike = {{-half, 0}, {half, 0}, {0, h}};
    const std::vector<ProfileRing> rings = {{0, 1, 1, 0}, {0.3, 1.3, 1, 1}};
    const Builder b = extrude({spike}, rings, h);
    EXPECT_EQ(test::closedSolidFault(b), "");
    // The two edges at the tip, and the smoothed normal along the axis.
    const double c = std::cos(15.0 * M_PI / 180.0), s = std::sin(15.0 * M_PI / 180.0);
    const vec2 left{static_cast<float>(-c), static_cast<float>(s)};
    const vec2 right{static_cast<float>(c), static_cast<float>(s)};
    int tips = 0;
    for (int32_t i : b.groups[1]) {
        const vec3& p = b.mesh.positions[static_cast<size_t>(i)];
        // Keeps the vertices at the tip (0, 10). Those of the second ring are inset by 0.3 and lie
        // lower.
        if (std::fabs(p.x) > 1e-5f || std::fabs(p.y - h) > 1e-5f) continue;
        const vec3& n = b.mesh.normals[static_cast<size_t>(i)];
        const vec2 dir{n.x / std::hypot(n.x, n.y), n.y / std::hypot(n.x, n.y)};
        // The larger product tells how close the normal is to the nearer edge's. A smoothed normal
        // (0, 1) would give sin 15 degrees, about 0.26, far from the required 1.
        const float toEdge = std::max(dir.x * left.x + dir.y * left.y, dir.x * right.x + dir.y * right.y);
        EXPECT_NEAR(toEdge, 1.0f, 1e-4f);
        ++tips;
    }
    EXPECT_GT(tips, 0);
}

TEST(BevelBands, DebugLinesKeepTheirFormats) {
    // An outward bevel wide against the curls of an @ makes one zip go
    // astray, which drops triangles.
    inChildWith({"OX3D_DEBUG", "OX3D_DEBUG_ZIP"}, [] {
        std::vector<ProfileRing> rings = makeProfile(0, 4, 0.6, 0.5, 1);
        // Shifts the insets from 0..0.6 to -0.6..0, which turns the inward profile into an outward
        // one.
        for (ProfileRing& r : rings) r.inset -= 0.6;
        const std::vector<std::string> lines = stderrLines([&] { extrude(letter("@"), rings, 10); });
        const std::string f4 = R"(-?\d+\.\d{4})", f6 = R"(-?\d+\.\d{6})";
        const std::regex kinds[] = {
            std::regex(R"(\[band k=\d+\] (zip|earcut) tris=\d+ dropped=\d+ holes=\d+)"),
            std::regex(R"(\[zip\] n=\d+ m=\d+ j=\d+ outer=\()" + f4 + "," + f4 +
                       R"(\) hit=[01] corr \d+ -> \d+ \(jump \d+\))"),
            std::regex(R"(\[zip\] n=\d+ m=\d+ corr0=\d+ corrLast=\d+ adv=\d+ closing=-?\d+)"),
            std::regex(R"(\[drop k=\d+\] \()" + f4 + "," + f4 + R"(\) \()" + f4 + "," + f4 + R"(\) \()" + f4 + "," +
                       f4 + R"(\) idx \d+ \d+ \d+ \(n=\d+\))"),
            std::regex(R"(   centroid \()" + f6 + "," + f6 + R"(\) outer=[012] hole=(-1|[012]))"),
        };
        // Counts by index into kinds: band, zip jump, zip summary, dropped triangle, centroid.
        int seen[5] = {};
        for (size_t i = 0; i < lines.size(); ++i) {
            int kind = -1;
            for (int k = 0; k < 5 && kind < 0; ++k)
                if (std::regex_match(lines[i], kinds[k])) kind = k;
            if (kind < 0) return "unexpected line: " + lines[i];
            // A drop line must have its centroid line directly after it. The bounds test comes
            // first, so the last line is never followed by a read past the end.
            if (kind == 3 && (i + 1 == lines.size() || !std::regex_match(lines[i + 1], kinds[4])))
                return "drop line without its centroid: " + lines[i];
            ++seen[kind];
        }
        // Each format has to turn up at least once, so the glyph and profile must go on producing
        // a dropped triangle; otherwise this reports kind 3 as missing.
        for (int k = 0; k < 5; ++k)
            if (seen[k] == 0) return "no line of kind " + std::to_string(k);
        return std::string();
    });
}

}  // namespace
}  // namespace ox3d
