/*
 * Checks the morphing of glyph outlines from one font to another, first stage by stage and then
 * through whole shapings. The stage tests use simple polygons: contours() samples an outline into
 * closed rings of points, plan() gives each base point a destination in the target glyph and lists
 * target rings left without a partner, and build() turns rings back into an outline. The TextMorph
 * tests shape real words with FontLibrary and compare them with unmorphed shapings, or with the
 * same stages run by hand. Most of them share one library, so its caches carry over from test to
 * test.
 */
#include "render/text/text_morph.h"

#include "render/text/font_library.h"

#include "render/text/font_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace oxle::render {
namespace {

const std::filesystem::path kFontCache = OXLE_FONT_CACHE;

bool haveGeist() { return std::filesystem::exists(kFontCache / "Geist.ttf"); }

// Open Sans built in, Geist and Geist Mono from the fonts the set-up fetched.
FontLibrary::Options geistOptions() {
    FontLibrary::Options options = test::builtInFrom(test::kOpenSansFolder);
    options.systemFolders = {kFontCache};
    return options;
}

// Built on the first call, which comes after SetUp has found the font. Keeping one library also
// lets tests compare the returned pointers, since an equal style gives the same cached shaping.
FontLibrary& geistLibrary() {
    static FontLibrary library(geistOptions());
    return library;
}

core::TextStyle::Morph to(const char* font, double progress) { return {font, "Regular", progress}; }

// A style whose text starts in the font `from` and passes through `morphs` in list order. An empty
// list gives the plain shaping that the morphed ones are measured against.
core::TextStyle morphing(std::string text, const char* from, std::vector<core::TextStyle::Morph> morphs,
                         double size = 50) {
    core::TextStyle style = test::openSans(std::move(text), size);
    style.font = from;
    style.morphs = std::move(morphs);
    return style;
}

// Takes the style by value, so the caller's keeps its morphs. Character runs are left in place,
// with any font they name.
core::TextStyle inFont(core::TextStyle style, const char* font) {
    style.font = font;
    style.morphs.clear();
    return style;
}

// With y growing downwards, the clockwise order gives a positive area under polygonArea and the
// other order a negative one, which is how tests make outer contours and holes.
Outline rectangle(float x, float y, float w, float h, bool clockwise = true) {
    Outline o;
    o.moveTo(x, y);
    if (clockwise) {
        o.lineTo(x + w, y);
        o.lineTo(x + w, y + h);
        o.lineTo(x, y + h);
    } else {
        o.lineTo(x, y + h);
        o.lineTo(x + w, y + h);
        o.lineTo(x + w, y);
    }
    o.close();
    return o;
}

// Signed area of a closed polygon (the same rule as the contours').
double polygonArea(const std::vector<OutlinePoint>& points) {
    double area = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const OutlinePoint& p = points[i];
        // The modulo joins the last point to the first, as the closing point is not stored twice.
        const OutlinePoint& q = points[(i + 1) % points.size()];
        area += double(p.x) * q.y - double(q.x) * p.y;
    }
    return area / 2;
}

class TextMorph : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no body has to check for the
        // font itself.
        if (!haveGeist()) GTEST_SKIP() << "Geist.ttf not fetched into " << kFontCache;
    }
};

// --- sampling, pairing and curve building ---------------------------------

TEST(MorphContours, SampleCountsStayWithinBounds) {
    struct Case {
        float side;
        float step;
        std::size_t samples;
    };
    // The count is the perimeter over the step, held between 16 and 768. Side 1.25 gives 5 / 0.64,
    // about 8, raised to 16; side 250 gives 1000 / 0.64, about 1562, cut to 768; side 10 at step 1
    // gives 40 unchanged. A step of 0 ends at the upper bound.
    for (const Case c : {Case{1.25f, 0.64f, 16}, Case{250, 0.64f, 768}, Case{10, 1, 40}, Case{10, 0, 768}}) {
        const std::vector<morph::Contour> got = morph::contours(rectangle(0, 0, c.side, c.side), c.step);
        ASSERT_EQ(got.size(), 1u) << c.side;
        EXPECT_EQ(got[0].points.size(), c.samples) << c.side << " at " << c.step;
    }
    // 40 samples at unit steps land on the corners: the exact square.
    const morph::Contour square = morph::contours(rectangle(0, 0, 10, 10), 1)[0];
    EXPECT_DOUBLE_EQ(std::abs(square.area), 100);
    EXPECT_FLOAT_EQ(square.centroid.x, 5);
    EXPECT_FLOAT_EQ(square.centroid.y, 5);
    EXPECT_EQ(square.points[0], (OutlinePoint{0, 0}));  // the start is not repeated at the end
    EXPECT_NE(square.points.back(), square.points[0]);
}

