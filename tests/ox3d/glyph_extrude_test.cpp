/*
 * Tests that extruding 2D outlines gives closed solids with the expected faces, walls, normals and
 * texture coordinates. A typical test makes a Builder with a fixed texture box, passes outlines
 * and profile rings to buildGlyph, then reads the index lists in groups, whose entries point into
 * the shared mesh arrays. Group 0 is the front face, 2 the side wall and 3 the back face. The last
 * tests call the point key, corner normal, grouping and triangulation helpers directly.
 */
#include "ox3d/glyph_extrude.h"

#include "glyph_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace ox3d {
namespace {

// Corners run counter-clockwise for x0 < x1 and y0 < y1, giving positive area; a hole needs the
// reverse order.
PathD rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// One ring with no inset at height z, which makes a plain straight-walled extrusion.
std::vector<ProfileRing> flat(double z) { return {{0, z, 0, 0}}; }

Builder boxed(double w, double h) {
    Builder b;
    b.uvBox.min = {0, 0, 0};
    b.uvBox.max = {static_cast<float>(w), static_cast<float>(h), 0};
    return b;
}

// Areas are signed, so clockwise holes subtract from the total.
double pathsArea(const PathsD& paths) {
    double a = 0;
    for (const PathD& p : paths) a += area(p);
    return a;
}

// The solid invariants every flat extrusion keeps.
void expectFlatSolid(const Builder& b, double outlineArea, double frontZ) {
    EXPECT_EQ(test::closedSolidFault(b), "");
    // The solid reaches from -frontZ to frontZ, hence the factor 2: a 4 by 2 rectangle with frontZ
    // 5 has volume 80.
    EXPECT_NEAR(test::solidVolume(b), outlineArea * 2 * frontZ, outlineArea * frontZ * 1e-4);
    for (const vec3& n : b.mesh.normals) EXPECT_NEAR(length(n), 1.0f, 1e-5f);
    for (int32_t i : b.groups[0]) {
        const vec3& n = b.mesh.normals[static_cast<size_t>(i)];
        EXPECT_EQ(n.z, 1.0f);
        EXPECT_FLOAT_EQ(b.mesh.positions[static_cast<size_t>(i)].z, static_cast<float>(frontZ));
    }
    for (int32_t i : b.groups[3]) EXPECT_EQ(b.mesh.normals[static_cast<size_t>(i)].z, -1.0f);
    EXPECT_NEAR(test::groupArea(b, 0), outlineArea, outlineArea * 1e-6);
    EXPECT_NEAR(test::groupArea(b, 3), outlineArea, outlineArea * 1e-6);
}

// Side triangles whose corner normals all equal the triangle's own facing.
int creasedSideTriangles(const Builder& b) {
    int creased = 0;
    const auto& g = b.groups[2];
    for (size_t t = 0; t + 2 < g.size(); t += 3) {
        const vec3& p0 = b.mesh.positions[static_cast<size_t>(g[t])];
        const vec3 facing = normalizeOr(cross(b.mesh.positions[static_cast<size_t>(g[t + 1])] - p0,
                                              b.mesh.positions[static_cast<size_t>(g[t + 2])] - p0),
                                        {});
        // The 0.99999 limit allows about a quarter of a degree between normal and facing. One
        // smoothed corner is enough to leave the triangle uncounted.
        bool same = true;
        for (size_t c = 0; c < 3; ++c)
            same = same && dot(b.mesh.normals[static_cast<size_t>(g[t + c])], facing) > 0.99999f;
        creased += same ? 1 : 0;
    }
    return creased;
}

// Counts triangle corners, not distinct vertices. The wall quad where a contour starts has two
// corners at u 0, and its two triangles use them three times, so each contour adds 3. The closing
// end of the contour carries the full length instead of 0, so it adds nothing.
int sideVerticesAtUZero(const Builder& b) {
    int n = 0;
    for (int32_t i : b.groups[2]) n += b.mesh.uvs[static_cast<size_t>(i)].x == 0.0f ? 1 : 0;
    return n;
}

float maxSideU(const Builder& b) {
    float u = 0;
    for (int32_t i : b.groups[2]) u = std::max(u, b.mesh.uvs[static_cast<size_t>(i)].x);
    return u;
}

TEST(GlyphExtrude, RectangleWithOneRing) {
    Builder b = boxed(4, 2);
    buildGlyph(b, {rect(0, 0, 4, 2)}, flat(5), false, 5, 4);
    EXPECT_EQ(b.groups[0].size(), 2u * 3);
    EXPECT_EQ(b.groups[3].size(), 2u * 3);
    EXPECT_EQ(b.groups[2].size(), 8u * 3);
    EXPECT_TRUE(b.groups[1].empty());
    // One position per triangle corner: 6 + 6 for the faces and 24 for the walls.
    EXPECT_EQ(b.mesh.positions.size(), 36u);
    expectFlatSolid(b, 8, 5);
    EXPECT_EQ(creasedSideTriangles(b), 8);
    // The wall's u is the distance along the contour divided by the last argument of buildGlyph:
    // perimeter 12 over 4 gives 3.
    EXPECT_FLOAT_EQ(maxSideU(b), 12.0f / 4);
    EXPECT_EQ(sideVerticesAtUZero(b), 3);
    // Cap texture coordinates span the box, v running down from 1.
    for (int32_t i : b.groups[0]) {
        const vec3& p = b.mesh.positions[static_cast<size_t>(i)];
        const vec2& uv = b.mesh.uvs[static_cast<size_t>(i)];
        EXPECT_FLOAT_EQ(uv.x, p.x / 4);
        EXPECT_FLOAT_EQ(uv.y, 1 - p.y / 2);
    }
    for (const int32_t part : b.mesh.vertexGlyph) EXPECT_EQ(part, -1);
}

TEST(GlyphExtrude, LetterOHasOneHoledGroupAndTwoSideRuns) {
    const PathsD o = test::textOutlines(test::kOpenSansBold, "O", 10);
    ASSERT_EQ(o.size(), 2u) << "cannot read " << test::kOpenSansBold;
    const std::vector<PolyGroup> groups = groupsOf(o);
    // Both contours must land in one group, the outer one counter-clockwise and the hole
    // clockwise; the signs checked below rely on that.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].holes.size(), 1u);
    EXPECT_GT(area(groups[0].outer), 0);
    EXPECT_LT(area(groups[0].holes[0]), 0);

    Builder b = boxed(10, 10);
    buildGlyph(b, o, flat(1.5), false, 1.5, 10);
    expectFlatSolid(b, pathsArea(o), 1.5);
    EXPECT_EQ(sideVerticesAtUZero(b), 6);  // three per contour run
}

TEST(GlyphExtrude, WordOfLettersIsClosed) {
    const PathsD word = test::textOutlines(test::kOpenSansBold, "OXLE", 10);
    ASSERT_FALSE(word.empty());
    Builder b = boxed(30, 10);
    buildGlyph(b, word, flat(2), false, 2, 30);
    expectFlatSolid(b, pathsArea(word), 2);
}

TEST(GlyphExtrude, InsetWiderThanHalfTheStrokeLeavesNoFaces) {
    Builder b = boxed(4, 2);
    // The second ring's inset of 1.5 is more than half the height of 2, so nothing remains for a
    // front or back face. The wall comes from ring 0, which has no inset, and keeps its four
    // quads.
    const std::vector<ProfileRing> rings = {{0, 4, 1, 0}, {1.5, 5, 0, 1}};
    buildGlyph(b, {rect(0, 0, 4, 2)}, rings, true, 5, 4);
    EXPECT_TRUE(b.groups[0].empty());
    EXPECT_TRUE(b.groups[3].empty());
    EXPECT_EQ(b.groups[2].size(), 8u * 3);
}

TEST(GlyphExtrude, FlatRingZeroHasNoSideWall) {
    Builder b = boxed(4, 2);
    // Ring 0 lies almost at z 0, so front and back halves meet there and no wall is expected
    // between them. The face is inset by 0.2 on every side: 4 by 2 becomes 3.6 by 1.6.
    const std::vector<ProfileRing> rings = {{0, 0.00000004, 1, 0}, {0.2, 1, 0, 1}};
    buildGlyph(b, {rect(0, 0, 4, 2)}, rings, true, 1, 4);
    EXPECT_TRUE(b.groups[2].empty());
    EXPECT_EQ(b.groups[0].size(), 6u);
    EXPECT_NEAR(test::groupArea(b, 0), 3.6 * 1.6, 1e-5);
}

TEST(GlyphExtrude, OutwardRingMergesDotAndStem) {
    // The stem and the dot of an i, 0.2 apart; ring 0 grows both by 0.2.
    // Without bands group 2 holds the side wall alone.
    const PathsD i = {rect(0, 0, 1, 3), rect(0, 3.2, 1, 4)};
    Builder b = boxed(1, 4);
    const std::vector<ProfileRing> rings = {{-0.2, 0.5, 1, 0}, {0, 1, 0, 1}};
    buildGlyph(b, i, rings, false, 1, 4);
    // Separate walls for stem and dot would give 6 here.
    EXPECT_EQ(sideVerticesAtUZero(b), 3);  // one merged contour
    float minY = 1e9f, maxY = -1e9f;
    for (int32_t k : b.groups[2]) {
        minY = std::min(minY, b.mesh.positions[static_cast<size_t>(k)].y);
        maxY = std::max(maxY, b.mesh.positions[static_cast<size_t>(k)].y);
    }
    EXPECT_NEAR(minY, -0.2f, 1e-5f);
    EXPECT_NEAR(maxY, 4.2f, 1e-5f);
    // The faces keep the two separate pieces.
    EXPECT_NEAR(test::groupArea(b, 0), 3.8, 1e-6);
}

TEST(GlyphExtrude, SpikeKeepsHardWallEdges) {
    // An isosceles spike with a 30 degree tip: every corner turns by more
    // than 40 degrees.
    const double h = 10, half = h * std::tan(15.0 * M_PI / 180.0);
    // The outline turns by 150 degrees at the tip and 105 at each base corner. Its area is half *
    // h because the base is 2 * half wide.
    const PathD spike = {{-half, 0}, {half, 0}, {0, h}};
    Builder b = boxed(2 * half, h);
    buildGlyph(b, {spike}, flat(1), false, 1, h);
    EXPECT_EQ(b.groups[2].size(), 6u * 3);
    EXPECT_EQ(creasedSideTriangles(b), 6);
    expectFlatSolid(b, half * h, 1);
}

TEST(GlyphExtrude, GentleCornersShareSmoothedNormals) {
    // A 64-gon: neighbouring side triangles agree at their shared vertex.
    PathD circle;
    // Each corner turns by only 5.625 degrees, so a shared normal lies about 2.8 degrees off
    // either wall, enough to fail the crease test. The centre is the origin, which makes the
    // expected normal simply the direction of the vertex.
    for (int k = 0; k < 64; ++k) circle.push_back({3 * std::cos(k * 2 * M_PI / 64), 3 * std::sin(k * 2 * M_PI / 64)});
    Builder b = boxed(6, 6);
    buildGlyph(b, {circle}, flat(1), false, 1, 6);
    EXPECT_EQ(creasedSideTriangles(b), 0);
    for (int32_t k : b.groups[2]) {
        const vec3& p = b.mesh.positions[static_cast<size_t>(k)];
        const vec3& n = b.mesh.normals[static_cast<size_t>(k)];
        EXPECT_NEAR(dot(n, normalizeOr({p.x, p.y, 0}, {})), 1.0f, 1e-4f);
    }
}

TEST(GlyphExtrude, ZeroWidthBoundsUseUnitExtent) {
    Builder b;
    // Minimum and maximum coincide, so dividing by the box size would divide by zero. With an
    // extent of 1 in its place, x 3 gives u 2 and y 2 gives v 0; coordinates may leave the range 0
    // to 1.
    b.uvBox.min = {1, 1, 0};
    b.uvBox.max = {1, 1, 0};
    buildGlyph(b, {rect(1, 1, 3, 2)}, flat(1), false, 1, 2);
    ASSERT_FALSE(b.groups[0].empty());
    for (int32_t i : b.groups[0]) {
        const vec3& p = b.mesh.positions[static_cast<size_t>(i)];
        EXPECT_FLOAT_EQ(b.mesh.uvs[static_cast<size_t>(i)].x, p.x - 1);
        EXPECT_FLOAT_EQ(b.mesh.uvs[static_cast<size_t>(i)].y, 1 + (1 - p.y));
    }
}

TEST(GlyphExtrude, EmptyOrVanishingOutlinesLeaveTheBuilderAlone) {
    struct Case {
        const char* label;
        PathsD outlines;
    } cases[] = {
        {"no outlines", {}},
        {"two points", {{{0, 0}, {1, 1}}}},
        {"collinear", {{{0, 0}, {1, 0}, {2, 0}}}},
        {"tiny", {rect(0, 0, 1e-9, 1e-9)}},
        {"not finite", {{{0, 0}, {NAN, 1}, {1, INFINITY}}}},
    };
    // Each case gets a fresh Builder, so a position left behind by one input cannot be blamed on
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Builder b = boxed(1, 1);
        buildGlyph(b, c.outlines, flat(1), false, 1, 1);
        EXPECT_TRUE(b.mesh.positions.empty());
    }
}

