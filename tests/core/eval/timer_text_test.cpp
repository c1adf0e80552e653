/*
 * Checks the text a timer effect shows, from number formatting up to the finished style. The first
 * group calls timer::format directly with a value and a frame rate. The second builds a layer with
 * a timer effect and asks timer::shownText for the text at a time, along with the widest text, in
 * which digits are written as zeros so that the reserved width does not change while the timer
 * runs. The last group runs displayedText, which writes the timer's result and any font morphs
 * into a TextStyle. Parameters reach the code through an evaluator, here one that ignores keys.
 */
#include "core/eval/timer_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oxle::core {
namespace {

using timer::Settings;

// Type 0 is the clock. The format picks the layout: 0 MM:SS, 1 HH:MM:SS, 2 SS, 3 MM:SS:FF, 4
// HH:MM:SS:FF, 5 D:HH:MM:SS.
Settings clockSettings(std::int32_t format, std::int32_t decimals = 0, bool leadingZeros = true,
                       bool countDown = false) {
    Settings s;
    s.type = 0;
    s.format = format;
    s.decimals = decimals;
    s.leadingZeros = leadingZeros;
    s.countDown = countDown;
    return s;
}

// Type 1 is the counter. Here numberFormat picks the grouping and decimal separators, and
// minDigits pads the whole part with zeros.
Settings counterSettings(std::int32_t numberFormat, std::int32_t decimals, std::int32_t minDigits = 0,
                         bool plus = false) {
    Settings s;
    s.type = 1;
    s.numberFormat = numberFormat;
    s.decimals = decimals;
    s.minDigits = minDigits;
    s.plus = plus;
    return s;
}

TEST(TimerFormat, ClockAndCounterTexts) {
    struct Case {
        const char* label;
        Settings settings;
        double value;
        double fps;
        const char* text;
    };
    Settings framed = clockSettings(3);
    Settings labelled = counterSettings(0, 0);
    labelled.prefix = "T-";
    labelled.suffix = " s";
    const double inf = std::numeric_limits<double>::infinity();
    // Clocks and counters round differently. A clock counting up cuts down, so 5.25 with one
    // decimal ends in .2, yet a value within a tiny tolerance of the next second counts as that
    // second. A counter rounds to nearest, halves away from zero, so 0.125 becomes 0.13. In both
    // the sign follows the rounded text: -0.004 with two decimals is "0.00", without a minus. The
    // limit of 9e15 lies just below 2^53, up to which a double holds whole numbers exactly.
    const Case cases[] = {
        // Clock layouts.
        {"MM:SS counting up rounds down", clockSettings(0), 59.5, 30, "00:59"},
        {"MM:SS counting down rounds up", clockSettings(0, 0, true, true), 59.5, 30, "01:00"},
        {"tolerance counting up", clockSettings(0), 59.9999995, 30, "01:00"},
        {"tolerance counting down", clockSettings(0, 0, true, true), 59.9999995, 30, "01:00"},
        {"MM:SS past an hour", clockSettings(0), 3725, 30, "62:05"},
        {"HH:MM:SS", clockSettings(1), 3725, 30, "01:02:05"},
        {"D:HH:MM:SS", clockSettings(5), 3725, 30, "0:01:02:05"},
        {"D:HH:MM:SS over days", clockSettings(5), 2 * 86400 + 3725, 30, "2:01:02:05"},
        {"SS", clockSettings(2), 3725, 30, "3725"},
        {"SS short", clockSettings(2), 7, 30, "07"},
        {"no leading zeros", clockSettings(0, 0, false), 65, 30, "1:05"},
        {"unknown format reads as MM:SS", clockSettings(9), 65, 30, "01:05"},
        // Frames.
        {"HH:MM:SS:FF at 30 fps", clockSettings(4), 3725.5, 30, "01:02:05:15"},
        {"HH:MM:SS:FF at 120 fps", clockSettings(4), 3725.5, 120, "01:02:05:060"},
        {"MM:SS:FF at 29.97 fps", framed, 62.5, 29.97, "01:02:15"},
        {"frames ignore decimals", clockSettings(3, 2), 1.5, 30, "00:01:15"},
        {"a rate below one frame counts one", clockSettings(3), 4.5, 0, "00:04:00"},
        // Decimals.
        {"two decimals", clockSettings(0, 2), 5.25, 30, "00:05.25"},
        {"one decimal", clockSettings(1, 1), 3725.25, 30, "01:02:05.2"},
        {"more than three decimals give three", clockSettings(0, 5), 5.25, 30, "00:05.250"},
        // Signs.
        {"negative clock", clockSettings(0), -65, 30, "-01:05"},
        {"negative that rounds to zero", clockSettings(0), -0.5, 30, "00:00"},
        {"not a number", clockSettings(0), std::nan(""), 30, "00:00"},
        {"infinity", clockSettings(0), inf, 30, "00:00"},
        {"huge clock values are limited", clockSettings(2), 1e300, 30, "9000000000000000"},
        // Counter separators.
        {"1000.5", counterSettings(0, 2), 1234.5, 30, "1234.50"},
        {"1,000.5", counterSettings(1, 2), 1234.5, 30, "1,234.50"},
        {"1.000,5", counterSettings(2, 2), 1234.5, 30, "1.234,50"},
        {"1 000,5", counterSettings(3, 2), 1234.5, 30, "1 234,50"},
        {"1'000.5", counterSettings(4, 2), 1234.5, 30, "1'234.50"},
        {"1000,5", counterSettings(5, 2), 1234.5, 30, "1234,50"},
        {"format beyond the table", counterSettings(8, 0), 1234567, 30, "1234567"},
        {"leading zeros are grouped", counterSettings(1, 2, 6), 1234.5, 30, "001,234.50"},
        {"millions", counterSettings(1, 0), 1234567, 30, "1,234,567"},
        {"no decimals", counterSettings(1, 0), 999.5, 30, "1,000"},
        {"halves round away from zero", counterSettings(1, 2), 0.125, 30, "0.13"},
        {"decimals above six give six", counterSettings(1, 9), 1.5, 30, "1.500000"},
        {"huge counters are limited", counterSettings(1, 0), 1e300, 30, "9,000,000,000,000,000"},
        // Counter signs.
        {"tiny negative shows no sign", counterSettings(1, 2), -0.004, 30, "0.00"},
        {"negative rounded away", counterSettings(1, 2), -0.006, 30, "-0.01"},
        {"plus on a zero text", counterSettings(1, 2, 0, true), 0.004, 30, "0.00"},
        {"plus on a positive value", counterSettings(1, 2, 0, true), 3, 30, "+3.00"},
        {"prefix and suffix outside the sign", labelled, -5, 30, "T--5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(timer::format(c.settings, c.value, c.fps), c.text);
    }
}

// Padding to the requested two billion digits would build a string of gigabytes. The padding has
// to stop early, but the value's own digits must survive at the end.
TEST(TimerFormat, HugeMinimumDigitsStayBounded) {
    const std::string text = timer::format(counterSettings(0, 0, std::numeric_limits<std::int32_t>::max()), 5, 30);
    EXPECT_LE(text.size(), 64u);
    EXPECT_EQ(text.back(), '5');
}

Property param(const char* id, Value v) {
    Property p;
    p.match = id;
    p.value = std::move(v);
    return p;
}

// The effect name is what marks the instance as a timer. Parameters left out of the list take
// their defaults, so each test names just the ones it depends on.
EffectInstance timerEffect(std::vector<Property> params) {
    EffectInstance fx;
    fx.id = ObjectId{10};
    fx.effect = "oxle.textTimer";
    fx.params = std::move(params);
    return fx;
}

// Returns the property's own value at any time and ignores its keys, so tests can tell the shown
// value from values taken from the keys.
const PropertyEvaluator kStatic = [](const Property& p) { return p.value; };

Time timerTextSec(double s) { return fromSeconds(s); }

Layer textLayer(Time in, Time out) {
    Layer layer;
    layer.kind = LayerKind::Text;
    layer.in = in;
    layer.out = out;
    return layer;
}

TEST(TimerShown, NoEnabledTimerGivesNothing) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(10));
    // No timer is reported as an empty result rather than an empty text, so the caller can keep
    // the source text.
    EXPECT_FALSE(timer::shownText(layer, timerTextSec(1), 30, kStatic));
    layer.effects.push_back(timerEffect({}));
    layer.effects.back().enabled = false;
    EXPECT_FALSE(timer::shownText(layer, timerTextSec(1), 30, kStatic));
}

