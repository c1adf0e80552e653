/*
 * Checks the two halves of object tracking: objectView turns a grid of presence values into a
 * centre, area and angle, and ObjectTracker turns a series of such views and pictures into
 * positions of a tracked point. start fixes the anchor view and the point's offset from it; later
 * calls rebuild the point from the new view, or follow it with an inner region tracker. Views are
 * mostly built by hand, so the expected geometry can be worked out exactly.
 */
#include "analysis/object_tracker.h"

#include "synthetic_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace oxle::core::track;
using oxle::core::Vec2;
using oxle::test::flatFrame;
using oxle::test::Pose;
using oxle::test::squareFrame;

constexpr std::int32_t kN = 16;

// A grid with the given cells set to a strong presence, the rest absent.
std::vector<std::int8_t> grid(const std::function<bool(int row, int col)>& on) {
    std::vector<std::int8_t> cells(kN * kN, -128);
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j)
            if (on(i, j)) cells[static_cast<std::size_t>(i * kN + j)] = 80;  // logit 10
    return cells;
}

ObjectView view(Vec2 centre, double area, double angle) { return ObjectView{true, centre, area, angle}; }

// The other fields keep their defaults; the tests here rely on the start position alone.
Sample at(Vec2 p) {
    Sample s;
    s.position = p;
    return s;
}

TEST(ObjectView, NotFoundWithoutPresenceScoreOrGrid) {
    const std::vector<std::int8_t> absent(kN * kN, -128);
    // A grid that does hold an object. Apart from the first case, each case below spoils one other
    // argument, so that argument alone causes the refusal.
    const std::vector<std::int8_t> bar = grid([](int i, int) { return i == 8; });
    struct Case {
        const char* name;
        const std::vector<std::int8_t>* logits;
        std::int32_t n;
        float score;
        std::int32_t w, h;
    } cases[] = {
        {"all absent", &absent, kN, 1.0f, 160, 160},
        {"score 0", &bar, kN, 0.0f, 160, 160},
        {"score NaN", &bar, kN, std::nanf(""), 160, 160},
        {"no cells", &bar, 0, 1.0f, 160, 160},
        {"grid larger than the data", &bar, kN + 1, 1.0f, 160, 160},
        {"no picture", &bar, kN, 1.0f, 0, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(objectView(*c.logits, c.n, c.score, c.w, c.h).found);
    }
}

TEST(ObjectView, BarsGiveCentreAreaAndAngle) {
    // Cells are 10 x 20 pixels over a 160 x 320 picture.
    const ObjectView across =
        objectView(grid([](int i, int j) { return i == 8 && j >= 2 && j < 14; }), kN, 0.9f, 160, 320);
    ASSERT_TRUE(across.found);
    // Columns 2 to 13 are filled, so the centre is 8 cells of 10 pixels, or 80. Row 8 has its
    // middle at 8.5 cells of 20 pixels, or 170.
    EXPECT_NEAR(across.center.x, 80, 1e-9);
    EXPECT_NEAR(across.center.y, 170, 1e-9);
    const double p = 1 / (1 + std::exp(-10.0));
    // Each of the 12 cells counts its 200 pixels weighted by presence, about 2399.89 in all. The
    // tight tolerance means that absent cells must add nothing.
    EXPECT_NEAR(across.area, 12 * p * 200, 1e-9);
    EXPECT_NEAR(across.angle, 0, 1e-9);

    const ObjectView down =
        objectView(grid([](int i, int j) { return j == 5 && i >= 3 && i < 13; }), kN, 0.9f, 160, 320);
    ASSERT_TRUE(down.found);
    // A vertical axis can be reported as 90 or -90, which are the same line.
    EXPECT_NEAR(std::abs(down.angle), 90, 1e-9);
    EXPECT_NEAR(down.center.x, 55, 1e-9);

    // The picture is square here so that the cells are too; cells twice as high as wide would make
    // this diagonal steeper than 45 degrees.
    const ObjectView diagonal = objectView(grid([](int i, int j) { return i == j; }), kN, 0.9f, 160, 160);
    EXPECT_NEAR(diagonal.angle, 45, 1e-9);
}

TEST(ObjectTracker, UnwrapsTheAngleAcrossTheVertical) {
    ObjectTracker t;
    t.options.mode = 1;
    t.start(flatFrame(64, 64), at({32, 32}), view({32, 32}, 100, 89));
    // An axis has no direction, so -89 and 91 describe the same line. 91 is the one nearest to the
    // last angle, 89, which gives a turn of 2 instead of a jump of -178.
    const Sample s = t.onObject(view({32, 32}, 100, -89));
    EXPECT_NEAR(t.lastAngle, 91, 1e-12);
    EXPECT_NEAR(s.rotation, 2, 1e-12);
    // Unwrapping goes by the last angle, now 91, so the way back lands on 89 again.
    t.onObject(view({32, 32}, 100, 89));
    EXPECT_NEAR(t.lastAngle, 89, 1e-12);
}

TEST(ObjectTracker, ObjectGrowthScalesTheOffset) {
    for (const std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        ObjectTracker t;
        t.options.mode = mode;
        t.start(flatFrame(64, 64), at({30, 20}), view({20, 20}, 100, 10));
        EXPECT_EQ(t.offset, (Vec2{10, 0}));
        // Four times the area is twice the length, sqrt(400 / 100) = 2, and the offset (10, 0)
        // grows to (20, 0).
        const Sample s = t.onObject(view({25, 25}, 400, 10));
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.confidence, 0.5);
        EXPECT_NEAR(s.position.x, 45, 1e-9);  // centre + 2 x offset
        EXPECT_NEAR(s.position.y, 25, 1e-9);
        // Mode 0 still scales the offset but reports no growth.
        EXPECT_EQ(s.scale, mode == 1 ? 2.0 : 1.0);
        EXPECT_EQ(s.rotation, 0);
    }
    // In mode 1 a turn of the object turns the offset with it.
    ObjectTracker t;
    t.options.mode = 1;
    t.start(flatFrame(64, 64), at({30, 20}), view({20, 20}, 100, 0));
    // A turn of 90 degrees carries the offset from (10, 0) to (0, 10), with the centre unmoved.
    const Sample s = t.onObject(view({20, 20}, 100, 90));
    EXPECT_NEAR(s.rotation, 90, 1e-12);
    EXPECT_NEAR(s.position.x, 20, 1e-9);
    EXPECT_NEAR(s.position.y, 30, 1e-9);
}

