// The built-in effects of the category masks, tracking and colour correction.
#include "core/catalogue/builtin/categories.h"

#include "core/catalogue/param_builders.h"

namespace oxle::core::builtin {

namespace {

using namespace builders;

// The first of a range pair, edited in one row with its second.
EffectParamDesc pairedWith(EffectParamDesc p, const char* second, const char* label) {
    // The partner is named by id and must match the parameter wrapped in pairSecond exactly. For
    // the keyer, "keyer.low" points to "keyer.high" and the pair is labelled "Threshold", while
    // the parameter itself keeps its own label "Low".
    p.pairPartner = second;
    p.pairLabel = label;
    return p;
}

EffectParamDesc pairSecond(EffectParamDesc p) {
    // Sets just a flag and no id, so the link runs one way, from the first parameter to the
    // second. Marking a second without a first that names it would leave it without a partner.
    p.pairSecond = true;
    return p;
}

// A parameter of a value type no builder makes, every other field unset.
EffectParamDesc plain(std::string_view id, std::string_view label, Value value) {
    // Bounds, decimals and group stay as EffectParamDesc initialises them, so a caller that needs
    // them sets them on the returned object, as tracker does for its box size.
    EffectParamDesc p;
    p.id = id;
    p.label = label;
    p.defaultValue = std::move(value);
    return p;
}

EffectDesc effect(const char* id, const char* name, const char* category, std::vector<EffectParamDesc> params) {
    // The list is taken by value and moved on, so callers can pass a braced list directly or move
    // in a vector they have extended first, as the shape masks do.
    return describe(id, name, category, EffectKind::Effect, true, std::move(params));
}

// The category text belongs to each effect, not to the Category object: masksTrackingColor returns
// one object whose effects carry "Mask", "Color Correction" or, for the tracker, "Tracking".
constexpr const char* kMask = "Mask";
constexpr const char* kColorCorrection = "Color Correction";

// Holds the settings of both keyers side by side, and the conditions in masksTrackingColor show
// one set at a time. With the default type 0, Low, High and their softnesses are visible; type 1
// shows the key colour, tolerance, softness and spill suppression instead. Invert and View have no
// condition and serve both.
EffectDesc keyer() {
    return effect("oxle.keyer", "Keyer", kMask,
                  {
                      pick("keyer.type", "Keyer", {"Luma Keyer", "Color Keyer"}, 0),
                      pairedWith(num("keyer.low", "Low", 0, 0, 1, 3), "keyer.high", "Threshold"),
                      pairSecond(num("keyer.high", "High", 1, 0, 1, 3)),
                      num("keyer.lowSoftness", "Low Softness", 0, 0, 1, 3),
                      num("keyer.highSoftness", "High Softness", 0, 0, 1, 3),
                      colour("keyer.color", "Key Color", {0.15, 0.75, 0.3, 1}),
                      num("keyer.tolerance", "Tolerance", 20, 0, 100, 1),
                      num("keyer.softness", "Softness", 10, 0, 100, 1),
                      num("keyer.despill", "Spill Suppression", 50, 0, 100, 1),
                      check("keyer.invert", "Invert", false),
                      pick("keyer.view", "View", {"Final Result", "Matte"}, 0),
                  });
}

EffectDesc filmGrain() {
    constexpr const char* kResponse = "Response";
    constexpr const char* kTexture = "Texture";
    // The option defaults are indices: 5 is "Super 35" and 3 is "500T". The stock list must keep
    // its order, because the condition on grain.color lists the indices 0 to 4, which leaves out
    // the two "B&W" stocks at 5 and 6. The percentages default to 100, except Clumping at 50, and
    // Size cannot go below 10, so it never reaches zero within its bounds.
    return effect(
        "oxle.filmGrain", "Film Grain", kColorCorrection,
        {
            pick("grain.format", "Format",
                 {"8 mm", "Super 8", "16 mm", "Super 16", "35 mm", "Super 35", "65 mm", "IMAX"}, 5),
            pick("grain.stock", "Stock", {"50D", "200T", "250D", "500T", "500T Pushed", "B&W 100", "B&W 400"}, 3),
            withUnit(num("grain.amount", "Amount", 100, 0, 1000, 0), " %"),
            withUnit(num("grain.size", "Size", 100, 10, 1000, 0), " %"),
            withUnit(num("grain.shadows", "Shadows", 100, 0, 1000, 0, kResponse), " %"),
            withUnit(num("grain.midtones", "Midtones", 100, 0, 1000, 0, kResponse), " %"),
            withUnit(num("grain.highlights", "Highlights", 100, 0, 1000, 0, kResponse), " %"),
            withUnit(num("grain.color", "Color Grain", 100, 0, 200, 0, "Color"), " %"),
            withUnit(num("grain.softness", "Softness", 100, 0, 1000, 0, kTexture), " %"),
            withUnit(num("grain.clumping", "Clumping", 50, 0, 100, 0, kTexture), " %"),
            check("grain.animated", "Animated", true, kTexture),
            num("grain.seed", "Seed", 0, 0, 99999, 0, kTexture),
        });
}

// No range entries exist for these ids, so the bounds given to num are the only ones stated. Size
// stops at 0.25 and so stays above zero.
EffectDesc dirt() {
    return effect("oxle.dirt", "Dirt", kColorCorrection,
                  {
                      num("dirt.amount", "Amount", 0.1, 0, 1, 3),
                      num("dirt.size", "Size", 1.5, 0.25, 3, 2),
                      colour("dirt.color", "Color", {1, 1, 1, 1}),
                  });
}

EffectDesc brightnessContrast() {
    // Low and High are bounded separately, each from -1 to 2, and nothing in the description keeps
    // Low below High, so code that reads them must expect equal or crossed values. Gamma stops at
    // 0.01 instead of 0, which matters to any formula that divides by it.
    return effect("oxle.brightnessContrast", "Brightness Contrast", kColorCorrection,
                  {
                      num("bc.gain", "Gain", 1, 0, 100, 3),
                      num("bc.lift", "Lift", 0, -10, 10, 3),
                      num("bc.gamma", "Gamma", 1, 0.01, 10, 3),
                      num("bc.contrast", "Contrast", 0, -1, 10, 3),
                      num("bc.brightness", "Brightness", 0, -10, 10, 3),
                      num("bc.saturation", "Saturation", 1, 0, 10, 3),
                      pairedWith(num("bc.low", "Low", 0, -1, 2, 3), "bc.high", "Low / High"),
                      pairSecond(num("bc.high", "High", 1, -1, 2, 3)),
                      check("bc.clipBlack", "Clip Black", false),
                      check("bc.clipWhite", "Clip White", false),
                  });
}

EffectDesc deband() {
    // Iterations is a whole number from 1 to 4, so at least one pass is asked for. It has no range
    // entry, unlike Threshold, Radius and Grain, whose sliders are narrower than their bounds.
    return effect("oxle.deband", "Debanding", kColorCorrection,
                  {
                      num("deband.threshold", "Threshold", 3, 0, 50, 1),
                      withUnit(num("deband.radius", "Radius", 16, 1, 500, 1), " px"),
                      num("deband.iterations", "Iterations", 2, 1, 4, 0),
                      num("deband.grain", "Grain", 1, 0, 20, 2),
                      check("deband.animatedGrain", "Animated Grain", true),
                      check("deband.colorGrain", "Color Grain", false),
                      pick("deband.output", "Output", {"Result", "Banding Mask"}, 0),
                  });
}

EffectDesc halation() {
    // Size is bounded at 1000 but its slider ends at 100, and Amount at 10 with a slider to 2.
    // Threshold and Softness run from 0 to 1 in both places.
    return effect("oxle.halation", "Halation", kColorCorrection,
                  {
                      num("halation.amount", "Amount", 1, 0, 10, 2),
                      num("halation.size", "Size", 20, 0, 1000, 1),
                      num("halation.threshold", "Threshold", 0.65, 0, 1, 2),
                      num("halation.softness", "Softness", 0.3, 0, 1, 2),
                      colour("halation.color", "Color", {1, 0.3, 0.06, 1}),
                      check("halation.keepHighlights", "Keep Highlights", true),
                      pick("halation.view", "View", {"Final Result", "Halation Only"}, 0),
                  });
}

EffectDesc vignette() {
    // Roundness is signed, from -100 to 100 with the default 0 in the middle, while the other
    // numbers run from 0 to 100 and start at 50. The slider ranges repeat these bounds in full.
    return effect("oxle.vignette", "Vignette", kColorCorrection,
                  {
                      num("vignette.amount", "Amount", 50, 0, 100, 1),
                      num("vignette.midpoint", "Midpoint", 50, 0, 100, 1),
                      num("vignette.roundness", "Roundness", 0, -100, 100, 1),
                      num("vignette.feather", "Feather", 50, 0, 100, 1),
                      centre("vignette.center", "Center", {0.5, 0.5}),
                      colour("vignette.color", "Color", {0, 0, 0, 1}),
                  });
}

EffectDesc aiMask() {
    // The clicks and the list of mask runs are kept as texts, never shown.
    return effect("oxle.aiMask", "AI Mask", kMask,
                  {
                      pick("aiMask.view", "View", {"Final Result", "Mask"}, 0),
                      check("aiMask.invert", "Invert", false),
                      num("aiMask.expand", "Expand / Shrink", 0, -200, 200, 1),
                      num("aiMask.feather", "Feather", 0, 0, 500, 1),
                      text("aiMask.prompts", "Clicks", ""),
                      text("aiMask.ops", "Mask Runs", ""),
                  });
}

// The five settings every shape mask shares; their ids carry the mask's own
// prefix, which the mask effect finds them by.
void appendMaskSettings(std::vector<EffectParamDesc>& params, std::string_view maskId) {
    // These settings land behind the mask's own parameters, so call this after filling the list.
    // The id passed in is the full effect id, such as "oxle.rectMask", whereas the mask's own
    // parameters begin with plain "rectMask."; the two forms are not interchangeable.
    params.push_back(maskMode(maskId));
    params.push_back(check(mp(maskId, "invert"), "Invert", false));
    params.push_back(withUnit(num(mp(maskId, "feather"), "Feather", 0, 0, 500, 1), " px"));
    params.push_back(withUnit(num(mp(maskId, "expansion"), "Expansion", 0, -500, 500, 1), " px"));
    params.push_back(withUnit(num(mp(maskId, "opacity"), "Opacity", 100, 0, 100, 1), " %"));
}

EffectDesc rectMask() {
    // One constant feeds both appendMaskSettings and effect, so the ids of the shared settings
    // cannot drift from the id of the effect they belong to.
    constexpr const char* kId = "oxle.rectMask";
    std::vector<EffectParamDesc> params{
        centre("rectMask.center", "Position", {0.5, 0.5}),
        maskSize("rectMask.size", 1, {0.5, 0.5}),
        check("rectMask.sizeLinked", "Size Linked", false),
        withUnit(num("rectMask.roundness", "Roundness", 0, 0, 100, 1), " %"),
    };
    appendMaskSettings(params, kId);
    return effect(kId, "Rectangle Mask", kMask, std::move(params));
}

EffectDesc circleMask() {
    constexpr const char* kId = "oxle.circleMask";
    // The size starts out linked here, while the rectangle's does not. In both masks the
    // sizeLinked checkbox has the condition "never", so it is stored with the effect but gets no
    // row of its own.
    std::vector<EffectParamDesc> params{
        centre("circleMask.center", "Position", {0.5, 0.5}),
        maskSize("circleMask.size", 2, {0.5, 0.5}),
        check("circleMask.sizeLinked", "Size Linked", true),
    };
    appendMaskSettings(params, kId);
    return effect(kId, "Circle Mask", kMask, std::move(params));
}

EffectDesc polyMask() {
    constexpr const char* kId = "oxle.polyMask";
    // The braces make a list with one element, a path that starts as a default-constructed Path.
    // The shared settings are then added behind it.
    std::vector<EffectParamDesc> params{plain("polyMask.path", "Path", Path{})};
    appendMaskSettings(params, kId);
    return effect(kId, "Polyline Mask", kMask, std::move(params));
}

EffectDesc tracker() {
    constexpr const char* kBox = "Track Box";
    constexpr const char* kStabilize = "Stabilize";
    // Built ahead of the list because plain takes neither bounds nor a group, so they are set by
    // hand. The lower bound is 8 and no upper bound is set here; the default is 140 by 140.
    EffectParamDesc boxSize = plain("tracker.size", "Box Size", Vec2{140, 140});
    boxSize.min = 8.0;
    boxSize.decimals = 0;
    boxSize.group = kBox;
    // The track data is kept as a text, never shown.
    return effect("oxle.tracker", "Tracker", "Tracking",
                  {
                      pick("tracker.mode", "Track", {"Position", "Position, Rotation & Scale"}, 0),
                      pick("tracker.method", "Method", {"Classic", "AI"}, 0),
                      withUnit(num("tracker.smoothing", "Smoothing", 0, 0, 100, 0), " %"),
                      centre("tracker.center", "Track Point", {0.5, 0.5}, kBox),
                      std::move(boxSize),
                      num("tracker.search", "Search Range", 60, 4, 600, 0, kBox),
                      check("tracker.stabilize", "Stabilize", true, kStabilize),
                      check("tracker.lockRotation", "Stabilize Rotation", true, kStabilize),
                      check("tracker.lockScale", "Stabilize Scale", true, kStabilize),
                      centre("tracker.lockPoint", "Lock Point", {0.5, 0.5}, kStabilize),
                      text("tracker.data", "Track Data", ""),
                  });
}

}  // namespace

// The functions above return descriptions without touching the Category, so ranges and conditions
// for all twelve effects are gathered here. A new effect therefore needs a push_back and, where
// wanted, entries in both tables below.
Category masksTrackingColor() {
    Category c;
    c.effects.push_back(keyer());
    c.effects.push_back(filmGrain());
    c.effects.push_back(dirt());
    c.effects.push_back(brightnessContrast());
    c.effects.push_back(deband());
    c.effects.push_back(halation());
    c.effects.push_back(vignette());
    c.effects.push_back(aiMask());
    c.effects.push_back(rectMask());
    c.effects.push_back(circleMask());
    c.effects.push_back(polyMask());
    c.effects.push_back(tracker());

    // Assigned as a whole, which replaces anything put into c.ranges earlier, so further entries
    // belong inside this list or after it. Parameters without an entry, such as grain.clumping or
    // deband.iterations, have just the bounds from their own description.
    c.ranges = {
        {"bc.gain", 0, 2},
        {"bc.lift", -1, 1},
        {"bc.gamma", 0.1, 3},
        {"bc.contrast", -1, 1},
        {"bc.brightness", -1, 1},
        {"bc.saturation", 0, 2},
        {"grain.amount", 0, 200},
        {"grain.size", 25, 300},
        {"grain.shadows", 0, 200},
        {"grain.midtones", 0, 200},
        {"grain.highlights", 0, 200},
        {"grain.softness", 0, 300},
        {"grain.seed", 0, 999},
        {"aiMask.expand", -20, 20},
        {"aiMask.feather", 0, 30},
        {"halation.amount", 0, 2},
        {"halation.size", 0, 100},
        {"halation.threshold", 0, 1},
        {"halation.softness", 0, 1},
        {"vignette.amount", 0, 100},
        {"vignette.midpoint", 0, 100},
        {"vignette.roundness", -100, 100},
        {"vignette.feather", 0, 100},
        {"deband.threshold", 0, 10},
        {"deband.radius", 2, 64},
        {"deband.grain", 0, 4},
    };

    // In these texts "=" compares an option index, "|" lists alternatives, "&" joins requirements
    // and a bare id follows the parameter itself. So grain.color is shown for stocks 0 to 4, and
    // tracker.lockScale needs both mode 1 and Stabilize. "never" hides a parameter that is kept
    // for its stored value. The indices follow the option lists above and must change with them.
    c.conditions = {
        {"grain.color", "grain.stock=0|1|2|3|4"},
        {"tracker.data", "never"},
        {"aiMask.prompts", "never"},
        {"aiMask.ops", "never"},
        {"rectMask.sizeLinked", "never"},
        {"circleMask.sizeLinked", "never"},
        {"tracker.lockRotation", "tracker.mode=1&tracker.stabilize"},
        {"tracker.lockScale", "tracker.mode=1&tracker.stabilize"},
        {"tracker.lockPoint", "tracker.stabilize&tracker.data"},
        {"keyer.low", "keyer.type=0"},
        {"keyer.high", "keyer.type=0"},
        {"keyer.lowSoftness", "keyer.type=0"},
        {"keyer.highSoftness", "keyer.type=0"},
        {"keyer.color", "keyer.type=1"},
        {"keyer.tolerance", "keyer.type=1"},
        {"keyer.softness", "keyer.type=1"},
        {"keyer.despill", "keyer.type=1"},
    };
    return c;
}

}  // namespace oxle::core::builtin
