// Parameter values between scene effects and OpenFX instances: what the
// plug-in receives, the change actions, values the plug-in sets itself and
// how long they stay in force, and the published visibility and menus.
#include "ofx/param_values.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "core/model/project.h"
#include "effects/effects_fixture.h"
#include "ofx/effect_adapter.h"
#include "ofx/loading.h"
#include "plugin_files.h"

namespace oxle::ofx {
namespace {

using effects::testing::testContext;

// Loads a test plug-in, passes scene effects to one instance of it and compares three things: the
// change actions the plug-in logged, the values the host holds and the edits it queued.
// paramValuesSceneEffect builds the project's side, ValuesPlugin::give runs one pass over it, and
// log, param and takePluginEdits show the result. Reading the log or the edit queue empties it, so
// a test drains whatever is left over before the step it measures. The last two tests call the
// helper functions directly, without a plug-in.
constexpr std::uint64_t kInstance = 7;
const std::string kId = "com.test.values";

std::string match(const std::string& name) { return paramMatchName(kId, name); }

// The values plug-in in a fresh bundle, an adapter of it and the OpenFX
// instance of effect instance 7, made at a 200 x 100 texture.
struct ValuesPlugin {
    // The members are initialised in this order and depend on it: info is read from the binary at
    // path, and fx is built from info.
    std::string path = freshBundle(OFX_VALUES_PLUGIN);
    PluginInfo info = describeBinary(path).at(0);
    detail::OfxEffect fx{testContext(), info};
    detail::OfxEffect::Instance* instance = nullptr;

