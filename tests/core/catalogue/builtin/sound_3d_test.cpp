/*
 * Checks the catalogue's sound and 3D effects by looking up descriptors by id and comparing them
 * with tables written inside the tests. paramIds lists an effect's parameters in descriptor order
 * and shownIds keeps those visible for one instance, so order and visibility can both be compared
 * as plain lists of ids. Other tests read kinds, menus, scrubbing, drag steps and bounds straight
 * from the descriptors. No test changes shared state; the visibility test works on instances it
 * builds itself.
 */
#include "core/catalogue/effect_catalogue.h"

#include "support/builtin_param_rows.h"
#include "core/model/captions.h"
#include "core/catalogue/param_conditions.h"
#include "core/model/project.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using testing_rows::defaultInstance;
using testing_rows::effectNamed;
using testing_rows::setParam;

// Keeps the descriptor order, so comparing the result with a written list checks the sequence as
// well as the names.
std::vector<std::string> paramIds(const EffectDesc& e) {
    std::vector<std::string> ids;
    for (const EffectParamDesc& p : e.params) ids.push_back(p.id);
    return ids;
}

// The effect supplies the ids and their order, the instance supplies the values the conditions
// read, so the instance has to be built from this same effect. Hidden parameters are left out
// without a gap.
std::vector<std::string> shownIds(const EffectDesc& effect, const EffectInstance& instance) {
    std::vector<std::string> ids;
    for (const EffectParamDesc& p : effect.params) {
        if (effectParamShown(instance, p.id, Time{}, nullptr, nullptr)) ids.push_back(p.id);
    }
    return ids;
}

