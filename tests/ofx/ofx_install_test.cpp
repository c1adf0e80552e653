// OpenFX plug-ins as catalogue effects: the parameter table, registration
// and the known list, the turned-off plug-ins and their settings file, and
// the hooks that install sets.
#include "ofx/ofx_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/eval/scene_eval.h"
#include "core/model/project.h"
#include "effects/effect.h"
#include "effects/effects_fixture.h"
#include "ofx/param_values.h"
#include "support/temp_folder.h"

namespace oxle::ofx {
namespace {

namespace fs = std::filesystem;

// Hand-made plug-in records go through the same steps as described ones: parameters become
// catalogue rows, install() registers effects and returns how many were new, and hooks answer for
// them later. record(), param() and rows() build the smallest input each case needs, so a test
// sets only what it is about. The catalogue, the known list, the turned-off identifiers and the
// settings path belong to the process and outlive a test. Tests therefore use identifiers of their
// own, and loadSettings() has to run before the installs and toggles that depend on it.
constexpr double kLowest = std::numeric_limits<double>::lowest();

// The label is empty unless given, which lets a test see the identifier used as the display name.
PluginInfo record(const std::string& id, const std::string& label = {}, const std::string& binary = "/p/a.ofx") {
    PluginInfo p;
    p.binary = binary;
    p.id = id;
    p.label = label;
    return p;
}

// Every parameter is named p, so the expected row ids end in /p. Defaults left empty exercise the
// fallback values.
ParamInfo param(const char* type, std::vector<double> defaults = {}) {
    ParamInfo p;
    p.name = "p";
    p.type = type;
    p.label = "Label";
    p.defaults = std::move(defaults);
    return p;
}

// Converts one parameter as if it belonged to plug-in com.t. Display ranges are appended to the
// caller's vector, or to a local one that is thrown away when the test does not look at them.
std::vector<core::EffectParamDesc> rows(const ParamInfo& p, std::vector<core::ExternalParamRange>* ranges = nullptr) {
    std::vector<core::ExternalParamRange> none;
    return detail::toParam("com.t", p, ranges ? *ranges : none);
}

std::string installReadFile(const fs::path& path) {
    // Binary mode keeps the line ends as written, since the settings file is compared byte for
    // byte.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a folder of its own but does not create it. One test relies on the folder being
// absent.
fs::path settingsFile(const std::string& name) {
    return testing::processTempFolder("ofx_install_") / name / "prefs" / "ofx_settings.json";
}

TEST(OfxInstall, ParametersByType) {
    struct Case {
        const char* what;
        ParamInfo param;
        core::Value value;
    };
    // The default index 7 lies beyond the three options and is clamped to the last one, 2. The
    // copy below with -1 is clamped to 0.
    ParamInfo choice = param("OfxParamTypeChoice", {7});
    choice.options = {"a", "b", "c"};
    ParamInfo below = choice;
    below.defaults = {-1};
    ParamInfo single = choice;
    single.options = {"a"};
    // The pixel default becomes a fraction of a 1920 by 1080 frame with y turned over: 960 / 1920
    // = 0.5 and 1 - 540 / 1080 = 0.5. The corner case at (0, 0) shows the turn clearly, as it
    // becomes (0, 1).
    ParamInfo xy = param("OfxParamTypeDouble2D", {960, 540});
    xy.doubleType = "OfxParamDoubleTypeXY";
    ParamInfo corner = xy;
    corner.defaults = {0, 0};
    ParamInfo normalised = xy;
    normalised.doubleType = "OfxParamDoubleTypeNormalisedXY";
    // Already a fraction, so only y is turned over: 1 - 0.25 = 0.75.
    normalised.defaults = {0.25, 0.25};
    normalised.normalisedDefault = true;
    ParamInfo missing = xy;
    // With no default at all the point goes to the centre, even when the default is flagged as
    // normalised.
    missing.defaults = {};
    missing.normalisedDefault = true;
    // Short colours are filled up with 0 for a missing channel and 1 for alpha, so {0.1, 0.2}
    // becomes (0.1, 0.2, 0, 1). An integer is held as a double, and a push button ignores its
    // default of 4. A case compares the type of the value as well as the number.
    for (const Case& c : {
             Case{"choice above", choice, std::int64_t{2}},
             Case{"choice below", below, std::int64_t{0}},
             Case{"one option", single, std::int64_t{0}},
             Case{"xy pixels", xy, core::Vec2{0.5, 0.5}},
             Case{"xy corner", corner, core::Vec2{0, 1}},
             Case{"xy normalised", normalised, core::Vec2{0.25, 0.75}},
             Case{"xy none", missing, core::Vec2{0.5, 0.5}},
             Case{"rgba of three", param("OfxParamTypeRGBA", {0.1, 0.2, 0.3}), core::Color{0.1, 0.2, 0.3, 1}},
             Case{"rgb", param("OfxParamTypeRGB", {0.1, 0.2}), core::Color{0.1, 0.2, 0, 1}},
             Case{"boolean", param("OfxParamTypeBoolean", {2}), true},
             Case{"boolean none", param("OfxParamTypeBoolean"), false},
             Case{"integer", param("OfxParamTypeInteger", {4}), 4.0},
             Case{"button", param("OfxParamTypePushButton", {4}), std::int64_t{0}},
             Case{"integer 2D", param("OfxParamTypeInteger2D", {3, 4}), core::Vec2{3, 4}},
         }) {
        const std::vector<core::EffectParamDesc> made = rows(c.param);
        ASSERT_EQ(made.size(), 1u) << c.what;
        EXPECT_EQ(made[0].defaultValue, c.value) << c.what;
        EXPECT_EQ(made[0].id, "ofx.com.t/p") << c.what;
        EXPECT_EQ(made[0].label, "Label") << c.what;
        EXPECT_EQ(made[0].condition, nullptr) << c.what;
    }
    // The XY type makes a point row without a lower bound; a plain pair such as Integer2D keeps
    // its numbers unscaled.
    const core::EffectParamDesc point = rows(xy)[0];
    EXPECT_TRUE(point.point);
    EXPECT_EQ(point.decimals, -1);
    EXPECT_FALSE(point.min);
    EXPECT_TRUE(rows(param("OfxParamTypePushButton"))[0].button);
    EXPECT_EQ(rows(param("OfxParamTypeInteger2D"))[0].decimals, 0);
    // Groups, pages, parametric curves and unknown types produce no row, so a caller cannot assume
    // one row per parameter.
    for (const char* type : {"OfxParamTypeGroup", "OfxParamTypePage", "OfxParamTypeParametric", "Other"})
        EXPECT_TRUE(rows(param(type)).empty()) << type;

    // The options stay in the plug-in's order, so stored indices keep their meaning; the order for
    // display travels separately.
    choice.choiceOrder = {2, 0, 1};
    EXPECT_EQ(rows(choice)[0].options, choice.options);
    EXPECT_EQ(rows(choice)[0].optionOrder, choice.choiceOrder);
    ParamInfo text = param("OfxParamTypeStrChoice");
    text.options = {"Soft", "Hard", "Edge"};
    // Only the first option has a value of its own. The other two use their labels, which gives
    // soft, Hard, Edge.
    text.enumValues = {"soft"};
    text.defaultText = "soft";
    EXPECT_EQ(rows(text)[0].optionValues, (std::vector<std::string>{"soft", "Hard", "Edge"}));
    EXPECT_EQ(rows(text)[0].defaultValue, core::Value(std::string("soft")));
}

TEST(OfxInstall, NumberSettingsRangesAndConditions) {
    ParamInfo amount = param("OfxParamTypeDouble", {0.5});
    // The lowest double stands for no limit, so the row gets no minimum at all.
    amount.min = {kLowest};
    amount.max = {10};
    // The display range is kept apart from the hard limits: the row still allows values up to 10,
    // while the recorded range ends at 5.
    amount.displayMin = {0};
    amount.displayMax = {5};
    std::vector<core::ExternalParamRange> ranges;
    const core::EffectParamDesc made = rows(amount, &ranges)[0];
    EXPECT_FALSE(made.min);
    EXPECT_EQ(made.max, 10);
    EXPECT_EQ(made.decimals, 3);  // no digits given
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].id, "ofx.com.t/p");
    EXPECT_EQ(ranges[0].max, 5);
    // An unlimited end makes the display range useless, so none is recorded.
    amount.displayMax = {std::numeric_limits<double>::max()};
    // rows() appends, so the entry from the first call has to go before the check for an empty
    // list.
    ranges.clear();
    rows(amount, &ranges);
    EXPECT_TRUE(ranges.empty());

