/*
 * Checks the glitch and repeat effects: which rows hide for given settings, how Duplicate sizes
 * its defaults, where the effect mask rows sit, and which drag steps and menu entries result. Most
 * of it is table driven, with one loop per table and a trace naming the entry that failed. The
 * menu indexes used as settings in the visibility table are the same kind of index that the menu
 * test ties to option names. Reordering a menu therefore affects both.
 */
#include "core/catalogue/effect_catalogue.h"

#include "support/hidden_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace oxle::core {
namespace {

using namespace testing_rows;

// Turns a menu index into a Value. The std::int64_t parameter widens a plain literal such as 1
// first, so the result holds the integer alternative that menus use.
Value glitchRepeatItem(std::int64_t i) { return Value{i}; }

TEST(GlitchRepeatEffects, RowsShowByTheirSettings) {
    constexpr LayerKind kSolid = LayerKind::Solid;
    // Conditions may test a number as well as a menu: mod.noise at 0.0 hides mod.colorNoise, and
    // mod.flow at 0.0 hides its scale and speed. mod.gradientRepeat shows for colour mode 2 only.
    // Duplicate has three independent controls: arrangement picks the layout rows, colorMode the
    // colour rows, and easing 0 hides the amount that 1, 2 and 3 show. For dither,
    // dither.errorWeight is still shown for algorithm 6 and hidden from 7 on in the cases here,
    // while palettes 0, 1 and 10 differ in which colour rows they need and 5 needs none.
    const HiddenCase cases[] = {
        {"defaults", "oxle.motionTile", {}, kSolid, {}},
        {"defaults", "oxle.ultraGlitch", {}, kSolid, {}},
        {"defaults", "oxle.pixelsort", {}, kSolid, {}},

        {"Melt", "oxle.dataMosh", {}, kSolid, {"dataMosh.hold"}},
        {"Bloom", "oxle.dataMosh", {{"dataMosh.mode", glitchRepeatItem(1)}}, kSolid, {}},

        {"solid colour",
         "oxle.modulation",
         {},
         kSolid,
         {"mod.gradient", "mod.gradientRepeat", "mod.gradientOffset", "mod.gradientSpeed"}},
        {"gradient by brightness",
         "oxle.modulation",
         {{"mod.colorMode", glitchRepeatItem(1)}},
         kSolid,
         {"mod.color", "mod.gradientRepeat"}},
        {"gradient by line", "oxle.modulation", {{"mod.colorMode", glitchRepeatItem(2)}}, kSolid, {"mod.color"}},
        {"gradient across",
         "oxle.modulation",
         {{"mod.colorMode", glitchRepeatItem(3)}},
         kSolid,
         {"mod.color", "mod.gradientRepeat"}},
        {"no noise, no flow",
         "oxle.modulation",
         {{"mod.noise", 0.0}, {"mod.flow", 0.0}},
         kSolid,
         {"mod.colorNoise", "mod.flowScale", "mod.flowSpeed", "mod.gradient", "mod.gradientRepeat",
          "mod.gradientOffset", "mod.gradientSpeed"}},

        {"solid shapes", "oxle.magicParticles", {}, kSolid, {"mp.thickness"}},
        {"outlines", "oxle.magicParticles", {{"mp.style", glitchRepeatItem(1)}}, kSolid, {}},
        {"both", "oxle.magicParticles", {{"mp.style", glitchRepeatItem(2)}}, kSolid, {}},

        {"linear, no colour, linear easing",
         "oxle.duplicate",
         {},
         kSolid,
         {"duplicate.radius", "duplicate.startAngle", "duplicate.sweep", "duplicate.orient", "duplicate.columns",
          "duplicate.spacing", "duplicate.startColor", "duplicate.endColor", "duplicate.gradient",
          "duplicate.colorBlend", "duplicate.easingAmount"}},
        {"radial, start to end, ease in",
         "oxle.duplicate",
         {{"duplicate.arrangement", glitchRepeatItem(1)},
          {"duplicate.colorMode", glitchRepeatItem(1)},
          {"duplicate.easing", glitchRepeatItem(1)}},
         kSolid,
         {"duplicate.position", "duplicate.columns", "duplicate.spacing", "duplicate.gradient"}},
        {"grid, gradient, ease in out",
         "oxle.duplicate",
         {{"duplicate.arrangement", glitchRepeatItem(2)},
          {"duplicate.colorMode", glitchRepeatItem(2)},
          {"duplicate.easing", glitchRepeatItem(3)}},
         kSolid,
         {"duplicate.position", "duplicate.radius", "duplicate.startAngle", "duplicate.sweep", "duplicate.orient",
          "duplicate.startColor", "duplicate.endColor"}},
        {"ease out",
         "oxle.duplicate",
         {{"duplicate.easing", glitchRepeatItem(2)}},
         kSolid,
         {"duplicate.radius", "duplicate.startAngle", "duplicate.sweep", "duplicate.orient", "duplicate.columns",
          "duplicate.spacing", "duplicate.startColor", "duplicate.endColor", "duplicate.gradient",
          "duplicate.colorBlend"}},

        {"diffusion, 1-bit", "oxle.dither", {}, kSolid, {"dither.levels", "dither.colors"}},
        {"Sierra keeps the error weight",
         "oxle.dither",
         {{"dither.algorithm", glitchRepeatItem(6)}},
         kSolid,
         {"dither.angle", "dither.strength", "dither.steps", "dither.falloff", "dither.levels", "dither.colors"}},
        {"Bayer 2x2",
         "oxle.dither",
         {{"dither.algorithm", glitchRepeatItem(7)}},
         kSolid,
         {"dither.angle", "dither.strength", "dither.steps", "dither.errorWeight", "dither.falloff", "dither.levels",
          "dither.colors"}},
        {"blue noise, levels",
         "oxle.dither",
         {{"dither.algorithm", glitchRepeatItem(10)}, {"dither.palette", glitchRepeatItem(1)}},
         kSolid,
         {"dither.angle", "dither.strength", "dither.steps", "dither.errorWeight", "dither.falloff", "dither.dark",
          "dither.bright", "dither.colors"}},
        {"custom palette",
         "oxle.dither",
         {{"dither.palette", glitchRepeatItem(10)}},
         kSolid,
         {"dither.dark", "dither.bright", "dither.levels"}},
        {"a fixed palette",
         "oxle.dither",
         {{"dither.palette", glitchRepeatItem(5)}},
         kSolid,
         {"dither.dark", "dither.bright", "dither.levels", "dither.colors"}},
    };
    // The label, layer kind and expected list travel in the case, so the helper needs nothing
    // else.
    for (const HiddenCase& c : cases) expectHidden(c);
}

TEST(GlitchRepeatEffects, DuplicateStartsFromTheLayerSize) {
    const EffectDesc* duplicate = findEffect("oxle.duplicate");
    ASSERT_NE(duplicate, nullptr);
    const EffectParamDesc* position = findEffectParam("duplicate.position");
    const EffectParamDesc* spacing = findEffectParam("duplicate.spacing");
    ASSERT_NE(position, nullptr);
    ASSERT_NE(spacing, nullptr);
    // The defaults scale with the layer: 480 is 1.2 times the width of 400, and the 0 leaves the
    // copies on one line. Width and height differ on purpose of the check, so a swapped axis would
    // give 240 instead of 480.
    EXPECT_EQ(layerSizeDefault(*position, {400, 200}), (Vec2{480, 0}));
    // Both axes scale here, with 1.2 * 400 = 480 and 1.2 * 200 = 240.
    EXPECT_EQ(layerSizeDefault(*spacing, {400, 200}), (Vec2{480, 240}));

    // The only layer-sized parameters; the random offset stays in pixels and
    // the anchor is a point of the layer.
    for (const EffectParamDesc& p : duplicate->params) {
        SCOPED_TRACE(p.id);
        const bool sized = p.id == "duplicate.position" || p.id == "duplicate.spacing";
        // Checks both directions: the two sized parameters must have mode 1, and the others must
        // stay at 0 so that their defaults are not scaled.
        EXPECT_EQ(p.layerSizeMode, sized ? 1 : 0);
        EXPECT_EQ(p.point, p.id == "duplicate.anchor");
    }
    // Duplicate lays the copies out itself and takes no effect mask.
    ASSERT_EQ(duplicate->params.size(), 29u);
    EXPECT_EQ(duplicate->params.back().id, "duplicate.easingAmount");
    EXPECT_STREQ(duplicate->params.back().group, "Easing");
}

TEST(GlitchRepeatEffects, FiltersEndWithTheEffectMask) {
    struct Own {
        const char* effect;
        // Own parameters without the mask rows; the last of them is at count - 1.
        std::size_t count;
        const char* last;
    };
    const Own effects[] = {
        {"oxle.motionTile", 1, "motionTile.edgeMode"},
        {"oxle.dataMosh", 5, "dataMosh.hold"},
        {"oxle.modulation", 22, "mod.gradientSpeed"},
        {"oxle.magicParticles", 15, "mp.regionH"},
        {"oxle.ultraGlitch", 22, "ug.rgChaos"},
        {"oxle.pixelsort", 9, "pixelsort.strength"},
        {"oxle.dither", 17, "dither.seed"},
    };
    for (const Own& o : effects) {
        SCOPED_TRACE(o.effect);
        const EffectDesc* e = findEffect(o.effect);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->isFilter);
        EXPECT_EQ(e->kind, EffectKind::Effect);
        // Four mask rows follow the own ones. Motion tile has a single parameter, so its size is
        // 5, with motionTile.edgeMode at index 0 and effect.mask at 1. The test stops here on a
        // wrong size, because the lines below index by it.
        ASSERT_EQ(e->params.size(), o.count + 4);
        EXPECT_EQ(e->params[o.count - 1].id, o.last);
        EXPECT_EQ(e->params[o.count].id, "effect.mask");
    }
}

