/*
 * The tests attach timed modifiers to properties of a layer in a small scene and read the
 * evaluated values back at chosen times. A setting is reached through its layer, the property it
 * modifies, the modifier's index in that property's stack and the setting's name, so the 0 in the
 * calls below means the first modifier. The numbers rest on a composition of 1920 by 1080, 30
 * frames a second and 300 frames, with the layer at rest in the middle, at (960, 540). The audio
 * test also swaps a process-wide level provider, which it must clear before it ends.
 */
#include "modifiers/timed_modifiers.h"

#include "core/model/modifiers.h"
#include "expr/engine.h"
#include "modifiers/modifier_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace oxle::modifiers {
namespace {

using core::ObjectId;
using core::Vec2;
using testing::key;
using testing::ModifierScene;

// Evaluation times are in seconds, so frame f is read at f * kFrame. Frame 299, the last one, is
// at about 9.97 s.
constexpr double kFrame = 1.0 / 30;

TEST(Shake, StaysWithinItsAmplitudeAndMovesEachAxisOnItsOwn) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.position", "shake");
    // 2 % of the composition: 38.4 px across, 21.6 px up and down.
    double largestX = 0, largestY = 0;
    std::set<double> xs;
    for (int f = 0; f < 300; ++f) {
        const Vec2 p = scene.point(layer, "transform.position", f * kFrame);
        // The unmodified position is the centre, so subtracting it leaves the shake's own offset.
        const double dx = p.x - 960, dy = p.y - 540;
        ASSERT_LE(std::abs(dx), 38.4 + 1e-9) << f;
        ASSERT_LE(std::abs(dy), 21.6 + 1e-9) << f;
        largestX = std::max(largestX, std::abs(dx));
        largestY = std::max(largestY, std::abs(dy));
        // Dividing by the amplitudes puts both axes on the same -1 to 1 scale. One noise shared by
        // both would give equal shares here on every frame.
        EXPECT_NE(dx / 38.4, dy / 21.6) << f;
        xs.insert(p.x);
    }
    // 21.6 is 2 % of the height. An x that was scaled by the height as well would never get past
    // it.
    EXPECT_GT(largestX, 21.6) << "x reaches past the height's share";
    EXPECT_GT(largestY, 10);
    EXPECT_GT(xs.size(), 250u) << "a new place nearly every frame (the noise rests at its limits)";

    // The same document shakes the same way; a frame later it has moved a little.
    ModifierScene again;
    // A second scene built by the same steps has to give exactly equal values, so the noise may
    // not depend on a clock, a random seed or a process-wide counter.
    const ObjectId same = again.solid();
    again.modify(same, "transform.position", "shake");
    const Vec2 a = scene.point(layer, "transform.position", 1.5);
    const Vec2 b = again.point(same, "transform.position", 1.5);
    EXPECT_EQ(a, b);
    const Vec2 next = scene.point(layer, "transform.position", 1.5 + kFrame);
    // Ten pixels in one frame is the limit that tells smooth noise from an independent random jump
    // per frame.
    EXPECT_LT(std::hypot(next.x - a.x, next.y - a.y), 10);
}

TEST(Shake, ScaleShakesUniformlyAndTwoShakesDiffer) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.scale", "shake");
    const Vec2 s = scene.point(layer, "transform.scale", 2.2);
    // Exact equality shows that one noise value drives both axes, so a shaken layer keeps its
    // proportions.
    EXPECT_EQ(s.x, s.y);
    EXPECT_NE(s.x, 100);

    scene.modify(layer, "transform.rotation", "shake");
    const double once = scene.number(layer, "transform.rotation", 2.2);
    scene.modify(layer, "transform.rotation", "shake");
    const double twice = scene.number(layer, "transform.rotation", 2.2);
    // Rotation rests at 0, so the reading is the sum of the shakes alone. If both used the same
    // noise, the second would exactly double the first.
    EXPECT_NE(twice, 2 * once) << "the second shake has a noise of its own";
}

