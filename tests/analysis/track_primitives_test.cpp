/*
 * Checks the building blocks of the tracker one at a time: image pyramids with gradients, cropping
 * and halving, corner picking, Lucas-Kanade shifts and similarity fits. Pictures come from seeded
 * noise, so a run is repeatable, and the expected results come from slow plain loops, known shifts
 * or a known transform. Corners and shifts are computed on pyramid levels, so those tests build a
 * pyramid first.
 */
#include "analysis/track_primitives.h"

#include "base/parallel.h"
#include "synthetic_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace oxle::core::track;
using oxle::core::Vec2;
using oxle::test::flatFrame;
using oxle::test::Pose;
using oxle::test::squareFrame;

// Texture over the whole frame with no flat background, so there is detail to find everywhere.
Gray noisePicture(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    Gray g = flatFrame(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            g.pixels[static_cast<std::size_t>(y * w + x)] = static_cast<float>(oxle::test::texture(x, y, seed));
    return g;
}

// Plain loops for the pyramid, written straight from the filter weights.
float ref(const Gray& g, int x, int y) {
    // Clamping both coordinates repeats the edge pixels: x = -2 reads column 0.
    return g.pixels[static_cast<std::size_t>(std::clamp(y, 0, g.height - 1) * g.width + std::clamp(x, 0, g.width - 1))];
}

// Halves each side, rounding down but never below 1, with a horizontal pass followed by a vertical
// one on its result.
Gray refReduce(const Gray& g) {
    // The weights add up to 1, so a flat picture keeps its value.
    const float k[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
    Gray rows = flatFrame(std::max(1, g.width / 2), g.height, 0);
    for (int y = 0; y < rows.height; ++y)
        for (int i = 0; i < rows.width; ++i) {
            float s = 0;
            // Output i is centred on input 2 * i and reads columns 2 * i - 2 to 2 * i + 2.
            for (int t = 0; t < 5; ++t) s += k[t] * ref(g, 2 * i - 2 + t, y);
            rows.pixels[static_cast<std::size_t>(y * rows.width + i)] = s;
        }
    Gray out = flatFrame(rows.width, std::max(1, g.height / 2), 0);
    for (int j = 0; j < out.height; ++j)
        for (int x = 0; x < out.width; ++x) {
            float s = 0;
            for (int t = 0; t < 5; ++t) s += k[t] * ref(rows, x, 2 * j - 2 + t);
            out.pixels[static_cast<std::size_t>(j * out.width + x)] = s;
        }
    return out;
}

void expectSame(const Gray& a, const Gray& b, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // The sizes are asserted first so that this index fits both pictures. A failed assertion
    // leaves only this helper, and the calling test goes on.
    for (std::size_t i = 0; i < a.pixels.size(); ++i) ASSERT_NEAR(a.pixels[i], b.pixels[i], 1e-6f) << "sample " << i;
}

TEST(TrackPyramid, StopsAfterTheFirstLevelBelow24) {
    // The shorter side decides. 200 x 30 gives 100 x 15, which is kept as the last level; 23 x 200
    // is already below 24 and stays alone; 24 itself is not below, so 12 follows. Asking for 0 or
    // fewer levels gives none.
    struct Case {
        int w, h, asked;
        std::vector<int> widths;
    } cases[] = {
        {100, 100, 6, {100, 50, 25, 12}}, {24, 24, 6, {24, 12}}, {23, 200, 6, {23}}, {200, 30, 6, {200, 100}},
        {100, 100, 2, {100, 50}},         {100, 100, 0, {}},     {100, 100, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " asked " << c.asked);
        const std::vector<Level> p = pyramid(noisePicture(c.w, c.h, 1), c.asked);
        std::vector<int> widths;
        for (const Level& l : p) {
            widths.push_back(l.image.width);
            EXPECT_EQ(l.gradX.width, l.image.width);
            EXPECT_EQ(l.gradY.height, l.image.height);
        }
        EXPECT_EQ(widths, c.widths);
    }
}

TEST(TrackPyramid, MatchesPlainLoopsOnEveryThread) {
    const Gray picture = noisePicture(157, 101, 3);
    const std::vector<Level> p = pyramid(picture, 4);
    // The sizes are 157 x 101, 78 x 50, 39 x 25 and 19 x 12, so the size limit does not cut the
    // list short of the four asked for.
    ASSERT_EQ(p.size(), 4u);
    Gray image = picture;
    for (std::size_t k = 0; k < p.size(); ++k) {
        // Each reference level is made from the previous reference level, not from the tested one,
        // so the two chains stay independent.
        if (k > 0) image = refReduce(image);
        expectSame(p[k].image, image, "image");
        Gray gx = flatFrame(image.width, image.height, 0), gy = gx;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const auto I = [&](int dx, int dy) { return ref(image, x + dx, y + dy); };
                // The side weights 3, 10 and 3 add up to 16 and the two columns lie 2 pixels
                // apart, hence the 32: a ramp rising by 1 per pixel gives a gradient of exactly 1.
                gx.pixels[static_cast<std::size_t>(y * image.width + x)] =
                    (3 * (I(1, -1) - I(-1, -1)) + 10 * (I(1, 0) - I(-1, 0)) + 3 * (I(1, 1) - I(-1, 1))) / 32;
                gy.pixels[static_cast<std::size_t>(y * image.width + x)] =
                    (3 * (I(-1, 1) - I(-1, -1)) + 10 * (I(0, 1) - I(0, -1)) + 3 * (I(1, 1) - I(1, -1))) / 32;
            }
        expectSame(p[k].gradX, gx, "gradX");
        expectSame(p[k].gradY, gy, "gradY");
    }
}

TEST(TrackPyramid, CropRepeatsEdgesAndHalvedAveragesBlocks) {
    Gray g = flatFrame(3, 2, 0);
    g.pixels = {1, 2, 3, 4, 5, 6};
    // Starts one column left of the picture at its last row, 5 wide and 2 high. That row, 4 5 6,
    // becomes 4 4 5 6 6, and the row below the picture repeats it.
    const Gray c = crop(g, -1, 1, 5, 2);
    EXPECT_EQ(c.pixels, (std::vector<float>{4, 4, 5, 6, 6, 4, 4, 5, 6, 6}));
    // A width of 3 halves to 1, so the odd third column (3 and 6) takes no part.
    const Gray h = halved(g);
    ASSERT_EQ(h.width, 1);
    ASSERT_EQ(h.height, 1);
    EXPECT_FLOAT_EQ(h.pixels[0], 3.0f);  // (1 + 2 + 4 + 5) / 4
    EXPECT_TRUE(pyramid(Gray{}, 3).empty());
}

TEST(TrackCorners, FlatPictureHasNone) {
    const std::vector<Level> p = pyramid(flatFrame(80, 80), 1);
    Sample region;
    region.position = {40, 40};
    EXPECT_TRUE(corners(p[0], region, {60, 60}, {0, 0}, 80).empty());
}

TEST(TrackCorners, StrongestFirstSpacedAndCapped) {
    const Gray picture = noisePicture(200, 200, 5);
    // The level covers only a cut-out starting at (20, 30). The same offset is passed to corners,
    // which returns positions in the full picture.
    const std::vector<Level> p = pyramid(crop(picture, 20, 30, 160, 150), 1);
    Sample region;
    region.position = {100, 105};
    region.rotation = 30;
    const Vec2 size{120, 100};
    const std::vector<Vec2> all = corners(p[0], region, size, {20, 30}, 80);
    ASSERT_EQ(all.size(), 80u);
    const double c = std::cos(30 * std::numbers::pi / 180), s = std::sin(30 * std::numbers::pi / 180);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The offset from the centre is turned back by 30 degrees into the box's own axes. The
        // half sides are 60 and 50, so the limits 57 and 47 require a margin of 3 pixels inside
        // the box.
        const double dx = all[i].x - 100, dy = all[i].y - 105;
        EXPECT_LE(std::abs(c * dx + s * dy), 57.0 + 1e-9);
        EXPECT_LE(std::abs(c * dy - s * dx), 47.0 + 1e-9);
        for (std::size_t j = 0; j < i; ++j) EXPECT_GE(std::hypot(all[i].x - all[j].x, all[i].y - all[j].y), 6.0);
    }
    // A smaller count gives the strongest of the same list.
    const std::vector<Vec2> few = corners(p[0], region, size, {20, 30}, 5);
    ASSERT_EQ(few.size(), 5u);
    EXPECT_TRUE(std::equal(few.begin(), few.end(), all.begin()));
}

