/*
 * Checks the lookup that turns a property's match name into its menu of choices, and the
 * ready-made record sets for SVG style, geometry and physics. A lookup hands back a reference to a
 * list, so the tests look at identity and lifetime as well as contents. Menus come from fixed
 * tables, name patterns, rig templates or a hook that a plug-in host answers. The hook is shared
 * state: tests that set it must clear it again.
 */
#include "core/eval/option_tables.h"

#include "core/catalogue/effect_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace oxle::core {
namespace {

using Names = std::vector<std::string>;

// Names must match exactly: a capital letter or a trailing space gives an empty list. Patterns
// take a number of any length shown here, such as slot 3 or 12, but not a letter or nothing in its
// place.
TEST(OptionTables, FixedMenusByMatchName) {
    struct Case {
        const char* match;
        Names names;
    };
    const Case cases[] = {
        {"geometry.shape", {"Cube", "Sphere", "Cylinder", "Cone", "Torus", "Capsule", "Pyramid"}},
        {"text.align", {"Left", "Center", "Right"}},
        {"light.type", {"Directional", "Spot", "Point", "Environment"}},
        {"renderer.engine", {"Oxle's Rasterizer", "Oxle's Raytracer", "Oxle's 2.5D"}},
        {"renderer.aa", {"1x (preview)", "2x (fast)", "4x (final)", "8x (ultra)"}},
        {"camera.dof.range", {"Both Sides", "Behind Focus Only", "In Front of Focus Only"}},
        {"particles.color.mode", {"Solid", "Gradient"}},
        {"physics.ropeEnd", {"Free", "Pinned to Comp", "Attached to Layer"}},
        {"force.explosion.falloff", {"None", "Linear", "Smooth"}},
        {"time.interpolation", {"Off", "Frame Blend", "Optical Flow"}},
        {"proximity.mode", {"Add", "Push Away"}},
        {"motion.curve", {"Linear", "Ease Out", "Ease Out Elastic", "Easy Ease", "Ease In", "Ease In Elastic"}},
        {"voice.model", {"MossFormer2 (best)", "DeepFilterNet3 (fast)"}},
        {"captions.split", {"Word", "Sentence"}},
        // Patterns after the fixed table.
        {"material.edge.surface", {"Color", "Layer", "Preset"}},
        {"material.slot.3.base", {"Original", "Color", "Layer", "Preset"}},
        {"material.slot.12.base", {"Original", "Color", "Layer", "Preset"}},
        {"oneFrame.4.from", {"Start", "End"}},
        {"oneFrame.from", {"Start", "End"}},
        // Names that look close but are not menus.
        {"Renderer.engine", {}},
        {"renderer.engine ", {}},
        {"material.slot.x.base", {}},
        {"material.slot..base", {}},
        {"material.slot.3.color", {}},
        {"oneFrame.4.frame", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.match);
        EXPECT_EQ(enumOptions(c.match), c.names);
    }
    EXPECT_EQ(enumOptions("captions.language").size(), 17u);
    EXPECT_EQ(enumOptions("captions.language").front(), "Auto");
    // Compares addresses: the shape menu is the very list that primitiveNames() returns, so the
    // two cannot drift apart.
    EXPECT_EQ(&enumOptions("geometry.shape"), &primitiveNames());
}

// Equal contents do not imply the same list. Some names share one list object and others have
// their own copy, and the address comparisons fix which is which; merging equal tables would break
// the second check.
TEST(OptionTables, EqualListsStaySeparate) {
    EXPECT_EQ(enumOptions("material.colorMode"), enumOptions("shape.strokeColorMode"));
    EXPECT_NE(&enumOptions("material.colorMode"), &enumOptions("shape.strokeColorMode"));
    EXPECT_EQ(&enumOptions("material.colorMode"), &enumOptions("particles.color.mode"));
    EXPECT_EQ(&enumOptions("material.surface"), &enumOptions("material.edge.surface"));
}

// The pin number is free, but the setting has to be one with a menu: "type" has four choices,
// "amount" has none.
TEST(OptionTables, RigPinSettingsUseTheirTemplates) {
    EXPECT_EQ(enumOptions("rig.pin.2.type"), (Names{"Position", "Starch", "Bend", "Overlap"}));
    EXPECT_TRUE(enumOptions("rig.pin.2.amount").empty());
}

// With the hook cleared, a plug-in name gives an empty list and no error.
TEST(OptionTables, UnknownPluginNameWithoutHostIsEmpty) {
    setParamOptionsHook({});
    EXPECT_TRUE(enumOptions("ofx.some.plugin/choice").empty());
}

// A host whose menu changes between calls, as a plug-in's dynamic menu does.
class PluginMenus : public ::testing::Test {
protected:
    void SetUp() override {
        // Each answer counts up, so the menu text tells which call produced it, and calls_ tells
        // whether the host was asked at all. An empty optional means that the host does not know
        // the name.
        setParamOptionsHook([this](std::uint64_t, std::string_view id) -> std::optional<ParamMenu> {
            if (id != "ofx.p/mode") return std::nullopt;
            ParamMenu menu;
            menu.names = {"Mode " + std::to_string(++calls_)};
            return menu;
        });
    }
    void TearDown() override { setParamOptionsHook({}); }