TEST(MorphContours, LargestContourPositiveHolesOpposite) {
    // Fonts differ in winding direction, so the signs must not depend on it. In the second round
    // the ring comes in as -400 with a hole of +100 and has to come out as 400 and -100 all the
    // same.
    for (const bool clockwise : {true, false}) {
        Outline ring = rectangle(0, 0, 20, 20, clockwise);
        appendOutline(ring, rectangle(5, 5, 10, 10, !clockwise), 0, 0);
        Outline flat;  // no area: dropped
        flat.moveTo(0, 30);
        flat.lineTo(10, 30);
        flat.close();
        appendOutline(ring, flat, 0, 0);
        const std::vector<morph::Contour> got = morph::contours(ring, 1);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_DOUBLE_EQ(got[0].area, 400);
        EXPECT_DOUBLE_EQ(got[1].area, -100);
        // The points themselves must be in the turned order, not just the stored area's sign,
        // because pairing points by index relies on their direction.
        EXPECT_DOUBLE_EQ(polygonArea(got[0].points), 400);
    }
    EXPECT_TRUE(morph::contours({}, 1).empty());
}

TEST(MorphPlan, SameContourMovedMapsEveryPointOntoItself) {
    // The target is the base contour shifted by (30, 2) and starting 7
    // samples later: the offset search and the warp find the exact match.
    Outline shape;
    shape.moveTo(0, 0);
    shape.lineTo(12, 0);
    shape.quadTo(20, 6, 12, 14);
    shape.lineTo(0, 10);
    shape.close();
    const std::vector<morph::Contour> base = morph::contours(shape, 0.5f);
    ASSERT_EQ(base.size(), 1u);
    morph::Contour moved = base[0];
    // The ring is closed, so starting at old point 7 leaves the shape as it was and changes just
    // the indices. plan() has to undo this for target i to match base i.
    std::rotate(moved.points.begin(), moved.points.begin() + 7, moved.points.end());
    for (OutlinePoint& p : moved.points) p = {p.x + 30, p.y + 2};
    // The centroid is a stored value and does not follow the points, so it is moved by hand. The
    // area needs no change, as shifting a contour preserves it.
    moved.centroid = {moved.centroid.x + 30, moved.centroid.y + 2};
    // The two advances come after the contours, base first. They are equal here so that no
    // horizontal scaling mixes with the shift being tested.
    const morph::Plan plan = morph::plan(base, {moved}, 25, 25, 20);
    EXPECT_TRUE(plan.added.empty());
    ASSERT_EQ(plan.targets.size(), 1u);
    ASSERT_EQ(plan.targets[0].size(), base[0].points.size());
    for (std::size_t i = 0; i < base[0].points.size(); ++i) {
        EXPECT_NEAR(plan.targets[0][i].x, base[0].points[i].x + 30, 1e-3) << i;
        EXPECT_NEAR(plan.targets[0][i].y, base[0].points[i].y + 2, 1e-3) << i;
    }
}

TEST(MorphPlan, TargetOfAnotherSampleCountGivesTheBaseCount) {
    const morph::Contour few = morph::contours(rectangle(0, 0, 1.25f, 1.25f), 0.64f)[0];
    const morph::Contour many = morph::contours(rectangle(0, 0, 250, 250), 0.64f)[0];
    ASSERT_EQ(few.points.size(), 16u);
    ASSERT_EQ(many.points.size(), 768u);
    struct Case {
        const morph::Contour& base;
        const morph::Contour& target;
    };
    for (const Case c : {Case{few, many}, Case{many, few}}) {
        const morph::Plan plan = morph::plan({c.base}, {c.target}, 10, 10, 10);
        ASSERT_EQ(plan.targets.size(), 1u);
        // Points are interpolated index by index, so the target is resampled to the base's count,
        // whether that means 16 points on the large square or 768 on the small one.
        ASSERT_EQ(plan.targets[0].size(), c.base.points.size());
        // Every target point lies on the target square, going round it once.
        const float side = c.target.points.size() == 768 ? 250 : 1.25f;
        for (const OutlinePoint& p : plan.targets[0]) {
            // Distance to the nearest of the four side lines. This alone would also pass if all
            // points sat in one spot, which is why the area is checked as well.
            const float edge = std::min({std::abs(p.x), std::abs(p.y), std::abs(p.x - side), std::abs(p.y - side)});
            EXPECT_LT(edge, 1e-3f * side);
        }
        // The wide tolerance allows for corners cut off by 16 samples. Going round twice would
        // double the area and going backwards would make it negative, so both fall outside it.
        EXPECT_NEAR(polygonArea(plan.targets[0]), double(side) * side, 0.2 * side * side);
    }
}

