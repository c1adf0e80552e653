/*
 * Tests the distort effects of the finished catalogue: which rows hide under given settings and
 * layer kinds, the pinning and edge parameters that seven displacement effects share, the mask
 * parameters at the end of the filters, and a choice of drag steps, limits and units. The
 * visibility test gathers its cases first, adds four for each effect in kPinned and then runs them
 * all through a shared helper. The others read descriptors directly, by effect id or by parameter
 * id alone. The tests share only constants, so their order is free.
 */
#include "core/catalogue/effect_catalogue.h"

#include "support/hidden_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using namespace testing_rows;

// Wraps a menu index as a setting. The parameter type turns an int literal into std::int64_t
// first, the type that the menu defaults checked below also use.
Value item(std::int64_t i) { return Value{i}; }

// The displacement effects that end with "Pinning" and "Edges".
constexpr const char* kPinned[] = {
    "oxle.displaceTurbulence", "oxle.displaceRipple", "oxle.displaceGlitch", "oxle.displaceWave",
    "oxle.displaceShatter",    "oxle.displaceSmear",  "oxle.displaceWobble",
};

TEST(DistortEffects, RowsShowByTheirSettings) {
    constexpr LayerKind kSolid = LayerKind::Solid;
    // Each case ends with the rows expected to be hidden, so an empty list means that nothing
    // hides. For turbulence.displacement, items 5 and 11 are the directional ones and show
    // turbulence.direction; the default and items 4 and 6 hide it. The vector is not const because
    // the loop below adds 28 more cases, four for each of seven effects.
    std::vector<HiddenCase> cases = {
        {"defaults", "oxle.rigging", {}, kSolid, {}},
        {"defaults", "oxle.displaceFisheye", {}, kSolid, {}},
        {"defaults", "oxle.displaceSwipe", {}, kSolid, {}},
        {"defaults", "oxle.displaceSqueeze", {}, kSolid, {}},
        {"defaults", "oxle.mirror", {}, kSolid, {}},

        {"X and Y on, motion blur on", "oxle.shake", {}, kSolid, {"shake.amplitudeSize", "shake.amplitudeRotation"}},
        {"every switch turned over",
         "oxle.shake",
         {{"shake.x", false},
          {"shake.y", false},
          {"shake.size", true},
          {"shake.rotation", true},
          {"shake.motionBlur", false}},
         kSolid,
         {"shake.amplitudeX", "shake.amplitudeY", "shake.motionBlurAmount", "shake.quality"}},

        {"turbulent", "oxle.displaceTurbulence", {}, kSolid, {"turbulence.direction", "displace.edges"}},
        {"swirls",
         "oxle.displaceTurbulence",
         {{"turbulence.displacement", item(4)}},
         kSolid,
         {"turbulence.direction", "displace.edges"}},
        {"directional", "oxle.displaceTurbulence", {{"turbulence.displacement", item(5)}}, kSolid, {"displace.edges"}},
        {"turbulent smoother",
         "oxle.displaceTurbulence",
         {{"turbulence.displacement", item(6)}},
         kSolid,
         {"turbulence.direction", "displace.edges"}},
        {"directional smoother, no pinning",
         "oxle.displaceTurbulence",
         {{"turbulence.displacement", item(11)}, {"displace.pinning", item(0)}},
         kSolid,
         {}},

        {"on a text layer", "oxle.motionDisplace", {}, LayerKind::Text, {"motionDisplace.holdPoint"}},
        {"on a solid", "oxle.motionDisplace", {}, kSolid, {"motionDisplace.perLetter", "motionDisplace.holdPoint"}},
        {"held at a point on a shape",
         "oxle.motionDisplace",
         {{"motionDisplace.hold", item(5)}},
         LayerKind::Shape,
         {"motionDisplace.perLetter"}},
        {"held at a point on a text layer",
         "oxle.motionDisplace",
         {{"motionDisplace.hold", item(5)}},
         LayerKind::Text,
         {}},
    };
    // "Edges" shows only once pinning is off: not for "Pin All" (the default
    // on footage and compositions), "Pin All Locked" or "Resize Layer" (the
    // default on every other layer kind).
    for (const char* effect : kPinned) {
        const EffectDesc* e = findEffect(effect);
        // A missing effect ends the test here, before any case has run.
        ASSERT_NE(e, nullptr) << effect;
        std::vector<std::string> others;
        // With its displacement left at the default, this effect hides its direction row as well,
        // whatever the pinning.
        if (std::string_view(effect) == "oxle.displaceTurbulence") others.push_back("turbulence.direction");
        std::vector<std::string> withEdges = others;
        withEdges.push_back("displace.edges");
        // No pinning is set here, so this case rests on the default that footage gets.
        cases.push_back({"pin all", effect, {}, LayerKind::Footage, withEdges});
        cases.push_back({"pin all locked", effect, {{"displace.pinning", item(2)}}, kSolid, withEdges});
        cases.push_back({"resize layer", effect, {{"displace.pinning", item(3)}}, LayerKind::Text, withEdges});
        // Item 0 is the one choice that brings displace.edges back, so for six of the seven
        // effects nothing is left to hide.
        cases.push_back({"no pinning", effect, {{"displace.pinning", item(0)}}, kSolid, others});
    }
    for (const HiddenCase& c : cases) expectHidden(c);
}

