// The built-in effects of the categories "Generator" (Liquid Flow, Noise
// Field, Grid) and "Light" (Light Sweep, Lens Flare, Glow, Lightrays,
// Flicker), with the slider ranges and visibility conditions of their
// parameters.
#include "core/catalogue/builtin/categories.h"

#include "core/model/gradient.h"
#include "core/catalogue/param_builders.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxle::core::builtin {

namespace {

using namespace builders;

// A number with a format but no bounds; its slider range gives it a drag step.
EffectParamDesc unbounded(std::string_view id, std::string_view label, double value, std::int32_t decimals,
                          const char* group) {
    // The two zeros only fill num's places for minimum and maximum and are cleared again below. If
    // they stayed, the descriptor would declare a range of 0 to 0, and a default such as the 2 of
    // Light Sweep's Thickness would fall outside it.
    EffectParamDesc p = num(id, label, value, 0, 0, decimals, group);
    // Both limits have to go. Clearing only the maximum would leave a floor of 0, and Light
    // Sweep's Position, whose slider runs from -1 to 1, could then not go negative.
    p.min.reset();
    p.max.reset();
    return p;
}

// An opaque colour given in 8-bit channels.
Color rgb8(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0, 1}; }

// Fills a local descriptor, moves it into the category's effect list, then appends rows to the
// range and condition tables. Those rows refer to parameters by id text alone, so an id renamed in
// the parameter list has to be renamed in its range row and on both sides of the conditions; the
// compiler does not compare the strings. The other effect functions here work the same way.
void liquidFlow(Category& c) {
    // Each group heading is named once so that all parameters of a group carry identical text. The
    // pointers refer to string literals, which live as long as the program, so they stay valid
    // after the function returns.
    constexpr const char* kAnimation = "Animation";
    constexpr const char* kPattern = "Pattern";
    constexpr const char* kColor = "Color";
    EffectDesc e;
    e.id = "oxle.liquidFlow";
    e.name = "Liquid Flow";
    e.category = "Generator";
    e.kind = EffectKind::Effect;
    e.isFilter = true;
    // The numbers after a label are default, minimum, maximum and decimals: Speed starts at 0.5
    // and may run from -10 to 10 with two decimals. A pick takes its default as a zero-based
    // index, so 0 selects Kinetic Metal, and Custom Colors, the tenth entry, is 9. The conditions
    // below test for that 9, so a preset inserted ahead of it means changing them as well.
    e.params = {
        num("liquidFlow.speed", "Speed", 0.5, -10, 10, 2, kAnimation),
        num("liquidFlow.evolution", "Evolution", 0, -10000, 10000, 2, kAnimation),
        num("liquidFlow.density", "Wave Density", 5, 0.1, 50, 2, kPattern),
        num("liquidFlow.contrast", "Contrast", 8, 1, 30, 2, kPattern),
        num("liquidFlow.detail", "Detail", 3, 1, 8, 0, kPattern),
        num("liquidFlow.distortion", "Distortion", 0.3, 0, 2, 3, kPattern),
        num("liquidFlow.sizeX", "X Size", 1, 0.01, 10, 2, kPattern),
        num("liquidFlow.sizeY", "Y Size", 1, 0.01, 10, 2, kPattern),
        angle("liquidFlow.rotation", "Rotation", kPattern),
        centre("liquidFlow.position", "Position", {0.5, 0.5}, kPattern),
        pick("liquidFlow.preset", "Presets",
             {"Kinetic Metal", "Sunset Drive", "Ocean Dream", "Aurora", "Lava Flow", "Candy Pop", "Midnight Neon",
              "Golden Hour", "Mint Frost", "Custom Colors"},
             0, kColor),
        pick("liquidFlow.blendMode", "Blending", {"Additive", "Multiply"}, 0, kColor),
        num("liquidFlow.spread", "Color Spread", 0.02, 0, 0.5, 3, kColor),
        colour("liquidFlow.color1", "Color 1", rgb8(230, 38, 64), kColor),
        colour("liquidFlow.color2", "Color 2", rgb8(38, 89, 242), kColor),
        colour("liquidFlow.color3", "Color 3", rgb8(242, 217, 89), kColor),
        colour("liquidFlow.baseColor", "Base Color", {0, 0, 0, 1}, kColor),
        num("liquidFlow.mix", "Pattern Mix", 1, 0, 1, 3, kColor),
        angle("liquidFlow.hue", "Hue Shift", kColor),
    };
    // The move leaves e with unspecified contents, so it has to come after the last use of e. The
    // tables below can follow it because they are written from literals and read nothing from e.
    c.effects.push_back(std::move(e));
    // A slider range stands beside the parameter's own limits and may be narrower: Evolution is
    // limited to -10000 to 10000, while its slider spans -100 to 100. Widening a limit in the list
    // above therefore does not widen the slider; the row here has to change too. The angles, the
    // point, the colours and the picks have no row.
    c.ranges.insert(c.ranges.end(), {
                                        {"liquidFlow.speed", -3, 3},
                                        {"liquidFlow.evolution", -100, 100},
                                        {"liquidFlow.density", 1, 20},
                                        {"liquidFlow.contrast", 1, 15},
                                        {"liquidFlow.detail", 1, 6},
                                        {"liquidFlow.distortion", 0, 1},
                                        {"liquidFlow.sizeX", 0.1, 5},
                                        {"liquidFlow.sizeY", 0.1, 5},
                                        {"liquidFlow.spread", 0, 0.15},
                                        {"liquidFlow.mix", 0, 1},
                                    });
    // The custom colours matter only for the last preset, "Custom Colors".
    c.conditions.insert(c.conditions.end(), {
                                                {"liquidFlow.color1", "liquidFlow.preset=9"},
                                                {"liquidFlow.color2", "liquidFlow.preset=9"},
                                                {"liquidFlow.color3", "liquidFlow.preset=9"},
                                            });
}

