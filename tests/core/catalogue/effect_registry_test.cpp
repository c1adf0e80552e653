/*
 * Checks the effect catalogue against a hand-kept table of the built-in effects, from the raw
 * categories to the assembled and registered list. allCategories rebuilds the categories for
 * counts and row checks, while the finished catalogue is read through builtinEffects and
 * findEffect. The assembleBuiltins tests work on small made-up categories of their own. The tests
 * that call registerEffects add to the catalogue all tests share, and nothing here takes those
 * effects out again, so the other tests look at the leading entries and ask for a minimum size,
 * not an exact one.
 */
#include "core/catalogue/effect_registry.h"

#include "core/catalogue/builtin/categories.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/effect_help.h"
#include "core/catalogue/param_builders.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {
namespace {

// The built-in effects in catalogue order, written out independently of the
// registry's own list so that a slip in either shows.
struct BuiltinRow {
    // Index into the finished catalogue, used directly by HasAllBuiltins, so the rows count up
    // from 0 without a gap. A row put in the middle moves the position of each one after it, and
    // the literal 114 for the last entry as well.
    std::size_t position;
    const char* id;
    const char* name;
    const char* category;
    EffectKind kind;
    bool filter;
    // Leaves out the four effect mask parameters: Gaussian Blur has 6 here and 10 in its finished
    // descriptor, while Polyline Mask, which gets no effect mask, has 6 in both.
    std::size_t params;  // the effect's own parameters
    // True only for filters, but not for all of them. The Sound and ThreeD filters go without, and
    // so do five of kind Effect: Rigging, the Rectangle, Circle and Polyline masks, and Duplicate.
    // It can't be worked out from kind and filter, so each row states it.
    bool effectMask;
};

// A changed row also changes the sums in HasAllBuiltins: a new effect with 5 parameters of its own
// and an effect mask adds 9 to the parameter total and 1 to the masked count. Ids must stay
// unique, because builtinRow stops at the first match.
constexpr BuiltinRow kBuiltins[] = {
    {0, "oxle.gaussianBlur", "Gaussian Blur", "Blur & Sharpen", EffectKind::Effect, true, 6, true},
    {1, "oxle.fastBoxBlur", "Fast Box Blur", "Blur & Sharpen", EffectKind::Effect, true, 5, true},
    {2, "oxle.directionalBlur", "Directional Blur", "Blur & Sharpen", EffectKind::Effect, true, 4, true},
    {3, "oxle.spinBlur", "Spin Blur", "Blur & Sharpen", EffectKind::Effect, true, 5, true},
    {4, "oxle.zoomBlur", "Zoom Blur", "Blur & Sharpen", EffectKind::Effect, true, 5, true},
    {5, "oxle.mosaic", "Mosaic Blur", "Blur & Sharpen", EffectKind::Effect, true, 6, true},
    {6, "oxle.sharpen", "Sharpen", "Blur & Sharpen", EffectKind::Effect, true, 1, true},
    {7, "oxle.keyer", "Keyer", "Mask", EffectKind::Effect, true, 11, true},
    {8, "oxle.colorama", "Colorama", "Stylize", EffectKind::Effect, true, 5, true},
    {9, "oxle.filmGrain", "Film Grain", "Color Correction", EffectKind::Effect, true, 12, true},
    {10, "oxle.dirt", "Dirt", "Color Correction", EffectKind::Effect, true, 3, true},
    {11, "oxle.brightnessContrast", "Brightness Contrast", "Color Correction", EffectKind::Effect, true, 10, true},
    {12, "oxle.deband", "Debanding", "Color Correction", EffectKind::Effect, true, 7, true},
    {13, "oxle.halation", "Halation", "Color Correction", EffectKind::Effect, true, 7, true},
    {14, "oxle.vignette", "Vignette", "Color Correction", EffectKind::Effect, true, 6, true},
    {15, "oxle.stopMotion", "Stop Motion", "Time", EffectKind::Effect, true, 1, true},
    {16, "oxle.invert", "Invert", "Channel", EffectKind::Effect, true, 1, true},
    {17, "oxle.minMax", "MinMax", "Channel", EffectKind::Effect, true, 5, true},
    {18, "oxle.lensBlur", "Lens Blur", "Blur & Sharpen", EffectKind::Effect, true, 9, true},
    {19, "oxle.parallax", "Parallax", "Depth", EffectKind::Effect, true, 17, true},
    {20, "oxle.liquidFlow", "Liquid Flow", "Generator", EffectKind::Effect, true, 19, true},
    {21, "oxle.noiseField", "Noise Field", "Generator", EffectKind::Effect, true, 15, true},
    {22, "oxle.grid", "Grid", "Generator", EffectKind::Effect, true, 9, true},
    {23, "oxle.lightSweep", "Light Sweep", "Light", EffectKind::Effect, true, 11, true},
    {24, "oxle.lensFlare", "Lens Flare", "Light", EffectKind::Effect, true, 29, true},
    {25, "oxle.heatmap", "Heatmap", "Layer Styles", EffectKind::LayerStyle, true, 23, true},
    {26, "oxle.dispersion", "Dispersion", "Stylize", EffectKind::Effect, true, 10, true},
    {27, "oxle.glow", "Glow", "Light", EffectKind::Effect, true, 19, true},
    {28, "oxle.illustrator", "Illustrator", "Stylize", EffectKind::Effect, true, 18, true},
    {29, "oxle.edgeDetect", "Edge Detect", "Stylize", EffectKind::Effect, true, 17, true},
    {30, "oxle.scanlines", "Scanlines", "Stylize", EffectKind::Effect, true, 8, true},
    {31, "oxle.ascii", "ASCII", "Stylize", EffectKind::Effect, true, 25, true},
    {32, "oxle.halftone", "Halftone", "Stylize", EffectKind::Effect, true, 26, true},
    {33, "oxle.motionTile", "Motion Tile", "Repeat", EffectKind::Effect, true, 1, true},
    {34, "oxle.lightrays", "Lightrays", "Light", EffectKind::Effect, true, 18, true},
    {35, "oxle.dataMosh", "Data Mosh", "Glitch", EffectKind::Effect, true, 5, true},
    {36, "oxle.modulation", "Modulation Glitch", "Glitch", EffectKind::Effect, true, 22, true},
    {37, "oxle.magicParticles", "Magic Particles", "Glitch", EffectKind::Effect, true, 15, true},
    {38, "oxle.ultraGlitch", "Ultra Glitch", "Glitch", EffectKind::Effect, true, 22, true},
    {39, "oxle.pixelsort", "Pixelsort", "Glitch", EffectKind::Effect, true, 9, true},
    {40, "oxle.depthMap", "AI Depth Map", "Depth", EffectKind::Effect, true, 3, true},
    {41, "oxle.crt", "CRT Emulator", "Stylize", EffectKind::Effect, true, 41, true},
    {42, "oxle.rigging", "Rigging", "Distort", EffectKind::Effect, true, 7, false},
    {43, "oxle.shake", "Shake", "Distort", EffectKind::Effect, true, 15, true},
    {44, "oxle.flicker", "Flicker", "Light", EffectKind::Effect, true, 6, true},
    {45, "oxle.displaceTurbulence", "Turbulent Displace", "Distort", EffectKind::Effect, true, 11, true},
    {46, "oxle.displaceFisheye", "Fisheye", "Distort", EffectKind::Effect, true, 4, true},
    {47, "oxle.displaceRipple", "Ripple", "Distort", EffectKind::Effect, true, 8, true},
    {48, "oxle.displaceGlitch", "Glitch Displace", "Distort", EffectKind::Effect, true, 11, true},
    {49, "oxle.displaceWave", "Wave Displace", "Distort", EffectKind::Effect, true, 8, true},
    {50, "oxle.displaceShatter", "Shatter", "Distort", EffectKind::Effect, true, 6, true},
    {51, "oxle.displaceSmear", "Smear", "Distort", EffectKind::Effect, true, 7, true},
    {52, "oxle.displaceSwipe", "Swipe", "Distort", EffectKind::Effect, true, 5, true},
    {53, "oxle.displaceSqueeze", "Squeeze", "Distort", EffectKind::Effect, true, 5, true},
    {54, "oxle.displaceWobble", "Wobble", "Distort", EffectKind::Effect, true, 7, true},
    {55, "oxle.motionDisplace", "Motion Displace", "Distort", EffectKind::Effect, true, 4, true},
    {56, "oxle.dropShadow", "Drop Shadow", "Layer Styles", EffectKind::LayerStyle, true, 7, true},
    {57, "oxle.tracer", "Tracer", "Stylize", EffectKind::Effect, true, 65, true},
    {58, "oxle.liquidGlass", "Liquid Glass", "Layer Styles", EffectKind::LayerStyle, true, 24, true},
    {59, "oxle.textRandomLetter", "Random Letter", "Text", EffectKind::Text, false, 10, false},
    {60, "oxle.textRandomWords", "Random Words", "Text", EffectKind::Text, false, 10, false},
    {61, "oxle.textWave", "Wave", "Text", EffectKind::Text, false, 5, false},
    {62, "oxle.textArc", "Arc", "Text", EffectKind::Text, false, 2, false},
    {63, "oxle.textOnPath", "Text on Path", "Text", EffectKind::Text, false, 2, false},
    {64, "oxle.textRandomColor", "Random Color", "Text", EffectKind::Text, false, 4, false},
    {65, "oxle.textFlicker", "Text Flicker", "Text", EffectKind::Text, false, 3, false},
    {66, "oxle.textScramble", "Scramble", "Text", EffectKind::Text, false, 5, false},
    {67, "oxle.textTimer", "Timer", "Text", EffectKind::Text, false, 26, false},
    {68, "oxle.textFontMorph", "Font Morph", "Text", EffectKind::Text, false, 3, false},
    {69, "oxle.retime", "Retime", "Time", EffectKind::Effect, false, 7, false},
    {70, "oxle.autoCut", "Auto Cut", "Time", EffectKind::Effect, false, 1, false},
    {71, "oxle.aiVoiceover", "AI Voiceover", "Text", EffectKind::Text, false, 2, false},
    {72, "oxle.stroke", "Stroke", "Layer Styles", EffectKind::LayerStyle, true, 4, true},
    {73, "oxle.backgroundBox", "Background Box", "Layer Styles", EffectKind::LayerStyle, true, 5, true},
    {74, "oxle.layerGlow", "Layer Glow", "Layer Styles", EffectKind::LayerStyle, true, 5, true},
    {75, "oxle.bevelEmboss", "Bevel Emboss", "Layer Styles", EffectKind::LayerStyle, true, 16, true},
    {76, "oxle.realShadow", "Real Shadow", "Layer Styles", EffectKind::LayerStyle, true, 7, true},
    {77, "oxle.gradient", "Gradient", "Layer Styles", EffectKind::LayerStyle, true, 18, true},
    {78, "oxle.aiMask", "AI Mask", "Mask", EffectKind::Effect, true, 6, true},
    {79, "oxle.rectMask", "Rectangle Mask", "Mask", EffectKind::Effect, true, 9, false},
    {80, "oxle.circleMask", "Circle Mask", "Mask", EffectKind::Effect, true, 8, false},
    {81, "oxle.polyMask", "Polyline Mask", "Mask", EffectKind::Effect, true, 6, false},
    {82, "oxle.duplicate", "Duplicate", "Repeat", EffectKind::Effect, true, 29, false},
    {83, "oxle.tracker", "Tracker", "Tracking", EffectKind::Effect, true, 11, true},
    {84, "oxle.aiCaptions", "AI Captions", "Sound", EffectKind::Sound, false, 3, false},
    {85, "oxle.voiceIsolation", "AI Voice Isolation", "Sound", EffectKind::Sound, true, 2, false},
    {86, "oxle.autoMarker", "Auto Marker", "Sound", EffectKind::Sound, false, 8, false},
    {87, "oxle.reverb", "Reverb", "Sound", EffectKind::Sound, true, 8, false},
    {88, "oxle.eq", "EQ", "Sound", EffectKind::Sound, true, 11, false},
    {89, "oxle.filter", "Filter", "Sound", EffectKind::Sound, true, 5, false},
    {90, "oxle.compressor", "Compressor", "Sound", EffectKind::Sound, true, 7, false},
    {91, "oxle.limiter", "Limiter", "Sound", EffectKind::Sound, true, 3, false},
    {92, "oxle.dither", "Dithering", "Glitch", EffectKind::Effect, true, 17, true},
    {93, "oxle.electric", "Electric", "Elements", EffectKind::Effect, true, 26, true},
    {94, "oxle.fire", "Fire", "Elements", EffectKind::Effect, true, 29, true},
    {95, "oxle.mirror", "Mirror", "Distort", EffectKind::Effect, true, 2, true},
    {96, "oxle.sphere", "3D Sphere", "3D", EffectKind::ThreeD, true, 2, false},
    {97, "oxle.bender3d", "3D Bender", "3D", EffectKind::ThreeD, true, 2, false},
    {98, "oxle.displace3d", "3D Displace", "3D", EffectKind::ThreeD, true, 5, false},
    {99, "oxle.emission3d", "3D Glow", "3D", EffectKind::ThreeD, true, 5, false},
    {100, "oxle.glass3d", "3D Glass", "3D", EffectKind::ThreeD, true, 2, false},
    {101, "oxle.motionDisplace3d", "3D Motion Displace", "3D", EffectKind::ThreeD, true, 2, false},
    {102, "oxle.ballScatter", "Ball Scatter", "3D", EffectKind::ThreeD, true, 14, false},
    {103, "oxle.physicsPin", "Pin", "Physics", EffectKind::Physics, false, 7, false},
    {104, "oxle.physicsSpring", "Spring", "Physics", EffectKind::Physics, false, 9, false},
    {105, "oxle.physicsRope", "Rope", "Physics", EffectKind::Physics, false, 7, false},
    {106, "oxle.physicsAttractor", "Attractor (Null)", "Physics", EffectKind::Physics, false, 6, false},
    {107, "oxle.physicsExplosion", "Explosion (Null)", "Physics", EffectKind::Physics, false, 6, false},
    {108, "oxle.physicsWeld", "Weld", "Physics", EffectKind::Physics, false, 4, false},
    {109, "oxle.physicsMotor", "Motor", "Physics", EffectKind::Physics, false, 6, false},
    {110, "oxle.sliderControl", "Slider Control", "Expression Controls", EffectKind::Effect, false, 1, false},
    {111, "oxle.checkboxControl", "Checkbox Control", "Expression Controls", EffectKind::Effect, false, 1, false},
    {112, "oxle.angleControl", "Angle Control", "Expression Controls", EffectKind::Effect, false, 1, false},
    {113, "oxle.pointControl", "Point Control", "Expression Controls", EffectKind::Effect, false, 1, false},
    {114, "oxle.colorControl", "Color Control", "Expression Controls", EffectKind::Effect, false, 1, false},
};

// The order matters: endsWithEffectMask compares place by place, so a swapped pair counts as no
// effect mask, and tests below index the four by their place.
constexpr std::array<const char*, 4> kEffectMaskIds = {"effect.mask", "effect.maskChannel", "effect.maskInvert",
                                                       "effect.opacity"};

// Linear search by the whole id; null means the table has no such effect. The pointer leads into
// the constant table, so it stays valid however long a test holds it.
const BuiltinRow* builtinRow(std::string_view id) {
    for (const BuiltinRow& row : kBuiltins) {
        if (id == row.id) return &row;
    }
    return nullptr;
}

// Builds a fresh vector on every call, so pointers to its categories last only as long as the
// caller keeps that vector. A category left out here would lower providedCount, and with it the
// part of the catalogue that EveryBuiltinPresentMatchesItsRow checks.
std::vector<builtin::Category> allCategories() {
    std::vector<builtin::Category> c;
    c.push_back(builtin::blurChannelTimeDepth());
    c.push_back(builtin::masksTrackingColor());
    c.push_back(builtin::stylizeColourAndEdges());
    c.push_back(builtin::stylizeHalftoneCrtTracer());
    c.push_back(builtin::generatorsLight());
    c.push_back(builtin::layerStyles());
    c.push_back(builtin::glitchRepeat());
    c.push_back(builtin::distort());
    c.push_back(builtin::textControls());
    c.push_back(builtin::soundThreeD());
    c.push_back(builtin::elementsPhysics());
    return c;
}

// Counts the effects before assembly, which tells how many leading catalogue entries come from the
// categories. Effects added through registerEffects aren't in it.
std::size_t providedCount() {
    std::size_t n = 0;
    for (const builtin::Category& c : allCategories()) n += c.effects.size();
    return n;
}

bool endsWithEffectMask(const EffectDesc& e) {
    // Without this the subtraction below would wrap round to a huge unsigned value for a
    // descriptor with fewer than four parameters, and the loop would read outside the vector.
    if (e.params.size() < kEffectMaskIds.size()) return false;
    const std::size_t first = e.params.size() - kEffectMaskIds.size();
    for (std::size_t i = 0; i < kEffectMaskIds.size(); ++i) {
        if (e.params[first + i].id != kEffectMaskIds[i]) return false;
    }
    return true;
}

// Every built-in the categories provide stands at the head of the catalogue,
// in table order, as the table describes it.
TEST(BuiltinCatalogue, EveryBuiltinPresentMatchesItsRow) {
    const std::size_t provided = providedCount();
    const EffectList all = builtinEffects();
    // At least, not equal, since another test in the same run may already have registered effects
    // behind the built-ins. It has to stop the test on failure, as the loop indexes up to
    // provided.
    ASSERT_GE(all.size(), provided);
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < provided; ++i) {
        const EffectDesc& e = all[i];
        SCOPED_TRACE(e.id);
        const BuiltinRow* row = builtinRow(e.id);
        ASSERT_NE(row, nullptr);
        // Strictly greater, so an effect listed twice fails as well as one out of order. Gaps
        // pass: position 3 followed by 7 is fine here, and HasAllBuiltins is the test that asks
        // for each row.
        if (previous) { EXPECT_GT(row->position, *previous); }
        previous = row->position;
        EXPECT_EQ(e.name, row->name);
        EXPECT_EQ(e.category, row->category);
        EXPECT_EQ(e.kind, row->kind);
        EXPECT_EQ(e.isFilter, row->filter);
        EXPECT_EQ(endsWithEffectMask(e), row->effectMask);
        // Takes the mask off by the table's word, not the descriptor's. If the row claims a mask
        // and the descriptor holds fewer than four parameters, the unsigned result wraps round and
        // can't equal the small number in the row, so the next check fails too.
        const std::size_t own = e.params.size() - (row->effectMask ? kEffectMaskIds.size() : 0);
        EXPECT_EQ(own, row->params);
        std::set<std::string> ids;
        // insert gives false in second for an id already present. The set starts afresh for each
        // effect, so this asks for unique ids within one effect and says nothing of two effects
        // that share one.
        for (const EffectParamDesc& p : e.params) EXPECT_TRUE(ids.insert(p.id).second) << "repeated " << p.id;
    }
}

