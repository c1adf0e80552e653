/*
 * Checks how `places` turns a flat list of id and value pairs, plus a frame rate, into an ordered
 * list of copies, each with an index, matrix, opacity, time shift and tint. A table drives the
 * layout cases: each row names its parameters and the copies it expects, and one loop compares
 * them. The later tests take one concern each: the anchor, count limits, opacity with time and
 * tint, gradients, and random jitter. The tests share no state, but some edit a parameter list by
 * position, so the order of entries in those lists matters.
 */
#include "core/eval/duplicate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core::duplicate {
namespace {

using Params = std::vector<std::pair<std::string, Value>>;

// Absolute tolerance for matrix entries. It absorbs the rounding of sine and cosine, yet stays
// well below 0.000001, the smallest nonzero entry the table expects, so that entry can't pass as 0
// or the other way round.
constexpr double kEps = 1e-9;

// The expected translation, 2x2 part (columns (a, b) and (c, d)) and index
// of one place.
struct Expect {
    // The copy's own number, not its position in the result. With the default order, the first
    // element returned has index 2.
    std::int32_t index;
    double tx, ty;
    // The defaults mean no turn and no scaling, so a row such as {2, 200, 0} also asserts that the
    // 2x2 part is the identity.
    double a = 1, b = 0;
};

// a and b of a turn by `degrees` scaled by k.
Expect turned(std::int32_t index, double tx, double ty, double degrees, double k = 1) {
    // The library functions take radians. For example, 180 degrees with k = 4 gives a = -4 and a b
    // that is only about zero, which is why the entries are compared with a tolerance.
    const double r = degrees * std::numbers::pi / 180;
    return {index, tx, ty, k * std::cos(r), k * std::sin(r)};
}

TEST(DuplicatePlaces, Layouts) {
    // One row of the table. An empty `params` exercises the defaults, and an empty `places`
    // expects no copies at all.
    struct Case {
        const char* label;
        Params params;
        std::vector<Expect> places;
    };
    // Switches appear here as integers, doubles and a bool, so each of these must read as a
    // number, while a string or a vector in a numeric field falls back to the default. In the grid
    // row, three columns spaced 10 give x = -10, 0, 10 and two rows spaced 20 give y = -10, 10;
    // the short second row starts at the left and is not centred by itself. In the ease out row,
    // the middle copy sits at 2 * (1 - 0.5^4) = 1.875 steps of 100, hence 187.5.
    const std::vector<Case> cases = {
        {"defaults: three along x, highest index first", {}, {{2, 200, 0}, {1, 100, 0}, {0, 0, 0}}},
        {"copies 0.4 round to none", {{"duplicate.copies", 0.4}}, {}},
        {"above the original keeps index order",
         {{"duplicate.copies", 2.0}, {"duplicate.composite", std::int64_t{1}}},
         {{0, 0, 0}, {1, 100, 0}}},
        {"linear steps compound turn and scale",
         {{"duplicate.copies", 3.0},
          {"duplicate.composite", true},
          {"duplicate.rotation", 90.0},
          {"duplicate.scale", 200.0},
          {"duplicate.position", Vec2{10, 0}}},
         // T(p) = 2 R(90) p + (10, 0): T(0) = (10, 0), T(T(0)) = (10, 20).
         {{0, 0, 0}, turned(1, 10, 0, 90, 2), turned(2, 10, 20, 180, 4)}},
        {"offset -1 puts copy 0 one inverse step back",
         {{"duplicate.copies", 1.0}, {"duplicate.offset", -1.0}},
         {{0, -100, 0}}},
        {"offset 0.5: half the move and turn, the square root of the scale",
         {{"duplicate.copies", 1.0},
          {"duplicate.offset", 0.5},
          {"duplicate.rotation", 90.0},
          {"duplicate.scale", 400.0}},
         {turned(0, 50, 0, 45, 2)}},
        {"a scale of 0 is a tiny step",
         {{"duplicate.copies", 2.0},
          {"duplicate.composite", 1.0},
          {"duplicate.scale", 0.0},
          {"duplicate.position", Vec2{0, 0}}},
         {{0, 0, 0}, {1, 0, 0, 0.000001, 0}}},
        {"radial: four around the circle, each turned by its angle",
         {{"duplicate.copies", 4.0},
          {"duplicate.composite", 1.0},
          {"duplicate.arrangement", std::int64_t{1}},
          {"duplicate.radius", 100.0}},
         {turned(0, 0, -100, 0), turned(1, 100, 0, 90), turned(2, 0, 100, 180), turned(3, -100, 0, 270)}},
        {"radial with orient off only moves",
         {{"duplicate.copies", 2.0},
          {"duplicate.composite", 1.0},
          {"duplicate.arrangement", 1.0},
          {"duplicate.radius", 10.0},
          {"duplicate.orient", false}},
         {{0, 0, -10}, {1, 0, 10}}},
        {"grid: five in three columns, two rows, centred",
         {{"duplicate.copies", 5.0},
          {"duplicate.composite", 1.0},
          {"duplicate.arrangement", 2.0},
          {"duplicate.columns", 3.0},
          {"duplicate.spacing", Vec2{10, 20}}},
         {{0, -10, -10}, {1, 0, -10}, {2, 10, -10}, {3, -10, 10}, {4, 0, 10}}},
        {"ease in with full strength bends the steps",
         {{"duplicate.copies", 3.0},
          {"duplicate.composite", 1.0},
          {"duplicate.easing", std::int64_t{1}},
          {"duplicate.easingAmount", 100.0}},
         // p = 4: e(1) = 0.5^4 * 2 = 0.125.
         {{0, 0, 0}, {1, 12.5, 0}, {2, 200, 0}}},
        {"ease out mirrors it",
         {{"duplicate.copies", 3.0},
          {"duplicate.composite", 1.0},
          {"duplicate.easing", 2.0},
          {"duplicate.easingAmount", 100.0}},
         {{0, 0, 0}, {1, 187.5, 0}, {2, 200, 0}}},
        {"easing amount 0 leaves the steps even",
         {{"duplicate.copies", 3.0},
          {"duplicate.composite", 1.0},
          {"duplicate.easing", 3.0},
          {"duplicate.easingAmount", 0.0}},
         {{0, 0, 0}, {1, 100, 0}, {2, 200, 0}}},
        {"wrong types take the defaults",
         {{"duplicate.copies", std::string("9")}, {"duplicate.position", 5.0}, {"duplicate.composite", Vec2{1, 1}}},
         {{2, 200, 0}, {1, 100, 0}, {0, 0, 0}}},
        {"the first entry of an id counts", {{"duplicate.copies", 1.0}, {"duplicate.copies", 5.0}}, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // No row sets a time offset, so the frame rate of 30 plays no part in what the loop
        // compares.
        const std::vector<Place> got = places(c.params, 30);
        // Has to stop the test on a mismatch, because the loop below indexes `c.places` by the
        // size of `got`.
        ASSERT_EQ(got.size(), c.places.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Adds the list position to the trace, so a failure names both the row and the
            // element.
            SCOPED_TRACE(i);
            const Expect& e = c.places[i];
            EXPECT_EQ(got[i].index, e.index);
            EXPECT_NEAR(got[i].matrix.tx, e.tx, kEps);
            EXPECT_NEAR(got[i].matrix.ty, e.ty, kEps);
            EXPECT_NEAR(got[i].matrix.a, e.a, kEps);
            EXPECT_NEAR(got[i].matrix.b, e.b, kEps);
            // The second column follows from the first: a turn with uniform scaling has c = -b and
            // d = a. Checking both catches a mirrored or skewed matrix that the first column alone
            // would let through.
            EXPECT_NEAR(got[i].matrix.c, -e.b, kEps);
            EXPECT_NEAR(got[i].matrix.d, e.a, kEps);
        }
    }
}

// Maps the anchor itself through each matrix. A turn about the anchor leaves that point in place,
// so what remains is just the move around the circle.
TEST(DuplicatePlaces, RadialTurnsAboutTheAnchor) {
    const Vec2 anchor{50, 20};
    const std::vector<Place> got = places({{"duplicate.copies", 4.0},
                                           {"duplicate.composite", 1.0},
                                           {"duplicate.arrangement", 1.0},
                                           {"duplicate.radius", 100.0},
                                           {"duplicate.anchor", anchor}},
                                          30);
    ASSERT_EQ(got.size(), 4u);
    // Quarter steps on a circle of radius 100, starting at negative y and going on towards
    // positive x.
    const std::vector<Vec2> moves = {{0, -100}, {100, 0}, {0, 100}, {-100, 0}};
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The raw translation would not do here. For copy 1, the 90 degree turn takes (50, 20) to
        // (-20, 50), so the matrix needs a translation of (170, -30) to land the anchor on (150,
        // 20), which is a move of (100, 0).
        const Vec2 p = got[i].matrix.map(anchor);
        EXPECT_NEAR(p.x - anchor.x, moves[i].x, kEps);
        EXPECT_NEAR(p.y - anchor.y, moves[i].y, kEps);
    }
}

// The count is rounded to a whole number and held between 0 and 1000. A count that is not a number
// gives three copies, the same as leaving it out.
TEST(DuplicatePlaces, CopyCountIsClamped) {
    EXPECT_EQ(places({{"duplicate.copies", 2000.0}}, 30).size(), 1000u);
    EXPECT_EQ(places({{"duplicate.copies", -3.0}}, 30).size(), 0u);
    EXPECT_EQ(places({{"duplicate.copies", 2.5}}, 30).size(), 3u);  // halves away from zero
    EXPECT_EQ(places({{"duplicate.copies", std::nan("")}}, 30).size(), 3u);
    // A huge offset neither hangs nor overflows.
    const std::vector<Place> far = places({{"duplicate.copies", 1.0}, {"duplicate.offset", 1e300}}, 30);
    // Guards the access to the first element below.
    ASSERT_EQ(far.size(), 1u);
    // With the default step of 100, a result of 1e11 means the offset was held to 1e9 steps.
    // Neighbouring doubles near 1e11 are about 1.5e-5 apart, so the usual tolerance would demand
    // an exact match.
    EXPECT_NEAR(far[0].matrix.tx, 1e11, 1e-3);
}

// Values that run from start to end are blended by the copy's place in the row: with three copies,
// index 1 is the midpoint.
TEST(DuplicatePlaces, OpacityTimeAndTint) {
    const Params params = {{"duplicate.copies", 3.0},
                           {"duplicate.composite", 1.0},
                           {"duplicate.startOpacity", 100.0},
                           {"duplicate.endOpacity", 150.0},
                           {"duplicate.timeOffset", 5.0},
                           {"duplicate.colorMode", std::int64_t{1}},
                           {"duplicate.startColor", Color{1, 0, 0, 1}},
                           {"duplicate.endColor", Color{0, 0, 1, 0}},
                           {"duplicate.colorBlend", std::int64_t{1}}};
    const std::vector<Place> got = places(params, 25);
    ASSERT_EQ(got.size(), 3u);
    for (const Place& p : got) EXPECT_DOUBLE_EQ(p.opacity, 1);  // end opacity clamped to 100
    // The offset is given in frames per copy and comes out in seconds with the sign turned: 2
    // copies * 5 frames / 25 per second = 0.4, stored as -0.4.
    EXPECT_DOUBLE_EQ(got[2].timeOffset, -0.4);
    EXPECT_TRUE(got[1].tinted);
    EXPECT_EQ(got[1].blend, 1);
    // Each channel is averaged on its own, alpha included: red (1, 0, 0, 1) and blue (0, 0, 1, 0)
    // meet at (0.5, 0, 0.5, 0.5).
    EXPECT_EQ(got[1].tint, (Color{0.5, 0, 0.5, 0.5}));

    Params faded = params;
    // Entry 3 is the end opacity. An entry inserted before it in `params` would make this line
    // change something else.
    faded[3].second = 0.0;
    EXPECT_DOUBLE_EQ(places(faded, 25)[1].opacity, 0.5);
    EXPECT_DOUBLE_EQ(places(faded, 0)[2].timeOffset, 0);  // no frame rate, no shift

    // One copy: b = 0 gives the start values whatever the easing.
    const std::vector<Place> one = places({{"duplicate.copies", 1.0},
                                           {"duplicate.startOpacity", 40.0},
                                           {"duplicate.endOpacity", 90.0},
                                           {"duplicate.colorMode", 1.0},
                                           {"duplicate.startColor", Color{0, 1, 0, 1}},
                                           {"duplicate.easing", 3.0}},
                                          30);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].opacity, 0.4);
    EXPECT_EQ(one[0].tint, (Color{0, 1, 0, 1}));
    // Index 0 without an offset takes no step, so its matrix is exactly the identity and needs no
    // tolerance.
    EXPECT_EQ(one[0].matrix, Affine2{});
}

