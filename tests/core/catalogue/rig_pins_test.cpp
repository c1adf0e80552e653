/*
 * Checks how the pins of a rig are addressed, described and shown. Ids such as "rig.pin.0.type"
 * are split into number and setting and built up again, and the same ids look up templates, group
 * labels and visibility. Which rows a pin shows depends on its type, its parent and the pins that
 * name it as parent. The closing tests create the properties of a new pin and read a rig when no
 * solver supplies a result.
 */
#include "core/catalogue/rig_pins.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core::rig {
namespace {

TEST(RigPins, PinOfReadsOnlyWellFormedIds) {
    struct Case {
        const char* id;
        bool ok;
        std::int32_t pin;
        const char* setting;
    };
    // The number must be plain digits within std::int32_t: 2147483647 passes, while one more, a
    // sign or a letter is refused. A dot must follow it, and the rest is the setting, further dots
    // included, so "rig.pin.3.a.b" gives pin 3 and "a.b".
    const Case cases[] = {
        {"rig.pin.0.type", true, 0, "type"},
        {"rig.pin.12.", true, 12, ""},
        {"rig.pin.2147483647.sway", true, 2147483647, "sway"},
        {"rig.pin.3.a.b", true, 3, "a.b"},
        {"rig.pin.", false, 0, ""},
        {"rig.pin.x.type", false, 0, ""},
        {"rig.pin..type", false, 0, ""},
        {"rig.pin.-1.type", false, 0, ""},
        {"rig.pin.3", false, 0, ""},
        {"rig.pin.1a.type", false, 0, ""},
        {"rig.pin.+1.type", false, 0, ""},
        {"rig.pin.2147483648.type", false, 0, ""},
        {"rig.pins.0.type", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // These starting values match no row, so a successful call that forgot to write its
        // outputs would fail below.
        std::int32_t pin = -7;
        std::string setting = "untouched";
        ASSERT_EQ(pinOf(c.id, pin, setting), c.ok);
        if (c.ok) {
            EXPECT_EQ(pin, c.pin);
            EXPECT_EQ(setting, c.setting);
            // Building the id again from both parts must give the same text, so pinOf and pinRef
            // have to change together.
            EXPECT_EQ(pinRef(pin, setting), c.id);
        }
    }
}

TEST(RigPins, TemplatesCoverTheThirteenSettings) {
    const char* settings[] = {"type",    "position", "rest", "amount", "extent", "rotation", "scale",
                              "inFront", "parent",   "flip", "stay",   "sway",   "swaySpeed"};
    for (const char* s : settings) {
        SCOPED_TRACE(s);
        const EffectParamDesc* t = pinTemplate(pinRef(4, s));
        ASSERT_NE(t, nullptr);
        // Templates are shared by all pins, so their ids carry no number: "rig.pin.4.type" finds
        // "rig.pin.type".
        EXPECT_EQ(t->id, std::string("rig.pin.") + s);
    }
    const EffectParamDesc* scale = pinTemplate("rig.pin.4.scale");
    EXPECT_EQ(scale->label, "Scale");
    EXPECT_EQ(scale->defaultValue, Value(100.0));
    EXPECT_EQ(scale->min, 1.0);
    EXPECT_FALSE(scale->max);
    EXPECT_STREQ(scale->unit, " %");
    EXPECT_TRUE(pinTemplate("rig.pin.0.position")->point);
    // -1 means no parent, because 0 is already the number of a real pin.
    EXPECT_EQ(pinTemplate("rig.pin.0.parent")->defaultValue, Value(std::int64_t{-1}));
    EXPECT_EQ(pinTemplate("rig.pin.4.bogus"), nullptr);
    EXPECT_EQ(pinTemplate("rig.pin.4"), nullptr);
}

TEST(RigPins, GroupLabelsAreStable) {
    const char* first = pinGroup("rig.pin.0.amount");
    EXPECT_STREQ(first, "Pin 1");
    // This compares the pointers and not the text, so two settings of one pin must get the very
    // same stored label.
    EXPECT_EQ(pinGroup("rig.pin.0.type"), first);
    // Labels count from 1 while ids count from 0. For the largest id the sum no longer fits
    // std::int32_t, so it has to be formed in a wider type.
    EXPECT_STREQ(pinGroup("rig.pin.2147483647.type"), "Pin 2147483648");
    EXPECT_EQ(pinGroup("rig.pin.x.type"), nullptr);
}

Property setting(std::int32_t pin, const char* name, Value v) {
    Property p;
    p.match = pinRef(pin, name);
    p.value = std::move(v);
    return p;
}

// The result keeps the order of this list, so the expected names must follow it too.
std::vector<std::string> shownSettings(const EffectInstance& rig, std::int32_t pin) {
    std::vector<std::string> shown;
    for (const char* s : {"type", "position", "rest", "amount", "extent", "rotation", "scale", "inFront", "parent",
                          "flip", "stay", "sway", "swaySpeed"}) {
        if (pinSettingShown(rig, pinRef(pin, s), Time{})) shown.emplace_back(s);
    }
    return shown;
}

using Names = std::vector<std::string>;

TEST(RigPins, RowsFollowTypeParentAndChildren) {
    EffectInstance rig;
    rig.params = {setting(0, "type", std::int64_t{2}), setting(0, "parent", std::int64_t{-1})};
    EXPECT_EQ(shownSettings(rig, 0), (Names{"type", "position", "extent", "rotation", "scale"}));

    // Pin 1 (Position) has parent 0 and one child, pin 2.
    rig.params = {setting(0, "type", std::int64_t{0}), setting(0, "parent", std::int64_t{-1}),
                  setting(1, "type", std::int64_t{0}), setting(1, "parent", std::int64_t{0}),
                  setting(2, "type", std::int64_t{0}), setting(2, "parent", std::int64_t{1})};
    // A pin with a parent and a child shows "flip" but no sway rows.
    EXPECT_EQ(shownSettings(rig, 1), (Names{"type", "position", "flip"}));
    // Pin 0 has no parent: sway rows without "stay"; pin 2 has a parent and no child.
    EXPECT_EQ(shownSettings(rig, 0), (Names{"type", "position", "sway", "swaySpeed"}));
    EXPECT_EQ(shownSettings(rig, 2), (Names{"type", "position", "flip", "stay", "sway", "swaySpeed"}));

    EffectInstance starch;
    // The type is stored as a double here and must still be read as type 1.
    starch.params = {setting(0, "type", 1.0)};  // no parent setting: "flip" hidden
    EXPECT_EQ(shownSettings(starch, 0), (Names{"type", "position", "amount", "extent"}));
    EffectInstance overlap;
    overlap.params = {setting(0, "type", std::int64_t{3})};
    EXPECT_EQ(shownSettings(overlap, 0), (Names{"type", "position", "extent", "inFront"}));
    // Ids outside the known settings are not hidden, whether they belong to a pin or to another
    // effect.
    EXPECT_TRUE(pinSettingShown(overlap, "rig.pin.0.other", Time{}));
    EXPECT_TRUE(pinSettingShown(overlap, "blur.amount", Time{}));
}

TEST(RigPins, CountAndAHugePinNumberStayCheap) {
    EffectInstance rig;
    rig.params = {setting(0, "type", std::int64_t{0}), setting(5, "type", std::int64_t{0})};
    // The count is the highest pin number plus one, so the gap between 0 and 5 is included and
    // gives 6.
    EXPECT_EQ(pinCount(rig), 6);
    EXPECT_EQ(pinCount(EffectInstance{}), 0);
    rig.params.push_back(setting(2147483647, "parent", std::int64_t{0}));
    // Highest number plus one would overflow std::int32_t here, so the count stops at the largest
    // value.
    EXPECT_EQ(pinCount(rig), 2147483647);
    // Pin 0 now has one child (the huge pin), found without walking every number.
    EXPECT_TRUE(pinSettingShown(rig, "rig.pin.0.sway", Time{}));
}

TEST(RigPins, NewPinPropertiesFollowTheTemplates) {
    // Order matters to the checks below: type comes first, then position and rest, and swaySpeed
    // last.
    const std::vector<Property> pin = pinProperties(2, Vec2{10, 20}, PinType::Overlap);
    ASSERT_EQ(pin.size(), 13u);
    EXPECT_EQ(pin.front().match, "rig.pin.2.type");
    EXPECT_EQ(pin.front().value, Value(std::int64_t{3}));
    EXPECT_EQ(pin[1].match, "rig.pin.2.position");
    EXPECT_EQ(pin[1].value, Value(Vec2{10, 20}));
    EXPECT_EQ(pin[2].match, "rig.pin.2.rest");
    // The rest point starts at the same place as the position.
    EXPECT_EQ(pin[2].value, Value(Vec2{10, 20}));
    EXPECT_EQ(pin.back().match, "rig.pin.2.swaySpeed");
    EXPECT_EQ(pin.back().value, Value(1.0));
    EXPECT_EQ(pin.back().max, 20.0);
    for (const Property& p : pin) {
        SCOPED_TRACE(p.match);
        const EffectParamDesc* t = pinTemplate(p.match);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(p.name, t->label);
        EXPECT_EQ(p.min, t->min);
        EXPECT_TRUE(p.expressionEnabled && p.keys.empty() && p.modifiers.empty());
        if (p.match == "rig.pin.2.parent") { EXPECT_EQ(p.value, Value(std::int64_t{-1})); }
    }
}

TEST(RigPins, WithoutASolverARigHasNoPins) {
    EffectInstance rig;
    rig.effect = "oxle.rigging";
    rig.params = pinProperties(0, Vec2{5, 5}, PinType::Position);
    // The rig does contain a pin, yet without a solver the result equals a default SceneRig.
    const SceneRig solved = evaluate(rig, Time{});
    EXPECT_EQ(solved, SceneRig{});
    EXPECT_TRUE(solved.pins.empty());
    // The defaults are spelled out because comparing with SceneRig{} alone would not notice a
    // change to them.
    EXPECT_EQ(solved.expansion, 3);
    EXPECT_EQ(solved.triangles, 350);
    EXPECT_FALSE(solved.showMesh);
    EXPECT_EQ(solved.boneStiffness, 0.5);
    EXPECT_EQ(pinOffset(rig, 0, Time{}), (Vec2{0, 0}));
}

}  // namespace
}  // namespace oxle::core::rig