    ParamInfo angle = param("OfxParamTypeDouble");
    angle.doubleType = "OfxParamDoubleTypeAngle";
    // An angle shows 1 decimal whatever digits says. A plain number follows digits up to a cap of
    // 6, so 4 stays 4 and 9 becomes 6.
    angle.digits = 4;
    EXPECT_EQ(rows(angle)[0].decimals, 1);
    angle.doubleType = "OfxParamDoubleTypePlain";
    EXPECT_EQ(rows(angle)[0].decimals, 4);
    angle.digits = 9;
    EXPECT_EQ(rows(angle)[0].decimals, 6);
    EXPECT_EQ(rows(param("OfxParamTypeInteger"))[0].decimals, 0);

    ParamInfo secret = param("OfxParamTypeDouble");
    // A secret parameter still gets its row, with a condition that never holds, so its value
    // exists without being shown. Custom parameters are treated the same way.
    secret.secret = true;
    secret.group = "Look";
    secret.label = "";
    const core::EffectParamDesc hidden = rows(secret)[0];
    EXPECT_STREQ(hidden.condition, "never");
    EXPECT_EQ(hidden.group, core::keepString("Look"));
    // An empty label falls back to the parameter's name.
    EXPECT_EQ(hidden.label, "p");
    EXPECT_STREQ(rows(param("OfxParamTypeCustom"))[0].condition, "never");
}

TEST(OfxInstall, AThreeComponentParameterGetsACompanionForItsThirdComponent) {
    // Three components become two rows: a pair holding (1, 2) and a single number holding 3, whose
    // id is the first one with :z added. The first row names the second as its companion, and the
    // second is flagged as one.
    ParamInfo depth = param("OfxParamTypeDouble3D", {1, 2, 3});
    depth.min = {0, 0, -4};
    // Each component has its own limits. The third minimum of -4 reaches the z row, while kLowest
    // as a maximum again means no limit.
    depth.max = {9, 9, kLowest};
    depth.displayMin = {0, 0, -1};
    depth.displayMax = {5, 5, 1};
    depth.digits = 2;
    std::vector<core::ExternalParamRange> ranges;
    const std::vector<core::EffectParamDesc> made = rows(depth, &ranges);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].defaultValue, core::Value(core::Vec2{1, 2}));
    EXPECT_STREQ(made[0].companion, "ofx.com.t/p:z");
    EXPECT_FALSE(made[0].isCompanion);
    EXPECT_EQ(made[1].id, "ofx.com.t/p:z");
    EXPECT_EQ(made[1].label, "Label Z");
    EXPECT_EQ(made[1].defaultValue, core::Value(3.0));
    EXPECT_EQ(made[1].min, -4);
    EXPECT_FALSE(made[1].max);
    EXPECT_EQ(made[1].decimals, 2);
    EXPECT_TRUE(made[1].isCompanion);
    // Both rows get a display range, the z row from the third entries, -1 to 1.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].id, "ofx.com.t/p");
    EXPECT_EQ(ranges[1].id, "ofx.com.t/p:z");
    EXPECT_EQ(ranges[1].min, -1);
    // Only two defaults are given, so the z row starts at 0.
    const std::vector<core::EffectParamDesc> whole = rows(param("OfxParamTypeInteger3D", {1, 2}));
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[1].defaultValue, core::Value(0.0));
    EXPECT_EQ(whole[1].decimals, 0);
}