TEST(MorphPlan, UnpairedContoursShrinkAndGrow) {
    // A hole never pairs with an outer contour: the base hole shrinks to its
    // centroid's place in the target glyph, the target contour is added whole.
    morph::Contour hole = morph::contours(rectangle(0, 0, 10, 10), 1)[0];
    // Order and sign are changed together, since a contour's stored area must agree with the
    // direction of its points.
    std::reverse(hole.points.begin(), hole.points.end());
    hole.area = -hole.area;
    const morph::Contour outer = morph::contours(rectangle(40, 0, 10, 10), 1)[0];
    const morph::Plan plan = morph::plan({hole}, {outer}, 20, 40, 10);
    ASSERT_EQ(plan.targets.size(), 1u);
    // The collapsed contour keeps its full number of points, so that each base point still has a
    // destination to move to.
    ASSERT_EQ(plan.targets[0].size(), hole.points.size());
    for (const OutlinePoint& p : plan.targets[0]) EXPECT_EQ(p, (OutlinePoint{10, 5}));  // x 5 at twice the advance
    ASSERT_EQ(plan.added.size(), 1u);
    EXPECT_EQ(plan.added[0].points, outer.points);

    // A space has no contours: everything of the target is added.
    const morph::Plan fromSpace = morph::plan({}, {outer, hole}, 10, 10, 10);
    EXPECT_TRUE(fromSpace.targets.empty());
    EXPECT_EQ(fromSpace.added.size(), 2u);
}

TEST(MorphBuild, QuadraticsThroughMidpoints) {
    // Every sample becomes a control point, and the curve passes through the midpoints between
    // neighbours. It starts at (0, 1), midway between the last point (0, 2) and the first (0, 0).
    // Four samples give one move and four quads, 1 + 4 * 2 = 9 points. The second ring has two
    // points, encloses nothing and leaves no trace in the result.
    const Outline got = morph::build({{{0, 0}, {4, 0}, {4, 2}, {0, 2}}, {{0, 0}, {1, 1}}});
    using V = OutlineVerb;
    EXPECT_EQ(got.verbs, (std::vector<OutlineVerb>{V::Move, V::Quad, V::Quad, V::Quad, V::Quad, V::Close}));
    EXPECT_EQ(got.points,
              (std::vector<OutlinePoint>{{0, 1}, {0, 0}, {2, 0}, {4, 0}, {4, 1}, {4, 2}, {2, 2}, {0, 2}, {0, 1}}));
    EXPECT_TRUE(morph::build({}).empty());
}

// --- morphing shaped text --------------------------------------------------