TEST(TimerShown, DefaultsRunAClockUpFromZero) {
    Layer layer = textLayer(timerTextSec(1), timerTextSec(31));
    layer.effects.push_back(timerEffect({}));
    // The clock counts from the in point, not from time zero: 6.5 - 1 = 5.5 seconds, cut down to
    // 5.
    const auto shown = timer::shownText(layer, timerTextSec(6.5), 30, kStatic);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "00:05");
    EXPECT_TRUE(shown->tabularDigits);
    EXPECT_EQ(shown->widestText, "00:00");
}

TEST(TimerShown, RunningClockCountingDown) {
    Layer layer = textLayer(timerTextSec(2), timerTextSec(20));
    layer.effects.push_back(
        timerEffect({param("textTimer.animation", std::int64_t{0}), param("textTimer.direction", std::int64_t{1}),
                     param("textTimer.start", 10.0), param("textTimer.speed", 1.0)}));
    struct Case {
        double t;
        const char* text;
    };
    // The value is 10 minus the time since the in point at 2 s, and that time does not go below
    // zero. At 3.25 s it is 8.75, which rounds up to 9; at 15 s it is 10 - 13 = -3.
    const Case cases[] = {
        {1.0, "00:10"},                                     // before the in point: the start value
        {2.0, "00:10"}, {2.5, "00:10"},                     // 9.5 s rounds up while counting down
        {3.0, "00:09"}, {3.25, "00:09"}, {15.0, "-00:03"},  // below zero the rounding turns with the sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto shown = timer::shownText(layer, timerTextSec(c.t), 30, kStatic);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text, c.text);
        // The minus sign needs room from the start, even while the shown value is still positive,
        // or the text would shift when it passes zero.
        EXPECT_EQ(shown->widestText, "-00:00");  // the value at the out point is -8
    }
}

