/*
 * Checks path building, measuring, trimming, dashing, stroking and boolean operations against
 * lengths, areas and bounds that can be worked out by hand. Two small builders make a line or an
 * axis-aligned square, and most expectations reduce a result to a list of contour lengths or to
 * the absolute value of its signed area, so they don't depend on winding direction. Larger sets of
 * cases are tables run in a loop, with a trace label naming the failing row.
 */
#include "canvas/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "canvas/path_measure.h"
#include "canvas/path_ops.h"

namespace oxle::canvas {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Path line(Point a, Point b) {
    Path p;
    p.moveTo(a);
    p.lineTo(b);
    return p;
}

Path square(double x, double y, double size) {
    Path p;
    p.addRect({x, y, x + size, y + size});
    return p;
}

// Gives one length per measured contour, in path order. Zero-length contours are not measured, so
// a path with nothing left in it gives an empty list.
std::vector<double> contourLengths(const Path& p) {
    std::vector<double> out;
    for (const ContourMeasure& m : measureContours(p)) out.push_back(m.length());
    return out;
}

TEST(Path, BoundsFlattenAndTransform) {
    Path p;
    p.addCircle({10, 20}, 5);
    EXPECT_EQ(p.bounds(), (Rect{5, 15, 15, 25}));
    EXPECT_EQ(p.contourCount(), 1);
    for (const Polyline& l : flatten(p, 0.01)) {
        EXPECT_TRUE(l.closed);
        for (Point q : l.points) EXPECT_NEAR(length(q - Point{10, 20}), 5, 0.02);
    }
    EXPECT_NEAR(std::abs(signedArea(p, 0.001)), std::numbers::pi * 25, 0.05);
    // The scale applies first and the translation second: left is 5 * 2 + 1 = 11 and bottom is 25
    // * 2 + 2 = 52. The other order would give a left edge of 12.
    const Path moved = transformed(p, Matrix::translate(1, 2) * Matrix::scale(2, 2));
    EXPECT_EQ(moved.bounds(), (Rect{11, 32, 31, 52}));
    // A line without a move starts at the origin; a quad flattens onto its curve.
    Path q;
    q.quadTo({5, 10}, {10, 0});
    const auto f = flatten(q, 0.001);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].points.front(), (Point{0, 0}));
    // With control point (5, 10) the curve is x = 10t, y = 20t(1 - t), which is y = 2x - 0.2x².
    // The flattened vertices lie on the curve itself, so the bound can be far tighter than the
    // flattening tolerance.
    for (Point pt : f[0].points) EXPECT_NEAR(pt.y, 2 * pt.x - 0.2 * pt.x * pt.x, 1e-9);
}

TEST(Path, PerspectiveTransformDropsWhatIsBehindTheEye) {
    // w = 1 - x/20: points at x >= 20 are behind the eye.
    const Matrix m{{1, 0, 0, 0, 1, 0, -0.05, 0, 1}};
    const Path p = transformed(square(0, 0, 30), m);
    ASSERT_FALSE(p.isEmpty());
    EXPECT_TRUE(p.isFinite());
    // The projected x / (1 - x/20) passes 1000 only once x is above about 19.61, so the cut has to
    // fall where w is below about 0.02.
    EXPECT_GT(p.bounds().right, 1000);  // the near plane is far away, but finite
}

TEST(PathMeasure, LengthsAndPositions) {
    EXPECT_NEAR(totalLength(square(0, 0, 10)), 40, 1e-9);
    Path circle;
    circle.addCircle({0, 0}, 10);
    EXPECT_NEAR(totalLength(circle), 2 * std::numbers::pi * 10, 0.01);  // within the flattening tolerance
    const auto m = measureContours(line({0, 0}, {0, 10}));
    ASSERT_EQ(m.size(), 1u);
    const auto pt = m[0].posTan(2.5);
    ASSERT_TRUE(pt);
    EXPECT_NEAR(pt->position.y, 2.5, 1e-12);
    EXPECT_NEAR(pt->tangent.y, 1, 1e-12);
    // A NaN distance yields no value, while a finite distance past the end is clamped to it.
    EXPECT_FALSE(m[0].posTan(kNaN));
    EXPECT_NEAR(m[0].posTan(100)->position.y, 10, 1e-12);  // clamped
    // Zero-length contours are not measured; forceClosed adds the closing edge.
    EXPECT_TRUE(measureContours(line({1, 1}, {1, 1})).empty());
    Path open;
    open.addPolygon({{0, 0}, {10, 0}, {10, 10}}, false);
    // Two sides of 10 plus the diagonal back to the start, about 14.14. The path itself stays
    // open.
    EXPECT_NEAR(measureContours(open, true)[0].length(), 20 + std::sqrt(200.0), 1e-9);
}

