/*
 * Checks adding and removing pins on a Rigging effect, both from a script using the effect's
 * methods and through the rig.* commands directly. Each test first puts the effect on the solid
 * layer, then looks at the pin's parameters in the document, at the undo steps or at the refusal
 * text. Pins are told apart by number, and much of what is checked is how those numbers are given
 * out, freed and limited.
 */
#include "added_commands_fixture.h"

#include "core/catalogue/rig_pins.h"

namespace oxle::script::test {
namespace {

class RigCommandsTest : public AddedCommandsTest {
protected:
    // Adds a Rigging effect to the solid layer; returns its id.
    core::ObjectId addRig() {
        // effect.add returns the new effect's id as a plain number, which is wrapped again for
        // lookups in the document.
        return core::ObjectId{call("effect.add", on(kSolidLayer, {{"effect", "oxle.rigging"}})).get<std::uint64_t>()};
    }
    // Null when the effect has no such pin, which is how the tests tell that one is gone. The
    // pointer leads into the document, so look it up anew after an edit, undo or redo.
    const core::Property* pinSetting(core::ObjectId rig, std::int32_t pin, const char* setting) const {
        return document.project.layer(kComp, kSolidLayer)->effect(rig)->param(core::rig::pinRef(pin, setting));
    }
};

TEST_F(RigCommandsTest, PinsAreAddedAndRemovedWithUndo) {
    const core::ObjectId rig = addRig();
    const json out = script(R"(
        const rig = oxle.project.comp("Main").layer("Red Solid").effect("Rigging");
        const first = rig.addPin([10, 20], [30, 40], 1);
        const second = rig.addPin([50, 60]);
        rig.removePin(first);
        const removed = rig.properties.filter((p) => p.matchName.startsWith("rig.pin.0.")).length;
        const undone = oxle.undo();
        return { first, second, removed, undone };
    )");
    EXPECT_EQ(out, json::parse(R"({"first": 0, "second": 1, "removed": 0, "undone": true})"));
    // The removal was undone inside the script, so its step is no longer in the list. The three
    // additions remain, one step each.
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Add Effect", "Add Pin", "Add Pin"}));
    // The first pin is back, resting where it was put and standing where it was moved.
    ASSERT_NE(pinSetting(rig, 0, "rest"), nullptr);
    EXPECT_EQ(pinSetting(rig, 0, "rest")->value, core::Value(core::Vec2{10, 20}));
    EXPECT_EQ(pinSetting(rig, 0, "position")->value, core::Value(core::Vec2{30, 40}));
    // Without a place to stand the pin stands where it rests.
    EXPECT_EQ(pinSetting(rig, 1, "position")->value, core::Value(core::Vec2{50, 60}));

    // Redo carries out the removal again. Number 0 is then free while pin 1 keeps its number, so
    // the next pin becomes 0 and not 2.
    ASSERT_TRUE(document.redo());
    EXPECT_EQ(pinSetting(rig, 0, "position"), nullptr);
    // The lowest free number is taken again.
    EXPECT_EQ(call("rig.addPin", on(kSolidLayer, {{"effect", rig.value}, {"rest", {1, 2}}})), 0);
}

TEST_F(RigCommandsTest, RefusesOtherEffectsMissingPinsAndBadPoints) {
    const core::ObjectId rig = addRig();
    const core::ObjectId blur{
        call("effect.add", on(kSolidLayer, {{"effect", "oxle.gaussianBlur"}})).get<std::uint64_t>()};
    // This is pin 0, which makes 1 the first missing index in the table below.
    call("rig.addPin", on(kSolidLayer, {{"effect", rig.value}, {"rest", {0, 0}}}));
    // Takes its arguments by value, so each row gets its own object with the effect's id added.
    const auto onRig = [&](json more) {
        more["effect"] = rig.value;
        return on(kSolidLayer, std::move(more));
    };
    // The index 0.5 matters because cutting it down to a whole number would hit pin 0, which
    // exists. It must be refused as it stands, and so must -1.
    const struct {
        const char* command;
        json args;
        const char* refusal;
    } cases[] = {
        {"rig.addPin", on(kSolidLayer, {{"effect", blur.value}, {"rest", {0, 0}}}),
         "\"Gaussian Blur\" takes no pins (Rigging does)"},
        {"rig.addPin", on(kSolidLayer, {{"effect", 99}, {"rest", {0, 0}}}), "no effect 99 on layer \"Red Solid\""},
        {"rig.addPin", onRig({}), "'rest' must be a point [x, y]"},
        {"rig.addPin", onRig({{"rest", {1}}}), "'rest' must be a point [x, y]"},
        {"rig.addPin", onRig({{"rest", {1, 2}}, {"at", "here"}}), "'at' must be a point [x, y]"},
        {"rig.removePin", onRig({{"index", 1}}), "no pin 1 on \"Rigging\""},
        {"rig.removePin", onRig({{"index", 0.5}}), "no pin 0.5 on \"Rigging\""},
        {"rig.removePin", onRig({{"index", -1}}), "no pin -1 on \"Rigging\""},
        {"rig.removePin", onRig({}), "'index' must be a number"},
    };
    // Counted after the set-up edits, so that the check after the loop sees only steps added by
    // refused commands.
    const std::size_t steps = document.undoSteps.size();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_EQ(refusalWith(c.command, c.args), c.refusal);
    }
    EXPECT_EQ(document.undoSteps.size(), steps);

    // Pins 1 to 63 join pin 0 from above and fill all 64 places, so the next addition is refused.
    for (int pin = 1; pin < 64; ++pin) call("rig.addPin", onRig({{"rest", {pin, pin}}}));
    EXPECT_EQ(refusalWith("rig.addPin", onRig({{"rest", {0, 0}}})), "\"Rigging\" has no room for another pin");
}

}  // namespace
}  // namespace oxle::script::test