TEST(OfxInstall, TheFirstRecordOfAnIdentifierIsRegisteredAndEveryRecordIsKnown) {
    PluginInfo first = record("com.t.dup", "Dup A", "/p/a.ofx");
    first.clips = {{"Matte", "Matte Layer"}};
    // The group makes no row, so the effect's own rows are the clip followed by p.
    first.params = {param("OfxParamTypeDouble"), param("OfxParamTypeGroup")};
    first.params[0].displayMin = {0};
    first.params[0].displayMax = {30};
    PluginInfo broken = record("com.t.broken", "Broken");
    broken.error = "refused";
    // Of these six records three are registered: the first com.t.dup, com.t.zed and com.t.alpha.
    // The second com.t.dup, the one with an error and the one without an identifier are only
    // listed as known.
    const std::vector<PluginInfo> list = {first,
                                          record("com.t.dup", "Dup B", "/p/b.ofx"),
                                          broken,
                                          record("", "", "/p/c.ofx"),
                                          record("com.t.zed", "zed"),
                                          record("com.t.alpha")};
    EXPECT_EQ(install(list), 3);
    const core::EffectDesc* dup = core::findEffect("ofx.com.t.dup");
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->name, "Dup A");
    EXPECT_EQ(dup->category, "OFX");
    EXPECT_TRUE(dup->isFilter);
    ASSERT_GE(dup->params.size(), 2u);
    // Clips come before parameters and appear as layer pickers under the clip's label.
    EXPECT_EQ(dup->params[0].id, clipMatchName("com.t.dup", "Matte"));
    EXPECT_EQ(dup->params[0].label, "Matte Layer");
    EXPECT_TRUE(dup->params[0].layerPicker);
    EXPECT_EQ(dup->params[1].id, "ofx.com.t.dup/p");
    EXPECT_DOUBLE_EQ(dup->params[1].dragStep, 0.1);  // from the display range
    EXPECT_EQ(core::findEffect("ofx.com.t.broken"), nullptr);
    // Without a label, the identifier serves as the name.
    EXPECT_EQ(core::findEffect("ofx.com.t.alpha")->name, "com.t.alpha");
    // The first record of an identifier also decides which binary is used.
    EXPECT_EQ(installedPlugin("ofx.com.t.dup")->binary, "/p/a.ofx");
    EXPECT_FALSE(installedPlugin("ofx.com.t.broken"));

    // New effects enter the catalogue sorted by display name.
    int alpha = -1, zed = -1, at = 0;
    for (const core::EffectDesc& e : core::builtinEffects()) {
        if (e.id == "ofx.com.t.alpha") alpha = at;
        if (e.id == "ofx.com.t.zed") zed = at;
        ++at;
    }
    EXPECT_LT(alpha, zed);

    // The known list also holds records from other tests, so it is filtered to the identifiers
    // used here. A record without a label is shown as identifier plus binary, which leaves just
    // /p/c.ofx for the one that has neither.
    const auto labels = [&] {
        std::vector<std::string> keys;
        for (const PluginInfo& p : knownPlugins())
            if (std::any_of(list.begin(), list.end(), [&](const PluginInfo& l) { return l.id == p.id; }))
                keys.push_back(p.label.empty() ? p.id + p.binary : p.label);
        return keys;
    };
    // Sorted by label, or by identifier when there is none, with capitals before small letters:
    // Dup B therefore comes before com.t.alpha.
    const std::vector<std::string> known = {"/p/c.ofx", "Broken", "Dup A", "Dup B", "com.t.alpha/p/a.ofx", "zed"};
    EXPECT_EQ(labels(), known);
    // Installing the same list again registers nothing and does not lengthen the known list.
    EXPECT_EQ(install(list), 0);
    EXPECT_EQ(labels(), known);
    EXPECT_FALSE(hostInternal(""));
    EXPECT_FALSE(hostInternal("com.t.dup"));
}