// Gradient mode tints only when a gradient text is present. Without one the copies stay untinted
// and take no fallback colour.
TEST(DuplicatePlaces, GradientTint) {
    const Params base = {{"duplicate.copies", 3.0}, {"duplicate.composite", 1.0}, {"duplicate.colorMode", 2.0}};
    const std::vector<Place> untinted = places(base, 30);  // no gradient text
    for (const Place& p : untinted) EXPECT_FALSE(p.tinted);

    // Repeated gradient entries follow another rule than the other ids: the last text wins, not
    // the first entry, and a non-text entry is passed over. Both stops of the winning text hold
    // the same green, so the expected tint is the same for each copy wherever it falls on the
    // gradient.
    Params params = base;
    params.emplace_back("duplicate.gradient", std::string("0 1 0 0 1;1 0 0 1 1"));
    params.emplace_back("duplicate.gradient", 7.0);                                 // not a text
    params.emplace_back("duplicate.gradient", std::string("0 0 1 0 1;1 0 1 0 1"));  // the last text counts
    const std::vector<Place> got = places(params, 30);
    ASSERT_EQ(got.size(), 3u);
    for (const Place& p : got) {
        EXPECT_TRUE(p.tinted);
        EXPECT_EQ(p.tint, (Color{0, 1, 0, 1}));
    }
}

