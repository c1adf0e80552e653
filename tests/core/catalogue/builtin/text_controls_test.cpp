/*
 * Checks the text effects and the expression controls as the catalogue holds them. The timer is
 * tested most closely: for each combination of type, animation and format, the complete ordered
 * list of visible rows must match. Further tests compare drag steps, the common layout of two
 * random effects, menus, pickers and defaults. Instances come from helpers in the support header,
 * and visibility from the same call that the stylize tests use. Nothing here registers effects or
 * sets hooks, so the tests only read the catalogue.
 */
#include "core/catalogue/effect_catalogue.h"

#include "support/builtin_param_rows.h"
#include "core/model/captions.h"
#include "core/catalogue/param_conditions.h"
#include "core/model/project.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using testing_rows::defaultInstance;
using testing_rows::effectNamed;
using testing_rows::setParam;

// Kept by hand rather than gathered from the catalogue, so a new text effect is covered by the
// filter and mask check below only once its id is added.
constexpr const char* kTextEffects[] = {
    "oxle.textRandomLetter", "oxle.textRandomWords", "oxle.textWave",    "oxle.textArc",
    "oxle.textOnPath",       "oxle.textRandomColor", "oxle.textFlicker", "oxle.textScramble",
    "oxle.textTimer",        "oxle.textFontMorph",   "oxle.aiVoiceover",
};

// The ids of the parameters whose rows show for the instance.
std::vector<std::string> textControlsShownIds(const EffectDesc& effect, const EffectInstance& instance) {
    // Ids are collected in descriptor order, which makes the result comparable with a plain
    // ordered list.
    std::vector<std::string> ids;
    for (const EffectParamDesc& p : effect.params) {
        if (effectParamShown(instance, p.id, Time{}, nullptr, nullptr)) ids.push_back(p.id);
    }
    return ids;
}

// Unlike a selection of rows, shown is the whole answer: an extra row, a missing row or two rows
// in another order all fail the case.
struct TextControlsVisibilityCase {
    const char* label;
    std::vector<std::pair<const char*, Value>> changes;
    std::vector<std::string> shown;
};

