/*
 * Checks how a stored track becomes the transform that holds a tracked point still.
 * stabilizeParams reads the tracker settings of an effect, decodes the track text, picks the
 * sample for the frame and replaces the text with a matrix, an offset and an active flag;
 * stabilizeMatrix does the geometry and is also tested alone. The helper tracker builds the
 * settings in a fixed order, which matters because several tests change them by index.
 */
#include "analysis/stabilizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace oxle::core;
using namespace oxle::core::track;

// Goes through the real encoder, so the tests also cover reading the text back.
std::string trackText(std::int64_t refFrame, std::vector<Sample> samples) {
    Data data;
    data.refFrame = refFrame;
    data.samples = std::move(samples);
    return encode(data);
}

Sample at(double x, double y, double rotation = 0, double scale = 1) {
    return Sample{{x, y}, rotation, scale, 1, true};
}

// Index 2 is the stabilise switch, 3 the mode and 6 the lock point. The data key appears twice,
// once as text and once as a number, and both entries must disappear.
SceneEffect tracker(std::string data, std::int64_t mode = 0, bool lockRotation = true, bool lockScale = true) {
    SceneEffect e;
    e.effect = "oxle.tracker";
    e.params = {{"tracker.enabledSomething", Value{1.0}},
                {"tracker.data", Value{std::move(data)}},
                {"tracker.stabilize", Value{true}},
                {"tracker.mode", Value{mode}},
                {"tracker.lockRotation", Value{lockRotation}},
                {"tracker.lockScale", Value{lockScale}},
                {"tracker.lockPoint", Value{Vec2{10, 20}}},
                {"tracker.data", Value{2.0}}};
    return e;
}

// The colour carries the four matrix elements: r, g, b and a stand for a, b, c and d of an
// Affine2.
struct Result {
    Color matrix;
    Vec2 offset;
    bool active = false;
};

// Checks that the track text is gone and the three results stand last.
Result resultOf(const SceneEffect& e) {
    for (const auto& [id, value] : e.params) EXPECT_NE(id, "tracker.data");
    const std::size_t n = e.params.size();
    EXPECT_GE(n, 3u);
    EXPECT_EQ(e.params[n - 3].first, "tracker.@matrix");
    EXPECT_EQ(e.params[n - 2].first, "tracker.@offset");
    EXPECT_EQ(e.params[n - 1].first, "tracker.@active");
    // std::get throws if a result has another type, which fails the test.
    return {std::get<Color>(e.params[n - 3].second), std::get<Vec2>(e.params[n - 2].second),
            std::get<bool>(e.params[n - 1].second)};
}

TEST(Stabilizer, NothingToHoldGivesTheInactiveIdentity) {
    // The sample at frame 0 is valid, so the first two cases are inactive because of the frame
    // number or the switch alone.
    const std::string track = trackText(0, {at(100, 50)});
    struct Case {
        const char* label;
        std::string data;
        std::int64_t frame;
        bool stabilize;
    };
    const Case cases[] = {
        {"no video frame", track, -1, true},
        {"stabilise off", track, 0, false},
        {"empty track", "", 0, true},
        {"unreadable track", "OT1;0;9;xyz", 0, true},
        {"no valid sample", "OT1;0;1;" + std::string(32, 'A'), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SceneEffect e = tracker(c.data);
        std::get<bool>(e.params[2].second) = c.stabilize;
        stabilizeParams(e, c.frame, 0);
        const Result r = resultOf(e);
        EXPECT_EQ(r.matrix, (Color{1, 0, 0, 1}));
        EXPECT_EQ(r.offset, (Vec2{0, 0}));
        EXPECT_FALSE(r.active);
        EXPECT_EQ(e.params.size(), 9u);  // eight in, two track texts out, three appended
        // A setting that stabilising does not use stays, in its old place.
        EXPECT_EQ(e.params[0].first, "tracker.enabledSomething");
    }
}

TEST(Stabilizer, PositionModeIsAPureTranslationOntoTheLockPoint) {
    // Both locks are on and the region has turned by 30 and doubled, yet mode 0 ignores this and
    // leaves the matrix at identity.
    SceneEffect e = tracker(trackText(0, {at(0, 0, 0, 1), at(100, 50, 30, 2)}), 0);
    stabilizeParams(e, 1, 0);
    const Result r = resultOf(e);
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.matrix, (Color{1, 0, 0, 1}));
    // The lock point (10, 20) less the tracked point (100, 50).
    EXPECT_DOUBLE_EQ(r.offset.x, 10 - 100);
    EXPECT_DOUBLE_EQ(r.offset.y, 20 - 50);
}