// Density comes in two forms, a single value or one value per axis, and Uniform Density decides
// which is on show. The box starts checked, so Density is visible at first and the X and Y values
// are hidden. All three start at 2, so the starting values agree in both forms.
void noiseField(Category& c) {
    constexpr const char* kPattern = "Pattern";
    constexpr const char* kColors = "Colors";
    EffectDesc e;
    e.id = "oxle.noiseField";
    e.name = "Noise Field";
    e.category = "Generator";
    e.kind = EffectKind::Effect;
    e.isFilter = true;
    // gradientBar is called without a group, so inGroup adds the heading afterwards. The choices
    // for Interpolation Space come from gradientSpaceNames() and not from a list written here, so
    // the order of names in that function decides what each index means, including the default 0.
    e.params = {
        centre("noiseField.origin", "Origin", {0.5, 0.5}, kPattern),
        num("noiseField.detail", "Detail Levels", 2, 0, 10, 2, kPattern),
        num("noiseField.contrast", "Contrast", 1, 0, 100, 2, kPattern),
        num("noiseField.brightness", "Brightness", 0, -10, 10, 2, kPattern),
        check("noiseField.uniform", "Uniform Density", true, kPattern),
        num("noiseField.density", "Density", 2, 0, 1000, 2, kPattern),
        num("noiseField.densityX", "Density X", 2, 0, 1000, 2, kPattern),
        num("noiseField.densityY", "Density Y", 2, 0, 1000, 2, kPattern),
        angle("noiseField.rotation", "Rotation", kPattern),
        num("noiseField.evolution", "Evolution", 0, -1000000, 1000000, 2, kPattern),
        num("noiseField.speed", "Speed", 0, -100, 100, 3, kPattern),
        check("noiseField.creases", "Creases", false, kPattern),
        check("noiseField.invert", "Invert", false, kPattern),
        // Transparent black at 0 to opaque white at 1.
        inGroup(gradientBar("noiseField.colors", "Gradient", "0 0 0 0 0;1 1 1 1 1"), kColors),
        pick("noiseField.space", "Interpolation Space", gradientSpaceNames(), 0, kColors),
    };
    c.effects.push_back(std::move(e));
    // Some sliders cover only one side of what the limits allow. Evolution may go from -1000000 to
    // 1000000 and Speed from -100 to 100, yet both sliders start at 0, so negative values are
    // legal but lie off the slider. Detail Levels is the one row that equals its parameter's
    // limits, 0 to 10.
    c.ranges.insert(c.ranges.end(), {
                                        {"noiseField.detail", 0, 10},
                                        {"noiseField.contrast", 0, 5},
                                        {"noiseField.brightness", -1, 1},
                                        {"noiseField.density", 0, 20},
                                        {"noiseField.densityX", 0, 20},
                                        {"noiseField.densityY", 0, 20},
                                        {"noiseField.evolution", 0, 10},
                                        {"noiseField.speed", 0, 1},
                                    });
    // A bare id as a condition asks whether that check box is on, and a leading ! reverses the
    // answer. With noiseField.uniform off, the first row fails and the other two hold, so the
    // single density and the per-axis pair are not on show together.
    c.conditions.insert(c.conditions.end(), {
                                                {"noiseField.density", "noiseField.uniform"},
                                                {"noiseField.densityX", "!noiseField.uniform"},
                                                {"noiseField.densityY", "!noiseField.uniform"},
                                            });
}

