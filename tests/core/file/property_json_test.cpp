/*
 * Builds animated properties in code or JSON by hand, passes them through the property reader and
 * writer, and compares the results field by field or as exact text. There are two ways back in:
 * propertyFromJson makes a property from the JSON alone, while applyProperty and applyProperties
 * lay saved data over properties that already exist. The second way must cope with data that does
 * not fit, so many tests check what stays unchanged. The menu test also depends on a parameter
 * that is registered in the process-wide effect catalogue before it is looked up.
 */
#include "core/file/property_json.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/modifier_settings.h"
#include "core/eval/modifier_defaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace oxle::core {
namespace {

using nlohmann::json;

// A position with three keys of every interpolation, an expression switched
// off and two modifiers: a shake with a changed setting and a One Frame with
// entries numbered 1, 3 and 2, in that order.
Property animatedPosition() {
    Property p = makeProperty("transform.position", "Position", Vec2{10, 20}, -5.0, 5000.0);
    // The second key has the default ease-in and the third the default ease-out, so the round trip
    // covers handles equal to the default as well as custom ones. Values such as 1e-7 must also
    // survive being turned into text.
    p.keys = {
        Keyframe{Time{0}, Vec2{0, 0}, Interpolation::Bezier, {0.1, 0.2}, {0.7, 0.9}},
        Keyframe{Time{705'600'000}, Vec2{50, 60}, Interpolation::Hold, kDefaultEaseIn, {0.25, 0.0}},
        Keyframe{Time{1'411'200'000}, Vec2{-3.5, 1e-7}, Interpolation::Linear, {0.5, 0.5}, kDefaultEaseOut},
    };
    p.expression = "value + [1, 2]";
    p.expressionEnabled = false;

    // Both modifiers are built from p, whose value type decides the type of some settings, so p
    // needs its value before this point.
    Modifier shake = makeModifier("shake", p);
    shake.enabled = false;
    shake.setting("shake.frequency")->value = 7.5;
    p.modifiers.push_back(shake);

    Modifier frames = makeModifier("oneFrame", p);
    // Start from an empty list so that it holds exactly the entries 1, 3 and 2; any entry
    // makeModifier supplies would upset that order.
    frames.settings.clear();
    for (std::int32_t n : {1, 3, 2}) {
        for (Property& s : one_frame::entry(n, p)) frames.settings.push_back(std::move(s));
    }
    // Settings are named by entry number, not by position: entry 3 is second in the list. The
    // pointer is used unchecked, so the name must exist.
    frames.setting("oneFrame.3.frame")->value = 12.0;
    // An entry's value has the type of the animated property, here Vec2, while its frame is a
    // double and its from an integer.
    frames.setting("oneFrame.2.value")->value = Vec2{4, 5};
    frames.setting("oneFrame.1.from")->value = std::int64_t{1};
    p.modifiers.push_back(frames);
    return p;
}

// Runs fn and turns the outcome into text, so that one comparison checks both that it threw and
// what it said. Only exceptions derived from std::exception are caught.
std::string errorOf(auto&& fn) {
    try {
        fn();
    } catch (const std::exception& e) { return e.what(); }
    return "(no error)";
}

// A catalogue parameter whose menu stores texts: "a", "b", "c".
const char* menuParamId() {
    // The static initialiser registers the effect once per process, however often the function is
    // called.
    static const bool registered = [] {
        EffectParamDesc p;
        p.id = "jsonTest.choice";
        p.label = "Choice";
        p.defaultValue = std::string("a");
        p.options = {"Alpha", "Beta", "Gamma"};
        // Runs parallel to the labels above: index 1 is shown as "Beta" and stored as "b".
        p.optionValues = {"a", "b", "c"};
        EffectDesc e;
        e.id = "test.jsonMenu";
        e.name = "Menu";
        e.params = {p};
        registerEffects({e}, {});
        return true;
    }();
    return registered ? "jsonTest.choice" : "";
}

TEST(PropertyJson, RoundTripOntoADefault) {
    const Property saved = animatedPosition();
    Property target = makeProperty("transform.position", "Position (new label)", Vec2{}, 0.0, 100.0);
    // Going through dump and parse tests the real text, including how numbers are printed, and not
    // just the JSON object in memory.
    applyProperty(target, json::parse(propertyToJson(saved).dump()));

    EXPECT_EQ(target.value, saved.value);
    EXPECT_EQ(target.keys, saved.keys);
    EXPECT_EQ(target.expression, saved.expression);
    EXPECT_FALSE(target.expressionEnabled);
    EXPECT_EQ(target.modifiers, saved.modifiers);
    // Label and bounds stay as the default has them.
    EXPECT_EQ(target.name, "Position (new label)");
    EXPECT_EQ(target.min, 0.0);
    EXPECT_EQ(target.max, 100.0);

    // Read whole, the bounds and the label come from the file.
    EXPECT_EQ(propertyFromJson(propertyToJson(saved)), saved);
}

TEST(PropertyJson, WrittenTextByteForByte) {
    Property p = makeProperty("blur.amount", "Amount", 1.0, 0.0);
    p.keys = {Keyframe{Time{705'600'000}, 2.0, Interpolation::Bezier, kDefaultEaseIn, {0.5, 0.0}}};
    p.expression = "time";
    p.expressionEnabled = false;
    // nlohmann::json sorts object members by name, which fixes the order here. Anything at its
    // default is left out: the key has no easeIn because it equals kDefaultEaseIn, and there is no
    // max because the property has no upper bound. Doubles keep their ".0" while the time is
    // written as an integer.
    EXPECT_EQ(propertyToJson(p).dump(),
              "{\"expression\":\"time\",\"expressionEnabled\":false,"
              "\"keys\":[{\"easeOut\":[0.5,0.0],\"out\":\"bezier\",\"t\":705600000,\"v\":2.0}],"
              "\"match\":\"blur.amount\",\"min\":0.0,\"name\":\"Amount\",\"type\":\"float\",\"value\":1.0}");

    // An integer value is saved under the type "enum". Without keys, bounds, expression or
    // modifiers, only four members remain.
    const Property plain = makeProperty("m.x", "X", Value{std::int64_t{1}});
    EXPECT_EQ(propertyToJson(plain).dump(), "{\"match\":\"m.x\",\"name\":\"X\",\"type\":\"enum\",\"value\":1}");

    // A modifier writes its settings list even when empty, unlike a property, which omits empty
    // keys and modifiers.
    Modifier empty{"linear", true, {}};
    Property withModifier = makeProperty("m.y", "Y", 0.0);
    withModifier.modifiers = {empty};
    EXPECT_EQ(propertyToJson(withModifier)["modifiers"].dump(),
              "[{\"enabled\":true,\"settings\":[],\"type\":\"linear\"}]");
}

// The switch is written only when it is off and there is an expression for it to turn off. When
// absent it reads as on.
TEST(PropertyJson, ExpressionSwitch) {
    Property on = makeProperty("a.b", "B", 0.0);
    on.expression = "1";
    EXPECT_FALSE(propertyToJson(on).contains("expressionEnabled"));

    Property empty = makeProperty("a.b", "B", 0.0);
    empty.expressionEnabled = false;
    const json j = propertyToJson(empty);
    EXPECT_FALSE(j.contains("expression"));
    EXPECT_FALSE(j.contains("expressionEnabled"));
    // Missing members reset the target instead of keeping its old state: "old" becomes empty and
    // the switch goes back to on. The off state of an empty expression is therefore lost in
    // saving.
    Property target = makeProperty("a.b", "B", 0.0);
    target.expression = "old";
    target.expressionEnabled = false;
    applyProperty(target, j);
    EXPECT_EQ(target.expression, "");
    EXPECT_TRUE(target.expressionEnabled);
}

TEST(PropertyJson, KeysAreReadLeniently) {
    // Each entry bends the format in its own way: times out of order, a fractional time, an
    // interpolation name in the wrong case, and handles that are not lists of exactly two numbers.
    const json saved = json::parse(R"({"type": "float", "value": 0, "keys": [
        {"t": 300, "v": 3, "out": "Bezier"},
        {"t": 100, "v": 1, "easeIn": [0.5], "easeOut": 0.25},
        {"t": 200.9, "v": 2, "out": "hold", "easeIn": [0.1, 0.2, 0.3], "easeOut": [0.4, 0.6]}]})");
    Property p = makeProperty("a.b", "B", 0.0);
    applyProperty(p, saved);
    ASSERT_EQ(p.keys.size(), 3u);
    // This is the second saved entry: keys are sorted by time on reading. Having no "out" gives
    // Linear, and both handles are malformed, so both defaults apply.
    EXPECT_EQ(p.keys[0], (Keyframe{Time{100}, 1.0, Interpolation::Linear, kDefaultEaseIn, kDefaultEaseOut}));
    // 200.9 is cut to 200, not rounded. The three-number easeIn falls back to the default while
    // the valid easeOut beside it is kept.
    EXPECT_EQ(p.keys[1], (Keyframe{Time{200}, 2.0, Interpolation::Hold, kDefaultEaseIn, {0.4, 0.6}}));
    // Interpolation names are case-sensitive, so "Bezier" is not recognised and becomes Linear.
    EXPECT_EQ(p.keys[2], (Keyframe{Time{300}, 3.0, Interpolation::Linear, kDefaultEaseIn, kDefaultEaseOut}));
}

TEST(PropertyJson, MismatchedOrUnknownTypeLeavesThePropertyUntouched) {
    Property original = makeProperty("a.b", "B", 5.0);
    // The property gets a key, an expression and a modifier because the saved data has an empty
    // key list and lacks the other two. Applying any part of it would clear something and break
    // the equality.
    original.keys = {Keyframe{Time{10}, 1.0}};
    original.expression = "value";
    original.modifiers = {makeModifier("linear", original)};
    // A real but different type, a wrongly cased name and an unknown name are all ignored without
    // an error. propertyFromJson, in contrast, throws on an unknown type.
    for (const char* type : {"vec2", "Float", "matrix"}) {
        SCOPED_TRACE(type);
        Property p = original;
        applyProperty(p, json{{"type", type}, {"value", json::array({1, 2})}, {"keys", json::array()}});
        EXPECT_EQ(p, original);
    }
}

TEST(PropertyJson, MenuIndexBecomesOptionText) {
    // The property's match name is the catalogue id, and that is how its option values are found.
    const std::string id = menuParamId();
    const struct {
        json saved;
        const char* expected;
    } cases[] = {
        {7, "c"}, {-2, "a"}, {1, "b"}, {1.9, "b"}, {"b", "a"}, {1e300, "c"},
    };
    // The saved value is cut to a whole index and held within the menu: 7 gives index 2, "c"; -2
    // gives 0, "a"; 1.9 gives 1, "b". The text "b" is not a number and counts as index 0, so the
    // result is "a".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.dump());
        Property p = makeProperty(id, "Choice", std::string("b"));
        // nlohmann::json turns a list of pairs that start with strings into an object, so the
        // nested braces make a list of one key. That key shows the conversion even where the
        // expected text equals the starting "b".
        applyProperty(p, json{{"type", "enum"}, {"value", c.saved}, {"keys", {{{"t", 0}, {"v", c.saved}}}}});
        EXPECT_EQ(p.value, Value{std::string(c.expected)});
        ASSERT_EQ(p.keys.size(), 1u);
        EXPECT_EQ(p.keys[0].v, Value{std::string(c.expected)});
    }
    // Without option values, or when the property holds no text, the saved
    // index is taken as it is or the types differ.
    Property plain = makeProperty("jsonTest.unknown", "X", std::string("b"));
    applyProperty(plain, json{{"type", "enum"}, {"value", 2}});
    EXPECT_EQ(plain.value, Value{std::string("b")});
    // The catalogue entry alone does not cause a conversion. This property holds an integer, so
    // the index 2 stays 2 and does not become "c".
    Property index = makeProperty(id, "Choice", Value{std::int64_t{0}});
    applyProperty(index, json{{"type", "enum"}, {"value", 2}});
    EXPECT_EQ(index.value, Value{std::int64_t{2}});
}

