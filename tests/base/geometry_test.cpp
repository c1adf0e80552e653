/*
 * Pins down the arithmetic of rectangles kept as four edges and of points, on small numbers that
 * are exact in floating point, plus NaN and infinity.
 */
#include "base/geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace oxle::base {
namespace {

TEST(Geometry, RectanglesAreEdgesAndEmptyUnlessBothSpansArePositive) {
    const RectT<float> r = RectT<float>::fromXYWH(1, 2, 4, 6);
    EXPECT_EQ(r, (RectT<float>{1, 2, 5, 8}));
    EXPECT_EQ(r.width(), 4);
    EXPECT_EQ(r.height(), 6);
    EXPECT_EQ(r.centerX(), 3);
    EXPECT_EQ(r.centerY(), 5);
    // The amounts are per axis and move both sides: left 1 + 1, top 2 + 2, right 5 - 1, bottom 8 -
    // 2.
    EXPECT_EQ(r.inset(1, 2), (RectT<float>{2, 4, 4, 6}));
    EXPECT_EQ(r.offset(-1, 1), (RectT<float>{0, 3, 4, 9}));
    EXPECT_EQ(r.outset(1), (RectT<float>{0, 1, 6, 9}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Empty and finite are separate questions: a NaN edge makes the rectangle empty as well as not
    // finite, while an infinite width still counts as positive.
    const struct {
        RectT<double> rect;
        bool empty;
        bool finite;
    } cases[] = {
        {{0, 0, 1, 1}, false, true},   {{0, 0, 0, 1}, true, true},     {{0, 0, 1, -1}, true, true},
        {{nan, 0, 1, 1}, true, false}, {{0, 0, inf, 1}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect.left + c.rect.bottom);
        EXPECT_EQ(c.rect.isEmpty(), c.empty);
        EXPECT_EQ(c.rect.isFinite(), c.finite);
    }
}

TEST(Geometry, PointArithmetic) {
    const PointT<double> a{3, 4}, b{1, -2};
    EXPECT_EQ(a + b, (PointT<double>{4, 2}));
    EXPECT_EQ(a - b, (PointT<double>{2, 6}));
    EXPECT_EQ(a * 2, (PointT<double>{6, 8}));
    EXPECT_EQ(dot(a, b), -5);
    // The sign depends on the order of the points: 3 * -2 - 4 * 1 = -10.
    EXPECT_EQ(cross(a, b), -10);
    EXPECT_EQ(length(a), 5);
    EXPECT_TRUE(isFinite(a));
    EXPECT_FALSE(isFinite(PointT<float>{std::numeric_limits<float>::infinity(), 0}));
}

}  // namespace
}  // namespace oxle::base
