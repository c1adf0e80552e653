/*
 * Checks the rings that describe a bevel's cross-section, then how a text's contours are split
 * into jobs and merged again. The profile tests compare rings with values worked out by hand,
 * including the fallback to one flat ring. The building tests compare whole Builders: splitting
 * must give the same vertices and indices, in the same order, as building the separate letters one
 * after the other.
 */
#include "ox3d/bevel.h"

#include "glyph_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ox3d {
namespace {

// Counter-clockwise for x0 < x1 and y0 < y1; the hole below is reversed.
PathD bevelRect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST(Bevel, ProfileRingCounts) {
    struct Case {
        int segments;
        size_t rings;
    } cases[] = {{-3, 2}, {0, 2}, {1, 2}, {2, 3}, {4, 5}};
    // Kind 7 lies outside the run 0 to 3 and must still give a usable profile with the same ends.
    for (int kind : {0, 1, 2, 3, 7}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " segments " << c.segments);
            // Width 2, depth 1 and half depth 5: the inset goes from 0 to 2 while z goes from 5 -
            // 1 = 4 to 5. The ends are compared exactly.
            const std::vector<ProfileRing> rings = makeProfile(kind, c.segments, 2, 1, 5);
            ASSERT_EQ(rings.size(), c.rings);
            EXPECT_EQ(rings.front().inset, 0);
            EXPECT_EQ(rings.front().z, 4);
            EXPECT_EQ(rings.back().inset, 2);
            EXPECT_EQ(rings.back().z, 5);
            // Neither value may step back, or a band would fold over the one before it.
            for (size_t i = 1; i < rings.size(); ++i) {
                EXPECT_GE(rings[i].inset, rings[i - 1].inset);
                EXPECT_GE(rings[i].z, rings[i - 1].z);
            }
        }
    }
}

TEST(Bevel, RoundProfileAndTheStandardShift) {
    const std::vector<ProfileRing> round = makeProfile(0, 4, 2, 1, 5);
    // Normals are not of unit length. With width 2 and depth 1 they run from (1, 0) at the wall to
    // (0, 2) at the face, each part scaled by the other dimension as on an ellipse.
    EXPECT_EQ(round.front().normalOut, 1);
    EXPECT_EQ(round.front().normalZ, 0);
    // Near, not equal: the cosine of a rounded quarter turn is a tiny number rather than 0.
    EXPECT_NEAR(round.back().normalOut, 0, 1e-15);
    EXPECT_EQ(round.back().normalZ, 2);
    // Ring 2 of 4 segments is at 45 degrees: inset 2 * (1 - 0.707) = 0.586 and z = 4 + 0.707 =
    // 4.707.
    EXPECT_NEAR(round[2].inset, 2 * (1 - std::cos(M_PI / 4)), 1e-15);
    EXPECT_NEAR(round[2].z, 4 + std::sin(M_PI / 4), 1e-15);
    const std::vector<ProfileRing> concave = makeProfile(2, 2, 2, 1, 5);
    // The concave profile swaps sine and cosine: at 45 degrees the inset is 1.414 and z is 4.293.
    EXPECT_NEAR(concave[1].inset, 2 * std::sin(M_PI / 4), 1e-15);
    EXPECT_NEAR(concave[1].z, 4 + (1 - std::cos(M_PI / 4)), 1e-15);

    TextParams p;
    p.depth = 10;
    p.bevelWidth = 2;
    p.bevelDepth = 1;
    p.bevelSegments = 4;
    const ExtrudeProfile shifted = standardRings(p);
    EXPECT_TRUE(shifted.bevel);
    EXPECT_EQ(shifted.halfDepth, 5);
    ASSERT_EQ(shifted.rings.size(), 5u);
    // The whole profile moves out by the width, from 0..2 to -2..0. The face keeps the size of the
    // outline and the wall stands outside it; the heights do not change.
    EXPECT_EQ(shifted.rings.front().inset, -2);
    EXPECT_EQ(shifted.rings.back().inset, 0);
    EXPECT_EQ(shifted.rings.front().z, 4);
}

TEST(Bevel, TinyOrMissingBevelGivesOneFlatRing) {
    struct Case {
        const char* label;
        float width, depth, halfDepthSource;
    } cases[] = {{"width 1e-7", 1e-7f, 0.04f, 0.35f},
                 {"no depth", 0.04f, 0, 0.35f},
                 {"flat solid", 0.04f, 0.04f, 0},
                 {"NaN width", NAN, 0.04f, 0.35f}};
    // Each case makes one input useless for a bevel. NaN needs its own case because every ordered
    // comparison with it is false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TextParams p;
        p.bevelWidth = c.width;
        p.bevelDepth = c.depth;
        p.depth = c.halfDepthSource;
        const ExtrudeProfile r = standardRings(p);
        EXPECT_FALSE(r.bevel);
        ASSERT_EQ(r.rings.size(), 1u);
        EXPECT_EQ(r.rings[0].inset, 0);
        // The field holds the full depth, so the ring sits at half of it. It is widened before
        // halving because the float 0.35 is not the double 0.35.
        EXPECT_DOUBLE_EQ(r.rings[0].z, static_cast<double>(c.halfDepthSource) / 2);
        EXPECT_EQ(r.rings[0].normalOut, 0);
        EXPECT_EQ(r.rings[0].normalZ, 0);
    }
}

