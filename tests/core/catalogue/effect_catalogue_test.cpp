/*
 * Checks how the process-wide catalogue registers effects and answers lookups for effects,
 * parameters, groups, menus and names. A small set of test effects is registered once and stays
 * for the rest of the process, so each test adds ids of its own under "test.". The plug-in hooks
 * are global too, and the fixture clears them after each of its tests. Later tests cover
 * registration itself: derived drag steps, added mask rows, dropped duplicates and entries that
 * keep their address while another thread reads. The remaining ones check small helpers by worked
 * numbers.
 */
#include "core/catalogue/effect_catalogue.h"

#include "core/catalogue/effect_registry.h"
#include "core/catalogue/param_builders.h"
#include "core/model/project.h"
#include "core/catalogue/masks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace oxle::core {
namespace {

using builders::check;
using builders::num;
using builders::pick;

// A small hand-made catalogue, registered once into the process-wide one.
// Its ids start with "test." so they never meet a built-in id.
EffectDesc effect(std::string id, std::string name, EffectKind kind, bool filter) {
    // Fields not set here keep their defaults, and the parameter list starts empty for the caller
    // to fill.
    EffectDesc e;
    e.id = std::move(id);
    e.name = std::move(name);
    e.category = "Test";
    e.kind = kind;
    e.isFilter = filter;
    return e;
}

void registerTestCatalogue() {
    // A static local is initialised once, however often SetUp calls this function, so the test
    // effects are registered a single time per process.
    static const bool done = [] {
        EffectDesc blur = effect("test.blur", "Test Blur", EffectKind::Effect, true);
        blur.params.push_back(num("test.amount", "Amount", 0, 0, 1000, 1));
        blur.params.push_back(check("test.separate", "Separate", false));
        blur.params.push_back(pick("test.mode", "Mode", {"A", "B", "C"}, 0));
        // These are sort keys, one for each option, not positions. For A, B and C they give the
        // display order B, A, C: B has the lowest key, and A stays before C because their keys are
        // equal.
        blur.params.back().optionOrder = {2, 0, 2};
        blur.params.push_back(num("test.shared", "Shared", 0, 0, 1, 2, "First"));

        EffectDesc other = effect("test.other", "Test Other", EffectKind::Effect, false);
        // The same parameter id as in the first effect but with another group, so a lookup by id
        // reveals which of the two it found.
        other.params.push_back(num("test.shared", "Shared", 0, 0, 1, 2, "Second"));
        EffectParamDesc font;
        font.id = "test.font";
        font.label = "Font";
        font.defaultValue = std::string("a");
        font.options = {"Alpha"};
        // Two values but only one name, which leaves "b" without a label for the text menu test.
        font.optionValues = {"a", "b"};
        other.params.push_back(font);

        // Shares blur's id but differs in name and has no parameters, so it would be noticed at
        // once if it replaced or joined the first entry.
        EffectDesc sameId = blur;
        sameId.name = "Not Registered";
        sameId.params.clear();
        // The order matters: blur comes first and must win both the duplicate effect id and the
        // shared parameter id. The empty second list means that no slider ranges are given.
        registerEffects({blur, other, sameId}, {});
        return true;
    }();
    (void)done;
}

class EffectCatalogue : public ::testing::Test {
protected:
    void SetUp() override { registerTestCatalogue(); }
    void TearDown() override {
        // Hooks outlive the test that sets them. Without this reset, the menu hook would go on
        // answering for instance 7 in later tests.
        setParamOptionsHook({});
        setParamVisibilityHook({});
    }
};

TEST_F(EffectCatalogue, FindEffectGivesTheFirstExactMatch) {
    const EffectDesc* blur = findEffect("test.blur");
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->name, "Test Blur");  // the later descriptor with the same id was dropped
    // Near misses on each side: empty, one letter short, one letter long, different case and an
    // unknown id.
    for (const char* id : {"", "test.blu", "test.blurx", "Test.blur", "oxle.nothing"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(findEffect(id), nullptr);
    }
    bool listed = false;
    // Compares addresses, so findEffect has to return the catalogue's own entry and not a copy.
    // The loop variable must stay a reference for this to work.
    for (const EffectDesc& e : builtinEffects()) listed = listed || &e == blur;
    EXPECT_TRUE(listed);
}

TEST_F(EffectCatalogue, FindEffectParamGivesTheFirstMatchInCatalogueOrder) {
    const EffectParamDesc* shared = findEffectParam("test.shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(shared->group, "First");
    EXPECT_EQ(findEffectParam(""), nullptr);
    EXPECT_EQ(findEffectParam("test.share"), nullptr);
    EXPECT_EQ(findEffectParam("test.sharedX"), nullptr);
}

TEST_F(EffectCatalogue, RigPinIdsResolveThroughTheirTemplate) {
    const EffectParamDesc* type = findEffectParam("rig.pin.0.type");
    ASSERT_NE(type, nullptr);
    // The pin number is dropped to find the descriptor, so its id reads "rig.pin.type" and not the
    // id that was asked for.
    EXPECT_EQ(type->id, "rig.pin.type");
    EXPECT_EQ(type->label, "Type");
    // Every pin uses the same descriptor object, so the pin number cannot be read back from the
    // result.
    EXPECT_EQ(findEffectParam("rig.pin.7.swaySpeed"), findEffectParam("rig.pin.0.swaySpeed"));
    // In turn: a pin that is not a number, a negative one, an empty one, no parameter after the
    // number, and a parameter that pins do not have.
    for (const char* id : {"rig.pin.x.type", "rig.pin.-1.type", "rig.pin..type", "rig.pin.3", "rig.pin.0.bogus"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(findEffectParam(id), nullptr);
    }
}

TEST_F(EffectCatalogue, ParamGroups) {
    // Pin ids count from 0 and the group names from 1, so pin 2 belongs to "Pin 3".
    EXPECT_STREQ(effectParamGroup("rig.pin.2.position"), "Pin 3");
    EXPECT_STREQ(effectParamGroup("test.shared"), "First");
    // Null covers both a known parameter without a group and, on the next line, an unknown id; a
    // caller cannot tell the two apart by this result.
    EXPECT_EQ(effectParamGroup("test.amount"), nullptr);
    EXPECT_EQ(effectParamGroup("test.unknown"), nullptr);
}

TEST_F(EffectCatalogue, MenusComeFromTheHookFirstThenTheDescriptor) {
    EXPECT_FALSE(effectParamMenu(1, "test.separate"));  // a switch has no menu
    EXPECT_FALSE(effectParamMenu(1, "test.unknown"));
    const std::optional<ParamMenu> mode = effectParamMenu(1, "test.mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->names, (std::vector<std::string>{"A", "B", "C"}));
    // The menu passes the keys on as they were registered; sorting by them is left to
    // menuDisplayOrder.
    EXPECT_EQ(mode->order, (std::vector<std::int32_t>{2, 0, 2}));
    const std::optional<ParamMenu> pinType = effectParamMenu(1, "rig.pin.3.type");
    ASSERT_TRUE(pinType);
    EXPECT_EQ(pinType->names.size(), 4u);

    // Asked before a hook is set: the plug-in query has no answer even though the descriptor has a
    // menu for this id.
    EXPECT_FALSE(pluginParamOptions(7, "test.mode"));
    // Answers for a single pair of instance and parameter. Returning nullopt elsewhere is what
    // lets effectParamMenu fall back to the descriptor.
    setParamOptionsHook([](std::uint64_t instance, std::string_view id) -> std::optional<ParamMenu> {
        if (instance == 7 && id == "test.mode") return ParamMenu{{"Plug-in"}, {}, {}};
        return std::nullopt;
    });
    EXPECT_EQ(effectParamMenu(7, "test.mode")->names, std::vector<std::string>{"Plug-in"});
    EXPECT_EQ(pluginParamOptions(7, "test.mode")->names, std::vector<std::string>{"Plug-in"});
    EXPECT_EQ(effectParamMenu(8, "test.mode")->names.size(), 3u);  // no answer: the descriptor's menu
    EXPECT_FALSE(pluginParamOptions(8, "test.mode"));
}

TEST(MenuDisplayOrder, SortsStablyByKeyWhenEveryEntryHasOne) {
    struct Case {
        std::size_t names;
        std::vector<std::int32_t> order;
        std::vector<std::uint64_t> expected;
    };
    // Keys 2, 0, 2, 1 give the indices 1, 3, 0, 2: key 0, then key 1, then the two entries with
    // key 2 in their original order. With three names and only two keys the keys are ignored and
    // the order stays 0, 1, 2.
    const Case cases[] = {
        {3, {2, 0, 2}, {1, 0, 2}},
        {4, {2, 0, 2, 1}, {1, 3, 0, 2}},
        {3, {2, 0}, {0, 1, 2}},
        {3, {}, {0, 1, 2}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        ParamMenu menu;
        // The names are all alike because only their count matters to the order.
        menu.names.assign(c.names, "x");
        menu.order = c.order;
        EXPECT_EQ(menuDisplayOrder(menu), c.expected);
    }
}

// The value's position in the value list selects the name: "a" is at 0 and gives "Alpha", while
// "b" is at 1, where no name exists. Wherever no name is found, the value itself is returned.
TEST_F(EffectCatalogue, TextMenuLabelNamesKnownValuesOnly) {
    EXPECT_EQ(textMenuLabel(1, "test.font", "a"), "Alpha");
    EXPECT_EQ(textMenuLabel(1, "test.font", "b"), "b");  // a value without a name
    EXPECT_EQ(textMenuLabel(1, "test.font", "z"), "z");
    EXPECT_EQ(textMenuLabel(1, "test.unknown", "a"), "a");
    EXPECT_EQ(textMenuLabel(1, "test.mode", "A"), "A");  // a menu without value texts
}

// The order is the instance's own name, the catalogue's name, the label saved with the instance
// and finally the effect id. The saved label thus matters only once the effect is no longer in the
// catalogue.
TEST_F(EffectCatalogue, DisplayNameFallsBackInOrder) {
    struct Case {
        const char* name;
        const char* effect;
        const char* label;
        const char* expected;
    };
    const Case cases[] = {
        {"Mine", "test.blur", "Saved", "Mine"},
        {"", "test.blur", "Saved", "Test Blur"},
        {"", "plugin.gone", "Saved", "Saved"},
        {"", "plugin.gone", "", "plugin.gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EffectInstance instance;
        instance.name = c.name;
        instance.effect = c.effect;
        instance.label = c.label;
        EXPECT_EQ(effectDisplayName(instance), c.expected);
    }
}

TEST(LayerSizeDefault, ScalesByModeAndIgnoresNonPoints) {
    EffectParamDesc p;
    p.defaultValue = Vec2{0.5, 0.5};
    p.layerSizeMode = 1;
    // Mode 1 scales each axis by its own side: 0.5 * 1920 = 960 and 0.5 * 1080 = 540.
    EXPECT_EQ(layerSizeDefault(p, {1920, 1080}), (Vec2{960, 540}));
    p.layerSizeMode = 2;
    // Mode 2 uses one length for both axes, here 0.5 * 1080 = 540, so the result stays square on a
    // wide layer.
    EXPECT_EQ(layerSizeDefault(p, {1920, 1080}), (Vec2{540, 540}));
    EXPECT_EQ(layerSizeDefault(p, {300, 300}), (Vec2{150, 150}));
    // A plain number has no axes to scale, so the result is a zero point rather than an error.
    p.defaultValue = 0.5;
    EXPECT_EQ(layerSizeDefault(p, {1920, 1080}), (Vec2{0, 0}));
}

TEST(LinkedSizes, KeepTheProportion) {
    // The second argument is the edited axis and the third its new size: width 200 to 50 is a
    // quarter, so height 100 becomes 25.
    EXPECT_EQ(masks::linkedSizeFrom({200, 100}, 0, 50), (Vec2{50, 25}));
    // An old size of 0 gives no ratio to keep, so the other axis takes the new value as well.
    EXPECT_EQ(masks::linkedSizeFrom({0, 100}, 0, 50), (Vec2{50, 50}));
    EXPECT_EQ(masks::linkedSizeFrom({200, 100}, 1, 50), (Vec2{100, 50}));
    // Here the new size comes as a whole and the last argument tells which axis was edited. The
    // other axis is worked out from the old proportion: 100 * 100 / 200 = 50.
    EXPECT_EQ(masks::linkedSize({200, 100}, {100, 100}, 0), (Vec2{100, 50}));
    EXPECT_EQ(masks::linkedSize({200, 100}, {200, 200}, 1), (Vec2{400, 200}));
    EXPECT_EQ(masks::linkedSize({200, 0}, {200, 30}, 1), (Vec2{30, 30}));
}

TEST(KeepString, EqualTextsShareOnePointer) {
    const char* a = keepString("group/sub");
    // The joined string has a buffer of its own, so an equal pointer can only come from looking
    // the text up by its content.
    EXPECT_EQ(keepString(std::string("group/") + "sub"), a);
    const char* b = keepString("other");
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "group/sub");
    EXPECT_STREQ(b, "other");
    EXPECT_STREQ(keepString(""), "");
}

TEST(EffectDragStep, FollowsTheOneTwoFiveRule) {
    struct Case {
        double span;
        std::int32_t decimals;
        double step;
    };
    const Case cases[] = {
        {50, 1, 0.2},
        {4, 0, 0.01},
        {360, 0, 1},
        {2, 3, 0.005},
        {29.9, 2, 0.1},
        {1, 3, 0.002},
        {10, 2, 0.02},
        {10, 1, 0.1},
        {495, -1, 2},
        {3000, 0, 10},
        {0, 1, 0},
        {-5, 1, 0},
        {std::numeric_limits<double>::quiet_NaN(), 1, 0},
        {std::numeric_limits<double>::infinity(), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.span);
        EXPECT_DOUBLE_EQ(effectDragStep(c.span, c.decimals), c.step);
    }
}

// The fixed name also serves the growth test, whose reader takes any other name as a sign of an
// incomplete entry.
EffectDesc pluginEffect(std::string id, EffectKind kind, bool filter) {
    return effect(std::move(id), "Plug-in", kind, filter);
}

TEST(RegisterEffects, DerivesDragStepsFromRanges) {
    EffectDesc e = pluginEffect("test.plugin.steps", EffectKind::Effect, false);
    EffectParamDesc two;
    two.id = "test.plugin.two";
    two.defaultValue = 0.0;
    two.decimals = 2;
    // The variants are copied from the first parameter, so each differs only in what is set after
    // the copy.
    EffectParamDesc one = two;
    one.id = "test.plugin.one";
    one.decimals = 1;
    EffectParamDesc reversed = two;
    reversed.id = "test.plugin.reversed";
    reversed.min = 0.0;
    reversed.max = 4.0;
    EffectParamDesc own = two;
    own.id = "test.plugin.own";
    own.dragStep = 3;
    EffectParamDesc wide = two;
    wide.id = "test.plugin.wide";
    wide.min = 0.0;
    wide.max = 1'000'000.0;
    // Gets a range below but holds a switch, and a step is derived only for number parameters.
    EffectParamDesc notFloat = two;
    notFloat.id = "test.plugin.flag";
    notFloat.defaultValue = false;
    e.params = {two, one, reversed, own, wide, notFloat};
    // Ranges are matched to parameters by id, as low and high end. "wide" has no entry, so its own
    // limits decide, and a span of 1,000,000 gives no step.
    registerEffects({e}, {{"test.plugin.two", 0, 10},
                          {"test.plugin.one", 0, 10},
                          {"test.plugin.reversed", 10, 0},
                          {"test.plugin.own", 0, 10},
                          {"test.plugin.flag", 0, 10}});
    // Read back from the catalogue, because registration works on a copy and leaves the local
    // descriptor as it was.
    const EffectDesc* found = findEffect("test.plugin.steps");
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->params.size(), 6u);
    EXPECT_DOUBLE_EQ(found->params[0].dragStep, 0.02);
    EXPECT_DOUBLE_EQ(found->params[1].dragStep, 0.1);
    EXPECT_DOUBLE_EQ(found->params[2].dragStep, 0.01);  // the reversed range is ignored; its own 0..4 decides
    EXPECT_DOUBLE_EQ(found->params[3].dragStep, 3);
    EXPECT_DOUBLE_EQ(found->params[4].dragStep, 0);
    EXPECT_DOUBLE_EQ(found->params[5].dragStep, 0);
}

TEST(RegisterEffects, FiltersGetTheEffectMaskWithoutConditions) {
    // The filter flag alone is not enough: sound, 3D and physics effects are flagged here too and
    // still must get no mask rows.
    registerEffects({pluginEffect("test.plugin.filter", EffectKind::Effect, true),
                     pluginEffect("test.plugin.style", EffectKind::LayerStyle, true),
                     pluginEffect("test.plugin.plain", EffectKind::Effect, false),
                     pluginEffect("test.plugin.sound", EffectKind::Sound, true),
                     pluginEffect("test.plugin.3d", EffectKind::ThreeD, true),
                     pluginEffect("test.plugin.physics", EffectKind::Physics, true)},
                    {});
    for (const char* id : {"test.plugin.filter", "test.plugin.style"}) {
        SCOPED_TRACE(id);
        const EffectDesc* e = findEffect(id);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->params.size(), 4u);
        const char* ids[] = {"effect.mask", "effect.maskChannel", "effect.maskInvert", "effect.opacity"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(e->params[i].id, ids[i]);
            EXPECT_STREQ(e->params[i].group, "Effect Mask");
            // Effects registered this way get the mask rows without conditions, whereas the
            // built-in effects hide channel and invert until a mask layer is picked.
            EXPECT_EQ(e->params[i].condition, nullptr);
        }
        EXPECT_TRUE(e->params[0].layerPicker);
        EXPECT_EQ(e->params[1].options, (std::vector<std::string>{"Alpha", "Luma"}));
        EXPECT_EQ(e->params[3].defaultValue, Value(100.0));
        EXPECT_DOUBLE_EQ(e->params[3].dragStep, 0.2);
    }
    for (const char* id : {"test.plugin.plain", "test.plugin.sound", "test.plugin.3d", "test.plugin.physics"}) {
        SCOPED_TRACE(id);
        ASSERT_NE(findEffect(id), nullptr);
        EXPECT_TRUE(findEffect(id)->params.empty());
    }
    for (const char* id : {"oxle.rigging", "oxle.rectMask", "oxle.polyMask", "oxle.duplicate", "oxle.circleMask"}) {
        SCOPED_TRACE(id);
        EffectDesc mask = pluginEffect(id, EffectKind::Effect, true);
        // Called directly on a local descriptor, so nothing is registered under these ids. They
        // are exempt from the mask rows even when flagged as filters.
        addEffectMask(mask);
        EXPECT_TRUE(mask.params.empty());
    }
}

TEST(RegisterEffects, DescriptorsNeverMoveWhileTheCatalogueGrows) {
    registerEffects({pluginEffect("test.grow.first", EffectKind::Effect, false)}, {});
    // The addresses are taken before the growth and compared by index afterwards, which checks
    // both that entries stay in place and that their order is kept.
    std::vector<const EffectDesc*> held;
    for (const EffectDesc& e : builtinEffects()) held.push_back(&e);
    const EffectDesc* first = findEffect("test.grow.first");
    // Placed before the thread starts: a fatal assertion returns from the test, and destroying a
    // thread that has not been joined ends the program.
    ASSERT_NE(first, nullptr);

    // A reader on another thread walks the catalogue while it grows well past
    // its reserved room; every entry it sees must be complete.
    std::atomic<bool> stop{false};
    // The reader only raises this flag, and the main thread judges it after the join.
    std::atomic<bool> sawBroken{false};
    std::thread reader([&] {
        while (!stop.load()) {
            for (const EffectDesc& e : builtinEffects()) {
                // An entry seen too early would have an empty id, or a growth id without its full
                // name.
                if (e.id.empty() || (e.id.starts_with("test.grow.") && e.name != "Plug-in")) sawBroken = true;
            }
        }
    });
    constexpr int kMany = 1200;
    for (int i = 0; i < kMany; ++i) {
        // One call per effect, so the catalogue grows in 1200 separate steps while the reader is
        // walking it.
        registerEffects({pluginEffect("test.grow." + std::to_string(i), EffectKind::Effect, false)}, {});
    }
    // Has to come before the join, since the reader loops until it sees this flag.
    stop = true;
    reader.join();
    EXPECT_FALSE(sawBroken);

    const EffectList all = builtinEffects();
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(&all[i], held[i]);
    EXPECT_EQ(findEffect("test.grow.first"), first);
    const EffectDesc* last = findEffect("test.grow." + std::to_string(kMany - 1));
    ASSERT_NE(last, nullptr);
    // New effects are appended, so the one registered last, "test.grow.1199", is the final entry.
    EXPECT_EQ(&all[all.size() - 1], last);
}

}  // namespace
}  // namespace oxle::core
