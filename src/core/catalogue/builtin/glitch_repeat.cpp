// The built-in effects of the categories "Glitch" and "Repeat": Motion Tile,
// Data Mosh, Modulation Glitch, Magic Particles, Ultra Glitch, Pixelsort,
// Duplicate and Dithering. All are filters of the plain effect kind.
#include "core/catalogue/builtin/categories.h"

#include "core/catalogue/param_builders.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace oxle::core::builtin {

namespace {

using builders::angle;
using builders::angleAt;
using builders::centre;
using builders::check;
using builders::colour;
using builders::describe;
using builders::gradientBar;
using builders::inGroup;
using builders::layerSized;
using builders::measure;
using builders::num;
using builders::pick;
using builders::withStep;

// A parameter with a drag step of its own, which the catalogue's derived
// steps leave alone.
// A "vec2" that is neither a point nor sized to the layer: an offset in pixels.
EffectParamDesc offset(std::string_view id, std::string_view label, Vec2 value, std::int32_t decimals,
                       const char* group) {
    // Starts from a default descriptor and fills in five fields. No minimum, maximum or unit is
    // assigned, so the random position in Duplicate, the one parameter built this way, is
    // described just by its default of 0, 0, one decimal and its group.
    EffectParamDesc p;
    p.id = id;
    p.label = label;
    p.defaultValue = value;
    p.decimals = decimals;
    p.group = group;
    return p;
}

// All eight effects are described through this call, which fixes the kind and passes true for the
// filter flag; an effect that differs in either has to call describe directly. The parameters are
// taken by value, so the braced list at a call site becomes a vector that is moved on without
// another copy.
EffectDesc filter(const char* id, const char* name, const char* category, std::vector<EffectParamDesc> params) {
    return describe(id, name, category, EffectKind::Effect, true, std::move(params));
}

// A single choice, to which no slider range or condition refers. The order of the names gives the
// index its meaning, with 0 for Mirror.
EffectDesc motionTile() {
    return filter("oxle.motionTile", "Motion Tile", "Repeat",
                  {
                      pick("motionTile.edgeMode", "Edge Mode", {"Mirror", "Wrap", "Duplicate"}, 0),
                  });
}

// measure takes the same numbers as num, followed by a unit: Block Size starts at 16 px and may
// run from 2 to 128 with one decimal. Hold Frames is tied to mode 1, Bloom, in the condition
// table, and since Mode starts at 0 it is hidden at first.
EffectDesc dataMosh() {
    return filter("oxle.dataMosh", "Data Mosh", "Glitch",
                  {
                      pick("dataMosh.mode", "Mode", {"Melt", "Bloom"}, 0),
                      measure("dataMosh.blockSize", "Block Size", 16, 2, 128, 1, " px"),
                      measure("dataMosh.strength", "Strength", 100, 0, 400, 1, " %"),
                      measure("dataMosh.heal", "Heal", 2, 0, 100, 1, " %"),
                      num("dataMosh.hold", "Hold Frames", 20, 1, 240, 0),
                  });
}

// The six pixel values with two decimals carry a drag step of 0.05, and Line Speed one of 0.01.
// Derived steps leave these alone, so changing the limits of such a parameter does not change its
// step. No parameter of this effect has a row in the range table.
EffectDesc modulation() {
    constexpr const char* kLight = "Light";
    constexpr const char* kSignal = "Signal";
    constexpr const char* kAnimation = "Animation";
    constexpr const char* kColor = "Color";
    // The gradient text lists stops separated by semicolons, each a position followed by red,
    // green, blue and alpha. "0.5 0.35 0.85 1 1" is the middle stop: position 0.5, colour 0.35,
    // 0.85, 1, fully opaque. Displacement, Line Speed, Gradient Offset and Gradient Speed have
    // limits symmetric about 0, so they can also be negative.
    return filter(
        "oxle.modulation", "Modulation Glitch", "Glitch",
        {
            pick("mod.direction", "Direction", {"Horizontal", "Vertical"}, 0),
            withStep(measure("mod.lineSpacing", "Line Spacing", 10, 1, 100, 2, " px"), 0.05),
            measure("mod.displacement", "Displacement", 80, -2000, 2000, 1, " px"),
            withStep(measure("mod.smoothing", "Smoothing", 3, 0, 50, 2, " px"), 0.05),
            withStep(measure("mod.thickness", "Thickness", 1, 0.1, 20, 2, " px", kLight), 0.05),
            withStep(measure("mod.softness", "Softness", 1, 0, 30, 2, " px", kLight), 0.05),
            measure("mod.exposure", "Exposure", 300, 0, 3000, 1, " %", kLight),
            measure("mod.brightnessByImage", "Brightness by Image", 60, 0, 100, 1, " %", kLight),
            withStep(measure("mod.fringe", "Chromatic Fringe", 1, 0, 30, 2, " px", kLight), 0.05),
            withStep(measure("mod.jitter", "Jitter", 1.5, 0, 50, 2, " px", kSignal), 0.05),
            measure("mod.noise", "Noise", 30, 0, 100, 1, " %", kSignal),
            measure("mod.colorNoise", "Color Noise", 60, 0, 100, 1, " %", kSignal),
            withStep(measure("mod.lineSpeed", "Line Speed", 1, -50, 50, 2, " lines/s", kAnimation), 0.01),
            measure("mod.flow", "Flow", 30, 0, 300, 1, " %", kAnimation),
            measure("mod.flowScale", "Flow Scale", 250, 10, 3000, 1, " px", kAnimation),
            num("mod.flowSpeed", "Flow Speed", 0.3, 0, 10, 2, kAnimation),
            pick("mod.colorMode", "Color Mode",
                 {"Solid", "Gradient by Brightness", "Gradient by Line", "Gradient Across"}, 0, kColor),
            colour("mod.color", "Line Color", Color{0.55, 0.3, 1, 1}, kColor),
            inGroup(gradientBar("mod.gradient", "Gradient", "0 0.1 0.25 1 1;0.5 0.35 0.85 1 1;1 0.95 0.4 1 1"), kColor),
            num("mod.gradientRepeat", "Lines per Cycle", 12, 1, 500, 0, kColor),
            measure("mod.gradientOffset", "Gradient Offset", 0, -100, 100, 1, " %", kColor),
            measure("mod.gradientSpeed", "Gradient Speed", 0, -10, 10, 2, " cycles/s", kColor),
        });
}

// The three shapes are separate check boxes and not a pick, so they combine freely, and nothing
// here prevents all three from being off. The region uses two notations: its centre is written as
// 0.5, 0.5, but width and height are percentages, 50 and not 0.5, and may reach 200.
EffectDesc magicParticles() {
    constexpr const char* kShapes = "Shapes";
    constexpr const char* kRegion = "Region";
    return filter("oxle.magicParticles", "Magic Particles", "Glitch",
                  {
                      num("mp.count", "Particle Count", 15, 0, 1000, 0),
                      measure("mp.size", "Particle Size", 50, 1, 1000, 1, " px"),
                      measure("mp.sizeVar", "Size Variability", 50, 0, 100, 0, " %"),
                      num("mp.consec", "Consecutive Frames", 5, 1, 999, 0),
                      num("mp.seed", "Random Seed", 0, 0, 100000, 0),
                      pick("mp.style", "Shape Style", {"Solid", "Outline", "Both"}, 0, kShapes),
                      measure("mp.thickness", "Line Thickness", 4, 0.5, 200, 1, " px", kShapes),
                      check("mp.circles", "Circles", true, kShapes),
                      check("mp.squares", "Squares", true, kShapes),
                      check("mp.triangles", "Triangles", true, kShapes),
                      measure("mp.rotation", "Random Rotation", 0, 0, 180, 0, "°", kShapes),
                      pick("mp.region", "Region Shape", {"Rectangle", "Ellipse"}, 0, kRegion),
                      centre("mp.regionCenter", "Region Center", Vec2{0.5, 0.5}, kRegion),
                      measure("mp.regionW", "Region Width", 50, 0, 200, 0, " %", kRegion),
                      measure("mp.regionH", "Region Height", 50, 0, 200, 0, " %", kRegion),
                  });
}

// The label Amount occurs in all three groups with different scales: a plain number from 0 to 100
// for the blocks, a percentage up to 300 for the tears and pixels up to 300 for the RGB part. The
// effect has no range rows and no conditions, so a group's settings stay on show even when its
// Amount is 0.
EffectDesc ultraGlitch() {
    constexpr const char* kBlock = "Block Glitch";
    constexpr const char* kTear = "Tear Glitch";
    constexpr const char* kRgb = "RGB Glitch";
    return filter("oxle.ultraGlitch", "Ultra Glitch", "Glitch",
                  {
                      measure("ug.strength", "Strength", 100, 0, 300, 1, " %"),
                      num("ug.hold", "Hold Frames", 3, 0, 30, 0),
                      measure("ug.burst", "Bursts", 15, 0, 100, 1, " %"),
                      num("ug.seed", "Seed", 1, 0, 1000, 0),
                      num("ug.bgAmount", "Amount", 40, 0, 100, 1, kBlock),
                      measure("ug.bgBlockSize", "Block Size", 14, 1, 200, 1, " px", kBlock),
                      num("ug.bgAspect", "Stretch", 7, 0.2, 30, 2, kBlock),
                      pick("ug.bgSpawn", "Placement", {"Everywhere", "Alpha", "Luma", "Edges"}, 3, kBlock),
                      pick("ug.bgFill", "Fill", {"Mix", "Shift", "Smear", "Mosaic"}, 0, kBlock),
                      measure("ug.bgColor", "Color", 100, 0, 300, 1, " %", kBlock),
                      measure("ug.bgHolo", "Holo", 0, 0, 100, 1, " %", kBlock),
                      measure("ug.rtAmount", "Amount", 100, 0, 300, 1, " %", kTear),
                      measure("ug.rtActivity", "Activity", 80, 0, 100, 1, " %", kTear),
                      measure("ug.rtSmear", "Smear", 40, 0, 100, 1, " %", kTear),
                      check("ug.rtFlowOn", "Flow", true, kTear),
                      check("ug.rtHookOn", "Hook", true, kTear),
                      check("ug.rtJitterOn", "Jitter", true, kTear),
                      check("ug.rtVJumpOn", "Vertical Jump", false, kTear),
                      measure("ug.rgAmount", "Amount", 25, 0, 300, 1, " px", kRgb),
                      measure("ug.rgCoverage", "Coverage", 20, 0, 100, 1, " %", kRgb),
                      measure("ug.rgBandHeight", "Band Height", 30, 1, 500, 1, " px", kRgb),
                      measure("ug.rgChaos", "Channel Chaos", 100, 0, 300, 1, " %", kRgb),
                  });
}

// Several picks here start at their second entry, index 1: Horizontal, Descending and Bright.
// Inserting a name at the front of such a list would silently move the default to another choice.
// Sort Progress starts at its maximum of 1 and Strength at its minimum of 0.
EffectDesc pixelsort() {
    constexpr const char* kSort = "Pixelsort";
    constexpr const char* kAnimation = "Animation";
    return filter("oxle.pixelsort", "Pixelsort", "Glitch",
                  {
                      pick("pixelsort.sortKey", "Sort Key",
                           {"Luminance", "Hue", "Saturation", "Red Channel", "Green Channel", "Blue Channel",
                            "Edge Gradient", "Chroma"},
                           0, kSort),
                      pick("pixelsort.algorithm", "Sort Algorithm",
                           {"Introsort", "Timsort", "Quicksort", "Mergesort", "Heapsort", "Bubblesort", "Insertionsort",
                            "Selectionsort", "Countingsort", "Radixsort", "Combsort"},
                           0, kSort),
                      pick("pixelsort.orientation", "Orientation", {"Vertical", "Horizontal"}, 1, kSort),
                      pick("pixelsort.direction", "Sort Direction", {"Ascending", "Descending"}, 1, kSort),
                      pick("pixelsort.thresholdRange", "Threshold Range", {"Dark", "Bright"}, 1, kSort),
                      check("pixelsort.invert", "Invert Colors", false, kSort),
                      check("pixelsort.blackAndWhite", "Black and White", false, kSort),
                      num("pixelsort.progress", "Sort Progress", 1, 0, 1, 3, kAnimation),
                      num("pixelsort.strength", "Strength", 0, 0, 1, 3, kAnimation),
                  });
}

// Duplicate lays out copies of the layer itself, so it takes no effect mask.
EffectDesc duplicate() {
    // Arrangement decides which layout rows are on show: Linear has Position, Radial has Radius,
    // Start Angle, Sweep and Orient to Circle, and Grid has Columns and Spacing. Copies, Offset,
    // Composite and Time Offset have no condition and appear for all three.
    constexpr const char* kTransform = "Transform";
    constexpr const char* kOpacity = "Opacity";
    constexpr const char* kColor = "Color";
    constexpr const char* kRandom = "Random";
    constexpr const char* kEasing = "Easing";
    // Two kinds of pair are used and must not be swapped: Position and Spacing come from
    // layerSized, so 1.2 is relative to the layer, while the random position comes from offset and
    // is in pixels. Copies may be 0, and the random position, scale and opacity all start at 0.
    return filter(
        "oxle.duplicate", "Duplicate", "Repeat",
        {
            num("duplicate.copies", "Copies", 3, 0, 1000, 0),
            num("duplicate.offset", "Offset", 0, -1000, 1000, 2),
            pick("duplicate.arrangement", "Arrangement", {"Linear", "Radial", "Grid"}, 0),
            layerSized("duplicate.position", "Position", Vec2{1.2, 0}),
            measure("duplicate.radius", "Radius", 300, 0, 100000, 1, " px"),
            angle("duplicate.startAngle", "Start Angle"),
            angleAt("duplicate.sweep", "Sweep", 360),
            check("duplicate.orient", "Orient to Circle", true),
            num("duplicate.columns", "Columns", 3, 1, 100, 0),
            layerSized("duplicate.spacing", "Spacing", Vec2{1.2, 1.2}),
            pick("duplicate.composite", "Composite", {"Below Original", "Above Original"}, 0),
            measure("duplicate.timeOffset", "Time Offset", 0, -1000, 1000, 1, " frames"),
            centre("duplicate.anchor", "Anchor Point", Vec2{0.5, 0.5}, kTransform),
            measure("duplicate.scale", "Scale", 100, 0, 1000, 1, " %", kTransform),
            angle("duplicate.rotation", "Rotation", kTransform),
            measure("duplicate.startOpacity", "Start Opacity", 100, 0, 100, 1, " %", kOpacity),
            measure("duplicate.endOpacity", "End Opacity", 100, 0, 100, 1, " %", kOpacity),
            pick("duplicate.colorMode", "Color", {"Off", "Start to End", "Gradient"}, 0, kColor),
            colour("duplicate.startColor", "Start Color", Color{1, 1, 1, 1}, kColor),
            colour("duplicate.endColor", "End Color", Color{0.2, 0.55, 1, 1}, kColor),
            inGroup(gradientBar("duplicate.gradient", "Gradient", "0 1 0.45 0.2 1;0.5 1 0.2 0.55 1;1 0.25 0.45 1 1"),
                    kColor),
            pick("duplicate.colorBlend", "Blend", {"Replace", "Multiply"}, 0, kColor),
            offset("duplicate.randomPosition", "Position", Vec2{0, 0}, 1, kRandom),
            angle("duplicate.randomRotation", "Rotation", kRandom),
            measure("duplicate.randomScale", "Scale", 0, 0, 100, 1, " %", kRandom),
            measure("duplicate.randomOpacity", "Opacity", 0, 0, 100, 1, " %", kRandom),
            num("duplicate.seed", "Seed", 1, 0, 100000, 0, kRandom),
            pick("duplicate.easing", "Easing", {"Linear", "Ease In", "Ease Out", "Ease In Out"}, 0, kEasing),
            measure("duplicate.easingAmount", "Amount", 50, 0, 100, 1, " %", kEasing),
        });
}

// Algorithm and Palette each control a set of rows through the indices of their lists, so new
// names belong at the end unless the conditions are renumbered too. The effect has no groups,
// which is why the gradient is not wrapped in inGroup here as it is in the other effects.
EffectDesc dither() {
    return filter(
        "oxle.dither", "Dithering", "Glitch",
        {
            pick("dither.algorithm", "Algorithm",
                 {"Diffusion", "Omino", "Floyd-Steinberg", "Atkinson", "Jarvis-Judice-Ninke", "Stucki", "Sierra",
                  "Bayer 2x2", "Bayer 4x4", "Bayer 8x8", "Blue Noise"},
                 0),
            angle("dither.angle", "Angle"),
            measure("dither.strength", "Strength", 100, 1, 100, 1, " %"),
            num("dither.steps", "Steps", 35, 1, 200, 0),
            num("dither.errorWeight", "Error Weight", 1, 0, 20, 2),
            measure("dither.falloff", "Weight Falloff", 0, 0, 100, 1, " %"),
            measure("dither.resolution", "Resolution", 50, 1, 100, 1, " %"),
            pick("dither.palette", "Palette",
                 {"1-Bit", "Levels", "Game Boy", "CGA", "Mac", "PICO-8", "C64", "NES", "CRT Green", "Amber", "Custom"},
                 0),
            colour("dither.dark", "Dark Color", Color{0, 0, 0, 1}),
            colour("dither.bright", "Bright Color", Color{1, 1, 1, 1}),
            num("dither.levels", "Levels", 4, 2, 64, 0),
            gradientBar("dither.colors", "Colors",
                        "0 0.05 0.02 0.1 1;0.33 0.85 0.1 0.45 1;0.66 0.1 0.8 0.9 1;1 1 0.95 0.85 1"),
            measure("dither.threshold", "Threshold", 50, 0, 100, 1, " %"),
            num("dither.gamma", "Gamma", 1, 0.05, 5, 2),
            check("dither.invert", "Invert", false),
            measure("dither.shimmer", "Shimmer", 0, 0, 100, 1, " %"),
            num("dither.seed", "Seed", 1, 0, 100000, 0),
        });
}

}  // namespace

