/*
 * Checks how a property's id, label and limits become a DragSpec, and how dragValue and
 * typicalSweep apply it to pixels. Kind 0 adds a fixed step per pixel, kind 1 drags
 * logarithmically, and kind 2 doubles the value over a fixed distance. Many linear steps are the
 * typical range divided by 400 pixels and rounded to a nice number. Ids known to the effect
 * catalogue bring their own settings, so the tests that rely on them first assert that the entry
 * exists.
 */
#include "core/eval/drag_specs.h"

#include "core/catalogue/effect_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace oxle::core {
namespace {

Property prop(std::string id, std::string label, std::optional<double> min = {}, std::optional<double> max = {},
              Value value = 0.0) {
    return makeProperty(std::move(id), label, std::move(value), min, max);
}

// Scale and rate belong to the logarithmic kind 1, and the others must leave them at the neutral 1
// and 0. The low and high values describe the typical range that a sweep covers.
void expectSpec(const DragSpec& spec, std::int32_t kind, double step, bool whole, double low, double high) {
    EXPECT_EQ(spec.kind, kind);
    EXPECT_DOUBLE_EQ(spec.step, step);
    EXPECT_EQ(spec.whole, whole);
    EXPECT_DOUBLE_EQ(spec.low, low);
    EXPECT_DOUBLE_EQ(spec.high, high);
    if (kind != 1) {
        EXPECT_EQ(spec.scale, 1);
        EXPECT_EQ(spec.rate, 0);
    }
}

TEST(DragSpecs, NiceNumbers) {
    struct Case {
        double x;
        double step;
    };
    // Steps round up, as 7 to 10 and 1.5 to 2, but an excess of one part in ten thousand is
    // forgiven: 0.00250025 stays 0.0025 and 5.0005 stays 5. Results are held between 0.0001 and
    // 10.
    const Case steps[] = {{0.0026, 0.005}, {0.00250025, 0.0025}, {7, 10},  {0, 0.0001}, {1, 1},
                          {1.5, 2},        {5.0005, 5},          {1e9, 10}};
    for (const Case& c : steps) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(niceStep(c.x), c.step);
    }
    // Unlike niceStep, this has no ceiling at 10: 101 becomes 200. Zero, negative numbers and NaN
    // have no size to round and give 1.
    EXPECT_DOUBLE_EQ(niceUp(23), 50);
    EXPECT_DOUBLE_EQ(niceUp(0), 1);
    EXPECT_DOUBLE_EQ(niceUp(-4), 1);
    EXPECT_DOUBLE_EQ(niceUp(100), 100);
    EXPECT_DOUBLE_EQ(niceUp(101), 200);
    EXPECT_DOUBLE_EQ(niceUp(0.3), 0.5);
    EXPECT_DOUBLE_EQ(niceUp(0.7), 1);
    EXPECT_DOUBLE_EQ(niceUp(std::nan("")), 1);
}

TEST(DragSpecs, TableOfTypicalRanges) {
    SCOPED_TRACE("rotation");
    expectSpec(dragSpec(prop("transform.rotation", "Rotation")), 0, 0.5, false, -180, 180);
    expectSpec(dragSpec(prop("transform.rotation", "Rotation", {}, 90)), 0, 0.5, false, -180, 90);
    expectSpec(dragSpec(prop("transform.opacity", "Opacity", 0, 100)), 0, 0.25, false, 0, 100);

    // Zoom drags logarithmically: 400 pixels sweep 100 .. 10000.
    const DragSpec zoom = dragSpec(prop("camera.zoom", "Zoom"));
    EXPECT_EQ(zoom.kind, 1);
    EXPECT_DOUBLE_EQ(zoom.scale, 330);
    EXPECT_NEAR(dragValue(zoom, 100, 400), 10000, 1e-6);
    EXPECT_NEAR(typicalSweep(zoom), 400, 1e-9);

    // Mode 0 with a narrow property limit stays linear.
    expectSpec(dragSpec(prop("renderer.exposure", "Exposure", -5, 5)), 0, 0.025, false, -5, 5);
    // ... and with room to spare becomes logarithmic.
    EXPECT_EQ(dragSpec(prop("renderer.exposure", "Exposure", 0, 100)).kind, 1);
}

TEST(DragSpecs, PositionLikeLabelsDragLinearly) {
    EXPECT_EQ(dragSpec(prop("light.range", "Range")).kind, 1);
    // 10000 / 400 would need 25 per pixel, but the step stops at 10, the largest that niceStep
    // gives, so this sweep takes 1000 pixels.
    expectSpec(dragSpec(prop("light.range", "Range Offset")), 0, 10, false, 0, 10000);
    expectSpec(dragSpec(prop("text.size", "Position")), 0, 1, false, 0, 400);
}

