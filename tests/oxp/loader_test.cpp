// Loading test plug-ins: the loader's errors, registration in the
// catalogues, hiding, the library search and the modifier function.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/effect_help.h"
#include "core/eval/scene_eval.h"
#include "oxp/console.h"
#include "oxp/detail.h"
#include "plugin_files.h"

namespace oxle::oxp {
namespace {

TEST(Loader, ExplainsEveryRefusedLibrary) {
    // A text file with a library's extension, which the system loader has to turn down.
    const std::string notALibrary = (copiesFolder() / "not_a_library.so").string();
    std::ofstream(notALibrary) << "text";
    struct Case {
        const char* mode;
        const char* id;
        std::string error;
    };
    // The order of the checks shows in the rows: "com test api2" isn't a valid id either, yet the
    // answer is about the API, so the version is looked at before the id. The bytes C3 A9 are one
    // accented letter in UTF-8, which an id may not contain. The last row passes every earlier
    // check and fails on an effect it declares.
    const std::vector<Case> cases = {
        {"size47", "com.test.size47", "not a Oxle plug-in (no oxle_plugin_v1)"},
        {"null", "com.test.null", "not a Oxle plug-in (no oxle_plugin_v1)"},
        {"api2", "com test api2", "made for a newer Oxle Zenthary (API 2)"},
        {"", "com.test space", "its id isn't valid (reverse domain: com.vendor.name)"},
        {"", "com/test/slash", "its id isn't valid (reverse domain: com.vendor.name)"},
        {"", "com.t\xC3\xA9st", "its id isn't valid (reverse domain: com.vendor.name)"},
        {"", "", "its id isn't valid (reverse domain: com.vendor.name)"},
        {"describe-fails", "com.test.fails", "describe() failed"},
        {"nothing", "com.test.nothing", "registers nothing"},
        {"refused", "com.test.refused",
         "effect \"both\": needs a name and one of OXLE_EFFECT_GPU / _CPU with its render function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + std::string(" ") + c.id);
        // The pairs steer the test plug-in: the mode picks how it misbehaves and the id is what it
        // reports as its own. Each row loads a new copy of the library.
        const BundleInfo info =
            loadOne(developmentCandidate(freshCopy(), "dev"), {{"OXP_TEST_MODE", c.mode}, {"OXP_TEST_ID", c.id}});
        EXPECT_EQ(info.error, c.error);
        EXPECT_FALSE(info.loaded);
        EXPECT_TRUE(info.effects.empty());
    }
    const BundleInfo noSymbol = loadOne(developmentCandidate(freshCopy(OXP_TEST_NO_ENTRY), "dev"), {});
    EXPECT_EQ(noSymbol.error, "not a Oxle plug-in (no oxle_plugin_v1)");
    // Only the start of this message is fixed; what follows is the reason for the failure, so the
    // test asks just that there is one.
    const BundleInfo broken = loadOne(developmentCandidate(notALibrary, "dev"), {});
    EXPECT_TRUE(broken.error.starts_with("can't be loaded: ")) << broken.error;
    EXPECT_GT(broken.error.size(), std::string("can't be loaded: ").size());
}

TEST(Loader, LoadsAPluginAndRegistersWhatItDeclares) {
    const std::string library = freshCopy();
    // The candidate carries what the package says about itself, and the library may say something
    // else. The name comes from the library ("Test Plug-in", not "Package name"), while the
    // version comes from the package.
    const BundleInfo info = loadOne(Candidate{library, "com.test.good", "Package name", "3.0", "Signer", false},
                                    {{"OXP_TEST_ID", "com.test.good"}});
    EXPECT_EQ(info.error, "");
    EXPECT_TRUE(info.loaded);
    EXPECT_EQ(info.library, library);
    EXPECT_EQ(info.id, "com.test.good");
    EXPECT_EQ(info.name, "Test Plug-in");
    EXPECT_EQ(info.vendor, "Tests");
    EXPECT_EQ(info.version, "3.0");  // a package's version wins
    EXPECT_EQ(info.packageId, "com.test.good");
    EXPECT_EQ(info.signer, "Signer");
    EXPECT_TRUE(info.fromPackage);
    // A registered id is "oxp.", the bundle id, a dot and the plug-in's own short id; a parameter
    // adds a slash and its name.
    EXPECT_EQ(info.effects, (std::vector<std::string>{"oxp.com.test.good.blur"}));
    EXPECT_EQ(info.modifiers, (std::vector<std::string>{"oxp.com.test.good.probe"}));

    const core::EffectDesc* effect = core::findEffect("oxp.com.test.good.blur");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->name, "Test Blur");
    EXPECT_EQ(effect->category, "Plugins/a-b");
    ASSERT_FALSE(effect->params.empty());
    EXPECT_EQ(effect->params[0].id, "oxp.com.test.good.blur/amount");
    EXPECT_GT(effect->params[0].dragStep, 0);  // from the slider range
    EXPECT_STREQ(core::effectDescription("oxp.com.test.good.blur"), "Blurs for the tests.");
    const core::ModifierDesc* modifier = core::findModifier("oxp.com.test.good.probe");
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->componentSettings, (std::vector<std::string>{"oxp.com.test.good.probe/spread"}));
    EXPECT_NE(core::temporalHookFor("oxp.com.test.good.blur"), nullptr);