// No group is passed to any builder here, so the parameters form one plain list. The size is built
// ahead of that list because it needs a change that num's arguments do not offer.
void grid(Category& c) {
    EffectDesc e;
    e.id = "oxle.grid";
    e.name = "Grid";
    e.category = "Generator";
    e.kind = EffectKind::Effect;
    e.isFilter = true;
    // The cell size is the only two-component parameter with bounds.
    EffectParamDesc size = num("grid.size", "Size", 0, 1, 10000, 1);
    // The 0 given to num is only a placeholder and lies below the minimum of 1. This assignment
    // replaces it with a pair, 100 by 100, and keeps the limits of 1 to 10000 and the one decimal
    // that num has set. It must run before size is moved into the list, since a later change would
    // not reach the entry there.
    size.defaultValue = Vec2{100, 100};
    e.params = {
        centre("grid.anchor", "Anchor", {0.5, 0.5}),
        std::move(size),
        check("grid.sizeLinked", "Size Linked", false),
        num("grid.border", "Border", 2, 0, 1000, 1),
        num("grid.feather", "Feather", 0, 0, 1000, 1),
        check("grid.invert", "Invert Grid", false),
        colour("grid.color", "Color", {0, 0, 0, 1}),
        num("grid.opacity", "Opacity", 100, 0, 100, 1),
        pick("grid.blend", "Blending", {"Over Layer", "Grid Only"}, 0),
    };
    c.effects.push_back(std::move(e));
    // The row for Size is keyed by the parameter id, so the one range of 5 to 500 serves both
    // components. Border and Feather may go up to 1000, but their sliders end at 50.
    c.ranges.insert(c.ranges.end(), {
                                        {"grid.size", 5, 500},
                                        {"grid.border", 0, 50},
                                        {"grid.feather", 0, 50},
                                        {"grid.opacity", 0, 100},
                                    });
    // The size row shows the link as a button beside its two values.
    c.conditions.push_back({"grid.sizeLinked", "never"});
}

