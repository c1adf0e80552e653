/*
 * Checks the generator and light effects, both as assembled in the catalogue and as raw category
 * tables. One test applies settings to an effect and compares the rows that hide, and another
 * compares drag steps with expected numbers. A third walks the range and condition rows of the
 * category and demands that each names a parameter of the category's own effects. The last one
 * pins single descriptor facts such as units, defaults and missing bounds. The tests keep no state
 * between them.
 */
#include "core/catalogue/builtin/categories.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/model/gradient.h"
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

// One row of the visibility table: the changes are laid over the effect's defaults, and the hidden
// list must match exactly, in content and in order.
struct VisibilityCase {
    const char* label;
    const char* effect;
    Changes changes;
    std::vector<std::string> hidden;  // own parameters, in row order
};

TEST(GeneratorsLightEffects, RowsShowByTheirSettings) {
    // Typed constants, because a Value should hold a menu index as std::int64_t. The shimmer case
    // sets lightrays.mode to zero outright instead of relying on the default.
    const std::int64_t zero = 0;
    const std::int64_t one = 1;
    // The four flare cases cover both controls together. flare.occluder follows flare.occlusion
    // alone, while flare.occlusionRadius also needs the point source: with source 1 and occlusion
    // on, the occluder shows but the radius stays hidden. In "glow every option" the luma
    // threshold is switched off while the other switches go on, so glow.threshold is the one row
    // left hidden. The liquid flow colours show for preset 9 and stay hidden for 8.
    const std::vector<VisibilityCase> cases = {
        {"liquid flow default preset",
         "oxle.liquidFlow",
         {},
         {"liquidFlow.color1", "liquidFlow.color2", "liquidFlow.color3"}},
        {"liquid flow custom colours", "oxle.liquidFlow", {{"liquidFlow.preset", std::int64_t{9}}}, {}},
        {"liquid flow another preset",
         "oxle.liquidFlow",
         {{"liquidFlow.preset", std::int64_t{8}}},
         {"liquidFlow.color1", "liquidFlow.color2", "liquidFlow.color3"}},
        {"noise field uniform", "oxle.noiseField", {}, {"noiseField.densityX", "noiseField.densityY"}},
        {"noise field per axis", "oxle.noiseField", {{"noiseField.uniform", false}}, {"noiseField.density"}},
        {"grid default", "oxle.grid", {}, {"grid.sizeLinked"}},
        {"grid linked", "oxle.grid", {{"grid.sizeLinked", true}}, {"grid.sizeLinked"}},
        {"light sweep default", "oxle.lightSweep", {}, {}},
        {"light sweep no edge",
         "oxle.lightSweep",
         {{"lightSweep.edge", false}},
         {"lightSweep.edgeIntensity", "lightSweep.edgeSpread", "lightSweep.thickness", "lightSweep.edgeSoftness"}},
        {"light sweep no surface",
         "oxle.lightSweep",
         {{"lightSweep.surface", false}},
         {"lightSweep.surfaceIntensity", "lightSweep.surfaceSpread"}},
        {"flare point source",
         "oxle.lensFlare",
         {},
         {"flare.threshold", "flare.thresholdSoftness", "flare.occluder", "flare.occlusionRadius"}},
        {"flare image source",
         "oxle.lensFlare",
         {{"flare.source", one}},
         {"flare.position", "flare.occluder", "flare.occlusionRadius"}},
        {"flare point occluded",
         "oxle.lensFlare",
         {{"flare.occlusion", true}},
         {"flare.threshold", "flare.thresholdSoftness"}},
        {"flare image occluded",
         "oxle.lensFlare",
         {{"flare.source", one}, {"flare.occlusion", true}},
         {"flare.position", "flare.occlusionRadius"}},
        {"glow default",
         "oxle.glow",
         {},
         {"glow.color", "glow.shadowSoftness", "glow.shadowStrength", "glow.debandMode", "glow.debandStrength"}},
        {"glow off",
         "oxle.glow",
         {{"glow.enable", false}},
         {"glow.algorithm", "glow.samples", "glow.gain", "glow.gamma", "glow.size", "glow.speedMode", "glow.behind",
          "glow.color", "glow.shadowSoftness", "glow.shadowStrength", "glow.debandMode", "glow.debandStrength"}},
        {"glow every option",
         "oxle.glow",
         {{"glow.lumaThreshold", false}, {"glow.colorEnable", true}, {"glow.shadow", true}, {"glow.deband", true}},
         {"glow.threshold"}},
        {"lightrays default",
         "oxle.lightrays",
         {},
         {"lightrays.edgesFrom", "lightrays.edgeThickness", "lightrays.edgeBrightness", "lightrays.shimmerAmount",
          "lightrays.shimmerFrequency", "lightrays.shimmerSpeed", "lightrays.shimmerSeed"}},
        {"lightrays edge rays",
         "oxle.lightrays",
         {{"lightrays.mode", one}},
         {"lightrays.shimmerAmount", "lightrays.shimmerFrequency", "lightrays.shimmerSpeed", "lightrays.shimmerSeed"}},
        {"lightrays shimmer",
         "oxle.lightrays",
         {{"lightrays.mode", zero}, {"lightrays.shimmer", true}},
         {"lightrays.edgesFrom", "lightrays.edgeThickness", "lightrays.edgeBrightness"}},
        {"flicker has no conditions", "oxle.flicker", {}, {}},
    };
    for (const VisibilityCase& c : cases) {
        SCOPED_TRACE(c.label);
        const EffectDesc* effect = findEffect(c.effect);
        // Ends the whole test, not just this case, since the next line dereferences the pointer.
        ASSERT_NE(effect, nullptr);
        // An empty expected list is a real check: it fails as soon as a new condition hides a row
        // in that state.
        EXPECT_EQ(hiddenRows(*effect, c.changes, LayerKind::Solid), c.hidden);
    }
}