TEST(PropertyJson, ModifiersKeepTheirDefaultsAndDropTheUnknown) {
    Property p = makeProperty("a.b", "B", 0.0);
    applyProperty(p, json::parse(R"({"type": "float", "value": 0, "modifiers": [
        {"type": "noSuchModifier", "settings": []},
        {"type": "bounce", "enabled": false, "settings": [
            {"match": "bounce.damping", "type": "float", "value": 9},
            {"match": "bounce.nothing", "type": "float", "value": 1},
            {"match": "bounce.style", "type": "float", "value": 1}]},
        {"type": "linear"}]})"));
    // The unknown modifier vanishes without an error or a gap, which puts bounce at index 0.
    ASSERT_EQ(p.modifiers.size(), 2u);
    // The expected modifier is a full default with two changes. The unknown setting adds nothing,
    // and bounce.style keeps its default despite the saved float.
    Modifier bounce = makeModifier("bounce", p);
    bounce.enabled = false;
    bounce.setting("bounce.damping")->value = 9.0;
    EXPECT_EQ(p.modifiers[0], bounce);
    // A modifier saved with its type alone comes back enabled and with all default settings.
    EXPECT_EQ(p.modifiers[1], makeModifier("linear", p));
}

TEST(PropertyJson, OneFrameEntriesFollowTheFile) {
    Property p = makeProperty("a.b", "B", 0.0);
    applyProperty(p, json::parse(R"({"type": "float", "value": 0, "modifiers": [{"type": "oneFrame", "settings": [
        {"match": "oneFrame.1.frame", "type": "float", "value": 4},
        {"match": "oneFrame.3.value", "type": "float", "value": 30},
        {"match": "oneFrame.2.frame", "type": "float", "value": 8},
        {"match": "oneFrame.3.frame", "type": "float", "value": 6},
        {"match": "oneFrame.x", "type": "float", "value": 1}]}]})"));
    ASSERT_EQ(p.modifiers.size(), 1u);
    const Modifier& m = p.modifiers[0];
    std::vector<std::string> matches;
    for (const Property& s : m.settings) matches.push_back(s.match);
    // Entries stand in the order their numbers first appear in the file: 1, 3, 2. Each is filled
    // out to its three settings, and "oneFrame.x", which has no entry number, is dropped.
    EXPECT_EQ(matches, (std::vector<std::string>{"oneFrame.1.frame", "oneFrame.1.from", "oneFrame.1.value",
                                                 "oneFrame.3.frame", "oneFrame.3.from", "oneFrame.3.value",
                                                 "oneFrame.2.frame", "oneFrame.2.from", "oneFrame.2.value"}));
    EXPECT_EQ(m.setting("oneFrame.1.frame")->value, Value{4.0});
    EXPECT_EQ(m.setting("oneFrame.2.frame")->value, Value{8.0});
    EXPECT_EQ(m.setting("oneFrame.3.frame")->value, Value{6.0});
    // Entry 3 is mentioned in two separate places, and both saved settings reach the same entry.
    EXPECT_EQ(m.setting("oneFrame.3.value")->value, Value{30.0});
    EXPECT_EQ(m.setting("oneFrame.2.value")->value, Value{0.0});
}