TEST(Shake, ConsecutiveFramesHoldEachValueForTheHoldFrames) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.rotation", "shake");
    scene.set(layer, "transform.rotation", 0, "shake.consecutive", true);
    scene.set(layer, "transform.rotation", 0, "shake.holdFrames", 5.0);
    for (int run = 0; run < 4; ++run) {
        const double first = scene.number(layer, "transform.rotation", run * 5 * kFrame);
        // Each run must repeat its first frame's value exactly. With run 1 that means frames 6 to
        // 9 equal frame 5, and frame 10 starts a new value.
        for (int f = 1; f < 5; ++f) EXPECT_EQ(scene.number(layer, "transform.rotation", (run * 5 + f) * kFrame), first);
        EXPECT_NE(scene.number(layer, "transform.rotation", (run * 5 + 5) * kFrame), first) << run;
    }
}

TEST(Shake, ADepthShakesOnA3DLayer) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    // The layer has to be made three-dimensional before the shake is read, as the test is about
    // its third axis.
    ASSERT_TRUE(scene.doc.setLayerThreeD(scene.comp, layer, true, core::Time{}));
    scene.modify(layer, "transform.position", "shake");
    double largest = 0;
    for (int f = 0; f < 120; ++f) {
        const double z = scene.depth(layer, f * kFrame);
        // Depth rests at 0 and shares the limit of the width, 2 % of 1920, because a composition
        // has no depth of its own to take a share of.
        ASSERT_LE(std::abs(z), 38.4 + 1e-9);
        largest = std::max(largest, std::abs(z));
    }
    // A depth that stayed at 0 would pass the limit above, so real movement is asked for too.
    EXPECT_GT(largest, 5);
}

TEST(Settings, KeysAndExpressionsOfSettingsDriveTheModifier) {
    // The engine has to be installed before the expression further down can be evaluated.
    expr::install();
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.rotation", "linear");
    scene.keys(scene.settingRef(layer, "transform.rotation", 0, "linear.rate"), {key(0, 0.0), key(2, 20.0)});
    // The rate is read at the current time and multiplied by it: at 1 s it is halfway from 0 to
    // 20, so 10 * 1 = 10. Adding up the rate over time would give 5 instead.
    EXPECT_NEAR(scene.number(layer, "transform.rotation", 1), 10, 1e-9);
    ASSERT_TRUE(scene.doc.setExpression(scene.settingRef(layer, "transform.rotation", 0, "linear.rate"), "15 + 15"));
    // The expression takes over from the keys: 30 a second for 2 s is 60, where the keys would
    // give 20 * 2 = 40.
    EXPECT_NEAR(scene.number(layer, "transform.rotation", 2), 60, 1e-9);
}

TEST(Settings, AmountsThatAreNotNumbersLeaveTheValue) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.rotation", "linear");
    // Stored straight into the project, as a damaged file might hold them.
    const auto store = [&](const std::string& match, const std::string& setting, double v) {
        core::resolve(scene.doc.project, scene.settingRef(layer, match, 0, setting))->value = v;
    };
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        store("transform.rotation", "linear.rate", bad);
        // The time is not 0, so a bad rate that got through would show as NaN or infinity and not
        // cancel out. The value falls back to the unmodified 0.
        EXPECT_EQ(scene.number(layer, "transform.rotation", 2), 0) << bad;
    }
    // A frequency that is not a number shakes at the default rate, not at NaN.
    scene.modify(layer, "transform.opacity", "shake");
    store("transform.opacity", "shake.frequency", std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isfinite(scene.number(layer, "transform.opacity", 2)));
}

