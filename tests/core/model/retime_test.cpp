/*
 * Checks how layer time maps to seconds in the source, and back, with and without the retime
 * effect. The fixture holds a project with one video, one sound and one composition; a test makes
 * a layer, may attach a retime effect, and asks the free functions about it. The expected numbers
 * follow from the in, out, sourceIn and sourceOut set in footageLayer, so a change there shifts
 * them. Time values are compared exactly, seconds as doubles, with a tolerance where the mapping
 * is reversed, eased or inverted.
 */
#include "core/model/retime.h"

#include <gtest/gtest.h>

namespace oxle::core {
namespace {

Time retimeSec(double s) { return fromSeconds(s); }

// The type of v is part of the input: SettingsAreReadWithBounds relies on an integer 1 staying
// distinct from a bool.
Property param(const char* id, Value v) {
    Property p;
    p.match = id;
    p.value = std::move(v);
    return p;
}

// A project with one video footage item (24 fps, 10 s), one sound file and
// a composition; layers are built by the tests.
struct RetimeFixture : ::testing::Test {
    Project project;
    static constexpr ObjectId kVideo{1};
    static constexpr ObjectId kSound{2};
    static constexpr ObjectId kComp{3};

    RetimeFixture() {
        FootageData video;
        video.video = true;
        video.rate = {24, 1};
        video.duration = retimeSec(10);
        FootageData sound;
        sound.audio = true;
        sound.audioOnly = true;
        sound.duration = retimeSec(8);
        CompData comp;
        comp.duration = retimeSec(6);
        project.items = {{kVideo, "clip", {}, video}, {kSound, "sound", {}, sound}, {kComp, "comp", {}, comp}};
    }

    static Layer footageLayer(ObjectId source) {
        Layer layer;
        layer.kind = LayerKind::Footage;
        layer.source = source;
        // Both spans last 4 s, so the rate is 1. The source span starts one second later, which
        // keeps the two scales apart: layer second 2 is source second 3.
        layer.in = retimeSec(0);
        layer.out = retimeSec(4);
        layer.sourceIn = retimeSec(1);
        layer.sourceOut = retimeSec(5);
        return layer;
    }

    static void addRetime(Layer& layer, std::vector<Property> params, bool enabled = true) {
        EffectInstance retime;
        retime.id = ObjectId{50};
        retime.effect = "oxle.retime";
        retime.enabled = enabled;
        retime.params = std::move(params);
        layer.effects.push_back(std::move(retime));
    }
};

TEST_F(RetimeFixture, VideoLayerWithoutRetimeEffectPlaysItsSourceSpan) {
    const Layer layer = footageLayer(kVideo);
    EXPECT_TRUE(isRetimable(project, layer));
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(2)), 3.0);
    // Outside the layer the nearest end of the source span is held: -1 gives 1.0 and 9 gives 5.0.
    // Rate and speed still report normal playback there.
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(-1)), 1.0);
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(9)), 5.0);
    for (double t : {-1.0, 0.0, 2.0, 9.0}) {
        EXPECT_DOUBLE_EQ(rateAt(project, layer, retimeSec(t)), 1.0);
        EXPECT_DOUBLE_EQ(speedAt(project, layer, retimeSec(t)), 100.0);
    }
    EXPECT_EQ(clipLength(project, layer), retimeSec(4));
    const auto back = compTimeOfSource(project, layer, 3.0);
    ASSERT_TRUE(back);
    EXPECT_NEAR(toSeconds(*back), 2.0, 1e-6);
    EXPECT_FALSE(compTimeOfSource(project, layer, 6.0));
}

TEST_F(RetimeFixture, SpeedSetsTheClipLength) {
    Layer layer = footageLayer(kVideo);
    addRetime(layer, {param("time.speed", 200.0)});
    // 4 s of source at 200 percent last 2 s. The test then sets the out point to that length
    // itself, and second 1 lands on 1 + 1 * 2 = 3.
    EXPECT_EQ(clipLength(project, layer), retimeSec(2));
    layer.out = retimeSec(2);
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(1)), 3.0);
    EXPECT_DOUBLE_EQ(rateAt(project, layer, retimeSec(1)), 2.0);
    EXPECT_DOUBLE_EQ(speedAt(project, layer, retimeSec(1)), 200.0);
}