TEST(TimerShown, StopLimitsTheShownAndTheOutPointValue) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(600));
    // Unit 1 is seconds, so the clock holds at 5 seconds from then on.
    layer.effects.push_back(timerEffect(
        {param("textTimer.stop", true), param("textTimer.stopAt", 5.0), param("textTimer.unit", std::int64_t{1})}));
    EXPECT_EQ(timer::shownText(layer, timerTextSec(3), 30, kStatic)->text, "00:03");
    const auto shown = timer::shownText(layer, timerTextSec(10), 30, kStatic);
    EXPECT_EQ(shown->text, "00:05");
    EXPECT_EQ(shown->widestText, "00:00");  // unlimited, the out point would show 10:00 (the same width)

    // Appended parameters join the earlier ones, so the stop at 5 seconds still applies. The hour
    // layout adds a group to the widest text.
    layer.effects.back().params.push_back(param("textTimer.speed", 100.0));
    layer.effects.back().params.push_back(param("textTimer.format", std::int64_t{1}));
    EXPECT_EQ(timer::shownText(layer, timerTextSec(10), 30, kStatic)->widestText, "00:00:00");
}

TEST(TimerShown, ClockUnitsScaleTheStart) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(10));
    // Unit 2 is minutes, so a start of 2 means 120 seconds. Speed 0 freezes the clock, which makes
    // the result independent of the time asked for.
    layer.effects.push_back(timerEffect(
        {param("textTimer.unit", std::int64_t{2}), param("textTimer.start", 2.0), param("textTimer.speed", 0.0)}));
    EXPECT_EQ(timer::shownText(layer, timerTextSec(5), 30, kStatic)->text, "02:00");
    // Depends on the unit being the first parameter in the list. Two days then read "2:00:00:00"
    // in the day layout.
    layer.effects.back().params[0].value = std::int64_t{99};  // clamped to days
    layer.effects.back().params.push_back(param("textTimer.format", std::int64_t{5}));
    EXPECT_EQ(timer::shownText(layer, timerTextSec(5), 30, kStatic)->text, "2:00:00:00");
}

// Animation 1 goes from countStart to countEnd by a progress in percent. The width comes from the
// two ends, so it is that of "25,000" even at progress 0, where the text itself is just one digit.
TEST(TimerShown, StartToEndCounterKeepsTheFirstWidestText) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(10));
    layer.effects.push_back(
        timerEffect({param("textTimer.type", std::int64_t{1}), param("textTimer.animation", std::int64_t{1}),
                     param("textTimer.countStart", 0.0), param("textTimer.countEnd", 25000.0),
                     param("textTimer.numberFormat", std::int64_t{1}), param("textTimer.progress", 0.0)}));
    for (double progress : {0.0, 50.0, 100.0}) {
        SCOPED_TRACE(progress);
        // The progress has to stay last in the parameter list for this to change the right one.
        // After the loop it is left at 100, which the final check uses.
        layer.effects.back().params.back().value = progress;
        const auto shown = timer::shownText(layer, timerTextSec(1), 30, kStatic);
        EXPECT_EQ(shown->widestText, "00,000");
    }
    EXPECT_EQ(timer::shownText(layer, timerTextSec(1), 30, kStatic)->text, "25,000");
}