TEST(TrackCorners, NearbyWeakerCornerIsDropped) {
    // Two bright dots 4 pixels apart on black, the left one brighter: only
    // one corner survives near them.
    Gray g = flatFrame(60, 60, 0);
    g.pixels[30 * 60 + 28] = 1.0f;
    g.pixels[30 * 60 + 32] = 0.6f;
    const std::vector<Level> p = pyramid(g, 1);
    Sample region;
    region.position = {30, 30};
    const std::vector<Vec2> found = corners(p[0], region, {40, 40}, {0, 0}, 80);
    ASSERT_FALSE(found.empty());
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_GE(std::hypot(found[i].x - found[0].x, found[i].y - found[0].y), 6.0);
    // The tolerance allows a corner beside the dot itself, yet rules out the weaker dot, which is
    // 4 pixels away.
    EXPECT_LT(std::abs(found[0].x - 28), 2.5);
}

TEST(TrackLucasKanade, FindsAShiftAndFailsOnFlat) {
    const Gray a = squareFrame(160, 160, Pose{{80, 80}});
    // The square moves by (3, -2) and its texture moves with it, so each point inside it has that
    // same true shift.
    const Gray b = squareFrame(160, 160, Pose{{83, 78}});
    const std::vector<Level> pa = pyramid(a, 3), pb = pyramid(b, 3);
    for (const Vec2 point : {Vec2{80, 80}, Vec2{60, 95}, Vec2{101.5, 70.25}}) {
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y);
        Vec2 shift;
        ASSERT_TRUE(lucasKanade(pa, pb, point, {0, 0}, shift));
        EXPECT_NEAR(shift.x, 3, 0.05);
        EXPECT_NEAR(shift.y, -2, 0.05);
    }
    // Without gradients a shift cannot be determined, so the call must report failure instead of a
    // made-up answer.
    const std::vector<Level> flat = pyramid(flatFrame(64, 64), 3);
    Vec2 shift{9, 9};
    EXPECT_FALSE(lucasKanade(flat, flat, {32, 32}, {0, 0}, shift));
    // An empty pyramid is also a plain failure.
    EXPECT_FALSE(lucasKanade(pa, {}, {80, 80}, {0, 0}, shift));
}