TEST_F(RetimeFixture, SettingsAreReadWithBounds) {
    Layer layer = footageLayer(kVideo);
    addRetime(layer, {param("time.speed", 0.5), param("time.freezeFrame", -3.0), param("time.curve", std::int64_t{1}),
                      param("time.reverse", std::int64_t{1})});
    const RetimeSettings r = retimeOf(layer);
    EXPECT_EQ(r.speed, 1.0);
    EXPECT_EQ(r.freezeFrame, 0.0);
    EXPECT_TRUE(r.curve);
    EXPECT_FALSE(r.reverse);  // not a bool: the default

    // NaN ends at the lower bound 1, like the 0.5 above, not at the default of 100. Index 0 is
    // time.speed because it was passed first.
    layer.effects[0].params[0].value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(retimeOf(layer).speed, 1.0);

    EXPECT_TRUE(isRetimeProperty("time."));
    EXPECT_FALSE(isRetimeProperty("time"));
    EXPECT_FALSE(isRetimeProperty("xtime.speed"));
    EXPECT_NE(layer.timeProperty("time.curve"), nullptr);
    EXPECT_EQ(layer.timeProperty("time.interpolation"), nullptr);
}

TEST_F(RetimeFixture, ReversePlaysBackwards) {
    Layer layer = footageLayer(kVideo);
    addRetime(layer, {param("time.reverse", true)});
    // Reversed time runs down from sourceOut, shifted by 0.00001 s: 5 - 0 - 0.00001 at the start,
    // 5 - 4 - 0.00001 at the end. The inverse carries the same shift, so source second 4 is found
    // at 0.99999.
    EXPECT_NEAR(sourceSecondsAt(project, layer, retimeSec(0)), 4.99999, 1e-12);
    EXPECT_NEAR(sourceSecondsAt(project, layer, retimeSec(4)), 0.99999, 1e-12);
    EXPECT_NEAR(rateAt(project, layer, retimeSec(2)), -1.0, 1e-12);
    EXPECT_DOUBLE_EQ(speedAt(project, layer, retimeSec(2)), 100.0);
    const auto back = compTimeOfSource(project, layer, 4.0);
    ASSERT_TRUE(back);
    EXPECT_NEAR(toSeconds(*back), 0.99999, 1e-6);
}

TEST_F(RetimeFixture, FreezeHoldsOneFrame) {
    Layer layer = footageLayer(kVideo);
    addRetime(layer, {param("time.freeze", true), param("time.freezeFrame", 24.0)});
    // Frame 24 at 24 fps is second 1 counted from the start of the source; counted from sourceIn
    // it would be 2.
    for (double t : {-2.0, 0.0, 3.0, 8.0}) EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(t)), 1.0);
    EXPECT_EQ(rateAt(project, layer, retimeSec(1)), 0.0);
    EXPECT_EQ(speedAt(project, layer, retimeSec(1)), 0.0);
    // A frozen layer has no inverse, even for the very second it shows.
    EXPECT_FALSE(compTimeOfSource(project, layer, 1.0));
    EXPECT_EQ(clipLength(project, layer), retimeSec(4));
}

TEST_F(RetimeFixture, SpeedCurveEasesTheShare) {
    Layer layer = footageLayer(kVideo);
    layer.retimeCurve = {{{0.42, 0}, {0.58, 1}}};
    addRetime(layer, {param("time.curve", std::int64_t{1})});
    // The two handles mirror each other, so half the time still gives half the span: 1 + 0.5 * 4 =
    // 3. Earlier the eased share lags behind the linear one, which would reach 2.0 at second 1.
    EXPECT_NEAR(sourceSecondsAt(project, layer, retimeSec(2)), 3.0, 1e-9);
    EXPECT_LT(sourceSecondsAt(project, layer, retimeSec(1)), 2.0);
    EXPECT_NEAR(speedAt(project, layer, retimeSec(0)), 0.0, 1e-6);
    EXPECT_GT(speedAt(project, layer, retimeSec(2)), 100.0);
    const auto back = compTimeOfSource(project, layer, sourceSecondsAt(project, layer, retimeSec(1)));
    ASSERT_TRUE(back);
    EXPECT_NEAR(toSeconds(*back), 1.0, 1e-6);
}