TEST(TimerShown, KeyedValueTakesItsKeysAsCandidates) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(10));
    Property value = param("textTimer.countValue", 7.0);
    // The keys offer 5 and 1000 as candidates for the widest text; the integer counts as a number
    // and the string is passed over. "1,000" is the longest and becomes "0,000", while the shown
    // text is the 7 that kStatic returns.
    value.keys = {Keyframe{timerTextSec(0), 5.0}, Keyframe{timerTextSec(1), std::int64_t{1000}},
                  Keyframe{timerTextSec(2), std::string("x")}};
    layer.effects.push_back(
        timerEffect({param("textTimer.type", std::int64_t{1}), param("textTimer.animation", std::int64_t{2}), value,
                     param("textTimer.tabular", false)}));
    const auto shown = timer::shownText(layer, timerTextSec(1), 30, kStatic);
    EXPECT_EQ(shown->text, "7");
    EXPECT_EQ(shown->widestText, "0,000");
    EXPECT_FALSE(shown->tabularDigits);
}

TEST(TimerShown, ParametersOfAnotherKindUseTheirDefaults) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(10));
    // A string start reads as 0, a numeric prefix as none and a boolean speed as 1, so after 4
    // seconds the clock shows 4.
    layer.effects.push_back(timerEffect({param("textTimer.start", std::string("ten")), param("textTimer.prefix", 3.0),
                                         param("textTimer.speed", true)}));
    EXPECT_EQ(timer::shownText(layer, timerTextSec(4), 30, kStatic)->text, "00:04");
}

CharStyle sized(double size) {
    CharStyle s;
    s.size = size;
    return s;
}

TEST(DisplayedText, TimerReplacesTextAndKeepsALeadingRun) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(10));
    layer.effects.push_back(timerEffect({param("textTimer.start", 10.0), param("textTimer.speed", 0.0)}));
    TextStyle style;
    style.text = "Source";
    // Runs refer to positions in the source text, which mean nothing in the timer's text. A run
    // that starts at 0 is stretched over the whole new text, here from {0, 2} to {0, 5}; the later
    // one is dropped.
    style.charStyles = {{0, 2, sized(50)}, {3, 4, sized(10)}};
    displayedText(layer, timerTextSec(1), 30, kStatic, style);
    EXPECT_EQ(style.text, "00:10");
    EXPECT_EQ(style.charStyles, (std::vector<StyleRun>{{0, 5, sized(50)}}));
    EXPECT_TRUE(style.tabularDigits);
    EXPECT_EQ(style.widestText, "00:00");

    // The first call replaced the text, so it is set again before the second case.
    style.text = "Source";
    // No run starts at 0 this time, so there is nothing to stretch and the timer's text gets no
    // runs.
    style.charStyles = {{1, 2, sized(50)}};
    layer.effects.back().params.push_back(param("textTimer.tabular", false));
    displayedText(layer, timerTextSec(1), 30, kStatic, style);
    EXPECT_TRUE(style.charStyles.empty());
    EXPECT_FALSE(style.tabularDigits);
    // The widest text goes along with tabular digits: with them off, displayedText leaves it
    // empty, although shownText still reports one.
    EXPECT_EQ(style.widestText, "");
}

TEST(DisplayedText, WithoutEffectsNothingChanges) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(10));
    TextStyle style;
    style.text = "Hello";
    style.charStyles = {{1, 3, sized(50)}};
    const TextStyle before = style;
    displayedText(layer, timerTextSec(1), 30, kStatic, style);
    EXPECT_EQ(style, before);
}

TEST(DisplayedText, FontMorphsAreAddedInEffectOrder) {
    Layer layer = textLayer(timerTextSec(0), timerTextSec(10));
    // Takes untyped values so that a case can pass a parameter of the wrong kind.
    auto morph = [](Value font, Value face, Value progress, bool enabled = true) {
        EffectInstance fx;
        fx.effect = "oxle.textFontMorph";
        fx.enabled = enabled;
        fx.params = {param("textFontMorph.font", std::move(font)), param("textFontMorph.style", std::move(face)),
                     param("textFontMorph.progress", std::move(progress))};
        return fx;
    };
    // A morph is added when it is enabled, its font is a string and its progress is above 0. That
    // leaves the first and the fifth: 50 percent becomes 0.5, 250 is limited to 1.0, and a face
    // that is not a string reads as "Regular".
    layer.effects = {
        morph(std::string("Georgia"), std::string("Bold"), 50.0),
        morph(std::string("Skipped"), std::string("Bold"), 0.0),
        morph(3.0, std::string("Bold"), 50.0),
        morph(std::string("Off"), std::string("Bold"), 50.0, false),
        morph(std::string("Courier"), 1.0, 250.0),
        morph(std::string("Whole"), std::string("Italic"), std::int64_t{50}),  // not a double: progress 0
    };
    TextStyle style;
    displayedText(layer, timerTextSec(1), 30, kStatic, style);
    const std::vector<TextStyle::Morph> expected{{"Georgia", "Bold", 0.5}, {"Courier", "Regular", 1.0}};
    EXPECT_EQ(style.morphs, expected);
}

}  // namespace
}  // namespace oxle::core