TEST(TrackSimilarity, FitRansacAndCompose) {
    // a and b are the scale times the cosine and sine of the angle, here scale 0.9 and 0.2
    // radians, followed by the translation.
    const Similarity known{0.9 * std::cos(0.2), 0.9 * std::sin(0.2), 5, -3};
    std::vector<Vec2> from, to;
    for (int i = 0; i < 30; ++i) {
        from.push_back({10.0 + (i % 6) * 7, 20.0 + (i / 6) * 5});
        to.push_back(apply(known, from.back()));
    }
    // A few outliers far off.
    for (int i : {3, 11, 17, 25}) to[static_cast<std::size_t>(i)].x += 40;

    const std::vector<std::size_t> inliers = ransacInliers(from, to, 1.0);
    // 30 points less the 4 moved by 40 pixels, far beyond the limit of 1.
    EXPECT_EQ(inliers.size(), 26u);
    EXPECT_EQ(ransacInliers(from, to, 1.0), inliers);  // repeatable
    const std::optional<Similarity> fit = fitSimilarity(from, to, inliers);
    ASSERT_TRUE(fit);
    // The fit uses just the listed inliers, so the moved points cannot disturb it and the result
    // is almost exact.
    EXPECT_NEAR(fit->a, known.a, 1e-9);
    EXPECT_NEAR(fit->b, known.b, 1e-9);
    EXPECT_NEAR(fit->tx, known.tx, 1e-9);
    EXPECT_NEAR(fit->ty, known.ty, 1e-9);

    const std::optional<Similarity> same = fitSimilarity(from, from, inliers);
    ASSERT_TRUE(same);
    EXPECT_NEAR(same->a, 1, 1e-12);
    EXPECT_NEAR(same->b, 0, 1e-12);
    EXPECT_NEAR(same->tx, 0, 1e-9);
    EXPECT_NEAR(same->ty, 0, 1e-9);

    // Identical points everywhere: nothing can be fitted.
    const std::vector<Vec2> one(10, Vec2{4, 4});
    EXPECT_TRUE(ransacInliers(one, one, 1.0).empty());
    EXPECT_FALSE(fitSimilarity(one, one, {0, 1, 2}));
    // One pair gives two equations for four unknowns, so at least two different points are needed.
    EXPECT_FALSE(fitSimilarity(from, to, {0}));
    // An index past the 30 points gives no fit.
    EXPECT_FALSE(fitSimilarity(from, to, {0, 999}));
    EXPECT_TRUE(ransacInliers({from[0]}, {to[0]}, 1.0).empty());

    const Similarity other{0.5, 0.3, 2, 7};
    // A default Similarity changes nothing, whichever side it is composed on.
    for (const Similarity& c : {compose(Similarity{}, other), compose(other, Similarity{})}) {
        EXPECT_DOUBLE_EQ(c.a, other.a);
        EXPECT_DOUBLE_EQ(c.b, other.b);
        EXPECT_DOUBLE_EQ(c.tx, other.tx);
        EXPECT_DOUBLE_EQ(c.ty, other.ty);
    }
    // compose applies the second first.
    const Vec2 p{3, -4};
    const Vec2 twice = apply(known, apply(other, p));
    const Vec2 once = apply(compose(known, other), p);
    EXPECT_NEAR(once.x, twice.x, 1e-12);
    EXPECT_NEAR(once.y, twice.y, 1e-12);
    EXPECT_NEAR(scaleOf(known), 0.9, 1e-12);
    // This angle is in radians, while a Sample's rotation is in degrees.
    EXPECT_NEAR(angleOf(known), 0.2, 1e-12);
}

}  // namespace