TEST(TextEffects, TimerShowsTheRowsOfItsTypeAndAnimation) {
    // These four rows show in every timer case. Since lists are compared in order, they also have
    // to stay the last ones of the effect.
    const std::vector<std::string> format = {"textTimer.plus", "textTimer.prefix", "textTimer.suffix",
                                             "textTimer.tabular"};
    // The list is taken by value, so the four rows are appended to a copy of its own. The
    // reference to format is valid because both live until the test ends.
    auto with = [&format](std::vector<std::string> ids) {
        ids.insert(ids.end(), format.begin(), format.end());
        return ids;
    };
    // The type picks one of two families of rows, such as start or countStart, and the animation
    // picks which of them show. Switching stop on adds the stop value only while the timer runs:
    // with animation 1 or 2 the stop rows stay away even though textTimer.stop is true.
    const std::vector<TextControlsVisibilityCase> cases = {
        {"new timer",
         {},
         with({"textTimer.type", "textTimer.animation", "textTimer.unit", "textTimer.start", "textTimer.direction",
               "textTimer.speed", "textTimer.stop", "textTimer.format", "textTimer.fraction",
               "textTimer.leadingZeros"})},
        {"timer, run, stop on",
         {{"textTimer.stop", true}},
         with({"textTimer.type", "textTimer.animation", "textTimer.unit", "textTimer.start", "textTimer.direction",
               "textTimer.speed", "textTimer.stop", "textTimer.stopAt", "textTimer.format", "textTimer.fraction",
               "textTimer.leadingZeros"})},
        {"timer, start to end, stop on",
         {{"textTimer.animation", std::int64_t{1}}, {"textTimer.stop", true}},
         with({"textTimer.type", "textTimer.animation", "textTimer.unit", "textTimer.start", "textTimer.end",
               "textTimer.progress", "textTimer.format", "textTimer.fraction", "textTimer.leadingZeros"})},
        {"timer, value, frames format",
         {{"textTimer.animation", std::int64_t{2}}, {"textTimer.format", std::int64_t{3}}},
         with({"textTimer.type", "textTimer.animation", "textTimer.unit", "textTimer.value", "textTimer.format",
               "textTimer.leadingZeros"})},
        {"timer, hours with frames hides the decimals",
         {{"textTimer.format", std::int64_t{4}}},
         with({"textTimer.type", "textTimer.animation", "textTimer.unit", "textTimer.start", "textTimer.direction",
               "textTimer.speed", "textTimer.stop", "textTimer.format", "textTimer.leadingZeros"})},
        {"timer, days format keeps the decimals",
         {{"textTimer.format", std::int64_t{5}}},
         with({"textTimer.type", "textTimer.animation", "textTimer.unit", "textTimer.start", "textTimer.direction",
               "textTimer.speed", "textTimer.stop", "textTimer.format", "textTimer.fraction",
               "textTimer.leadingZeros"})},
        {"counter, start to end",
         {{"textTimer.type", std::int64_t{1}}, {"textTimer.animation", std::int64_t{1}}},
         with({"textTimer.type", "textTimer.animation", "textTimer.countStart", "textTimer.countEnd",
               "textTimer.progress", "textTimer.numberFormat", "textTimer.decimals", "textTimer.minDigits"})},
        {"counter, run, stop on",
         {{"textTimer.type", std::int64_t{1}}, {"textTimer.stop", true}},
         with({"textTimer.type", "textTimer.animation", "textTimer.countStart", "textTimer.direction",
               "textTimer.countSpeed", "textTimer.stop", "textTimer.countStopAt", "textTimer.numberFormat",
               "textTimer.decimals", "textTimer.minDigits"})},
        {"counter, value, stop on",
         {{"textTimer.type", std::int64_t{1}}, {"textTimer.animation", std::int64_t{2}}, {"textTimer.stop", true}},
         with({"textTimer.type", "textTimer.animation", "textTimer.countValue", "textTimer.numberFormat",
               "textTimer.decimals", "textTimer.minDigits"})},
    };
    const EffectDesc& timer = effectNamed("oxle.textTimer");
    for (const TextControlsVisibilityCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case begins from the defaults again, so its changes are the only difference from
        // the "new timer" case.
        EffectInstance instance = defaultInstance(timer);
        for (const auto& [id, value] : c.changes) setParam(instance, id, value);
        EXPECT_EQ(textControlsShownIds(timer, instance), c.shown);
    }
    // The two counts of the cases the rows are known by.
    EXPECT_EQ(cases[0].shown.size(), 14u);
    EXPECT_EQ(cases[6].shown.size(), 12u);
}

// These effects are not filters, and registration gives the mask rows only to filters, so no
// parameter id may carry the mask prefix.
TEST(TextEffects, AreUnfilteredTextEffectsWithoutEffectMask) {
    for (const char* id : kTextEffects) {
        SCOPED_TRACE(id);
        const EffectDesc& e = effectNamed(id);
        EXPECT_EQ(e.kind, EffectKind::Text);
        EXPECT_FALSE(e.isFilter);
        EXPECT_EQ(e.category, "Text");
        // rfind with start position 0 can match only at the very beginning, so npos means that the
        // id does not start with "effect.".
        for (const EffectParamDesc& p : e.params) EXPECT_EQ(p.id.rfind("effect.", 0), std::string::npos) << p.id;
    }
}