TEST(ObjectTracker, WithoutViewAndTrackerRepeatsTheLastResult) {
    ObjectTracker t;
    // With no view and nothing to follow in a flat picture, the start position is all there is to
    // hold on to.
    t.start(flatFrame(64, 64), at({12, 34}), ObjectView{});
    EXPECT_FALSE(t.trackerOn);
    for (int k = 0; k < 3; ++k) {
        const Sample s = t.step(flatFrame(64, 64), ObjectView{});
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(s.confidence, 0);
        EXPECT_EQ(s.position, (Vec2{12, 34}));
    }
    // The first view that finds the object becomes the anchor, keeping the
    // held point's offset from it.
    t.step(flatFrame(64, 64), view({10, 30}, 50, 0));
    EXPECT_TRUE(t.anchor.found);
    // The held point (12, 34) less the centre (10, 30).
    EXPECT_EQ(t.offset, (Vec2{2, 4}));
}

TEST(ObjectTracker, RestartsWhenTheRegionTrackerDrifts) {
    struct Case {
        Vec2 box;
        double off;
        bool restart;
    } cases[] = {
        {{10, 10}, 5, true},   // at least 4 pixels
        {{60, 60}, 22, true},  // a quarter of the diagonal is 21.2
        {{60, 60}, 15, false},
    };
    const Gray frame = squareFrame(320, 240, Pose{{160, 120}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.x << " box, " << c.off << " off");
        ObjectTracker t;
        t.options.size = c.box;
        t.options.search = 20;
        // The point starts on the object's centre, so the offset is zero and the object's answer
        // is simply its new centre.
        t.start(frame, at({160, 120}), view({160, 120}, 900, 0));
        // The object now says the region is `off` pixels to the right, the
        // picture says it has not moved.
        const Sample s = t.step(frame, view({160 + c.off, 120}, 900, 0));
        ASSERT_TRUE(s.valid);
        if (c.restart) {
            EXPECT_EQ(s.confidence, 0.5);
            EXPECT_NEAR(s.position.x, 160 + c.off, 1e-9);
            // The inner tracker must move too, or it would go on from the old place in the next
            // frame.
            EXPECT_NEAR(t.tracker.state.position.x, 160 + c.off, 1e-9);
        } else {
            EXPECT_TRUE(t.trackerOn);
            EXPECT_GT(s.confidence, 0.9);
            EXPECT_NEAR(s.position.x, 160, 0.05);
        }
    }
}

}  // namespace