// A slider row takes the place of the parameter's bounds when the step is worked out, and a step
// of 0 means that none was set.
TEST(GeneratorsLightEffects, DragStepsComeFromSliderRanges) {
    struct StepCase {
        const char* id;
        double step;
    };
    // The flicker pair shows the difference a row makes. flicker.speed has bounds spanning 120,
    // but its row of 0 to 30 gives 0.1; flicker.intensity has no row, and its span of 100 is
    // already too wide to give a step. For liquidFlow.spread the three decimals set the result,
    // because no step goes below 0.001.
    const StepCase cases[] = {
        {"glow.size", 0.1},              // 0.5 to 30, 2 decimals
        {"flare.intensity", 1},          // 0 to 400, 1 decimal
        {"lightSweep.position", 0.005},  // -1 to 1, 3 decimals, no bounds of its own
        {"noiseField.evolution", 0.02},  // 0 to 10, far inside its bounds
        {"flicker.speed", 0.1},          // the row's 0 to 30, not the bounds' 0 to 120
        {"grid.size", 2},                // a "vec2", 5 to 500
        {"liquidFlow.spread", 0.001},    // 0 to 0.15, 3 decimals: the least step 10^-3
        {"flicker.intensity", 0},        // no row and bounds spanning 100: no step
        {"liquidFlow.rotation", 0},      // an angle without a row
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.id);
        const EffectParamDesc* p = findEffectParam(c.id);
        ASSERT_NE(p, nullptr);
        // Compares with a tolerance of a few units in the last place, since steps such as 0.1 have
        // no exact binary form.
        EXPECT_DOUBLE_EQ(p->dragStep, c.step);
    }
}

TEST(GeneratorsLightEffects, RangeRowsAndConditionsNameOwnParameters) {
    // A row whose id no parameter of these effects has would silently do nothing.
    const builtin::Category c = builtin::generatorsLight();
    // Searches the effects of this category only. A lookup across the whole catalogue would also
    // accept an id that belongs to some other category.
    const auto owns = [&](std::string_view id) {
        for (const EffectDesc& e : c.effects) {
            for (const EffectParamDesc& p : e.params) {
                if (p.id == id) return true;
            }
        }
        return false;
    };
    // EXPECT carries on after a failure, so one run lists every misnamed row, each printed by its
    // id.
    for (const builtin::RangeRow& r : c.ranges) EXPECT_TRUE(owns(r.id)) << r.id;
    for (const builtin::ConditionRow& r : c.conditions) EXPECT_TRUE(owns(r.id)) << r.id;
}