TEST_F(TextMorph, ProgressListsAgainstTheirShapings) {
    FontLibrary& lib = geistLibrary();
    const core::TextStyle base = morphing("Morph ok", "Open Sans", {});
    const auto plain = lib.shape(base);
    const auto geist = lib.shape(inFont(base, "Geist"));
    const auto mono = lib.shape(inFont(base, "Geist Mono"));
    ASSERT_EQ(plain->glyphs.size(), geist->glyphs.size());

    // No progress above 0, or a complete morph last: simply that shaping.
    EXPECT_EQ(lib.shape(morphing("Morph ok", "Open Sans", {to("Geist", 0), to("Geist Mono", 0)})), plain);
    EXPECT_EQ(lib.shape(morphing("Morph ok", "Open Sans", {to("Geist", 1)})), geist);
    // A complete morph replaces whatever came before it, so the 0.3 towards Geist has no effect.
    EXPECT_EQ(lib.shape(morphing("Morph ok", "Open Sans", {to("Geist", 0.3), to("Geist Mono", 1)})), mono);

    struct Case {
        std::vector<core::TextStyle::Morph> morphs;
        std::shared_ptr<const ShapedText> from;
        std::shared_ptr<const ShapedText> to;
        double t;
    };
    // In the second case Geist is complete, so the interpolation runs from Geist to Geist Mono and
    // Open Sans no longer affects the sizes. A width of 200 in Geist and 240 in Geist Mono would
    // give 200 + 40 * 0.3 = 212.
    for (const Case& c : {Case{{to("Geist", 0.5)}, plain, geist, 0.5},
                          Case{{to("Geist", 1), to("Geist Mono", 0.3)}, geist, mono, 0.3}}) {
        const auto got = lib.shape(morphing("Morph ok", "Open Sans", c.morphs));
        EXPECT_NEAR(got->width, c.from->width + (c.to->width - c.from->width) * c.t, 1e-4);
        EXPECT_NEAR(got->ascent, c.from->ascent + (c.to->ascent - c.from->ascent) * c.t, 1e-4);
        EXPECT_NEAR(got->lineHeight, c.from->lineHeight + (c.to->lineHeight - c.from->lineHeight) * c.t, 1e-4);
        ASSERT_EQ(got->carets.size(), 1u);
        // Caret stops and glyph indices stay those of the style's own font, even in the case where
        // the interpolation starts from Geist.
        EXPECT_EQ(got->carets[0].stops, plain->carets[0].stops);
        EXPECT_EQ(got->carets[0].baseline, plain->carets[0].baseline);
        EXPECT_EQ(got->lineCount, 1);
        ASSERT_EQ(got->glyphs.size(), plain->glyphs.size());
        // Starts inside out, so that the first inked glyph replaces both limits.
        OutlineBounds all{1e9f, 1e9f, -1e9f, -1e9f};
        for (std::size_t i = 0; i < got->glyphs.size(); ++i) {
            const Glyph& g = got->glyphs[i];
            const Glyph& a = c.from->glyphs[i];
            const Glyph& b = c.to->glyphs[i];
            EXPECT_EQ(g.index, plain->glyphs[i].index);
            EXPECT_NEAR(g.x, a.x + (b.x - a.x) * c.t, 1e-3) << i;
            EXPECT_NEAR(g.advance, a.advance + (b.advance - a.advance) * c.t, 1e-3) << i;
            EXPECT_EQ(g.path.empty(), a.path.empty()) << i;
            if (g.path.empty()) continue;
            // The glyph's ink lies between the two fonts' (within a pixel).
            const OutlineBounds gb = outlineBounds(g.path), ab = outlineBounds(a.path), bb = outlineBounds(b.path);
            EXPECT_GT(gb.top, std::min(ab.top, bb.top) - 1) << i;
            EXPECT_LT(gb.bottom, std::max(ab.bottom, bb.bottom) + 1) << i;
            EXPECT_GT(gb.right - gb.left, std::min(ab.right - ab.left, bb.right - bb.left) - 1) << i;
            EXPECT_LT(gb.right - gb.left, std::max(ab.right - ab.left, bb.right - bb.left) + 1) << i;
            // Glyph paths are relative to the glyph's own origin. Adding g.x places them on the
            // line, which must give the same extent as the text's joined outline.
            all.left = std::min(all.left, gb.left + g.x);
            all.right = std::max(all.right, gb.right + g.x);
        }
        const OutlineBounds outline = outlineBounds(got->outline);
        EXPECT_FLOAT_EQ(outline.left, all.left);
        EXPECT_FLOAT_EQ(outline.right, all.right);
    }
}

TEST_F(TextMorph, NearlyCompleteLooksLikeTheTarget) {
    FontLibrary& lib = geistLibrary();
    // Just below 1, so the contours really are interpolated; at exactly 1 the library would return
    // Geist's own shaping and the comparison would prove nothing.
    const auto got = lib.shape(morphing("Rag", "Open Sans", {to("Geist", 0.999999)}));
    const auto geist = lib.shape(morphing("Rag", "Geist", {}));
    ASSERT_EQ(got->glyphs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const OutlineBounds a = outlineBounds(got->glyphs[i].path), b = outlineBounds(geist->glyphs[i].path);
        // Half a pixel of slack, because curves through the midpoints of samples round off corners
        // slightly.
        EXPECT_NEAR(a.left, b.left, 0.5) << i;
        EXPECT_NEAR(a.top, b.top, 0.5) << i;
        EXPECT_NEAR(a.right, b.right, 0.5) << i;
        EXPECT_NEAR(a.bottom, b.bottom, 0.5) << i;
    }
}