TEST(DistortEffects, PinningIsOneSharedPairAtTheEnd) {
    // Seven effects carry these two ids, and a lookup by parameter id alone names no effect. The
    // comparisons below establish that it does not matter which of them supplied the reference.
    const EffectParamDesc* pinning = findEffectParam("displace.pinning");
    const EffectParamDesc* edges = findEffectParam("displace.edges");
    ASSERT_NE(pinning, nullptr);
    ASSERT_NE(edges, nullptr);
    // "Pin All" as written; "Resize Layer" on layers that are neither footage
    // nor compositions.
    EXPECT_EQ(pinning->defaultValue, Value{std::int64_t{1}});
    EXPECT_EQ(pinning->layerKindMenuDefault, 3);
    EXPECT_EQ(pinning->options, (std::vector<std::string>{"None", "Pin All", "Pin All Locked", "Resize Layer"}));
    EXPECT_EQ(edges->defaultValue, Value{std::int64_t{2}});
    // Pinning has item 3 in this field; -1 stands for no separate default by layer kind, which
    // leaves item 2, "Duplicate".
    EXPECT_EQ(edges->layerKindMenuDefault, -1);
    EXPECT_EQ(edges->options, (std::vector<std::string>{"Canvas", "Wrap", "Duplicate", "Mirror"}));

    // The group and condition are C strings and need STREQ: EXPECT_EQ would compare addresses,
    // while STREQ compares the text and takes two null pointers as equal.
    const auto same = [](const EffectParamDesc& a, const EffectParamDesc& b) {
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.label, b.label);
        EXPECT_EQ(a.defaultValue, b.defaultValue);
        EXPECT_EQ(a.options, b.options);
        EXPECT_STREQ(a.group, b.group);
        EXPECT_STREQ(a.condition, b.condition);
        EXPECT_EQ(a.layerKindMenuDefault, b.layerKindMenuDefault);
        EXPECT_EQ(a.decimals, b.decimals);
        EXPECT_EQ(a.dragStep, b.dragStep);
    };
    for (const char* id : kPinned) {
        SCOPED_TRACE(id);
        const EffectDesc* e = findEffect(id);
        ASSERT_NE(e, nullptr);
        // The shared pair and the four mask parameters need at least six entries. With fewer, the
        // unsigned subtractions below could wrap round and index far out of range.
        ASSERT_GE(e->params.size(), 6u);
        // oxle.displaceShatter has 10 parameters, so own is 6 and the pair is read at 4 and 5.
        const std::size_t own = e->params.size() - 4;  // before the effect mask
        same(e->params[own - 2], *pinning);
        same(e->params[own - 1], *edges);
    }
    for (const char* id : {"oxle.displaceFisheye", "oxle.displaceSwipe", "oxle.displaceSqueeze"}) {
        SCOPED_TRACE(id);
        const EffectDesc* e = findEffect(id);
        ASSERT_NE(e, nullptr);
        for (const EffectParamDesc& p : e->params) EXPECT_FALSE(p.id.starts_with("displace."));
    }

    // Shake's own edge menu lists the same words in another order.
    const EffectParamDesc* shakeEdge = findEffectParam("shake.edge");
    ASSERT_NE(shakeEdge, nullptr);
    // Item 1 is "Duplicate" here but "Wrap" in displace.edges, so a stored index does not mean the
    // same in both menus.
    EXPECT_EQ(shakeEdge->options, (std::vector<std::string>{"Canvas", "Duplicate", "Wrap", "Mirror"}));
    EXPECT_EQ(shakeEdge->defaultValue, Value{std::int64_t{3}});
}

