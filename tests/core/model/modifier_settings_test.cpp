/*
 * Exercises how a new modifier gets settings that suit the property it is placed on, and how those
 * settings are then named, addressed and shown. Most tests build a modifier with makeModifier for
 * a position, opacity or scale property and inspect the resulting list. Others take apart the text
 * forms that reach a setting, namely property references with an index and numbered one-frame
 * entries. The parsers share a rule: on failure their outputs keep the values they had.
 */
#include "core/model/modifier_settings.h"

#include "core/model/modifiers.h"
#include "core/eval/modifier_defaults.h"
#include "support/project_builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::property;

// The list keeps order and duplicates, so comparing it also catches a setting that was added twice
// or in the wrong place.
std::vector<std::string> ids(const Modifier& m) {
    std::vector<std::string> out;
    for (const Property& s : m.settings) out.push_back(s.match);
    return out;
}

// These three cover the cases that makeModifier tells apart: a point with a z companion, a plain
// number, and a point that is not handled in point units.
const Property position = property("transform.position", Vec2{});
const Property opacity = property("transform.opacity", 100.0);
const Property scale = property("transform.scale", Vec2{100, 100});

TEST(MakeModifier, FitsSettingsToTheProperty) {
    const Modifier shakeOnPosition = makeModifier("shake", position);
    EXPECT_TRUE(shakeOnPosition.enabled);
    EXPECT_EQ(shakeOnPosition.setting("shake.amplitude")->value, Value{0.02});
    EXPECT_EQ(shakeOnPosition.setting("shake.frequency")->value, Value{2.0});
    EXPECT_EQ(makeModifier("shake", opacity).setting("shake.amplitude")->value, Value{50.0});

    const Modifier linear = makeModifier("linear", position);
    // Position also gets a z rate, because its z value lives in a separate property. Scale is a
    // Vec2 too, yet it gets a single number as its rate and no z.
    ASSERT_EQ(ids(linear), (std::vector<std::string>{"linear.rate", "linear.rate.z"}));
    EXPECT_EQ(linear.settings[0].value, (Value{Vec2{0, 0}}));
    EXPECT_EQ(linear.settings[1].value, Value{0.0});
    EXPECT_EQ(linear.settings[1].name, "Rate per Second Z");
    const Modifier linearOnScale = makeModifier("linear", scale);
    ASSERT_EQ(ids(linearOnScale), (std::vector<std::string>{"linear.rate"}));
    EXPECT_EQ(linearOnScale.settings[0].value, Value{0.0});

    EXPECT_EQ(makeModifier("proximity", opacity).setting("proximity.mode"), nullptr);
    EXPECT_NE(makeModifier("proximity", position).setting("proximity.mode"), nullptr);

    // An unknown type does not fail; it yields a modifier with an empty type and no settings,
    // which is what a caller has to test for.
    const Modifier unknown = makeModifier("no-such-type", opacity);
    EXPECT_TRUE(unknown.type.empty());
    EXPECT_TRUE(unknown.settings.empty());
}

TEST(MakeModifier, OneFrameEntryOnce) {
    EXPECT_EQ(ids(makeModifier("oneFrame", opacity)),
              (std::vector<std::string>{"oneFrame.1.frame", "oneFrame.1.from", "oneFrame.1.value"}));
    // A point with a z companion gets its entry's z value exactly once.
    const Modifier onPosition = makeModifier("oneFrame", position);
    EXPECT_EQ(ids(onPosition), (std::vector<std::string>{"oneFrame.1.frame", "oneFrame.1.from", "oneFrame.1.value",
                                                         "oneFrame.1.value.z"}));
    EXPECT_EQ(onPosition.setting("oneFrame.1.value")->value, (Value{Vec2{}}));
    EXPECT_EQ(onPosition.setting("oneFrame.1.value.z")->name, "Value Z");
    EXPECT_EQ(onPosition.setting("oneFrame.1.frame")->min, 1.0);
    // The entry's value starts as a plain 0 on scale, not as a copy of the property's {100, 100}.
    EXPECT_EQ(makeModifier("oneFrame", scale).setting("oneFrame.1.value")->value, Value{0.0});
}