TEST_F(TextMorph, TargetStyleDropsRunFontsKeepsRunSizes) {
    FontLibrary& lib = geistLibrary();
    core::TextStyle style = morphing("abcd", "Open Sans", {to("Geist", 1)});
    core::CharStyle run;
    run.font = "Geist Mono";
    run.size = 70;
    // The run covers bytes 1 up to but not including 3, the letters "bc".
    style.charStyles = {{1, 3, run}};
    core::TextStyle expected = inFont(style, "Geist");
    // Just the run's font goes; its size of 70 stays. With the font kept, "bc" would remain in
    // Geist Mono while the rest turned into Geist.
    expected.charStyles[0].charStyle.font.reset();
    EXPECT_EQ(lib.shape(style), lib.shape(expected));
}

TEST_F(TextMorph, GlyphWithoutCounterpartCollapsesToItsCentroids) {
    // Geist Mono shapes "fi" as two glyphs, Open Sans as one ligature at the
    // first byte: the "i" has no counterpart.
    FontLibrary& lib = geistLibrary();
    const auto mono = lib.shape(morphing("fi", "Geist Mono", {}));
    ASSERT_EQ(mono->glyphs.size(), 2u);
    ASSERT_EQ(lib.shape(morphing("fi", "Open Sans", {}))->glyphs.size(), 1u);
    // The step is the font size over 150, as the library samples it. Another step would give other
    // points and break the exact comparison below. The two contours are the stem and the dot of
    // the "i".
    const std::vector<morph::Contour> dots = morph::contours(mono->glyphs[1].path, 50.0f / 150);
    ASSERT_EQ(dots.size(), 2u);

    const auto half = lib.shape(morphing("fi", "Geist Mono", {to("Open Sans", 0.5)}));
    // The second morph is needed: with the complete one last, the result would be Open Sans's own
    // shaping, which has one glyph and no glyphs[1]. Going on towards Geist keeps the base glyphs,
    // with the "i" already collapsed.
    const auto gone = lib.shape(morphing("fi", "Geist Mono", {to("Open Sans", 1), to("Geist", 0.5)}));
    for (const auto& got : {half, gone}) {
        const Glyph& i = got->glyphs[1];
        EXPECT_EQ(i.x, mono->glyphs[1].x);
        EXPECT_EQ(i.advance, mono->glyphs[1].advance);
    }
    // Half way each contour is half its size around its centroid; complete,
    // every point sits on one of the centroids.
    std::vector<std::vector<OutlinePoint>> halved;
    for (const morph::Contour& c : dots) {
        std::vector<OutlinePoint> points = c.points;
        // A point at x 10 with the centroid at 4 moves to 10 + (4 - 10) * 0.5 = 7. The sum is done
        // in float because the built paths are compared exactly.
        for (OutlinePoint& p : points) p = {p.x + (c.centroid.x - p.x) * 0.5f, p.y + (c.centroid.y - p.y) * 0.5f};
        halved.push_back(std::move(points));
    }
    EXPECT_EQ(half->glyphs[1].path, morph::build(halved));
    // A collapsed glyph still has its curves, all of no size. The check also keeps the loop below
    // from passing on an empty list.
    ASSERT_FALSE(gone->glyphs[1].path.empty());
    for (const OutlinePoint& p : gone->glyphs[1].path.points) {
        double nearest = 1e9;
        for (const morph::Contour& c : dots)
            nearest = std::min<double>(nearest, std::hypot(p.x - c.centroid.x, p.y - c.centroid.y));
        EXPECT_LT(nearest, 1e-3);
    }
    EXPECT_FALSE(half->glyphs[0].path.empty());
}