Builder prepared() {
    Builder b;
    b.uvBox.min = {0, 0, 0};
    b.uvBox.max = {20, 4, 0};
    // A number other than 0, so the check on vertexGlyph can tell a copied number from a zero
    // fill.
    b.glyphNumber = 3;
    return b;
}

TEST(Bevel, SeparateLettersBuildAsSeparateJobsInOrder) {
    // Two squares 10 apart with a bevel reaching 0.5 are two jobs; a square
    // with its hole stays one.
    PathD hole = bevelRect(0.25, 0.25, 0.75, 0.75);
    std::reverse(hole.begin(), hole.end());
    const PathsD paths = {bevelRect(0, 0, 1, 1), hole, bevelRect(11, 0, 12, 1)};
    const std::vector<ProfileRing> rings = {{-0.5, 0.5, 1, 0}, {0, 1, 0, 1}};

    Builder parts = prepared();
    buildGlyphParts(parts, paths, rings, true, 1, 12);
    Builder one = prepared(), two = prepared();
    buildGlyph(one, {paths[0], paths[1]}, rings, true, 1, 12);
    buildGlyph(two, {paths[2]}, rings, true, 1, 12);
    // Taken before anything is appended: the second part's indices start at 0 and must move up by
    // the vertex count of the first part alone.
    const auto base = static_cast<int32_t>(one.mesh.positions.size());
    for (auto& p : two.mesh.positions) one.mesh.positions.push_back(p);
    for (auto& n : two.mesh.normals) one.mesh.normals.push_back(n);
    for (auto& t : two.mesh.uvs) one.mesh.uvs.push_back(t);
    for (int32_t g : two.mesh.vertexGlyph) one.mesh.vertexGlyph.push_back(g);
    for (size_t g = 0; g < 4; ++g)
        for (int32_t i : two.groups[g]) one.groups[g].push_back(i + base);
    test::expectSameBuilders(parts, one);
    for (int32_t g : parts.mesh.vertexGlyph) EXPECT_EQ(g, 3);

    // One cluster, and the switch turned off: exactly one buildGlyph call.
    Builder whole = prepared(), serial = prepared();
    buildGlyph(whole, paths, rings, true, 1, 12);
    setMeshPartsParallel(false);
    buildGlyphParts(serial, paths, rings, true, 1, 12);
    // The switch is shared by the whole process, so it is turned on again for the tests that
    // follow.
    setMeshPartsParallel(true);
    test::expectSameBuilders(serial, whole);
    Builder touching = prepared(), joined = prepared();
    // The gap is 0.9 and each square grows by 0.5, so their bevels overlap and the two must be
    // built as one job.
    const PathsD near = {bevelRect(0, 0, 1, 1), bevelRect(1.9, 0, 3, 1)};
    buildGlyphParts(touching, near, rings, true, 1, 3);
    buildGlyph(joined, near, rings, true, 1, 3);
    test::expectSameBuilders(touching, joined);
}

TEST(Bevel, ManyLettersMergeTheSameOnEveryRun) {
    const PathsD word = test::textOutlines(test::kOpenSansBold, "OXLE OXLE", 1);
    ASSERT_FALSE(word.empty());
    TextParams p;
    const ExtrudeProfile r = standardRings(p);
    Builder first = prepared();
    buildGlyphParts(first, word, r.rings, r.bevel, r.halfDepth, 6);
    // Repeats the build because jobs may finish in a different order each time, and the merged
    // result must not depend on it.
    for (int run = 0; run < 3; ++run) {
        Builder again = prepared();
        buildGlyphParts(again, word, r.rings, r.bevel, r.halfDepth, 6);
        test::expectSameBuilders(again, first);
    }
    // The caps of the bevelled solid cover the outline itself.
    double outline = 0;
    // Areas are signed, so the counters of the letters subtract and the sum is the net area. The
    // standard rings end at inset 0, which makes each cap cover just that.
    for (const PathD& path : word) outline += area(path);
    EXPECT_NEAR(test::groupArea(first, 0), outline, outline * 1e-6);
    EXPECT_NEAR(test::groupArea(first, 3), outline, outline * 1e-6);
}

}  // namespace
}  // namespace ox3d
