// The built-in layer styles (category "Layer Styles"): Heatmap, Drop Shadow,
// Liquid Glass, Stroke, Background Box, Layer Glow, Bevel Emboss, Real Shadow
// and Gradient, with the slider ranges and visibility conditions of their
// parameters.
#include "core/catalogue/builtin/categories.h"

#include "core/model/gradient.h"
#include "core/catalogue/param_builders.h"

#include <string>
#include <utility>
#include <vector>

namespace oxle::core::builtin {

namespace {

using namespace builders;

// Each of the nine styles gets its category text from here through layerStyle, so they cannot
// drift apart in spelling.
constexpr const char* kCategory = "Layer Styles";

// Fills the fields that the styles below have in common and leaves params empty, so each caller
// assigns its own list before moving the result into the Category. Parameter ids are not derived
// from the effect id: "oxle.backgroundBox" uses the prefix "box." and "oxle.bevelEmboss" uses
// "bevel.", so look the prefix up in the list.
EffectDesc layerStyle(const char* id, const char* name) {
    EffectDesc e;
    e.id = id;
    e.name = name;
    e.category = kCategory;
    e.kind = EffectKind::LayerStyle;
    e.isFilter = true;
    return e;
}

// Where a style's light comes from.
std::vector<std::string> lightOptions() { return {"Fixed in Comp", "Moves with Layer"}; }

// The blend modes of Bevel Emboss's highlight and shadow.
std::vector<std::string> blendModes() {
    // Positions matter here, because Bevel Emboss names its defaults by index counted from 0: 7
    // lands on "Screen" and 2 on "Multiply". A mode inserted ahead of those would silently change
    // the defaults and shift the meaning of any index kept elsewhere. A mode added at the end
    // leaves the existing indices 0 to 21 alone.
    return {"Normal",        "Darken",    "Multiply",   "Color Burn",  "Linear Burn",
            "Darker Color",  "Lighten",   "Screen",     "Color Dodge", "Linear Dodge (Add)",
            "Lighter Color", "Overlay",   "Soft Light", "Hard Light",  "Vivid Light",
            "Linear Light",  "Pin Light", "Hard Mix",   "Difference",  "Exclusion",
            "Subtract",      "Divide"};
}

// Adds one effect, a slider range for each of its sixteen num parameters and one visibility
// condition. Nothing but the text of the parameter id ties these lists together, so an id renamed
// in one must be renamed in the others, and the compiler will not notice a mismatch. The other
// styles follow the same pattern.
void heatmap(Category& c) {
    // The group names are constants so that parameters meant for one group carry identical text.
    // The group also tells equal labels apart: "Glow Size" stands under both kInner and kOuter,
    // with the ids heatmap.innerSize and heatmap.outerSize.
    constexpr const char* kGradient = "Gradient";
    constexpr const char* kColor = "Color";
    constexpr const char* kInner = "Inner Glow";
    constexpr const char* kOuter = "Outer Glow";
    constexpr const char* kDisplace = "Turbulent Displace";
    constexpr const char* kBlur = "Blur";
    EffectDesc e = layerStyle("oxle.heatmap", "Heatmap");
    // Ramp Start defaults to 1 and Ramp End to 0, so a start above its end is a normal state and
    // must not be sorted away. The gradient bar's default text holds five entries parted by
    // semicolons, whose first number rises from 0 to 1. "Custom" is the last of the eight
    // palettes, index 7, and the condition at the end of this function depends on that place. The
    // default 0 is "Thermal", so the bar starts out hidden.
    e.params = {
        centre("heatmap.center", "Center", {0.3, 0.3}, kGradient),
        num("heatmap.radius", "Radius", 0.5, 0.01, 10, 3, kGradient),
        num("heatmap.rampStart", "Ramp Start", 1, 0, 1, 3, kGradient),
        num("heatmap.rampEnd", "Ramp End", 0, 0, 1, 3, kGradient),
        check("heatmap.showField", "Show Gradient Field", false, kGradient),
        pick("heatmap.palette", "Palette",
             {"Thermal", "Ironbow", "Jet", "Plasma", "Turbo", "White Hot", "Black Hot", "Custom"}, 0, kColor),
        inGroup(gradientBar("heatmap.colors", "Gradient",
                            "0 0 0 0 1;0.35 0.03 0.23 0.9 1;0.62 0.85 0.92 0.95 1;0.86 1 0.4 0.02 1;1 0 0 0 1"),
                kColor),
        num("heatmap.cycles", "Cycles", 1, 0.05, 10, 2, kColor),
        angle("heatmap.phase", "Phase Shift", kColor),
        num("heatmap.speed", "Speed", 0.5, -10, 10, 2, kColor),
        check("heatmap.showTexture", "Show Texture", false, kColor),
        num("heatmap.innerSize", "Glow Size", 30, 0, 500, 1, kInner),
        num("heatmap.innerStrength", "Glow Strength", 1, 0, 1, 3, kInner),
        num("heatmap.innerSoftness", "Glow Softness", 1, 0.1, 10, 2, kInner),
        num("heatmap.outerSize", "Glow Size", 100, 0, 1000, 1, kOuter),
        num("heatmap.outerStrength", "Glow Strength", 1, 0, 1, 3, kOuter),
        num("heatmap.outerSoftness", "Glow Softness", 1, 0.1, 10, 2, kOuter),
        num("heatmap.displaceAmount", "Amount", 0.2, 0, 1, 3, kDisplace),
        num("heatmap.displaceSize", "Size", 1, 0.01, 10, 2, kDisplace),
        num("heatmap.displaceComplexity", "Complexity", 2, 1, 8, 0, kDisplace),
        num("heatmap.displaceSpeed", "Displace Speed", 0.2, -10, 10, 2, kDisplace),
        pick("heatmap.blurType", "Blur Type", {"Gaussian", "Box"}, 0, kBlur),
        num("heatmap.blurSize", "Blur Size", 30, 0, 200, 1, kBlur),
    };
    // The description is moved from here on and must not be read again. The ranges and conditions
    // below need nothing from it, as they name parameters by id.
    c.effects.push_back(std::move(e));
    // Appended rather than assigned, because all styles of the category share this one list and an
    // assignment would drop the entries of those added before. A slider may cover less than the
    // bounds given to num: Radius is bounded by 0.01 and 10, but its slider runs from 0.05 to 2.
    // Where the whole span is useful, as with the strengths from 0 to 1, both are the same.
    c.ranges.insert(c.ranges.end(), {
                                        {"heatmap.radius", 0.05, 2},
                                        {"heatmap.rampStart", 0, 1},
                                        {"heatmap.rampEnd", 0, 1},
                                        {"heatmap.cycles", 0.25, 5},
                                        {"heatmap.speed", -3, 3},
                                        {"heatmap.innerSize", 0, 100},
                                        {"heatmap.innerStrength", 0, 1},
                                        {"heatmap.innerSoftness", 0.25, 4},
                                        {"heatmap.outerSize", 0, 200},
                                        {"heatmap.outerStrength", 0, 1},
                                        {"heatmap.outerSoftness", 0.25, 4},
                                        {"heatmap.displaceAmount", 0, 1},
                                        {"heatmap.displaceSize", 0.1, 2},
                                        {"heatmap.displaceComplexity", 1, 8},
                                        {"heatmap.displaceSpeed", -3, 3},
                                        {"heatmap.blurSize", 0, 50},
                                    });
    // The gradient bar edits the colours of the palette "Custom" only.
    c.conditions.push_back({"heatmap.colors", "heatmap.palette=7"});
}

// Has no visibility conditions, so Direction stays in view for both light options. Opacity runs
// from 0 to 100 here, while the shadow opacities of Liquid Glass and Real Shadow run from 0 to 1.
// A value taken from one style to another needs scaling: 50 here is the same share of the span as
// 0.5 there.
void dropShadow(Category& c) {
    EffectDesc e = layerStyle("oxle.dropShadow", "Drop Shadow");
    e.params = {
        colour("dropShadow.color", "Shadow Color", {0, 0, 0, 1}), num("dropShadow.opacity", "Opacity", 50, 0, 100, 1),
        pick("dropShadow.light", "Light", lightOptions(), 0),     angleAt("dropShadow.direction", "Direction", 135),
        num("dropShadow.distance", "Distance", 5, 0, 4000, 1),    num("dropShadow.softness", "Softness", 0, 0, 1000, 1),
        check("dropShadow.shadowOnly", "Shadow Only", false),
    };
    c.effects.push_back(std::move(e));
    // Distance is bounded at 4000 and Softness at 1000, yet both sliders end at 100. A value such
    // as 500 is therefore within bounds though the slider does not reach it.
    c.ranges.insert(c.ranges.end(), {
                                        {"dropShadow.opacity", 0, 100},
                                        {"dropShadow.distance", 0, 100},
                                        {"dropShadow.softness", 0, 100},
                                    });
}

// Three parameters are called softness but do not share a scale: the glow's runs from 0.25 to 4,
// the highlight's from 0 to 1 and the shadow's from 0 to 500. Code that reads them cannot treat
// them alike.
void liquidGlass(Category& c) {
    // Short labels such as "Intensity", "Thickness", "Softness" and "Tint" occur in both the Inner
    // Glow and the Highlights group, so the group is what tells the user which one a row belongs
    // to.
    constexpr const char* kRefraction = "Refraction";
    constexpr const char* kFrost = "Frost";
    constexpr const char* kInner = "Inner Glow";
    constexpr const char* kHighlights = "Highlights";
    constexpr const char* kShadow = "Shadow";
    EffectDesc e = layerStyle("oxle.liquidGlass", "Liquid Glass");
    e.params = {
        pick("liquidGlass.edgeType", "Edge Type", {"Round", "Sharp"}, 0, kRefraction),
        pick("liquidGlass.refractionMode", "Refraction Mode", {"Pull In", "Push Out"}, 0, kRefraction),
        num("liquidGlass.edgeWidth", "Edge Width", 50, 0, 1000, 1, kRefraction),
        num("liquidGlass.refraction", "Refraction", 40, 0, 500, 1, kRefraction),
        num("liquidGlass.zoom", "Zoom", 0, -500, 500, 1, kRefraction),
        num("liquidGlass.aberration", "Chromatic Aberration", 0.25, 0, 2, 2, kRefraction),
        num("liquidGlass.blur", "Blur", 5, 0, 500, 1, kFrost),
        num("liquidGlass.frostOpacity", "Frost Opacity", 0, 0, 1, 2, kFrost),
        colour("liquidGlass.frostTint", "Frost Tint", {1, 1, 1, 1}, kFrost),
        num("liquidGlass.glowIntensity", "Intensity", 0.3, 0, 2, 2, kInner),
        num("liquidGlass.glowThickness", "Thickness", 50, 0, 500, 1, kInner),
        num("liquidGlass.glowSoftness", "Softness", 1, 0.25, 4, 2, kInner),
        colour("liquidGlass.glowTint", "Tint", {1, 1, 1, 1}, kInner),
        pick("liquidGlass.light", "Light", lightOptions(), 0, kHighlights),
        angleAt("liquidGlass.lightAngle", "Light Angle", -45, kHighlights),
        num("liquidGlass.highlightIntensity", "Intensity", 2, 0, 8, 2, kHighlights),
        num("liquidGlass.highlightThickness", "Thickness", 20, 0, 500, 1, kHighlights),
        num("liquidGlass.highlightWidth", "Width", 0.5, 0, 1, 2, kHighlights),
        num("liquidGlass.highlightSoftness", "Softness", 1, 0, 1, 2, kHighlights),
        num("liquidGlass.secondHighlight", "Second Highlight", 0.6, 0, 1, 2, kHighlights),
        colour("liquidGlass.highlightTint", "Tint", {1, 1, 1, 1}, kHighlights),
        num("liquidGlass.shadowOpacity", "Shadow Opacity", 0.2, 0, 1, 2, kShadow),
        num("liquidGlass.shadowDistance", "Shadow Distance", 30, 0, 500, 1, kShadow),
        num("liquidGlass.shadowSoftness", "Shadow Softness", 40, 0, 500, 1, kShadow),
    };
    c.effects.push_back(std::move(e));
    // Every default of this style lies inside its slider range, for example Highlight Intensity 2
    // within 0 to 4 and Edge Width 50 within 0 to 300. Keep that when a range or default changes,
    // or a newly added effect starts with a value its slider cannot show. Zoom is signed, and its
    // range is symmetric so that the default 0 sits in the middle.
    c.ranges.insert(c.ranges.end(), {
                                        {"liquidGlass.edgeWidth", 0, 300},
                                        {"liquidGlass.refraction", 0, 150},
                                        {"liquidGlass.zoom", -100, 100},
                                        {"liquidGlass.aberration", 0, 1},
                                        {"liquidGlass.blur", 0, 100},
                                        {"liquidGlass.frostOpacity", 0, 1},
                                        {"liquidGlass.glowIntensity", 0, 1},
                                        {"liquidGlass.glowThickness", 0, 200},
                                        {"liquidGlass.glowSoftness", 0.25, 4},
                                        {"liquidGlass.highlightIntensity", 0, 4},
                                        {"liquidGlass.highlightThickness", 0, 100},
                                        {"liquidGlass.highlightWidth", 0, 1},
                                        {"liquidGlass.highlightSoftness", 0, 1},
                                        {"liquidGlass.secondHighlight", 0, 1},
                                        {"liquidGlass.shadowOpacity", 0, 1},
                                        {"liquidGlass.shadowDistance", 0, 100},
                                        {"liquidGlass.shadowSoftness", 0, 150},
                                    });
}

// Adds an effect but no ranges or conditions, so the bounds given to num are the only limits
// stated for Size and Opacity, and all four rows stay visible.
void stroke(Category& c) {
    EffectDesc e = layerStyle("oxle.stroke", "Stroke");
    // withUnit takes the finished result of num and adds the unit, whose text brings its own
    // leading space. Opacity is passed 0 decimals and counts to 100, not to 1.
    e.params = {
        pick("stroke.position", "Position", {"Outside", "Center", "Inside"}, 0),
        num("stroke.size", "Size", 4, 0, 500, 1),
        colour("stroke.color", "Color", {0, 0, 0, 1}),
        withUnit(num("stroke.opacity", "Opacity", 100, 0, 100, 0), " %"),
    };
    c.effects.push_back(std::move(e));
}

// Both paddings may go down to -1000, so code that sizes a box from them must expect negative
// values, and a total that can fall to zero or below. Roundness is a percentage from 0 to 100 and
// not a length, unlike the paddings.
void backgroundBox(Category& c) {
    EffectDesc e = layerStyle("oxle.backgroundBox", "Background Box");
    e.params = {
        num("box.paddingX", "Padding X", 20, -1000, 1000, 1),
        num("box.paddingY", "Padding Y", 10, -1000, 1000, 1),
        withUnit(num("box.roundness", "Roundness", 0, 0, 100, 1), " %"),
        colour("box.color", "Color", {0, 0, 0, 1}),
        withUnit(num("box.opacity", "Opacity", 100, 0, 100, 0), " %"),
    };
    c.effects.push_back(std::move(e));
}

// One set of parameters serves both glow types. There are no conditions on layerGlow.type, so
// switching between outer and inner glow leaves the same rows in view. Strength defaults to 5,
// which is also its upper bound, so the user can only turn it down from there.
void layerGlow(Category& c) {
    EffectDesc e = layerStyle("oxle.layerGlow", "Layer Glow");
    e.params = {
        pick("layerGlow.type", "Glow Type", {"Outer Glow", "Inner Glow"}, 0),
        colour("layerGlow.color", "Color", {1, 1, 1, 1}),
        num("layerGlow.strength", "Strength", 5, 0, 5, 2),
        num("layerGlow.size", "Size", 2, 0, 100, 2),
        check("layerGlow.glowOnly", "Glow Only", false),
    };
    c.effects.push_back(std::move(e));
    // The Strength entry repeats the full bounds from 0 to 5. Size is narrowed from 100 to 20,
    // which gives finer steps around its small default of 2.
    c.ranges.insert(c.ranges.end(), {
                                        {"layerGlow.strength", 0, 5},
                                        {"layerGlow.size", 0, 20},
                                    });
}

// The highlight and the shadow have the same four settings each: a checkbox, a blend mode, a
// colour and an opacity. The checkboxes have no conditions of their own, so a half that was
// switched off can be switched on again.
void bevelEmboss(Category& c) {
    constexpr const char* kHighlight = "Highlight";
    constexpr const char* kShadow = "Shadow";
    EffectDesc e = layerStyle("oxle.bevelEmboss", "Bevel Emboss");
    // The two opacities are bounded by -2 and 2, not by 0 and 1, so code that reads them must be
    // ready for negative values and for values above 1. The mode defaults are positions in
    // blendModes and have to follow any change of its order.
    e.params = {
        pick("bevel.style", "Style", {"Inner Bevel", "Outer Bevel"}, 0),
        pick("bevel.direction", "Direction", {"Up", "Down"}, 0),
        num("bevel.depth", "Depth", 100, 0, 10000, 1),
        num("bevel.size", "Size", 2, 0, 1000, 2),
        num("bevel.soften", "Soften", 0, 0, 1000, 2),
        pick("bevel.light", "Light", lightOptions(), 0),
        angleAt("bevel.angle", "Angle", 120),
        num("bevel.altitude", "Altitude", 30, 0, 90, 1),
        check("bevel.highlight", "Enable Highlight", true, kHighlight),
        pick("bevel.highlightMode", "Highlight Mode", blendModes(), 7, kHighlight),  // "Screen"
        colour("bevel.highlightColor", "Highlight Color", {1, 1, 1, 1}, kHighlight),
        num("bevel.highlightOpacity", "Highlight Opacity", 0.75, -2, 2, 3, kHighlight),
        check("bevel.shadow", "Enable Shadow", true, kShadow),
        pick("bevel.shadowMode", "Shadow Mode", blendModes(), 2, kShadow),  // "Multiply"
        colour("bevel.shadowColor", "Shadow Color", {0, 0, 0, 1}, kShadow),
        num("bevel.shadowOpacity", "Shadow Opacity", 0.75, -2, 2, 3, kShadow),
    };
    c.effects.push_back(std::move(e));
    // The sliders keep to the usual part of wider bounds: both opacities show 0 to 1 out of -2 to
    // 2. Depth starts at 1 on the slider although its lower bound is 0, so a depth of 0 is within
    // bounds but off the slider.
    c.ranges.insert(c.ranges.end(), {
                                        {"bevel.depth", 1, 1000},
                                        {"bevel.size", 0, 30},
                                        {"bevel.soften", 0, 50},
                                        {"bevel.altitude", 0, 90},
                                        {"bevel.highlightOpacity", 0, 1},
                                        {"bevel.shadowOpacity", 0, 1},
                                    });
    // A condition that is a bare id, without "=", follows a checkbox. With bevel.highlight off and
    // bevel.shadow on, the three highlight rows disappear and the three shadow rows stay. A new
    // setting for either half needs its own entry here, or it remains visible while that half is
    // off.
    c.conditions.insert(c.conditions.end(), {
                                                {"bevel.highlightMode", "bevel.highlight"},
                                                {"bevel.highlightColor", "bevel.highlight"},
                                                {"bevel.highlightOpacity", "bevel.highlight"},
                                                {"bevel.shadowMode", "bevel.shadow"},
                                                {"bevel.shadowColor", "bevel.shadow"},
                                                {"bevel.shadowOpacity", "bevel.shadow"},
                                            });
}

// The light position is held in two separate parameters, both labelled "Position", so changing the
// light option switches between two stored values instead of converting one. Samples has a lower
// bound of 1, so a value within bounds gives at least one sample.
void realShadow(Category& c) {
    EffectDesc e = layerStyle("oxle.realShadow", "Real Shadow");
    e.params = {
        num("realShadow.samples", "Samples", 100, 1, 200, 0),
        num("realShadow.length", "Shadow Length", 0.55, 0, 10, 3),
        num("realShadow.opacity", "Opacity", 0.5, 0, 1, 3),
        num("realShadow.blur", "Blur", 20, 0, 50, 2),
        pick("realShadow.light", "Light", lightOptions(), 0),
        // The document places the comp point at the layer point (-0.45, -0.3)
        // when the effect is added.
        compPoint("realShadow.compPosition", "Position"),
        centre("realShadow.position", "Position", {-0.45, -0.3}),
    };
    c.effects.push_back(std::move(e));
    // These four entries repeat the bounds of their parameters except for Shadow Length, which is
    // bounded at 10 but has a slider from 0 to 1, around its default of 0.55.
    c.ranges.insert(c.ranges.end(), {
                                        {"realShadow.samples", 1, 200},
                                        {"realShadow.length", 0, 1},
                                        {"realShadow.opacity", 0, 1},
                                        {"realShadow.blur", 0, 50},
                                    });
    // One light position at a time: in the composition while the light is
    // fixed there, in the layer while it moves with the layer.
    c.conditions.insert(c.conditions.end(), {
                                                {"realShadow.compPosition", "realShadow.light=0"},
                                                {"realShadow.position", "realShadow.light=1"},
                                            });
}

// gradient.type decides which of the other rows are shown, and each of its five options has a
// condition constant. Do not confuse it with gradient.shape, whose label is "Gradient Type" and
// which matters for the last option alone.
void gradient(Category& c) {
    // The numbers are positions in the option list of gradient.type, counted from 0, so 3 means
    // "Four Corner". If options are reordered or one is inserted, these constants and the default
    // index 4 have to change with them.
    constexpr const char* kSolid = "gradient.type=0";
    constexpr const char* kHorizontal = "gradient.type=1";
    constexpr const char* kVertical = "gradient.type=2";
    constexpr const char* kFourCorner = "gradient.type=3";
    constexpr const char* kStops = "gradient.type=4";
    EffectDesc e = layerStyle("oxle.gradient", "Gradient");
    // The default type is 4, "Gradient", so a new effect first shows the shape, points, colour bar
    // and repeat settings and hides the plain colours. Start and End share the second coordinate
    // 0.5 and differ in the first, 0 against 1. The interpolation names come from
    // gradientSpaceNames, so the order of that list decides what the default index 0 selects.
    e.params = {
        pick("gradient.type", "Type", {"Solid Color", "Horizontal", "Vertical", "Four Corner", "Gradient"}, 4),
        colour("gradient.color", "Color", {1, 1, 1, 1}),
        colour("gradient.left", "Left", {0, 0, 0, 1}),
        colour("gradient.right", "Right", {1, 1, 1, 1}),
        colour("gradient.top", "Top", {1, 1, 1, 1}),
        colour("gradient.bottom", "Bottom", {0, 0, 0, 1}),
        colour("gradient.topLeft", "Top Left", {1, 0.2, 0.2, 1}),
        colour("gradient.topRight", "Top Right", {1, 0.85, 0.2, 1}),
        colour("gradient.bottomLeft", "Bottom Left", {0.2, 0.4, 1, 1}),
        colour("gradient.bottomRight", "Bottom Right", {0.2, 0.9, 0.5, 1}),
        pick("gradient.shape", "Gradient Type", {"Linear", "Reflect", "Square", "Cross", "Radial", "Angle"}, 0),
        centre("gradient.start", "Start", {0, 0.5}),
        centre("gradient.end", "End", {1, 0.5}),
        gradientBar("gradient.colors", "Gradient", "0 0 0 0 1;1 1 1 1 1"),
        pick("gradient.space", "Interpolation Space", gradientSpaceNames(), 0),
        num("gradient.offset", "Offset", 0, -100, 100, 3),
        pick("gradient.repeat", "Repeat", {"Once", "Repeat", "Ping-Pong"}, 0),
        num("gradient.opacity", "Opacity", 100, 0, 100, 1),
    };
    c.effects.push_back(std::move(e));
    // Offset is bounded by -100 and 100, while its slider covers -1 to 1 around the default 0. The
    // colours, points and option lists get no range entry.
    c.ranges.insert(c.ranges.end(), {
                                        {"gradient.offset", -1, 1},
                                        {"gradient.opacity", 0, 100},
                                    });
    // Each fill type shows only its own colours; "Opacity" applies to all.
    c.conditions.insert(c.conditions.end(), {
                                                {"gradient.color", kSolid},
                                                {"gradient.left", kHorizontal},
                                                {"gradient.right", kHorizontal},
                                                {"gradient.top", kVertical},
                                                {"gradient.bottom", kVertical},
                                                {"gradient.topLeft", kFourCorner},
                                                {"gradient.topRight", kFourCorner},
                                                {"gradient.bottomLeft", kFourCorner},
                                                {"gradient.bottomRight", kFourCorner},
                                                {"gradient.shape", kStops},
                                                {"gradient.start", kStops},
                                                {"gradient.end", kStops},
                                                {"gradient.colors", kStops},
                                                {"gradient.space", kStops},
                                                {"gradient.offset", kStops},
                                                {"gradient.repeat", kStops},
                                            });
}

}  // namespace

// Builds a fresh Category on each call and hands it by reference to one function per style. Each
// appends its description, and most also append ranges or conditions, so the order of the calls is
// the order of the styles in c.effects. A new style needs its own function and a call here;
// without the call it never reaches the result.
Category layerStyles() {
    Category c;
    heatmap(c);
    dropShadow(c);
    liquidGlass(c);
    stroke(c);
    backgroundBox(c);
    layerGlow(c);
    bevelEmboss(c);
    realShadow(c);
    gradient(c);
    return c;
}

}  // namespace oxle::core::builtin