// The Light group holds what the two sweeps have in common, and each sweep adds a group with its
// own switch. Both use the labels Intensity and Spread, so the heading and the id tell them apart,
// as in lightSweep.edgeSpread and lightSweep.surfaceSpread, and not the label.
void lightSweep(Category& c) {
    constexpr const char* kLight = "Light";
    constexpr const char* kEdge = "Edge Sweep";
    constexpr const char* kSurface = "Surface Sweep";
    EffectDesc e;
    e.id = "oxle.lightSweep";
    e.name = "Light Sweep";
    e.category = "Light";
    e.kind = EffectKind::Effect;
    e.isFilter = true;
    // In the unbounded calls the two numbers are default and decimals, not a range: 0.85, 3 means
    // a default of 0.85 with three decimals. angleAt differs from the plain angle builder in
    // taking its starting value, here 60.
    e.params = {
        angleAt("lightSweep.angle", "Angle", 60, kLight),
        unbounded("lightSweep.position", "Position", 0, 3, kLight),
        pick("lightSweep.curve", "Curve", {"Gauss", "Linear", "Smoothstep", "Ease In"}, 0, kLight),
        check("lightSweep.edge", "Enable Edge Sweep", true, kEdge),
        unbounded("lightSweep.edgeIntensity", "Intensity", 1, 3, kEdge),
        unbounded("lightSweep.edgeSpread", "Spread", 0.1, 3, kEdge),
        unbounded("lightSweep.thickness", "Thickness", 2, 2, kEdge),
        unbounded("lightSweep.edgeSoftness", "Softness", 0.2, 3, kEdge),
        check("lightSweep.surface", "Enable Surface Sweep", true, kSurface),
        unbounded("lightSweep.surfaceIntensity", "Intensity", 0.85, 3, kSurface),
        unbounded("lightSweep.surfaceSpread", "Spread", 0.1, 3, kSurface),
    };
    c.effects.push_back(std::move(e));
    // These rows carry more weight than in the other effects, because an unbounded parameter has
    // no minimum and maximum that could supply a span. All seven unbounded parameters have a row,
    // and a new one needs one too, or it is left without a range to take its drag step from.
    c.ranges.insert(c.ranges.end(), {
                                        {"lightSweep.angle", -360, 360},
                                        {"lightSweep.position", -1, 1},
                                        {"lightSweep.edgeIntensity", 0, 1},
                                        {"lightSweep.edgeSpread", 0, 1},
                                        {"lightSweep.thickness", 0, 10},
                                        {"lightSweep.edgeSoftness", 0, 1},
                                        {"lightSweep.surfaceIntensity", 0, 1},
                                        {"lightSweep.surfaceSpread", 0, 1},
                                    });
    // Each sweep's rows follow that sweep's own box: switching the edge off hides four rows and
    // leaves the two surface rows as they were. Both boxes start checked, so nothing is hidden at
    // first. The Light group has no conditions and stays visible even with both sweeps off.
    c.conditions.insert(c.conditions.end(), {
                                                {"lightSweep.edgeIntensity", "lightSweep.edge"},
                                                {"lightSweep.edgeSpread", "lightSweep.edge"},
                                                {"lightSweep.thickness", "lightSweep.edge"},
                                                {"lightSweep.edgeSoftness", "lightSweep.edge"},
                                                {"lightSweep.surfaceIntensity", "lightSweep.surface"},
                                                {"lightSweep.surfaceSpread", "lightSweep.surface"},
                                            });
}

