/*
 * Checks RegionTracker on drawn pictures of a textured square whose path is known exactly. start
 * takes the first picture and the position, and each step takes the next picture and returns a
 * sample; most tests go through follow, which draws the pictures and collects the answers. The
 * tracker keeps its state between steps, so pictures must come in order, and the tests also read
 * its velocity, working size and lost count. Flat, wrongly sized and strongly zoomed pictures show
 * what happens when a frame gives no measurement.
 */
#include "analysis/region_tracker.h"

#include "synthetic_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace oxle::core::track;
using oxle::core::Vec2;
using oxle::test::flatFrame;
using oxle::test::FrameLook;
using oxle::test::Pose;
using oxle::test::squareFrame;

constexpr std::int32_t kW = 320, kH = 240;

// Options are filled in before start, from which the tracker works out its own working values.
RegionTracker makeTracker(std::int32_t mode, Vec2 size = {60, 60}, double search = 20) {
    RegionTracker t;
    t.options.mode = mode;
    t.options.size = size;
    t.options.search = search;
    return t;
}

Sample regionTrackerAt(Vec2 p) {
    Sample s;
    s.position = p;
    return s;
}

// Runs a tracker over frames 1 .. count of a path, returning every answer.
using LookAt = std::function<FrameLook(int)>;

std::vector<Sample> follow(
    RegionTracker& t, const std::function<Pose(int)>& path, int count,
    const LookAt& look = [](int) { return FrameLook{}; }, std::int32_t w = kW, std::int32_t h = kH) {
    // Frame 0 is used for starting and gives no answer, so out[i] belongs to frame i + 1. The path
    // is evaluated more than once per frame and must return the same pose each time.
    t.start(squareFrame(w, h, path(0), look(0)), regionTrackerAt(path(0).centre));
    std::vector<Sample> out;
    for (int f = 1; f <= count; ++f) out.push_back(t.step(squareFrame(w, h, path(f), look(f))));
    return out;
}

// Moves by (2, 1) pixels a frame. At frame 20 the centre is (140, 110), and a box of 60 still lies
// well inside the picture.
Pose shifted(int f) { return Pose{{100.0 + 2 * f, 90.0 + f}}; }

// Every answer valid and within tolerance of the path (answer i is frame i + 1).
void expectOnPath(const std::vector<Sample>& got, const std::function<Pose(int)>& path, double tolerance) {
    for (std::size_t f = 0; f < got.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f + 1);
        const Vec2 want = path(static_cast<int>(f) + 1).centre;
        // A failed ASSERT leaves this helper, not the calling test. It also keeps the position of
        // an invalid answer from being compared.
        ASSERT_TRUE(got[f].valid);
        EXPECT_NEAR(got[f].position.x, want.x, tolerance);
        EXPECT_NEAR(got[f].position.y, want.y, tolerance);
    }
}

TEST(RegionTracker, FollowsAConstantShift) {
    RegionTracker t = makeTracker(1);
    const std::vector<Sample> got = follow(t, shifted, 20);
    expectOnPath(got, shifted, 0.1);
    for (std::size_t f = 0; f < got.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f + 1);
        EXPECT_GT(got[f].confidence, 0.9);
        EXPECT_NEAR(got[f].rotation, 0, 0.1);
        EXPECT_NEAR(got[f].scale, 1, 0.002);
    }
    EXPECT_EQ(t.factor, 1);
    // Velocity is in pixels per frame, so it should settle at the step of the path.
    EXPECT_NEAR(t.velocity.x, 2, 0.05);
    EXPECT_NEAR(t.velocity.y, 1, 0.05);
}

