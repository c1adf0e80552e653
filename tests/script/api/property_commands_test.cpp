/*
 * Drives the prop.* commands and checks them from three sides: the JSON they return, the
 * properties and keys they leave in the document, and the undo steps they add. A test usually
 * sends a command through call(), or through refusalWith() when an error text is expected, then
 * reads the result with property(). Command times are in seconds, while the document's times count
 * kSecond units to the second. Commands without a time work at the host's current time, so several
 * tests move the host's clock first. State builds up within a test, so the order of its calls
 * matters.
 */
#include "api_fixture.h"

#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::script::test {
namespace {

using testing::kSecond;

// The helpers centre on transform.rotation, whose evenly spaced keys make the expected values easy
// to work out: 10 per second from 0 s to 4 s.
class PropertyCommandsTest : public ApiTest {
protected:
    // Keys on the rotation at 0, 2 and 4 s holding 0, 20 and 40.
    void keyRotation() {
        call("prop.setKeys", prop("transform.rotation", {{"keys", json::parse(R"([{"time": 0, "value": 0},
            {"time": 2, "value": 20}, {"time": 4, "value": 40}])")}}));
        // Setting the keys is an edit with an undo step of its own. Dropping it here lets a test
        // count just the steps it makes itself.
        document.undoSteps.clear();
    }
    // Refers to the list inside the property and not to a copy. An edit to the keys can move the
    // elements, so fetch them again after each command instead of keeping a reference to one.
    const std::vector<core::Keyframe>& rotationKeys() const { return property("transform.rotation").keys; }
};

TEST_F(PropertyCommandsTest, GetDescribesTheKeyedValue) {
    // The expression is 50 but the value below is still 100: prop.get reports the stored value
    // beside the expression, not the expression's result.
    call("prop.setExpression", prop("transform.opacity", {{"expression", "50"}}));
    EXPECT_EQ(call("prop.get", prop("transform.opacity")),
              json::parse(R"({"value": 100.0, "type": "number", "name": "Opacity", "animated": false,
                              "expression": "50", "expressionEnabled": true, "min": 0.0, "max": 100.0})"));
    const json position = call("prop.get", prop("transform.position"));
    EXPECT_EQ(position["value"], json::parse("[100.0, 50.0]"));
    EXPECT_EQ(position["type"], json("point"));
    // Range and menu entries appear only for properties that have them, so a point carries neither
    // key.
    EXPECT_FALSE(position.contains("min"));
    EXPECT_FALSE(position.contains("options"));

    // A null layer addresses the comp's own properties, such as its renderer. Leaving the layer
    // out does the same in the prop.set calls further down.
    const json engine = call("prop.get", {{"comp", kComp.value}, {"layer", nullptr}, {"match", "renderer.engine"}});
    EXPECT_EQ(engine["type"], json("menu"));
    EXPECT_EQ(engine["options"], json::parse(R"(["Oxle's Rasterizer", "Oxle's Raytracer", "Oxle's 2.5D"])"));

    keyRotation();
    // 1 s is halfway between the keys at 0 s (0) and 2 s (20), hence 10. Without a time the host's
    // 3 s counts, halfway between 20 and 40, hence 30.
    EXPECT_EQ(call("prop.get", prop("transform.rotation", {{"time", 1}}))["value"], json(10.0));
    host.setTime(core::Time{3 * kSecond});
    EXPECT_EQ(call("prop.get", prop("transform.rotation"))["value"], json(30.0));
    EXPECT_EQ(call("prop.get", prop("transform.rotation"))["animated"], json(true));
    EXPECT_EQ(refusalWith("prop.get", prop("transform.nope")), "no property \"transform.nope\" on layer \"Null 1\"");
    EXPECT_EQ(refusalWith("prop.get", {{"layer", kLayer.value}, {"match", "transform.opacity"}}),
              "'comp' must be an id");
}

TEST_F(PropertyCommandsTest, SetChangesTheStaticValueOrTheKeyAtTheTime) {
    // The property has no keys, so the time given has no effect: the static value changes and no
    // key appears.
    call("prop.set", prop("transform.opacity", {{"value", 40}, {"time", 2}}));
    EXPECT_EQ(property("transform.opacity").value, core::Value{40.0});
    EXPECT_TRUE(property("transform.opacity").keys.empty());

    keyRotation();
    // There is a key at 2 s, so its value is replaced; there is none at 1 s, so one is added. The
    // keys then stand at 0, 1, 2 and 4 s, which puts the new one at index 1 and the changed one at
    // index 2.
    call("prop.set", prop("transform.rotation", {{"value", 99}, {"time", 2}}));
    call("prop.set", prop("transform.rotation", {{"value", 5}, {"time", 1}}));
    ASSERT_EQ(rotationKeys().size(), 4u);
    EXPECT_EQ(rotationKeys()[1].v, core::Value{5.0});
    EXPECT_EQ(rotationKeys()[2].v, core::Value{99.0});

    // A menu takes an entry's name in any case and stores its index: the Raytracer is second in
    // the list, so 1.
    call("prop.set", {{"comp", kComp.value}, {"match", "renderer.engine"}, {"value", "oxle's raytracer"}});
    EXPECT_EQ(document.project.comp(kComp)->rendererProperty("renderer.engine")->value, core::Value{std::int64_t{1}});
}

TEST_F(PropertyCommandsTest, SetRefusesWithTheDocumentsNoticeOrTheReadersText) {
    // The refusal text comes from the document's notice, which the command must put back
    // afterwards. A note set beforehand shows whether it does.
    document.notice = "an earlier note";
    EXPECT_EQ(refusalWith("prop.set", {{"comp", kLitComp.value}, {"match", "renderer.engine"}, {"value", 2}}),
              "Oxle's 2.5D draws flat layers only. This comp has 3D models, 3D Shapes or lights: they need Oxle's "
              "Rasterizer or Raytracer.");
    EXPECT_EQ(document.notice, "an earlier note");
    EXPECT_EQ(refusalWith("prop.set", prop("transform.opacity", {{"value", "high"}})), "this property takes a number");
    // The menu has three entries counted from 0, so 3 is the first index past the end.
    EXPECT_EQ(refusalWith("prop.set", {{"comp", kComp.value}, {"match", "renderer.engine"}, {"value", 3}}),
              "menu entry 3 doesn't exist (0..2)");
    // rfind with position 0 tests for a prefix. Only the command's name at the front is fixed
    // here, not the wording after it.
    EXPECT_EQ(refusalWith("prop.set", prop("transform.opacity")).rfind("prop.set: ", 0), 0u);
    EXPECT_TRUE(document.undoSteps.empty());
}

TEST_F(PropertyCommandsTest, SetKeyAddsStylesAndEasesKeysInOneStep) {
    keyRotation();
    // With no value given, the new key takes what the animation already has at that time: 30 at 3
    // s, between 20 and 40.
    call("prop.setKey", prop("transform.rotation", {{"time", 3}}));
    ASSERT_EQ(rotationKeys().size(), 4u);
    EXPECT_EQ(rotationKeys()[2].v, core::Value{30.0});  // the keyed value: the animation is unchanged

    // A key's out style governs the segment that leaves it. An ease into the key at 2 s therefore
    // turns the key before it to Bezier and leaves this key's own style Linear.
    call("prop.setKey", prop("transform.rotation", {{"time", 2}, {"easeIn", {0.4, 0.9}}}));
    EXPECT_EQ(rotationKeys()[1].easeIn, (core::EaseHandle{0.4, 0.9}));
    EXPECT_EQ(rotationKeys()[0].out, core::Interpolation::Bezier);  // the segment arriving at the key
    EXPECT_EQ(rotationKeys()[1].out, core::Interpolation::Linear);

    // An ease out shapes the segment leaving the key, so here the key's own style becomes Bezier.
    // The value changes in the same call.
    call("prop.setKey", prop("transform.rotation", {{"time", 4}, {"easeOut", {0.2, 0.1}}, {"value", 45}}));
    EXPECT_EQ(rotationKeys()[3].out, core::Interpolation::Bezier);
    EXPECT_EQ(rotationKeys()[3].easeOut, (core::EaseHandle{0.2, 0.1}));
    EXPECT_EQ(rotationKeys()[3].v, core::Value{45.0});
    // A style named outright wins over the Bezier that an ease handle would bring, and its case
    // doesn't matter.
    call("prop.setKey", prop("transform.rotation", {{"time", 4}, {"interpolation", "HOLD"}, {"easeOut", {0.2, 0.1}}}));
    EXPECT_EQ(rotationKeys()[3].out, core::Interpolation::Hold);
    // Four calls make four steps, even where one call set a value, a handle and a style together.
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Set Key", "Set Key", "Set Key", "Set Key"}));

    // A wrong style is refused before the key is set.
    EXPECT_EQ(refusalWith("prop.setKey", prop("transform.rotation", {{"time", 5}, {"interpolation", "smooth"}})),
              "interpolation is \"linear\", \"hold\" or \"bezier\"");
    // Both refused calls name 5 s, where no key stands, so a key set before its arguments were
    // checked would show up as a fifth.
    EXPECT_EQ(refusalWith("prop.setKey", prop("transform.rotation", {{"time", 5}, {"easeIn", {0.5}}})),
              "an ease handle is [x, y] (x 0..1)");
    EXPECT_EQ(rotationKeys().size(), 4u);
    EXPECT_EQ(document.depth, 0);
    EXPECT_EQ(refusalWith("prop.setKey", prop("transform.rotation")), "'time' must be a number");
}

TEST_F(PropertyCommandsTest, EaseNewKeysShapesOnlyKeysThatAreAdded) {
    keyRotation();
    api.easeNewKeys = true;
    // A key already stands at 2 s, so only its value changes; its style and handles stay as they
    // were despite easeNewKeys.
    call("prop.setKey", prop("transform.rotation", {{"time", 2}, {"value", 25}}));
    EXPECT_EQ(rotationKeys()[1].out, core::Interpolation::Linear);
    EXPECT_EQ(rotationKeys()[1].easeIn, core::kDefaultEaseIn);
    call("prop.setKey", prop("transform.rotation", {{"time", 3}}));
    // This reference is read before the next edit of the rotation keys, which could invalidate it.
    const core::Keyframe& added = rotationKeys()[2];
    EXPECT_EQ(added.out, core::Interpolation::Bezier);
    // The handles are level, with y at 1 on arrival and 0 on leaving, so the value eases in and
    // out. The defaults have y equal to x and so follow a straight line.
    EXPECT_EQ(added.easeIn, (core::EaseHandle{2.0 / 3.0, 1}));
    EXPECT_EQ(added.easeOut, (core::EaseHandle{1.0 / 3.0, 0}));

    // Opacity had no keys, so both count as added. The second names its own style and keeps Hold,
    // yet still gets the eased handle on its arriving side.
    call("prop.setKeys", prop("transform.opacity", {{"keys", json::parse(R"([{"time": 1, "value": 0},
        {"time": 2, "value": 50, "interpolation": "hold"}])")}}));
    const auto& keys = property("transform.opacity").keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].out, core::Interpolation::Bezier);
    EXPECT_EQ(keys[1].out, core::Interpolation::Hold);
    EXPECT_EQ(keys[1].easeIn, (core::EaseHandle{2.0 / 3.0, 1}));
}

TEST_F(PropertyCommandsTest, SetKeysSortsAndAnEmptyListMakesThePropertyStatic) {
    // The keys are given as 4, 0, 2 s on purpose; the checks below find them by index in time
    // order.
    call("prop.setKeys", prop("transform.rotation", {{"keys", json::parse(R"([{"time": 4, "value": 40},
        {"time": 0, "value": 0, "easeOut": [0.1, 0.2]}, {"time": 2, "value": 20, "interpolation": "bezier"}])")}}));
    ASSERT_EQ(rotationKeys().size(), 3u);
    EXPECT_EQ(rotationKeys()[0].t, core::Time{0});
    EXPECT_EQ(rotationKeys()[0].easeOut, (core::EaseHandle{0.1, 0.2}));
    EXPECT_EQ(rotationKeys()[0].easeIn, core::kDefaultEaseIn);
    EXPECT_EQ(rotationKeys()[1].out, core::Interpolation::Bezier);
    EXPECT_EQ(rotationKeys()[2].t, core::Time{4 * kSecond});
    // prop.keys gives times back in seconds and writes out the style and both handles even though
    // this key was set without them.
    EXPECT_EQ(call("prop.keys", prop("transform.rotation"))[2],
              json::parse(R"({"time": 4.0, "value": 40.0, "interpolation": "linear",
                  "easeIn": [0.6666666666666666, 0.6666666666666666], "easeOut": [0.3333333333333333, 0.3333333333333333]})"));

    // Clearing the keys keeps the value the animation had at the host's time: at 1 s that is 10,
    // halfway from 0 to 20. The clock must be moved before the call.
    host.setTime(core::Time{1 * kSecond});
    call("prop.setKeys", prop("transform.rotation", {{"keys", json::array()}}));
    EXPECT_TRUE(rotationKeys().empty());
    EXPECT_EQ(property("transform.rotation").value, core::Value{10.0});

    EXPECT_EQ(refusalWith("prop.setKeys", prop("transform.rotation")).rfind("prop.setKeys: ", 0), 0u);
    // The nested braces build a list holding one key object, here without a time and below with a
    // value of the wrong type.
    EXPECT_EQ(refusalWith("prop.setKeys", prop("transform.rotation", {{"keys", {{{"value", 1}}}}})),
              "'time' must be a number");
    EXPECT_EQ(refusalWith("prop.setKeys", prop("transform.rotation", {{"keys", {{{"time", 1}, {"value", "x"}}}}})),
              "this property takes a number");
}

TEST_F(PropertyCommandsTest, KeysAreRemovedOnlyWhereTheyStand) {
    keyRotation();
    // A time between keys removes nothing and returns false; it isn't a refusal, and the nearest
    // key is left alone.
    EXPECT_EQ(call("prop.removeKey", prop("transform.rotation", {{"time", 1}})), json(false));
    EXPECT_EQ(call("prop.removeKey", prop("transform.rotation", {{"time", 2}})), json(true));
    EXPECT_EQ(rotationKeys().size(), 2u);
}

TEST_F(PropertyCommandsTest, StopwatchExpressionAndReset) {
    host.setTime(core::Time{2 * kSecond});
    // Switching animation on places one key at the host's time, 2 s. Switching it off removes
    // every key.
    call("prop.setAnimated", prop("transform.opacity", {{"animated", true}}));
    ASSERT_EQ(property("transform.opacity").keys.size(), 1u);
    EXPECT_EQ(property("transform.opacity").keys[0].t, core::Time{2 * kSecond});
    call("prop.setAnimated", prop("transform.opacity", {{"animated", false}, {"time", 0}}));
    EXPECT_TRUE(property("transform.opacity").keys.empty());
    EXPECT_EQ(refusalWith("prop.setAnimated", prop("transform.opacity")), "'animated' must be true or false");

    call("prop.setExpression", prop("transform.rotation", {{"expression", "time * 10"}}));
    // Each field can be sent alone: switching the expression off must leave its text in place.
    call("prop.setExpression", prop("transform.rotation", {{"enabled", false}}));
    EXPECT_EQ(property("transform.rotation").expression, "time * 10");
    EXPECT_FALSE(property("transform.rotation").expressionEnabled);
    const std::size_t steps = document.undoSteps.size();
    // The expression in this call is acceptable but the number 1 is not a boolean. Both are
    // checked before either is applied, so no undo step is added.
    EXPECT_EQ(refusalWith("prop.setExpression", prop("transform.rotation", {{"expression", ""}, {"enabled", 1}})),
              "'enabled' must be true or false");
    EXPECT_EQ(document.undoSteps.size(), steps);
    call("prop.setExpression", prop("transform.rotation", {{"expression", ""}}));
    EXPECT_EQ(property("transform.rotation").expression, "");

    // The value is moved away from 100 first, since otherwise the reset would have nothing to
    // show.
    call("prop.set", prop("transform.opacity", {{"value", 30}}));
    EXPECT_EQ(call("prop.reset", prop("transform.opacity")), json(true));
    EXPECT_EQ(property("transform.opacity").value, core::Value{100.0});
}

// Every edit is one undo step of its own, named by the document; inside the
// script's own group they all join that one step.
TEST_F(PropertyCommandsTest, EachEditIsOneUndoStep) {
    keyRotation();
    // The rows run in this order on one document and lean on each other: prop.setKey adds the key
    // at 1 s that prop.removeKey then takes away, and prop.reset undoes what the opacity rows did.
    const struct {
        const char* command;
        json args;
        const char* step;
    } cases[] = {
        {"prop.set", prop("transform.opacity", {{"value", 20}}), "Change Value"},
        {"prop.setKey", prop("transform.rotation", {{"time", 1}, {"easeOut", {0.3, 0.3}}}), "Set Key"},
        {"prop.removeKey", prop("transform.rotation", {{"time", 1}}), "Delete Keyframe"},
        {"prop.setKeys", prop("transform.rotation", {{"keys", {{{"time", 1}, {"value", 3}}}}}), "Edit Keyframes"},
        {"prop.setAnimated", prop("transform.position", {{"animated", true}}), "Enable Keyframes"},
        {"prop.setExpression", prop("transform.opacity", {{"expression", "value"}}), "Change Expression"},
        {"prop.reset", prop("transform.opacity"), "Reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const std::size_t before = document.undoSteps.size();
        call(c.command, c.args);
        ASSERT_EQ(document.undoSteps.size(), before + 1);
        EXPECT_EQ(document.undoSteps.back().name, c.step);
    }
    EXPECT_EQ(call("prop.get", prop("transform.opacity"))["value"], json(100.0));
    // One undo for each row returns to the state after keyRotation(). Its three keys remain
    // because its own step was cleared from the list.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(call("undo.undo"), json(true));
    EXPECT_EQ(property("transform.opacity").value, core::Value{100.0});
    EXPECT_EQ(property("transform.opacity").expression, "");
    EXPECT_EQ(rotationKeys().size(), 3u);

    // The undos have restored the starting state, so the same rows can run again, this time inside
    // a group that must leave a single step.
    document.undoSteps.clear();
    call("undo.begin", {{"name", "Batch"}});
    for (const auto& c : cases) call(c.command, c.args);
    call("undo.end");
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Batch"});
}

}  // namespace
}  // namespace oxle::script::test