TEST(DistortEffects, AllButRiggingEndWithTheEffectMask) {
    struct Own {
        const char* effect;
        // Own parameters only, without the four that belong to the mask.
        std::size_t count;
        const char* last;
    };
    const Own effects[] = {
        {"oxle.shake", 15, "shake.quality"},
        {"oxle.displaceTurbulence", 11, "displace.edges"},
        {"oxle.displaceFisheye", 4, "fisheye.samples"},
        {"oxle.displaceRipple", 8, "displace.edges"},
        {"oxle.displaceGlitch", 11, "displace.edges"},
        {"oxle.displaceWave", 8, "displace.edges"},
        {"oxle.displaceShatter", 6, "displace.edges"},
        {"oxle.displaceSmear", 7, "displace.edges"},
        {"oxle.displaceSwipe", 5, "swipe.samples"},
        {"oxle.displaceSqueeze", 5, "squeeze.samples"},
        {"oxle.displaceWobble", 7, "displace.edges"},
        {"oxle.motionDisplace", 4, "motionDisplace.holdPoint"},
        {"oxle.mirror", 2, "mirror.angle"},
    };
    for (const Own& o : effects) {
        SCOPED_TRACE(o.effect);
        const EffectDesc* e = findEffect(o.effect);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->category, "Distort");
        EXPECT_TRUE(e->isFilter);
        // oxle.mirror has 2 own parameters and so 6 in all: mirror.angle at 1, effect.mask at 2
        // and effect.opacity at 5. The ASSERT guards the indexing that follows.
        ASSERT_EQ(e->params.size(), o.count + 4);
        EXPECT_EQ(e->params[o.count - 1].id, o.last);
        EXPECT_EQ(e->params[o.count].id, "effect.mask");
        EXPECT_EQ(e->params.back().id, "effect.opacity");
    }

    // Rigging deforms the layer by its pins and takes no effect mask.
    const EffectDesc* rigging = findEffect("oxle.rigging");
    ASSERT_NE(rigging, nullptr);
    EXPECT_TRUE(rigging->isFilter);
    ASSERT_EQ(rigging->params.size(), 7u);
    EXPECT_EQ(rigging->params.back().id, "rig.sway.seed");
    EXPECT_STREQ(rigging->params.back().group, "Sway");
}

TEST(DistortEffects, DragStepsSurviveAssembly) {
    struct Step {
        const char* id;
        double step;
    };
    // Where a slider range is noted, the step is roughly 1/300 to 1/500 of its span, such as 0.5
    // for 0 to 200.
    const Step steps[] = {
        {"rig.triangles", 2},              // set by the descriptor
        {"shake.frequency", 0.1},          // slider 0.1 to 30, two decimals
        {"shake.strength", 0.002},         // slider 0 to 1, three decimals
        {"shake.quality", 0.2},            // slider 4 to 64, whole numbers
        {"shake.amplitudeRotation", 0.2},  // slider 0 to 90
        {"turbulence.amount", 0.5},        // slider 0 to 200, not its bounds -1000 to 1000
        {"wave.speed", 0.02},              // slider -5 to 5
        {"fisheye.bend", 0.5},
        {"squeeze.strength", 0.2},  // slider 0 to 100, not its bound 140
        {"motionDisplace.viscosity", 0.5},
        {"shake.motionBlurAmount", 0.01},  // own range 0 to 1, at least one hundredth
        {"rig.sway.speed", 0.05},          // own range 0 to 20
        {"rig.boneStiffness", 0},          // own span of 100 is too wide
        {"rig.expansion", 0},
        {"wave.direction", 0},  // an angle without bounds
        {"displace.pinning", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        const EffectParamDesc* p = findEffectParam(s.id);
        ASSERT_NE(p, nullptr);
        // DOUBLE_EQ allows a few units in the last place, as steps such as 0.1 and 0.002 have no
        // exact binary form.
        EXPECT_DOUBLE_EQ(p->dragStep, s.step);
    }
}

TEST(DistortEffects, StrengthLimitsAndAngles) {
    // A bound can lie past the slider: 140 is allowed here, while the drag step of 0.2 follows a
    // slider of 0 to 100.
    EXPECT_EQ(findEffectParam("squeeze.strength")->max, 140.0);
    for (const char* id : {"ripple.strength", "smear.strength", "swipe.strength", "wobble.strength"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(findEffectParam(id)->max, 1000.0);
    }
    for (const char* id : {"turbulence.direction", "turbulence.evolution", "ripple.phase", "glitchDisplace.phase",
                           "wave.direction", "wave.phase", "wobble.phase", "mirror.angle"}) {
        SCOPED_TRACE(id);
        const EffectParamDesc* p = findEffectParam(id);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->angle);
        EXPECT_EQ(p->decimals, 1);
        // Asks whether a bound is set at all, not what it is.
        EXPECT_FALSE(p->min || p->max);
    }
    EXPECT_EQ(findEffectParam("wave.direction")->defaultValue, Value{90.0});
    // Units carry their own spacing: " Hz" begins with a space and the degree sign does not.
    EXPECT_STREQ(findEffectParam("shake.amplitudeRotation")->unit, "°");
    EXPECT_STREQ(findEffectParam("shake.frequency")->unit, " Hz");
}

}  // namespace
}  // namespace oxle::core