    explicit ValuesPlugin(const core::SceneEffect& first) {
        fx.padding(first, 1);  // loads the plug-in and makes the instance
        // Index 0 is the same plug-in that info describes. The plug-in's mutex is held while the
        // instance is looked up.
        detail::LoadedPlugin* loaded = detail::loadPlugin(path, 0);
        const std::lock_guard lock(loaded->mutex);
        instance = fx.instanceFor(first, 200, 100, 1);
    }
    // RTLD_NOLOAD only finds a library that is already loaded, so this reaches the copy the host
    // uses and its state. The dlclose drops just the reference taken here, and the pointer stays
    // usable while the host keeps the library loaded. Callers use the result unchecked, so the
    // name must exist.
    void* symbol(const char* name) const {
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        void* found = library ? ::dlsym(library, name) : nullptr;
        if (library) ::dlclose(library);
        return found;
    }
    // The change actions the plug-in received since the last call.
    std::string log() const { return reinterpret_cast<const char* (*)()>(symbol("ofx_values_log"))(); }
    // Sets a rule in the plug-in: when it hears that changed has changed, it sets target to the
    // numbers given. A rule stays in force for later passes, and several may hang on the same
    // parameter.
    void when(const char* changed, const char* target, double a, double b = 0, double c = 0) const {
        reinterpret_cast<void (*)(const char*, const char*, double, double, double)>(symbol("ofx_values_when"))(
            changed, target, a, b, c);
    }
    // One pass at the same 200 x 100 size and scale 1 that the instance was made with. Turning
    // notify off still records the values as seen, while silent does not record them either.
    void give(const core::SceneEffect& e, bool notify = true, bool silent = false) const {
        fx.setValues(*instance, e, 200, 100, 1, notify, silent);
    }
    // The name must be one the plug-in defines, as the lookup result is dereferenced directly.
    const detail::Param& param(const char* name) const { return *instance->effect->params.find(name); }
};

// Content 100 x 40 whose top-left corner lies at (100, 50) in the layer.
core::SceneEffect paramValuesSceneEffect(std::vector<std::pair<std::string, core::Value>> params = {}) {
    core::SceneEffect e;
    e.id.value = kInstance;
    e.effect = effectMatchName(kId);
    e.frameRate = 25;
    e.layerTime = 0.4;
    e.layerSize = {100, 40};
    e.layerOrigin = {100, 50};
    // Parameters left out of the list are absent from the effect, and the tests rely on those
    // keeping their last value.
    for (auto& [name, value] : params) e.params.emplace_back(match(name), std::move(value));
    return e;
}

TEST(OfxParamValues, ThePluginReceivesCanonicalPointsRoundedIntegersAndOptionTexts) {
    const ValuesPlugin plugin(paramValuesSceneEffect());
    EXPECT_EQ(plugin.log(), "");  // the values given at creation announce nothing
    // The expected points fit a 200 x 100 texture centred on the 100 x 40 content. Its left edge
    // is at 100 - 50 = 50 and its bottom at 50 + 40 + 30 = 120, so (150, 80) becomes (150 - 50,
    // 120 - 80) = (100, 40). The normalised spot is that divided by 200 x 100. Option 7 takes the
    // last of three texts, the tint's alpha is dropped, and depth joins its separately stored z.
    plugin.give(paramValuesSceneEffect({{"point", core::Vec2{150, 80}},
                                        {"spot", core::Vec2{150, 80}},
                                        {"count", 2.5},
                                        {"look", std::int64_t{7}},
                                        {"tint", core::Color{0.25, 0.5, 0.75, 0.1}},
                                        {"depth", core::Vec2{1, 2}},
                                        {"depth:z", 3.0},
                                        {"mode", std::int64_t{2}}}));
    EXPECT_EQ(plugin.log(),
              "begin;changed:point=100,40;changed:spot=0.5,0.4;changed:count=3;changed:look=Edge;"
              "changed:tint=0.25,0.5,0.75;changed:depth=1,2,3;changed:mode=2;end;");
    plugin.give(
        paramValuesSceneEffect({{"count", -2.5}, {"look", std::int64_t{-1}}, {"mode", std::int64_t{0x100000001}}}));
    // Halves round away from zero, so -2.5 gives -3 as 2.5 gave 3. An option below 0 takes the
    // first text. The mode, 2^32 + 1, arrives as 1, its low 32 bits.
    EXPECT_EQ(plugin.log(), "begin;changed:count=-3;changed:look=soft;changed:mode=1;end;");
    // Kinds that do not fit are ignored: the parameter keeps its value.
    plugin.give(paramValuesSceneEffect({{"count", std::string("x")}, {"point", 4.0}, {"tint", true}}));
    // A single number given for the point does count: it replaces x and leaves y at 40. The text
    // for an integer and the bool for a colour are the ones ignored.
    EXPECT_EQ(plugin.log(), "begin;changed:point=4,40;end;");
    EXPECT_EQ(plugin.param("count").ints, std::vector<std::int32_t>{-3});
    EXPECT_EQ(plugin.param("tint").doubles, (std::vector<double>{0.25, 0.5, 0.75}));
    // Numbers far outside the integer range take its ends.
    plugin.give(paramValuesSceneEffect({{"count", 1e300}}));
    EXPECT_EQ(plugin.param("count").ints, std::vector<std::int32_t>{2147483647});
}

TEST(OfxParamValues, ChangesAreAnnouncedOnceInDefinitionOrderAndPaddingAnnouncesNothing) {
    // Made with the same values as the first pass, so that pass has no difference to announce.
    const ValuesPlugin plugin(paramValuesSceneEffect({{"gain", 1.0}, {"count", 1.0}}));
    plugin.give(paramValuesSceneEffect({{"gain", 1.0}, {"count", 1.0}}));
    EXPECT_EQ(plugin.log(), "");
    plugin.give(paramValuesSceneEffect({{"gain", 2.0}, {"count", 4.0}}));
    // The scene lists gain first, yet count is announced first: the order is the plug-in's, not
    // the scene's.
    EXPECT_EQ(plugin.log(), "begin;changed:count=4;changed:gain=2;end;");
    plugin.give(paramValuesSceneEffect({{"gain", 2.0}, {"count", 4.0}}));
    EXPECT_EQ(plugin.log(), "");
    // Silent passes neither announce nor record, so the next frame still sees
    // the change.
    plugin.give(paramValuesSceneEffect({{"gain", 5.0}}), false, true);
    EXPECT_EQ(plugin.log(), "");
    // The silent pass did change the value the plug-in reads, although the host still treats it as
    // not yet announced.
    EXPECT_EQ(plugin.param("gain").doubles, std::vector<double>{5});
    plugin.give(paramValuesSceneEffect({{"gain", 5.0}}));
    EXPECT_EQ(plugin.log(), "begin;changed:gain=5;end;");
    // Without notify the change is recorded but not sent.
    plugin.give(paramValuesSceneEffect({{"gain", 6.0}}), false);
    plugin.give(paramValuesSceneEffect({{"gain", 6.0}}));
    EXPECT_EQ(plugin.log(), "");
    // The instance remembers the size its values were last given for.
    EXPECT_EQ(plugin.instance->valuesWidth, 200);
    EXPECT_EQ(plugin.instance->valuesHeight, 100);
}

TEST(OfxParamValues, APushButtonIsPressedWhenItsCounterGoesUp) {
    const ValuesPlugin plugin(paramValuesSceneEffect());
    // With nothing to compare against, 3 only sets the starting point; otherwise an instance made
    // for an old project would see a press nobody made.
    plugin.give(paramValuesSceneEffect({{"press", std::int64_t{3}}}));
    EXPECT_EQ(plugin.log(), "");  // the first counter seen
    plugin.give(paramValuesSceneEffect({{"press", std::int64_t{4}}}));
    EXPECT_EQ(plugin.log(), "begin;changed:press=;end;");
    plugin.give(paramValuesSceneEffect({{"press", std::int64_t{4}}}));
    plugin.give(paramValuesSceneEffect({{"press", std::int64_t{2}}}));
    // The fall to 2 is silent but becomes the new base, and the 9.0 is ignored for being a double.
    // That is why the 3 below counts as a rise from 2 and presses again.
    plugin.give(paramValuesSceneEffect({{"press", 9.0}}));
    EXPECT_EQ(plugin.log(), "");
    plugin.give(paramValuesSceneEffect({{"press", std::int64_t{3}}}));
    EXPECT_EQ(plugin.log(), "begin;changed:press=;end;");
}

TEST(OfxParamValues, AValueThePluginSetsIsQueuedAndStaysInForceWhileTheProjectLags) {
    const ValuesPlugin plugin(paramValuesSceneEffect({{"gain", 0.0}, {"follow", 0.0}}));
    plugin.when("gain", "follow", 0.75);
    // Empties the queue so that the count below covers this pass only.
    takePluginEdits();
    plugin.give(paramValuesSceneEffect({{"gain", 1.0}, {"follow", 0.0}}));
    // The plug-in's own write to follow is missing from the log: it is queued for the project but
    // not announced back.
    EXPECT_EQ(plugin.log(), "begin;changed:gain=1;end;");
    const std::vector<PluginEdit> edits = takePluginEdits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].instance.value, kInstance);
    EXPECT_EQ(edits[0].param, match("follow"));
    EXPECT_EQ(edits[0].value, core::Value(0.75));
    EXPECT_TRUE(takePluginEdits().empty());