// The sound mixer hands each processor its parameters in exactly this order.
TEST(SoundEffects, ProcessorParametersKeepTheirOrder) {
    struct Case {
        const char* effect;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"oxle.reverb",
         {"reverb.size", "reverb.decay", "reverb.preDelay", "reverb.damping", "reverb.lowCut", "reverb.highCut",
          "reverb.width", "reverb.mix"}},
        {"oxle.eq",
         {"eq.lowCut", "eq.lowCutFreq", "eq.lowFreq", "eq.lowGain", "eq.midFreq", "eq.midGain", "eq.midQ",
          "eq.highFreq", "eq.highGain", "eq.highCut", "eq.highCutFreq"}},
        {"oxle.filter", {"filter.type", "filter.freq", "filter.resonance", "filter.slope", "filter.mix"}},
        {"oxle.compressor",
         {"comp.threshold", "comp.ratio", "comp.attack", "comp.release", "comp.knee", "comp.makeup", "comp.mix"}},
        {"oxle.limiter", {"limiter.input", "limiter.ceiling", "limiter.release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        EXPECT_EQ(paramIds(effectNamed(c.effect)), c.ids);
    }
    // The indexes rely on the order checked above: 0 is eq.lowCut and 9 is eq.highCut, so both
    // cuts start switched off. Moving an EQ parameter changes what these numbers point at.
    const EffectDesc& eq = effectNamed("oxle.eq");
    EXPECT_EQ(eq.params[0].defaultValue, Value(false));
    EXPECT_EQ(eq.params[9].defaultValue, Value(false));
    const EffectDesc& filter = effectNamed("oxle.filter");
    // Index 0 is filter.type and index 3 is filter.slope in the list above.
    EXPECT_EQ(filter.params[0].options.size(), 4u);
    EXPECT_EQ(filter.params[3].options, (std::vector<std::string>{"12 dB/oct", "24 dB/oct"}));
}

TEST(SoundAndThreeDEffects, KindsFiltersAndNoEffectMask) {
    struct Case {
        const char* effect;
        EffectKind kind;
        bool filter;
        // Counts hidden parameters too. The 14 of oxle.ballScatter are the 5 rows common to both
        // modes, 5 for scattering and 4 for displacing, as listed in the visibility test at the
        // end.
        std::size_t params;
    };
    const Case cases[] = {
        {"oxle.aiCaptions", EffectKind::Sound, false, 3},   {"oxle.voiceIsolation", EffectKind::Sound, true, 2},
        {"oxle.autoMarker", EffectKind::Sound, false, 8},   {"oxle.reverb", EffectKind::Sound, true, 8},
        {"oxle.eq", EffectKind::Sound, true, 11},           {"oxle.filter", EffectKind::Sound, true, 5},
        {"oxle.compressor", EffectKind::Sound, true, 7},    {"oxle.limiter", EffectKind::Sound, true, 3},
        {"oxle.sphere", EffectKind::ThreeD, true, 2},       {"oxle.bender3d", EffectKind::ThreeD, true, 2},
        {"oxle.displace3d", EffectKind::ThreeD, true, 5},   {"oxle.emission3d", EffectKind::ThreeD, true, 5},
        {"oxle.glass3d", EffectKind::ThreeD, true, 2},      {"oxle.motionDisplace3d", EffectKind::ThreeD, true, 2},
        {"oxle.ballScatter", EffectKind::ThreeD, true, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const EffectDesc& e = effectNamed(c.effect);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.isFilter, c.filter);
        // The expected text is worked out from the kind, which holds because the table has just
        // Sound and ThreeD entries. A case of another kind would be expected under 3D.
        EXPECT_EQ(e.category, c.kind == EffectKind::Sound ? "Sound" : "3D");
        EXPECT_EQ(e.params.size(), c.params);  // no effect-mask parameters appended
    }
}

TEST(SoundEffects, SpeechMenusComeFromTheCaptionTables) {
    struct Case {
        const char* id;
        // A reference to the list the caption function hands back, so the menu is compared with
        // that source and not with names typed in again here.
        const std::vector<std::string>& names;
        std::int64_t defaultIndex;
    };
    const Case cases[] = {
        {"captions.model", captionModelNames(), 0},
        {"captions.split", captionSplitNames(), 1},
        {"captions.language", captionLanguages(), 0},
        {"voice.model", voiceModelNames(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<ParamMenu> menu = effectParamMenu(0, c.id);
        // Reading through an empty optional is undefined, so a missing menu must end the test
        // before names is touched.
        ASSERT_TRUE(menu.has_value());
        EXPECT_FALSE(menu->names.empty());
        EXPECT_EQ(menu->names, c.names);
        // The default is a position in the menu. captions.split starts at 1, which the check after
        // the loop shows to be Sentence.
        EXPECT_EQ(findEffectParam(c.id)->defaultValue, Value(c.defaultIndex));
    }
    EXPECT_EQ(captionSplitNames().at(1), "Sentence");
    EXPECT_EQ(captionLanguages().at(0), "Auto");
}

TEST(SoundEffects, OnlyFrequencyLikeValuesScrubExponentially) {
    const std::set<std::string> exponential = {
        "reverb.lowCut", "reverb.highCut", "eq.lowCutFreq",  "eq.lowFreq",  "eq.midFreq",
        "eq.midQ",       "eq.highFreq",    "eq.highCutFreq", "filter.freq", "filter.resonance",
    };
    // Counts the parameters flagged as exponential. The check inside the loop cannot notice an id
    // in the set that belongs to no parameter, since the loop never reaches it; seen would then
    // stop at 9 against the 10 ids expected.
    std::size_t seen = 0;
    for (const char* id : {"oxle.aiCaptions", "oxle.voiceIsolation", "oxle.autoMarker", "oxle.reverb", "oxle.eq",
                           "oxle.filter", "oxle.compressor", "oxle.limiter"}) {
        for (const EffectParamDesc& p : effectNamed(id).params) {
            SCOPED_TRACE(p.id);
            EXPECT_EQ(p.exponentialScrub, exponential.count(p.id) == 1);
            seen += p.exponentialScrub ? 1 : 0;
        }
    }
    EXPECT_EQ(seen, exponential.size());
    EXPECT_EQ(findEffectParam("markers.spacing")->unit, nullptr);
    EXPECT_STREQ(findEffectParam("comp.ratio")->unit, ":1");
}

// Slider ranges give drag steps but never become bounds; parameters without a
// row take their step from their own range when its span is below 100.
TEST(SoundAndThreeDEffects, DragStepsSurviveAssembly) {
    struct Case {
        const char* id;
        double step;
        double min;
        double max;
    };
    // The bounds differ from the slider range in most of these rows: bender3d.amount has a slider
    // from -360 to 360 but accepts -1080 to 1080. Its step of 2 goes with the slider's span of
    // 720. A step of 0 stands for no drag step.
    const Case cases[] = {
        {"bender3d.amount", 2, -1080, 1080},           // slider -360 to 360
        {"displace3d.size", 0.01, 0.02, 20},           // slider 0.1 to 4
        {"glass3d.refraction", 0.01, 1, 2.5},          // slider 1 to 2.5, 2 decimals
        {"motionDisplace3d.viscosity", 0.5, 0, 1000},  // slider 0 to 200
        {"ballScatter.grid", 0.2, 1, 200},             // slider 1 to 50
        {"ballScatter.scatter", 2, 0, 100000},         // slider 0 to 1000
        {"reverb.decay", 0.05, 0.1, 20},               // own range
        {"eq.lowGain", 0.2, -24, 24},                  // own range
        {"ballScatter.offset", 0.01, -1, 1},           // own range, 2 decimals
        {"reverb.lowCut", 0, 20, 1000},                // span 980: none
        {"voice.amount", 0, 0, 100},                   // span 100: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const EffectParamDesc* p = findEffectParam(c.id);
        ASSERT_NE(p, nullptr);
        // Steps are fractions such as 0.05, so this comparison allows for tiny rounding
        // differences.
        EXPECT_DOUBLE_EQ(p->dragStep, c.step);
        EXPECT_EQ(p->min, c.min);
        EXPECT_EQ(p->max, c.max);
    }
}

TEST(SoundAndThreeDEffects, RowsFollowModeAndSwitches) {
    struct Case {
        const char* label;
        const char* effect;
        std::vector<std::pair<const char*, Value>> changes;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> ball = {"ballScatter.grid", "ballScatter.size", "ballScatter.vanish",
                                           "ballScatter.priority", "ballScatter.mode"};
    // Puts the five rows common to both modes in front of the ones a case names. The order counts,
    // because shownIds returns descriptor order and the vectors are compared element by element.
    // ids is taken by value, so the insertion works on a private copy.
    auto withBall = [&ball](std::vector<std::string> ids) {
        ids.insert(ids.begin(), ball.begin(), ball.end());
        return ids;
    };
    const std::vector<Case> cases = {
        {"new ball scatter",
         "oxle.ballScatter",
         {},
         withBall({"ballScatter.scatter", "ballScatter.x", "ballScatter.y", "ballScatter.z", "ballScatter.seed"})},
        {"ball scatter displacing",
         "oxle.ballScatter",
         {{"ballScatter.mode", std::int64_t{1}}},
         withBall({"ballScatter.displace", "ballScatter.property", "ballScatter.axis", "ballScatter.offset"})},
        {"new 3D glow",
         "oxle.emission3d",
         {},
         {"emission3d.intensity", "emission3d.bloomRadius", "emission3d.castShadows", "emission3d.shadowSoftness",
          "emission3d.shadowStrength"}},
        {"3D glow without shadows",
         "oxle.emission3d",
         {{"emission3d.castShadows", false}},
         {"emission3d.intensity", "emission3d.bloomRadius", "emission3d.castShadows"}},
        {"new EQ shows every row", "oxle.eq", {}, paramIds(effectNamed("oxle.eq"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const EffectDesc& e = effectNamed(c.effect);
        // Built anew for each case, so the displacing mode or the switched-off shadows do not
        // carry over. Shadows start on, and turning them off removes just the softness and
        // strength rows.
        EffectInstance instance = defaultInstance(e);
        for (const auto& [id, value] : c.changes) setParam(instance, id, value);
        EXPECT_EQ(shownIds(e, instance), c.shown);
    }
    EXPECT_EQ(findEffectParam("ballScatter.axis")->defaultValue, Value(std::int64_t{2}));
    // The two menus order their names differently: position 1 is Hue here but Saturation in
    // ballScatter.property. A stored position therefore cannot be carried from one to the other.
    EXPECT_EQ(findEffectParam("ballScatter.priority")->options,
              (std::vector<std::string>{"Luminance", "Hue", "Saturation"}));
    EXPECT_EQ(findEffectParam("ballScatter.property")->options,
              (std::vector<std::string>{"Luminance", "Saturation", "Hue", "Red", "Green", "Blue"}));
}

}  // namespace
}  // namespace oxle::core