TEST(DragSpecs, EffectParameters) {
    // A whole-number seed.
    ASSERT_NE(findEffectParam("elec.seed"), nullptr);
    // The value is whole but the step is not: at 0.2 it takes five pixels to move by one, and 400
    // to cover 0 to 80.
    expectSpec(dragSpec(prop("elec.seed", "Random Seed", 0)), 0, 0.2, true, 0, 80);
    // An angle parameter.
    ASSERT_NE(findEffectParam("directional.direction"), nullptr);
    expectSpec(dragSpec(prop("directional.direction", "Direction")), 0, 0.5, false, -180, 180);

    // A frequency doubles every 60 pixels and moves from 0 by 0.01 per pixel.
    ASSERT_NE(findEffectParam("eq.lowFreq"), nullptr);
    const DragSpec frequency = dragSpec(prop("eq.lowFreq", "Frequency", 20, 20000));
    expectSpec(frequency, 2, 0.01, true, 20, 20000);
    EXPECT_DOUBLE_EQ(dragValue(frequency, 440, 60), 880);
    EXPECT_DOUBLE_EQ(dragValue(frequency, 440, -60), 220);
    EXPECT_DOUBLE_EQ(dragValue(frequency, 0, 100), 1);
    // From 20 to 20000 is a factor of 1000, or about 9.97 doublings of 60 pixels, some 598 pixels
    // in total.
    EXPECT_NEAR(typicalSweep(frequency), 60 * std::log2(1000.0), 1e-9);
    // Without limits the range starts at 1, not 0, since no number of doublings leads up from 0.
    expectSpec(dragSpec(prop("eq.lowFreq", "Frequency")), 2, 0.01, true, 1, 20000);
}

TEST(DragSpecs, FineBuiltInStepsScrubOverAWindowOfSteps) {
    // "zoomBlur.strength": default 0, drag step 0.005; its own range would drag at 0.05 per pixel.
    const EffectParamDesc* strength = findEffectParam("zoomBlur.strength");
    ASSERT_NE(strength, nullptr);
    // The expected window rests on this catalogue value: 200 steps of 0.005 to either side give -1
    // to 1. If the catalogue changes, the test stops here instead of failing on the derived
    // numbers.
    ASSERT_DOUBLE_EQ(strength->dragStep, 0.005);
    const DragSpec wide = dragSpec(prop("zoomBlur.strength", "Blur Strength", -10, 10));
    EXPECT_EQ(wide.kind, 1);
    EXPECT_DOUBLE_EQ(wide.low, -1);
    EXPECT_DOUBLE_EQ(wide.high, 1);
    // Limits close around the window leave the linear drag as it was.
    expectSpec(dragSpec(prop("zoomBlur.strength", "Blur Strength", -1, 1)), 0, 0.005, false, -1, 1);
    // Position-like labels keep the window linear.
    expectSpec(dragSpec(prop("zoomBlur.strength", "Offset", -10, 10)), 0, 0.005, false, -1, 1);
}