// Jitter must stay put when copies are added, or raising the count would make the existing ones
// jump.
TEST(DuplicatePlaces, JitterDependsOnIndexAndSeedOnly) {
    const Params jittered = {{"duplicate.copies", 3.0},
                             {"duplicate.composite", 1.0},
                             {"duplicate.randomPosition", Vec2{40, 30}},
                             {"duplicate.randomRotation", 20.0},
                             {"duplicate.randomScale", 50.0},
                             {"duplicate.randomOpacity", 60.0},
                             {"duplicate.seed", 7.0}};
    Params more = jittered;
    // Entry 0 is the copy count.
    more[0].second = 8.0;
    const std::vector<Place> three = places(jittered, 30);
    const std::vector<Place> eight = places(more, 30);
    ASSERT_EQ(three.size(), 3u);
    // Index 2 is last of three but in the middle of eight, so a jitter drawn from the relative
    // place in the row would differ here.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(three[i], eight[i]);

    const std::vector<Place> plain = places({{"duplicate.copies", 3.0}, {"duplicate.composite", 1.0}}, 30);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(three[i].matrix, plain[i].matrix);
        // The jitter reaches at most the given amount to either side. The x limit has slack
        // because subtracting a step of up to 200 can round; the plain y is 0, so that one needs
        // none.
        EXPECT_LE(std::abs(three[i].matrix.tx - plain[i].matrix.tx), 40 + 1e-9);
        EXPECT_LE(std::abs(three[i].matrix.ty - plain[i].matrix.ty), 30);
        // Random opacity only takes away: 60 percent off full leaves at least 0.4.
        EXPECT_GE(three[i].opacity, 0.4);
        EXPECT_LE(three[i].opacity, 1);
    }
    Params reseeded = jittered;
    // Relies on the seed being the last entry of the list.
    reseeded.back().second = 8.0;
    EXPECT_NE(places(reseeded, 30)[1], three[1]);
    reseeded.back().second = 7.4;  // rounds to the same seed
    EXPECT_EQ(places(reseeded, 30)[1], three[1]);
}

}  // namespace
}  // namespace oxle::core::duplicate