TEST_F(RetimeFixture, SoundOnlyFootageIsRetimedOnlyWithTheEffect) {
    Layer layer = footageLayer(kSound);
    layer.start = retimeSec(1);
    EXPECT_FALSE(isRetimable(project, layer));
    EXPECT_TRUE(canRetime(project, layer));
    // Without the effect the sound counts from layer.start, 3 - 1 = 2, sourceIn plays no part, and
    // the clip length is the full 8 s.
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(3)), 2.0);
    EXPECT_EQ(clipLength(project, layer), retimeSec(8));
    EXPECT_EQ(sourceFps(project, layer), 0.0);

    addRetime(layer, {param("time.freeze", true)});
    // With the effect the in and source spans count instead of start: second 2 gives 1 + 2 = 3,
    // and the length becomes 5 - 1 = 4 s.
    EXPECT_TRUE(isRetimable(project, layer));
    // Without a picture the frozen frame does not apply to the mapping.
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(2)), 3.0);
    EXPECT_EQ(rateAt(project, layer, retimeSec(2)), 0.0);
    EXPECT_EQ(speedAt(project, layer, retimeSec(2)), 0.0);
    EXPECT_EQ(clipLength(project, layer), retimeSec(4));
    EXPECT_FALSE(compTimeOfSource(project, layer, 3.0));
}

TEST_F(RetimeFixture, DisabledRetimeEffectIsIgnored) {
    Layer layer = footageLayer(kVideo);
    addRetime(layer, {param("time.speed", 400.0), param("time.freeze", true)}, false);
    EXPECT_EQ(layer.retimeEffect(), nullptr);
    EXPECT_EQ(layer.timeProperty("time.speed"), nullptr);
    EXPECT_EQ(retimeOf(layer).speed, 100.0);
    EXPECT_EQ(clipLength(project, layer), retimeSec(4));
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(2)), 3.0);
}

TEST_F(RetimeFixture, LayersThatAreNotRetimed) {
    Layer comp;
    comp.kind = LayerKind::Comp;
    comp.source = kComp;
    comp.start = retimeSec(1);
    comp.in = retimeSec(1);
    comp.out = retimeSec(3);
    EXPECT_FALSE(isRetimable(project, comp));
    EXPECT_FALSE(canRetime(project, comp));
    EXPECT_EQ(clipLength(project, comp), retimeSec(6));
    EXPECT_EQ(sourceDuration(project, comp), retimeSec(6));
    // A composition layer counts from its start: 2.5 - 1 = 1.5.
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, comp, retimeSec(2.5)), 1.5);
    EXPECT_EQ(rateAt(project, comp, retimeSec(2)), 1.0);
    ASSERT_TRUE(compTimeOfSource(project, comp, 1.0));
    EXPECT_EQ(*compTimeOfSource(project, comp, 1.0), retimeSec(2));
    // The out point is exclusive.
    EXPECT_FALSE(compTimeOfSource(project, comp, 2.0));

    Layer missing = footageLayer(ObjectId{99});
    // Time{-1} stands for "no length": id 99 is not in the project, and the solid below has no
    // source.
    EXPECT_EQ(clipLength(project, missing), Time{-1});
    EXPECT_EQ(sourceDuration(project, missing), Time{-1});
    Layer solid;
    solid.kind = LayerKind::Solid;
    EXPECT_EQ(clipLength(project, solid), Time{-1});
}

TEST_F(RetimeFixture, EmptyLayerShowsItsStart) {
    Layer layer = footageLayer(kVideo);
    layer.out = layer.in;
    // With in equal to out there is no length to spread the span over, so sourceIn is expected
    // even at second 3, with rate 0.
    EXPECT_DOUBLE_EQ(sourceSecondsAt(project, layer, retimeSec(3)), 1.0);
    EXPECT_EQ(rateAt(project, layer, retimeSec(0)), 0.0);
    EXPECT_DOUBLE_EQ(sourceFps(project, layer), 24.0);
}

}  // namespace
}  // namespace oxle::core