TEST(OfxInstall, TurningPluginsOffAndOnRewritesTheSettingsFile) {
    const fs::path file = settingsFile("toggle");
    fs::create_directories(file.parent_path());
    // The number 3 is not an identifier and is skipped, while the strings around it are still
    // read.
    std::ofstream(file) << R"({"disabled": [3, "com.t.late", "x"]})";
    // Has to come before install(), which leaves out plug-ins that are turned off. It also sets
    // the file that later toggles write to.
    loadSettings(file.string());
    EXPECT_FALSE(pluginEnabled("com.t.late"));
    EXPECT_TRUE(pluginEnabled("3"));
    // Only com.t.kept is registered, hence 1.
    EXPECT_EQ(install({record("com.t.late", "Late"), record("com.t.kept", "Kept")}), 1);
    EXPECT_EQ(core::findEffect("ofx.com.t.late"), nullptr);
    EXPECT_FALSE(effectHidden("ofx.com.t.late"));  // never registered

    // A plug-in off at start-up is registered as soon as it is turned on.
    const std::size_t before = core::builtinEffects().size();
    setPluginEnabled("com.t.late", true);
    EXPECT_NE(core::findEffect("ofx.com.t.late"), nullptr);
    EXPECT_EQ(core::builtinEffects().size(), before + 1);
    // The file is written from the identifiers that were accepted, so the 3 is gone and x stays,
    // although no plug-in of that name was installed.
    EXPECT_EQ(installReadFile(file), "{\n \"disabled\": [\n  \"x\"\n ]\n}");

    // Off and on again registers nothing; the effect is hidden in between.
    setPluginEnabled("com.t.kept", false);
    // Identifiers are written in sorted order, not in the order they were turned off.
    EXPECT_EQ(installReadFile(file), "{\n \"disabled\": [\n  \"com.t.kept\",\n  \"x\"\n ]\n}");
    EXPECT_TRUE(effectHidden("ofx.com.t.kept"));
    EXPECT_FALSE(pluginEnabled("com.t.kept"));
    setPluginEnabled("com.t.kept", true);
    setPluginEnabled("x", true);
    EXPECT_FALSE(effectHidden("ofx.com.t.kept"));
    // Still one more than at the start: turning com.t.kept back on reuses its catalogue entry.
    EXPECT_EQ(core::builtinEffects().size(), before + 1);
    EXPECT_EQ(installReadFile(file), "{\n \"disabled\": []\n}");
    // Built-in effects, plug-ins that were never installed and a bare prefix are not hidden.
    EXPECT_FALSE(effectHidden("oxle.gaussianBlur"));
    EXPECT_FALSE(effectHidden("ofx.com.t.none"));
    EXPECT_FALSE(effectHidden("ofx"));
    // Each write replaced the file whole: nothing else is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(OfxInstall, ASettingsFileThatCannotBeReadTurnsNothingOff) {
    const fs::path file = settingsFile("broken");
    // In turn: an empty file, JSON cut short, an array at the top, a string in place of the list,
    // and a missing key.
    for (const char* text : {"", "{\"disabled\": [\"a\"", "[\"a\"]", "{\"disabled\": \"a\"}", "{\"other\": [\"a\"]}"}) {
        fs::create_directories(file.parent_path());
        // Each round first turns a off with a valid file. The check after the bad file then proves
        // that the old state was cleared, not merely that a was never off.
        std::ofstream(file) << R"({"disabled": ["a"]})";
        loadSettings(file.string());
        ASSERT_FALSE(pluginEnabled("a"));
        std::ofstream(file, std::ios::trunc) << text;
        loadSettings(file.string());
        EXPECT_TRUE(pluginEnabled("a")) << text;
    }
    loadSettings((file.parent_path() / "missing.json").string());
    EXPECT_TRUE(pluginEnabled("a"));
    // A folder that does not exist yet is made by the first write.
    const fs::path fresh = settingsFile("fresh");
    // The file is missing, but its path is still remembered for the write that follows.
    loadSettings(fresh.string());
    setPluginEnabled("a", false);
    EXPECT_EQ(installReadFile(fresh), "{\n \"disabled\": [\n  \"a\"\n ]\n}");
}