TEST(GeneratorsLightEffects, DescriptorDetails) {
    // The seven sweep numbers are unbounded; only their range rows shape the drag.
    for (const char* id :
         {"lightSweep.position", "lightSweep.edgeIntensity", "lightSweep.edgeSpread", "lightSweep.thickness",
          "lightSweep.edgeSoftness", "lightSweep.surfaceIntensity", "lightSweep.surfaceSpread"}) {
        SCOPED_TRACE(id);
        const EffectParamDesc* p = findEffectParam(id);
        ASSERT_NE(p, nullptr);
        // An unset bound is not the same as a bound of 0, so the optional itself is tested.
        EXPECT_FALSE(p->min.has_value());
        EXPECT_FALSE(p->max.has_value());
        // Only the presence of a step is checked here; the exact value for lightSweep.position is
        // in the drag step table.
        EXPECT_GT(p->dragStep, 0);
    }

    const EffectParamDesc* occluder = findEffectParam("flare.occluder");
    ASSERT_NE(occluder, nullptr);
    // The occluder is a layer picker with one entry that is not a layer, named by the label
    // checked below.
    EXPECT_TRUE(occluder->layerPicker);
    ASSERT_NE(occluder->extraEntryLabel, nullptr);
    EXPECT_STREQ(occluder->extraEntryLabel, "Image Brightness");
    EXPECT_STREQ(occluder->group, "Occlusion");

    const EffectParamDesc* radius = findEffectParam("flare.occlusionRadius");
    ASSERT_NE(radius, nullptr);
    EXPECT_STREQ(radius->unit, " px");
    const EffectParamDesc* speed = findEffectParam("flicker.speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_STREQ(speed->unit, " /s");

    const EffectParamDesc* size = findEffectParam("grid.size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->defaultValue, Value(Vec2{100, 100}));
    // The value is a Vec2 but the bounds are single numbers, so there is no separate limit for x
    // and y.
    EXPECT_EQ(size->min, 1.0);
    EXPECT_EQ(size->max, 10000.0);
    // A Vec2 is not automatically a position: without this flag grid.size stays a plain pair of
    // numbers.
    EXPECT_FALSE(size->point);

    // The 8-bit custom colours, as the stored doubles.
    const EffectParamDesc* color1 = findEffectParam("liquidFlow.color1");
    ASSERT_NE(color1, nullptr);
    // The channels are 230, 38 and 64 divided by 255, for example 230 / 255 = 0.90196. The
    // comparison is exact, so a rounded 0.9 would fail.
    EXPECT_EQ(color1->defaultValue, Value(Color{0.9019607843137255, 0.14901960784313725, 0.25098039215686274, 1}));

    const EffectParamDesc* colors = findEffectParam("noiseField.colors");
    ASSERT_NE(colors, nullptr);
    EXPECT_TRUE(colors->gradient);
    EXPECT_STREQ(colors->group, "Colors");
    // std::get throws if the default is not a string, which fails the test before any parsing.
    const std::vector<GradientStop> stops = parseGradient(std::get<std::string>(colors->defaultValue));
    // Must hold before the two stops are indexed.
    ASSERT_EQ(stops.size(), 2u);
    // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
    // inside the braces. The gradient runs from transparent black to opaque white.
    EXPECT_EQ(stops[0], (GradientStop{0, {0, 0, 0, 0}}));
    EXPECT_EQ(stops[1], (GradientStop{1, {1, 1, 1, 1}}));

    const EffectParamDesc* apply = findEffectParam("lightrays.apply");
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->defaultValue, Value(std::int64_t{1}));  // "Screen"
}

}  // namespace
}  // namespace oxle::core
