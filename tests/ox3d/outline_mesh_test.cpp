/*
 * Checks how closed polylines become extruded text meshes, either as one outline or as a set of
 * glyphs, by measuring areas, volume, bounds and texture coordinates of the result. Both builders
 * hand out shared meshes through one cache that outlives a single test, so tests that pass a
 * nonzero key use numbers of their own. Key 0 bypasses the cache and gives a fresh mesh, which the
 * tests comparing two separate builds rely on.
 */
#include "ox3d/outline_mesh.h"

#include "glyph_support.h"
#include "mesh_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace ox3d {
namespace {

using test::flatText;

// Corners run counterclockwise and the first is not repeated, so the closing edge from the fourth
// corner back to it is implied.
Polyline outlineMeshSquare(float x0, float y0, float side) {
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

TEST(OutlineMesh, TwoPointPolylinesGiveACachedEmptyMesh) {
    // Two points enclose no area, so nothing is left to extrude. The result must still be a real
    // mesh object, since callers dereference it without a null check.
    const Polylines lines{{{0, 0}, {1, 1}}, {{2, 2}, {3, 2}}};
    const TextParams t = flatText();
    const uint64_t key = 0x1234;
    const MeshPtr mesh = buildOutlineMesh(lines, t, key, nullptr);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->positions.empty());
    EXPECT_TRUE(mesh->bounds.empty());
    // The cache entry is found under a key mixed from the caller's key, the text parameters and
    // the reference box, not under the caller's key alone.
    EXPECT_TRUE(meshCacheContains(MeshCache::Outline, outlineMeshKey(key, t, nullptr)));
    EXPECT_EQ(buildOutlineMesh(lines, t, key, nullptr), mesh);
    EXPECT_TRUE(buildOutlineMesh({}, t, 0, nullptr)->positions.empty());
}

TEST(OutlineMesh, OverlappingSquaresExtrudeAsTheirUnion) {
    const Polylines lines{outlineMeshSquare(0, 0, 2), outlineMeshSquare(1, 1, 2)};
    const MeshPtr mesh = buildOutlineMesh(lines, flatText(0.5f), 0, nullptr);
    const Builder b = test::builderOf(*mesh);
    // The squares share a 1 x 1 overlap, so the union is 4 + 4 - 1 = 7. A cap that counted the
    // overlap twice would give 8.
    EXPECT_NEAR(test::groupArea(b, 0), 7, 1e-6);
    EXPECT_NEAR(test::groupArea(b, 3), 7, 1e-6);
    EXPECT_EQ(test::closedSolidFault(b), "");
    // Union area 7 times depth 0.5. The depth is centred on z = 0, which is why the bounds below
    // end at 0.25.
    EXPECT_NEAR(test::solidVolume(b), 3.5, 1e-5);
    EXPECT_NEAR(mesh->bounds.max.x, 3, 1e-6);
    EXPECT_NEAR(mesh->bounds.max.z, 0.25, 1e-6);
}

// The smallest and largest texture coordinates of the front cap.
std::pair<vec2, vec2> capUvRange(const Mesh& mesh) {
    // Starts with lo above hi so that the first vertex read replaces both. Without a front cap the
    // inverted range comes back and the callers' comparisons fail.
    vec2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
    for (const MeshPart& part : mesh.parts) {
        if (part.group != 0) continue;
        for (int32_t i = 0; i < part.count; ++i) {
            // A part's first and count select entries of the index list, which in turn select the
            // vertex; they are not vertex numbers.
            const vec2& uv = mesh.uvs[mesh.indices[static_cast<size_t>(part.first + i)]];
            lo = {std::min(lo.x, uv.x), std::min(lo.y, uv.y)};
            hi = {std::max(hi.x, uv.x), std::max(hi.y, uv.y)};
        }
    }
    return {lo, hi};
}

// Without a usable box the cap's own bounds are spread over 0 to 1. The wide box is 8 by 4, so x
// from 0 to 2 gives u from 2/8 to 4/8. The v axis runs downwards from the box's top at y = 2, so y
// = 2 gives 0 and y = 0 gives 2/4.
TEST(OutlineMesh, ReferenceBoxSpreadsTheCapTextureCoordinates) {
    const Polylines lines{outlineMeshSquare(0, 0, 2)};
    const TextParams t = flatText();
    // Its min.x lies above its max.x, so it has no width to divide by and must count as no box.
    AABB inverted;
    inverted.min = {5, 0, 0};
    inverted.max = {-5, 10, 0};
    AABB wide;
    wide.min = {-2, -2, 0};
    wide.max = {6, 2, 0};
    struct Case {
        const char* label;
        const AABB* box;
        float uMin, uMax, vMin, vMax;
    } cases[] = {{"no box", nullptr, 0, 1, 0, 1},
                 {"inverted box", &inverted, 0, 1, 0, 1},
                 {"given box", &wide, 0.25f, 0.5f, 0, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [lo, hi] = capUvRange(*buildOutlineMesh(lines, t, 0, c.box));
        EXPECT_NEAR(lo.x, c.uMin, 1e-6);
        EXPECT_NEAR(hi.x, c.uMax, 1e-6);
        EXPECT_NEAR(lo.y, c.vMin, 1e-6);
        EXPECT_NEAR(hi.y, c.vMax, 1e-6);
    }
    // The box is part of the key.
    EXPECT_NE(buildOutlineMesh(lines, t, 77, &wide), buildOutlineMesh(lines, t, 77, nullptr));
}

TEST(OutlineMesh, OddGlyphsLieBehindTheirNeighbours) {
    struct Case {
        float side;
        // For side 2 the relative term wins, 2 x 1e-4 = 2e-4. For side 0.01 it would be 1e-6, so
        // the floor of 1e-5 applies.
        float step;  // max(size x 1e-4, 1e-5)
    } cases[] = {{2, 2e-4f}, {0.01f, 1e-5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const Polylines glyph{outlineMeshSquare(0, 0, c.side)};
        const TextParams t = flatText(0.4f);
        // The same glyph three times gives three equal runs of vertices, so glyph g owns the range
        // from g * n / 3 up to (g + 1) * n / 3.
        const MeshPtr mesh = buildGlyphsMesh({glyph, glyph, glyph}, t, 0);
        const size_t n = mesh->positions.size();
        ASSERT_GT(n, 0u);
        ASSERT_EQ(n % 3, 0u);
        for (size_t g = 0; g < 3; ++g) {
            float front = -1e30f, back = 1e30f;
            for (size_t i = g * n / 3; i < (g + 1) * n / 3; ++i) {
                front = std::max(front, mesh->positions[i].z);
                back = std::min(back, mesh->positions[i].z);
            }
            // Only the middle glyph has an odd index. Its front and back move by the same step, so
            // its depth stays 0.4.
            const float shift = g == 1 ? c.step : 0;
            EXPECT_NEAR(front, 0.2f - shift, 1e-7);
            EXPECT_NEAR(back, -0.2f - shift, 1e-7);
        }
        // A mesh built from a glyph set carries no animation data per glyph: the vertices name no
        // glyph and the lists stay empty.
        EXPECT_TRUE(std::all_of(mesh->vertexGlyph.begin(), mesh->vertexGlyph.end(), [](int32_t v) { return v == -1; }));
        EXPECT_TRUE(mesh->glyphPivots.empty());
        EXPECT_TRUE(mesh->glyphWords.empty());
        EXPECT_TRUE(mesh->glyphLines.empty());
    }
}

TEST(OutlineMesh, GlyphSetIsMergedInGlyphOrder) {
    // Glyphs of very different complexity, built twice: the merge order does
    // not depend on which thread finished first.
    std::vector<Polylines> glyphs;
    for (int i = 0; i < 24; ++i) {
        Polyline ring;
        // Point counts cycle through 8, 208, 408, 608 and 808, so neighbouring glyphs take very
        // different times to build.
        const int points = 8 + (i % 5) * 200;
        for (int k = 0; k < points; ++k) {
            const double a = 2 * 3.14159265358979 * k / points;
            ring.push_back({static_cast<float>(i * 3 + std::cos(a)), static_cast<float>(std::sin(a))});
        }
        glyphs.push_back({ring});
    }
    glyphs.insert(glyphs.begin() + 3, Polylines{{{0, 0}, {1, 0}}});  // an empty glyph
    const TextParams t = flatText();
    const MeshPtr a = buildGlyphsMesh(glyphs, t, 0);
    const MeshPtr b = buildGlyphsMesh(glyphs, t, 0);
    // Key 0 must have given two separate builds; comparing a cached mesh with itself would hide an
    // unstable order.
    ASSERT_NE(a, b);
    test::expectSameBuilders(test::builderOf(*a), test::builderOf(*b));
    EXPECT_EQ(a->indices, b->indices);
    // Positions run from the first glyph to the last.
    EXPECT_LT(a->positions.front().x, 1.1f);
    EXPECT_GT(a->positions.back().x, 60);
    const Builder whole = test::builderOf(*a);
    EXPECT_EQ(test::closedSolidFault(whole), "");
}

TEST(OutlineMesh, EmptyGlyphSets) {
    const TextParams t = flatText();
    const std::vector<Polylines> none;
    // Three glyphs, none of which encloses an area: two without lines and one with a two-point
    // line.
    const std::vector<Polylines> empties{{}, Polylines{{{0, 0}, {1, 1}}}, {}};
    for (const auto* set : {&none, &empties}) {
        const MeshPtr mesh = buildGlyphsMesh(*set, t, 99);
        ASSERT_TRUE(mesh);
        EXPECT_TRUE(mesh->positions.empty());
        EXPECT_TRUE(mesh->parts.empty());
    }
}

TEST(OutlineMesh, ClearingTheCacheBuildsAgain) {
    const Polylines lines{outlineMeshSquare(0, 0, 1)};
    const TextParams t = flatText();
    const MeshPtr outline = buildOutlineMesh(lines, t, 5, nullptr);
    const MeshPtr glyphs = buildGlyphsMesh({lines}, t, 5);
    // Both builders got key 5 for the same square, so the kind of mesh must be part of the cache
    // key.
    EXPECT_NE(outline, glyphs) << "outline and glyph-set keys differ";
    EXPECT_EQ(buildOutlineMesh(lines, t, 5, nullptr), outline);
    EXPECT_EQ(buildGlyphsMesh({lines}, t, 5), glyphs);
    EXPECT_NE(buildOutlineMesh(lines, t, 0, nullptr), buildOutlineMesh(lines, t, 0, nullptr));
    // Clearing drops the cache's own references only. The test still holds the old meshes, so they
    // stay readable and a new mesh cannot reuse their addresses, which keeps the pointer
    // comparisons below meaningful.
    outlineMeshCacheClear();
    EXPECT_EQ(meshCacheSize(MeshCache::Outline), 0u);
    const MeshPtr again = buildOutlineMesh(lines, t, 5, nullptr);
    EXPECT_NE(again, outline);
    EXPECT_EQ(again->positions.size(), outline->positions.size());
    EXPECT_NE(buildGlyphsMesh({lines}, t, 5), glyphs);
}

}  // namespace
}  // namespace ox3d
