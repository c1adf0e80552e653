/*
 * Tests the plane geometry under the text meshes: simplifying, offsetting, combining and snapping
 * paths, locating points in them, and cutting them into triangles. Results are mostly judged by
 * area, because the signed area shows orientation too: counterclockwise rings count as positive
 * and holes as negative. The triangulation tests sum unsigned areas instead and check that the
 * indices stay inside the vertex list.
 */
#include "ox3d/polygon.h"

#include "ox3d/triangulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ox3d {
namespace {

// Counterclockwise, so its area is +s * s. Tests that need a hole for the triangulator reverse it.
PathD square(double x0, double y0, double s) { return {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}}; }

// Sums signed areas, so holes subtract themselves and the total is the area actually covered.
double total(const PathsD& paths) {
    double a = 0;
    for (const PathD& p : paths) a += area(p);
    return a;
}

TEST(Polygon, SimplifyDropsPointsNearTheLineUntilStable) {
    // Collinear and nearly collinear points on the edges go; corners stay.
    const PathD noisy = {{0, 0}, {1, 0.00001}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {1, 2.00001}, {0, 2}};
    // The stray points lie 0.00001 off their edges, well inside the tolerance of 0.0001, which
    // leaves the four corners. The smaller tolerance below keeps them.
    const PathD simple = simplifyPath(noisy, 0.0001);
    ASSERT_EQ(simple.size(), 4u);
    EXPECT_NEAR(area(simple), 4, 1e-9);
    EXPECT_EQ(simplifyPath(noisy, 0.000001).size(), 7u);  // only (2, 1) lies on its line
    // Points on a single line end as an empty path, not as a path of two points.
    EXPECT_TRUE(simplifyPath({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.1).empty());
}

TEST(Polygon, InflateWithRoundJoinsAndShrink) {
    const double r = 0.5;
    const PathsD grown = inflatePaths({square(0, 0, 2)}, r);
    ASSERT_EQ(grown.size(), 1u);
    // The square, plus a strip of 2 x 0.5 along each of the four sides, plus four quarter circles:
    // 4 + 4 + 0.785. The loose tolerance allows for arcs made of straight pieces.
    EXPECT_NEAR(total(grown), 4 + 4 * 2 * r + std::numbers::pi * r * r, 0.01);
    const PathsD shrunk = inflatePaths({square(0, 0, 2)}, -0.5);
    // Each side loses 0.5 at both ends, leaving a 1 x 1 square with sharp corners, so this result
    // is exact.
    EXPECT_NEAR(total(shrunk), 1, 1e-9);
    // The square's centre is only 1 away from its sides, so shrinking by 1.5 leaves nothing.
    EXPECT_TRUE(inflatePaths({square(0, 0, 2)}, -1.5).empty());
    EXPECT_TRUE(inflatePaths({square(0, 0, 2)}, NAN).empty());
}

TEST(Polygon, NonZeroUnionAndDifference) {
    // Two overlapping squares: the overlap (winding 2) stays filled.
    const PathsD u = unionPaths({square(0, 0, 2), square(1, 1, 2)});
    ASSERT_EQ(u.size(), 1u);
    EXPECT_NEAR(area(u[0]), 7, 1e-9);

    const PathsD d = differencePaths({square(0, 0, 4)}, {square(1, 1, 2)});
    // The outer ring gives 16 and the hole -4.
    EXPECT_NEAR(total(d), 12, 1e-9);
    const PolyPathD tree = differenceTree({square(0, 0, 4)}, {square(1, 1, 2)});
    // The root holds no ring of its own. Outer rings are its children and holes are children of
    // the ring they cut.
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_FALSE(tree.children[0].hole);
    ASSERT_EQ(tree.children[0].children.size(), 1u);
    EXPECT_TRUE(tree.children[0].children[0].hole);
    EXPECT_LT(area(tree.children[0].children[0].polygon), 0);
    EXPECT_TRUE(unionTree({}).children.empty());
}

TEST(Polygon, PointInPolygon) {
    const PathD s = square(0, 0, 2);
    EXPECT_EQ(pointInPolygon({1, 1}, s), PointInPolygonResult::IsInside);
    EXPECT_EQ(pointInPolygon({2, 1}, s), PointInPolygonResult::IsOn);
    EXPECT_EQ(pointInPolygon({0, 0}, s), PointInPolygonResult::IsOn);
    EXPECT_EQ(pointInPolygon({3, 1}, s), PointInPolygonResult::IsOutside);
    EXPECT_EQ(pointInPolygon({1, 1}, {}), PointInPolygonResult::IsOutside);
}

// The indexed test answers as the plain one on a star with horizontal and
// vertical edges, at its vertices, on its edges, inside, outside and on the
// rows where edges start and end.
TEST(Polygon, IndexedPointInPolygonAnswersAsThePlainTest) {
    PathD star;
    for (int k = 0; k < 40; ++k) {
        // The angle step is a twentieth of pi, so 40 steps make a full turn, with radius 2.5 at
        // even k and 1 at odd k.
        const double a = k * 0.15707963267948966, r = k % 2 ? 1.0 : 2.5;
        // Rounding to eighths makes the coordinates exact in binary, so rows, edges and midpoints
        // can be hit exactly.
        star.push_back({std::round(r * std::cos(a) * 8) / 8, std::round(r * std::sin(a) * 8) / 8});
    }
    // Together with the first star point (2.5, 0) these form a vertical run of two edges at x =
    // 2.5.
    star.push_back({2.5, -1});
    star.push_back({2.5, -0.5});
    const PathIndex index = indexPath(star);
    // A step of 1/16 adds up without rounding error, so every second row and column of the grid
    // falls on the eighths that the vertices lie on.
    for (double y = -3; y <= 3; y += 0.0625)
        for (double x = -3; x <= 3; x += 0.0625)
            ASSERT_EQ(pointInIndexedPath({x, y}, index), pointInPolygon({x, y}, star)) << x << ", " << y;
    for (size_t i = 0; i < star.size(); ++i) {
        const PointD& a = star[i];
        const PointD& b = star[(i + 1) % star.size()];
        EXPECT_EQ(pointInIndexedPath(a, index), PointInPolygonResult::IsOn);
        const PointD mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
        EXPECT_EQ(pointInIndexedPath(mid, index), pointInPolygon(mid, star));
    }
    EXPECT_EQ(pointInIndexedPath({0, 0}, indexPath({})), PointInPolygonResult::IsOutside);
    // The point asked for is one of the two path points, yet fewer than three points enclose
    // nothing and have no boundary to be on.
    EXPECT_EQ(pointInIndexedPath({0, 0}, indexPath({{0, 0}, {1, 1}})), PointInPolygonResult::IsOutside);
}

TEST(Polygon, SnapRoundsToTheMicroGrid) {
    PathsD p = {{{0.0000004, -0.0000015}, {1.2345675, 2}}};
    // Works in place with steps of 0.000001: 0.4 steps become 0 and -1.5 steps become -2.
    snapPaths(p);
    EXPECT_EQ(p[0][0].x, 0);
    EXPECT_DOUBLE_EQ(p[0][0].y, -0.000002);
    EXPECT_DOUBLE_EQ(p[0][1].x, 1.234568);
}

// Takes absolute areas, so the winding of the triangles does not matter. A gap lowers the sum and
// an overlap raises it.
double triangleArea(const std::vector<PointD>& v, const std::vector<uint32_t>& t) {
    double a = 0;
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const PointD &p0 = v[t[i]], &p1 = v[t[i + 1]], &p2 = v[t[i + 2]];
        a += std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x)) / 2;
    }
    return a;
}