TEST(Linear, PointRatesAreSharesOfTheCompositionUpwards) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.position", "linear");
    scene.set(layer, "transform.position", 0, "linear.rate", Vec2{0.1, 0.05});
    const Vec2 p = scene.point(layer, "transform.position", 2);
    // 0.1 of 1920 is 192 px a second, so after 2 s x is 1344.
    EXPECT_NEAR(p.x, 960 + 2 * 192, 1e-9);
    // Position y grows downwards while a positive rate means up, hence the minus: 0.05 of 1080 is
    // 54 px a second, and 540 - 108 = 432.
    EXPECT_NEAR(p.y, 540 - 2 * 54, 1e-9);
}

TEST(Bounce, FollowsTheSpeedLostAtEachKey) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.rotation", "bounce");
    // One key: nothing to bounce from.
    scene.keys(scene.ref(layer, "transform.rotation"), {key(1, 90.0)});
    EXPECT_EQ(scene.number(layer, "transform.rotation", 1.1), 90);

    // Through the middle key at an even speed nothing is lost; at the last
    // key the whole speed is.
    scene.keys(scene.ref(layer, "transform.rotation"), {key(0, 0.0), key(1, 90.0), key(2, 180.0)});
    // The keys climb 90 degrees a second, so the plain value at 1.1 s is 99 and any bounce after
    // the middle key would show as a difference.
    EXPECT_NEAR(scene.number(layer, "transform.rotation", 1.1), 99, 1e-9);
    // By default the lost speed carries the value past the last key's 180 before it swings back.
    EXPECT_GT(scene.number(layer, "transform.rotation", 2.1), 181);

    // Floor bounces back from the value it stops at, never through it.
    scene.set(layer, "transform.rotation", 0, "bounce.style", std::int64_t{1});
    double lowest = 180;
    // Frame 61 is the first one after the last key, which sits at 2 s, or frame 60.
    for (int f = 61; f < 150; ++f) {
        const double r = scene.number(layer, "transform.rotation", f * kFrame);
        EXPECT_LE(r, 180 + 1e-9) << f;
        lowest = std::min(lowest, r);
    }
    // Without this check a value that simply rested at 180 would pass the loop above.
    EXPECT_LT(lowest, 178);
    // The bounce dies away.
    EXPECT_NEAR(scene.number(layer, "transform.rotation", 6), 180, 1e-6);
}

TEST(OneFrame, EntriesCountFromEitherEndAndAddUp) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.rotation", "oneFrame");
    scene.set(layer, "transform.rotation", 0, "oneFrame.1.from", std::int64_t{1});  // the last frame
    scene.set(layer, "transform.rotation", 0, "oneFrame.1.value", 5.0);
    // The modifier starts with one entry, and each call here appends another, so entry 2 has to be
    // added before its settings are written. Entries are numbered from 1, unlike the modifier
    // index.
    ASSERT_TRUE(scene.doc.addOneFrame(scene.ref(layer, "transform.rotation"), 0));
    scene.set(layer, "transform.rotation", 0, "oneFrame.2.frame", 300.0);  // the first frame is 300 from the end
    scene.set(layer, "transform.rotation", 0, "oneFrame.2.from", std::int64_t{1});
    scene.set(layer, "transform.rotation", 0, "oneFrame.2.value", 7.0);
    ASSERT_TRUE(scene.doc.addOneFrame(scene.ref(layer, "transform.rotation"), 0));
    scene.set(layer, "transform.rotation", 0, "oneFrame.3.value", 1.0);  // frame 1 from the start
    // Counted from the end, frame n is index 300 - n, so entry 2 lands on index 0. Entry 3 is
    // frame 1 from the start, also index 0, and the two add up: 7 + 1 = 8.
    EXPECT_EQ(scene.number(layer, "transform.rotation", 0), 8);
    EXPECT_EQ(scene.number(layer, "transform.rotation", kFrame), 0);
    // Entry 1 is the first frame from the end, index 299, and adds its 5 there alone.
    EXPECT_EQ(scene.number(layer, "transform.rotation", 299 * kFrame), 5);
    EXPECT_EQ(scene.number(layer, "transform.rotation", 298 * kFrame), 0);
}