    const std::vector<BundleInfo> all = bundles();
    // The list covers the whole process and may hold bundles from earlier tests, so the newest one
    // is looked up at the end and the total isn't checked.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().id, "com.test.good");
}

TEST(Loader, ChecksThePackageIdAndLoadsEachIdOnce) {
    // For a package, the id the library reports must equal the package's id. On a mismatch nothing
    // is registered, which the catalogue lookup below confirms.
    const BundleInfo mismatch =
        loadOne(packageCandidate(freshCopy(), "com.test.package"), {{"OXP_TEST_ID", "com.test.library"}});
    EXPECT_EQ(mismatch.error, "its library is com.test.library, its package com.test.package");
    EXPECT_TRUE(mismatch.effects.empty());
    EXPECT_EQ(core::findEffect("oxp.com.test.library.blur"), nullptr);

    // The same difference for a library under development is fine.
    const BundleInfo development =
        loadOne(developmentCandidate(freshCopy(), "library"), {{"OXP_TEST_ID", "com.test.library"}});
    EXPECT_EQ(development.error, "");
    EXPECT_TRUE(development.loaded);
    EXPECT_EQ(development.version, "1.2");
    EXPECT_FALSE(development.fromPackage);

    // Two bundles of one id in one call: the first loads.
    oxle::testing::ScopedEnv env{{"OXP_TEST_ID", "com.test.twice"}};
    const std::vector<BundleInfo> twice =
        installCandidates({developmentCandidate(freshCopy(), "one"), developmentCandidate(freshCopy(), "two")});
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_TRUE(twice[0].loaded);
    EXPECT_EQ(twice[1].error, "a bundle with the id com.test.twice is already loaded");
    const std::vector<BundleInfo> all = bundles();
    // A refused bundle is listed too, after the one that loaded, so its error can still be shown.
    // The names "one" and "two" tell the entries apart, as the bundle id is the same.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].packageId, "one");
    EXPECT_EQ(all[all.size() - 1].packageId, "two");
}

TEST(Loader, AsksTheEffectForItsOtherFrames) {
    ASSERT_TRUE(loadOne(developmentCandidate(freshCopy(), "frames"), {{"OXP_TEST_ID", "com.test.frames"}}).loaded);
    ASSERT_TRUE(loadOne(developmentCandidate(freshCopy(), "none"),
                        {{"OXP_TEST_ID", "com.test.noframes"}, {"OXP_TEST_MODE", "no-frames"}})
                    .loaded);
    core::SceneEffect effect;
    effect.effect = "oxp.com.test.frames.blur";
    // The plug-in hands these two numbers back as its first two offsets, which shows that the
    // layer time and the frame rate reach it.
    effect.layerTime = 1.5;
    effect.frameRate = 24;
    const core::TemporalHook* hook = core::temporalHookFor(effect.effect);
    ASSERT_NE(hook, nullptr);
    const std::vector<double> offsets = (*hook)(effect);
    // The answer is cut to its first 64 entries, so the last one kept is at index 63.
    ASSERT_EQ(offsets.size(), 64u);  // of the 70 it answered
    EXPECT_EQ(offsets[0], 1.5);
    EXPECT_EQ(offsets[1], 24.0);
    EXPECT_EQ(offsets[63], 63.0);
    effect.effect = "oxp.com.test.noframes.blur";
    // The hook picks the plug-in by the effect id inside the scene effect, not by the id it was
    // fetched with. The same pointer therefore serves the other bundle, and an id nobody
    // registered gives no offsets.
    EXPECT_TRUE((*hook)(effect).empty());
    effect.effect = "oxp.com.test.unknown.blur";
    EXPECT_TRUE((*hook)(effect).empty());
}

// Expects a.so and sub/b.so and nothing more: c.so lies two folders down, d.SO differs in case,
// e.so.txt ends in another extension, and folder.so is a folder. The root that doesn't exist adds
// nothing and stops nothing.
TEST(Loader, FindsLibrariesOneFolderDeep) {
    const auto root = copiesFolder() / "search";
    std::filesystem::create_directories(root / "sub" / "deeper");
    for (const char* name : {"a.so", "sub/b.so", "sub/deeper/c.so", "d.SO", "e.so.txt"})
        std::ofstream(root / name) << "x";
    std::filesystem::create_directories(root / "folder.so");
    EXPECT_EQ(installedLibraries({root.string(), (root / "missing").string()}),
              (std::vector<std::string>{(root / "a.so").string(), (root / "sub" / "b.so").string()}));
}

TEST(Loader, HidesEffectsOfUninstalledPlugins) {
    const BundleInfo info = loadOne(packageCandidate(freshCopy(), "com.test.hide"), {{"OXP_TEST_ID", "com.test.hide"}});
    ASSERT_TRUE(info.loaded);
    EXPECT_FALSE(effectHidden("oxp.com.test.hide.blur"));
    EXPECT_FALSE(uninstalled("com.test.hide"));
    // The mark hides the entries by the id of their package and unloads nothing. This test never
    // takes it back, so it uses an id that the other tests here don't load.
    markUninstalled("com.test.hide");
    EXPECT_TRUE(uninstalled("com.test.hide"));
    EXPECT_TRUE(effectHidden("oxp.com.test.hide.blur"));
    EXPECT_TRUE(modifierHidden("oxp.com.test.hide.probe"));
    EXPECT_FALSE(effectHidden("oxp.com.test.hide.probe"));  // a modifier, not an effect
    // A built-in id is never hidden, even when it reads like the package id.
    markUninstalled("oxle.gaussianBlur");
    EXPECT_FALSE(effectHidden("oxle.gaussianBlur"));
    EXPECT_TRUE(core::findEffect("oxp.com.test.hide.blur"));  // still registered
}

TEST(Loader, MatchNames) {
    EXPECT_EQ(effectMatchName("com.a", "b"), "oxp.com.a.b");
    EXPECT_EQ(paramMatchName("oxp.com.a.b", "c"), "oxp.com.a.b/c");
    EXPECT_TRUE(isOxp("oxp.x"));
    // The prefix includes its dot and must stand at the start: "oxp" has no dot, and "ofx.oxp."
    // has the prefix in the middle.
    EXPECT_FALSE(isOxp("oxp"));
    EXPECT_FALSE(isOxp("ofx.oxp."));
}

// A number property keyed at 2 s (10) and 4 s (30) on a layer whose in
// point is at 1 s, evaluated at 3 s.
struct ModifierFixture : ::testing::Test {
    core::Property numberProperty() const {
        core::Property p;
        p.match = "opacity";
        p.value = 0.0;
        p.keys = {core::Keyframe{core::Time{2 * core::kTicksPerSecond}, 10.0},
                  core::Keyframe{core::Time{4 * core::kTicksPerSecond}, 30.0}};
        return p;
    }
    core::Property pointProperty() const {
        core::Property p;
        p.match = "position";
        p.value = core::Vec2{};
        p.keys = {core::Keyframe{core::Time{2 * core::kTicksPerSecond}, core::Vec2{0, 0}},
                  core::Keyframe{core::Time{4 * core::kTicksPerSecond}, core::Vec2{20, 40}}};
        return p;
    }
    // The two clocks must agree: 3 s of absolute time and 2 s since the in point put the in point
    // at 1 s. Changing one without the other moves the keys the plug-in sees.
    core::ModifierTime time() const {
        core::ModifierTime t;
        t.time = core::Time{3 * core::kTicksPerSecond};
        t.seconds = 2;
        t.span = 10;
        return t;
    }
    // The type must equal the id under which the loader registered the modifier, so a test has to
    // load a bundle with this id first, unless it wants the modifier to be missing.
    core::Modifier modifier(const std::string& bundleId) const {
        core::Modifier m;
        m.type = "oxp." + bundleId + ".probe";
        return m;
    }
};

TEST_F(ModifierFixture, SeesKeysAndValuesOnTheInPointClock) {
    ASSERT_TRUE(loadOne(developmentCandidate(freshCopy(), "probe"), {{"OXP_TEST_ID", "com.test.probe"}}).loaded);
    const core::Modifier m = modifier("com.test.probe");
    // The last key lies 3 s after the in point and holds 30.
    EXPECT_EQ(detail::modifyValue(m, numberProperty(), 1.0, time()), core::Value(3030.0));
    // At 2 s after the in point the point is halfway, rising by 20 per second in y.
    const core::Value point = detail::modifyValue(m, pointProperty(), core::Vec2{1, 1}, time());
    ASSERT_TRUE(std::holds_alternative<core::Vec2>(point));
    EXPECT_NEAR(std::get<core::Vec2>(point).x, 10, 1e-9);
    EXPECT_NEAR(std::get<core::Vec2>(point).y, 20, 1e-6);
    const core::Value color = core::Color{0.5, 0.5, 0.5, 1};
    // A colour, and a modifier that isn't registered, come back unchanged without a call into the
    // plug-in. That is why the timing row below counts two calls although modifyValue ran four
    // times.
    EXPECT_EQ(detail::modifyValue(m, numberProperty(), color, time()), color);
    EXPECT_EQ(detail::modifyValue(modifier("com.test.none"), numberProperty(), 1.0, time()), core::Value(1.0));

    const std::vector<Timing> rows = timings();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const Timing& t) { return t.effect == "Probe"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->key, 0u);
    EXPECT_EQ(row->count, 2u);
    EXPECT_GE(row->maxMs, row->avgMs);
}

