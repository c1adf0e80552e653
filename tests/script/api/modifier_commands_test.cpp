/*
 * Covers modifiers from the catalogue to a property's own stack, then checks that edits of several
 * kinds share one undo step. A modifier is added to a property, listed by "prop.modifiers", and
 * its settings are then edited by the match text from that list. The catalogue supplies names and
 * menu options, and a type it lacks is still listed.
 */
#include "added_commands_fixture.h"

#include "core/eval/option_tables.h"
#include "core/model/modifiers.h"

#include <algorithm>

namespace oxle::script::test {
namespace {

TEST_F(AddedCommandsTest, ModifierListDescribesEveryTypeWithItsSettings) {
    const json list = call("modifiers.list");
    // Asserted rather than expected, because the lines below read list[0].
    ASSERT_EQ(list.size(), core::builtinModifiers().size());
    EXPECT_EQ(list[0]["type"], "shake");
    EXPECT_EQ(list[0]["settings"][0],
              (json{{"match", "shake.amplitude"}, {"name", "Amplitude"}, {"type", "number"}, {"default", 50.0}}));
    // Looked up by type so the test doesn't depend on where bounce stands in the catalogue. Only a
    // menu setting carries options; the number at index 0 has no such member at all.
    const auto bounce = std::find_if(list.begin(), list.end(), [](const json& m) { return m["type"] == "bounce"; });
    ASSERT_NE(bounce, list.end());
    const json& style = (*bounce)["settings"][3];
    EXPECT_EQ(style["type"], "menu");
    EXPECT_FALSE(style.at("options").empty());
    EXPECT_FALSE((*bounce)["settings"][0].contains("options"));
}

TEST_F(AddedCommandsTest, ModifierSettingsAreAddressedLikeProperties) {
    // The type is accepted as "Bounce" although the catalogue writes "bounce". The answer is the
    // modifier's index on the property, 0 for the first.
    EXPECT_EQ(call("prop.addModifier", prop("transform.position", {{"type", "Bounce"}})), 0);
    const json listed = call("prop.modifiers", prop("transform.position"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["index"], 0);
    EXPECT_EQ(listed[0]["name"], "Bounce");
    EXPECT_EQ(listed[0]["enabled"], true);
    const json& amplitude = listed[0]["settings"][0];
    // The match is the property, "#", the modifier's index, "/" and the setting. It contains the
    // index, so it addresses a place in the stack and not a particular modifier.
    EXPECT_EQ(amplitude["match"], "transform.position#0/bounce.amplitude");
    EXPECT_EQ(amplitude["setting"], "bounce.amplitude");
    EXPECT_EQ(amplitude["animated"], false);
    EXPECT_EQ(listed[0]["settings"][3]["options"], json(core::enumOptions("bounce.style")));

    // The setting's match works with the property commands.
    call("prop.set", prop("transform.position#0/bounce.amplitude", {{"value", 7}}));
    call("prop.setKey", prop("transform.position#0/bounce.amplitude", {{"time", 1}, {"value", 9}}));
    // The key of 9 at 1 s turns "animated" on, while the value listed is still the 7 set before
    // it.
    const json again = call("prop.modifiers", prop("transform.position"));
    EXPECT_EQ(again[0]["settings"][0]["value"], 7.0);
    EXPECT_EQ(again[0]["settings"][0]["animated"], true);

    call("prop.setModifier", prop("transform.position", {{"index", 0}, {"enabled", false}}));
    // Without "enabled" there is nothing to change, so this call leaves no step: six edits make
    // five names.
    call("prop.setModifier", prop("transform.position", {{"index", 0}}));
    call("prop.removeModifier", prop("transform.position", {{"index", 0}}));
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Add Bounce", "Change Value", "Set Key", "Disable Modifier",
                                                     "Remove Modifier"}));
}

TEST_F(AddedCommandsTest, AModifierTheCatalogueLacksIsListedByItsType) {
    core::Modifier gone;
    gone.type = "vanished.wobble";
    gone.enabled = false;
    gone.settings = {core::makeProperty("wobble.speed", "Speed", 2.0)};
    // Put into the project directly, since the type has no catalogue entry to add it from. The
    // name then falls back to the type, and the settings come from the modifier itself, so they
    // stay addressable.
    document.project.layer(kComp, kLayer)->transformProperty("transform.opacity")->modifiers.push_back(gone);
    const json listed = call("prop.modifiers", prop("transform.opacity"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], "vanished.wobble");
    EXPECT_EQ(listed[0]["enabled"], false);
    EXPECT_EQ(listed[0]["settings"][0]["match"], "transform.opacity#0/wobble.speed");
}

TEST_F(AddedCommandsTest, EditsInsideAnOpenStepJoinIt) {
    // The five edits belong to different command groups and would each make a step of their own.
    // Inside the open step none of them may, and the one step keeps the name given here.
    call("undo.begin", {{"name", "Script"}});
    call("prop.addModifier", prop("transform.opacity", {{"type", "linear"}}));
    call("textAnimator.set", on(kTitle, {{"in", {{"delay", 5}}}}));
    call("text.setStyle", on(kTitle, {{"style", {{"size", 3}}}}));
    call("grade.set", on(kClip, {{"grade", {{"hue", 10}}}}));
    call("physics.set", on(kLayer, {{"on", true}}));
    call("undo.end");
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Script"});
}

}  // namespace
}  // namespace oxle::script::test