TEST(BuiltinCatalogue, EveryBuiltinHasAHelpText) {
    // Walks the table, not the catalogue, so a registered plug-in without a text can't fail this
    // test.
    for (const BuiltinRow& row : kBuiltins) {
        SCOPED_TRACE(row.id);
        const char* help = effectDescription(row.id);
        // Ends the whole test, because strlen must not be given null; only the first missing text
        // is reported.
        ASSERT_NE(help, nullptr);
        EXPECT_GT(std::strlen(help), 20u);
    }
}

TEST(BuiltinCatalogue, HasAllBuiltins) {
    const EffectList all = builtinEffects();
    ASSERT_GE(all.size(), std::size(kBuiltins));
    for (const BuiltinRow& row : kBuiltins) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(all[row.position].id, row.id);
    }
    // Compares addresses: the list and findEffect have to lead to the same stored descriptor, not
    // to equal copies.
    EXPECT_EQ(findEffect("oxle.gaussianBlur"), &all[0]);
    EXPECT_EQ(findEffect("oxle.colorControl"), &all[114]);

    std::size_t params = 0;
    std::size_t masked = 0;
    // Stops at the table's length, so that registered plug-ins don't count in the totals.
    for (std::size_t i = 0; i < std::size(kBuiltins); ++i) {
        params += all[i].params.size();
        if (endsWithEffectMask(all[i])) ++masked;
    }
    // The params column of the table adds up to 1098, and 70 effect masks of four parameters each
    // make 280 more: 1098 + 280 = 1378.
    EXPECT_EQ(params, 1378u);
    EXPECT_EQ(masked, 70u);

    std::size_t ranges = 0;
    std::size_t conditions = 0;
    for (const builtin::Category& c : allCategories()) {
        ranges += c.ranges.size();
        conditions += c.conditions.size();
    }
    EXPECT_EQ(ranges, 349u);
    EXPECT_EQ(conditions, 248u);  // with the two rows of the effect mask's own, 250
}