TEST(GlyphExtrude, ParallelBuildsMatchSequentialOnes) {
    const PathsD a = test::textOutlines(test::kOpenSansBold, "O", 10);
    const PathsD x = test::textOutlines(test::kOpenSansBold, "X", 10);
    const std::vector<ProfileRing> rings = {{0, 1, 0, 0}};
    Builder s1 = boxed(10, 10), s2 = boxed(10, 10), p1 = boxed(10, 10), p2 = boxed(10, 10);
    // The sequential results are made before the threads start, to serve as the reference. Each
    // thread writes to its own Builder and shares only constant outlines and rings, so a
    // difference would point to state shared inside buildGlyph. Both joins must come before the
    // comparison.
    buildGlyph(s1, a, rings, false, 1, 10);
    buildGlyph(s2, x, rings, false, 1, 10);
    std::thread t1([&] { buildGlyph(p1, a, rings, false, 1, 10); });
    std::thread t2([&] { buildGlyph(p2, x, rings, false, 1, 10); });
    t1.join();
    t2.join();
    test::expectSameBuilders(p1, s1);
    test::expectSameBuilders(p2, s2);
}

TEST(GlyphExtrude, PointKeysRoundHalvesAwayFromZero) {
    // Keys count steps of a millionth: 0.0000005 is half a step and becomes 1, its negative
    // becomes -1, and 1.25 becomes 1250000.
    EXPECT_EQ(pointKey({0.0000005, -0.0000005}), (PointKey{1, -1}));
    EXPECT_EQ(pointKey({1.25, -2}), (PointKey{1250000, -2000000}));
    EXPECT_EQ(PointKeyHash{}({1, 2}), static_cast<size_t>(73856093ull ^ (2ull * 19349663ull)));
}

