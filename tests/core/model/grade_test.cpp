/*
 * Pins the default values of a Grade and checks that equality looks at its fields exactly, down to
 * single warp points and with no tolerance for rounding.
 */
#include "core/model/grade.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oxle::core::grade {
namespace {

TEST(Grade, NeutralDefaults) {
    const Grade g;
    EXPECT_EQ(g.input, "auto");
    EXPECT_EQ(g.toneMapping, 0);
    EXPECT_EQ(g.contrast, 1.0);
    EXPECT_EQ(g.pivot, 0.4135884024924423);
    EXPECT_EQ(g.whitePoint, 1.0);
    EXPECT_EQ(g.lift, Wheel{});
    EXPECT_EQ(g.warpMesh.hues, 6);
    EXPECT_EQ(g.warpMesh.rings, 4);
    // One point for each pair of hue and ring: 6 times 4.
    ASSERT_EQ(g.warp.size(), 24u);
    for (const WarpPoint& p : g.warp) EXPECT_EQ(p, (WarpPoint{0, 1}));
}

TEST(Grade, EveryFieldCounts) {
    const Grade base;
    // Changes one thing in a fresh copy and reports whether it stops being equal, so a field left
    // out of the comparison shows up as a false here.
    auto differs = [&](auto change) {
        Grade g = base;
        change(g);
        return !(g == base);
    };
    EXPECT_EQ(Grade{}, base);
    EXPECT_TRUE(differs([](Grade& g) { g.input = "rec709"; }));
    EXPECT_TRUE(differs([](Grade& g) { g.toneMapping = 1; }));
    EXPECT_TRUE(differs([](Grade& g) { g.tint = 0.01; }));
    EXPECT_TRUE(differs([](Grade& g) { g.offset.master = -0.1; }));
    EXPECT_TRUE(differs([](Grade& g) { g.gamma.y = 0.2; }));
    EXPECT_TRUE(differs([](Grade& g) { g.warpMesh.rings = 5; }));
    // Index 23 is the last of the 24 points, so the comparison has to reach the end of the list.
    EXPECT_TRUE(differs([](Grade& g) { g.warp[23].h = 0.25; }));
    EXPECT_TRUE(differs([](Grade& g) { g.warp.pop_back(); }));
}

TEST(Grade, NumbersCompareExactly) {
    Grade a;
    Grade b;
    // In doubles 0.1 + 0.2 is slightly more than 0.3, so the two grades differ.
    a.exposure = 0.1 + 0.2;
    b.exposure = 0.3;
    EXPECT_NE(a, b);
    a.exposure = std::nan("");
    EXPECT_NE(a, a);
}

}  // namespace
}  // namespace oxle::core::grade
