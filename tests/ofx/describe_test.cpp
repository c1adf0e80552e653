/*
 * Checks how a plug-in binary is turned into records and how those records travel as JSON. The
 * first tests load real test binaries through describeBinary and compare the returned PluginInfo
 * list with what the plug-ins define, including one that fails to load and one that refuses its
 * instance. The later ones build records by hand, write them with pluginsToJson and read them back
 * with pluginsFromJson. Reading has two outcomes on bad input: a text that is not a JSON array
 * gives an empty list, while a member of the wrong type raises.
 */
#include "ofx/describe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugin_files.h"

namespace oxle::ofx {
namespace {

// Gives null for an unknown name. The callers below dereference the result at once, so the name
// must be one the list holds.
const ParamInfo* paramNamed(const PluginInfo& plugin, const std::string& name) {
    for (const ParamInfo& param : plugin.params)
        if (param.name == name) return &param;
    return nullptr;
}

TEST(OfxDescribe, DescribesEveryPluginOfTheBinaryInIndexOrder) {
    const std::string path = freshBundle(OFX_DESCRIBE_PLUGIN);
    // Filled beforehand to show that a successful run leaves the caller's text alone.
    std::string error = "untouched";
    const std::vector<PluginInfo> list = describeBinary(path, &error);
    EXPECT_EQ(error, "untouched");
    // An ASSERT, since the lines below index up to list[2] and must not run on a shorter list.
    ASSERT_EQ(list.size(), 3u);

    const PluginInfo& full = list[0];
    EXPECT_EQ(full.binary, path);
    EXPECT_EQ(full.index, 0);
    EXPECT_EQ(full.id, "com.test.full");
    EXPECT_EQ(full.label, "Full Effect");
    EXPECT_EQ(full.grouping, "Test/Describe");
    EXPECT_EQ(full.description, "Does everything");
    EXPECT_EQ(full.versionMajor, 2);
    EXPECT_EQ(full.versionMinor, 7);
    EXPECT_EQ(full.context, "Filter");
    EXPECT_TRUE(full.cuda);    // "true"
    EXPECT_TRUE(full.openCL);  // "1"
    EXPECT_FALSE(full.metal);  // "needed"
    EXPECT_FALSE(full.multiResolution);
    EXPECT_TRUE(full.temporal);
    EXPECT_TRUE(full.tiles);  // never set: the descriptor's default
    EXPECT_EQ(full.error, "");
    // "Source" and "Output" are left out; a clip with an empty label takes its name.
    const std::vector<ClipInfo> clips = {{"Matte", "Matte", true, true}, {"Extra", "Extra Input", false, false}};
    EXPECT_EQ(full.clips, clips);

    std::vector<std::string> names;
    for (const ParamInfo& param : full.params) names.push_back(param.name);
    EXPECT_EQ(names, (std::vector<std::string>{"amount", "centre", "size", "title", "hidden", "mode", "ordered"}));
    const ParamInfo& amount = *paramNamed(full, "amount");
    EXPECT_EQ(amount.type, "OfxParamTypeDouble");
    EXPECT_EQ(amount.label, "Amount");
    EXPECT_EQ(amount.hint, "How much");
    EXPECT_EQ(amount.group, "Look");
    EXPECT_EQ(amount.defaults, std::vector<double>{0.25});
    EXPECT_EQ(amount.min, std::vector<double>{-1});
    EXPECT_EQ(amount.max, std::vector<double>{4});
    EXPECT_EQ(amount.displayMin, std::vector<double>{0});
    EXPECT_EQ(amount.displayMax, std::vector<double>{2});
    EXPECT_EQ(amount.digits, 3);
    EXPECT_EQ(amount.increment, 0.125);
    EXPECT_EQ(amount.doubleType, "OfxParamDoubleTypePlain");
    EXPECT_FALSE(amount.normalisedDefault);
    EXPECT_TRUE(amount.animates);
    EXPECT_FALSE(amount.secret);

    const ParamInfo& centre = *paramNamed(full, "centre");
    EXPECT_EQ(centre.label, "");  // set empty: no fallback for parameters
    EXPECT_EQ(centre.group, "");
    EXPECT_EQ(centre.defaults, (std::vector<double>{0.5, 0.75}));
    EXPECT_TRUE(centre.normalisedDefault);  // by its double type
    const ParamInfo& size = *paramNamed(full, "size");
    EXPECT_EQ(size.doubleType, "OfxParamDoubleTypeXYAbsolute");
    EXPECT_TRUE(size.normalisedDefault);  // by its coordinate system

    const ParamInfo& title = *paramNamed(full, "title");
    // The numeric list reads a text as 0; the text itself goes to defaultText.
    EXPECT_EQ(title.defaults, std::vector<double>{0});
    EXPECT_EQ(title.defaultText, "Hello");
    EXPECT_EQ(title.digits, -1);
    const ParamInfo& hidden = *paramNamed(full, "hidden");
    EXPECT_TRUE(hidden.secret);
    EXPECT_FALSE(hidden.animates);

    // The menu the instance settled on, and the instance's choice as default.
    const ParamInfo& mode = *paramNamed(full, "mode");
    EXPECT_EQ(mode.options, (std::vector<std::string>{"One", "Two", "Three", "Four", "Five"}));
    EXPECT_EQ(mode.choiceOrder, (std::vector<std::int32_t>{4, 3, 2, 1, 0}));
    // The descriptor's default was 1; the 3 is the value growChoice gave the trial instance.
    EXPECT_EQ(mode.defaults, std::vector<double>{3});
    const ParamInfo& ordered = *paramNamed(full, "ordered");
    EXPECT_EQ(ordered.options, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ordered.choiceOrder, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(ordered.defaults, std::vector<double>{0});

    // A plug-in that fails is listed with its id, version and error only.
    const PluginInfo& needy = list[1];
    EXPECT_EQ(needy.index, 1);
    EXPECT_EQ(needy.id, "com.test.needy");
    EXPECT_EQ(needy.versionMajor, 1);
    // rfind with position 0 matches at the very start or not at all. The 1 in brackets is the
    // status kOfxStatFailed that the load action returned.
    EXPECT_EQ(needy.error.rfind("Load failed (1); asked for suites this host lacks:", 0), 0u) << needy.error;
    EXPECT_NE(needy.error.find(" OfxTestMissingSuite v3"), std::string::npos) << needy.error;
    EXPECT_EQ(needy.context, "");
    EXPECT_EQ(needy.label, "");
    // After a failed load these are PluginInfo's own starting values, tiles off and
    // multi-resolution on, whereas a described plug-in such as full gets the descriptor's.
    EXPECT_FALSE(needy.tiles);
    EXPECT_TRUE(needy.multiResolution);
    EXPECT_TRUE(needy.params.empty());

    // A refused instance leaves the descriptor's menu and default; the
    // plug-in stays usable and is labelled with its id.
    const PluginInfo& refuse = list[2];
    EXPECT_EQ(refuse.error, "");
    EXPECT_EQ(refuse.label, "com.test.refuse");
    ASSERT_EQ(refuse.params.size(), 1u);
    EXPECT_EQ(refuse.params[0].options, (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(refuse.params[0].defaults, std::vector<double>{1});
    EXPECT_TRUE(refuse.params[0].choiceOrder.empty());
    EXPECT_TRUE(refuse.clips.empty());
}

TEST(OfxDescribe, ABinaryThatCannotBeUsedGivesItsErrorAndNoRecords) {
    const std::string missing = std::filesystem::path(freshBundle()).parent_path() / "none.ofx";
    std::string error;
    EXPECT_TRUE(describeBinary(missing, &error).empty());
    EXPECT_EQ(error.rfind("cannot load (", 0), 0u) << error;
    EXPECT_TRUE(describeBinary(freshBundle(OFX_TEST_NO_GET_PLUGIN), &error).empty());
    EXPECT_EQ(error, "not an OFX binary");
}

TEST(OfxDescribe, NumsReadsEveryValueAsANumber) {
    detail::PropertySet p;
    p.set("mixed", {std::int32_t{2}, 1.5, std::string("7"), static_cast<void*>(&p)});
    // One number comes out for each value, so positions hold: 2 becomes 2.0, 1.5 stays, and the
    // text "7" is not parsed but gives 0, as does the pointer.
    EXPECT_EQ(nums(p, "mixed"), (std::vector<double>{2, 1.5, 0, 0}));
    EXPECT_TRUE(nums(p, "absent").empty());
}

// Holds values that a careless writer would lose: flags and numbers unlike a fresh record's, text
// with non-ASCII letters, a line break and quotes, the largest 32-bit integer, the lowest double
// and one so small that it is subnormal.
PluginInfo richRecord() {
    PluginInfo p;
    p.binary = "/plug-ins/Rich.ofx.bundle/Contents/Linux-x86-64/Rich.ofx";
    p.index = 3;
    p.id = "com.test.rich";
    p.label = "Größe \xE2\x9C\x93";
    p.grouping = "A/B";
    p.description = "line one\nline \"two\"";
    p.versionMajor = -4;
    p.versionMinor = 2147483647;
    p.context = "General";
    p.cuda = p.openCL = p.metal = p.temporal = p.tiles = true;
    p.multiResolution = false;
    p.clips = {{"Matte", "Matte", false, true}};
    ParamInfo q;
    q.name = "amount";
    q.type = "OfxParamTypeDouble";
    q.label = "Amount";
    q.hint = "tip";
    q.group = "Look";
    q.secret = true;
    q.defaults = {0.1, 1.0 / 3};
    q.defaultText = "text";
    q.min = {-1.7976931348623157e308};
    q.max = {1e-310};
    q.displayMin = {-2.5};
    q.displayMax = {123456789.125};
    q.digits = 7;
    q.increment = 0.01;
    q.options = {"a", "b"};
    q.enumValues = {"x", "y"};
    q.choiceOrder = {1, 0};
    q.doubleType = "OfxParamDoubleTypeXY";
    q.normalisedDefault = true;
    q.animates = false;
    // The second, untouched parameter shows that defaults such as digits -1 survive as well.
    p.params = {q, ParamInfo{}};
    p.error = "e";
    return p;
}

TEST(OfxPluginJson, RoundTripsEveryField) {
    const std::vector<PluginInfo> list = {richRecord(), PluginInfo{}};
    const std::string text = pluginsToJson(list);
    EXPECT_EQ(pluginsFromJson(text), list);
    // Members in byte order, one space per level, non-ASCII written as it is.
    EXPECT_EQ(text.rfind("[\n {\n  \"binary\": ", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("\"label\": \"Größe \xE2\x9C\x93\""), std::string::npos);
    EXPECT_LT(text.find("\"openCL\""), text.find("\"params\""));
    // error is the last field set in richRecord, yet its member comes before grouping: the names
    // are sorted and do not follow the fields.
    EXPECT_LT(text.find("\"error\""), text.find("\"grouping\""));
    EXPECT_EQ(pluginsToJson({}), "[]");
}

TEST(OfxPluginJson, ReadsDefaultsForMissingMembersAndNothingFromOtherTexts) {
    // Objects, numbers, broken and empty texts give an empty list without an exception, even a
    // good record that is not wrapped in an array.
    for (const char* text : {"[]", "{}", "{\"binary\": \"x\"}", "not json", "", "[{}", "3"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(pluginsFromJson(text).empty());
    }
    // An empty object does count as a record; missing members keep their starting values.
    const std::vector<PluginInfo> one = pluginsFromJson("[{}]");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], PluginInfo{});
    EXPECT_TRUE(one[0].multiResolution);
    EXPECT_FALSE(one[0].tiles);
    const std::vector<PluginInfo> nested =
        pluginsFromJson(R"([{"clips": [{}], "params": [{}], "unknown": null, "index": 2}])");
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].index, 2);
    EXPECT_EQ(nested[0].clips, std::vector<ClipInfo>{ClipInfo{}});
    EXPECT_TRUE(nested[0].clips[0].optional);
    EXPECT_EQ(nested[0].params, std::vector<ParamInfo>{ParamInfo{}});
    EXPECT_EQ(nested[0].params[0].digits, -1);
    EXPECT_TRUE(nested[0].params[0].animates);
}

TEST(OfxPluginJson, AMemberOfAnotherTypeRaises) {
    // These texts parse, so what is wrong is a type within them. nlohmann's plain conversion to a
    // 32-bit integer would cut 1.5 to 1, wrap 4294967296 (2 to the 32nd) to 0 and take true as 1,
    // so the reader has to check type and range itself.
    for (const char* text : {R"([{"index": "1"}])", R"([{"label": null}])", R"([1])", R"([{"cuda": 1}])",
                             R"([{"index": 1.5}])", R"([{"index": 4294967296}])", R"([{"params": {}}])",
                             R"([{"clips": [3]}])", R"([{"params": [{"digits": true}]}])",
                             R"([{"params": [{"defaults": ["1"]}]}])", R"([{"params": [{"options": [1]}]}])"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(pluginsFromJson(text), nlohmann::json::type_error);
    }
}

TEST(OfxPluginJson, TextThatIsNotUtf8Raises) {
    PluginInfo bad;
    // The byte FF never occurs in UTF-8, and the library's strict writing refuses it. A caller
    // with text from a plug-in must repair it before writing.
    bad.label = "bad \xFF byte";
    EXPECT_THROW(pluginsToJson({bad}), nlohmann::json::type_error);
}

}  // namespace
}  // namespace oxle::ofx