// Collects the finished descriptors first and then sets both tables in one place, where each row
// finds its parameter by id. A new effect therefore needs a call here and, if wanted, rows in the
// tables below.
Category glitchRepeat() {
    Category c;
    // Eight matches the number of push_back calls below, so the vector allocates once. A ninth
    // effect would still work, at the cost of a reallocation, unless the number is raised with it.
    c.effects.reserve(8);
    // The order of these calls is the order of the list, and it does not follow the categories:
    // Motion Tile, first, and Duplicate, seventh, belong to "Repeat", with "Glitch" effects
    // between and after them.
    c.effects.push_back(motionTile());
    c.effects.push_back(dataMosh());
    c.effects.push_back(modulation());
    c.effects.push_back(magicParticles());
    c.effects.push_back(ultraGlitch());
    c.effects.push_back(pixelsort());
    c.effects.push_back(duplicate());
    c.effects.push_back(dither());

    // This assigns the whole table and does not append, so rows added to c.ranges before this
    // point would be lost. Only Magic Particles, Pixelsort and Dithering have rows. Some are
    // narrower at both ends: Particle Size spans 2 to 200 within limits of 1 to 1000, and Gamma
    // 0.2 to 3 within 0.05 to 5.
    c.ranges = {
        {"mp.count", 0, 50},          {"mp.size", 2, 200},          {"mp.consec", 1, 60},
        {"mp.seed", 0, 1000},         {"mp.thickness", 0.5, 30},    {"pixelsort.progress", 0, 1},
        {"pixelsort.strength", 0, 1}, {"dither.strength", 1, 100},  {"dither.steps", 1, 200},
        {"dither.errorWeight", 0, 5}, {"dither.falloff", 0, 100},   {"dither.resolution", 5, 100},
        {"dither.levels", 2, 16},     {"dither.threshold", 0, 100}, {"dither.gamma", 0.2, 3},
        {"dither.shimmer", 0, 100},   {"dither.seed", 0, 1000},
    };

    // The number after = is a pick's zero-based index, | lists alternatives, and ! negates the
    // whole test. "!dither.algorithm=7|8|9|10" thus hides Error Weight for the three Bayer sizes
    // and Blue Noise; for Floyd-Steinberg, index 2, it is shown, while Angle, Strength, Steps and
    // Weight Falloff need index 0. "!mod.colorMode=0" holds for modes 1 to 3, but Lines per Cycle
    // asks for 2 alone. Palettes 2 to 9 match no row, so none of the four palette settings appears
    // for them.
    c.conditions = {
        {"dataMosh.hold", "dataMosh.mode=1"},
        {"mod.colorNoise", "mod.noise"},
        {"mod.flowScale", "mod.flow"},
        {"mod.flowSpeed", "mod.flow"},
        {"mod.color", "mod.colorMode=0"},
        {"mod.gradient", "!mod.colorMode=0"},
        {"mod.gradientRepeat", "mod.colorMode=2"},
        {"mod.gradientOffset", "!mod.colorMode=0"},
        {"mod.gradientSpeed", "!mod.colorMode=0"},
        {"mp.thickness", "!mp.style=0"},
        {"duplicate.position", "duplicate.arrangement=0"},
        {"duplicate.radius", "duplicate.arrangement=1"},
        {"duplicate.startAngle", "duplicate.arrangement=1"},
        {"duplicate.sweep", "duplicate.arrangement=1"},
        {"duplicate.orient", "duplicate.arrangement=1"},
        {"duplicate.columns", "duplicate.arrangement=2"},
        {"duplicate.spacing", "duplicate.arrangement=2"},
        {"duplicate.startColor", "duplicate.colorMode=1"},
        {"duplicate.endColor", "duplicate.colorMode=1"},
        {"duplicate.gradient", "duplicate.colorMode=2"},
        {"duplicate.colorBlend", "duplicate.colorMode=1|2"},
        {"duplicate.easingAmount", "duplicate.easing=1|2|3"},
        {"dither.angle", "dither.algorithm=0"},
        {"dither.strength", "dither.algorithm=0"},
        {"dither.steps", "dither.algorithm=0"},
        {"dither.errorWeight", "!dither.algorithm=7|8|9|10"},
        {"dither.falloff", "dither.algorithm=0"},
        {"dither.dark", "dither.palette=0"},
        {"dither.bright", "dither.palette=0"},
        {"dither.levels", "dither.palette=1"},
        {"dither.colors", "dither.palette=10"},
    };
    return c;
}

}  // namespace oxle::core::builtin
