/*
 * Pins down what the catalogue holds for the keyer, film grain, dirt, colour, mask and tracker
 * effects, and when their parameters are shown as rows. One test hands two constant tables,
 * parameter rows and menu names, to expectParams. The later tests look effects up by id and check
 * what follows from those rows: the parameters appended after an effect's own, the size a new
 * shape mask takes from its layer, and the visibility conditions applied to effect instances. The
 * tests share nothing but constant data, so they do not depend on one another's order. A changed
 * parameter can touch its row, its menu, and the counts and cases further down.
 */
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/param_builders.h"
#include "core/catalogue/param_conditions.h"
#include "core/model/project.h"
#include "core/catalogue/masks.h"

#include "support/builtin_param_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

using namespace testing_rows;

// The descriptors of the mask, tracking and colour-correction effects as the
// finished catalogue holds them: own parameters in order, with the drag steps
// and conditions the assembly gives them.
const std::vector<ParamRow> kMasksTrackingColorRows = {
    {"oxle.keyer", "keyer.type", "Keyer", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.keyer", "keyer.low", "Low", 0.0, 0.0, 1.0, 3, nullptr, nullptr, 0, "keyer.high", "Threshold", 0,
     "keyer.type=0", 0.002},
    {"oxle.keyer", "keyer.high", "High", 1.0, 0.0, 1.0, 3, nullptr, nullptr, kPairSecond, nullptr, nullptr, 0,
     "keyer.type=0", 0.002},
    {"oxle.keyer", "keyer.lowSoftness", "Low Softness", 0.0, 0.0, 1.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "keyer.type=0", 0.002},
    {"oxle.keyer", "keyer.highSoftness", "High Softness", 0.0, 0.0, 1.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "keyer.type=0", 0.002},
    {"oxle.keyer", "keyer.color", "Key Color", Color{0.15, 0.75, 0.3, 1.0}, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, "keyer.type=1", 0.0},
    {"oxle.keyer", "keyer.tolerance", "Tolerance", 20.0, 0.0, 100.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "keyer.type=1", 0.0},
    {"oxle.keyer", "keyer.softness", "Softness", 10.0, 0.0, 100.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "keyer.type=1", 0.0},
    {"oxle.keyer", "keyer.despill", "Spill Suppression", 50.0, 0.0, 100.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     "keyer.type=1", 0.0},
    {"oxle.keyer", "keyer.invert", "Invert", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.keyer", "keyer.view", "View", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.filmGrain", "grain.format", "Format", std::int64_t{5}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.filmGrain", "grain.stock", "Stock", std::int64_t{3}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.filmGrain", "grain.amount", "Amount", 100.0, 0.0, 1000.0, 0, " %", nullptr, 0, nullptr, nullptr, 0, nullptr,
     0.5},
    {"oxle.filmGrain", "grain.size", "Size", 100.0, 10.0, 1000.0, 0, " %", nullptr, 0, nullptr, nullptr, 0, nullptr,
     1.0},
    {"oxle.filmGrain", "grain.shadows", "Shadows", 100.0, 0.0, 1000.0, 0, " %", "Response", 0, nullptr, nullptr, 0,
     nullptr, 0.5},
    {"oxle.filmGrain", "grain.midtones", "Midtones", 100.0, 0.0, 1000.0, 0, " %", "Response", 0, nullptr, nullptr, 0,
     nullptr, 0.5},
    {"oxle.filmGrain", "grain.highlights", "Highlights", 100.0, 0.0, 1000.0, 0, " %", "Response", 0, nullptr, nullptr,
     0, nullptr, 0.5},
    {"oxle.filmGrain", "grain.color", "Color Grain", 100.0, 0.0, 200.0, 0, " %", "Color", 0, nullptr, nullptr, 0,
     "grain.stock=0|1|2|3|4", 0.0},
    {"oxle.filmGrain", "grain.softness", "Softness", 100.0, 0.0, 1000.0, 0, " %", "Texture", 0, nullptr, nullptr, 0,
     nullptr, 1.0},
    {"oxle.filmGrain", "grain.clumping", "Clumping", 50.0, 0.0, 100.0, 0, " %", "Texture", 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.filmGrain", "grain.animated", "Animated", true, std::nullopt, std::nullopt, -1, nullptr, "Texture", 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.filmGrain", "grain.seed", "Seed", 0.0, 0.0, 99999.0, 0, nullptr, "Texture", 0, nullptr, nullptr, 0, nullptr,
     2.0},
    {"oxle.dirt", "dirt.amount", "Amount", 0.1, 0.0, 1.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0.002},
    {"oxle.dirt", "dirt.size", "Size", 1.5, 0.25, 3.0, 2, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0.01},
    {"oxle.dirt", "dirt.color", "Color", Color{1.0, 1.0, 1.0, 1.0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.brightnessContrast", "bc.gain", "Gain", 1.0, 0.0, 100.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.005},
    {"oxle.brightnessContrast", "bc.lift", "Lift", 0.0, -10.0, 10.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.005},
    {"oxle.brightnessContrast", "bc.gamma", "Gamma", 1.0, 0.01, 10.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.01},
    {"oxle.brightnessContrast", "bc.contrast", "Contrast", 0.0, -1.0, 10.0, 3, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.005},
    {"oxle.brightnessContrast", "bc.brightness", "Brightness", 0.0, -10.0, 10.0, 3, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.005},
    {"oxle.brightnessContrast", "bc.saturation", "Saturation", 1.0, 0.0, 10.0, 3, nullptr, nullptr, 0, nullptr, nullptr,
     0, nullptr, 0.005},
    {"oxle.brightnessContrast", "bc.low", "Low", 0.0, -1.0, 2.0, 3, nullptr, nullptr, 0, "bc.high", "Low / High", 0,
     nullptr, 0.01},
    {"oxle.brightnessContrast", "bc.high", "High", 1.0, -1.0, 2.0, 3, nullptr, nullptr, kPairSecond, nullptr, nullptr,
     0, nullptr, 0.01},
    {"oxle.brightnessContrast", "bc.clipBlack", "Clip Black", false, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.brightnessContrast", "bc.clipWhite", "Clip White", false, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.deband", "deband.threshold", "Threshold", 3.0, 0.0, 50.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.1},
    {"oxle.deband", "deband.radius", "Radius", 16.0, 1.0, 500.0, 1, " px", nullptr, 0, nullptr, nullptr, 0, nullptr,
     0.2},
    {"oxle.deband", "deband.iterations", "Iterations", 2.0, 1.0, 4.0, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.01},
    {"oxle.deband", "deband.grain", "Grain", 1.0, 0.0, 20.0, 2, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
     0.01},
    {"oxle.deband", "deband.animatedGrain", "Animated Grain", true, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.deband", "deband.colorGrain", "Color Grain", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.deband", "deband.output", "Output", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.halation", "halation.amount", "Amount", 1.0, 0.0, 10.0, 2, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
     0.01},
    {"oxle.halation", "halation.size", "Size", 20.0, 0.0, 1000.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
     0.2},
    {"oxle.halation", "halation.threshold", "Threshold", 0.65, 0.0, 1.0, 2, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.01},
    {"oxle.halation", "halation.softness", "Softness", 0.3, 0.0, 1.0, 2, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.01},
    {"oxle.halation", "halation.color", "Color", Color{1.0, 0.3, 0.06, 1.0}, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.halation", "halation.keepHighlights", "Keep Highlights", true, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.halation", "halation.view", "View", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.vignette", "vignette.amount", "Amount", 50.0, 0.0, 100.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.2},
    {"oxle.vignette", "vignette.midpoint", "Midpoint", 50.0, 0.0, 100.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.2},
    {"oxle.vignette", "vignette.roundness", "Roundness", 0.0, -100.0, 100.0, 1, nullptr, nullptr, 0, nullptr, nullptr,
     0, nullptr, 0.5},
    {"oxle.vignette", "vignette.feather", "Feather", 50.0, 0.0, 100.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.2},
    {"oxle.vignette", "vignette.center", "Center", Vec2{0.5, 0.5}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kPoint, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.vignette", "vignette.color", "Color", Color{0.0, 0.0, 0.0, 1.0}, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, 0, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.aiMask", "aiMask.view", "View", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.aiMask", "aiMask.invert", "Invert", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.aiMask", "aiMask.expand", "Expand / Shrink", 0.0, -200.0, 200.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.1},
    {"oxle.aiMask", "aiMask.feather", "Feather", 0.0, 0.0, 500.0, 1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
     0.1},
    {"oxle.aiMask", "aiMask.prompts", "Clicks", std::string(), std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, "never", 0.0},
    {"oxle.aiMask", "aiMask.ops", "Mask Runs", std::string(), std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, "never", 0.0},
    {"oxle.rectMask", "rectMask.center", "Position", Vec2{0.5, 0.5}, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     kPoint, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.rectMask", "rectMask.size", "Size", Vec2{0.5, 0.5}, 0.0, std::nullopt, 1, nullptr, nullptr, 0, nullptr,
     nullptr, 1, nullptr, 0.0},
    {"oxle.rectMask", "rectMask.sizeLinked", "Size Linked", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, "never", 0.0},
    {"oxle.rectMask", "rectMask.roundness", "Roundness", 0.0, 0.0, 100.0, 1, " %", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.rectMask", "rectMask.mode", "Mode", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.rectMask", "rectMask.invert", "Invert", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.rectMask", "rectMask.feather", "Feather", 0.0, 0.0, 500.0, 1, " px", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.rectMask", "rectMask.expansion", "Expansion", 0.0, -500.0, 500.0, 1, " px", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.rectMask", "rectMask.opacity", "Opacity", 100.0, 0.0, 100.0, 1, " %", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.circleMask", "circleMask.center", "Position", Vec2{0.5, 0.5}, std::nullopt, std::nullopt, -1, nullptr,
     nullptr, kPoint, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.circleMask", "circleMask.size", "Size", Vec2{0.5, 0.5}, 0.0, std::nullopt, 1, nullptr, nullptr, 0, nullptr,
     nullptr, 2, nullptr, 0.0},
    {"oxle.circleMask", "circleMask.sizeLinked", "Size Linked", true, std::nullopt, std::nullopt, -1, nullptr, nullptr,
     0, nullptr, nullptr, 0, "never", 0.0},
    {"oxle.circleMask", "circleMask.mode", "Mode", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.circleMask", "circleMask.invert", "Invert", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.circleMask", "circleMask.feather", "Feather", 0.0, 0.0, 500.0, 1, " px", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.circleMask", "circleMask.expansion", "Expansion", 0.0, -500.0, 500.0, 1, " px", nullptr, 0, nullptr, nullptr,
     0, nullptr, 0.0},
    {"oxle.circleMask", "circleMask.opacity", "Opacity", 100.0, 0.0, 100.0, 1, " %", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.polyMask", "polyMask.path", "Path", Path{}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.polyMask", "polyMask.mode", "Mode", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.polyMask", "polyMask.invert", "Invert", false, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0.0},
    {"oxle.polyMask", "polyMask.feather", "Feather", 0.0, 0.0, 500.0, 1, " px", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.polyMask", "polyMask.expansion", "Expansion", 0.0, -500.0, 500.0, 1, " px", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.polyMask", "polyMask.opacity", "Opacity", 100.0, 0.0, 100.0, 1, " %", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.tracker", "tracker.mode", "Track", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.tracker", "tracker.method", "Method", std::int64_t{0}, std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.tracker", "tracker.smoothing", "Smoothing", 0.0, 0.0, 100.0, 0, " %", nullptr, 0, nullptr, nullptr, 0,
     nullptr, 0.0},
    {"oxle.tracker", "tracker.center", "Track Point", Vec2{0.5, 0.5}, std::nullopt, std::nullopt, -1, nullptr,
     "Track Box", kPoint, nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.tracker", "tracker.size", "Box Size", Vec2{140.0, 140.0}, 8.0, std::nullopt, 0, nullptr, "Track Box", 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.tracker", "tracker.search", "Search Range", 60.0, 4.0, 600.0, 0, nullptr, "Track Box", 0, nullptr, nullptr,
     0, nullptr, 0.0},
    {"oxle.tracker", "tracker.stabilize", "Stabilize", true, std::nullopt, std::nullopt, -1, nullptr, "Stabilize", 0,
     nullptr, nullptr, 0, nullptr, 0.0},
    {"oxle.tracker", "tracker.lockRotation", "Stabilize Rotation", true, std::nullopt, std::nullopt, -1, nullptr,
     "Stabilize", 0, nullptr, nullptr, 0, "tracker.mode=1&tracker.stabilize", 0.0},
    {"oxle.tracker", "tracker.lockScale", "Stabilize Scale", true, std::nullopt, std::nullopt, -1, nullptr, "Stabilize",
     0, nullptr, nullptr, 0, "tracker.mode=1&tracker.stabilize", 0.0},
    {"oxle.tracker", "tracker.lockPoint", "Lock Point", Vec2{0.5, 0.5}, std::nullopt, std::nullopt, -1, nullptr,
     "Stabilize", kPoint, nullptr, nullptr, 0, "tracker.stabilize&tracker.data", 0.0},
    {"oxle.tracker", "tracker.data", "Track Data", std::string(), std::nullopt, std::nullopt, -1, nullptr, nullptr, 0,
     nullptr, nullptr, 0, "never", 0.0},
};

// A menu parameter stores the position of a name as std::int64_t, so the order here is as binding
// as the spelling. The rows start grain.format at 5, which counting from 0 is Super 35, and
// grain.stock at 3, which is 500T. Positions are also written into conditions: grain.color is
// shown for grain.stock=0|1|2|3|4. A new stock put directly ahead of B&W 100 would take position
// 5, outside that condition, and push the two black-and-white stocks to 6 and 7.
const std::vector<MenuRow> kMasksTrackingColorMenus = {
    {"keyer.type", {"Luma Keyer", "Color Keyer"}},
    {"keyer.view", {"Final Result", "Matte"}},
    {"grain.format", {"8 mm", "Super 8", "16 mm", "Super 16", "35 mm", "Super 35", "65 mm", "IMAX"}},
    {"grain.stock", {"50D", "200T", "250D", "500T", "500T Pushed", "B&W 100", "B&W 400"}},
    {"deband.output", {"Result", "Banding Mask"}},
    {"halation.view", {"Final Result", "Halation Only"}},
    {"aiMask.view", {"Final Result", "Mask"}},
    {"rectMask.mode", {"Add", "Subtract", "Intersect", "Difference"}},
    {"circleMask.mode", {"Add", "Subtract", "Intersect", "Difference"}},
    {"polyMask.mode", {"Add", "Subtract", "Intersect", "Difference"}},
    {"tracker.mode", {"Position", "Position, Rotation & Scale"}},
    {"tracker.method", {"Classic", "AI"}},
};

// The rows cover an effect's own parameters and leave out appended ones: the keyer has eleven rows
// and none for the effect.mask entry that the next test finds behind them.
TEST(MasksTrackingColor, DescriptorsMatchTheirTables) {
    // Both tables are needed together, because a row gives a menu default as a bare number while
    // the names it picks from are in the menu table, keyed by parameter id. The 0 of
    // tracker.method, for instance, means Classic.
    expectParams(kMasksTrackingColorRows, kMasksTrackingColorMenus);
}

// Sets the three shape masks, which have nothing appended, against effects that gain four more
// parameters behind their own. The totals are exact, so a parameter added to one of these six
// effects has to be counted here as well as given a row above.
TEST(MasksTrackingColor, ShapeMasksKeepTheirOwnParametersOnly) {
    struct Case {
        const char* id;
        // Number of rows the effect has in kMasksTrackingColorRows. Since indexes start at 0, it
        // is also the index at which the first appended parameter must stand.
        std::size_t own;
        // True when four effect-mask parameters are expected after the own ones.
        bool effectMask;
    };
    // The three shape masks share five settings and differ in their geometry. rectMask adds
    // center, size, sizeLinked and roundness, which makes 9; circleMask has the same without
    // roundness, which makes 8; polyMask adds a path alone, which makes 6.
    const Case cases[] = {
        {"oxle.rectMask", 9, false}, {"oxle.circleMask", 8, false}, {"oxle.polyMask", 6, false},
        {"oxle.keyer", 11, true},    {"oxle.aiMask", 6, true},      {"oxle.tracker", 11, true},
    };
    for (const Case& c : cases) {
        // The cases run through the same assertion lines, so a failure could not be told apart by
        // its position. The trace adds the effect id to failures reported during this pass.
        SCOPED_TRACE(c.id);
        const EffectDesc* e = findEffect(c.id);
        // A failed ASSERT returns from the whole test, which keeps the lines below from
        // dereferencing a null pointer. The cases after a missing effect are then not run.
        ASSERT_NE(e, nullptr);
        // The keyer must come to 11 + 4 = 15 parameters and rectMask to 9 + 0 = 9. The check has
        // to be fatal, because the next line indexes params at own: with 15 entries confirmed,
        // index 11 exists, while in a list of just 11 it would be past the end.
        ASSERT_EQ(e->params.size(), c.own + (c.effectMask ? 4 : 0));
        // Looks at the first of the four appended entries, which proves that the block starts
        // right behind the own parameters. For oxle.aiMask that is index 6, straight after
        // aiMask.ops at index 5.
        if (c.effectMask) { EXPECT_EQ(e->params[c.own].id, "effect.mask"); }
    }
    // The shared settings carry each mask's own prefix.
    for (const char* id : {"oxle.rectMask", "oxle.circleMask", "oxle.polyMask"}) {
        SCOPED_TRACE(id);
        const EffectDesc* e = findEffect(id);
        ASSERT_NE(e, nullptr);
        for (const char* setting : {"mode", "invert", "feather", "expansion", "opacity"}) {
            // The id comes from masks::param instead of being spelled out, which ties that
            // function to the catalogue: whatever it builds from effect and setting must be an id
            // the effect really has. For oxle.rectMask and feather, the row table lists
            // rectMask.feather.
            const std::string param = masks::param(id, setting);
            bool found = false;
            // Once found is true, the || skips the comparison, so a later parameter cannot turn it
            // back to false. The place of the setting in the list plays no part here.
            for (const EffectParamDesc& p : e->params) found = found || p.id == param;
            // Not fatal, so one missing setting does not hide the result for the others. The
            // streamed id shows which name was looked for.
            EXPECT_TRUE(found) << param;
        }
    }
}

// Both sizes have Vec2{0.5, 0.5} as their row default, which is a fraction and not a finished
// size; layerSizeDefault turns it into one for a given layer. The two rows differ in the integer
// just before the condition, 1 for rectMask.size and 2 for circleMask.size, and the results below
// differ accordingly.
TEST(MasksTrackingColor, MaskSizesStartFromTheLayer) {
    const EffectParamDesc* rect = findEffectParam("rectMask.size");
    const EffectParamDesc* circle = findEffectParam("circleMask.size");
    // Both pointers are dereferenced in the calls below, so a missing parameter has to end the
    // test here.
    ASSERT_NE(rect, nullptr);
    ASSERT_NE(circle, nullptr);
    // The rectangle scales each axis by its own side: 0.5 x 1000 = 500 and 0.5 x 500 = 250. It
    // therefore starts with the proportions of the layer.
    EXPECT_EQ(layerSizeDefault(*rect, {1000, 500}), (Vec2{500, 250}));
    // The circle uses one length for both axes, the layer's height, which is the shorter side
    // here: 0.5 x 500 = 250 twice. Scaling by axis as for the rectangle would give 500 by 250, an
    // ellipse.
    EXPECT_EQ(layerSizeDefault(*circle, {1000, 500}), (Vec2{250, 250}));
    // A second layer with other proportions shows that the results follow the size passed in: 0.5
    // x 1920 = 960 and 0.5 x 1080 = 540. The circle below again takes 540 for both axes.
    EXPECT_EQ(layerSizeDefault(*rect, {1920, 1080}), (Vec2{960, 540}));
    EXPECT_EQ(layerSizeDefault(*circle, {1920, 1080}), (Vec2{540, 540}));
}

// One question about visibility: take the effect with its defaults, apply the changes in set, then
// ask whether param is shown.
struct MasksTrackingColorShownCase {
    const char* effect;
    // Applied in the order written; an empty list asks about a new effect. A value needs the same
    // type as the default in the parameter's row, so menus take std::int64_t, switches take bool
    // and stored data takes std::string.
    std::vector<std::pair<const char*, Value>> set;  // parameters changed from their defaults
    // The parameter asked about, often a different one from those changed. Setting keyer.type to 1
    // and asking for keyer.tolerance tests the link between the two.
    const char* param;
    bool shown;
};

// Puts the condition strings of the row table to work on instances. In those strings, = compares a
// menu position, | separates accepted positions, & joins tests that must all hold, and a bare id
// passes when its switch is on or its text is not empty. The word never hides a parameter for
// good, and a null condition leaves it shown.
TEST(MasksTrackingColor, RowsFollowTheirControls) {
    // Several cases sit on either side of a limit. grain.stock 4 is the last position that shows
    // grain.color and 5 is the first that hides it. tracker.lockRotation is hidden in a new
    // tracker because the mode is 0, although tracker.stabilize is on, and hidden again in mode 1
    // once tracker.stabilize is off. tracker.lockPoint also needs track data, which starts as
    // empty text, so a short non-empty string is enough to bring it up.
    const MasksTrackingColorShownCase cases[] = {
        {"oxle.keyer", {}, "keyer.low", true},
        {"oxle.keyer", {}, "keyer.high", true},
        {"oxle.keyer", {}, "keyer.highSoftness", true},
        {"oxle.keyer", {}, "keyer.color", false},
        {"oxle.keyer", {}, "keyer.despill", false},
        {"oxle.keyer", {{"keyer.type", std::int64_t{1}}}, "keyer.lowSoftness", false},
        {"oxle.keyer", {{"keyer.type", std::int64_t{1}}}, "keyer.tolerance", true},
        {"oxle.keyer", {{"keyer.type", std::int64_t{1}}}, "keyer.invert", true},
        {"oxle.keyer", {}, "keyer.view", true},
        {"oxle.filmGrain", {}, "grain.color", true},
        {"oxle.filmGrain", {{"grain.stock", std::int64_t{4}}}, "grain.color", true},
        {"oxle.filmGrain", {{"grain.stock", std::int64_t{5}}}, "grain.color", false},
        {"oxle.filmGrain", {{"grain.stock", std::int64_t{6}}}, "grain.color", false},
        {"oxle.tracker", {}, "tracker.lockRotation", false},
        {"oxle.tracker", {{"tracker.mode", std::int64_t{1}}}, "tracker.lockScale", true},
        {"oxle.tracker",
         {{"tracker.mode", std::int64_t{1}}, {"tracker.stabilize", false}},
         "tracker.lockRotation",
         false},
        {"oxle.tracker", {}, "tracker.lockPoint", false},
        {"oxle.tracker", {{"tracker.data", std::string("OT1;")}}, "tracker.lockPoint", true},
        {"oxle.tracker",
         {{"tracker.data", std::string("OT1;")}, {"tracker.stabilize", false}},
         "tracker.lockPoint",
         false},
        // Kept values that are never rows, whatever they hold.
        {"oxle.aiMask", {{"aiMask.prompts", std::string("1,2")}}, "aiMask.prompts", false},
        {"oxle.aiMask", {}, "aiMask.ops", false},
        {"oxle.tracker", {{"tracker.data", std::string("OT1;")}}, "tracker.data", false},
        {"oxle.rectMask", {}, "rectMask.sizeLinked", false},
        {"oxle.circleMask", {}, "circleMask.sizeLinked", false},
        {"oxle.rectMask", {}, "rectMask.roundness", true},
    };
    for (const MasksTrackingColorShownCase& c : cases) {
        // One effect appears in many cases, so the trace names the parameter too. The changed
        // values are not part of it: the four grain.color cases all give the same trace.
        SCOPED_TRACE(std::string(c.effect) + " " + c.param);
        const EffectDesc* effect = findEffect(c.effect);
        ASSERT_NE(effect, nullptr);
        // A new instance for each case keeps the changes of one from reaching the next, and leaves
        // the other parameters at their defaults. That is why setting tracker.mode to 1 is enough
        // to show tracker.lockScale: tracker.stabilize is already true.
        EffectInstance instance = defaultInstance(*effect);
        // The changes must be in place before visibility is asked for, because a condition reads
        // other parameters of the same instance.
        for (const auto& [id, value] : c.set) setParam(instance, id, value);
        // All cases ask at the same Time{} and pass null for the last two arguments, so what
        // varies between them is the instance and the parameter. A mismatch is not fatal, and the
        // remaining cases still run.
        EXPECT_EQ(effectParamShown(instance, c.param, Time{}, nullptr, nullptr), c.shown);
    }
}

}  // namespace
}  // namespace oxle::core