// An expected 0 means that no step was derived. effectDragStep itself gives 1 for a span of 360,
// so the cut-off seen here at a span of 100 belongs to the derivation at registration and not to
// that function.
TEST(TextEffects, DragStepsComeFromTheirOwnNarrowRanges) {
    struct Case {
        const char* id;
        double step;
    };
    const Case cases[] = {
        {"textWave.speed", 0.01},       // set by the descriptor itself, span 200
        {"textTimer.fraction", 0.01},   // 0 to 3, no decimals
        {"textTimer.decimals", 0.02},   // 0 to 6
        {"textTimer.minDigits", 0.05},  // 0 to 15
        {"textFlicker.amount", 0},      // a span of 100 gets no step
        {"textFontMorph.progress", 0},  // likewise
        {"voiceover.speed", 0},         // 50 to 200
        {"randomLetter.rotation", 0},   // 7200
        {"textTimer.start", 0},         // 2 * 10^12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const EffectParamDesc* p = findEffectParam(c.id);
        ASSERT_NE(p, nullptr);
        EXPECT_DOUBLE_EQ(p->dragStep, c.step);
    }
}

// Pairs the parameters by position, so a row added to one effect must be added to the other at the
// same place.
TEST(TextEffects, RandomLetterAndWordsShareOneLayout) {
    const EffectDesc& letter = effectNamed("oxle.textRandomLetter");
    const EffectDesc& words = effectNamed("oxle.textRandomWords");
    // Fixed at ten because the checks after the loop index up to 9; being fatal, it stops the test
    // before an access past the end.
    ASSERT_EQ(letter.params.size(), 10u);
    ASSERT_EQ(words.params.size(), letter.params.size());
    for (std::size_t i = 0; i < letter.params.size(); ++i) {
        const EffectParamDesc& a = letter.params[i];
        const EffectParamDesc& b = words.params[i];
        SCOPED_TRACE(a.id);
        // The prefixes differ in length, 13 and 12 characters, so each id is cut by its own prefix
        // and only the remainder has to agree.
        EXPECT_EQ(a.id.substr(std::string("randomLetter.").size()), b.id.substr(std::string("randomWords.").size()));
        EXPECT_EQ(a.label, b.label);
        // Optional limits are equal when both are empty or when both hold the same number.
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
        EXPECT_EQ(a.decimals, b.decimals);
    }
    // The loop has already matched labels and decimals between the effects, so checking them on
    // one side is enough.
    EXPECT_EQ(letter.params[0].label, "Rotation XYZ");
    EXPECT_STREQ(letter.params[0].unit, "°");
    EXPECT_EQ(letter.params[4].label, "Translation XYZ");
    EXPECT_EQ(letter.params[4].unit, nullptr);
    // The leading space is part of the unit text and keeps the sign apart from the number.
    EXPECT_STREQ(letter.params[8].unit, " %");
    EXPECT_EQ(letter.params[9].decimals, 0);
}

