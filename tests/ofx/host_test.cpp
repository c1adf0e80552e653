/*
 * Pins down the host's data model, its suite lookup and the opening of plug-in binaries. addParam
 * and addClip fill an Effect by hand as a descriptor, and copyFrom turns it into an instance whose
 * values start at the declared defaults. The tests at the end open real bundles, a fresh path for
 * each case, because openBinary keeps its first answer for a path. The list of missing suites also
 * outlives a single test, so its test looks for particular entries and not for an exact list.
 */
#include "ofx/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ofx/suites.h"
#include "plugin_files.h"

namespace oxle::ofx::detail {
namespace {

// Wants exactly one match, so an entry recorded twice fails the check just like one that is
// absent.
bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::count(list.begin(), list.end(), text) == 1;
}

// The "clip:" prefix and ":z" suffix keep the names apart: a parameter called "Source" gives
// "ofx.com.a.b/Source" and does not collide with the clip's name.
TEST(OfxHost, MatchNamesAreConcatenated) {
    EXPECT_EQ(effectMatchName("com.a.b"), "ofx.com.a.b");
    EXPECT_EQ(paramMatchName("com.a.b", "size"), "ofx.com.a.b/size");
    EXPECT_EQ(clipMatchName("com.a.b", "Source"), "ofx.com.a.b/clip:Source");
    EXPECT_EQ(zMatchName("com.a.b", "centre"), "ofx.com.a.b/centre:z");
}

TEST(OfxHost, ParameterTypesDecideTheirStorage) {
    struct Case {
        const char* type;
        int doubles;
        int ints;
        bool text;
    };
    // No type uses more than one kind of storage, and a group uses none. The last row shows that
    // type names are matched with their case: in lower case the double type is unknown and gets no
    // storage.
    const Case cases[] = {
        {"OfxParamTypeDouble", 1, 0, false},    {"OfxParamTypeDouble2D", 2, 0, false},
        {"OfxParamTypeDouble3D", 3, 0, false},  {"OfxParamTypeRGB", 3, 0, false},
        {"OfxParamTypeRGBA", 4, 0, false},      {"OfxParamTypeInteger", 0, 1, false},
        {"OfxParamTypeBoolean", 0, 1, false},   {"OfxParamTypeChoice", 0, 1, false},
        {"OfxParamTypeInteger2D", 0, 2, false}, {"OfxParamTypeInteger3D", 0, 3, false},
        {"OfxParamTypeString", 0, 0, true},     {"OfxParamTypeCustom", 0, 0, true},
        {"OfxParamTypeStrChoice", 0, 0, true},  {"OfxParamTypeGroup", 0, 0, false},
        {"ofxparamtypedouble", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(doubleDims(c.type), c.doubles);
        EXPECT_EQ(intDims(c.type), c.ints);
        EXPECT_EQ(textType(c.type), c.text);
    }
}

TEST(OfxHost, PropertySetReadsNeverFail) {
    PropertySet set;
    int target = 0;
    // One value of each kind a property can hold: integer, double, text and pointer.
    set.set("mixed", {7, 0.5, std::string("text"), static_cast<void*>(&target)});
    set.set("empty", {});
    EXPECT_EQ(set.str("mixed", 0), "7");
    EXPECT_EQ(set.str("mixed", 1), "0.500000");
    EXPECT_EQ(set.str("mixed", 2), "text");
    // A pointer has no text form and reads as empty, the same answer as an index out of range or
    // an absent property.
    EXPECT_EQ(set.str("mixed", 3), "");
    EXPECT_EQ(set.str("mixed", 4), "");
    EXPECT_EQ(set.str("mixed", -1), "");
    EXPECT_EQ(set.str("absent", 0), "");
    EXPECT_EQ(set.num("mixed", 0, -1), 7);
    EXPECT_EQ(set.num("mixed", 1, -1), 0.5);
    // Text is not parsed as a number; it gives the caller's fallback, as a pointer does.
    EXPECT_EQ(set.num("mixed", 2, -1), -1);
    EXPECT_EQ(set.num("mixed", 3, -1), -1);
    // The dimension is the first index past the end, so this is the nearest miss.
    EXPECT_EQ(set.num("mixed", set.dimension("mixed"), -1), -1);
    EXPECT_EQ(set.dimension("mixed"), 4);
    EXPECT_EQ(set.dimension("absent"), 0);
    EXPECT_TRUE(set.has("empty"));
    EXPECT_FALSE(set.has("absent"));
    // Setting replaces the whole list and does not write into it: four values shrink to one.
    set.set("mixed", {1.25});
    EXPECT_EQ(set.dimension("mixed"), 1);
}

// Stores only the default; doubles, ints and text stay empty until initValue or copyFrom fills
// them. The returned pointer survives later additions, since the vector holds unique_ptrs and only
// those move when it grows.
Param* addParam(Effect& effect, const std::string& name, const std::string& type, std::vector<PropertyValue> def) {
    auto param = std::make_unique<Param>();
    param->name = name;
    param->type = type;
    param->properties.set("OfxParamPropDefault", std::move(def));
    effect.params.params.push_back(std::move(param));
    return effect.params.params.back().get();
}

// The clip keeps a raw pointer to its effect, so the effect must stay in place while the clip is
// used.
Clip* addClip(Effect& effect, const std::string& name) {
    auto clip = std::make_unique<Clip>();
    clip->name = name;
    clip->owner = &effect;
    clip->output = name == "Output";
    effect.clips.push_back(std::move(clip));
    return effect.clips.back().get();
}

TEST(OfxHost, CopyFromMakesAFreshInstanceAtTheDefaults) {
    Effect descriptor;
    descriptor.properties.set("OfxPropLabel", {std::string("Blur")});
    descriptor.params.properties.set("OfxPropName", {std::string("params")});
    Param* centre = addParam(descriptor, "centre", "OfxParamTypeDouble2D", {0.25, 0.75});
    // Current values that differ from the default. Neither these nor the stray integer may reach
    // the instance, which has to start from 0.25 and 0.75.
    centre->doubles = {9, 9};
    centre->ints = {3};
    addParam(descriptor, "label", "OfxParamTypeString", {std::string("hello")});
    addClip(descriptor, "Source");
    addClip(descriptor, "Output")->properties.set("x", {1});

    Effect instance;
    instance.instanceKey = 42;
    instance.time = 3;
    // Must be gone after the copy: the parameter list is replaced, not merged.
    addParam(instance, "stale", "OfxParamTypeDouble", {1.0});
    instance.copyFrom(descriptor);

    EXPECT_EQ(instance.properties.str("OfxPropLabel", 0), "Blur");
    EXPECT_EQ(instance.params.properties.str("OfxPropName", 0), "params");
    ASSERT_EQ(instance.params.params.size(), 2u);
    EXPECT_EQ(instance.params.find("stale"), nullptr);
    const Param* copied = instance.params.find("centre");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, centre);
    EXPECT_EQ(copied->doubles, (std::vector<double>{0.25, 0.75}));
    EXPECT_TRUE(copied->ints.empty());
    EXPECT_EQ(instance.params.find("label")->text, "hello");
    ASSERT_EQ(instance.clips.size(), 2u);
    const Clip* output = instance.clip("Output");
    ASSERT_NE(output, nullptr);
    // The owner is set anew for each copied clip; a plain copy of the field would leave the
    // instance's clips pointing at the descriptor.
    EXPECT_EQ(output->owner, &instance);
    EXPECT_TRUE(output->output);
    EXPECT_EQ(output->properties.dimension("x"), 1);
    EXPECT_FALSE(instance.clip("Source")->output);
    EXPECT_EQ(instance.clip("Mask"), nullptr);
    // The key and the time belong to the instance and not to the description, so copying leaves
    // them alone.
    EXPECT_EQ(instance.instanceKey, 42u);
    EXPECT_EQ(instance.time, 3);

    // Copying onto itself must not clear the lists before they are read.
    instance.copyFrom(instance);
    EXPECT_EQ(instance.params.params.size(), 2u);
}

TEST(OfxHost, InitValueTruncatesIntegersAndKeepsTextOfOtherTypes) {
    Effect effect;
    // Conversion cuts towards zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would give
    // -3.
    Param* up = addParam(effect, "up", "OfxParamTypeInteger", {2.9});
    Param* down = addParam(effect, "down", "OfxParamTypeInteger", {-2.9});
    Param* pair = addParam(effect, "pair", "OfxParamTypeInteger2D", {4});  // the second default is missing
    // Five defaults for four components: the surplus one is dropped.
    Param* colour = addParam(effect, "colour", "OfxParamTypeRGBA", {0.1, 0.2, 0.3, 0.4, 0.5});
    Param* group = addParam(effect, "group", "OfxParamTypeGroup", {std::string("ignored")});
    // A group has no storage, so initValue must leave this text alone and not replace it with the
    // default.
    group->text = "kept";
    for (Param* p : {up, down, pair, colour, group}) initValue(*p);
    EXPECT_EQ(up->ints, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(down->ints, (std::vector<std::int32_t>{-2}));
    EXPECT_EQ(pair->ints, (std::vector<std::int32_t>{4, 0}));
    EXPECT_EQ(colour->doubles, (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_TRUE(group->doubles.empty() && group->ints.empty());
    EXPECT_EQ(group->text, "kept");
}

// Equal names are allowed in both lists, and the earlier entry hides the later one. Matching minds
// the case, so "A" does not find "a".
TEST(OfxHost, FindTakesTheFirstOfEqualNames) {
    Effect effect;
    Param* first = addParam(effect, "a", "OfxParamTypeDouble", {});
    addParam(effect, "a", "OfxParamTypeInteger", {});
    Clip* clip = addClip(effect, "Source");
    addClip(effect, "Source");
    EXPECT_EQ(effect.params.find("a"), first);
    EXPECT_EQ(effect.params.find("A"), nullptr);
    EXPECT_EQ(effect.clip("Source"), clip);
}

TEST(OfxHost, FetchSuiteAnswersKnownSuitesAndRecordsMissingOnesOnce) {
    EXPECT_EQ(fetchSuite(nullptr, "OfxPropertySuite", 1), propertySuite());
    EXPECT_EQ(host()->fetchSuite(host()->host, "OfxPropertySuite", 1), propertySuite());
    // Other tests may have left entries, so a null name is checked against this snapshot: it is
    // refused without being recorded.
    const std::vector<std::string> before = missingSuites();
    EXPECT_EQ(fetchSuite(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(missingSuites(), before);
    EXPECT_EQ(fetchSuite(nullptr, "OfxPropertySuite", 2), nullptr);
    // Asked twice on purpose; the list must still hold a single "OfxPropertySuite v2".
    EXPECT_EQ(fetchSuite(nullptr, "OfxPropertySuite", 2), nullptr);
    EXPECT_EQ(fetchSuite(nullptr, "OfxNoSuchSuite", -3), nullptr);
    const std::vector<std::string> after = missingSuites();
    EXPECT_TRUE(contains(after, "OfxPropertySuite v2"));
    EXPECT_TRUE(contains(after, "OfxNoSuchSuite v-3"));
    EXPECT_FALSE(contains(after, "OfxPropertySuite v1"));
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
}

// Plug-ins cast an effect handle straight to a property set handle. That holds only while
// properties is the first thing in Effect and in the parameter set, so a member put before it
// breaks them.
TEST(OfxHost, HandlesAreAlsoTheirPropertySetHandles) {
    Effect effect;
    EXPECT_EQ(static_cast<void*>(&effect), static_cast<void*>(&effect.properties));
    EXPECT_EQ(static_cast<void*>(&effect.params), static_cast<void*>(&effect.params.properties));
}

TEST(OfxHost, HostRecordCarriesTheHostProperties) {
    EXPECT_EQ(reinterpret_cast<PropertySet*>(host()->host), &hostProperties());
    EXPECT_EQ(host()->fetchSuite, &fetchSuite);
}

TEST(OfxHost, BinariesOpenOncePerPath) {
    const std::string path = freshBundle();
    Binary& binary = openBinary(path);
    EXPECT_EQ(binary.error, "");
    ASSERT_EQ(binary.plugins.size(), 5u);
    EXPECT_STREQ(binary.plugins[1]->record->pluginIdentifier, "com.test.crash");
    // Opening a binary lists its plug-ins but does not load them.
    EXPECT_FALSE(binary.plugins[1]->loaded);
    EXPECT_EQ(&openBinary(path), &binary);

    const std::string none = freshBundle(OFX_TEST_NO_GET_PLUGIN);
    EXPECT_EQ(openBinary(none).error, "not an OFX binary");
    EXPECT_TRUE(openBinary(none).plugins.empty());
    // The library itself did open; the error is about what it exports, so its handle is still
    // held.
    EXPECT_NE(openBinary(none).library, nullptr);

    // A path that failed keeps its error, even once a binary is there.
    const std::string later = (std::filesystem::path(path).parent_path() / "later.ofx").string();
    Binary& missing = openBinary(later);
    EXPECT_EQ(missing.error.rfind("cannot load (", 0), 0u) << missing.error;
    EXPECT_TRUE(missing.plugins.empty());
    std::filesystem::copy_file(OFX_TEST_PLUGIN, later);
    // The file exists by now, yet the same Binary with the old error comes back, because failures
    // are remembered like successes.
    EXPECT_EQ(&openBinary(later), &missing);
    EXPECT_EQ(missing.error.rfind("cannot load (", 0), 0u);
    EXPECT_EQ(actionsReceived(later, 0), -1);  // never opened
}

// A negative count is taken as no plug-ins. The variable has to be set before openBinary, since a
// path is opened only once.
TEST(OfxHost, ABinaryReportingNoPluginsIsNoError) {
    const testing::ScopedEnv env({{"OFX_TEST_COUNT", "-2"}});
    const Binary& binary = openBinary(freshBundle());
    EXPECT_EQ(binary.error, "");
    EXPECT_TRUE(binary.plugins.empty());
}

}  // namespace
}  // namespace oxle::ofx::detail
