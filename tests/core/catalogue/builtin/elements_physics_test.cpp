/*
 * Checks the catalogue entries of the electric, fire and physics effects through the same lookups
 * by name and id that other code can call. The visibility test builds an instance from an effect's
 * defaults, changes a few parameters, collects the hidden rows and compares them with a table. The
 * other tests look descriptors up and compare flags, defaults, units, bounds, drag steps and
 * parameter counts. The tests share no state, so they can run in any order.
 */
#include "core/catalogue/effect_catalogue.h"

#include "support/builtin_param_rows.h"
#include "core/catalogue/param_conditions.h"
#include "core/model/project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using testing_rows::defaultInstance;
using testing_rows::effectNamed;
using testing_rows::setParam;

// Asks about the parameters in descriptor order, so the ids come back in row order and a caller
// can compare whole vectors. The time is the default one and the last two arguments are null, so
// between cases only the effect and its instance vary.
std::vector<std::string> hiddenIds(const EffectDesc& effect, const EffectInstance& instance) {
    std::vector<std::string> ids;
    for (const EffectParamDesc& p : effect.params) {
        if (!effectParamShown(instance, p.id, Time{}, nullptr, nullptr)) ids.push_back(p.id);
    }
    return ids;
}

// Vector equality compares position by position, so an expected list must name its rows in
// descriptor order, not just hold the right ids.
TEST(ElementsAndPhysics, HiddenRowsFollowTheirControls) {
    struct Case {
        const char* label;
        const char* effect;
        // Applied on top of the defaults. Whole numbers are written as std::int64_t so that the
        // Value holds its integer alternative, not some other numeric one.
        std::vector<std::pair<const char*, Value>> changes;
        std::vector<std::string> hidden;
    };
    // Plays the part of a picked layer, as opposed to the pickers' default of 0. With 7 in
    // joint.spring.to the joint.spring.target row hides; with 0 it shows.
    const std::int64_t someLayer = 7;
    // Conditions on one effect combine freely. A new fire hides position, width, angle and
    // gradient; fire.source 1 brings back position and width, and 2 brings back the angle as well.
    // The gradient waits for fire.colorMode 4, so the case that sets both source 2 and mode 4
    // expects an empty list.
    const std::vector<Case> cases = {
        {"new electric", "oxle.electric", {}, {"elec.color"}},
        {"electric in a custom colour", "oxle.electric", {{"elec.colorPreset", std::int64_t{5}}}, {}},
        {"new fire", "oxle.fire", {}, {"fire.position", "fire.width", "fire.angle", "fire.gradient"}},
        {"fire from a point", "oxle.fire", {{"fire.source", std::int64_t{1}}}, {"fire.angle", "fire.gradient"}},
        {"fire along a line in custom colours",
         "oxle.fire",
         {{"fire.source", std::int64_t{2}}, {"fire.colorMode", std::int64_t{4}}},
         {}},
        {"new pin", "oxle.physicsPin", {}, {"joint.pin.min", "joint.pin.max", "joint.pin.breakFrame"}},
        {"pin with limits", "oxle.physicsPin", {{"joint.pin.limit", true}}, {"joint.pin.breakFrame"}},
        {"pin that breaks", "oxle.physicsPin", {{"joint.pin.break", true}}, {"joint.pin.min", "joint.pin.max"}},
        {"new spring", "oxle.physicsSpring", {}, {"joint.spring.breakFrame"}},
        {"spring tied to a layer",
         "oxle.physicsSpring",
         {{"joint.spring.to", someLayer}, {"joint.spring.break", true}},
         {"joint.spring.target"}},
        {"new rope", "oxle.physicsRope", {}, {"joint.rope.breakFrame"}},
        {"rope tied to a layer",
         "oxle.physicsRope",
         {{"joint.rope.to", someLayer}},
         {"joint.rope.target", "joint.rope.breakFrame"}},
        {"new weld", "oxle.physicsWeld", {}, {"joint.weld.breakFrame"}},
        {"weld that breaks", "oxle.physicsWeld", {{"joint.weld.break", true}}, {}},
        {"new motor", "oxle.physicsMotor", {}, {"joint.motor.breakFrame"}},
        {"motor that breaks", "oxle.physicsMotor", {{"joint.motor.break", true}}, {}},
        {"new attractor", "oxle.physicsAttractor", {}, {}},
        {"new explosion", "oxle.physicsExplosion", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const EffectDesc& e = effectNamed(c.effect);
        EffectInstance instance = defaultInstance(e);
        for (const auto& [id, value] : c.changes) setParam(instance, id, value);
        // Not const, because the mask rows are erased from it before the comparison. rfind with
        // position 0 can match only at the start, so an id that merely contains "effect." further
        // in would stay in the list.
        std::vector<std::string> hidden = hiddenIds(e, instance);
        // The effect-mask rows of Electric and Fire hide while no mask layer is picked.
        std::erase_if(hidden, [](const std::string& id) { return id.rfind("effect.", 0) == 0; });
        EXPECT_EQ(hidden, c.hidden);
    }
}

TEST(ElementsAndPhysics, PhysicsPickersListPhysicsLayersWithTheirExtraEntry) {
    struct Case {
        const char* id;
        const char* extra;
    };
    // Joints offer "Comp" as the entry beside the layers, forces offer "All Physics Layers". Both
    // stand for the stored value 0.
    const Case cases[] = {
        {"joint.pin.to", "Comp"},
        {"joint.spring.to", "Comp"},
        {"joint.rope.to", "Comp"},
        {"joint.weld.to", "Comp"},
        {"joint.motor.to", "Comp"},
        {"force.attractor.affects", "All Physics Layers"},
        {"force.explosion.affects", "All Physics Layers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const EffectParamDesc* p = findEffectParam(c.id);
        // ASSERT leaves the test on a null pointer, so the dereferences below are not reached for
        // an unknown id.
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->layerPicker);
        EXPECT_TRUE(p->extraEntry);
        ASSERT_NE(p->extraEntryLabel, nullptr);
        EXPECT_STREQ(p->extraEntryLabel, c.extra);
        // Variant equality needs the same alternative as well as the same number, so a default
        // stored as 0.0 would fail here.
        EXPECT_EQ(p->defaultValue, Value(std::int64_t{0}));
    }
    // The free ends of a spring and a rope carry compPoint and not point; the points checked
    // further down carry point. The two flags must not be mixed up when a descriptor is edited.
    for (const char* id : {"joint.spring.target", "joint.rope.target"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(findEffectParam(id)->compPoint);
        EXPECT_FALSE(findEffectParam(id)->point);
    }
    struct PointCase {
        const char* id;
        Vec2 fraction;
    };
    const PointCase points[] = {
        {"joint.pin.point", {0.5, 0}},          {"joint.spring.point", {0.5, 0}},
        {"joint.rope.point", {0.5, 0}},         {"joint.motor.point", {0.5, 0.5}},
        {"force.attractor.center", {0.5, 0.5}}, {"force.explosion.center", {0.5, 0.5}},
        {"fire.position", {0.5, 0.85}},
    };
    for (const PointCase& c : points) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(findEffectParam(c.id)->point);
        EXPECT_EQ(findEffectParam(c.id)->defaultValue, Value(c.fraction));
    }
}

TEST(ElementsAndPhysics, OnlyTheElementsReceiveTheEffectMask) {
    struct Case {
        const char* effect;
        // Number of parameters before the shared mask rows, which is also the index of the first
        // mask row when there is one.
        std::size_t own;
        bool masked;
    };
    const Case cases[] = {
        {"oxle.electric", 26, true},         {"oxle.fire", 29, true},        {"oxle.physicsPin", 7, false},
        {"oxle.physicsSpring", 9, false},    {"oxle.physicsRope", 7, false}, {"oxle.physicsAttractor", 6, false},
        {"oxle.physicsExplosion", 6, false}, {"oxle.physicsWeld", 4, false}, {"oxle.physicsMotor", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const EffectDesc& e = effectNamed(c.effect);
        EXPECT_EQ(e.kind, c.masked ? EffectKind::Effect : EffectKind::Physics);
        EXPECT_EQ(e.isFilter, c.masked);
        EXPECT_EQ(e.category, c.masked ? "Elements" : "Physics");
        // Masked effects gain four rows at the end. Electric has 26 of its own, so its size is 30,
        // with effect.mask at index 26 and effect.opacity at 29; a pin stays at 7. This must be an
        // ASSERT, since the indexing below relies on the size.
        ASSERT_EQ(e.params.size(), c.own + (c.masked ? 4 : 0));
        if (c.masked) {
            EXPECT_EQ(e.params[c.own].id, "effect.mask");
            ASSERT_NE(e.params[c.own + 1].condition, nullptr);
            // The row after the picker depends on the picker itself, which is why it hides while
            // no mask is chosen.
            EXPECT_STREQ(e.params[c.own + 1].condition, "effect.mask");
            EXPECT_EQ(e.params[c.own + 3].id, "effect.opacity");
        }
    }
}

TEST(ElementsAndPhysics, DragStepsSurviveAssembly) {
    struct Case {
        const char* id;
        double step;
    };
    // The decimals put a floor under the step: 0.1 for one decimal, 0.01 for two. Zero decimals do
    // not raise it to 1, as elec.strands with 0.02 shows.
    const Case cases[] = {
        {"elec.rate", 0.1},               // slider 1 to 40, 1 decimal
        {"elec.sparkSpeed", 2},           // slider 0 to 800
        {"elec.strands", 0.02},           // slider 0 to 6, no decimals
        {"fire.emberSize", 0.1},          // slider 0.5 to 12, held to 1 decimal
        {"fire.width", 2},                // slider 10 to 600
        {"fire.detail", 0},               // own range 0 to 100: no step
        {"joint.spring.stiffness", 0.1},  // own range 0.05 to 30
        {"joint.spring.damping", 0.01},   // own range 0 to 2, 2 decimals
        {"joint.pin.min", 0},             // own range -360 to 0: span 360 gives none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const EffectParamDesc* p = findEffectParam(c.id);
        ASSERT_NE(p, nullptr);
        EXPECT_DOUBLE_EQ(p->dragStep, c.step);
    }
    // A slider range is never a bound.
    EXPECT_EQ(findEffectParam("fire.width")->min, 1.0);
    // The slider runs from 10 to 600, yet values up to 10000 remain valid. The bounds are
    // optionals, and an unset one never equals a number, so this also proves that the bound
    // exists.
    EXPECT_EQ(findEffectParam("fire.width")->max, 10000.0);
}

TEST(ElementsAndPhysics, FireAndElectricFieldsThatAreNotNumbers) {
    const EffectParamDesc* gradient = findEffectParam("fire.gradient");
    ASSERT_NE(gradient, nullptr);
    EXPECT_TRUE(gradient->gradient);
    EXPECT_STREQ(gradient->group, "Color");
    // Compared as text, so even a reformatted number would fail. Stops are split by semicolons and
    // each gives its position before its colour: the second sits at 0.4 with the colour 1, 0.22,
    // 0, 1.
    EXPECT_EQ(gradient->defaultValue,
              Value(std::string("0 0.45 0 0 1;0.4 1 0.22 0 1;0.72 1 0.62 0.05 1;1 1 0.95 0.7 1")));
    const EffectParamDesc* angle = findEffectParam("fire.angle");
    EXPECT_TRUE(angle->angle);
    EXPECT_EQ(angle->decimals, 1);
    // Tests whether the optionals are set, not whether their values are zero, so a bound of 0
    // would fail too.
    EXPECT_FALSE(angle->min || angle->max);
    EXPECT_EQ(findEffectParam("elec.color")->defaultValue, Value(Color{0.45, 0.7, 1, 1}));
    EXPECT_EQ(findEffectParam("fire.smokeColor")->defaultValue, Value(Color{0.08, 0.07, 0.07, 1}));
    // The leading space is part of the stored unit; the degree unit below has none.
    EXPECT_STREQ(findEffectParam("force.attractor.strength")->unit, " px/s²");
    EXPECT_STREQ(findEffectParam("joint.motor.speed")->unit, "°/s");
    EXPECT_EQ(findEffectParam("force.attractor.falloff")->defaultValue, Value(std::int64_t{2}));
}

}  // namespace
}  // namespace oxle::core