// The slider ranges and conditions of the categories: each names a built-in
// parameter, no id twice, no range upside down, and no condition row for a
// parameter whose descriptor sets its own.
TEST(BuiltinCatalogue, RangeAndConditionRowsNameOneParameterEach) {
    // Has to stay alive as long as written, which holds pointers into these descriptors.
    const std::vector<builtin::Category> categories = allCategories();
    std::map<std::string, const EffectParamDesc*> written;  // parameters as the categories write them
    for (const builtin::Category& c : categories) {
        for (const EffectDesc& e : c.effects) {
            // emplace keeps the first entry when an id turns up again, so for a parameter id
            // shared by several effects only the first descriptor's condition is looked at below.
            for (const EffectParamDesc& p : e.params) written.emplace(p.id, &p);
        }
    }
    std::set<std::string> rangeIds;
    std::set<std::string> conditionIds;
    for (const builtin::Category& c : categories) {
        for (const builtin::RangeRow& r : c.ranges) {
            SCOPED_TRACE(r.id);
            EXPECT_TRUE(rangeIds.insert(r.id).second);
            EXPECT_TRUE(written.contains(r.id));
            EXPECT_LT(r.min, r.max);
        }
        for (const builtin::ConditionRow& r : c.conditions) {
            SCOPED_TRACE(r.id);
            EXPECT_TRUE(conditionIds.insert(r.id).second);
            ASSERT_NE(r.condition, nullptr);
            EXPECT_NE(std::strlen(r.condition), 0u);
            const auto it = written.find(r.id);
            ASSERT_NE(it, written.end());
            // In assembly a condition row replaces the descriptor's own condition, so one written
            // in both places would lose the descriptor's without a word.
            EXPECT_EQ(it->second->condition, nullptr);
        }
    }
}