TEST_F(ModifierFixture, LeavesTheValueWhenThePluginGivesNoUsableResult) {
    for (const char* mode : {"nan", "fail"}) {
        SCOPED_TRACE(mode);
        // Every mode needs an id of its own, because a second bundle with an id already loaded
        // would be refused and the first one would answer.
        const std::string id = std::string("com.test.modify-") + mode;
        ASSERT_TRUE(
            loadOne(developmentCandidate(freshCopy(), id), {{"OXP_TEST_ID", id.c_str()}, {"OXP_TEST_MODIFY", mode}})
                .loaded);
        // 1.5 is the value passed in; a result that was used would replace it.
        EXPECT_EQ(detail::modifyValue(modifier(id), numberProperty(), 1.5, time()), core::Value(1.5));
    }
    // A bundle that crashed before is not called again.
    ASSERT_TRUE(loadOne(developmentCandidate(freshCopy(), "crashed"), {{"OXP_TEST_ID", "com.test.crashed"}}).loaded);
    detail::Entry* entry = nullptr;
    {
        detail::State& s = detail::state();
        // The lock covers just the lookup in the map. It is released before modifyValue is called,
        // and the entry pointer is used after that, so the entry must stay where it is while its
        // bundle is loaded.
        std::lock_guard lock(s.lock);
        entry = s.modifiers.at("oxp.com.test.crashed.probe");
    }
    // Sets the flag by hand, as a real crash would endanger the test process. The unchanged value
    // alone could also come from a failed call, so the call counter is checked as well.
    entry->bundle->crashed = true;
    EXPECT_EQ(detail::modifyValue(modifier("com.test.crashed"), numberProperty(), 1.5, time()), core::Value(1.5));
    EXPECT_EQ(entry->calls.load(), 0u);
}