    int calls_ = 0;
};

// A second lookup of the same name must not overwrite the list that an earlier reference points
// to, even though the host now answers differently.
TEST_F(PluginMenus, AnswerStaysValidAcrossLaterLookups) {
    const Names& first = enumOptions("ofx.p/mode");
    EXPECT_EQ(first, Names{"Mode 1"});
    const Names& second = enumOptions("ofx.p/mode");
    EXPECT_EQ(second, Names{"Mode 2"});
    // The list handed out first still holds what it held.
    EXPECT_EQ(first, Names{"Mode 1"});
    // A name the host does not answer goes on to the later steps.
    EXPECT_TRUE(enumOptions("ofx.p/other").empty());
}

TEST_F(PluginMenus, EachThreadKeepsItsOwnMenus) {
    const Names& mine = enumOptions("ofx.p/mode");
    Names theirs;
    // The result is copied inside the thread, so it does not depend on that thread's storage after
    // it ends. Joining at once keeps the two uses of calls_ apart and makes the numbering certain:
    // 1 here, 2 there.
    std::thread([&] { theirs = enumOptions("ofx.p/mode"); }).join();
    EXPECT_EQ(mine, Names{"Mode 1"});
    EXPECT_EQ(theirs, Names{"Mode 2"});
}

TEST_F(PluginMenus, CatalogueBuildScopeAnswersFromFixedTablesOnly) {
    // Needs a name, because a temporary would end the scope on this same line. While it lives,
    // fixed tables and patterns still answer, but the rig template and the host do not.
    const CatalogueBuildScope scope;
    EXPECT_EQ(enumOptions("time.interpolation").size(), 3u);
    EXPECT_EQ(enumOptions("material.slot.0.base").size(), 4u);
    EXPECT_TRUE(enumOptions("ofx.p/mode").empty());
    EXPECT_TRUE(enumOptions("rig.pin.0.type").empty());
    EXPECT_EQ(calls_, 0);
}

// Compares names in order and checks that the records are plain: no keys, expression or modifiers,
// with expressions left enabled. The size check comes first because the loop indexes both lists
// with one counter.
void expectRecords(const std::vector<Property>& list, const std::vector<std::string>& matches) {
    ASSERT_EQ(list.size(), matches.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(matches[i]);
        EXPECT_EQ(list[i].match, matches[i]);
        EXPECT_TRUE(list[i].keys.empty());
        EXPECT_TRUE(list[i].expression.empty());
        EXPECT_TRUE(list[i].expressionEnabled);
        EXPECT_TRUE(list[i].modifiers.empty());
    }
}

// The order matters beyond this test: the next one picks records by position, for example 18 for
// gravity scale.
TEST(OptionSets, RecordsInOrder) {
    expectRecords(svgStyleOptions(), {"svg.originalColor", "shape.fillColor"});
    expectRecords(geometryOptions(), {"geometry.depth", "geometry.bevelWidth", "geometry.bevelDepth",
                                      "geometry.bevelSegments", "geometry.bevelProfile"});
    expectRecords(
        physicsOptions(),
        {"physics.rope", "physics.letters", "physics.ropeLink", "physics.ropeStiffness", "physics.ropeStart",
         "physics.ropeStartLayer", "physics.ropeEnd", "physics.ropeEndLayer", "physics.bodyType", "physics.shape",
         "physics.density", "physics.friction", "physics.bounciness", "physics.startFrame", "physics.velocity",
         "physics.spin", "physics.airResistance", "physics.fixedRotation", "physics.gravityScale"});
}

TEST(OptionSets, ValuesAndRanges) {
    // The reference is kept past the call, so the function has to return a list that lives on.
    const Property& segments = geometryOptions()[3];
    EXPECT_EQ(segments.name, "Bevel Segments");
    EXPECT_EQ(segments.value, Value{8.0});
    EXPECT_EQ(segments.min, 1.0);
    EXPECT_EQ(segments.max, 24.0);
    const Property& depth = geometryOptions()[0];
    EXPECT_EQ(depth.value, Value{0.0});
    EXPECT_EQ(depth.min, 0.0);
    EXPECT_FALSE(depth.max.has_value());
    // The bevel profile is a menu choice, so its zero is an integer, while depth and segments hold
    // doubles.
    EXPECT_EQ(geometryOptions()[4].value, Value{std::int64_t{0}});

    const Property& gravity = physicsOptions()[18];
    EXPECT_EQ(gravity.name, "Gravity Scale");
    EXPECT_EQ(gravity.min, -10.0);
    EXPECT_EQ(gravity.max, 10.0);
    EXPECT_EQ(physicsOptions()[5].value, Value{std::int64_t{0}});  // a layer id, none
    EXPECT_EQ(physicsOptions()[14].value, Value(Vec2{0, 0}));
    EXPECT_EQ(physicsOptions()[11].value, Value{0.4});
    EXPECT_EQ(svgStyleOptions()[0].value, Value{true});
    EXPECT_EQ(svgStyleOptions()[1].value, Value(Color{1, 1, 1, 1}));
}

}  // namespace
}  // namespace oxle::core