TEST(GlitchRepeatEffects, DragStepsSurviveAssembly) {
    struct Step {
        const char* id;
        double step;
    };
    // The entries are grouped by where the step comes from. A step set in the descriptor wins over
    // the one worked out from a range: mod.lineSpacing keeps 0.05 instead of 0.2. Without a set
    // step a slider range counts before the bounds, and bounds alone give a step only when they
    // span less than 100. Whole-number parameters can still have a step below 1, as mp.count does
    // with 0.2.
    const Step steps[] = {
        // Set by the descriptor; its own range (1 to 100) would have given 0.2.
        {"mod.lineSpacing", 0.05},
        {"mod.thickness", 0.05},
        {"mod.jitter", 0.05},
        {"mod.lineSpeed", 0.01},
        // From the slider range, not the wider bounds.
        {"mp.count", 0.2},      // 0 to 50, whole numbers
        {"mp.thickness", 0.1},  // 0.5 to 30, one decimal
        {"mp.seed", 2},         // 0 to 1000
        {"pixelsort.progress", 0.002},
        {"dither.gamma", 0.01},   // 0.2 to 3, two decimals
        {"dither.levels", 0.05},  // 2 to 16
        {"dither.errorWeight", 0.02},
        // From the descriptor's own range, narrower than 100.
        {"ug.hold", 0.1},
        {"ug.bgAspect", 0.1},
        {"mod.flowSpeed", 0.02},
        // Neither: spans of 100 or more, angles without bounds, menus.
        {"mod.brightnessByImage", 0},
        {"duplicate.startOpacity", 0},
        {"duplicate.sweep", 0},
        {"dither.algorithm", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        const EffectParamDesc* p = findEffectParam(s.id);
        ASSERT_NE(p, nullptr);
        // An expected 0 is checked like the others, so a menu or unbounded angle that gains a step
        // by accident fails.
        EXPECT_DOUBLE_EQ(p->dragStep, s.step);
    }
}

TEST(GlitchRepeatEffects, MenusAndDefaultsThatAreNotTheFirstOption) {
    struct Menu {
        const char* id;
        // Index into the options, not necessarily the default: dither.algorithm is listed with 10
        // just to pin the name at that place.
        std::int64_t value;
        const char* option;
        std::size_t count;
    };
    const Menu menus[] = {
        {"pixelsort.orientation", 1, "Horizontal", 2},
        {"pixelsort.direction", 1, "Descending", 2},
        {"pixelsort.thresholdRange", 1, "Bright", 2},
        {"pixelsort.algorithm", 0, "Introsort", 11},
        {"ug.bgSpawn", 3, "Edges", 4},
        {"dither.algorithm", 10, "Blue Noise", 11},
        {"dither.palette", 10, "Custom", 11},
        {"mod.colorMode", 2, "Gradient by Line", 4},
        {"duplicate.arrangement", 2, "Grid", 3},
    };
    for (const Menu& m : menus) {
        SCOPED_TRACE(m.id);
        const EffectParamDesc* p = findEffectParam(m.id);
        ASSERT_NE(p, nullptr);
        // Guards the indexing below. With 11 options the highest index is 10, so "Blue Noise" and
        // "Custom" are the last entries of their menus.
        ASSERT_EQ(p->options.size(), m.count);
        EXPECT_EQ(p->options[static_cast<std::size_t>(m.value)], m.option);
    }
    // The defaults are stored as indexes, so putting a new option in front of "Horizontal" would
    // change what this 1 selects.
    EXPECT_EQ(findEffectParam("pixelsort.orientation")->defaultValue, Value{std::int64_t{1}});
    EXPECT_EQ(findEffectParam("ug.bgSpawn")->defaultValue, Value{std::int64_t{3}});

    // Gradient defaults are stop texts edited with the gradient bar.
    for (const char* id : {"mod.gradient", "duplicate.gradient", "dither.colors"}) {
        SCOPED_TRACE(id);
        const EffectParamDesc* p = findEffectParam(id);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->gradient);
        // Only the type is pinned, so the stops themselves can be retuned without touching this
        // test.
        EXPECT_TRUE(std::holds_alternative<std::string>(p->defaultValue));
    }
    EXPECT_STREQ(findEffectParam("mod.gradient")->group, "Color");
    // A parameter outside any group has a null group, not an empty string, hence the pointer
    // comparison in place of EXPECT_STREQ.
    EXPECT_EQ(findEffectParam("dither.colors")->group, nullptr);
    // The outer parentheses are needed because the commas inside braces would otherwise count as
    // macro argument separators.
    EXPECT_EQ(findEffectParam("mod.color")->defaultValue, (Value{Color{0.55, 0.3, 1, 1}}));
}

}  // namespace
}  // namespace oxle::core