// The parameter ids begin with "flare." while the effect id ends in "lensFlare", so the one cannot
// be derived from the other. Source chooses between two sets of rows: Point brings up Light
// Position, Image brings up Threshold and Threshold Softness. It starts at 0, so the position is
// what shows first.
void lensFlare(Category& c) {
    // The leading space is part of the unit, so the gap between number and sign comes from this
    // string. The values are written as percentages: 100 means 100 percent and not a factor of
    // 100, and Intensity's maximum of 10000 is a hundred times its default.
    constexpr const char* kPercent = " %";
    constexpr const char* kGhosts = "Ghosts";
    constexpr const char* kGlow = "Glow";
    constexpr const char* kStarburst = "Starburst";
    constexpr const char* kStreak = "Streak";
    constexpr const char* kDirt = "Dirt";
    // Occluder needs only Enable Occlusion, but Radius needs a point source as well, which its
    // condition expresses by joining two tests with &. With occlusion on and Source at Image,
    // Occluder is on show and Radius is hidden; with occlusion off, both are hidden.
    constexpr const char* kOcclusion = "Occlusion";
    EffectDesc e;
    e.id = "oxle.lensFlare";
    e.name = "Lens Flare";
    e.category = "Light";
    e.kind = EffectKind::Effect;
    e.isFilter = true;
    // With no layer picked, the flare is occluded by the picture's own brightness.
    EffectParamDesc occluder = inGroup(layerParam("flare.occluder", "Occluder"), kOcclusion);
    // The label is set on a local descriptor because neither builder call takes it. The finished
    // descriptor is then moved into its place in the list, so occluder must not be read or changed
    // after that.
    occluder.extraEntryLabel = "Image Brightness";
    // withUnit wraps a finished number, so a unit can be added or dropped without touching the
    // limits. The sizes, the lengths and the dirt scale have minimums of 1 or 10 and cannot reach
    // zero, whereas the amounts can. Blades has no decimals and stays between 3 and 16.
    e.params = {
        pick("flare.source", "Source", {"Point", "Image"}, 0),
        centre("flare.position", "Light Position", {0.3, 0.3}),
        num("flare.threshold", "Threshold", 0.9, 0, 100, 2),
        num("flare.thresholdSoftness", "Threshold Softness", 0.3, 0, 10, 2),
        pick("flare.lens", "Lens", {"Modern Prime", "Vintage", "Anamorphic", "Zoom"}, 0),
        withUnit(num("flare.intensity", "Intensity", 100, 0, 10000, 1), kPercent),
        colour("flare.color", "Color", {1, 1, 1, 1}),
        pick("flare.blend", "Blend Mode", {"Add", "Screen", "Flare Only"}, 0),
        withUnit(num("flare.ghosts", "Amount", 100, 0, 1000, 1, kGhosts), kPercent),
        withUnit(num("flare.ghostSize", "Size", 100, 10, 1000, 1, kGhosts), kPercent),
        withUnit(num("flare.ghostSoftness", "Softness", 100, 0, 1000, 1, kGhosts), kPercent),
        withUnit(num("flare.chroma", "Chromatic Shift", 100, 0, 1000, 1, kGhosts), kPercent),
        withUnit(num("flare.glow", "Amount", 100, 0, 1000, 1, kGlow), kPercent),
        withUnit(num("flare.glowSize", "Size", 100, 1, 1000, 1, kGlow), kPercent),
        withUnit(num("flare.starburst", "Amount", 100, 0, 1000, 1, kStarburst), kPercent),
        num("flare.blades", "Blades", 6, 3, 16, 0, kStarburst),
        angle("flare.starRotation", "Rotation", kStarburst),
        withUnit(num("flare.starLength", "Length", 100, 1, 1000, 1, kStarburst), kPercent),
        withUnit(num("flare.rainbow", "Rainbow", 100, 0, 100, 1, kStarburst), kPercent),
        withUnit(num("flare.streak", "Amount", 100, 0, 10000, 1, kStreak), kPercent),
        withUnit(num("flare.streakLength", "Length", 100, 1, 1000, 1, kStreak), kPercent),
        colour("flare.streakColor", "Color", {1, 1, 1, 1}, kStreak),
        angle("flare.streakAngle", "Angle", kStreak),
        withUnit(num("flare.dirt", "Amount", 25, 0, 1000, 1, kDirt), kPercent),
        withUnit(num("flare.dirtScale", "Scale", 100, 10, 1000, 1, kDirt), kPercent),
        num("flare.dirtSeed", "Seed", 1, 0, 100000, 0, kDirt),
        check("flare.occlusion", "Enable Occlusion", false, kOcclusion),
        std::move(occluder),
        withUnit(num("flare.occlusionRadius", "Radius", 20, 0, 2000, 1, kOcclusion), " px"),
    };
    c.effects.push_back(std::move(e));
    // Every number in the list above has a row here, 19 in all; the two angles have none. Some
    // sliders also begin above the permitted minimum: the ghosts' Size starts at 25 although 10 is
    // allowed, and the starburst's Length at 10 although 1 is allowed. Among the percentages only
    // the streak's Amount goes past 400 on the slider, up to 2000.
    c.ranges.insert(c.ranges.end(), {
                                        {"flare.threshold", 0, 4},         {"flare.thresholdSoftness", 0, 2},
                                        {"flare.intensity", 0, 400},       {"flare.ghosts", 0, 400},
                                        {"flare.ghostSize", 25, 300},      {"flare.ghostSoftness", 0, 400},
                                        {"flare.chroma", 0, 400},          {"flare.glow", 0, 400},
                                        {"flare.glowSize", 10, 400},       {"flare.starburst", 0, 400},
                                        {"flare.blades", 3, 16},           {"flare.starLength", 10, 400},
                                        {"flare.rainbow", 0, 100},         {"flare.streak", 0, 2000},
                                        {"flare.streakLength", 10, 400},   {"flare.dirt", 0, 400},
                                        {"flare.dirtScale", 25, 400},      {"flare.dirtSeed", 0, 100},
                                        {"flare.occlusionRadius", 0, 200},
                                    });
    // A point source has a position; an image source finds its lights by threshold.
    c.conditions.insert(c.conditions.end(), {
                                                {"flare.position", "flare.source=0"},
                                                {"flare.threshold", "flare.source=1"},
                                                {"flare.thresholdSoftness", "flare.source=1"},
                                                {"flare.occluder", "flare.occlusion"},
                                                {"flare.occlusionRadius", "flare.occlusion&flare.source=0"},
                                            });
}