    const core::SceneEffect lagging = paramValuesSceneEffect({{"gain", 1.0}, {"follow", 0.0}});
    // The project still says 0, but the written 0.75 holds for 61 passes. If the silent pass at 30
    // were counted, the value would lapse one pass early and the check at 61 would fail.
    for (int pass = 1; pass <= 61; ++pass) {
        plugin.give(lagging);
        ASSERT_EQ(plugin.param("follow").doubles, std::vector<double>{0.75}) << pass;
        if (pass == 30) plugin.give(lagging, false, true);  // padding counts no pass
    }
    EXPECT_EQ(plugin.log(), "");
    plugin.give(lagging);  // the 62nd: the project's value wins
    EXPECT_EQ(plugin.param("follow").doubles, std::vector<double>{0});
    // Falling back to the project's value is announced like any other change.
    EXPECT_EQ(plugin.log(), "begin;changed:follow=0;end;");

    // A project that catches up ends the write without a change.
    plugin.give(paramValuesSceneEffect({{"gain", 2.0}, {"follow", 0.0}}));
    EXPECT_EQ(plugin.log(), "begin;changed:gain=2;end;");
    takePluginEdits();
    // The change of gain to 2 made the rule write 0.75 again, so a project value of 0.75 now
    // matches the pending write and clears it.
    plugin.give(paramValuesSceneEffect({{"gain", 2.0}, {"follow", 0.75}}));
    EXPECT_TRUE(plugin.instance->pendingWrites.empty());
    EXPECT_EQ(plugin.log(), "");
}

TEST(OfxParamValues, WrittenPointsAndThreeComponentValuesBecomeProjectValues) {
    const ValuesPlugin plugin(paramValuesSceneEffect({{"count", 0.0}}));
    // The rules are added as point, depth, spot, but the edits below come as point, spot, depth,
    // in definition order.
    plugin.when("count", "point", 100, 40);
    plugin.when("count", "depth", 1, 2, 3);
    plugin.when("count", "spot", 0.5, 0.4);
    takePluginEdits();
    plugin.give(paramValuesSceneEffect({{"count", 1.0}}));
    const std::vector<PluginEdit> edits = takePluginEdits();
    // Three writes make four edits, because depth is stored as a pair plus a separate z value.
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(edits[0].param, match("point"));
    // The reverse of the earlier mapping: (50 + 100, 120 - 40) = (150, 80). The spot at (0.5, 0.4)
    // of 200 x 100 is the same canonical point, so it gives the same project value.
    EXPECT_EQ(edits[0].value, core::Value(core::Vec2{150, 80}));
    EXPECT_EQ(edits[1].param, match("spot"));
    EXPECT_EQ(edits[1].value, core::Value(core::Vec2{150, 80}));
    EXPECT_EQ(edits[2].param, match("depth"));
    EXPECT_EQ(edits[2].value, core::Value(core::Vec2{1, 2}));
    EXPECT_EQ(edits[3].param, zMatchName(kId, "depth"));
    EXPECT_EQ(edits[3].value, core::Value(3.0));
    // The written value is the last given one: keeping it announces nothing.
    plugin.log();
    // The project's (0, 0) loses to the write still pending, so the plug-in keeps (100, 40).
    plugin.give(paramValuesSceneEffect({{"count", 1.0}, {"point", core::Vec2{0, 0}}}));
    EXPECT_EQ(plugin.log(), "");
    EXPECT_EQ(plugin.param("point").doubles, (std::vector<double>{100, 40}));
}