TEST_F(TextMorph, UnpairedTargetContoursGrowFromTheirCentroids) {
    // Geist's g has one hole, Open Sans's two: one of them grows.
    FontLibrary& lib = geistLibrary();
    const auto geist = lib.shape(morphing("g", "Geist", {}));
    const auto open = lib.shape(morphing("g", "Open Sans", {}));
    const float step = 50.0f / 150;
    const std::vector<morph::Contour> base = morph::contours(geist->glyphs[0].path, step);
    const std::vector<morph::Contour> target = morph::contours(open->glyphs[0].path, step);
    ASSERT_EQ(base.size(), 2u);
    ASSERT_EQ(target.size(), 3u);
    const morph::Plan plan = morph::plan(base, target, geist->glyphs[0].advance, open->glyphs[0].advance, 50);
    ASSERT_EQ(plan.added.size(), 1u);
    // A negative area marks the contour left over as a hole, so the outer contours were paired
    // with each other.
    EXPECT_LT(plan.added[0].area, 0);

    // Both values are exact in binary, so the float used here and the double given to the morph
    // are the same number.
    for (const float t : {0.25f, 0.75f}) {
        std::vector<std::vector<OutlinePoint>> expected;
        for (std::size_t k = 0; k < base.size(); ++k) {
            std::vector<OutlinePoint> c = base[k].points;
            for (std::size_t q = 0; q < c.size(); ++q)
                c[q] = {c[q].x + (plan.targets[k][q].x - c[q].x) * t, c[q].y + (plan.targets[k][q].y - c[q].y) * t};
            expected.push_back(std::move(c));
        }
        // The contour without a partner is scaled about its own centroid: at 0.25 a point 8 to the
        // right of it stands 2 to the right.
        const morph::Contour& grown = plan.added[0];
        std::vector<OutlinePoint> c;
        for (const OutlinePoint& p : grown.points)
            c.push_back(
                {grown.centroid.x + (p.x - grown.centroid.x) * t, grown.centroid.y + (p.y - grown.centroid.y) * t});
        // Added after the paired contours, since the comparison with the library's path also
        // depends on contour order.
        expected.push_back(std::move(c));
        const auto got = lib.shape(morphing("g", "Geist", {to("Open Sans", t)}));
        EXPECT_EQ(got->glyphs[0].path, morph::build(expected)) << t;
    }
}

TEST_F(TextMorph, OuterPairsWithOuterAndHoleWithHole) {
    FontLibrary& lib = geistLibrary();
    const Glyph a = lib.shape(morphing("o", "Open Sans", {}))->glyphs[0];
    const Glyph b = lib.shape(morphing("o", "Geist", {}))->glyphs[0];
    const float step = 50.0f / 150;
    const std::vector<morph::Contour> base = morph::contours(a.path, step);
    const std::vector<morph::Contour> target = morph::contours(b.path, step);
    ASSERT_EQ(base.size(), 2u);
    ASSERT_EQ(target.size(), 2u);
    const morph::Plan plan = morph::plan(base, target, a.advance, b.advance, 50);
    EXPECT_TRUE(plan.added.empty());
    for (std::size_t k = 0; k < 2; ++k) {
        // Picks the target by the sign of its area, so the test does not depend on the order in
        // which either font stores its contours.
        const morph::Contour& same = (target[0].area > 0) == (base[k].area > 0) ? target[0] : target[1];
        ASSERT_EQ(plan.targets[k].size(), base[k].points.size());
        // The area is signed, so a hole matched with an outer contour would fail here however
        // close the sizes were.
        EXPECT_NEAR(polygonArea(plan.targets[k]), same.area, 0.05 * std::abs(same.area)) << k;
    }
}

TEST_F(TextMorph, FullContourMapIsEmptiedAtTheNextMorph) {
    // A library of its own, so that the counts start from nothing and the shared one is not filled
    // up for other tests.
    FontLibrary lib(geistOptions());
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const core::TextStyle early = morphing("Morph", "Open Sans", {to("Geist", 0.5)}, 20);
    lib.shape(early);
    double size = 2;
    // Each new size gives new outlines, about 52 letters in two fonts or 104 entries a round, so
    // some 40 rounds pass 4096. Plans grow by one per letter pair, about half as fast, and stay
    // below that limit.
    while (lib.morphCounts().contours <= 4096) {
        lib.shape(morphing(letters, "Open Sans", {to("Geist", 0.5)}, size));
        size += 0.01;
    }
    const std::size_t plans = lib.morphCounts().plans;
    EXPECT_GT(plans, 2000u);

    // The early text's outlines were sampled before the map filled; now they
    // are sampled again, and the result matches a library that never filled.
    const core::TextStyle later = morphing("Morph", "Open Sans", {to("Geist", 0.25)}, 20);
    const auto got = lib.shape(later);
    // Only the five base outlines are sampled again: the plans (not past
    // 4096 yet) are kept and found.
    EXPECT_EQ(lib.morphCounts().contours, 5u);
    EXPECT_EQ(lib.morphCounts().plans, plans);

    // Has never dropped an entry, so exact equality with it shows that sampling again after the
    // map was emptied changes nothing in the result.
    FontLibrary fresh(geistOptions());
    const auto expected = fresh.shape(later);
    ASSERT_EQ(got->glyphs.size(), expected->glyphs.size());
    for (std::size_t i = 0; i < got->glyphs.size(); ++i) EXPECT_EQ(got->glyphs[i].path, expected->glyphs[i].path);
    EXPECT_EQ(got->outline, expected->outline);
    EXPECT_EQ(got->width, expected->width);
}

}  // namespace
}  // namespace oxle::render