TEST(MakeModifier, PluginComponentSettings) {
    ModifierDesc desc;
    // Registration takes no registry argument and outlives this test, and the first description of
    // a type is the one that is kept. The type name must therefore not be reused by another test
    // in the same program.
    desc.type = "oxp.c5settings.wave";
    desc.settings = {property("oxp.c5settings.wave/amount", 3.0), property("oxp.c5settings.wave/speed", 1.0)};
    // Listing a setting here makes it follow the shape of the property. On position the number 3
    // becomes {3, 3} and a z setting is added right after it, while "speed" is not listed and
    // stays a number.
    desc.componentSettings = {"oxp.c5settings.wave/amount"};
    registerModifiers({desc});
    const Modifier m = makeModifier("oxp.c5settings.wave", position);
    EXPECT_EQ(ids(m), (std::vector<std::string>{"oxp.c5settings.wave/amount", "oxp.c5settings.wave/amount.z",
                                                "oxp.c5settings.wave/speed"}));
    EXPECT_EQ(m.settings[0].value, (Value{Vec2{3, 3}}));
    EXPECT_EQ(m.settings[2].value, Value{1.0});
}

// The form is property, '#', index, '/', setting. The setting may contain a slash itself, so the
// split has to happen at the first slash after the index: "oxp.x.wave/amount" comes back whole.
TEST(ModifierSettingRefs, BuildAndSplit) {
    const std::string ref = modifierSettingRef("transform.position", 2, "oxp.x.wave/amount");
    EXPECT_EQ(ref, "transform.position#2/oxp.x.wave/amount");
    EXPECT_TRUE(isModifierSettingRef(ref));
    EXPECT_FALSE(isModifierSettingRef("transform.position"));

    std::string_view base = "untouched";
    std::size_t index = 77;
    std::string_view setting = "untouched";
    // The outputs are views that own no text, so the reference is kept in a named string that
    // outlives the checks on them.
    ASSERT_TRUE(splitModifierSettingRef(ref, base, index, setting));
    EXPECT_EQ(base, "transform.position");
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(setting, "oxp.x.wave/amount");

    // In turn these have no digits, a letter after the digits, no setting, no index at all, and a
    // slash that comes before the '#'.
    for (const char* bad :
         {"transform.position#/x", "transform.position#1a/x", "transform.position#1", "transform.position", "a/b#1"}) {
        SCOPED_TRACE(bad);
        std::string_view b = "untouched";
        std::size_t i = 77;
        std::string_view s = "untouched";
        EXPECT_FALSE(splitModifierSettingRef(bad, b, i, s));
        EXPECT_EQ(b, "untouched");
        EXPECT_EQ(i, 77u);
        EXPECT_EQ(s, "untouched");
    }

    // An index beyond any list reaches no modifier.
    ASSERT_TRUE(splitModifierSettingRef("p#99999999999999999999999/s", base, index, setting));
    // An index too large for the type stops at the largest value. Wrapping round could have
    // produced a small number that points at a real modifier.
    EXPECT_EQ(index, std::numeric_limits<std::size_t>::max());
}

TEST(ModifierSettingRefs, ResolveReachesAModifierSetting) {
    Project project;
    CompData comp;
    Layer layer;
    layer.id = ObjectId{2};
    Property pos = position;
    // The parts are built from the inside out because each step stores a copy. Changing pos, layer
    // or comp after it has been added would not reach the project.
    pos.modifiers = {makeModifier("shake", pos)};
    layer.transform = {pos};
    comp.layers = {layer};
    project.items.push_back({ObjectId{1}, "comp", {}, comp});

    const Property* amplitude = resolve(
        project, {ObjectId{1}, ObjectId{2}, {}, modifierSettingRef("transform.position", 0, "shake.amplitude")});
    ASSERT_NE(amplitude, nullptr);
    EXPECT_EQ(amplitude->match, "shake.amplitude");
    // The list holds one modifier, so index 1 is just past its end and resolves to null.
    EXPECT_EQ(resolve(project, {ObjectId{1}, ObjectId{2}, {}, "transform.position#1/shake.amplitude"}), nullptr);
}