// The expected steps all fit span / 300, rounded to the nearest 1, 2 or 5 times a power of ten: 50
// / 300 = 0.167 gives 0.2, 2 / 300 = 0.0067 gives 0.005, and 980 / 300 = 3.27 gives 2. The
// decimals leave no trace in these results: a span of 4 with 0 decimals still steps by 0.01.
TEST(EffectDragStep, GivesTheRuleExamplesExactly) {
    struct Case {
        double span;
        std::int32_t decimals;
        double step;
    };
    // The rule's own examples, then spans whose tenth of a third lands on a
    // power of ten, where a decade taken from log10 alone can slip.
    const Case cases[] = {
        {50, 1, 0.2},        {4, 0, 0.01},  {360, 0, 1},   {2, 3, 0.005}, {29.9, 2, 0.1}, {1, 3, 0.002},
        {0.3, -1, 0.001},    {3, -1, 0.01}, {30, -1, 0.1}, {300, -1, 1},  {3000, 0, 10},  {30000, 0, 100},
        {0.003, 0, 0.00001}, {100, 0, 0.2}, {980, 0, 2},   {495, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.span << " with " << c.decimals << " decimals");
        // Compares doubles exactly, so a step that is off in its last bit fails, as 0.1 * 0.1
        // would against 0.01.
        EXPECT_EQ(effectDragStep(c.span, c.decimals), c.step);
    }
}

