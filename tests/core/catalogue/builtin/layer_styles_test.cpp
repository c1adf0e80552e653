/*
 * Checks the layer style effects: gradient, shadows, heatmap, bevel, stroke, glass, box and glow.
 * Settings are applied to an effect and the hidden rows compared with a table, drag steps are
 * looked up by parameter id, and the category's own range and condition rows are matched against
 * its effects. The final test pins descriptor facts, including menus that must stay alike and
 * pairs of parameters that differ only in group or in kind of point. No test depends on another.
 */
#include "core/catalogue/builtin/categories.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/model/project.h"

#include "support/hidden_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using testing_rows::Changes;
using testing_rows::hiddenRows;

// The changes start from the effect's defaults, so an empty list of changes tests the state of a
// newly added effect.
struct LayerStylesVisibilityCase {
    const char* label;
    const char* effect;
    Changes changes;
    std::vector<std::string> hidden;  // own parameters, in row order
};

TEST(LayerStyleEffects, RowsShowByTheirSettings) {
    // The gradient rows fall into five groups, and each value of gradient.type shows one group and
    // hides the other four. Naming the groups once keeps the five cases in step when a row is
    // added.
    const std::vector<std::string> solid = {"gradient.color"};
    const std::vector<std::string> horizontal = {"gradient.left", "gradient.right"};
    const std::vector<std::string> vertical = {"gradient.top", "gradient.bottom"};
    const std::vector<std::string> corners = {"gradient.topLeft", "gradient.topRight", "gradient.bottomLeft",
                                              "gradient.bottomRight"};
    const std::vector<std::string> stops = {"gradient.shape", "gradient.start",  "gradient.end",   "gradient.colors",
                                            "gradient.space", "gradient.offset", "gradient.repeat"};
    // Appends the parts in the order given. They have to be passed in row order, since the result
    // is compared element by element.
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The groups hold 1, 2, 2, 4 and 7 rows. The default type shows the stops, so 1 + 2 + 2 + 4 =
    // 9 rows hide, while type 1 shows left and right and hides the other 14. The real shadow swaps
    // one position row for the other, so exactly one of the two is hidden in either light mode.
    // Heatmap palettes 6 and 7 sit on both sides of the condition: only 7 shows the colours.
    const std::vector<LayerStylesVisibilityCase> cases = {
        {"gradient default", "oxle.gradient", {}, join({solid, horizontal, vertical, corners})},
        {"gradient solid",
         "oxle.gradient",
         {{"gradient.type", std::int64_t{0}}},
         join({horizontal, vertical, corners, stops})},
        {"gradient horizontal",
         "oxle.gradient",
         {{"gradient.type", std::int64_t{1}}},
         join({solid, vertical, corners, stops})},
        {"gradient vertical",
         "oxle.gradient",
         {{"gradient.type", std::int64_t{2}}},
         join({solid, horizontal, corners, stops})},
        {"gradient four corner",
         "oxle.gradient",
         {{"gradient.type", std::int64_t{3}}},
         join({solid, horizontal, vertical, stops})},
        {"real shadow fixed light", "oxle.realShadow", {}, {"realShadow.position"}},
        {"real shadow moving light",
         "oxle.realShadow",
         {{"realShadow.light", std::int64_t{1}}},
         {"realShadow.compPosition"}},
        {"heatmap named palette", "oxle.heatmap", {{"heatmap.palette", std::int64_t{6}}}, {"heatmap.colors"}},
        {"heatmap default palette", "oxle.heatmap", {}, {"heatmap.colors"}},
        {"heatmap custom palette", "oxle.heatmap", {{"heatmap.palette", std::int64_t{7}}}, {}},
        {"bevel default", "oxle.bevelEmboss", {}, {}},
        {"bevel no highlight",
         "oxle.bevelEmboss",
         {{"bevel.highlight", false}},
         {"bevel.highlightMode", "bevel.highlightColor", "bevel.highlightOpacity"}},
        {"bevel no shadow",
         "oxle.bevelEmboss",
         {{"bevel.shadow", false}},
         {"bevel.shadowMode", "bevel.shadowColor", "bevel.shadowOpacity"}},
        {"drop shadow", "oxle.dropShadow", {}, {}},
        {"liquid glass", "oxle.liquidGlass", {}, {}},
        {"stroke", "oxle.stroke", {}, {}},
        {"background box", "oxle.backgroundBox", {}, {}},
        {"layer glow", "oxle.layerGlow", {}, {}},
    };
    for (const LayerStylesVisibilityCase& c : cases) {
        SCOPED_TRACE(c.label);
        const EffectDesc* effect = findEffect(c.effect);
        ASSERT_NE(effect, nullptr);
        // Compares ids and order, so moving a row within an effect can fail this even when the
        // same rows hide.
        EXPECT_EQ(hiddenRows(*effect, c.changes, LayerKind::Solid), c.hidden);
    }
}

