// The built-in effects of the category blur, channel, time and depth.
#include "core/catalogue/builtin/categories.h"

#include "core/catalogue/option_names.h"
#include "core/catalogue/param_builders.h"

namespace oxle::core::builtin {

namespace {

using namespace builders;

// Every descriptor in this category goes through here, which fixes the kind to EffectKind::Effect.
// The parameter list is taken by value and moved on, so each function below can hand over a
// temporary list.
EffectDesc effect(const char* id, const char* name, const char* category, bool filter,
                  std::vector<EffectParamDesc> params) {
    return describe(id, name, category, EffectKind::Effect, filter, std::move(params));
}

// Shared so that the blur effects carry exactly the same category text; the Time, Channel and
// Depth names are spelt out at each use and must be kept alike by hand.
constexpr const char* kBlur = "Blur & Sharpen";

// The three amounts are alternatives: blur.separate decides through the condition table whether
// the single amount or the X and Y pair is shown. A stored value may reach 1000, while the range
// table gives 50 for deriving the drag step.
EffectDesc gaussianBlur() {
    // "amount" and "repeatEdgePixels" carry no prefix: projects store them so.
    return effect("oxle.gaussianBlur", "Gaussian Blur", kBlur, true,
                  {
                      layerParam("blur.map", "Blur Map"),
                      num("amount", "Blurriness", 0, 0, 1000, 1),
                      num("blur.amountX", "Blurriness X", 0, 0, 1000, 1),
                      num("blur.amountY", "Blurriness Y", 0, 0, 1000, 1),
                      check("blur.separate", "Separate X / Y", false),
                      check("repeatEdgePixels", "Repeat Edge Pixels", false),
                  });
}

// Iterations is the one id here with the blur prefix instead of fastBox, and its range row uses
// the same spelling. Renaming it in one place only would separate the parameter from its row.
EffectDesc fastBoxBlur() {
    return effect(
        "oxle.fastBoxBlur", "Fast Box Blur", kBlur, true,
        {
            layerParam("fastBox.map", "Blur Map"),
            num("fastBox.amount", "Blurriness", 0, 0, 1000, 1),
            num("blur.iterations", "Iterations", 3, 1, 5, 0),
            pick("fastBox.dimensions", "Blur Dimensions", {"Horizontal and Vertical", "Horizontal", "Vertical"}, 0),
            check("fastBox.repeatEdgePixels", "Repeat Edge Pixels", false),
        });
}

// The limit of 1000 on the length is ten times the top of its range row, so the row makes dragging
// finer without shortening what may be entered.
EffectDesc directionalBlur() {
    return effect("oxle.directionalBlur", "Directional Blur", kBlur, true,
                  {
                      layerParam("directional.map", "Blur Map"),
                      angle("directional.direction", "Direction"),
                      num("directional.length", "Blur Length", 0, 0, 1000, 1),
                      check("directional.repeatEdgePixels", "Repeat Edge Pixels", false),
                  });
}

// The angle starts at 10, where the amounts of the Gaussian, fast box and directional blurs start
// at 0. Its range row spans the full 0 to 360.
EffectDesc spinBlur() {
    return effect("oxle.spinBlur", "Spin Blur", kBlur, true,
                  {
                      layerParam("spin.map", "Blur Map"),
                      num("spin.angle", "Spin Angle", 10, 0, 360, 1),
                      pick("spin.look", "Look", {"Realistic", "Stylized"}, 0),
                      centre("spin.center", "Center", {0.5, 0.5}),
                      check("spin.repeatEdgePixels", "Repeat Edge Pixels", false),
                  });
}

// Strength is signed and starts at 0, in the middle of its limits. Its range row covers only -1 to
// 1 of the allowed -10 to 10, which keeps dragging fine around zero.
EffectDesc zoomBlur() {
    return effect("oxle.zoomBlur", "Zoom Blur", kBlur, true,
                  {
                      pick("zoomBlur.direction", "Direction", {"Centered", "Directional"}, 0),
                      layerParam("zoomBlur.map", "Blur Map"),
                      num("zoomBlur.samples", "Samples", 100, 1, 500, 0),
                      num("zoomBlur.strength", "Blur Strength", 0, -10, 10, 3),
                      centre("zoomBlur.center", "Position", {0.5, 0.5}),
                  });
}

// Block Size serves the square case, and Width and Height the non-square one. All three start at
// 20 px, and the lower limit of 1 rules out a block of zero size.
EffectDesc mosaic() {
    return effect("oxle.mosaic", "Mosaic Blur", kBlur, true,
                  {
                      layerParam("mosaic.map", "Blur Map"),
                      check("mosaic.separate", "Non-Square", false),
                      withUnit(num("mosaic.size", "Block Size", 20, 1, 2000, 1), " px"),
                      withUnit(num("mosaic.width", "Block Width", 20, 1, 2000, 1), " px"),
                      withUnit(num("mosaic.height", "Block Height", 20, 1, 2000, 1), " px"),
                      check("mosaic.sharp", "Sharp Colors", false),
                  });
}

// The range row stops at 100, but the parameter itself accepts up to 500.
EffectDesc sharpen() {
    return effect("oxle.sharpen", "Sharpen", kBlur, true, {num("sharpen.amount", "Sharpen Amount", 0, 0, 500, 0)});
}

// The lower limit of 1 means a hold can never be zero frames. The parameter has no range row in
// this category.
EffectDesc stopMotion() {
    return effect("oxle.stopMotion", "Stop Motion", "Time", true,
                  {withUnit(num("stopMotion.hold", "Hold Frames", 2, 1, 60, 0), " f")});
}

// A single menu that is always shown, so the effect needs no row in either table. The trailing 0
// selects the first entry, RGB, and would select another if the names were reordered.
EffectDesc invert() {
    return effect("oxle.invert", "Invert", "Channel", true,
                  {pick("invert.channel", "Channel", {"RGB", "Red", "Green", "Blue", "Alpha"}, 0)});
}

// The amounts run both ways from 0. The lock starts on, so a new effect shows the single Amount;
// turning it off swaps that row for the X and Y amounts.
EffectDesc minMax() {
    return effect("oxle.minMax", "MinMax", "Channel", true,
                  {
                      pick("minMax.filter", "Filter", {"Box", "Linear", "Gaussian", "Circle"}, 0),
                      check("minMax.lock", "Lock X/Y", true),
                      num("minMax.amount", "Amount", 0, -1000, 1000, 1),
                      num("minMax.amountX", "X Amount", 0, -1000, 1000, 1),
                      num("minMax.amountY", "Y Amount", 0, -1000, 1000, 1),
                  });
}

// Since the steps are set here, the range table holds no lensBlur rows. The map's id ends in mask
// although its label is Blur Map, and edge repetition starts on, unlike in the Gaussian, fast box,
// directional and spin blurs.
EffectDesc lensBlur() {
    // Every number sets its own drag step; the derived ones would be coarser.
    return effect("oxle.lensBlur", "Lens Blur", kBlur, true,
                  {
                      layerParam("lensBlur.mask", "Blur Map"),
                      pick("lensBlur.shape", "Bokeh Shape", {"Circle", "Triangle", "Pentagon", "Hexagon", "Heart"}, 0),
                      withStep(num("lensBlur.strength", "Strength", 0.5, 0, 100, 3), 0.005),
                      withStep(num("lensBlur.samples", "Samples", 50, 1, 200, 0), 0.2),
                      withStep(num("lensBlur.highlights", "Highlights", 5, 1, 10, 2), 0.02),
                      withStep(num("lensBlur.ringStrength", "Soap Bubble Strength", 0, 0, 10, 2), 0.02),
                      withStep(num("lensBlur.ringEdge", "Soap Bubble Edge", 1, 1, 10, 2), 0.02),
                      withStep(num("lensBlur.catEye", "Cat Eye", 0, 0, 1, 3), 0.002),
                      check("lensBlur.repeatEdgePixels", "Repeat Edge Pixels", true),
                  });
}

EffectDesc parallax() {
    // These headings tell rows with the same label apart: Enable, Strength and Focus each appear
    // twice, once under different headings. Code must go by the ids, such as parallax.focus and
    // parallax.lensFocus.
    constexpr const char* kPerspective = "Perspective";
    constexpr const char* kFocus = "Focus (AI)";
    constexpr const char* kShake = "Camera Shake";
    constexpr const char* kLens = "Lens Blur (AI)";
    return effect("oxle.parallax", "Parallax", "Depth", true,
                  {
                      num("parallax.rotateX", "Rotate X", 0, -1000, 1000, 1, kPerspective),
                      num("parallax.rotateY", "Rotate Y", 0, -1000, 1000, 1, kPerspective),
                      num("parallax.zoom", "Zoom", 0, -1000, 1000, 1, kPerspective),
                      num("parallax.focus", "Focus", 0.5, 0, 1, 3, kFocus),
                      num("parallax.smoothness", "Smoothness", 0.3, 0, 1, 3, kFocus),
                      check("parallax.viewDepth", "View Depth Map", false, kFocus),
                      check("parallax.shake", "Enable", false, kShake),
                      num("parallax.shakeStrength", "Strength", 0.5, 0, 10, 2, kShake),
                      num("parallax.shakeSpeed", "Speed", 1, 0, 20, 2, kShake),
                      num("parallax.shakeAmpX", "Amplitude X", 40, 0, 2000, 1, kShake),
                      num("parallax.shakeAmpY", "Amplitude Y", 25, 0, 2000, 1, kShake),
                      num("parallax.shakeAmpZoom", "Zoom Amplitude", 10, 0, 2000, 1, kShake),
                      check("parallax.lens", "Enable", false, kLens),
                      num("parallax.lensStrength", "Strength", 0.5, 0, 100, 3, kLens),
                      num("parallax.lensFocus", "Focus", 0.5, 0, 1, 3, kLens),
                      num("parallax.samples", "Samples", 50, 1, 200, 0, kLens),
                      num("parallax.highlights", "Highlights", 5, 1, 10, 2, kLens),
                  });
}

// None of these parameters is a number, so there is nothing to list in the range table, and none
// depends on another.
EffectDesc depthMap() {
    return effect("oxle.depthMap", "AI Depth Map", "Depth", true,
                  {
                      pick("depthMap.quality", "Quality", {"High (518)", "Medium (392)", "Fast (266)"}, 0),
                      check("depthMap.invert", "Invert (Far = White)", false),
                      check("depthMap.edgeAware", "Edge-Aware Upsampling", true),
                  });
}

// The visibility conditions are attached here instead of in the category's table. Frozen Frame
// joins two with an ampersand, so it needs both the Freeze check and a picture layer. Speed cannot
// go below 1 %, which leaves backward play to Reverse and a standstill to Freeze. The
// interpolation names are dereferenced directly, so the option table must have an entry for
// time.interpolation.
EffectDesc retime() {
    // The frame rows mean nothing on a sound layer, so they hide there. The
    // interpolation menu is the core model's own list for this property.
    return effect(
        "oxle.retime", "Retime", "Time", false,
        {
            withUnit(num("time.speed", "Speed", 100, 1, 10000, 1), " %"),
            pick("time.curve", "Curve", {"None", "Custom"}, 0),
            check("time.reverse", "Reverse", false),
            shownWhen(check("time.freeze", "Freeze", false), "@picture"),
            shownWhen(num("time.freezeFrame", "Frozen Frame", 0, 0, 1000000000, 0), "time.freeze&@picture"),
            shownWhen(pick("time.interpolation", "Frame Interpolation", *fixedOptionNames("time.interpolation"), 0),
                      "@picture"),
            shownWhen(check("time.skipDuplicates", "Skip Duplicate Frames", false), "@picture"),
        });
}

// Like Retime, this is passed as not being a filter; the other effects of the category are. Its
// limits of 0 to 100 stand without a range row.
EffectDesc autoCut() {
    return effect("oxle.autoCut", "Auto Cut", "Time", false,
                  {withUnit(num("autocut.sensitivity", "Sensitivity", 50, 0, 100, 0), " %")});
}

}  // namespace

// The descriptor functions are local to this source, so an effect reaches the registry only if it
// is pushed here. A new effect may also need rows in the two tables below, which are joined to
// parameters by id text alone.
Category blurChannelTimeDepth() {
    Category c;
    c.effects.push_back(gaussianBlur());
    c.effects.push_back(fastBoxBlur());
    c.effects.push_back(directionalBlur());
    c.effects.push_back(spinBlur());
    c.effects.push_back(zoomBlur());
    c.effects.push_back(mosaic());
    c.effects.push_back(sharpen());
    c.effects.push_back(stopMotion());
    c.effects.push_back(invert());
    c.effects.push_back(minMax());
    c.effects.push_back(lensBlur());
    c.effects.push_back(parallax());
    c.effects.push_back(depthMap());
    c.effects.push_back(retime());
    c.effects.push_back(autoCut());

    // A row names no effect, so parameter ids must stay distinct across the whole category; that
    // matters most for the bare id amount. The rows do not replace the limits given above: amount
    // has 0 to 50 here, yet 300 remains within its limit of 1000. Some rows, such as
    // blur.iterations and spin.angle, simply repeat the limits.
    c.ranges = {
        {"mosaic.size", 1, 200},         {"mosaic.width", 1, 200},
        {"mosaic.height", 1, 200},       {"amount", 0, 50},
        {"blur.iterations", 1, 5},       {"spin.angle", 0, 360},
        {"blur.amountX", 0, 50},         {"blur.amountY", 0, 50},
        {"fastBox.amount", 0, 50},       {"directional.length", 0, 100},
        {"zoomBlur.strength", -1, 1},    {"zoomBlur.samples", 1, 200},
        {"sharpen.amount", 0, 100},      {"minMax.amount", -50, 50},
        {"minMax.amountX", -50, 50},     {"minMax.amountY", -50, 50},
        {"parallax.rotateX", -100, 100}, {"parallax.rotateY", -100, 100},
        {"parallax.zoom", -100, 100},    {"parallax.shakeStrength", 0, 2},
        {"parallax.shakeSpeed", 0, 5},   {"parallax.shakeAmpX", 0, 200},
        {"parallax.shakeAmpY", 0, 200},  {"parallax.shakeAmpZoom", 0, 200},
        {"parallax.lensStrength", 0, 2}, {"parallax.samples", 1, 100},
        {"parallax.focus", 0, 1},        {"parallax.smoothness", 0, 1},
        {"parallax.lensFocus", 0, 1},    {"parallax.highlights", 1, 10},
    };

    // The second id names a check parameter, and a leading exclamation mark reverses it. Paired
    // rows use both forms, so with mosaic.separate off only Block Size shows, and with it on only
    // Width and Height do. The controlling checks have no condition of their own; hiding
    // parallax.shake behind itself, for example, would leave no way to switch it on again.
    c.conditions = {
        {"mosaic.size", "!mosaic.separate"},        {"mosaic.width", "mosaic.separate"},
        {"mosaic.height", "mosaic.separate"},       {"parallax.shakeStrength", "parallax.shake"},
        {"parallax.shakeSpeed", "parallax.shake"},  {"parallax.shakeAmpX", "parallax.shake"},
        {"parallax.shakeAmpY", "parallax.shake"},   {"parallax.shakeAmpZoom", "parallax.shake"},
        {"parallax.lensStrength", "parallax.lens"}, {"parallax.lensFocus", "parallax.lens"},
        {"parallax.samples", "parallax.lens"},      {"parallax.highlights", "parallax.lens"},
        {"minMax.amount", "minMax.lock"},           {"minMax.amountX", "!minMax.lock"},
        {"minMax.amountY", "!minMax.lock"},         {"amount", "!blur.separate"},
        {"blur.amountX", "blur.separate"},          {"blur.amountY", "blur.separate"},
    };
    return c;
}

}  // namespace oxle::core::builtin
