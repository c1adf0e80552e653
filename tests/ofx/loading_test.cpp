/*
 * Follows a plug-in from its path to a prepared instance. loadPlugin opens the binary, sends load
 * and describe, picks a context and describes the plug-in in it; prepareInstance then fits a copy
 * of that description to a size and frame rate. Environment variables set the test plug-in's
 * replies, and actionsReceived counts what reached it, which shows the steps that were taken or
 * skipped. Progress stays with the path, so tests start from fresh bundles. The remaining tests
 * cover choice menus and the queue of plug-in messages.
 */
#include "ofx/loading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "plugin_files.h"

namespace oxle::ofx::detail {
namespace {

constexpr const char* kFilter = "OfxImageEffectContextFilter";
constexpr const char* kGeneral = "OfxImageEffectContextGeneral";
constexpr const char* kGenerator = "OfxImageEffectContextGenerator";

// One loadPlugin call. Rows naming the same bundle load from the same
// binary, in order.
struct Load {
    const char* bundle;  // a name of this table; "missing" is a path with no file
    int index;
    // In force for this row only, so a later row on the same bundle can let a step succeed that
    // failed before.
    std::vector<std::pair<const char*, const char*>> env;
    const char* error;    // empty for a ready plug-in
    const char* context;  // of a ready plug-in
    // A running total for the plug-in in its bundle, not the count of this row alone.
    int actions;          // that the plug-in received so far; -1 unchecked
};

// A full load takes three actions: load, describe, describe in context. After a failure only the
// steps that have not succeeded are sent again. In bundle "c" the first row stops after load and
// describe, 2 actions; the second repeats describe and adds the context, which makes 4. A reply of
// 14 counts as success, while 1 and 5 are reported as failures.
TEST(OfxLoading, LoadTable) {
    const Load loads[] = {
        {"a", 0, {{"OFX_TEST_LOAD", "1"}}, "Load failed (1)", "", 1},
        {"a", 0, {}, "", kFilter, 4},                        // load sent again, then both describes
        {"a", 0, {{"OFX_TEST_LOAD", "1"}}, "", kFilter, 4},  // ready: nothing more is sent
        {"a", 3, {}, "no context this host offers (Filter, General, Generator)", "", 2},
        {"a", 4, {}, "not an image effect", "", 0},
        {"a", 5, {}, "no plug-in 5", "", -1},
        {"a", -1, {}, "no plug-in -1", "", -1},
        {"two", 3, {{"OFX_TEST_COUNT", "2"}}, "no plug-in 3", "", -1},
        {"b", 0, {{"OFX_TEST_LOAD", "14"}, {"OFX_TEST_CONTEXTS", "Generator,General"}}, "", kGeneral, 3},
        {"c", 0, {{"OFX_TEST_DESCRIBE", "5"}}, "Describe failed (5)", "", 2},
        {"c", 0, {{"OFX_TEST_CONTEXTS", "Generator"}}, "", kGenerator, 4},  // described again, not loaded
        {"d", 0, {{"OFX_TEST_IN_CONTEXT", "1"}}, "DescribeInContext failed (1)", "", 3},
        {"d", 0, {{"OFX_TEST_DESCRIBE", "14"}, {"OFX_TEST_IN_CONTEXT", "14"}}, "", kFilter, 5},
        {"missing", 0, {}, "cannot load (", "", -1},
    };
    std::map<std::string, std::string> bundles;
    for (const Load& load : loads) {
        SCOPED_TRACE(std::string(load.bundle) + " " + std::to_string(load.index) + " " + load.error);
        // A reference into the map: the path made at a bundle's first row is stored there and
        // found again by its later rows.
        std::string& path = bundles[load.bundle];
        if (path.empty())
            path = load.bundle == std::string("missing")
                       ? (std::filesystem::path(freshBundle()).parent_path() / "none.ofx").string()
                       : freshBundle();
        const testing::ScopedEnv env(load.env);
        // A successful load must leave the caller's text alone, so it starts with a value that can
        // be recognised.
        std::string error = "untouched";
        const LoadedPlugin* plugin = loadPlugin(path, load.index, &error);
        if (*load.error) {
            EXPECT_EQ(plugin, nullptr);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. It is all the "missing" row can use, as the rest of its message varies; the
            // other rows must also match in full.
            EXPECT_EQ(error.rfind(load.error, 0), 0u) << error;
            if (load.bundle != std::string("missing")) { EXPECT_EQ(error, load.error); }
            // A failure leaves no context descriptor to make instances from.
            const Binary& binary = openBinary(path);
            // Rows with index -1 or 5 name no plug-in to look at. The sign is tested first because
            // -1 cast to size_t would become a huge index.
            if (load.index >= 0 && load.index < static_cast<int>(binary.plugins.size())) {
                EXPECT_EQ(binary.plugins[static_cast<std::size_t>(load.index)]->contextDescriptor, nullptr);
            }
        } else {
            ASSERT_NE(plugin, nullptr) << error;
            EXPECT_EQ(error, "untouched");
            EXPECT_EQ(plugin->context, load.context);
            EXPECT_TRUE(plugin->loaded);
            ASSERT_NE(plugin->contextDescriptor, nullptr);
            EXPECT_EQ(plugin->contextDescriptor->properties.str("OfxPropLabel", 0), "Test 0");
            // Loading again returns the same object. The count below is taken after this call, so
            // it also proves that nothing more was sent.
            EXPECT_EQ(loadPlugin(path, load.index), plugin);
        }
        // A count of -1 skips the check for rows whose index names no plug-in or whose file does
        // not exist.
        if (load.actions >= 0) { EXPECT_EQ(actionsReceived(path, load.index), load.actions); }
    }
}

TEST(OfxLoading, ThreadsLoadingOnePluginDescribeItOnce) {
    const std::string path = freshBundle();
    // Sized before the threads start, so each writes its own element and the vector is never
    // resized under them.
    std::vector<const LoadedPlugin*> loaded(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < loaded.size(); ++i)
        threads.emplace_back([&loaded, &path, i] { loaded[i] = loadPlugin(path, static_cast<int>(i % 2)); });
    // Both the results and the counts may be read only after every thread has ended.
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(loaded[0], nullptr);
    ASSERT_NE(loaded[1], nullptr);
    EXPECT_EQ(loaded[2], loaded[0]);
    EXPECT_EQ(loaded[3], loaded[1]);
    // Threads 0 and 2 ask for plug-in 0, threads 1 and 3 for plug-in 1. Three actions each mean
    // that the second thread got the finished plug-in and did not describe it again.
    EXPECT_EQ(actionsReceived(path, 0), 3);
    EXPECT_EQ(actionsReceived(path, 1), 3);
}

TEST(OfxLoading, DescriptorDefaultsAndFilePath) {
    const std::string path = freshBundle();
    const LoadedPlugin* plugin = loadPlugin(path, 0);
    ASSERT_NE(plugin, nullptr);
    const PropertySet& p = plugin->descriptor->properties;
    // The binary lies two folders deep inside the bundle, so the third parent is the bundle
    // itself, and that is the path a plug-in is told.
    const std::filesystem::path bundle = std::filesystem::path(path).parent_path().parent_path().parent_path();
    // The suffix ".ofx.bundle" has 11 characters; finding it at size - 11 means that the name ends
    // with it.
    EXPECT_EQ(bundle.filename().string().find(".ofx.bundle"), bundle.filename().string().size() - 11);
    EXPECT_EQ(p.str("OfxImageEffectPluginPropFilePath", 0), bundle.string());
    EXPECT_EQ(p.str("OfxPropType", 0), "OfxTypeImageEffect");
    EXPECT_EQ(p.str("OfxImageEffectPluginRenderThreadSafety", 0), "OfxImageEffectRenderInstanceSafe");
    EXPECT_EQ(p.str("OfxImageEffectPropCPURenderSupported", 0), "true");
    EXPECT_EQ(p.str("OfxImageEffectPropMetalRenderSupported", 0), "false");
    EXPECT_EQ(p.dimension("OfxImageEffectPropSupportedPixelDepths"), 0);
    // Declared but empty, which dimension alone could not tell from absent.
    EXPECT_TRUE(p.has("OfxImageEffectPropSupportedPixelDepths"));
    EXPECT_EQ(p.dimension("OfxImageEffectPluginPropOverlayInteractV2"), 1);
    EXPECT_EQ(p.num("OfxImageEffectPropSupportsTiles", 0, -1), 1);
    // What the plug-in declared overwrote the defaults.
    EXPECT_EQ(p.str("OfxPropLabel", 0), "Test 0");
    // The plug-in's two contexts are all there is; the host's default adds none to them.
    EXPECT_EQ(p.dimension("OfxImageEffectPropSupportedContexts"), 2);
}

TEST(OfxLoading, PickContextPrefersFilterThenGeneralThenGenerator) {
    struct Case {
        std::vector<PropertyValue> contexts;
        const char* picked;
    };
    // The host's order of preference decides, not the order in the plug-in's list. Unknown
    // contexts and entries that are not text, such as the 3, are passed over, and an empty result
    // means that none can be used.
    const Case cases[] = {
        {{std::string(kGeneral), std::string(kFilter)}, kFilter},
        {{std::string(kGenerator), std::string(kGeneral)}, kGeneral},
        {{std::string(kGenerator)}, kGenerator},
        {{std::string("OfxImageEffectContextTransition")}, ""},
        {{std::string("OfxImageEffectContextPaint"), 3, std::string(kGenerator)}, kGenerator},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked);
        PropertySet descriptor;
        descriptor.set("OfxImageEffectPropSupportedContexts", c.contexts);
        EXPECT_EQ(pickContext(descriptor), c.picked);
    }
    // A descriptor without the property is treated like one with an empty list.
    EXPECT_EQ(pickContext(PropertySet{}), "");
}

TEST(OfxLoading, PrepareInstanceSetsSizesRatesAndClips) {
    const std::string path = freshBundle();
    LoadedPlugin* plugin = loadPlugin(path, 0);
    ASSERT_NE(plugin, nullptr);
    Effect instance;
    instance.copyFrom(*plugin->contextDescriptor);
    for (const char* name : {"Source", "Output", "Mask", "Source2"}) {
        auto clip = std::make_unique<Clip>();
        clip->name = name;
        clip->owner = &instance;
        clip->output = clip->name == "Output";
        instance.clips.push_back(std::move(clip));
    }
    // The size is that of the scaled render, so the project size is 960 / 0.5 = 1920 by 540 / 0.5
    // = 1080. A frame rate of 0 is replaced by 1.
    prepareInstance(instance, *plugin, 960, 540, 0.5, 0);
    const PropertySet& p = instance.properties;
    EXPECT_EQ(p.str("OfxPropType", 0), "OfxTypeImageEffectInstance");
    EXPECT_EQ(p.str("OfxImageEffectPropContext", 0), kFilter);
    for (const char* name : {"OfxImageEffectPropProjectSize", "OfxImageEffectPropProjectExtent"}) {
        EXPECT_EQ(p.num(name, 0, 0), 1920) << name;
        EXPECT_EQ(p.num(name, 1, 0), 1080) << name;
    }
    EXPECT_EQ(p.num("OfxImageEffectPropFrameRate", 0, 0), 1);
    // The slot for the plug-in's own pointer exists before the instance is created, so the plug-in
    // has a place to store it.
    EXPECT_EQ(p.dimension("OfxPropInstanceData"), 1);

    ASSERT_EQ(callAction(*plugin, "OfxActionCreateInstance", &instance, nullptr, nullptr), kOfxStatOK);
    // Held by value, as the second prepareInstance could otherwise change both sides of the
    // comparison.
    const PropertyValue stored = p.values.at("OfxPropInstanceData")[0];
    ASSERT_NE(std::get<void*>(stored), nullptr);
    // Preparing a live instance again must update size and rate but keep the plug-in's pointer;
    // resetting it would cut the plug-in off from its own data.
    prepareInstance(instance, *plugin, 100, 50, 1, 23.976);
    EXPECT_EQ(p.values.at("OfxPropInstanceData")[0], stored);
    EXPECT_EQ(p.num("OfxImageEffectPropFrameRate", 0, 0), 23.976);
    EXPECT_EQ(p.num("OfxImageEffectPropProjectSize", 0, 0), 100);

    // Connection goes by the exact clip name: "Source2" begins like "Source" but still counts as
    // unconnected.
    const std::map<std::string, int> connected = {{"Source", 1}, {"Output", 1}, {"Mask", 0}, {"Source2", 0}};
    for (const auto& clip : instance.clips) {
        SCOPED_TRACE(clip->name);
        const PropertySet& c = clip->properties;
        EXPECT_EQ(c.num("OfxImageClipPropConnected", 0, -1), connected.at(clip->name));
        EXPECT_EQ(c.str("OfxImageEffectPropComponents", 0), "OfxImageComponentRGBA");
        EXPECT_EQ(c.num("OfxImageEffectPropFrameRange", 1, 0), 1000000);
        EXPECT_EQ(c.num("OfxImageEffectPropUnmappedFrameRate", 0, 0), 23.976);
        // The leading k is part of this key, unlike the others, so the spelling must stay as it
        // is.
        EXPECT_TRUE(c.has("kOfxImageClipPropThumbnail"));
    }
}

TEST(OfxLoading, InstanceMenusReadChoiceParameters) {
    Effect instance;
    const auto add = [&instance](const std::string& name, const std::string& type, int orderSize) {
        auto param = std::make_unique<Param>();
        param->name = name;
        param->type = type;
        param->properties.set("OfxParamPropChoiceOption",
                              {std::string("One"), std::string("Two"), std::string("Three")});
        param->properties.set("OfxParamPropChoiceEnum", {std::string("1"), std::string("2"), std::string("3")});
        std::vector<PropertyValue> order;
        // Orders are doubles that get cut to integers: 2.7, 1.7 and 0.7 become 2, 1 and 0.
        for (int i = 0; i < orderSize; ++i) order.emplace_back(2.7 - i);
        param->properties.set("OfxParamPropChoiceOrder", order);
        instance.params.params.push_back(std::move(param));
    };
    // Two orders for three options: an incomplete order is dropped as a whole, and the menu keeps
    // its declared sequence.
    add("short", "OfxParamTypeChoice", 2);
    add("full", "OfxParamTypeChoice", 3);
    add("text", "OfxParamTypeStrChoice", 3);
    add("number", "OfxParamTypeInteger", 3);
    const std::map<std::string, Menu> menus = instanceMenus(instance);
    // Both choice types give a menu. The integer parameter gives none, although it carries the
    // same option properties.
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus.at("short").options, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(menus.at("short").enums, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(menus.at("short").order.empty());
    EXPECT_EQ(menus.at("full").order, (std::vector<std::int32_t>{2, 1, 0}));
    // A text choice ignores the order even when it is complete.
    EXPECT_TRUE(menus.at("text").order.empty());
    EXPECT_EQ(menus.at("text").options.size(), 3u);
}

TEST(OfxLoading, MessagesAreTakenOnceAndOnePersistsPerKey) {
    // Empties the queue, which is shared by the whole process, so that the count below covers only
    // this test's messages.
    takePluginMessages();
    reportCrash(PluginMessage{0, "A", "Error", "first"});
    reportCrash(PluginMessage{7, "B", "Error", "second"});
    // Shares key 7 with the one before. Both stay in the queue, but only this later one is kept
    // for the key.
    reportCrash(PluginMessage{7, "B", "Error", "third"});
    const std::vector<PluginMessage> taken = takePluginMessages();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].text, "first");
    EXPECT_EQ(taken[2].text, "third");
    EXPECT_TRUE(takePluginMessages().empty());
    // Taking the queue does not clear the message kept per key, so it can still be read here.
    const PluginMessage kept = persistentMessage(7);
    EXPECT_EQ(kept.key, 7u);
    EXPECT_EQ(kept.plugin, "B");
    EXPECT_EQ(kept.text, "third");
    // A key without a message gives a blank one with key 0 and not an error.
    const PluginMessage none = persistentMessage(8);
    EXPECT_EQ(none.key, 0u);
    EXPECT_TRUE(none.plugin.empty() && none.level.empty() && none.text.empty());
    // Key 0 stands for no instance: "first" was queued under it but not kept.
    EXPECT_TRUE(persistentMessage(0).text.empty());
}

}  // namespace
}  // namespace oxle::ofx::detail