TEST(OfxParamValues, SecretParametersAreHiddenAndMenusArePublished) {
    // Making the instance is enough to publish its visibility and menus; no further pass is run
    // here.
    const ValuesPlugin plugin(paramValuesSceneEffect());
    core::EffectInstance instance;
    instance.id.value = kInstance;
    instance.effect = effectMatchName(kId);
    // Starts from an unset optional, so nullopt means the call had nothing to say about the
    // parameter, which differs from saying it is hidden.
    const auto visible = [&](const std::string& param) {
        std::optional<bool> shown;
        setEffectVisibility(instance, param, shown);
        return shown;
    };
    EXPECT_EQ(visible(match("hidden")), false);
    EXPECT_EQ(visible(match("gain")), true);
    EXPECT_EQ(visible(match("unknown")), std::nullopt);
    instance.id.value = 99;
    EXPECT_EQ(visible(match("gain")), std::nullopt);

    const std::optional<core::ParamMenu> mode = effectMenu(kInstance, match("mode"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->names, (std::vector<std::string>{"A", "B", "C"}));
    // This menu is chosen by index, so it has names only. The look menu also carries the texts
    // that the plug-in receives as its value.
    EXPECT_TRUE(mode->values.empty());
    const std::optional<core::ParamMenu> look = effectMenu(kInstance, match("look"));
    ASSERT_TRUE(look);
    EXPECT_EQ(look->values, (std::vector<std::string>{"soft", "Hard", "Edge"}));
    EXPECT_FALSE(effectMenu(kInstance, match("gain")));
    EXPECT_FALSE(effectMenu(99, match("mode")));
    EXPECT_TRUE(effectMenu(0, match("mode")));
}

TEST(OfxParamValues, InstanceZeroAsksForTheMenuPublishedLast) {
    const auto menu = [](const char* name) { return core::ParamMenu{{name}, {}, {}}; };
    detail::publish(1, {}, {{"ofx.a/m", menu("first")}});
    detail::publish(2, {}, {{"ofx.a/m", menu("second")}});
    // The newest entry has no menus, so the lookup for instance 0 must pass over it and find the
    // second. Asking for instance 3 itself does not fall back to another instance.
    detail::publish(3, {}, {});
    EXPECT_EQ(effectMenu(0, "ofx.a/m")->names[0], "second");
    EXPECT_EQ(effectMenu(1, "ofx.a/m")->names[0], "first");
    EXPECT_FALSE(effectMenu(3, "ofx.a/m"));
    EXPECT_FALSE(effectMenu(0, "ofx.a/other"));
}

TEST(OfxParamValues, TextValuesAndPointTypes) {
    detail::PropertySet p;
    p.set("OfxParamPropChoiceOption", {std::string("One"), std::string("Two"), std::string("Three")});
    p.set("OfxParamPropChoiceEnum", {std::string(""), std::string("two")});
    // An enum text takes the place of the option's own text where there is one, as for the second
    // entry. The enum list may be shorter: the third entry keeps Three.
    EXPECT_EQ(detail::textValues(p), (std::vector<std::string>{"One", "two", "Three"}));
    EXPECT_TRUE(detail::textValues(detail::PropertySet{}).empty());
    for (const char* type : {"OfxParamDoubleTypeXY", "OfxParamDoubleTypeXYAbsolute", "OfxParamDoubleTypeNormalisedXY",
                             "OfxParamDoubleTypeNormalisedXYAbsolute"})
        EXPECT_TRUE(detail::isPointType(type)) << type;
    // The XYZ name shows that the whole type is compared, not just its beginning.
    for (const char* type : {"OfxParamDoubleTypeX", "OfxParamDoubleTypePlain", "", "OfxParamDoubleTypeXYZ"})
        EXPECT_FALSE(detail::isPointType(type)) << type;
}

}  // namespace
}  // namespace oxle::ofx