TEST(RegionTracker, FollowsThroughNoiseAndAPassingOccluder) {
    RegionTracker t = makeTracker(0);
    // Fresh noise every frame, and a flat block falling through the box
    // much faster than the box moves.
    const auto look = [](int f) {
        FrameLook l;
        l.noise = 0.02;
        l.noiseSeed = static_cast<std::uint32_t>(f);
        // The block covers rows top to top + 20 and the box rows 60 + f to 120 + f, so they
        // overlap from frame 2 (46 to 66 against 62 to 122) to frame 12. The block hides at most a
        // tenth of the box.
        const double top = 30.0 + 8 * f;
        l.occluder[0] = 108;
        l.occluder[1] = top;
        l.occluder[2] = 126;
        l.occluder[3] = top + 20;
        return l;
    };
    expectOnPath(follow(t, shifted, 20, look), shifted, 0.3);
}

TEST(RegionTracker, RecoversTurnAndGrowthInMode1AndHidesThemInMode0) {
    // One pixel, one degree and one percent per frame: by frame 15 the square has turned 15
    // degrees and grown to about 1.161.
    const auto path = [](int f) { return Pose{{160.0 + f, 120.0}, 1.0 * f, std::pow(1.01, f)}; };
    constexpr int kFrames = 15;
    RegionTracker full = makeTracker(1);
    const std::vector<Sample> got = follow(full, path, kFrames);
    RegionTracker flat = makeTracker(0);
    const std::vector<Sample> plain = follow(flat, path, kFrames);
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const Sample& s = got[static_cast<std::size_t>(f - 1)];
        ASSERT_TRUE(s.valid);
        EXPECT_NEAR(s.position.x, path(f).centre.x, 0.15);
        EXPECT_NEAR(s.position.y, path(f).centre.y, 0.15);
        // Matching against a key frame that has turned by several degrees
        // overestimates the scale slightly; the error stays within 1 %.
        EXPECT_NEAR(s.rotation, f, 0.3);
        EXPECT_NEAR(s.scale / path(f).scale, 1, 0.01);
        // Compares neighbouring answers, so a jump in scale is caught even where the overall error
        // stays within its limit. The first answer has none before it.
        if (f > 1) { EXPECT_NEAR(s.scale / got[static_cast<std::size_t>(f - 2)].scale, 1.01, 0.002); }
        const Sample& p = plain[static_cast<std::size_t>(f - 1)];
        ASSERT_TRUE(p.valid);
        EXPECT_EQ(p.rotation, 0);
        EXPECT_EQ(p.scale, 1);
        EXPECT_NEAR(p.position.x, path(f).centre.x, 0.15);
    }
}

TEST(RegionTracker, WidePicturesWorkAtHalfSize) {
    const auto path = [](int f) { return Pose{{2000.0 + 4 * f, 120.0 - 2 * f}}; };
    RegionTracker t = makeTracker(1, {100, 100}, 30);
    const std::vector<Sample> got = follow(
        t, path, 8, [](int) { return FrameLook{.side = 200}; }, 3840, 240);
    // The working copy is halved in both directions, and the box and search distance with it: 100
    // becomes 50 and 30 becomes 15.
    EXPECT_EQ(t.factor, 2);
    EXPECT_DOUBLE_EQ(t.work.size.x, 50);
    EXPECT_DOUBLE_EQ(t.work.search, 15);
    for (int f = 1; f <= 8; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const Sample& s = got[static_cast<std::size_t>(f - 1)];
        ASSERT_TRUE(s.valid);
        // Answers are given in pixels of the full picture, so 0.3 here is 0.15 of a working pixel.
        EXPECT_NEAR(s.position.x, path(f).centre.x, 0.3);
        EXPECT_NEAR(s.position.y, path(f).centre.y, 0.3);
    }
}

TEST(RegionTracker, CoastsEightFramesOnFlatPicturesThenGivesUp) {
    RegionTracker t = makeTracker(1);
    const std::vector<Sample> good = follow(t, shifted, 5);
    ASSERT_TRUE(good.back().valid);
    // Position and velocity are saved before the flat pictures, because the expected path is a
    // straight line from this state.
    const Vec2 last = good.back().position;
    const Vec2 v = t.velocity;
    const Gray flat = flatFrame(kW, kH);
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(testing::Message() << "coast " << k);
        const Sample s = t.step(flat);
        ASSERT_TRUE(s.valid);
        EXPECT_EQ(s.confidence, 0);
        // The velocity is not damped while coasting: after eight frames the point is about 16
        // pixels further right and 8 further down.
        EXPECT_NEAR(s.position.x, last.x + v.x * k, 1e-9);
        EXPECT_NEAR(s.position.y, last.y + v.y * k, 1e-9);
    }
    // The ninth flat picture in a row exceeds the limit.
    const Sample gone = t.step(flat);
    EXPECT_FALSE(gone.valid);
    EXPECT_EQ(gone.confidence, 0);
}

