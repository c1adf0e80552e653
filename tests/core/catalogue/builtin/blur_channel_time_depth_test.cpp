/*
 * Compares the finished catalogue's blur, channel, time and depth effects with hand-written
 * tables, then tests which of their parameters show under given settings. The tables kRows and
 * kMenus feed one test, which hands both to a shared helper. A second test looks effects up
 * directly and checks the four mask parameters that follow a filter's own. The last one runs a
 * list of cases through expectShown, which builds a fresh instance, layer and project each time,
 * so no case depends on another and their order is free.
 */
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/param_conditions.h"
#include "core/model/project.h"

#include "support/builtin_param_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

using namespace testing_rows;

// The descriptors of the blur, channel, time and depth effects as the
// finished catalogue holds them: own parameters in order, with the drag steps
// and conditions the assembly gives them.
const std::vector<ParamRow> kRows = {
    {"oxle.gaussianBlur", "blur.map", "Blur Map", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kLayerPicker, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.gaussianBlur", "amount", "Blurriness", 0.0, 0.0, 1000.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "!blur.separate", 0.2},
    {"oxle.gaussianBlur", "blur.amountX", "Blurriness X", 0.0, 0.0, 1000.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "blur.separate", 0.2},
    {"oxle.gaussianBlur", "blur.amountY", "Blurriness Y", 0.0, 0.0, 1000.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "blur.separate", 0.2},
    {"oxle.gaussianBlur", "blur.separate", "Separate X / Y", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.gaussianBlur", "repeatEdgePixels", "Repeat Edge Pixels", false, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.fastBoxBlur", "fastBox.map", "Blur Map", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kLayerPicker, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.fastBoxBlur", "fastBox.amount", "Blurriness", 0.0, 0.0, 1000.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.2},
    {"oxle.fastBoxBlur", "blur.iterations", "Iterations", 3.0, 1.0, 5.0, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.01},
    {"oxle.fastBoxBlur", "fastBox.dimensions", "Blur Dimensions", std::int64_t{0}, std::nullopt, std::nullopt, -1,
     nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.fastBoxBlur", "fastBox.repeatEdgePixels", "Repeat Edge Pixels", false, std::nullopt, std::nullopt, -1,
     nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.directionalBlur", "directional.map", "Blur Map", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, kLayerPicker, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.directionalBlur", "directional.direction", "Direction", 0.0, std::nullopt, std::nullopt, 1, nullptr, nullptr,
     kAngle, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.directionalBlur", "directional.length", "Blur Length", 0.0, 0.0, 1000.0, 1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.2},
    {"oxle.directionalBlur", "directional.repeatEdgePixels", "Repeat Edge Pixels", false, std::nullopt, std::nullopt,
     -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.spinBlur", "spin.map", "Blur Map", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kLayerPicker, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.spinBlur", "spin.angle", "Spin Angle", 10.0, 0.0, 360.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 1.0},
    {"oxle.spinBlur", "spin.look", "Look", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.spinBlur", "spin.center", "Center", Vec2{0.5, 0.5}, std::nullopt, std::nullopt, -1, nullptr, nullptr, kPoint,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.spinBlur", "spin.repeatEdgePixels", "Repeat Edge Pixels", false, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.zoomBlur", "zoomBlur.direction", "Direction", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.zoomBlur", "zoomBlur.map", "Blur Map", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kLayerPicker, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.zoomBlur", "zoomBlur.samples", "Samples", 100.0, 1.0, 500.0, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.5},
    {"oxle.zoomBlur", "zoomBlur.strength", "Blur Strength", 0.0, -10.0, 10.0, 3, nullptr, nullptr, 0, nullptr, nullptr,
     0, nullptr, 0.005},
    {"oxle.zoomBlur", "zoomBlur.center", "Position", Vec2{0.5, 0.5}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kPoint, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.mosaic", "mosaic.map", "Blur Map", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kLayerPicker, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.mosaic", "mosaic.separate", "Non-Square", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.mosaic", "mosaic.size", "Block Size", 20.0, 1.0, 2000.0, 1, " px", nullptr, 0, nullptr, nullptr, 0,
     "!mosaic.separate", 0.5},
    {"oxle.mosaic", "mosaic.width", "Block Width", 20.0, 1.0, 2000.0, 1, " px", nullptr, 0, nullptr, nullptr, 0,
     "mosaic.separate", 0.5},
    {"oxle.mosaic", "mosaic.height", "Block Height", 20.0, 1.0, 2000.0, 1, " px", nullptr, 0, nullptr, nullptr, 0,
     "mosaic.separate", 0.5},
    {"oxle.mosaic", "mosaic.sharp", "Sharp Colors", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.sharpen", "sharpen.amount", "Sharpen Amount", 0.0, 0.0, 500.0, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.2},
    {"oxle.stopMotion", "stopMotion.hold", "Hold Frames", 2.0, 1.0, 60.0, 0, " f", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.2},
    {"oxle.invert", "invert.channel", "Channel", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.minMax", "minMax.filter", "Filter", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.minMax", "minMax.lock", "Lock X/Y", true, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.minMax", "minMax.amount", "Amount", 0.0, -1000.0, 1000.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "minMax.lock", 0.2},
    {"oxle.minMax", "minMax.amountX", "X Amount", 0.0, -1000.0, 1000.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "!minMax.lock", 0.2},
    {"oxle.minMax", "minMax.amountY", "Y Amount", 0.0, -1000.0, 1000.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "!minMax.lock", 0.2},
    {"oxle.lensBlur", "lensBlur.mask", "Blur Map", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kLayerPicker, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.lensBlur", "lensBlur.shape", "Bokeh Shape", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.lensBlur", "lensBlur.strength", "Strength", 0.5, 0.0, 100.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.005},
    {"oxle.lensBlur", "lensBlur.samples", "Samples", 50.0, 1.0, 200.0, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.2},
    {"oxle.lensBlur", "lensBlur.highlights", "Highlights", 5.0, 1.0, 10.0, 2, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.02},
    {"oxle.lensBlur", "lensBlur.ringStrength", "Soap Bubble Strength", 0.0, 0.0, 10.0, 2, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.02},
    {"oxle.lensBlur", "lensBlur.ringEdge", "Soap Bubble Edge", 1.0, 1.0, 10.0, 2, nullptr, nullptr, 0, nullptr, nullptr,
     0, nullptr, 0.02},
    {"oxle.lensBlur", "lensBlur.catEye", "Cat Eye", 0.0, 0.0, 1.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
     0.002},
    {"oxle.lensBlur", "lensBlur.repeatEdgePixels", "Repeat Edge Pixels", true, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.parallax", "parallax.rotateX", "Rotate X", 0.0, -1000.0, 1000.0, 1, nullptr, "Perspective", 0, nullptr,
     nullptr, 0, nullptr, 0.5},
    {"oxle.parallax", "parallax.rotateY", "Rotate Y", 0.0, -1000.0, 1000.0, 1, nullptr, "Perspective", 0, nullptr,
     nullptr, 0, nullptr, 0.5},
    {"oxle.parallax", "parallax.zoom", "Zoom", 0.0, -1000.0, 1000.0, 1, nullptr, "Perspective", 0, nullptr, nullptr, 0,
     nullptr, 0.5},
    {"oxle.parallax", "parallax.focus", "Focus", 0.5, 0.0, 1.0, 3, nullptr, "Focus (AI)", 0, nullptr, nullptr, 0,
     nullptr, 0.002},
    {"oxle.parallax", "parallax.smoothness", "Smoothness", 0.3, 0.0, 1.0, 3, nullptr, "Focus (AI)", 0, nullptr, nullptr,
     0, nullptr, 0.002},
    {"oxle.parallax", "parallax.viewDepth", "View Depth Map", false, std::nullopt, std::nullopt, -1, nullptr,
     "Focus (AI)", 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.parallax", "parallax.shake", "Enable", false, std::nullopt, std::nullopt, -1, nullptr, "Camera Shake", 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.parallax", "parallax.shakeStrength", "Strength", 0.5, 0.0, 10.0, 2, nullptr, "Camera Shake", 0, nullptr,
     nullptr, 0, "parallax.shake", 0.01},
    {"oxle.parallax", "parallax.shakeSpeed", "Speed", 1.0, 0.0, 20.0, 2, nullptr, "Camera Shake", 0, nullptr, nullptr,
     0, "parallax.shake", 0.02},
    {"oxle.parallax", "parallax.shakeAmpX", "Amplitude X", 40.0, 0.0, 2000.0, 1, nullptr, "Camera Shake", 0, nullptr,
     nullptr, 0, "parallax.shake", 0.5},
    {"oxle.parallax", "parallax.shakeAmpY", "Amplitude Y", 25.0, 0.0, 2000.0, 1, nullptr, "Camera Shake", 0, nullptr,
     nullptr, 0, "parallax.shake", 0.5},
    {"oxle.parallax", "parallax.shakeAmpZoom", "Zoom Amplitude", 10.0, 0.0, 2000.0, 1, nullptr, "Camera Shake", 0,
     nullptr, nullptr, 0, "parallax.shake", 0.5},
    {"oxle.parallax", "parallax.lens", "Enable", false, std::nullopt, std::nullopt, -1, nullptr, "Lens Blur (AI)", 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.parallax", "parallax.lensStrength", "Strength", 0.5, 0.0, 100.0, 3, nullptr, "Lens Blur (AI)", 0, nullptr,
     nullptr, 0, "parallax.lens", 0.005},
    {"oxle.parallax", "parallax.lensFocus", "Focus", 0.5, 0.0, 1.0, 3, nullptr, "Lens Blur (AI)", 0, nullptr, nullptr,
     0, "parallax.lens", 0.002},
    {"oxle.parallax", "parallax.samples", "Samples", 50.0, 1.0, 200.0, 0, nullptr, "Lens Blur (AI)", 0, nullptr,
     nullptr, 0, "parallax.lens", 0.2},
    {"oxle.parallax", "parallax.highlights", "Highlights", 5.0, 1.0, 10.0, 2, nullptr, "Lens Blur (AI)", 0, nullptr,
     nullptr, 0, "parallax.lens", 0.02},
    {"oxle.depthMap", "depthMap.quality", "Quality", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.depthMap", "depthMap.invert", "Invert (Far = White)", false, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.depthMap", "depthMap.edgeAware", "Edge-Aware Upsampling", true, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.retime", "time.speed", "Speed", 100.0, 1.0, 10000.0, 1, " %", nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.retime", "time.curve", "Curve", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.retime", "time.reverse", "Reverse", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.retime", "time.freeze", "Freeze", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, "@picture", 0.0},
    {"oxle.retime", "time.freezeFrame", "Frozen Frame", 0.0, 0.0, 1000000000.0, 0, nullptr, nullptr, 0, nullptr,
     nullptr, 0, "time.freeze&@picture", 0.0},
    {"oxle.retime", "time.interpolation", "Frame Interpolation", std::int64_t{0}, std::nullopt, std::nullopt, -1,
     nullptr, nullptr, 0, nullptr, nullptr, 0, "@picture", 0.0},
    {"oxle.retime", "time.skipDuplicates", "Skip Duplicate Frames", false, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, "@picture", 0.0},
    {"oxle.autoCut", "autocut.sensitivity", "Sensitivity", 50.0, 0.0, 100.0, 0, " %", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
};

// Item texts of the menu parameters, in item order. A menu value is stored as an index, so the
// order counts as much as the words: the default 0 of time.interpolation in kRows means "Off", and
// 2 would mean "Optical Flow". Each std::int64_t row in kRows is either a layer picker, marked
// kLayerPicker, or a menu with an entry here. Entries name the parameter alone, without its
// effect, so they rely on parameter ids that differ between effects.
const std::vector<MenuRow> kMenus = {
    {"fastBox.dimensions", {"Horizontal and Vertical", "Horizontal", "Vertical"}},
    {"spin.look", {"Realistic", "Stylized"}},
    {"zoomBlur.direction", {"Centered", "Directional"}},
    {"invert.channel", {"RGB", "Red", "Green", "Blue", "Alpha"}},
    {"minMax.filter", {"Box", "Linear", "Gaussian", "Circle"}},
    {"lensBlur.shape", {"Circle", "Triangle", "Pentagon", "Hexagon", "Heart"}},
    {"depthMap.quality", {"High (518)", "Medium (392)", "Fast (266)"}},
    {"time.curve", {"None", "Custom"}},
    {"time.interpolation", {"Off", "Frame Blend", "Optical Flow"}},
};

// One row read as an example: mosaic.size starts at 20, runs from 1 to 2000 with one decimal and
// the unit " px", shows while mosaic.separate is off, and has a drag step of 0.5. Its siblings
// mosaic.width and mosaic.height carry the opposite condition, so the single size and the pair
// replace each other. A change to a default, a label or the order of a descriptor needs the same
// change in kRows or kMenus.
TEST(BlurChannelTimeDepth, DescriptorsMatchTheirTables) { expectParams(kRows, kMenus); }

// Filters carry four shared effect.* parameters after their own; effects that are not filters
// carry none. oxle.gaussianBlur stands for the filters here, oxle.retime and oxle.autoCut for the
// rest.
TEST(BlurChannelTimeDepth, OnlyFiltersEndWithTheEffectMask) {
    const EffectDesc* blur = findEffect("oxle.gaussianBlur");
    ASSERT_NE(blur, nullptr);
    // Six own rows, as listed in kRows, plus the four shared ones make 10. This has to be an
    // ASSERT, since the lines after it index up to 9 and would read past the end of a shorter
    // list.
    ASSERT_EQ(blur->params.size(), 10u);
    // Index 6 is the first place after the own parameters 0 to 5, so adding an own parameter to
    // this blur moves both indices and the total.
    EXPECT_EQ(blur->params[6].id, "effect.mask");
    EXPECT_EQ(blur->params[9].id, "effect.opacity");
    for (const char* id : {"oxle.retime", "oxle.autoCut"}) {
        // Names the effect in a failure below, as both passes of the loop fail on the same source
        // lines.
        SCOPED_TRACE(id);
        const EffectDesc* e = findEffect(id);
        // A missing effect ends the whole test here, so the second id is not tried if the first is
        // absent.
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->isFilter);
        // The prefix is tested on every parameter rather than on the last ones, so a shared mask
        // parameter is caught wherever it stands in the list.
        for (const EffectParamDesc& p : e->params) EXPECT_FALSE(p.id.starts_with("effect."));
    }
}

// One visibility question: with at most one parameter changed, does param show on the given kind
// of layer? The cases table fills the fields by position, so reordering them changes what its rows
// mean.
struct ShownCase {
    const char* effect;
    const char* set;  // a parameter changed from its default, or null
    // Read only when set is non-null; the rows that keep the defaults leave it as {}. Otherwise it
    // is a bool for a switch or a std::int64_t for effect.mask.
    Value value;
    // True gives a composition layer that carries sound only, which fails the @picture condition;
    // false gives a solid.
    bool soundLayer;
    const char* param;
    bool shown;
};

// Builds the effect from its defaults, applies the one change if there is one, and asks
// effectParamShown about a single parameter. It returns void because the ASSERT below leaves the
// function with a plain return; that ends this case only, and the calling loop goes on to the
// next.
void expectShown(const ShownCase& c) {
    // All cases fail on the same source line, so the trace tells which effect and parameter were
    // asked about, for example "oxle.gaussianBlur blur.amountY with blur.separate". The null test
    // on set matters, because a std::string may not be built from a null pointer.
    SCOPED_TRACE(std::string(c.effect) + " " + c.param + (c.set ? std::string(" with ") + c.set : std::string()));
    const EffectDesc* effect = findEffect(c.effect);
    ASSERT_NE(effect, nullptr);
    // The defaults matter because conditions read other parameters: minMax.lock starts on while
    // blur.separate starts off, and so an unchanged instance hides the X and Y rows of both
    // effects.
    EffectInstance instance = defaultInstance(*effect);
    if (c.set) setParam(instance, c.set, c.value);
    // The project stays default-constructed and the layer is not added to it. Both are only passed
    // by address to the call below, which they outlive.
    Project project;
    Layer layer;
    layer.kind = c.soundLayer ? LayerKind::Comp : LayerKind::Solid;
    // The streams field is what limits the composition to sound; a solid keeps the default one.
    if (c.soundLayer) layer.streams = StreamsSound;
    // The expected answer comes from the case, so the same call checks hidden rows as well as
    // shown ones. The value-initialised Time{} asks every case about the same moment.
    EXPECT_EQ(effectParamShown(instance, c.param, Time{}, &layer, &project), c.shown);
}

// Covers the conditions written in kRows. A leading ! inverts a switch: blur.separate starts
// false, so amount with "!blur.separate" shows, and blur.amountX with "blur.separate" hides until
// the switch is set. An & needs both sides: time.freezeFrame has "time.freeze&@picture", so it
// hides by default, shows on a solid once time.freeze is on, and hides on a sound-only layer even
// with time.freeze on.
TEST(BlurChannelTimeDepth, RowsFollowTheirSwitches) {
    // The effect.* rows have no entry in kRows: effect.maskChannel hides while effect.mask keeps
    // its default, and effect.maskInvert shows once effect.mask holds 42, although nothing here
    // puts a layer with that id in the project. time.speed has no condition and so shows on a
    // sound-only layer too.
    const ShownCase cases[] = {
        {"oxle.gaussianBlur", nullptr, {}, false, "amount", true},
        {"oxle.gaussianBlur", nullptr, {}, false, "blur.amountX", false},
        {"oxle.gaussianBlur", "blur.separate", true, false, "amount", false},
        {"oxle.gaussianBlur", "blur.separate", true, false, "blur.amountY", true},
        {"oxle.gaussianBlur", nullptr, {}, false, "effect.maskChannel", false},
        {"oxle.gaussianBlur", "effect.mask", std::int64_t{42}, false, "effect.maskInvert", true},
        {"oxle.minMax", nullptr, {}, false, "minMax.amount", true},
        {"oxle.minMax", nullptr, {}, false, "minMax.amountX", false},
        {"oxle.minMax", "minMax.lock", false, false, "minMax.amountY", true},
        {"oxle.mosaic", "mosaic.separate", true, false, "mosaic.size", false},
        {"oxle.retime", nullptr, {}, false, "time.freezeFrame", false},
        {"oxle.retime", "time.freeze", true, false, "time.freezeFrame", true},
        {"oxle.retime", "time.freeze", true, true, "time.freezeFrame", false},
        {"oxle.retime", nullptr, {}, true, "time.interpolation", false},
        {"oxle.retime", nullptr, {}, true, "time.speed", true},
        {"oxle.parallax", nullptr, {}, false, "parallax.shakeAmpX", false},
        {"oxle.parallax", "parallax.lens", true, false, "parallax.highlights", true},
    };
    for (const ShownCase& c : cases) expectShown(c);
}

}  // namespace
}  // namespace oxle::core