// Each of the five groups has a switch of its own. Enable Glow governs only the rows of the Glow
// group, so with it off the other four groups still show whatever their own boxes allow. Mask has
// neither group nor condition and is therefore shown in every state.
void glow(Category& c) {
    constexpr const char* kGlow = "Glow";
    constexpr const char* kThreshold = "Threshold";
    constexpr const char* kColor = "Color";
    constexpr const char* kShadow = "Shadow";
    constexpr const char* kDeband = "Debanding";
    EffectDesc e;
    e.id = "oxle.glow";
    e.name = "Glow";
    e.category = "Light";
    e.kind = EffectKind::Effect;
    e.isFilter = true;
    // The minimums of 1 for Samples, 0.1 for Glow Gamma and 0.5 for Glow Size keep these three
    // above zero. Glow Color defaults to opaque red, but its row stays hidden until the Color box,
    // off at first, is checked.
    e.params = {
        layerParam("glow.mask", "Mask"),
        check("glow.enable", "Enable Glow", true, kGlow),
        pick("glow.algorithm", "Glow Algorithm", {"Quadratic", "Octave"}, 0, kGlow),
        num("glow.samples", "Samples", 8, 1, 16, 0, kGlow),
        num("glow.gain", "Glow Gain", 1, 0, 8, 2, kGlow),
        num("glow.gamma", "Glow Gamma", 1, 0.1, 4, 2, kGlow),
        num("glow.size", "Glow Size", 8, 0.5, 100, 2, kGlow),
        check("glow.speedMode", "Speed Mode", true, kGlow),
        check("glow.behind", "Glow Behind", false, kGlow),
        check("glow.lumaThreshold", "Luminance Threshold", true, kThreshold),
        num("glow.threshold", "Threshold", 0, 0, 1, 3, kThreshold),
        check("glow.colorEnable", "Color", false, kColor),
        colour("glow.color", "Glow Color", {1, 0, 0, 1}, kColor),
        check("glow.shadow", "Shadow", false, kShadow),
        num("glow.shadowSoftness", "Shadow Softness", 0.4, 0, 1, 3, kShadow),
        num("glow.shadowStrength", "Shadow Strength", 2, 0, 8, 2, kShadow),
        check("glow.deband", "Debanding", false, kDeband),
        pick("glow.debandMode", "Debanding Mode", {"Monochrome", "RGB"}, 0, kDeband),
        num("glow.debandStrength", "Debanding Strength", 0.5, 0, 1, 3, kDeband),
    };
    c.effects.push_back(std::move(e));
    // Seven of the eight rows repeat the parameter's own limits; only Glow Size differs, with a
    // slider that ends at 30 where 100 is allowed. When a limit above is tightened, its row has to
    // follow, or the slider would span values beyond the limit.
    c.ranges.insert(c.ranges.end(), {
                                        {"glow.samples", 1, 16},
                                        {"glow.gain", 0, 8},
                                        {"glow.gamma", 0.1, 4},
                                        {"glow.size", 0.5, 30},
                                        {"glow.threshold", 0, 1},
                                        {"glow.shadowSoftness", 0, 1},
                                        {"glow.shadowStrength", 0, 8},
                                        {"glow.debandStrength", 0, 1},
                                    });
    // The five switches carry no conditions themselves, so a box that has hidden its rows can
    // still be checked again. Speed Mode and Glow Behind are check boxes too, but they depend on
    // Enable Glow and no row depends on them.
    c.conditions.insert(c.conditions.end(), {
                                                {"glow.algorithm", "glow.enable"},
                                                {"glow.samples", "glow.enable"},
                                                {"glow.gain", "glow.enable"},
                                                {"glow.gamma", "glow.enable"},
                                                {"glow.size", "glow.enable"},
                                                {"glow.speedMode", "glow.enable"},
                                                {"glow.behind", "glow.enable"},
                                                {"glow.threshold", "glow.lumaThreshold"},
                                                {"glow.color", "glow.colorEnable"},
                                                {"glow.shadowSoftness", "glow.shadow"},
                                                {"glow.shadowStrength", "glow.shadow"},
                                                {"glow.debandMode", "glow.deband"},
                                                {"glow.debandStrength", "glow.deband"},
                                            });
}