TEST(GlyphExtrude, VertexOutwardSkipsCoincidentNeighbours) {
    // Point 2 repeats point 1, so the outgoing edge at index 1 has to be taken towards (1, 1). The
    // edges then face (0, -1) and (1, 0), and their mean is the diagonal. Index 4 would face up
    // and left; the true flag reverses it.
    const PathD square = {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    const vec2 n = vertexOutward(square, 1, false);
    EXPECT_NEAR(n.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(n.y, -std::sqrt(0.5f), 1e-6f);
    const vec2 f = vertexOutward(square, 4, true);
    EXPECT_NEAR(f.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(f.y, -std::sqrt(0.5f), 1e-6f);
}

TEST(GlyphExtrude, IslandInsideAHoleComesFirst) {
    // A frame with a square island in its hole.
    PathD outer = rect(0, 0, 10, 10);
    PathD hole = rect(2, 2, 8, 8);
    std::reverse(hole.begin(), hole.end());
    // The island is an outline of its own, not part of the frame, so two groups result. The checks
    // below depend on their order: the island of area 4 first, then the frame of 100 with its hole
    // of -36.
    const std::vector<PolyGroup> groups = groupsOf({outer, hole, rect(4, 4, 6, 6)});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_NEAR(area(groups[0].outer), 4, 1e-9);
    EXPECT_TRUE(groups[0].holes.empty());
    EXPECT_NEAR(area(groups[1].outer), 100, 1e-9);
    ASSERT_EQ(groups[1].holes.size(), 1u);
    EXPECT_NEAR(area(groups[1].holes[0]), -36, 1e-9);

    std::vector<PointD> points;
    std::vector<uint32_t> tris;
    // The triangulation should use the 4 outer and 4 hole points without adding others. Triangles
    // that are all counter-clockwise and total 100 - 36 = 64 cover the frame and leave the hole
    // open.
    earcutGroup(groups[1], points, tris);
    EXPECT_EQ(points.size(), 8u);
    double sum = 0;
    for (size_t t = 0; t < tris.size(); t += 3) {
        const PointD &p0 = points[tris[t]], &p1 = points[tris[t + 1]], &p2 = points[tris[t + 2]];
        const double c = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
        EXPECT_GT(c, 0);
        sum += c / 2;
    }
    EXPECT_NEAR(sum, 64, 1e-9);
}

}  // namespace
}  // namespace ox3d