TEST(Stabilizer, ScaleLockHalvesSizesWhenTheRegionDoubled) {
    // The rotation lock is off, so the 30 degree turn remains in the picture and the matrix stays
    // diagonal.
    SceneEffect e = tracker(trackText(0, {at(0, 0, 0, 1), at(100, 50, 30, 2)}), 1, false, true);
    stabilizeParams(e, 1, 0);
    const Result r = resultOf(e);
    EXPECT_TRUE(r.active);
    EXPECT_DOUBLE_EQ(r.matrix.r, 0.5);
    EXPECT_NEAR(r.matrix.g, 0, 1e-15);
    EXPECT_NEAR(r.matrix.b, 0, 1e-15);
    EXPECT_DOUBLE_EQ(r.matrix.a, 0.5);
    // Halving takes the tracked point to (50, 25) first; the offset then brings it to (10, 20).
    EXPECT_DOUBLE_EQ(r.offset.x, 10 - 50);
    EXPECT_DOUBLE_EQ(r.offset.y, 20 - 25);
}

TEST(Stabilizer, AReferenceWithoutAValidRecordCountsAsUnturnedAndUnscaled) {
    // Frame 1 holds a default sample, 7 lies past the three samples, and -1 lies before them.
    for (const std::int64_t ref : {std::int64_t{1}, std::int64_t{7}, std::int64_t{-1}}) {
        SCOPED_TRACE(ref);
        // Sample 0 has a turn of 45 and a scale of 3; the expected result would differ if it were
        // borrowed as the reference.
        std::vector<Sample> samples{at(0, 0, 45, 3), Sample{}, at(100, 50, 30, 2)};
        SceneEffect e = tracker(trackText(ref, samples), 1);
        stabilizeParams(e, 2, 0);
        const Result r = resultOf(e);
        // The current turn of 30 is undone in full, as the reference counts as 0, and the scale
        // factor is 1 / 2.
        const double theta = -30 * std::numbers::pi / 180;
        EXPECT_NEAR(r.matrix.r, 0.5 * std::cos(theta), 1e-12);
        EXPECT_NEAR(r.matrix.g, 0.5 * std::sin(theta), 1e-12);
        EXPECT_NEAR(r.matrix.b, -0.5 * std::sin(theta), 1e-12);
        EXPECT_NEAR(r.matrix.a, 0.5 * std::cos(theta), 1e-12);
        // The transform still carries the tracked point onto the lock point.
        const Affine2 m{r.matrix.r, r.matrix.g, r.matrix.b, r.matrix.a, r.offset.x, r.offset.y};
        EXPECT_NEAR(m.map({100, 50}).x, 10, 1e-9);
        EXPECT_NEAR(m.map({100, 50}).y, 20, 1e-9);
    }
}

TEST(Stabilizer, MatrixLocksRotationAndScaleAgainstTheReference) {
    // The reference is turned by 90 and the current sample by 0, so the correction is the
    // difference, +90.
    const Sample reference = at(0, 0, 90, 1);
    const Affine2 turned = stabilizeMatrix(at(5, 0, 0, 1), reference, {0, 0}, true, false);
    EXPECT_NEAR(turned.map({5, 0}).x, 0, 1e-12);
    EXPECT_NEAR(turned.map({6, 0}).y, 1, 1e-12);  // turned a quarter toward +y
    // A current scale of 1e-6 or less leaves the scale at 1.
    const Affine2 tiny = stabilizeMatrix(at(5, 0, 0, 1e-6), at(0, 0, 0, 3), {0, 0}, false, true);
    EXPECT_EQ(tiny.a, 1);
    EXPECT_EQ(tiny.d, 1);
    // Just above the limit the ratio is used as it is: 3 / 2e-6 = 1.5e6.
    EXPECT_EQ(stabilizeMatrix(at(5, 0, 0, 2e-6), at(0, 0, 0, 3), {0, 0}, false, true).a, 1.5e6);
    // Neither lock: a translation only.
    const Affine2 shift = stabilizeMatrix(at(5, 6, 40, 2), reference, {1, 1}, false, false);
    EXPECT_EQ(shift, (Affine2{1, 0, 0, 1, -4, -5}));
}

TEST(Stabilizer, AFramePastTheEndUsesTheLastValidSample) {
    SceneEffect e = tracker(trackText(0, {at(0, 0), at(40, 30)}), 0);
    // The track has two samples, so frame 50 uses the second, (40, 30). The third argument of 0.5
    // does not change that.
    stabilizeParams(e, 50, 0.5);
    const Result r = resultOf(e);
    EXPECT_TRUE(r.active);
    EXPECT_DOUBLE_EQ(r.offset.x, 10 - 40);
    EXPECT_DOUBLE_EQ(r.offset.y, 20 - 30);
}

TEST(Stabilizer, SettingsOfAnotherTypeTakeTheirDefaults) {
    SceneEffect e = tracker(trackText(0, {at(0, 0, 0, 1), at(100, 50, 0, 2)}), 1);
    // With mode 1 the doubled region would be halved, so the identity matrix below shows that mode
    // 0 was taken.
    e.params[3].second = Value{1.0};                  // mode as a number: mode 0
    e.params[6].second = Value{std::string("here")};  // lock point (0, 0)
    stabilizeParams(e, 1, 0);
    const Result r = resultOf(e);
    EXPECT_EQ(r.matrix, (Color{1, 0, 0, 1}));
    EXPECT_EQ(r.offset, (Vec2{-100, -50}));
}

}  // namespace
