// The stylize effects as the assembled catalogue holds them: which rows their
// settings show, and the drag steps that survive the catalogue's completion.
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/param_conditions.h"
#include "core/model/project.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace oxle::core {
namespace {

// A fresh instance of a catalogue effect: every parameter at its default.
EffectInstance freshInstance(const EffectDesc& effect) {
    EffectInstance e;
    e.effect = effect.id;
    // Parameters are copied in the descriptor's order, so the instance holds one property for each
    // row the effect declares.
    for (const EffectParamDesc& d : effect.params) {
        Property p;
        // The id goes into match while the label becomes the visible name. The tests below look
        // properties up by id.
        p.match = d.id;
        p.name = d.label;
        // The copy keeps the variant alternative of the default (number, switch, menu integer,
        // text), and the type check in the visibility test relies on that.
        p.value = d.defaultValue;
        e.params.push_back(std::move(p));
    }
    return e;
}

// One set of settings and the rows expected from it. The two id lists are a selection: a row named
// in neither is not checked, so a new parameter does not break a case until it is listed here.
struct StylizeVisibilityCase {
    const char* label;
    const char* effect;
    // Applied in order on top of the defaults. An empty list tests the effect as it is when newly
    // added, so changing a default in a descriptor can break those cases and also cases that lean
    // on an unchanged setting.
    std::vector<std::pair<const char*, Value>> changes;
    std::vector<const char*> shown;
    // A row may be hidden by a setting that the case leaves at its default. "halftone over image",
    // for instance, changes only the composite setting and expects both paper rows to go.
    std::vector<const char*> hidden;
};

// Menu choices are held as 64-bit integers. These typed names make Value take its integer
// alternative; number settings such as tracer.fixCount are therefore written 1.0 or 8.0 instead,
// and switches as true or false.
const std::int64_t k0 = 0, k1 = 1, k2 = 2, k3 = 3;

// Example: with tracer.fixPoints on and tracer.fixCount at 1.0, only fixPoint1 shows while points
// 2, 3 and 8 stay hidden; at 8.0 all eight show. Two settings can also work together, as when a
// curved line shape keeps the connection row and the k-nearest choice swaps connectThreshold for
// kCount.
const std::vector<StylizeVisibilityCase>& visibilityCases() {
    // Built once, on the first call. The ids and labels are pointers to string literals, which
    // live as long as the program, so the table can hold them without copying.
    static const std::vector<StylizeVisibilityCase> cases = {
        // Halftone
        {"halftone new: mono, halftone only",
         "oxle.halftone",
         {},
         {"halftone.source", "halftone.inkColor", "halftone.paperColor", "halftone.transparentPaper"},
         {"halftone.ink1Color", "halftone.ink2Color", "halftone.ink2Angle", "halftone.balance",
          "halftone.blackGeneration", "halftone.misregistration", "halftone.blendMode"}},
        {"halftone over image",
         "oxle.halftone",
         {{"halftone.composite", k1}},
         {"halftone.blendMode"},
         {"halftone.paperColor", "halftone.transparentPaper"}},
        {"halftone transparent paper",
         "oxle.halftone",
         {{"halftone.transparentPaper", true}},
         {"halftone.transparentPaper"},
         {"halftone.paperColor"}},
        {"halftone rgb",
         "oxle.halftone",
         {{"halftone.mode", k2}},
         {"halftone.misregistration"},
         {"halftone.source", "halftone.inkColor", "halftone.ink1Color", "halftone.ink2Color", "halftone.paperColor",
          "halftone.transparentPaper", "halftone.blackGeneration"}},
        {"halftone cmyk",
         "oxle.halftone",
         {{"halftone.mode", k1}},
         {"halftone.blackGeneration", "halftone.misregistration", "halftone.paperColor"},
         {"halftone.source", "halftone.inkColor"}},
        {"halftone duotone",
         "oxle.halftone",
         {{"halftone.mode", k3}},
         {"halftone.source", "halftone.ink1Color", "halftone.ink2Color", "halftone.ink2Angle", "halftone.balance",
          "halftone.misregistration"},
         {"halftone.inkColor", "halftone.blackGeneration"}},

        // Tracer
        {"tracer new",
         "oxle.tracer",
         {},
         {"tracer.viewMask", "tracer.resolution", "tracer.threshMin", "tracer.threshMax", "tracer.blur",
          "tracer.connection", "tracer.connectThreshold", "tracer.fixSize", "tracer.rectThickness", "tracer.rectColor",
          "tracer.crossSize"},
         {"tracer.aiConfidence", "tracer.occlusion", "tracer.occlusionBias", "tracer.fixPoint1", "tracer.fixPoint2",
          "tracer.customLabel", "tracer.lineSpacing", "tracer.boxColor", "tracer.splineGuides", "tracer.kCount",
          "tracer.curvature", "tracer.gapLength", "tracer.lineLength", "tracer.cornerWidth"}},
        {"tracer fix points, count 1",
         "oxle.tracer",
         {{"tracer.fixPoints", true}, {"tracer.fixCount", 1.0}},
         {"tracer.fixPoint1"},
         {"tracer.fixPoint2", "tracer.fixPoint3", "tracer.fixPoint8"}},
        {"tracer fix points, count 8",
         "oxle.tracer",
         {{"tracer.fixPoints", true}, {"tracer.fixCount", 8.0}},
         {"tracer.fixPoint1", "tracer.fixPoint2", "tracer.fixPoint3", "tracer.fixPoint4", "tracer.fixPoint5",
          "tracer.fixPoint6", "tracer.fixPoint7", "tracer.fixPoint8"},
         {}},
        {"tracer group switches off hide nothing",
         "oxle.tracer",
         {{"tracer.text", false}, {"tracer.lines", false}, {"tracer.rectangles", false}, {"tracer.cross", false}},
         {"tracer.font", "tracer.textColor", "tracer.lineShape", "tracer.connection", "tracer.rectShape",
          "tracer.rectColor", "tracer.crossShape", "tracer.crossSize"},
         {}},
        {"tracer spline",
         "oxle.tracer",
         {{"tracer.lineShape", k2}},
         {"tracer.splineGuides"},
         {"tracer.connection", "tracer.connectThreshold", "tracer.kCount", "tracer.curvature"}},
        {"tracer curved, k-nearest",
         "oxle.tracer",
         {{"tracer.lineShape", k1}, {"tracer.connection", k1}},
         {"tracer.curvature", "tracer.connection", "tracer.kCount"},
         {"tracer.connectThreshold", "tracer.splineGuides"}},
        {"tracer dotted", "oxle.tracer", {{"tracer.lineStyle", k2}}, {"tracer.gapLength"}, {"tracer.lineLength"}},
        {"tracer dash-dot", "oxle.tracer", {{"tracer.lineStyle", k3}}, {"tracer.gapLength", "tracer.lineLength"}, {}},
        {"tracer point shape none", "oxle.tracer", {{"tracer.fixShape", k0}}, {}, {"tracer.fixSize"}},
        {"tracer metadata, box, corner, point cross",
         "oxle.tracer",
         {{"tracer.metadata", std::int64_t{7}},
          {"tracer.box", true},
          {"tracer.rectShape", k1},
          {"tracer.crossShape", k3}},
         {"tracer.customLabel", "tracer.boxColor", "tracer.boxOpacity", "tracer.boxSize", "tracer.cornerWidth",
          "tracer.rectThickness"},
         {"tracer.lineSpacing", "tracer.crossSize"}},
        {"tracer mask rectangles, data block",
         "oxle.tracer",
         {{"tracer.rectShape", std::int64_t{6}}, {"tracer.metadata", std::int64_t{6}}},
         {"tracer.lineSpacing"},
         {"tracer.rectThickness", "tracer.rectColor", "tracer.cornerWidth", "tracer.customLabel"}},

        // CRT Emulator
        {"crt new",
         "oxle.crt",
         {},
         {"crt.tearStrength", "crt.bandStrength", "crt.flickerStrength", "crt.echoGhost", "crt.dispAttraction",
          "crt.glowAlgorithm", "crt.glowBlue"},
         {}},
        {"crt glow off, directional, switches off",
         "oxle.crt",
         {{"crt.glow", false}, {"crt.dispType", k1}, {"crt.tear", false}, {"crt.echo", false}},
         {"crt.glow", "crt.bandStrength"},
         {"crt.glowAlgorithm", "crt.glowSamples", "crt.glowGain", "crt.glowGamma", "crt.glowSize", "crt.speedMode",
          "crt.glowRed", "crt.glowGreen", "crt.glowBlue", "crt.dispAttraction", "crt.tearStrength", "crt.echoGhost"}},

        // Edge Detect
        {"edge new: canny",
         "oxle.edgeDetect",
         {},
         {"edge.low", "edge.high", "edge.background"},
         {"edge.threshold", "edge.strength", "edge.detail", "edge.sharpness", "edge.lineThreshold", "edge.softness"}},
        {"edge line art, over image",
         "oxle.edgeDetect",
         {{"edge.mode", k2}, {"edge.output", k1}},
         {"edge.detail", "edge.sharpness", "edge.lineThreshold", "edge.softness"},
         {"edge.low", "edge.high", "edge.threshold", "edge.strength", "edge.background"}},
        {"edge gradient",
         "oxle.edgeDetect",
         {{"edge.mode", k0}},
         {"edge.threshold", "edge.strength"},
         {"edge.low", "edge.detail"}},

        // Illustrator
        {"illustrator new",
         "oxle.illustrator",
         {},
         {"illustrator.backgroundColor"},
         {"illustrator.inkColor", "illustrator.darkColor", "illustrator.brightColor", "illustrator.maskSamples"}},
        {"illustrator two tone, edge start, original background",
         "oxle.illustrator",
         {{"illustrator.inkMode", k3}, {"illustrator.startMode", k1}, {"illustrator.background", k1}},
         {"illustrator.darkColor", "illustrator.brightColor", "illustrator.maskSamples"},
         {"illustrator.inkColor", "illustrator.backgroundColor"}},
        {"illustrator custom ink, bright areas",
         "oxle.illustrator",
         {{"illustrator.inkMode", k0}, {"illustrator.startMode", k3}},
         {"illustrator.inkColor", "illustrator.maskSamples"},
         {"illustrator.darkColor", "illustrator.brightColor"}},

        // Dispersion
        {"dispersion radial",
         "oxle.dispersion",
         {},
         {"dispersion.attraction", "dispersion.showMap", "dispersion.center"},
         {}},
        {"dispersion directional",
         "oxle.dispersion",
         {{"dispersion.type", k1}},
         {},
         {"dispersion.attraction", "dispersion.showMap", "dispersion.center"}},

        // ASCII
        {"ascii new",
         "oxle.ascii",
         {},
         {"ascii.textColor", "ascii.backgroundColor", "ascii.shapeContrast"},
         {"ascii.decodeDirection", "ascii.rainSpeed", "ascii.rainLength", "ascii.gradient", "ascii.imageDim",
          "ascii.edgeThreshold"}},
        {"ascii decode 99.9, rain, gradient, image, edges, brightness",
         "oxle.ascii",
         {{"ascii.decode", 99.9},
          {"ascii.rain", 0.5},
          {"ascii.colorMode", k2},
          {"ascii.background", k2},
          {"ascii.edgeChars", true},
          {"ascii.matching", k1}},
         {"ascii.decodeDirection", "ascii.rainSpeed", "ascii.rainLength", "ascii.gradient", "ascii.imageDim",
          "ascii.edgeThreshold"},
         {"ascii.textColor", "ascii.backgroundColor", "ascii.shapeContrast"}},

        // The effect-mask rows follow the picked mask layer here as everywhere.
        {"mask rows hidden without a mask layer",
         "oxle.tracer",
         {},
         {"effect.mask", "effect.opacity"},
         {"effect.maskChannel", "effect.maskInvert"}},
        {"mask rows shown with a mask layer",
         "oxle.ascii",
         {{"effect.mask", std::int64_t{42}}},
         {"effect.maskChannel", "effect.maskInvert"},
         {}},
    };
    // Returning a reference is sound because the table has static storage.
    return cases;
}

// Runs every case through the same steps: look up the effect, build a default instance, apply the
// changes, then ask about each listed row.
TEST(StylizeEffects, SettingsShowAndHideTheirRows) {
    for (const StylizeVisibilityCase& c : visibilityCases()) {
        // Adds the case label to any failure below, which would otherwise name only a parameter id
        // that several cases share.
        SCOPED_TRACE(c.label);
        const EffectDesc* effect = findEffect(c.effect);
        // A fatal assertion leaves the whole test, not just this case, so the cases after an
        // unknown effect id are not run.
        ASSERT_NE(effect, nullptr);
        // Built anew for each case, so a change such as halftone.mode = 2 cannot carry over into
        // the next one.
        EffectInstance instance = freshInstance(*effect);
        for (const auto& [id, value] : c.changes) {
            Property* p = instance.param(id);
            ASSERT_NE(p, nullptr) << id;
            // Compares which variant alternative is held, not the value. Giving a menu setting 1.0
            // instead of k1 stops here; otherwise the assignment below would switch the property
            // to a type that its default never has.
            ASSERT_EQ(p->value.index(), value.index()) << id;
            p->value = value;
        }
        for (const char* id : c.shown) {
            // Checked first so that a misspelled or renamed id is reported as such, apart from a
            // wrong visibility answer.
            ASSERT_NE(instance.param(id), nullptr) << id;
            // The time and the two null pointers are the same in every call, so only the
            // instance's own values differ between cases. EXPECT lets the remaining rows of the
            // case be checked after a failure.
            EXPECT_TRUE(effectParamShown(instance, id, Time{}, nullptr, nullptr)) << id;
        }
        for (const char* id : c.hidden) {
            // Matters most for this list: an id that the effect does not have must not count as a
            // hidden row.
            ASSERT_NE(instance.param(id), nullptr) << id;
            EXPECT_FALSE(effectParamShown(instance, id, Time{}, nullptr, nullptr)) << id;
        }
    }
}

// Rows without a condition are always shown, whatever the other settings.
TEST(StylizeEffects, UnconditionedRowsStayShown) {
    // These two effects stand for those whose own settings never hide one another.
    for (const char* id : {"oxle.colorama", "oxle.scanlines"}) {
        SCOPED_TRACE(id);
        const EffectDesc* effect = findEffect(id);
        ASSERT_NE(effect, nullptr);
        const EffectInstance instance = freshInstance(*effect);
        for (const EffectParamDesc& p : effect->params) {
            // These two rows do depend on another setting, effect.mask, and a default instance has
            // no mask layer picked, so they would fail both checks below.
            if (p.id == "effect.maskChannel" || p.id == "effect.maskInvert") continue;
            // The visibility check alone would also pass for a condition that merely happens to
            // hold at the defaults, so the absence of a condition is tested as well.
            EXPECT_EQ(p.condition, nullptr) << p.id;
            EXPECT_TRUE(effectParamShown(instance, p.id, Time{}, nullptr, nullptr)) << p.id;
        }
    }
}

// Completing the catalogue fills in drag steps from ranges. This test guards the order of
// preference: a step set by the descriptor stays, then a slider range decides, and the parameter's
// own limits come last.
TEST(StylizeEffects, DragStepsSurviveAssembly) {
    struct StepCase {
        const char* param;
        double step;
    };
    // For illustrator.strokeWidth the span that counts is 10 - 0.5 = 9.5 from the slider, not 99.5
    // from the limits. A slider range that goes missing would therefore show up here as a
    // different step.
    const StepCase cases[] = {
        // Steps the descriptors set themselves.
        {"edge.smoothing", 0.05},
        {"edge.detail", 0.05},
        {"edge.thickness", 0.05},
        {"scanlines.spacing", 0.05},
        {"scanlines.offset", 0.05},
        {"scanlines.speed", 0.1},
        {"ascii.cellSize", 0.05},
        {"halftone.cellSize", 0.05},
        {"halftone.misregistration", 0.05},
        // Steps from slider ranges, which differ from the parameters' own limits.
        {"illustrator.strokeWidth", 0.02},  // 0.5 to 10, 2 decimals (own limits 0.5 to 100)
        {"crt.pixelSize", 0.2},             // 2 to 100, 1 decimal (own limits 2 to 400)
        {"colorama.repetitions", 0.02},     // 0 to 10, 2 decimals (own limits 0 to 100)
        {"tracer.fixCount", 0.02},          // 1 to 8, no decimals
        // A step from the parameter's own limits, having no slider range.
        {"ascii.gap", 0.2},  // 0 to 90, 1 decimal
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.param);
        // The search needs no effect id, because the parameter ids carry their effect's prefix.
        const EffectParamDesc* p = findEffectParam(c.param);
        ASSERT_NE(p, nullptr);
        // Compares doubles within a few units in the last place, since a derived step such as 0.02
        // has no exact binary form.
        EXPECT_DOUBLE_EQ(p->dragStep, c.step);
    }
}