TEST(TextEffects, MenusPickersAndTextDefaults) {
    const EffectParamDesc* numberFormat = findEffectParam("textTimer.numberFormat");
    ASSERT_NE(numberFormat, nullptr);
    ASSERT_EQ(numberFormat->options.size(), 6u);
    EXPECT_EQ(numberFormat->options[3], "1 000,5");  // a plain space, one byte
    // One digit, a space, three digits, a comma and one digit make 7 bytes. A no-break space takes
    // two bytes in UTF-8 and would give 8, while looking the same on screen.
    EXPECT_EQ(numberFormat->options[3].size(), 7u);
    // Variants holding different alternatives are never equal, so the expected value has to be a
    // 64-bit integer; Value(1.0) would not match.
    EXPECT_EQ(numberFormat->defaultValue, Value(std::int64_t{1}));
    EXPECT_EQ(findEffectParam("textTimer.unit")->defaultValue, Value(std::int64_t{1}));
    EXPECT_EQ(findEffectParam("textScramble.characters")->options[1], "Letters & Digits");
    EXPECT_EQ(findEffectParam("textScramble.characters")->defaultValue, Value(std::int64_t{1}));
    EXPECT_STREQ(findEffectParam("textTimer.speed")->unit, "×");
    EXPECT_STREQ(findEffectParam("textTimer.prefix")->group, "Format");
    // The string type is spelled out so that the expected value holds the text alternative, here
    // with empty text.
    EXPECT_EQ(findEffectParam("textTimer.prefix")->defaultValue, Value(std::string()));

    const EffectDesc& morph = effectNamed("oxle.textFontMorph");
    ASSERT_EQ(morph.params.size(), 3u);
    EXPECT_EQ(morph.params[0].defaultValue, Value(std::string("Times New Roman")));
    EXPECT_EQ(morph.params[0].fontPicker, 1);
    EXPECT_EQ(morph.params[1].defaultValue, Value(std::string("Regular")));
    EXPECT_EQ(morph.params[1].fontPicker, 2);
    ASSERT_NE(morph.params[1].fontParam, nullptr);
    EXPECT_STREQ(morph.params[1].fontParam, "textFontMorph.font");
    EXPECT_EQ(morph.params[2].defaultValue, Value(0.0));

    const EffectParamDesc* path = findEffectParam("textPath.layer");
    EXPECT_TRUE(path->layerPicker);
    EXPECT_FALSE(path->extraEntry);
    const EffectParamDesc* colors = findEffectParam("textColor.colors");
    EXPECT_TRUE(colors->gradient);
    // This gradient stands outside any group, so the pointer is null rather than an empty name.
    EXPECT_EQ(colors->group, nullptr);

    const std::optional<ParamMenu> voices = effectParamMenu(0, "voiceover.voice");
    ASSERT_TRUE(voices.has_value());
    // Names are compared in order with the shared voice list, so a voice added, dropped or moved
    // there must appear the same way in the menu.
    EXPECT_EQ(voices->names, voiceoverVoiceNames());
    EXPECT_EQ(findEffectParam("voiceover.voice")->defaultValue, Value(std::int64_t{0}));
}

// Each control is a single parameter without limits, unit, group or condition, and without the
// mask rows that a filter would get.
TEST(ExpressionControls, HoldOneBareParameterEach) {
    struct Case {
        const char* effect;
        const char* name;
        const char* id;
        const char* label;
        // Held as a Value so that one table covers number, switch, point and colour; the type of
        // the default is tested together with its value.
        Value defaultValue;
    };
    const Case cases[] = {
        {"oxle.sliderControl", "Slider Control", "slider", "Slider", 0.0},
        {"oxle.checkboxControl", "Checkbox Control", "checkbox", "Checkbox", false},
        {"oxle.angleControl", "Angle Control", "angle", "Angle", 0.0},
        {"oxle.pointControl", "Point Control", "point", "Point", Vec2{0, 0}},
        {"oxle.colorControl", "Color Control", "color", "Color", Color{1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        const EffectDesc& e = effectNamed(c.effect);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.category, "Expression Controls");
        EXPECT_EQ(e.kind, EffectKind::Effect);
        EXPECT_FALSE(e.isFilter);
        // Guards the access to params[0] and also proves that registration added no further rows.
        ASSERT_EQ(e.params.size(), 1u);
        const EffectParamDesc& p = e.params[0];
        EXPECT_EQ(p.id, c.id);
        EXPECT_EQ(p.label, c.label);
        EXPECT_EQ(p.defaultValue, c.defaultValue);
        // Tests whether a limit is present, not its size: a minimum of 0 would count as set and
        // fail.
        EXPECT_FALSE(p.min || p.max);
        // -1 differs from 0, which other parameters use for whole numbers.
        EXPECT_EQ(p.decimals, -1);
        EXPECT_EQ(p.dragStep, 0);
        EXPECT_FALSE(p.angle || p.point || p.compPoint || p.layerPicker);
        EXPECT_EQ(p.unit, nullptr);
        EXPECT_EQ(p.group, nullptr);
        EXPECT_EQ(p.condition, nullptr);
    }
}

}  // namespace
}  // namespace oxle::core