// Mode adds rows and removes none: at 0, Light Rays, the three edge rows are hidden, and at 1 they
// join Strength, Length, Falloff and Threshold, which are shown in both modes. Color From Source
// starts on, but no condition links it to Color, so the colour row stays visible beside it.
void lightrays(Category& c) {
    constexpr const char* kRays = "Rays";
    constexpr const char* kColor = "Color";
    constexpr const char* kShimmer = "Shimmer";
    EffectDesc e;
    e.id = "oxle.lightrays";
    e.name = "Lightrays";
    e.category = "Light";
    e.kind = EffectKind::Effect;
    e.isFilter = true;
    // Apply Mode starts at index 1, Screen, and is the one pick here whose default is not its
    // first entry. The shimmer's Seed runs from 0 to 10 with two decimals, so 0.25 is a possible
    // seed, unlike the whole-number seeds of Lens Flare and Flicker.
    e.params = {
        pick("lightrays.mode", "Mode", {"Light Rays", "Edge Rays"}, 0, kRays),
        num("lightrays.strength", "Strength", 1, 0, 10, 3, kRays),
        num("lightrays.length", "Length", 1, 0, 5, 3, kRays),
        num("lightrays.falloff", "Falloff", 0.1, 0, 5, 3, kRays),
        num("lightrays.threshold", "Threshold", 0, 0, 1, 3, kRays),
        centre("lightrays.position", "Position", {0.5, 0.5}, kRays),
        pick("lightrays.apply", "Apply Mode", {"Add", "Screen", "Rays Only", "Show Pre-Pass"}, 1, kRays),
        pick("lightrays.edgesFrom", "Edges From", {"Luminance", "Alpha"}, 0, kRays),
        num("lightrays.edgeThickness", "Edge Thickness", 3, 0.25, 50, 2, kRays),
        num("lightrays.edgeBrightness", "Edge Brightness", 2, 0, 100, 2, kRays),
        colour("lightrays.color", "Color", {1, 1, 1, 1}, kColor),
        check("lightrays.colorFromSource", "Color From Source", true, kColor),
        num("lightrays.dispersion", "Dispersion", 0, 0, 1, 3, kColor),
        check("lightrays.shimmer", "Enable Shimmer", false, kShimmer),
        num("lightrays.shimmerAmount", "Amount", 0.5, 0, 1, 3, kShimmer),
        num("lightrays.shimmerFrequency", "Frequency", 40, 2, 128, 0, kShimmer),
        num("lightrays.shimmerSpeed", "Speed", 1, 0, 5, 2, kShimmer),
        num("lightrays.shimmerSeed", "Seed", 0, 0, 10, 2, kShimmer),
    };
    c.effects.push_back(std::move(e));
    // The edge sliders stop well short of the limits, Edge Thickness at 8 of 50 and Edge
    // Brightness at 10 of 100. The four shimmer rows equal the limits in the list above, so the
    // two places have to be changed together.
    c.ranges.insert(c.ranges.end(), {
                                        {"lightrays.strength", 0, 2},
                                        {"lightrays.length", 0, 2},
                                        {"lightrays.falloff", 0, 1},
                                        {"lightrays.threshold", 0, 1},
                                        {"lightrays.edgeThickness", 0.25, 8},
                                        {"lightrays.edgeBrightness", 0, 10},
                                        {"lightrays.dispersion", 0, 1},
                                        {"lightrays.shimmerAmount", 0, 1},
                                        {"lightrays.shimmerFrequency", 2, 128},
                                        {"lightrays.shimmerSpeed", 0, 5},
                                        {"lightrays.shimmerSeed", 0, 10},
                                    });
    // The edge settings belong to the mode "Edge Rays".
    c.conditions.insert(c.conditions.end(), {
                                                {"lightrays.edgesFrom", "lightrays.mode=1"},
                                                {"lightrays.edgeThickness", "lightrays.mode=1"},
                                                {"lightrays.edgeBrightness", "lightrays.mode=1"},
                                                {"lightrays.shimmerAmount", "lightrays.shimmer"},
                                                {"lightrays.shimmerFrequency", "lightrays.shimmer"},
                                                {"lightrays.shimmerSpeed", "lightrays.shimmer"},
                                                {"lightrays.shimmerSeed", "lightrays.shimmer"},
                                            });
}