TEST(PropertyJson, ApplyPropertiesByMatchName) {
    std::vector<Property> list = {makeProperty("a", "A", 0.0), makeProperty("b", "B", 0.0),
                                  makeProperty("a", "A2", 0.0)};
    applyProperties(list, json::parse(R"([
        {"match": "a", "type": "float", "value": 1},
        {"match": "zzz", "type": "float", "value": 2},
        {"match": "a", "type": "float", "value": 3, "expression": "x"}])"));
    // With the name "a" saved twice, the later value 3 wins, and both properties called "a"
    // receive it. The unmatched "zzz" is ignored.
    EXPECT_EQ(list[0].value, Value{3.0});
    EXPECT_EQ(list[0].expression, "x");
    EXPECT_EQ(list[2].value, Value{3.0});
    EXPECT_EQ(list[1], makeProperty("b", "B", 0.0));

    // A null in place of the list counts as nothing saved and changes nothing.
    const std::vector<Property> before = list;
    applyProperties(list, json(nullptr));
    EXPECT_EQ(list, before);
}

TEST(PropertyJson, MalformedInputsAndTheirMessages) {
    const struct {
        const char* label;
        const char* text;
        // Most of these texts are nlohmann::json's own, so a library release that rewords them
        // would fail the test. Error 306 comes from calling value() on something that is not an
        // object; at() would report 304, so the reader must look up an optional member before a
        // required one.
        const char* message;
    } cases[] = {
        {"no type", R"({"match": "a", "value": 1})", "[json.exception.out_of_range.403] key 'type' not found"},
        {"type not text", R"({"match": "a", "type": 1, "value": 1})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {"no value", R"({"match": "a", "type": "float"})", "[json.exception.out_of_range.403] key 'value' not found"},
        {"key without time", R"({"match": "a", "type": "float", "value": 1, "keys": [{"v": 1}]})",
         "[json.exception.out_of_range.403] key 't' not found"},
        {"keys not a list", R"({"match": "a", "type": "float", "value": 1, "keys": {}})",
         "[json.exception.type_error.302] type must be array, but is object"},
        {"expression not text", R"({"match": "a", "type": "float", "value": 1, "expression": 5})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {"switch not boolean", R"({"match": "a", "type": "float", "value": 1, "expressionEnabled": 0})",
         "[json.exception.type_error.302] type must be boolean, but is number"},
        {"modifier not an object", R"({"match": "a", "type": "float", "value": 1, "modifiers": [3]})",
         "[json.exception.type_error.306] cannot use value() with number"},
        {"key not an object", R"({"match": "a", "type": "float", "value": 1, "keys": [3]})",
         "[json.exception.type_error.306] cannot use value() with number"},
        {"interpolation not text after a good key",
         R"({"match": "a", "type": "float", "value": 1, "keys": [{"t": 0, "v": 1}, {"t": 1, "v": 2, "out": 3}]})",
         "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const json saved = json::parse(c.text);
        EXPECT_EQ(errorOf([&] { propertyFromJson(saved); }), c.message);
        Property p = makeProperty("a", "A", 7.0);
        p.expression = "kept";
        const Property before = p;
        // errorOf is here only to keep an exception from ending the test. What counts is that the
        // property is unchanged, even when the second key is bad after a good first one, so
        // everything must be read before anything is assigned.
        errorOf([&] { applyProperty(p, saved); });
        EXPECT_EQ(p, before);
    }
    EXPECT_EQ(errorOf([] { propertyFromJson(json::parse(R"({"match": "a", "type": "int", "value": 1})")); }),
              "unknown property type");
    // propertyFromJson needs a match name, whereas applyProperty also accepts data without one.
    EXPECT_EQ(errorOf([] { propertyFromJson(json::parse(R"({"type": "float", "value": 1})")); }),
              "[json.exception.out_of_range.403] key 'match' not found");
    // The name is read from every saved entry before any matching, so the error appears even with
    // no properties to apply to.
    std::vector<Property> list;
    EXPECT_EQ(errorOf([&] { applyProperties(list, json::parse(R"([{"type": "float"}])")); }),
              "[json.exception.out_of_range.403] key 'match' not found");
    EXPECT_EQ(errorOf([&] { applyProperties(list, json::parse(R"([{"match": 5, "type": "float"}])")); }),
              "[json.exception.type_error.302] type must be string, but is number");
}

TEST(PropertyJson, NonFiniteNumbersWriteAndReadBack) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Property p = makeProperty("a.b", "B", kNaN, -kInf, kInf);
    p.keys = {Keyframe{Time{0}, kInf, Interpolation::Bezier, {kNaN, 0.5}, {0.2, 0.2}}};
    p.modifiers = {makeModifier("linear", p)};
    p.modifiers[0].settings[0].value = kNaN;

    const std::string text = propertyToJson(p).dump();
    // nlohmann::json writes NaN and infinity as null, which could not be read back as a number, so
    // the writer has to replace them first.
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    const Property back = propertyFromJson(json::parse(text));
    EXPECT_EQ(back.value, Value{0.0});
    // An infinite bound comes back as no bound, while a non-finite value comes back as 0.
    EXPECT_FALSE(back.min);
    EXPECT_FALSE(back.max);
    ASSERT_EQ(back.keys.size(), 1u);
    // One NaN spoils the whole handle: {NaN, 0.5} returns as the default pair, not with only its
    // first number replaced.
    EXPECT_EQ(back.keys[0], (Keyframe{Time{0}, 0.0, Interpolation::Bezier, kDefaultEaseIn, {0.2, 0.2}}));
    ASSERT_EQ(back.modifiers.size(), 1u);
    EXPECT_EQ(back.modifiers[0].settings[0].value, Value{0.0});
}

}  // namespace
}  // namespace oxle::core