TEST(DragSpecs, LabelsAndLimitsWithoutParameter) {
    struct Case {
        const char* label;
        Property p;
        std::int32_t kind;
        double low;
        double high;
        double step;  // checked for linear specs
    };
    // No limits give -200 to 200, which is 400 pixels at step 1, and a minimum of -10 shifts the
    // same width to -10 to 390. For 0 to 10 the step is 10 / 400 = 0.025. The step of 0 in kind 1
    // rows is a filler that the loop does not compare.
    const Case cases[] = {
        {"no limits", prop("x.value", "Value"), 0, -200, 200, 1},
        {"a minimum", prop("x.value", "Value", 0), 1, 0, 500, 0},
        {"negative minimum", prop("x.value", "Value", -10), 0, -10, 390, 1},
        {"wide range", prop("x.value", "Value", 0, 1000), 1, 0, 100, 0},
        {"wide signed range", prop("x.value", "Value", -1000, 1000), 1, -100, 100, 0},
        {"narrow range", prop("x.value", "Value", 0, 10), 0, 0, 10, 0.025},
        {"evolution", prop("x.value", "Evolution"), 0, -180, 180, 0.5},
        {"evolution within a turn", prop("x.value", "Evolution", 0, 360), 1, 0, 50, 0},
        {"bend angle", prop("x.value", "Bend Angle", -90, 90), 0, -90, 90, 0.5},
        {"small angle", prop("x.value", "Angle", 0, 45), 0, 0, 45, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DragSpec spec = dragSpec(c.p);
        EXPECT_EQ(spec.kind, c.kind);
        EXPECT_DOUBLE_EQ(spec.low, c.low);
        EXPECT_DOUBLE_EQ(spec.high, c.high);
        if (c.kind == 0) { EXPECT_DOUBLE_EQ(spec.step, c.step); }
    }
}

TEST(DragSpecs, DraggingValues) {
    const DragSpec log = dragSpec(prop("x.value", "Value", -1000, 1000));
    ASSERT_EQ(log.kind, 1);
    // Mirrored values must drag as mirror images, and dragging back must return to the start, even
    // from 0, where a plain logarithm is undefined. 250 lies outside the typical -100 to 100, so
    // the round trip also shows that dragValue does not clamp to that range.
    for (double v : {0.0, 3.0, 250.0}) {
        SCOPED_TRACE(v);
        EXPECT_DOUBLE_EQ(dragValue(log, -v, -120), -dragValue(log, v, 120));
        EXPECT_NEAR(dragValue(log, dragValue(log, v, 77), -77), v, 1e-9);
    }
    // Three pixels left at 0.5 each take 2 to 0.5, and the range of 10 takes 10 / 0.5 = 20 pixels.
    const DragSpec linear{0, 0.5, 1, 0, false, 0, 10};
    EXPECT_DOUBLE_EQ(dragValue(linear, 2, -3), 0.5);
    EXPECT_DOUBLE_EQ(typicalSweep(linear), 20);
    // A kind that is not known leaves the value as it is and reports a sweep of 0.
    const DragSpec unknown{7, 0.5, 1, 0, false, 0, 10};
    EXPECT_DOUBLE_EQ(dragValue(unknown, 2, 100), 2);
    EXPECT_DOUBLE_EQ(typicalSweep(unknown), 0);
}

TEST(DragSpecs, ModifierSettings) {
    const Property position = makeProperty("transform.position", "Position", Vec2{});
    const Property rotation = makeProperty("transform.rotation", "Rotation", 0.0);
    // The second argument is the property being modified. A frame setting ignores it and uses its
    // own range of 1 to 100, although rotation itself would drag over -180 to 180.
    expectSpec(modifierDragSpec(makeProperty("oneFrame.3.frame", "Frame", 1.0), rotation), 0, 0.2, true, 1, 100);
    expectSpec(modifierDragSpec(makeProperty("shake.amplitude", "Amplitude", Vec2{}), position), 0, 0.002, false, 0, 1);
    // A one-frame value drags like the property itself.
    expectSpec(modifierDragSpec(makeProperty("oneFrame.1.value", "Value", 0.0), rotation), 0, 0.5, false, -180, 180);
    // The depth of a point drags like its z companion, labelled "Position Z".
    expectSpec(modifierDragSpec(makeProperty("oneFrame.1.value.z", "Z", 0.0), position), 0, 10, false, -2000, 2000);
    // Settings that count frames are whole.
    EXPECT_TRUE(modifierDragSpec(makeProperty("motion.duration", "Duration", 10.0), rotation).whole);
    expectSpec(modifierDragSpec(makeProperty("motion.duration", "Duration", 10.0), rotation), 0, 0.2, true, 1, 100);
}

TEST(DragSpecs, CornerScaling) {
    // The arguments are the fixed point, the corner, the pointer, the starting scale and whether
    // the axes move freely. A corner lying on the fixed point gives no direction to measure along,
    // so the scale stays. In the uniform case with corner (10, 0) and pointer (5, 30), the
    // projection is 50 / 100 = 0.5, halving both axes.
    const Vec2 scale{100, 50};
    EXPECT_EQ(scaleFromCorner({0, 0}, {0, 0}, {30, 40}, scale, false), scale);
    EXPECT_EQ(scaleFromCorner({0, 0}, {10, 10}, {20, 20}, scale, false), (Vec2{200, 100}));
    // Uniform: the pointer is projected on the corner's diagonal.
    EXPECT_EQ(scaleFromCorner({0, 0}, {10, 0}, {5, 30}, scale, false), (Vec2{50, 25}));
    // Free dragging takes a ratio per axis: 20 / 10 doubles x and 5 / 10 halves y.
    EXPECT_EQ(scaleFromCorner({0, 0}, {10, 10}, {20, 5}, scale, true), (Vec2{200, 25}));
    // A free drag along an axis the corner does not extend along leaves that axis.
    EXPECT_EQ(scaleFromCorner({5, 5}, {15, 5}, {25, 40}, scale, true), (Vec2{200, 50}));
}

}  // namespace
}  // namespace oxle::core