TEST(Triangulate, PolygonWithHolesCoversItsArea) {
    PathD hole = square(0.5, 0.5, 1);
    std::reverse(hole.begin(), hole.end());
    std::vector<PointD> v;
    std::vector<uint32_t> t;
    ASSERT_TRUE(triangulate({square(0, 0, 2), hole}, v, t));
    // Eight is the two rings' own points: without contact between the rings no vertex is added.
    EXPECT_EQ(v.size(), 8u);
    EXPECT_EQ(t.size() % 3, 0u);
    EXPECT_NEAR(triangleArea(v, t), 3, 1e-12);
    for (uint32_t i : t) EXPECT_LT(i, v.size());
}

TEST(Triangulate, TouchingRingsAddVerticesAtTheEnd) {
    // A hole whose edges run along the outer ring's: the tessellator merges
    // them with vertices of its own, appended after the rings' points.
    PathD hole = square(1, 1, 1);
    std::reverse(hole.begin(), hole.end());
    std::vector<PointD> v;
    std::vector<uint32_t> t;
    ASSERT_TRUE(triangulate({square(0, 0, 2), hole}, v, t));
    EXPECT_GT(v.size(), 8u);
    // The reversed hole ends with its corner (1, 1), the eighth input point. Finding it at index 7
    // shows that the input order is kept and extra vertices follow it.
    EXPECT_EQ(v[7], (PointD{1, 1}));
    for (uint32_t i : t) EXPECT_LT(i, v.size());
    EXPECT_NEAR(triangleArea(v, t), 3, 1e-9);
}

TEST(Triangulate, DegenerateInput) {
    std::vector<PointD> v;
    std::vector<uint32_t> t;
    EXPECT_TRUE(triangulate({}, v, t));
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(triangulate({{{0, 0}, {1, 1}}}, v, t));
    EXPECT_TRUE(t.empty());
    // A coordinate that is not a number is reported as failure, unlike input that is merely empty
    // or flat, which succeeds with no triangles.
    EXPECT_FALSE(triangulate({{{0, 0}, {1, NAN}, {1, 1}}}, v, t));
    EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace ox3d