TEST(PathMeasure, TrimOpenAndClosedContours) {
    const Path open = line({0, 0}, {100, 0});
    const Path closed = square(0, 0, 25);  // perimeter 100
    struct Case {
        const char* label;
        const Path* path;
        double start, end, offset;
        std::vector<double> lengths;
    };
    // Both paths are 100 long, so fractions read as lengths. The offset shifts start and end, and
    // the range then wraps: 0.2..0.6 moved by 0.6 is 0.8..1.2, two pieces on an open path but one
    // run through the start of a closed one. An offset of -0.25 turns 0..0.5 into 75..100 and
    // 0..25. A full range stays in one piece whatever the offset.
    const Case cases[] = {
        {"open middle", &open, 0.2, 0.6, 0, {40}},
        {"open reversed", &open, 0.6, 0.2, 0, {40}},
        {"open wraps into two", &open, 0.2, 0.6, 0.6, {20, 20}},
        {"closed wraps into one", &closed, 0.2, 0.6, 0.6, {40}},
        {"negative offset", &open, 0, 0.5, -0.25, {25, 25}},
        {"whole", &open, 0, 1, 0.3, {100}},
        {"empty", &open, 0.4, 0.4, 0, {}},
        {"not finite", &open, kNaN, 0.5, 0, {}},
        {"infinite offset", &open, 0, 0.5, kInf, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto got = contourLengths(trimPath(*c.path, c.start, c.end, c.offset));
        // Has to stop the test on a mismatch, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(got.size(), c.lengths.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.lengths[i], 1e-9);
    }
    // The wrapped open trim shows 80..100 and 0..20.
    const Path two = trimPath(open, 0.2, 0.6, 0.6);
    EXPECT_EQ(two.points().front(), (Point{80, 0}));
    const Path one = trimPath(closed, 0.2, 0.6, 0.6);
    EXPECT_EQ(one.contourCount(), 1);
}

TEST(PathMeasure, DashOpenAndClosedContours) {
    Path out;
    const double pattern[] = {10, 5};
    ASSERT_TRUE(dashPath(line({0, 0}, {100, 0}), pattern, 0, out));
    auto lengths = contourLengths(out);
    ASSERT_EQ(lengths.size(), 7u);  // 0-10, 15-25, ..., 90-100
    for (double l : lengths) EXPECT_NEAR(l, 10, 1e-9);
    // A phase of 12 starts inside the first gap.
    ASSERT_TRUE(dashPath(line({0, 0}, {100, 0}), pattern, 12, out));
    // Of the 15-unit period 12 are used up, which leaves 3 of the gap before the first dash. The
    // front point also shows that the call replaces what out held before.
    EXPECT_EQ(out.points().front(), (Point{3, 0}));
    // Dashes run around corners of a closed contour, restarting per contour.
    Path two = square(0, 0, 25);
    two.addRect({100, 100, 125, 125});
    const double longDash[] = {30, 20};
    ASSERT_TRUE(dashPath(two, longDash, 0, out));
    lengths = contourLengths(out);
    // Each perimeter of 100 holds two periods of 50, so two dashes per square. The first runs past
    // the corner at 25 and still counts as one contour.
    ASSERT_EQ(lengths.size(), 4u);
    for (double l : lengths) EXPECT_NEAR(l, 30, 1e-9);
    EXPECT_EQ(out.points()[0], (Point{0, 0}));
    // Unusable patterns leave the path as it is.
    const std::vector<std::vector<double>> bad = {{10}, {10, 5, 3}, {0, 0}, {-1, 5}, {kNaN, 1}, {1e-9, 1e-9}};
    for (const auto& b : bad) {
        EXPECT_FALSE(dashPath(line({0, 0}, {100, 0}), b, 0, out));
        // A move and a line: out now holds the undashed input instead of the four dashes from
        // before.
        EXPECT_EQ(out.verbs().size(), 2u);
    }
}

TEST(PathOps, StrokeOutlinesWithCapsAndJoins) {
    const Path straight = line({0, 0}, {100, 0});
    Path corner;
    corner.addPolygon({{0, 0}, {100, 0}, {100, 100}}, false);
    const double pi = std::numbers::pi;
    struct Case {
        const char* label;
        const Path* path;
        StrokeStyle style;
        double area;
    };
    // Width 10 over length 100 is 1000; square caps add two 5 by 10 ends, round caps a disc of
    // radius 5. The corner's arms overlap in a 5 by 5 square, leaving 1975, and the join fills the
    // outer corner with 25 (miter), 12.5 (bevel) or a quarter disc. A right angle has a miter
    // ratio of about 1.414, so a limit of 1.4 falls back to the bevel.
    const Case cases[] = {
        {"butt", &straight, {10, Cap::Butt, Join::Miter, 4}, 1000},
        {"square", &straight, {10, Cap::Square, Join::Miter, 4}, 1100},
        {"round", &straight, {10, Cap::Round, Join::Miter, 4}, 1000 + pi * 25},
        {"miter", &corner, {10, Cap::Butt, Join::Miter, 4}, 2000},
        {"bevel", &corner, {10, Cap::Butt, Join::Bevel, 4}, 1987.5},
        {"round join", &corner, {10, Cap::Butt, Join::Round, 4}, 1975 + pi * 25 / 4},
        {"miter over limit bevels", &corner, {10, Cap::Butt, Join::Miter, 1.4}, 1987.5},
        {"closed square", nullptr, {2, Cap::Butt, Join::Miter, 4}, 12 * 12 - 8 * 8},
    };
    const Path sq = square(0, 0, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Path outline = strokeOutline(c.path ? *c.path : sq, c.style, 4);
        // The tolerance is about 4 for the corner cases, less than the 5.4 between round and miter
        // areas, so a wrong join still fails.
        EXPECT_NEAR(std::abs(signedArea(outline)), c.area, c.area * 0.002);
    }
    // Dots: a zero-length contour with round caps is a disc, with butt caps nothing.
    const Path dot = line({5, 5}, {5, 5});
    EXPECT_NEAR(std::abs(signedArea(strokeOutline(dot, {6, Cap::Round, Join::Miter, 4}, 4))), pi * 9, 0.3);
    EXPECT_TRUE(strokeOutline(dot, {6, Cap::Butt, Join::Miter, 4}).isEmpty());
    // Hairlines, broken widths and broken points give no outline.
    EXPECT_TRUE(strokeOutline(straight, {0}).isEmpty());
    EXPECT_TRUE(strokeOutline(straight, {kNaN}).isEmpty());
    EXPECT_TRUE(strokeOutline(line({0, 0}, {kInf, 0}), {2}).isEmpty());
}

TEST(PathOps, BooleansAndOffsets) {
    const Path a = square(0, 0, 10), b = square(5, 5, 10);
    struct Case {
        PathOp op;
        double area;
    };
    for (const Case c : {Case{PathOp::Union, 175}, Case{PathOp::Intersect, 25}, Case{PathOp::Difference, 75},
                         Case{PathOp::ReverseDifference, 75}, Case{PathOp::Xor, 150}}) {
        SCOPED_TRACE(static_cast<int>(c.op));
        Path r;
        ASSERT_TRUE(pathOp(a, b, c.op, r));
        EXPECT_NEAR(std::abs(signedArea(r)), c.area, 1e-3);
    }
    // Fill rules count: an even-odd ring of two squares has a hole.
    Path ring = square(0, 0, 10);
    ring.addRect({2, 2, 8, 8});
    ring.setFillType(FillType::EvenOdd);
    Path r;
    ASSERT_TRUE(unionAll({ring, square(100, 0, 1)}, r));
    double area = 0;
    // Absolute areas are summed contour by contour so that the hole adds to the total. Losing the
    // hole would give 101 instead of 137.
    for (const Polyline& l : flatten(r)) area += std::abs(signedArea(pathOf({l})));
    EXPECT_NEAR(area, 100 + 36 + 1, 1e-3);  // outer, hole and the far square, each as a contour
    Path cut;
    ASSERT_TRUE(pathOp(square(0, 0, 20), ring, PathOp::Intersect, cut));
    // Here the area is taken over the whole path, so 100 - 36 = 64 also needs the hole wound
    // against the outer contour.
    EXPECT_NEAR(std::abs(signedArea(cut)), 64, 1e-3);

    Path grown;
    ASSERT_TRUE(offsetPath(a, 1, OffsetJoin::Miter, 4, grown));
    EXPECT_NEAR(std::abs(signedArea(grown)), 144, 1e-3);
    ASSERT_TRUE(offsetPath(a, 1, OffsetJoin::Round, 4, grown));
    // Four sides add 10 each and the four quarter discs make one of radius 1. The miter result is
    // 0.86 larger, outside the tolerance.
    EXPECT_NEAR(std::abs(signedArea(grown)), 140 + std::numbers::pi, 0.5);  // round parts are flattened
    ASSERT_TRUE(offsetPath(a, -2, OffsetJoin::Miter, 4, grown));
    EXPECT_NEAR(std::abs(signedArea(grown)), 36, 1e-3);

    // Large coordinates keep working; broken ones are refused.
    ASSERT_TRUE(pathOp(square(1e8, 1e8, 1e7), square(1e8 + 5e6, 1e8, 1e7), PathOp::Union, r));
    EXPECT_NEAR(std::abs(signedArea(r)), 1.5e14, 1.5e14 * 1e-6);
    EXPECT_FALSE(pathOp(line({0, 0}, {kNaN, 1}), a, PathOp::Union, r));
    EXPECT_FALSE(offsetPath(a, kInf, OffsetJoin::Round, 2, r));
}

}  // namespace
}  // namespace oxle::canvas