// A small descriptor with an id from the built-in table.
EffectDesc builtinLike(const char* id, EffectKind kind, bool filter, std::vector<EffectParamDesc> params) {
    EffectDesc e;
    e.id = id;
    e.name = id;
    e.category = "Test";
    e.kind = kind;
    e.isFilter = filter;
    e.params = std::move(params);
    return e;
}

TEST(AssembleBuiltins, OrdersByTheTableAndCompletesTheDescriptors) {
    using builders::num;
    EffectParamDesc grid;
    grid.id = "grid.size";
    grid.label = "Size";
    grid.defaultValue = Vec2{100, 100};
    grid.decimals = -1;
    // The descriptor's own range of 0 to 100 would give a step of 0.2, and the row in late, 0 to
    // 1, would give 0.002. The 0.005 set on the next line differs from both, so the result shows
    // which source won.
    EffectParamDesc own = num("lensBlur.strength", "Strength", 0.5, 0, 100, 3);
    own.dragStep = 0.005;
    EffectParamDesc conditioned = num("blur.amountX", "X", 0, 0, 1000, 1);
    conditioned.condition = "blur.separate";

    // The categories, and the effects inside late, are out of table order. Sorted by the table
    // they come to positions 0, 18, 22, 79 and 114, which also shows that assembly accepts a part
    // of the table.
    builtin::Category late;
    late.effects.push_back(builtinLike("oxle.colorControl", EffectKind::Effect, false, {}));
    late.effects.push_back(builtinLike("oxle.grid", EffectKind::Effect, true, {grid}));
    late.ranges = {{"grid.size", 5, 500}, {"lensBlur.strength", 0, 1}};
    builtin::Category early;
    early.effects.push_back(
        builtinLike("oxle.lensBlur", EffectKind::Effect, true,
                    {own, num("keyer.low", "Low", 0, 0, 1, 3), num("reverb.lowCut", "Low Cut", 20, 20, 1000, 0)}));
    early.effects.push_back(builtinLike("oxle.gaussianBlur", EffectKind::Effect, true, {conditioned}));
    early.effects.push_back(builtinLike("oxle.rectMask", EffectKind::Effect, true, {}));
    early.conditions = {{"blur.amountX", "!blur.separate"}};

    std::vector<builtin::Category> categories;
    categories.push_back(std::move(late));
    categories.push_back(std::move(early));
    const std::vector<EffectDesc> effects = assembleBuiltins(std::move(categories));

    ASSERT_EQ(effects.size(), 5u);
    const char* order[] = {"oxle.gaussianBlur", "oxle.lensBlur", "oxle.grid", "oxle.rectMask", "oxle.colorControl"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(effects[i].id, order[i]);

    // A range row applies to any value type; a step the descriptor sets stays;
    // a narrow own range gives one, a wide one none.
    EXPECT_EQ(effects[2].params[0].dragStep, 2);
    EXPECT_EQ(effects[1].params[0].dragStep, 0.005);
    EXPECT_EQ(effects[1].params[1].dragStep, 0.002);
    // The span of 1000 - 20 = 980 would give 2 by effectDragStep, yet a wide range in the
    // descriptor itself leaves the step at 0. A range row isn't held to that: 5 to 500 on
    // grid.size gives 495 / 300 = 1.65 and so the 2 above.
    EXPECT_EQ(effects[1].params[2].dragStep, 0);

    // Filters get the effect mask, with its conditions; the shape mask and
    // the control do not. A condition row replaces the descriptor's.
    EXPECT_TRUE(endsWithEffectMask(effects[0]));
    EXPECT_STREQ(effects[0].params[0].condition, "!blur.separate");
    EXPECT_STREQ(effects[0].params[2].condition, "effect.mask");
    EXPECT_STREQ(effects[0].params[3].condition, "effect.mask");
    // Index 0 is blur.amountX, and 1 to 4 are the effect mask in the order of kEffectMaskIds. Only
    // channel and invert depend on effect.mask; the mask parameter itself and the opacity carry no
    // condition.
    EXPECT_EQ(effects[0].params[1].condition, nullptr);
    EXPECT_EQ(effects[0].params[4].condition, nullptr);
    // Rectangle Mask is passed in as a filter, so isFilter alone doesn't bring the effect mask.
    EXPECT_TRUE(effects[3].params.empty());
    EXPECT_TRUE(effects[4].params.empty());
}

TEST(AssembleBuiltins, RefusesAnEffectOutsideTheTableOrGivenTwice) {
    // An unknown name, a built-in id one letter short, and a built-in name under another prefix:
    // only the whole id counts.
    for (const char* id : {"oxle.notAnEffect", "oxle.gaussianBlu", "test.gaussianBlur"}) {
        SCOPED_TRACE(id);
        std::vector<builtin::Category> categories(1);
        categories[0].effects.push_back(builtinLike(id, EffectKind::Effect, true, {}));
        EXPECT_THROW(assembleBuiltins(std::move(categories)), std::logic_error);
    }
    // The repeat is spread over two categories, so it shows only when they are assembled together.
    std::vector<builtin::Category> twice(2);
    twice[0].effects.push_back(builtinLike("oxle.invert", EffectKind::Effect, true, {}));
    twice[1].effects.push_back(builtinLike("oxle.invert", EffectKind::Effect, true, {}));
    EXPECT_THROW(assembleBuiltins(std::move(twice)), std::logic_error);
}

TEST(BuiltinCatalogue, EffectMaskConditionsOnlyOnBuiltins) {
    const EffectDesc* blur = findEffect("oxle.gaussianBlur");
    ASSERT_NE(blur, nullptr);
    ASSERT_TRUE(endsWithEffectMask(*blur));
    // The check above has made sure of at least four parameters, so this can't wrap round.
    // Counting from the end keeps the indexes right when the blur gains parameters of its own.
    const std::size_t first = blur->params.size() - 4;
    EXPECT_EQ(blur->params[first].condition, nullptr);
    EXPECT_STREQ(blur->params[first + 1].condition, "effect.mask");
    EXPECT_STREQ(blur->params[first + 2].condition, "effect.mask");
    EXPECT_EQ(blur->params[first + 3].condition, nullptr);
    // The step effectDragStep gives for a span of 100: 100 / 300 = 0.33, rounded to 0.2.
    EXPECT_EQ(blur->params[first + 3].dragStep, 0.2);

    // The effect stays in the shared catalogue for tests that run later, so its id must not be
    // used by another test. Being a filter, it gets the four effect mask parameters though it
    // passes none.
    registerEffects({builtinLike("test.registry.masked", EffectKind::Effect, true, {})}, {});
    const EffectDesc* plugin = findEffect("test.registry.masked");
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(endsWithEffectMask(*plugin));
    // Unlike the blur's, a registered effect's channel and invert parameters don't depend on
    // effect.mask.
    for (const EffectParamDesc& p : plugin->params) EXPECT_EQ(p.condition, nullptr) << p.id;
}

TEST(RegisterEffects, LastValidRangeWinsAndBuiltinsStayPut) {
    std::vector<const EffectDesc*> held;
    // Keeps the address of each descriptor, those registered by earlier tests included, to show
    // below that adding effects moves none of them. A pointer from findEffect, such as blur here,
    // stays usable only while that holds.
    for (const EffectDesc& e : builtinEffects()) held.push_back(&e);
    const EffectDesc* blur = findEffect("oxle.gaussianBlur");
    ASSERT_NE(blur, nullptr);
    const std::size_t blurParams = blur->params.size();

    EffectDesc stepped = builtinLike("test.registry.steps", EffectKind::Effect, false, {});
    EffectParamDesc p;
    p.id = "test.registry.value";
    p.defaultValue = 0.0;
    p.decimals = 2;
    stepped.params = {p};
    // Takes a built-in id but differs in kind, filter flag and parameters, so replacing the real
    // blur or merging into it would show in the checks below.
    EffectDesc impostor = builtinLike("oxle.gaussianBlur", EffectKind::Sound, false, {p});
    // The three ranges for one parameter tell the outcomes apart: 0 to 100 would give 0.2, and 0
    // to 10 gives 10 / 300 = 0.033, so 0.02. The reversed one comes last, so a plain last-one-wins
    // rule would pick it.
    registerEffects({stepped, impostor},
                    {{"test.registry.value", 0, 100}, {"test.registry.value", 0, 10}, {"test.registry.value", 10, 0}});

    const EffectDesc* found = findEffect("test.registry.steps");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->params[0].dragStep, 0.02);  // 0 to 10 decides; the reversed range is ignored
    EXPECT_EQ(findEffect("oxle.gaussianBlur"), blur);
    EXPECT_EQ(blur->params.size(), blurParams);
    EXPECT_EQ(blur->kind, EffectKind::Effect);
    const EffectList all = builtinEffects();
    // Goes through the entries held from before; the newly registered effect has to come after
    // them, or these addresses would no longer line up.
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(&all[i], held[i]);
}

}  // namespace
}  // namespace oxle::core