// There are no groups and no conditions, so all six parameters are on show whichever Type is
// chosen.
void flicker(Category& c) {
    constexpr const char* kPercent = " %";
    EffectDesc e;
    e.id = "oxle.flicker";
    e.name = "Flicker";
    e.category = "Light";
    e.kind = EffectKind::Effect;
    e.isFilter = true;
    e.params = {
        pick("flicker.type", "Type", {"Gamma", "Brightness", "Opacity"}, 0),
        withUnit(num("flicker.intensity", "Intensity", 30, 0, 100, 1), kPercent),
        withUnit(num("flicker.speed", "Speed", 10, 0, 120, 2), " /s"),
        withUnit(num("flicker.randomness", "Randomness", 70, 0, 100, 1), kPercent),
        withUnit(num("flicker.smoothness", "Smoothness", 30, 0, 100, 1), kPercent),
        num("flicker.seed", "Random Seed", 0, 0, 1000, 0),
    };
    c.effects.push_back(std::move(e));
    // Speed alone gets a slider range, up to 30 per second where 120 is allowed. The other numbers
    // have only the limits from the list above, such as 0 to 100 for Intensity.
    c.ranges.push_back({"flicker.speed", 0, 30});
}

}  // namespace

// Passes one empty category through each function in turn. They only append, so none relies on
// another having run, and the order of the calls is the order of the effects: three of
// "Generator", then five of "Light". All eight share the same range and condition tables, so
// parameter ids must be distinct across effects, which their prefixes ensure. A new effect needs
// its call here to be part of the result.
Category generatorsLight() {
    Category c;
    liquidFlow(c);
    noiseField(c);
    grid(c);
    lightSweep(c);
    lensFlare(c);
    glow(c);
    lightrays(c);
    flicker(c);
    return c;
}

}  // namespace oxle::core::builtin