TEST(OfxInstall, TheHooksReachTheAdapterAndThePublishedRecords) {
    install({record("com.t.hooked", "Hooked")});
    // Built after the install, the registry finds the installed plug-in. An identifier with the
    // same prefix that was not installed is not found.
    const effects::Registry registry(effects::testing::testContext());
    EXPECT_NE(registry.find("ofx.com.t.hooked"), nullptr);
    EXPECT_EQ(registry.find("ofx.com.t.absent"), nullptr);

    const core::TemporalHook* temporal = core::temporalHookFor("ofx.com.t.hooked");
    ASSERT_NE(temporal, nullptr);
    core::SceneEffect absent;
    absent.effect = "ofx.com.t.absent";
    // The hook was looked up for one plug-in but is called with an effect that names another, not
    // installed, and must answer with an empty list.
    EXPECT_TRUE((*temporal)(absent).empty());

    // Publishes for instance 5 that p is not visible and that m has the single option One.
    detail::publish(5, {{"ofx.com.t.hooked/p", false}}, {{"ofx.com.t.hooked/m", core::ParamMenu{{"One"}, {}, {}}}});
    ASSERT_TRUE(core::pluginParamOptions(5, "ofx.com.t.hooked/m"));
    EXPECT_EQ(core::pluginParamOptions(5, "ofx.com.t.hooked/m")->names, std::vector<std::string>{"One"});
    // Instance 5 has published menus, yet an id outside the plug-in prefix gets none.
    EXPECT_FALSE(core::pluginParamOptions(5, "oxle.x/m"));
    core::EffectInstance instance;
    // The hook finds the published records by this id, so it must equal the 5 used above.
    instance.id.value = 5;
    instance.effect = "ofx.com.t.hooked";
    const core::ParamVisibilityHook& visible = core::paramVisibilityHook();
    ASSERT_TRUE(visible);
    // The answer has three states: false is a published no, while an empty optional means that
    // nothing is known, as for q.
    EXPECT_EQ(visible(instance, "ofx.com.t.hooked/p"), false);
    EXPECT_EQ(visible(instance, "ofx.com.t.hooked/q"), std::nullopt);
    // The instance and the parameter id still match the published record, but the effect is now a
    // built-in one, so the hook gives no answer.
    instance.effect = "oxle.gaussianBlur";
    EXPECT_EQ(visible(instance, "ofx.com.t.hooked/p"), std::nullopt);
}

}  // namespace
}  // namespace oxle::ofx
