/*
 * Builds short strings in one built-in face and checks the meshes: where glyphs and lines sit, how
 * words are numbered, which rings the extrusion profile holds and whether the solids are closed.
 * text() registers the fonts as it makes the parameters, so face lookups such as scaleOf() belong
 * after it. asBuilder() regroups a finished mesh by surface for the area, volume and closedness
 * helpers. Expected positions are worked out from the face's own metrics.
 */
#include "ox3d/text_mesh.h"

#include "ox3d/font_registry.h"
#include "ox3d/mesh_cache.h"

#include "glyph_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ox3d {
namespace {

// The built-in faces come from Debian's Open Sans; no system folder is
// scanned, so the list holds the ten built-in faces only.
void useBuiltInFaces() {
    // The initialiser of a local static runs once per process, so later calls leave the font
    // folders alone.
    static const bool ready = [] {
        setFontFolders({});
        setBuiltInFontFolder("/usr/share/fonts/truetype/open-sans/");
        return true;
    }();
    (void)ready;
}

// Depth 2 without a bevel gives a plain slab between z = -1 and z = 1, which the solid checks
// below count on.
TextParams text(const char* s, int align = 0) {
    useBuiltInFaces();
    TextParams p;
    p.text = s;
    p.font = "Open Sans Regular";
    p.size = 10;
    p.depth = 2;
    p.bevelWidth = 0;
    p.align = align;
    return p;
}

// A Builder holding the mesh's triangles by surface, for the solid checks.
Builder asBuilder(const Mesh& mesh) {
    Builder b;
    // The mesh is copied whole, so the index values put into the groups still point at the right
    // positions.
    b.mesh = mesh;
    for (const MeshPart& part : mesh.parts)
        for (int32_t i = part.first; i < part.first + part.count; ++i)
            b.groups[static_cast<size_t>(part.group)].push_back(
                static_cast<int32_t>(mesh.indices[static_cast<size_t>(i)]));
    return b;
}

// Mesh units per font unit: an em of 2000 units at size 10 gives 0.005. p.font has to name a
// registered face, as the lookup's result is dereferenced directly.
double scaleOf(const TextParams& p) { return p.size / fontByName(p.font)->unitsPerEm; }

TEST(TextMesh, LinesStackAroundTheMiddleAndCentreWithTheirTrailingTrack) {
    TextParams two = text("AB\nA", 1);
    two.tracking = 0.1f;
    TextParams one = text("A", 1);
    one.tracking = 0.1f;
    TextParams left = text("A", 0);
    left.tracking = 0.1f;
    const MeshPtr m2 = buildTextMesh(two), m1 = buildTextMesh(one), ml = buildTextMesh(left);
    ASSERT_EQ(m2->glyphPivots.size(), 3u);
    ASSERT_EQ(m1->glyphPivots.size(), 1u);
    const FontFace* face = fontByName(two.font);
    const double scale = scaleOf(two);
    const double lineHeight = (face->ascent - face->descent + face->lineGap) * scale;
    EXPECT_NEAR(m2->glyphPivots[0].y - m2->glyphPivots[2].y, lineHeight, 1e-4);
    // The two lines are centred as one block, so the first stands half a line above the place of a
    // single line.
    EXPECT_NEAR(m2->glyphPivots[0].y - lineHeight / 2, m1->glyphPivots[0].y, 1e-4);
    EXPECT_EQ(m2->glyphLines, (std::vector<int32_t>{0, 0, 1}));
    // The second line is centred alone: its width holds one trailing track.
    const double width = scale * (fontGlyph(face, 'A').advance + 0.1 * face->unitsPerEm);
    // The left-aligned mesh shows where the pivot falls without a shift; centring moves it left by
    // half the width.
    EXPECT_NEAR(m2->glyphPivots[2].x, ml->glyphPivots[0].x - width / 2, 1e-4);
    EXPECT_NEAR(m1->glyphPivots[0].x, m2->glyphPivots[2].x, 1e-4);
}

TEST(TextMesh, SpacesSeparateWords) {
    // A run of blanks is one break: two spaces still lead to word 1, not 2.
    for (const char* s : {"A B", "A  B", "A\tB"}) {
        SCOPED_TRACE(s);
        const MeshPtr m = buildTextMesh(text(s));
        EXPECT_EQ(m->glyphWords, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(m->glyphLines, (std::vector<int32_t>{0, 0}));
    }
    EXPECT_EQ(buildTextMesh(text("AB\nC"))->glyphWords, (std::vector<int32_t>{0, 0, 1}));
}

TEST(TextMesh, EmptyTextGivesAnEmptyCachedMesh) {
    const TextParams p = text("");
    const MeshPtr m = buildTextMesh(p);
    EXPECT_TRUE(m->positions.empty());
    EXPECT_TRUE(m->bounds.empty());
    EXPECT_TRUE(meshCacheContains(MeshCache::Text, textParamsHash(p)));
    EXPECT_EQ(buildTextMesh(p), m);
    EXPECT_TRUE(buildTextMesh(text("   "))->positions.empty());
}

TEST(TextMesh, MissingCharacterAdvancesWithoutAGlyph) {
    // The literal is split because a hex escape takes in the hex digits that follow, and the B
    // would be read as part of \x80.
    const MeshPtr with =
        buildTextMesh(text("A\xE4\xB8\x80"
                           "B"));
    const MeshPtr without = buildTextMesh(text("AB"));
    ASSERT_EQ(with->glyphPivots.size(), 2u);
    const FontFace* face = fontByName("Open Sans Regular");
    const double scale = scaleOf(text("AB"));
    // In "AB" the pair's kerning moves B. With a character in between the pair no longer meets, so
    // B shifts by that character's advance less the kerning.
    const double shift = scale * (fontGlyph(face, 0x4E00).advance - fontKern(face, 'A', 'B'));
    EXPECT_NEAR(with->glyphPivots[1].x, without->glyphPivots[1].x + shift, 1e-4);
    for (int32_t g : with->vertexGlyph) EXPECT_TRUE(g == 0 || g == 1);
}

TEST(TextMesh, MidExpansionRings) {
    TextParams p = text("A");
    p.midExpand = 0.5f;
    p.bevelWidth = 0.2f;
    p.bevelDepth = 0.04f;
    p.depth = 0.35f;
    const double halfDepth = 0.35f * 0.5, d = 0.04f;
    // The rings climb from z = 0.175 - 0.08 = 0.095 through the step at 0.135 to the face at
    // 0.175.
    ExtrudeProfile narrow = textRings(p);
    ASSERT_TRUE(narrow.bevel);
    EXPECT_NEAR(narrow.rings.front().inset, -0.5, 1e-7);
    EXPECT_NEAR(narrow.rings.front().z, halfDepth - 2 * d, 1e-7);
    // Segments + 1 mid rings, the step ring, then the front bevel.
    const size_t step = static_cast<size_t>(p.bevelSegments) + 1;
    ASSERT_EQ(narrow.rings.size(), step + 1 + step);
    EXPECT_NEAR(narrow.rings[step].inset, -0.001, 1e-9);
    EXPECT_NEAR(narrow.rings[step].z, halfDepth - d, 1e-7);
    EXPECT_EQ(narrow.rings[step].normalOut, 0);
    EXPECT_EQ(narrow.rings[step].normalZ, 1);
    EXPECT_NEAR(narrow.rings.back().inset, 0.2, 1e-7);
    EXPECT_NEAR(narrow.rings.back().z, halfDepth, 1e-7);

    // Starting at -0.5, a bevel of width 1 would run past the outline to 0.5. The mid rings stop
    // short of inset -0.001, so fewer than bevelSegments + 1 remain before the step ring.
    p.bevelWidth = 1;
    const ExtrudeProfile wide = textRings(p);
    size_t mid = 0;
    while (mid < wide.rings.size() && wide.rings[mid].inset < -0.001 - 1e-9) {
        EXPECT_LE(wide.rings[mid].inset + 0.5, 0.499 + 1e-9);
        ++mid;
    }
    ASSERT_LT(mid, wide.rings.size());
    EXPECT_GT(mid, 0u);
    EXPECT_LT(mid, static_cast<size_t>(p.bevelSegments) + 1);
    EXPECT_NEAR(wide.rings[mid].inset, -0.001, 1e-9);
    EXPECT_NEAR(wide.rings[mid + 1].inset, 0, 1e-12);  // the front bevel follows
}

TEST(TextMesh, MidExpansionWithoutBevelGrowsRoundly) {
    // The I of Open Sans is a plain bar: it grows by its perimeter times m
    // plus a disc of radius m from the round corners.
    TextParams flat = text("I");
    TextParams grown = flat;
    grown.midExpand = 0.3f;
    const Builder f = asBuilder(*buildTextMesh(flat));
    const Builder g = asBuilder(*buildTextMesh(grown));
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int32_t i : f.groups[0]) {
        const vec3& p = f.mesh.positions[static_cast<size_t>(i)];
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const double m = 0.3, perimeter = 2.0 * ((maxX - minX) + (maxY - minY));
    // The round corners add 3.1416 * 0.09 = 0.283. Square ones would add 4 * 0.09 = 0.36, which
    // the tolerance of 0.01 tells apart.
    EXPECT_NEAR(test::groupArea(g, 0), test::groupArea(f, 0) + perimeter * m + M_PI * m * m, 0.01);
    EXPECT_EQ(test::closedSolidFault(g), "");
    for (const vec3& p : g.mesh.positions) EXPECT_LE(std::fabs(p.z), 1.0f + 1e-6f);
}

TEST(TextMesh, LetterOIsAClosedSolidWhoseCapsFillTheGlyph) {
    TextParams o = text("O");
    const Builder b = asBuilder(*buildTextMesh(o));
    EXPECT_EQ(test::closedSolidFault(b), "");
    const PathsD outline = test::textOutlines(test::kOpenSansRegular, "O", o.size);
    // The area is signed, so the inner contour of the O, wound the other way, is subtracted.
    double outlineArea = 0;
    for (const PathD& p : outline) outlineArea += area(p);
    EXPECT_NEAR(test::groupArea(b, 0), outlineArea, outlineArea * 0.005);
    EXPECT_NEAR(test::groupArea(b, 3), test::groupArea(b, 0), 1e-6 * outlineArea);
    // Groups 0 and 3 are the two caps; with straight sides the volume is one cap's area times the
    // depth of 2.
    EXPECT_NEAR(test::solidVolume(b), test::groupArea(b, 0) * 2, 1e-3 * outlineArea);
    for (const vec3& n : b.mesh.normals) EXPECT_NEAR(length(n), 1.0f, 1e-5f);

    o.bevelWidth = 0.2f;
    o.bevelDepth = 0.2f;
    EXPECT_EQ(test::closedSolidFault(asBuilder(*buildTextMesh(o))), "");
}

TEST(TextMesh, DebugLineNamesTextAndGlyphCount) {
    // This style runs the statement in a freshly started process, so the variable set there does
    // not reach the other tests. It flushes stderr itself because _Exit does not promise to.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("OX3D_DEBUG", "1", 1);
            TextParams p = text("Ox");
            p.bevelWidth = 0.2f;
            p.bevelDepth = 0.2f;
            buildTextMesh(p);
            std::fflush(stderr);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "\\[textmesh\\] 'Ox': 2 glyphs, [0-9]+ band vertices without ring match\n");
}

}  // namespace
}  // namespace ox3d