TEST_F(ModifierFixture, ModifiersRunOnSeveralThreadsWhileAPluginIsTurnedOn) {
    ASSERT_TRUE(loadOne(developmentCandidate(freshCopy(), "busy"), {{"OXP_TEST_ID", "com.test.busy"}}).loaded);
    // The switch goes by the candidate's package id, "late", and not by the id com.test.late that
    // the library reports. While it is off, installCandidates returns no entry for the candidate,
    // not even one with an error.
    setPluginEnabled("late", false);
    {
        oxle::testing::ScopedEnv env{{"OXP_TEST_ID", "com.test.late"}};
        EXPECT_TRUE(installCandidates({developmentCandidate(freshCopy(), "late")}).empty());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop goes on changing t while the
        // threads run.
        threads.emplace_back([&, t] {
            const core::Modifier m = modifier("com.test.busy");
            const core::Property property = numberProperty();
            for (int i = 0; i < 200; ++i) {
                // Wrong results are added up in an atomic and checked after the join, which gives
                // one failure instead of up to 800.
                if (detail::modifyValue(m, property, 1.0, time()) != core::Value(3030.0)) ++wrong;
                detail::say("Busy", "", static_cast<std::uint64_t>(t + 1), 1, "working", false);
                // The answer is ignored because the plug-in may or may not be registered at this
                // moment; the call is here to read the catalogue while the main thread adds to it.
                effectHidden("oxp.com.test.late.blur");
            }
        });
    }
    {
        // The variable is set a second time because the library is loaded here, when the plug-in
        // is turned on, and the earlier scope has ended.
        oxle::testing::ScopedEnv env{{"OXP_TEST_ID", "com.test.late"}};
        setPluginEnabled("late", true);
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_NE(core::findEffect("oxp.com.test.late.blur"), nullptr);
    EXPECT_NE(core::findModifier("oxp.com.test.late.probe"), nullptr);
}

}  // namespace
}  // namespace oxle::oxp