TEST(RegionTracker, FlatStartIsNotValidAtOnce) {
    RegionTracker t = makeTracker(1);
    t.start(flatFrame(kW, kH), regionTrackerAt({160, 120}));
    // Without any corner at the start there is nothing to match later, so the tracker does not
    // coast as it would after good frames.
    EXPECT_FALSE(t.usable);
    EXPECT_TRUE(t.keyCorners.empty());
    const Sample s = t.step(flatFrame(kW, kH));
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.confidence, 0);
    // Nothing started: no answer either.
    RegionTracker idle;
    EXPECT_FALSE(idle.step(squareFrame(kW, kH, shifted(0))).valid);
}

TEST(RegionTracker, RejectsAPictureOfAnotherSizeAndContinues) {
    RegionTracker t = makeTracker(0);
    t.start(squareFrame(kW, kH, shifted(0)), regionTrackerAt(shifted(0).centre));
    ASSERT_TRUE(t.step(squareFrame(kW, kH, shifted(1))).valid);
    // A picture two pixels wider, an empty one, and one that claims 4 x 4 pixels but holds two
    // values.
    for (const Gray& odd : {squareFrame(kW + 2, kH, shifted(2)), Gray{}, Gray{4, 4, {1, 2}}}) {
        const Sample bad = t.step(odd);
        EXPECT_FALSE(bad.valid);
        EXPECT_EQ(bad.confidence, 0);
    }
    // The refused pictures must leave the state alone: this is the frame right after the last
    // accepted one, and it has to be measured as usual.
    const Sample next = t.step(squareFrame(kW, kH, shifted(2)));
    ASSERT_TRUE(next.valid);
    EXPECT_NEAR(next.position.x, shifted(2).centre.x, 0.1);
    EXPECT_NEAR(next.position.y, shifted(2).centre.y, 0.1);
}

TEST(RegionTracker, AFittedScaleOfTwoOrMoreIsNoMeasurement) {
    // The square zoomed about the box centre in one frame. At 1.5 the fit is
    // taken; at 2.2 the features that survive fit a scale of about 2.7,
    // which is refused, so the tracker coasts from where it started.
    struct Case {
        double zoom;
        bool measured;
    } cases[] = {{1.5, true}, {2.2, false}};
    FrameLook look;
    look.side = 200;
    look.grain = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
        // A point 30 pixels from the centre moves 15 pixels at zoom 1.5 and 36 at 2.2. Both are
        // below the search value of 40, so distance alone does not rule out the larger zoom.
        RegionTracker t = makeTracker(1, {60, 60}, 40);
        t.start(squareFrame(kW, kH, Pose{{160, 120}}, look), regionTrackerAt({160, 120}));
        // Makes sure that a bad result below comes from the step and not from a failed start.
        ASSERT_TRUE(t.usable);
        const Sample s = t.step(squareFrame(kW, kH, Pose{{160, 120}, 0, c.zoom}, look));
        ASSERT_TRUE(s.valid);
        if (c.measured) {
            EXPECT_GT(s.confidence, 0.5);
            EXPECT_NEAR(s.scale, c.zoom, 0.05);
            EXPECT_EQ(t.lost, 0);
        } else {
            EXPECT_EQ(s.confidence, 0);
            EXPECT_EQ(s.scale, 1);
            // No motion had been measured before, so coasting keeps the point where it was.
            EXPECT_EQ(s.position, (Vec2{160, 120}));
            EXPECT_EQ(t.lost, 1);
        }
    }
}

}  // namespace