TEST(LayerStyleEffects, DragStepsComeFromSliderRanges) {
    struct StepCase {
        const char* id;
        double step;
    };
    // Parameters with a row take their step from it, whatever their bounds. Without a row the
    // bounds must span less than 100: stroke.opacity spans exactly 100 and gets none.
    const StepCase cases[] = {
        {"bevel.highlightOpacity", 0.002},     // row 0 to 1 inside bounds -2 to 2
        {"dropShadow.distance", 0.2},          // 0 to 100, 1 decimal
        {"liquidGlass.zoom", 0.5},             // -100 to 100
        {"bevel.depth", 2},                    // 1 to 1000
        {"gradient.offset", 0.005},            // -1 to 1, 3 decimals
        {"realShadow.samples", 0.5},           // 1 to 200, 0 decimals: no lower bound
        {"heatmap.radius", 0.005},             // 0.05 to 2
        {"heatmap.displaceComplexity", 0.02},  // 1 to 8, 0 decimals
        {"stroke.size", 0},                    // no row, bounds spanning 500
        {"stroke.opacity", 0},                 // no row, bounds spanning exactly 100
        {"box.roundness", 0},
        {"box.paddingX", 0},
        {"dropShadow.direction", 0},  // an angle without a row
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.id);
        const EffectParamDesc* p = findEffectParam(c.id);
        ASSERT_NE(p, nullptr);
        EXPECT_DOUBLE_EQ(p->dragStep, c.step);
    }
}

TEST(LayerStyleEffects, RangeRowsAndConditionsNameOwnParameters) {
    // A row whose id no parameter of these effects has would silently do nothing.
    const builtin::Category c = builtin::layerStyles();
    // Takes a string_view so that the ids of both row types can be passed, and looks no further
    // than this category's effects.
    const auto owns = [&](std::string_view id) {
        for (const EffectDesc& e : c.effects) {
            for (const EffectParamDesc& p : e.params) {
                if (p.id == id) return true;
            }
        }
        return false;
    };
    for (const builtin::RangeRow& r : c.ranges) EXPECT_TRUE(owns(r.id)) << r.id;
    // Conditions are checked by the row they control; a failure prints that id and the loop goes
    // on.
    for (const builtin::ConditionRow& r : c.conditions) EXPECT_TRUE(owns(r.id)) << r.id;
}

TEST(LayerStyleEffects, DescriptorDetails) {
    const EffectParamDesc* highlightMode = findEffectParam("bevel.highlightMode");
    const EffectParamDesc* shadowMode = findEffectParam("bevel.shadowMode");
    ASSERT_NE(highlightMode, nullptr);
    ASSERT_NE(shadowMode, nullptr);
    // Stops the test before the options are indexed by the defaults.
    ASSERT_EQ(highlightMode->options.size(), 22u);
    // Both menus must list the same modes in the same order, so an index means the same in either
    // one.
    EXPECT_EQ(shadowMode->options, highlightMode->options);
    // Looks the default up by name instead of pinning its number, so the menu may be reordered as
    // long as the default moves along. std::get throws if the default is not an integer.
    EXPECT_EQ(highlightMode->options[std::get<std::int64_t>(highlightMode->defaultValue)], "Screen");
    EXPECT_EQ(shadowMode->options[std::get<std::int64_t>(shadowMode->defaultValue)], "Multiply");
    EXPECT_EQ(highlightMode->options.back(), "Divide");

    for (const char* id : {"bevel.highlightOpacity", "bevel.shadowOpacity"}) {
        SCOPED_TRACE(id);
        const EffectParamDesc* p = findEffectParam(id);
        ASSERT_NE(p, nullptr);
        // The bounds are wider than the slider row, which runs from 0 to 1, so values outside the
        // slider stay valid.
        EXPECT_EQ(p->min, -2.0);
        EXPECT_EQ(p->max, 2.0);
    }

    const EffectParamDesc* compPosition = findEffectParam("realShadow.compPosition");
    const EffectParamDesc* position = findEffectParam("realShadow.position");
    ASSERT_NE(compPosition, nullptr);
    ASSERT_NE(position, nullptr);
    // The two positions are different kinds of point, which is why the effect keeps both and shows
    // one at a time.
    EXPECT_TRUE(compPosition->compPoint);
    EXPECT_FALSE(compPosition->point);
    EXPECT_TRUE(position->point);
    // A point default may be negative; it is not confined to 0 to 1.
    EXPECT_EQ(position->defaultValue, Value(Vec2{-0.45, -0.3}));

    const EffectParamDesc* colors = findEffectParam("heatmap.colors");
    ASSERT_NE(colors, nullptr);
    EXPECT_TRUE(colors->gradient);
    EXPECT_STREQ(colors->group, "Color");
    // Any string passes, so the palette text can change freely.
    EXPECT_TRUE(std::holds_alternative<std::string>(colors->defaultValue));

    const EffectParamDesc* type = findEffectParam("gradient.type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->defaultValue, Value(std::int64_t{4}));  // "Gradient"

    // Shared labels are told apart by id and group.
    const EffectParamDesc* inner = findEffectParam("heatmap.innerSize");
    const EffectParamDesc* outer = findEffectParam("heatmap.outerSize");
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    // With equal labels the group is what tells the two rows apart on screen, so it must differ.
    EXPECT_EQ(inner->label, outer->label);
    EXPECT_STREQ(inner->group, "Inner Glow");
    EXPECT_STREQ(outer->group, "Outer Glow");

    for (const char* id : {"stroke.opacity", "box.roundness", "box.opacity"}) {
        const EffectParamDesc* p = findEffectParam(id);
        // Prints the id in the message itself, as this loop sets no trace.
        ASSERT_NE(p, nullptr) << id;
        EXPECT_STREQ(p->unit, " %") << id;
    }
}

}  // namespace
}  // namespace oxle::core