// The name is whatever follows the second dot, so it may contain a dot, as in "value.z", or be
// empty, as in "oneFrame.3.". Without that second dot, as in "oneFrame.12", parsing fails.
TEST(OneFrame, ParseKeysAndNextKey) {
    std::int32_t n = -1;
    std::string name = "untouched";
    ASSERT_TRUE(one_frame::parse("oneFrame.12.value.z", n, name));
    EXPECT_EQ(n, 12);
    EXPECT_EQ(name, "value.z");
    ASSERT_TRUE(one_frame::parse("oneFrame.3.", n, name));
    EXPECT_EQ(name, "");
    for (const char* bad : {"oneFrame.x.value", "oneFrame..value", "oneFrame.12", "oneFrame.", "other.1.value"}) {
        SCOPED_TRACE(bad);
        std::int32_t m = -1;
        std::string s = "untouched";
        EXPECT_FALSE(one_frame::parse(bad, m, s));
        EXPECT_EQ(m, -1);
        EXPECT_EQ(s, "untouched");
    }
    EXPECT_EQ(one_frame::setting(4, "from"), "oneFrame.4.from");

    Modifier m;
    m.type = "oneFrame";
    EXPECT_EQ(one_frame::nextKey(m), 1);
    // Entries are added out of order on purpose. Keys come back in stored order, and the next key
    // is the highest plus one, 5, so the gap at 3 is not filled.
    for (std::int32_t entry : {1, 4, 2}) {
        for (Property& s : one_frame::entry(entry, opacity)) m.settings.push_back(std::move(s));
    }
    EXPECT_EQ(one_frame::keys(m), (std::vector<std::int32_t>{1, 4, 2}));
    EXPECT_EQ(one_frame::nextKey(m), 5);

    Modifier huge;
    huge.settings = one_frame::entry(std::numeric_limits<std::int32_t>::max(), opacity);
    // At the largest 32-bit number the next key stays where it is, since adding one would overflow
    // a signed integer. No type is set on this modifier, so the answer comes from the setting
    // names.
    EXPECT_EQ(one_frame::nextKey(huge), std::numeric_limits<std::int32_t>::max());
}

TEST(ModifierSettings, Kinds) {
    EXPECT_TRUE(isPointAmountSetting("shake.amplitude"));
    EXPECT_TRUE(isPointAmountSetting("oneFrame.3.value"));
    EXPECT_FALSE(isPointAmountSetting("oneFrame.3.value.z"));
    EXPECT_FALSE(isComponentSetting("shake.amplitude"));
    EXPECT_TRUE(isComponentSetting("motion.scaleValue"));
    EXPECT_TRUE(isWholeNumberSetting("oneFrame.2.frame"));
    EXPECT_TRUE(isWholeNumberSetting("audio.holdFrames"));
    EXPECT_FALSE(isWholeNumberSetting("shake.frequency"));
    // The suffix alone does not count; some name must stand before it.
    EXPECT_FALSE(isZSetting(".z"));
    EXPECT_TRUE(isZSetting("a.z"));
    EXPECT_EQ(zSetting("linear.rate"), "linear.rate.z");
    EXPECT_TRUE(hasZSettings("transform.pointOfInterest"));
    EXPECT_FALSE(hasZSettings("transform.scale"));
    EXPECT_STREQ(pointOfZ("transform.pointOfInterestZ"), "transform.pointOfInterest");
    EXPECT_EQ(pointOfZ("transform.position"), nullptr);
    EXPECT_TRUE(modifiesInPointUnits(position));
    EXPECT_FALSE(modifiesInPointUnits(scale));
    // The property name is not enough: the value must be a point as well, so a plain number called
    // "transform.position" is refused.
    EXPECT_FALSE(modifiesInPointUnits(property("transform.position", 0.0)));
}

TEST(ModifierSettings, RowsShown) {
    Modifier motion = makeModifier("motion", opacity);
    // Curve 4 is timed from its end, so the end frame is shown and the start is hidden. Curve 0
    // uses neither damping nor frequency, so those rows disappear while the start value stays.
    motion.setting("motion.curve")->value = std::int64_t{4};
    EXPECT_TRUE(modifierSettingShown(motion, "motion.endFrame", Time{}));
    EXPECT_FALSE(modifierSettingShown(motion, "motion.start", Time{}));
    motion.setting("motion.curve")->value = std::int64_t{0};
    EXPECT_FALSE(modifierSettingShown(motion, "motion.damping", Time{}));
    EXPECT_FALSE(modifierSettingShown(motion, "motion.frequency", Time{}));
    EXPECT_TRUE(modifierSettingShown(motion, "motion.startValue", Time{}));

    Modifier shake = makeModifier("shake", opacity);
    EXPECT_FALSE(modifierSettingShown(shake, "shake.holdFrames", Time{}));
    // The switch is read at the time asked for.
    shake.setting("shake.consecutive")->keys = {{Time{0}, false, Interpolation::Hold}, {Time{10}, true}};
    EXPECT_FALSE(modifierSettingShown(shake, "shake.holdFrames", Time{5}));
    EXPECT_TRUE(modifierSettingShown(shake, "shake.holdFrames", Time{10}));

    Modifier proximity = makeModifier("proximity", position);
    EXPECT_TRUE(modifierSettingShown(proximity, "proximity.amount", Time{}));
    proximity.setting("proximity.mode")->value = std::int64_t{1};
    EXPECT_FALSE(modifierSettingShown(proximity, "proximity.amount", Time{}));
    EXPECT_FALSE(modifierSettingShown(makeModifier("animCurves", opacity), "animCurves.handle1", Time{}));
}

}  // namespace
}  // namespace oxle::core