TEST(AnimCurves, MirrorRunsTheCurveOutAndBack) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.rotation", "animCurves");
    scene.set(layer, "transform.rotation", 0, "animCurves.scale", 100.0);
    // Both handles lie below the diagonal, so the curve starts slowly and catches up late.
    scene.set(layer, "transform.rotation", 0, "animCurves.handle1", Vec2{0.6, 0});
    scene.set(layer, "transform.rotation", 0, "animCurves.handle2", Vec2{1, 0.4});
    const double quarter = scene.number(layer, "transform.rotation", 2.5);
    // The curve spans the layer's 10 s, so 2.5 s is a quarter of the way and a straight line to
    // 100 would be at 25.
    EXPECT_LT(quarter, 25) << "an ease in lags the straight line";
    scene.set(layer, "transform.rotation", 0, "animCurves.mirror", true);
    // Mirrored, the whole curve fits into the first 5 s, so 1.25 s is now the quarter point. The
    // second half runs backwards, which puts the same value at 10 - 1.25 = 8.75 s.
    EXPECT_NEAR(scene.number(layer, "transform.rotation", 1.25), quarter, 1e-9);
    EXPECT_NEAR(scene.number(layer, "transform.rotation", 5), 100, 1e-9);
    EXPECT_NEAR(scene.number(layer, "transform.rotation", 8.75), quarter, 1e-9);
}

TEST(AudioReactivity, AsksTheProviderForItsLayerBandAndTimes) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    const ObjectId sound = scene.solid("Sound");
    scene.modify(layer, "transform.rotation", "audioReactivity");
    scene.set(layer, "transform.rotation", 0, "audio.max", 10.0);
    EXPECT_EQ(scene.number(layer, "transform.rotation", 1), 0) << "no provider, no change";

    struct Asked {
        ObjectId comp, layer;
        std::int32_t band = -1;
        double seconds = 0, release = 0, smoothing = 0;
    };
    // Static storage lets the provider below write to it without a capture.
    static Asked asked;
    core::setAudioLevelProvider([](const core::Project&, ObjectId comp, ObjectId from, std::int32_t band,
                                   double seconds, double release, double smoothing) {
        asked = {comp, from, band, seconds, release, smoothing};
        return 2.0;  // louder than full: counts as full
    });
    scene.set(layer, "transform.rotation", 0, "audio.layer", static_cast<std::int64_t>(sound.value));
    scene.set(layer, "transform.rotation", 0, "audio.band", std::int64_t{2});
    scene.set(layer, "transform.rotation", 0, "audio.release", 50.0);
    scene.set(layer, "transform.rotation", 0, "audio.smoothing", 20.0);
    scene.set(layer, "transform.rotation", 0, "audio.consecutive", true);
    scene.set(layer, "transform.rotation", 0, "audio.holdFrames", 4.0);
    // A level of 2 is cut to 1 before it is multiplied by audio.max, giving 10 and not 20.
    EXPECT_EQ(scene.number(layer, "transform.rotation", 7 * kFrame), 10);
    EXPECT_EQ(asked.comp, scene.comp);
    EXPECT_EQ(asked.layer, sound);
    EXPECT_EQ(asked.band, 2);
    // Frame 7 lies in the run of frames 4 to 7, so the provider is asked about frame 4.
    EXPECT_NEAR(asked.seconds, 4 * kFrame, 1e-9) << "held at the run's first frame";
    // The settings are percentages and the provider gets fractions: 50 becomes 0.5, and 20 becomes
    // 0.2.
    EXPECT_DOUBLE_EQ(asked.release, 0.5);
    EXPECT_DOUBLE_EQ(asked.smoothing, 0.2);
    // The provider outlives the scene, so it is cleared to keep later tests from reaching this
    // one.
    core::setAudioLevelProvider({});
}

}  // namespace
}  // namespace oxle::modifiers
