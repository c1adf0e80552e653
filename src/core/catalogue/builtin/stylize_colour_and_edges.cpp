// The built-in effects of the category stylize that work on colour and edges: Colorama,
// Dispersion, Illustrator, Edge Detect, Scanlines and ASCII.
#include "core/catalogue/builtin/categories.h"

#include "core/catalogue/param_builders.h"

#include <utility>

namespace oxle::core::builtin {

// Fixes label, kind and isFilter for the effects of this category, leaving id, name and rows to
// the caller. It stands ahead of the using directive, hence the explicit builders::, and outside
// the unnamed namespace, so it has external linkage: another function with this signature in
// oxle::core::builtin would clash at link time.
EffectDesc stylize(const char* id, const char* name, std::vector<EffectParamDesc> params) {
    return builders::describe(id, name, "Stylize", EffectKind::Effect, true, std::move(params));
}

using namespace builders;

namespace {

// Each stop of the palette is a position followed by red, green, blue and alpha, with semicolons
// between stops: "0.1667 1 1 0 1" is opaque yellow at one sixth. The seven stops lie a sixth
// apart, and the first and last are the same red, so the end of one cycle meets the start of the
// next without a jump when Cycle Repetitions is above 1.
EffectDesc colorama() {
    return stylize(
        "oxle.colorama", "Colorama",
        {
            pick("colorama.phaseFrom", "Get Phase From",
                 {"Intensity", "Lightness", "Hue", "Saturation", "Value", "Red", "Green", "Blue", "Alpha"}, 0),
            angle("colorama.shift", "Phase Shift"),
            // The hue wheel: red, yellow, green, cyan, blue, magenta and red again.
            gradientBar("colorama.palette", "Output Cycle",
                        "0 1 0 0 1;0.1667 1 1 0 1;0.3333 0 1 0 1;0.5 0 1 1 1;0.6667 0 0 1 1;0.8333 1 0 1 1;"
                        "1 1 0 0 1"),
            pick("colorama.space", "Interpolation Space", {"RGB", "HLS", "HSV", "LAB"}, 0),
            num("colorama.repetitions", "Cycle Repetitions", 1, 0, 100, 2),
        });
}

// Type starts at 0, Radial, so the rows reserved for that type (Attraction, Show Attraction Map
// and Center) apply at first and drop out for Directional. Samples and Separation serve both
// types. Samples cannot go below 2, so there are at least two to spread over the spectrum.
EffectDesc dispersion() {
    return stylize("oxle.dispersion", "Dispersion",
                   {
                       layerParam("dispersion.strengthMap", "Strength Map"),
                       pick("dispersion.type", "Type", {"Radial", "Directional"}, 0),
                       pick("dispersion.mode", "Mode", {"Rainbow", "Red Blue Shift"}, 0),
                       num("dispersion.samples", "Samples", 100, 2, 200, 0),
                       num("dispersion.separation", "Separation", 100, 0, 2000, 1),
                       num("dispersion.attraction", "Attraction", 2.1, 0.05, 8, 2),
                       check("dispersion.showMap", "Show Attraction Map", false),
                       angle("dispersion.hueShift", "Spectrum Hue Shift"),
                       check("dispersion.reverse", "Reverse Spectrum", false),
                       centre("dispersion.center", "Center", {0.5, 0.5}),
                   });
}

// The menu and the colour in the group Appearance are both labelled "Ink Color"; only the ids
// inkMode and inkColor tell them apart, so conditions must use the ids. Colours are red, green,
// blue and alpha from 0 to 1, and the long fractions are 8-bit levels divided by 255: 0.05098 is
// 13/255 and 0.92157 is 235/255. Luma Mask has no group and precedes the grouped rows.
EffectDesc illustrator() {
    // Group names are plain strings repeated on many rows. Naming them once keeps the spelling
    // identical, since a mistyped literal would be a different group, while a mistyped constant
    // does not compile.
    constexpr const char* kStroke = "Stroke";
    constexpr const char* kPhysics = "Physics";
    constexpr const char* kAppearance = "Appearance";
    return stylize("oxle.illustrator", "Illustrator",
                   {
                       layerParam("illustrator.lumaMask", "Luma Mask"),
                       // The two lengths carry their unit in the label.
                       num("illustrator.strokeCount", "Stroke Count", 2000, 0, 20000, 0, kStroke),
                       num("illustrator.strokeLength", "Stroke Length (px)", 800, 0, 2000, 1, kStroke),
                       num("illustrator.strokeWidth", "Stroke Width (px)", 2.5, 0.5, 100, 2, kStroke),
                       num("illustrator.fillAngle", "Fill Stroke Angle", 0, -180, 180, 1, kStroke),
                       num("illustrator.edgeAngle", "Edge Stroke Angle", 0, -180, 180, 1, kStroke),
                       num("illustrator.segments", "Segments", 48, 1, 128, 0, kStroke),
                       pick("illustrator.startMode", "Start Position", {"Random", "Edge", "Dark Areas", "Bright Areas"},
                            0, kPhysics),
                       num("illustrator.maskSamples", "Mask Samples", 8, 1, 50, 0, kPhysics),
                       num("illustrator.energy", "Energy", 0.5, 0, 1, 3, kPhysics),
                       num("illustrator.detail", "Detail Radius", 5, 0.1, 200, 2, kPhysics),
                       num("illustrator.seed", "Seed", 0, 0, 999, 0, kPhysics),
                       pick("illustrator.inkMode", "Ink Color", {"Custom Color", "Original Color", "Mask", "Two Tone"},
                            1, kAppearance),
                       colour("illustrator.inkColor", "Ink Color",
                              {0.050980392156862744, 0.050980392156862744, 0.10196078431372549, 1}, kAppearance),
                       colour("illustrator.darkColor", "Dark Color", {0, 0, 0, 1}, kAppearance),
                       colour("illustrator.brightColor", "Bright Color",
                              {0.9215686274509803, 0.8784313725490196, 0.8, 1}, kAppearance),
                       pick("illustrator.background", "Background", {"Custom Color", "Original Image", "Transparent"},
                            0, kAppearance),
                       colour("illustrator.backgroundColor", "Background Color", {0, 0, 0, 1}, kAppearance),
                   });
}

// Holds the rows of all three modes in one list; the conditions in stylizeColourAndEdges() choose
// among them by the index of Mode. It starts at 1, Canny, so Low Threshold and High Threshold
// apply at first, with 0.05 below 0.15. Edges In and Smoothing have no condition and serve each
// mode. Ink Threshold is the one threshold here that may be negative.
EffectDesc edgeDetect() {
    // The rows of the different modes share this group, so the group alone does not say which mode
    // a row belongs to; that is left to the conditions.
    constexpr const char* kEdges = "Edges";
    constexpr const char* kLines = "Lines";
    constexpr const char* kOutput = "Output";
    return stylize("oxle.edgeDetect", "Edge Detect",
                   {
                       pick("edge.mode", "Mode", {"Gradient", "Canny", "Line Art"}, 1, kEdges),
                       pick("edge.source", "Edges In", {"Luminance", "Color", "Alpha"}, 0, kEdges),
                       withStep(withUnit(num("edge.smoothing", "Smoothing", 1.5, 0, 100, 2, kEdges), " px"), 0.05),
                       num("edge.threshold", "Threshold", 0.08, 0, 1, 3, kEdges),
                       num("edge.strength", "Strength", 2, 0, 20, 2, kEdges),
                       num("edge.low", "Low Threshold", 0.05, 0, 1, 3, kEdges),
                       num("edge.high", "High Threshold", 0.15, 0, 1, 3, kEdges),
                       withStep(withUnit(num("edge.detail", "Detail", 1, 0.3, 50, 2, kEdges), " px"), 0.05),
                       num("edge.sharpness", "Sharpness", 20, 0, 100, 1, kEdges),
                       num("edge.lineThreshold", "Ink Threshold", 0.02, -0.5, 0.5, 3, kEdges),
                       num("edge.softness", "Hardness", 60, 0.1, 500, 1, kEdges),
                       withStep(withUnit(num("edge.thickness", "Thickness", 1, 0, 100, 2, kLines), " px"), 0.05),
                       colour("edge.lineColor", "Line Color", {0, 0, 0, 1}, kLines),
                       check("edge.invert", "Invert", false, kLines),
                       pick("edge.output", "Output", {"Lines Only", "Over Image", "Transparent"}, 0, kOutput),
                       colour("edge.background", "Background", {1, 1, 1, 1}, kOutput),
                       num("edge.blend", "Blend With Original", 0, 0, 100, 1, kOutput),
                   });
}

// withStep goes around withUnit and sets the increment. The steps fit the decimals shown: 0.05 for
// the values with two places, 0.1 for Speed, which has one. A finer step would change the value
// without a visible change. Speed and Offset are signed, so the lines can move or shift either
// way, and Line Spacing never falls below 1 px.
EffectDesc scanlines() {
    return stylize("oxle.scanlines", "Scanlines",
                   {
                       pick("scanlines.direction", "Direction", {"Horizontal", "Vertical"}, 0),
                       withStep(withUnit(num("scanlines.spacing", "Line Spacing", 4, 1, 200, 2), " px"), 0.05),
                       withUnit(num("scanlines.width", "Line Width", 50, 0, 100, 1), " %"),
                       withUnit(num("scanlines.softness", "Softness", 30, 0, 100, 1), " %"),
                       withUnit(num("scanlines.opacity", "Opacity", 50, 0, 100, 1), " %"),
                       colour("scanlines.color", "Color", {0, 0, 0, 1}),
                       withStep(withUnit(num("scanlines.speed", "Speed", 0, -1000, 1000, 1), " px/s"), 0.1),
                       withStep(withUnit(num("scanlines.offset", "Offset", 0, -1000, 1000, 2), " px"), 0.05),
                   });
}

// The animation starts neutral: Flicker and Rain are at 0 and Decode is at 100, so the rows that
// depend on Rain and Decode are inactive until those are changed. The first four rows have no
// group. The gradient is built ahead of the list because its group is set as a field, which cannot
// be done inside the braces.
EffectDesc ascii() {
    // As in illustrator(), the names are shared to keep the spelling alike. kColor is also
    // assigned to the gradient below, which must match the group of the other colour rows.
    constexpr const char* kTone = "Tone";
    constexpr const char* kColor = "Color";
    constexpr const char* kAnimation = "Animation";
    constexpr const char* kOutput = "Output";
    EffectParamDesc gradient =
        gradientBar("ascii.gradient", "Gradient", "0 0.05 0.05 0.2 1;0.5 0.9 0.2 0.5 1;1 1 0.95 0.6 1");
    // The gradientBar call carries no group argument, so the group is set here. Without this line
    // the gradient would lack the group "Color" that its neighbours in the list have. The
    // descriptor is then moved into the list and must not be read afterwards.
    gradient.group = kColor;
    return stylize(
        "oxle.ascii", "ASCII",
        {
            pick("ascii.set", "Character Set", {"Standard", "Detailed", "Blocks", "Braille", "Binary", "Katakana"}, 0),
            withStep(withUnit(num("ascii.cellSize", "Cell Size", 12, 2, 200, 2), " px"), 0.05),
            pick("ascii.matching", "Matching", {"Shape", "Brightness"}, 0),
            withUnit(num("ascii.gap", "Gap", 0, 0, 90, 1), " %"),
            num("ascii.contrast", "Contrast", 1, 0, 3, 2, kTone),
            num("ascii.gamma", "Gamma", 1, 0.2, 5, 2, kTone),
            withUnit(num("ascii.shapeContrast", "Shape Contrast", 50, 0, 100, 1, kTone), " %"),
            check("ascii.invert", "Invert", false, kTone),
            check("ascii.edgeChars", "Edge Characters", false, kTone),
            withUnit(num("ascii.edgeThreshold", "Edge Threshold", 25, 0, 100, 1, kTone), " %"),
            pick("ascii.colorMode", "Color Mode",
                 {"Mono", "Original Color", "Gradient", "Green Phosphor", "Amber", "ANSI 16"}, 0, kColor),
            colour("ascii.textColor", "Text Color", {1, 1, 1, 1}, kColor),
            std::move(gradient),
            pick("ascii.background", "Background", {"Color", "Transparent", "Image"}, 0, kColor),
            colour("ascii.backgroundColor", "Background Color", {0, 0, 0, 1}, kColor),
            withUnit(num("ascii.imageDim", "Image Dim", 70, 0, 100, 1, kColor), " %"),
            withUnit(num("ascii.flicker", "Flicker", 0, 0, 100, 1, kAnimation), " %"),
            withUnit(num("ascii.decode", "Decode", 100, 0, 100, 1, kAnimation), " %"),
            pick("ascii.decodeDirection", "Decode Direction",
                 {"Random", "Left to Right", "Top to Bottom", "Center Out"}, 0, kAnimation),
            withUnit(num("ascii.rain", "Rain", 0, 0, 100, 1, kAnimation), " %"),
            withUnit(num("ascii.rainSpeed", "Rain Speed", 15, 0, 200, 1, kAnimation), " cells/s"),
            withUnit(num("ascii.rainLength", "Rain Length", 12, 1, 100, 1, kAnimation), " cells"),
            num("ascii.hold", "Hold Frames", 2, 1, 30, 0, kAnimation),
            num("ascii.seed", "Seed", 1, 0, 1000, 0, kAnimation),
            withUnit(num("ascii.blendOriginal", "Blend With Original", 0, 0, 100, 1, kOutput), " %"),
        });
}

}  // namespace

// The order of the push_back calls is the order of the effects in the category. The ranges and
// conditions below point at these effects by parameter id, so a new effect needs its entries there
// as well if its rows depend on each other.
Category stylizeColourAndEdges() {
    Category c;
    c.effects.push_back(colorama());
    c.effects.push_back(dispersion());
    c.effects.push_back(illustrator());
    c.effects.push_back(edgeDetect());
    c.effects.push_back(scanlines());
    c.effects.push_back(ascii());

    // Plain assignment is enough, since the category is new and its ranges are still empty. As in
    // the sound and 3D category, each pair stays within the descriptor's limits and contains the
    // default. Some only repeat the limits; others narrow them, such as Separation, which accepts
    // 2000 but has 0 to 500 here with a default of 100. Edge Detect, Scanlines and ASCII have no
    // entries.
    c.ranges = {
        {"dispersion.samples", 2, 200},        {"dispersion.separation", 0, 500},
        {"dispersion.attraction", 0.1, 8},     {"illustrator.strokeCount", 0, 20000},
        {"illustrator.strokeLength", 0, 2000}, {"illustrator.strokeWidth", 0.5, 10},
        {"illustrator.fillAngle", -180, 180},  {"illustrator.edgeAngle", -180, 180},
        {"illustrator.segments", 1, 128},      {"illustrator.maskSamples", 1, 50},
        {"illustrator.energy", 0, 1},          {"illustrator.detail", 0.1, 30},
        {"illustrator.seed", 0, 999},          {"colorama.repetitions", 0, 10},
    };

    // The text on the right has several forms. "edge.mode=1" needs that menu index,
    // "illustrator.startMode=1|2|3" accepts any of the listed ones, so Mask Samples drops out only
    // for Random, and a leading "!" negates: Decode Direction applies while Decode is not 100. A
    // bare id stands for a switch such as ascii.edgeChars, or for a number, as with ascii.rain.
    // Each dependent id appears once, so alternatives belong in one string. Inserting an option
    // into a menu shifts the indices used here.
    c.conditions = {
        // Edge Detect: each mode's own rows.
        {"edge.threshold", "edge.mode=0"},
        {"edge.strength", "edge.mode=0"},
        {"edge.low", "edge.mode=1"},
        {"edge.high", "edge.mode=1"},
        {"edge.detail", "edge.mode=2"},
        {"edge.sharpness", "edge.mode=2"},
        {"edge.lineThreshold", "edge.mode=2"},
        {"edge.softness", "edge.mode=2"},
        {"edge.background", "edge.output=0"},
        {"ascii.edgeThreshold", "ascii.edgeChars"},
        {"ascii.textColor", "ascii.colorMode=0"},
        {"ascii.gradient", "ascii.colorMode=2"},
        {"ascii.backgroundColor", "ascii.background=0"},
        {"ascii.imageDim", "ascii.background=2"},
        {"ascii.shapeContrast", "ascii.matching=0"},
        {"ascii.decodeDirection", "!ascii.decode=100"},
        {"ascii.rainSpeed", "ascii.rain"},
        {"ascii.rainLength", "ascii.rain"},
        // Dispersion: the radial type's rows.
        {"dispersion.attraction", "dispersion.type=0"},
        {"dispersion.showMap", "dispersion.type=0"},
        {"dispersion.center", "dispersion.type=0"},
        {"illustrator.maskSamples", "illustrator.startMode=1|2|3"},
        {"illustrator.inkColor", "illustrator.inkMode=0"},
        {"illustrator.darkColor", "illustrator.inkMode=3"},
        {"illustrator.brightColor", "illustrator.inkMode=3"},
        {"illustrator.backgroundColor", "illustrator.background=0"},
    };
    return c;
}

}  // namespace oxle::core::builtin