// Checks descriptor fields that few parameters use, so that a change in how descriptors are built
// does not silently drop them.
TEST(StylizeEffects, DescriptorsCarryTheirSpecialFields) {
    // Angles without limits.
    for (const char* id : {"colorama.shift", "dispersion.hueShift", "halftone.angle", "halftone.ink2Angle"}) {
        SCOPED_TRACE(id);
        const EffectParamDesc* p = findEffectParam(id);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->angle);
        EXPECT_EQ(p->decimals, 1);
        // The optional itself must be empty. A limit of 0 would still be a limit and would stop
        // the angle from turning below it.
        EXPECT_FALSE(p->min.has_value());
        EXPECT_FALSE(p->max.has_value());
    }

    // The Tracer's threshold pair is one row, "Threshold".
    const EffectParamDesc* low = findEffectParam("tracer.threshMin");
    const EffectParamDesc* high = findEffectParam("tracer.threshMax");
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    // Only the first half of the pair names its partner and the shared label. The second half
    // carries just the pairSecond flag, which is why its pairPartner has to be null.
    EXPECT_STREQ(low->pairPartner, "tracer.threshMax");
    EXPECT_STREQ(low->pairLabel, "Threshold");
    EXPECT_FALSE(low->pairSecond);
    EXPECT_TRUE(high->pairSecond);
    EXPECT_EQ(high->pairPartner, nullptr);

    // The style picker lists the styles of the Tracer's own font.
    const EffectParamDesc* font = findEffectParam("tracer.font");
    const EffectParamDesc* style = findEffectParam("tracer.fontStyle");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(style, nullptr);
    // The two values tell the pickers apart: 1 on the font row, 2 on the style row. The style row
    // then needs fontParam to say whose styles it offers.
    EXPECT_EQ(font->fontPicker, 1);
    EXPECT_EQ(style->fontPicker, 2);
    // Compared as text, because equal ids in different places need not share one pointer.
    EXPECT_STREQ(style->fontParam, "tracer.font");
    // std::get throws if the default is not text, and GoogleTest reports that as a failure of this
    // test.
    EXPECT_EQ(std::get<std::string>(style->defaultValue), "Regular");

    // Gradient bars hold text; the ASCII one sits in its "Color" group.
    const EffectParamDesc* ascii = findEffectParam("ascii.gradient");
    ASSERT_NE(ascii, nullptr);
    EXPECT_TRUE(ascii->gradient);
    EXPECT_STREQ(ascii->group, "Color");
    // The text holds three stops split by semicolons, with five numbers in each. It is compared
    // character by character, so writing 0.5 as 0.50 would fail even though the number is the
    // same.
    EXPECT_EQ(std::get<std::string>(ascii->defaultValue), "0 0.05 0.05 0.2 1;0.5 0.9 0.2 0.5 1;1 1 0.95 0.6 1");

    // Colours given in 0-255 are stored as 0-1.
    const EffectParamDesc* ink = findEffectParam("illustrator.inkColor");
    ASSERT_NE(ink, nullptr);
    // Copied out of the variant, so the three checks below read plain channels.
    const Color c = std::get<Color>(ink->defaultValue);
    // 13 / 255 is about 0.051 and 26 / 255 about 0.102. A default left in the 0-255 scale would
    // read 13 and 26 here.
    EXPECT_DOUBLE_EQ(c.r, 13.0 / 255.0);
    EXPECT_DOUBLE_EQ(c.b, 26.0 / 255.0);
    EXPECT_DOUBLE_EQ(c.a, 1.0);
}

}  // namespace
}  // namespace oxle::core
