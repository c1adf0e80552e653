/*
 * Checks the helpers behind the script commands: readers that turn JSON arguments into core
 * values, lookups that find items, comps, layers and properties, and writers that turn core values
 * back into JSON. Readers and lookups report bad input by throwing Error, and refusalOf turns that
 * into text, so a table can hold either the value or the refusal it expects. The reader tests need
 * no project; the lookups and most of the written forms use the fixture's document.
 */
#include "script/api/commands.h"

#include "api_fixture.h"
#include "core/eval/option_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace oxle::script::test {
namespace {

using namespace oxle::script::detail;

// The refusal of a reader, or empty when it reads.
std::string refusalOf(const std::function<void()>& read) {
    // Only Error is caught. Another exception, such as a parse error in a test's own JSON, leaves
    // the helper and fails the test instead of passing for a refusal.
    try {
        read();
    } catch (const Error& e) { return e.what(); }
    return {};
}

TEST(ScriptReaders, ReadColoursFromArraysAndHexTexts) {
    const std::string refused = "a colour is [r, g, b(, a)] (0..1) or \"#rrggbb\"";
    const struct {
        const char* json;
        // An empty color marks input that must be refused, with one message for all such rows. Hex
        // needs the # and six or eight digits: 80 is 128, so it reads as 128/255, and alpha is 1
        // when left out.
        std::optional<core::Color> color;
    } cases[] = {
        {R"("#FF8000")", core::Color{1, 128 / 255.0, 0, 1}},
        {R"("#ff800080")", core::Color{1, 128 / 255.0, 0, 128 / 255.0}},
        {R"([1, 0, 0])", core::Color{1, 0, 0, 1}},
        {R"([0.2, 0.4, 0.6, 0.5])", core::Color{0.2, 0.4, 0.6, 0.5}},
        {R"([2, -1, 0])", core::Color{2, -1, 0, 1}},  // not clamped
        {R"("#ff80")", std::nullopt},
        {R"("ff8000")", std::nullopt},
        {R"("#ff800g")", std::nullopt},
        {R"("#ff8000 ")", std::nullopt},
        {R"([1, 0])", std::nullopt},
        {R"([1, 0, 0, 1, 1])", std::nullopt},
        {R"([1, "0", 0])", std::nullopt},
        {R"(3)", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const json value = json::parse(c.json);
        if (c.color) {
            EXPECT_EQ(colorFrom(value), *c.color);
        } else {
            EXPECT_EQ(refusalOf([&] { colorFrom(value); }), refused);
        }
    }
}

TEST(ScriptReaders, ReadEaseHandlesAndInterpolations) {
    // The first number is clamped to 0..1 while the second stays free, so 1.5 becomes 1 but 2 and
    // -3 are kept.
    EXPECT_EQ(easeFrom(json::parse("[1.5, 2]")), (core::EaseHandle{1, 2}));
    EXPECT_EQ(easeFrom(json::parse("[-0.5, -3]")), (core::EaseHandle{0, -3}));
    for (const char* bad : {"[0.3]", "[0.3, \"a\"]", "\"x\"", "[0.1, 0.2, 0.3]"}) {
        EXPECT_EQ(refusalOf([&] { easeFrom(json::parse(bad)); }), "an ease handle is [x, y] (x 0..1)") << bad;
    }
    EXPECT_EQ(interpolationFrom("Linear"), core::Interpolation::Linear);
    EXPECT_EQ(interpolationFrom("HOLD"), core::Interpolation::Hold);
    EXPECT_EQ(interpolationFrom("bezier"), core::Interpolation::Bezier);
    EXPECT_EQ(refusalOf([] { interpolationFrom("ease"); }), "interpolation is \"linear\", \"hold\" or \"bezier\"");
}

TEST(ScriptReaders, ReadValuesOfEveryType) {
    using core::ValueType;
    const std::vector<std::string> bounce{"Elastic", "Floor"};
    const std::vector<std::string> none;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    core::Path path;
    path.closed = true;
    // A vertex in JSON has six numbers; the seventh member is expected to stay 0.
    path.v.push_back(core::PathVertex{1, 2, 0, 0, 0, 0, 0});
    const struct {
        const char* json;
        ValueType type;
        // Kept by reference, so bounce and none are named locals that outlive the table.
        const std::vector<std::string>& options;
        // An empty value marks a refusal. With a menu given, an entry number must lie in 0..1 and
        // the message shows the number as sent, even 2^64-1; 1.0 is refused although it equals 1,
        // because only JSON integers count. Without a menu the number isn't checked against a
        // range, and 2^64-1 is held at the int64 maximum.
        std::optional<core::Value> value;
        const char* refusal;
    } cases[] = {
        {"3.5", ValueType::Float, none, 3.5, ""},
        {"-2", ValueType::Float, none, -2.0, ""},
        {"\"3\"", ValueType::Float, none, {}, "this property takes a number"},
        {"[1, 2]", ValueType::Vec2, none, core::Vec2{1, 2}, ""},
        {"[1]", ValueType::Vec2, none, {}, "this property takes a point [x, y]"},
        {"[1, 2, 3]", ValueType::Vec2, none, {}, "this property takes a point [x, y]"},
        {"\"#FF0000\"", ValueType::Color, none, core::Color{1, 0, 0, 1}, ""},
        {"[1]", ValueType::Color, none, {}, "a colour is [r, g, b(, a)] (0..1) or \"#rrggbb\""},
        {"true", ValueType::Bool, none, true, ""},
        {"1", ValueType::Bool, none, {}, "this property takes true or false"},
        {"1", ValueType::Enum, bounce, std::int64_t{1}, ""},
        {"\"floor\"", ValueType::Enum, bounce, std::int64_t{1}, ""},
        {"2", ValueType::Enum, bounce, {}, "menu entry 2 doesn't exist (0..1)"},
        {"-1", ValueType::Enum, bounce, {}, "menu entry -1 doesn't exist (0..1)"},
        {"18446744073709551615", ValueType::Enum, bounce, {}, "menu entry 18446744073709551615 doesn't exist (0..1)"},
        {"1.0", ValueType::Enum, bounce, {}, "this property takes a menu entry (its name or number)"},
        {"true", ValueType::Enum, bounce, {}, "this property takes a menu entry (its name or number)"},
        {"\"Bounce\"", ValueType::Enum, bounce, {}, "unknown menu entry \"Bounce\" (Elastic, Floor)"},
        {"7", ValueType::Enum, none, std::int64_t{7}, ""},
        {"18446744073709551615", ValueType::Enum, none, kMax, ""},
        {"\"hi\"", ValueType::String, none, std::string("hi"), ""},
        {"5", ValueType::String, none, {}, "this property takes text"},
        {R"({"closed": true, "v": [[1, 2, 0, 0, 0, 0]]})", ValueType::Path, none, path, ""},
        {"[1]", ValueType::Path, none, {}, "this property takes a path {closed, v: [[x, y, inX, inY, outX, outY], …]}"},
        {"1", static_cast<ValueType>(9), none, {}, "unknown value type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.json) + " as " + std::to_string(static_cast<int>(c.type)));
        const json value = json::parse(c.json);
        if (c.value) {
            EXPECT_EQ(valueFrom(value, c.type, c.options), *c.value);
        } else {
            EXPECT_EQ(refusalOf([&] { valueFrom(value, c.type, c.options); }), c.refusal);
        }
    }
}

TEST(ScriptReaders, ReadArgumentsByKey) {
    const json args = json::parse(
        R"({"n": 1.5, "i": 7, "u": 18446744073709551615, "neg": -3, "f": 2.9, "big": 1e30, "s": "x", "b": true, "z": null})");
    EXPECT_EQ(num(args, "n"), 1.5);
    // A default stands in for an absent key only. A key that is there but null is refused, with or
    // without a default.
    EXPECT_EQ(num(args, "missing", 4), 4);
    EXPECT_EQ(refusalOf([&] { num(args, "z"); }), "'z' must be a number");
    EXPECT_EQ(refusalOf([&] { num(args, "z", 4); }), "'z' must be a number");
    EXPECT_EQ(refusalOf([&] { num(args, "missing"); }), "'missing' must be a number");
    // An array has no keys, so it is refused like an object without the key.
    EXPECT_EQ(refusalOf([&] { num(json::array(), "n"); }), "'n' must be a number");

    EXPECT_EQ(str(args, "s"), "x");
    EXPECT_EQ(str(args, "missing", "d"), "d");
    EXPECT_EQ(refusalOf([&] { str(args, "n"); }), "'n' must be text");
    EXPECT_TRUE(flag(args, "b"));
    EXPECT_EQ(refusalOf([&] { flag(args, "n"); }), "'n' must be true or false");

    // Ids accept fractions and out-of-range numbers and fit them into 64 unsigned bits: 2.9 is cut
    // to 2, -3 becomes 0 and 1e30 stops at the maximum. Text and booleans are refused.
    const struct {
        const char* key;
        std::uint64_t id;
    } ids[] = {{"i", 7},
               {"u", std::numeric_limits<std::uint64_t>::max()},
               {"f", 2},
               {"neg", 0},
               {"big", std::numeric_limits<std::uint64_t>::max()}};
    for (const auto& c : ids) EXPECT_EQ(id(args, c.key).value, c.id) << c.key;
    EXPECT_EQ(refusalOf([&] { id(args, "s"); }), "'s' must be an id");
    EXPECT_EQ(refusalOf([&] { id(args, "b"); }), "'b' must be an id");
    // Unlike num, idOr and timeArg treat null like an absent key, so a script can pass null for
    // "nothing given".
    EXPECT_EQ(idOr(args, "z"), core::ObjectId{});
    EXPECT_EQ(idOr(args, "missing"), core::ObjectId{});
    EXPECT_EQ(idOr(args, "i"), core::ObjectId{7});

    EXPECT_EQ(timeArg(args, "z", core::Time{5}), core::Time{5});
    EXPECT_EQ(timeArg(args, "missing", core::Time{5}), core::Time{5});
    // 1.5 s times 705,600,000 ticks a second gives this number.
    EXPECT_EQ(timeArg(args, "n", core::Time{5}), core::Time{1'058'400'000});
    EXPECT_EQ(refusalOf([&] { timeArg(args, "s", core::Time{}); }), "'s' must be a number");
}

TEST(ScriptReaders, RoundSecondsHalfAwayFromZeroAndSaturate) {
    // The length of one tick in seconds, so the cases below can land on half a tick and just under
    // it.
    const double tick = 1.0 / static_cast<double>(core::kTicksPerSecond);
    EXPECT_EQ(seconds(2), core::Time{2 * core::kTicksPerSecond});
    EXPECT_EQ(seconds(0.5 * tick), core::Time{1});
    EXPECT_EQ(seconds(-0.5 * tick), core::Time{-1});
    EXPECT_EQ(seconds(0.4 * tick), core::Time{0});
    // Far outside int64, where a plain cast would be undefined; the result has to stop at the
    // nearest end.
    EXPECT_EQ(seconds(1e300), core::Time{std::numeric_limits<std::int64_t>::max()});
    EXPECT_EQ(seconds(-1e300), core::Time{std::numeric_limits<std::int64_t>::min()});
}

TEST(ScriptReaders, ByNameIgnoresCaseAndListsEveryNameWhenNothingMatches) {
    // The result is the position in the name table, turned into the asked type: "point" stands
    // third, which is LightType::Point.
    EXPECT_EQ(byName<core::LightType>(lightTypeNames(), "point", "light type"), core::LightType::Point);
    // The refusal quotes the name as the script wrote it and lists the table in order, whatever
    // type was asked for.
    EXPECT_EQ(refusalOf([] { byName<int>(lightTypeNames(), "Sun", "light type"); }),
              "unknown light type \"Sun\" (Directional, Spot, Point, Environment)");
}

TEST_F(ApiTest, LookupsRefuseWithTheirTexts) {
    const core::Project& p = document.project;
    const core::Layer& layer = layerOf(p, kComp, kLayer);
    const struct {
        // Wrapped in a function so that the throw happens inside refusalOf rather than while the
        // table is built.
        std::function<void()> look;
        const char* refusal;
    } cases[] = {
        {[&] { itemOf(p, core::ObjectId{99}); }, "no project item 99"},
        {[&] { footageOf(p, kSolid); }, "\"Red Solid\" is no footage"},
        {[&] { footageOf(p, core::ObjectId{99}); }, "no project item 99"},
        {[&] { compOf(p, kVideo); }, "no comp 4"},
        {[&] { layerOf(p, core::ObjectId{99}, kLayer); }, "no comp 99"},
        {[&] { layerOf(p, kComp, core::ObjectId{99}); }, "no layer 99 in comp 1"},
        {[&] { effectOf(layer, core::ObjectId{42}); }, "no effect 42 on layer \"Null 1\""},
        {[&] {
             propertyOf(p, {kComp, kLayer, {}, "transform.nope"});
         },
         "no property \"transform.nope\" on layer \"Null 1\""},
        {[&] {
             // The effect is looked up before its property, so the wrong effect id is what gets
             // reported.
             propertyOf(p, {kComp, kLayer, core::ObjectId{42}, "amount"});
         },
         "no effect 42 on layer \"Null 1\""},
        {[&] {
             propertyOf(p, {kComp, kLayer, kEffect, "nope"});
         },
         "no property \"nope\" on layer \"Null 1\""},
        {[&] {
             // With no layer id the reference points at the comp's own settings, which also
             // changes the refusal text.
             propertyOf(p, {kComp, {}, {}, "renderer.nope"});
         },
         "the comp has no setting \"renderer.nope\""},
        {[&] {
             // Item 4 exists but is footage, so it counts as no comp.
             propertyOf(p, {kVideo, {}, {}, "renderer.engine"});
         },
         "no comp 4"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusalOf(c.look), c.refusal);
    EXPECT_EQ(propertyOf(p, {kComp, kLayer, kEffect, "amount"}).name, "Amount");
    EXPECT_EQ(propertyOf(p, {kComp, {}, {}, "renderer.engine"}).name, "Renderer");
}

TEST(ScriptReaders, MenusComeFromTablesEffectsAndModifierSettings) {
    // menuOf gets the reference without a project, so the answer can't depend on whether these ids
    // exist. A property without a menu gives an empty list, which valueFrom takes as no limit on
    // the entry number.
    EXPECT_EQ(menuOf({core::ObjectId{1}, {}, {}, "renderer.engine"}),
              (std::vector<std::string>{"Oxle's Rasterizer", "Oxle's Raytracer", "Oxle's 2.5D"}));
    EXPECT_EQ(menuOf({core::ObjectId{1}, core::ObjectId{2}, {}, "transform.position#0/bounce.style"}),
              (std::vector<std::string>{"Elastic", "Floor"}));
    EXPECT_TRUE(menuOf({core::ObjectId{1}, core::ObjectId{2}, core::ObjectId{3}, "amount"}).empty());
}

TEST_F(ApiTest, FormsFollowTheProjectFile) {
    // Runs one step past the seven named types: index 7 has no name of its own and falls back to
    // "number".
    for (std::size_t i = 0; i < 8; ++i) {
        static const char* const kNames[] = {"number", "point", "color", "boolean", "menu", "text", "path", "number"};
        EXPECT_EQ(typeName(i), kNames[i]);
    }
    const core::Project& p = document.project;
    EXPECT_EQ(itemType(*p.item(kComp)), "comp");
    EXPECT_EQ(itemType(*p.item(kVideo)), "video");
    EXPECT_EQ(itemType(*p.item(kStill)), "image");
    EXPECT_EQ(itemType(*p.item(kSound)), "audio");
    EXPECT_EQ(itemType(*p.item(kSolid)), "solid");
    EXPECT_EQ(itemType(*p.item(kFolder)), "folder");
    // A value outside the enum still gets a name, "linear".
    EXPECT_EQ(interpolationName(static_cast<core::Interpolation>(7)), "linear");

    // The ease handles are left at their defaults, which are one third for the way out and two
    // thirds for the way in.
    core::Keyframe key;
    key.t = core::Time{core::kTicksPerSecond / 2};
    key.v = core::Vec2{1, 2};
    key.out = core::Interpolation::Hold;
    EXPECT_EQ(keyJson(key), json::parse(R"({"time": 0.5, "value": [1.0, 2.0], "interpolation": "hold",
                                            "easeIn": [0.6666666666666666, 0.6666666666666666],
                                            "easeOut": [0.3333333333333333, 0.3333333333333333]})"));
    EXPECT_EQ(layerSummary(p, kComp, layerOf(p, kComp, kLayer)),
              json::parse(R"({"id": 2, "name": "Null 1", "kind": "null", "index": 0})"));
    // A menu value is written as its number, not its name.
    EXPECT_EQ(valueJson(core::Value{std::int64_t{3}}), json(3));
    EXPECT_EQ(colorJson({1, 0.5, 0, 1}), json::parse("[1.0, 0.5, 0.0, 1.0]"));
}

}  // namespace
}  // namespace oxle::script::test
