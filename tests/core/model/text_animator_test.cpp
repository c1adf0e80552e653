/*
 * Checks the text animator from its stored settings to the state of each character at a given
 * time. Setups with an in and an out side are compared, filled from presets and passed through a
 * CSV line; textUnits splits a string into characters, words and lines; inAmount and outAmount
 * give the easing. characterStates brings these together, and its tests use small helpers that
 * fade opacity linearly, so that the start frame of a unit can be read from its opacity. The
 * expected numbers there assume 30 fps, a delay of 2 frames and a duration of 10 frames unless a
 * test sets others.
 */
#include "core/model/text_animator.h"

#include "core/model/project.h"
#include "core/model/text_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace oxle::core::oxta {
namespace {

TEST(TextAnimatorSetup, DefaultSides) {
    const oxta::Setup setup = defaultSetup();
    EXPECT_EQ(setup.in.follower, FollowLetter);
    // Following None keeps the out side idle until a follower is chosen, whatever parameters are
    // switched on.
    EXPECT_EQ(setup.out.follower, FollowNone);
    for (const Side* side : {&setup.in, &setup.out}) {
        const bool out = side == &setup.out;
        SCOPED_TRACE(out ? "out" : "in");
        EXPECT_EQ(side->delay, 2.0);
        EXPECT_EQ(side->delayPer, 1);
        EXPECT_FALSE(side->spoken);
        for (std::size_t i = 0; i < kParamCount; ++i) {
            SCOPED_TRACE(i);
            const ParamSettings& p = side->params[i];
            EXPECT_FALSE(p.on);
            EXPECT_EQ(p.value, i == ParamBlur ? 10.0 : 0.0);
            EXPECT_EQ(p.color, (Color{0.0235, 0.4863, 0.9961, 1.0}));
            // Opacity, colour and blur start linear on both sides; the other parameters start
            // elastic on the in side and eased on the out side.
            const bool linear = i == ParamOpacity || i == ParamColor || i == ParamBlur;
            EXPECT_EQ(p.curve, linear ? CurveLinear : (out ? CurveEase : CurveElastic));
            EXPECT_EQ(p.damping, 6.0);
            EXPECT_EQ(p.frequency, 10.0);
            EXPECT_EQ(p.duration, 60.0);
        }
    }
    // A default-constructed Setup must equal defaultSetup(), so the member defaults and that
    // function have to change together, including the differences between the two sides.
    EXPECT_EQ(oxta::Setup{}, setup);
    EXPECT_EQ(defaultSide(false), setup.in);
    EXPECT_EQ(defaultSide(true), setup.out);
}

TEST(TextAnimatorSetup, EqualityComparesEveryField) {
    const oxta::Setup base = defaultSetup();
    // Each call changes one field of a fresh copy. The new value has to differ from the default,
    // so a changed default (delay 2, delayPer 1, duration 60) may need a new value here.
    auto differs = [&](auto change) {
        oxta::Setup s = base;
        change(s);
        return !(s == base);
    };
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.follower = FollowWord; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.out.delay = 3; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.out.delayPer = 0; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.spoken = true; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.params[ParamZ].on = true; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.out.params[ParamColor].color.a = 0.5; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.out.params[ParamY].curve = CurveElastic; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.params[ParamSize].duration = 30; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.params[ParamRotZ].frequency = 9; }));
    EXPECT_TRUE(differs([](oxta::Setup& s) { s.in.params[ParamX].damping = std::nan(""); }));
}

TEST(TextAnimatorSetup, SetupOfALayer) {
    Layer layer;
    layer.kind = LayerKind::Text;
    // A layer without a stored setup answers with the default one, so callers get a usable setup
    // either way.
    EXPECT_EQ(setupOf(layer), defaultSetup());
    oxta::Setup stored = defaultSetup();
    stored.in.params[ParamOpacity].on = true;
    layer.textAnimator = stored;
    EXPECT_EQ(setupOf(layer), stored);
}

TEST(TextAnimatorNames, Vocabulary) {
    EXPECT_EQ(paramKey(0), "opacity");
    EXPECT_EQ(paramKey(9), "z");
    EXPECT_EQ(paramTitle(1), "X Position");
    EXPECT_EQ(paramTitle(7), "Color");
    // Indices run from 0 to 9; one past either end gives an empty string instead of failing.
    EXPECT_EQ(paramKey(10), "");
    EXPECT_EQ(paramTitle(-1), "");
    // Index 9 (z) is listed right after index 2, next to the other positions, although its index
    // is the last one. List order and index are therefore not interchangeable.
    EXPECT_EQ(paramOrder(), (std::vector<std::int32_t>{0, 1, 2, 9, 3, 4, 5, 6, 7, 8}));
    // The loop takes in -1 and 10 as well, so both functions must answer false for indices outside
    // the range.
    for (std::int32_t i = -1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(needsThreeD(i), i == 9);
        EXPECT_EQ(clamped(i), i == 0 || i == 7 || i == 8);
    }
    ASSERT_EQ(followerNames().size(), 8u);
    EXPECT_EQ(followerNames()[5], "In and Out Letter");
    EXPECT_EQ(followerNames()[7], "None");
    // Curve numbers start at 1, so the name at place i belongs to curve i + 1. Opacity and blur
    // have no elastic entry, which is why their lists are one shorter.
    EXPECT_EQ(curveNames(false, ParamOpacity), (std::vector<std::string>{"Linear", "Ease Out"}));
    EXPECT_EQ(curveNames(false, ParamY), (std::vector<std::string>{"Linear", "Ease Out", "Ease Out Elastic"}));
    EXPECT_EQ(curveNames(true, ParamBlur), (std::vector<std::string>{"Linear", "Ease In"}));
    EXPECT_EQ(curveNames(true, ParamZ), (std::vector<std::string>{"Linear", "Ease In", "Ease In Elastic"}));
    EXPECT_EQ(presetNames(false)[6], "Elastic In Words Up");
    EXPECT_EQ(presetNames(true)[2], "Fade Out Letter");
}

TEST(TextUnits, SpacesTabsAndLineBreaks) {
    const TextUnits empty = textUnits("");
    EXPECT_TRUE(empty.chars.empty());
    EXPECT_EQ(empty.words, 0u);
    // Text without characters still has one line, which starts at letter 0, but no word.
    EXPECT_EQ(empty.lines, 1u);
    EXPECT_EQ(empty.lineStarts, std::vector<std::int32_t>{0});
    EXPECT_EQ(empty, TextUnits{});

    const TextUnits u = textUnits("a b\nc");
    // The fields are byte offset, space flag, word and line; a space belongs to word -1. The line
    // feed at byte 3 gets no entry, so c is entry 3 with offset 4.
    const std::vector<UnitChar> chars{{0, false, 0, 0}, {1, true, -1, 0}, {2, false, 1, 0}, {4, false, 2, 1}};
    EXPECT_EQ(u.chars, chars);
    EXPECT_EQ(u.words, 3u);
    EXPECT_EQ(u.lines, 2u);
    // Starts count letters without spaces: a, b and c are letters 0, 1 and 2, so the second line
    // starts at letter 2 although c is entry 3.
    EXPECT_EQ(u.wordStarts, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(u.lineStarts, (std::vector<std::int32_t>{0, 2}));

    // Tabs separate words like spaces; a carriage return before a line feed
    // ends the line once; line feeds alone end words too.
    const TextUnits t = textUnits("ab\tcd\r\n\nef gh");
    ASSERT_EQ(t.chars.size(), 10u);
    EXPECT_TRUE(t.chars[2].space);
    EXPECT_EQ(t.chars[2].offset, 2u);
    EXPECT_EQ(t.chars[4].word, 1);
    EXPECT_EQ(t.chars[5].offset, 8u);
    EXPECT_EQ(t.chars[5].line, 2);
    EXPECT_TRUE(t.chars[7].space);
    EXPECT_EQ(t.chars[8].word, 3);
    EXPECT_EQ(t.words, 4u);
    EXPECT_EQ(t.lines, 3u);
    EXPECT_EQ(t.wordStarts, (std::vector<std::int32_t>{0, 2, 4, 6}));
    // The empty middle line holds no letters, so it shares start 4 with the line after it. Starts
    // may repeat and can't serve to identify a line.
    EXPECT_EQ(t.lineStarts, (std::vector<std::int32_t>{0, 4, 4}));
}

TEST(TextUnits, MultiByteAndInvalidCharacters) {
    // é (2 bytes), € (3 bytes), an emoji (4 bytes).
    const TextUnits u = textUnits("\xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80");
    // Offsets count bytes while entries count characters: 2 + 3 bytes put the space at 5 and the
    // emoji at 6.
    ASSERT_EQ(u.chars.size(), 4u);
    EXPECT_EQ(u.chars[0].offset, 0u);
    EXPECT_EQ(u.chars[1].offset, 2u);
    EXPECT_EQ(u.chars[2].offset, 5u);
    EXPECT_EQ(u.chars[3].offset, 6u);
    EXPECT_EQ(u.words, 2u);

    // Stray continuation bytes and invalid bytes are one-byte characters; a
    // sequence cut off at the end is one character.
    const TextUnits bad = textUnits(
        "\x80\xFF"
        "a\xE2\x82");
    // The literal above is split because a hex escape takes in all hex digits that follow, so
    // "\xFFa" would swallow the a. The bytes 0x80 and 0xFF take offsets 0 and 1, a takes 2 and the
    // cut-off sequence 3.
    ASSERT_EQ(bad.chars.size(), 4u);
    EXPECT_EQ(bad.chars[2].offset, 2u);
    EXPECT_EQ(bad.chars[3].offset, 3u);
    EXPECT_EQ(bad.words, 1u);
}

TEST(TextAnimatorEasing, Amounts) {
    // The expected value of an in case is the share of the change still left, from 1 to 0; for an
    // out case it is the share already applied, from 0 to 1.
    struct Case {
        const char* label;
        bool in;
        double t;
        std::int32_t curve;
        bool isClamped;
        double expected;
    };
    const double d = 6;
    const double f = 10;
    // The clamped ease subtracts the remainder exp(-d) and divides by 1 - exp(-d), so that it
    // meets 0 and 1 exactly at its ends. At t 0.5 this gives (0.0498 - 0.0025) / 0.9975, about
    // 0.047.
    const double e = std::exp(-d);
    const Case cases[] = {
        {"in linear clamped", true, 0.5, 1, true, 0.5},
        {"in clamped before start", true, -1, 2, true, 1},
        {"in clamped after end", true, 1.5, 2, true, 0},
        {"in clamped ease", true, 0.5, 2, true, (std::exp(-3) - e) / (1 - e)},
        {"in ease past the end", true, 2, 2, false, std::exp(-12)},
        {"in linear unclamped past the end", true, 1.5, 1, false, 0},
        {"in elastic overshoots", true, 0.3, 3, false, std::exp(-1.8) * std::cos(3)},
        {"out linear past the end", false, 1.2, 1, false, 1},
        {"out linear before start", false, -0.5, 1, false, 0},
        {"out clamped ease", false, 0.5, 2, true, (std::exp(-3) - e) / (1 - e)},
        {"out clamped after end", false, 1.5, 3, true, 1},
        {"out ease before start", false, -1, 2, false, std::exp(-12)},
        {"out elastic", false, 0.8, 3, false, std::exp(-1.2) * std::cos(2)},
        {"out any other curve is elastic", false, 0.8, 9, false, std::exp(-1.2) * std::cos(2)},
    };
    // The out side is the in side run backwards: out elastic at 0.8 has 0.2 left, hence exp(-6 *
    // 0.2) * cos(10 * 0.2). Elastic amounts can be negative, as here, which is the overshoot.
    // Linear stops at its ends even when not clamped, while the unclamped ease goes on outside 0
    // to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const double got =
            c.in ? inAmount(c.t, c.curve, d, f, c.isClamped) : outAmount(c.t, c.curve, d, f, c.isClamped);
        EXPECT_NEAR(got, c.expected, 1e-12);
    }
    // Without damping the clamped curves are straight.
    EXPECT_DOUBLE_EQ(inAmount(0.25, 2, 0, f, true), 0.75);
    // With damping 0 the divisor 1 - exp(0) would be 0, so a straight line takes the place of the
    // formula, for the elastic curve 3 too.
    EXPECT_DOUBLE_EQ(outAmount(0.25, 3, 0, f, true), 0.25);
}

TEST(TextAnimatorPresets, ApplyByName) {
    oxta::Setup setup = defaultSetup();
    // Two values that differ from the default show what a preset leaves alone: spoken survives,
    // while the delay of 9 goes back to 2.
    setup.out.spoken = true;
    setup.out.delay = 9;
    applyPreset(setup, true, "Fade Out Words Up");
    EXPECT_EQ(setup.out.follower, FollowWord);
    EXPECT_TRUE(setup.out.spoken);
    EXPECT_EQ(setup.out.delay, 2);
    EXPECT_TRUE(setup.out.params[ParamOpacity].on);
    EXPECT_TRUE(setup.out.params[ParamY].on);
    // The value is the offset from rest, where the out side ends and the in side begins. The same
    // direction therefore has opposite signs: 0.14 for Up here, -0.14 for Up on the in side below.
    EXPECT_EQ(setup.out.params[ParamY].value, 0.14);
    EXPECT_EQ(setup.out.params[ParamY].curve, CurveEase);
    EXPECT_EQ(setup.in, defaultSide(false));

    applyPreset(setup, false, "Elastic In Words Down");
    EXPECT_EQ(setup.in.params[ParamY].value, 0.14);
    EXPECT_EQ(setup.in.params[ParamY].curve, CurveElastic);
    applyPreset(setup, false, "Fade In Words Up");
    EXPECT_EQ(setup.in.params[ParamY].value, -0.14);
    applyPreset(setup, true, "Fade Out Words Down");
    EXPECT_EQ(setup.out.params[ParamY].value, -0.14);

    applyPreset(setup, false, "Fade In Letter");
    EXPECT_EQ(setup.in.follower, FollowLetter);
    // A preset starts from the default side, so the y movement left by the preset before it is
    // switched off again.
    EXPECT_FALSE(setup.in.params[ParamY].on);

    const oxta::Setup before = setup;
    // A name that matches no preset, the empty one included, leaves the setup as it was.
    applyPreset(setup, false, "Default");
    applyPreset(setup, true, "");
    EXPECT_EQ(setup, before);
    applyPreset(setup, true, "Reset");
    // Reset restores the defaults of the side but keeps spoken, just as the fade preset did.
    Side reset = defaultSide(true);
    reset.spoken = true;
    EXPECT_EQ(setup.out, reset);
}

TEST(TextAnimatorCsv, WritesTheLineAndReadsItBack) {
    // The line holds follower, delay and delayPer, then six values for each of parameters 0 to 8:
    // on, value, curve, damping, frequency, duration. After them come red, green and blue, the
    // spoken flag and the six values of z. New fields or another order would break the reading of
    // stored lines.
    EXPECT_EQ(sideToCsv(defaultSide(false), false),
              "0,2,1"
              ",0,0,1,6,10,60,0,0,3,6,10,60,0,0,3,6,10,60,0,0,3,6,10,60,0,0,3,6,10,60"
              ",0,0,3,6,10,60,0,0,3,6,10,60,0,0,1,6,10,60,0,10,1,6,10,60"
              ",0.0235,0.4863,0.9961,0,0,0,3,6,10,60");
    const std::string out = sideToCsv(defaultSide(true), true);
    EXPECT_EQ(out.substr(0, 8), "7,2,1,0,");

    for (bool isOut : {false, true}) {
        SCOPED_TRACE(isOut);
        Side side = defaultSide(isOut);
        side.follower = FollowRandomWord;
        side.delay = 0.125;
        side.delayPer = 0;
        // Spoken is set for the in side alone, so this round trip makes no demand on the flag in
        // an out line.
        side.spoken = !isOut;
        side.params[ParamY] = ParamSettings{true, -0.14, kDefaultAnimatorColor, CurveElastic, 4.5, 12, 30};
        side.params[ParamColor].on = true;
        // Alpha is 1 because the line stores three colour values; another alpha would not come
        // back equal.
        side.params[ParamColor].color = Color{0.25, 0.5, 1, 1};
        side.params[ParamZ].on = true;
        // A value this small survives if the writer keeps significant digits; a fixed six decimals
        // would turn it into 0.
        side.params[ParamZ].value = 1e-7;
        EXPECT_EQ(sideFromCsv(sideToCsv(side, isOut), isOut), side);
    }
}

TEST(TextAnimatorCsv, ReadingKeepsDefaultsForBadFields) {
    Side expected = defaultSide(true);
    expected.follower = FollowLetter;  // a missing follower reads as Letter
    EXPECT_EQ(sideFromCsv("", true), expected);
    EXPECT_EQ(sideFromCsv("", false), defaultSide(false));

    // follower 9 is out of range; delay is not a number; duration 0 reads as
    // 60; curve 3 is refused for opacity (two curves) and accepted for x.
    const Side s = sideFromCsv("9,abc,0,1,50,3,7,8,0,1,0.5,3,6,10,0.5", false);
    // The first three fields are the header, the next six (1,50,3,7,8,0) are opacity and the last
    // six (1,0.5,3,6,10,0.5) are x. A refused field falls back alone and the fields after it keep
    // their places.
    EXPECT_EQ(s.follower, FollowLetter);
    EXPECT_EQ(s.delay, 2);
    EXPECT_EQ(s.delayPer, 0);
    EXPECT_TRUE(s.params[ParamOpacity].on);
    EXPECT_EQ(s.params[ParamOpacity].value, 50);
    EXPECT_EQ(s.params[ParamOpacity].curve, CurveLinear);
    EXPECT_EQ(s.params[ParamOpacity].damping, 7);
    EXPECT_EQ(s.params[ParamOpacity].frequency, 8);
    EXPECT_EQ(s.params[ParamOpacity].duration, 60);
    EXPECT_TRUE(s.params[ParamX].on);
    EXPECT_EQ(s.params[ParamX].curve, CurveElastic);
    EXPECT_EQ(s.params[ParamX].duration, 60);  // 0.5 is below one frame
    // The line ends after x, so y and the parameters after it keep their defaults.
    EXPECT_FALSE(s.params[ParamY].on);

    const Side odd = sideFromCsv("2,inf,1,2", false);
    EXPECT_EQ(odd.follower, FollowLine);
    EXPECT_EQ(odd.delay, 2);                    // not finite
    EXPECT_FALSE(odd.params[ParamOpacity].on);  // only 1 switches on
}

constexpr Color kRed{1, 0, 0, 1};
// Width and height differ so that a mix-up of the two shows in the x and y offsets.
constexpr Vec2 kComp{1000, 500};
constexpr FrameRate k30{30, 1};

Time frame(double f) { return fromSeconds(f / 30); }

Layer animatedText(oxta::Setup setup, double seconds = 10) {
    Layer layer;
    layer.kind = LayerKind::Text;
    layer.out = fromSeconds(seconds);
    layer.textAnimator = setup;
    return layer;
}

// A side that fades opacity linearly from 0 over `duration` frames, one unit after another.
Side fading(bool out, std::int32_t follower, double duration = 10) {
    Side side = defaultSide(out);
    side.follower = follower;
    // The value stays 0 and the curve linear, so on the in side a unit that starts at frame s has
    // opacity (frame - s) / duration, held between 0 and 1. At frame 4 with a delay of 2, the
    // first two letters have 0.4 and 0.2.
    side.params[ParamOpacity].on = true;
    side.params[ParamOpacity].duration = duration;
    return side;
}

std::vector<double> opacities(const std::vector<CharState>& states) {
    std::vector<double> out;
    for (const CharState& s : states) out.push_back(s.opacity);
    return out;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
    // ASSERT_EQ leaves this function when the sizes differ, so the loop can't read past the end of
    // the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "entry " << i;
}

TEST(TextAnimatorStates, RestStatesTakeTextOrRunColours) {
    const TextUnits units = textUnits("ab c");
    CharStyle green;
    green.color = Color{0, 1, 0, 1};
    // The run reaches from 1 up to, but not including, 2, so b alone is green.
    const std::vector<StyleRun> runs{{1, 2, green}};

    Layer plain;
    plain.kind = LayerKind::Text;
    oxta::Setup off = defaultSetup();
    off.in.follower = FollowNone;
    off.in.params[ParamOpacity].on = true;
    // No animator and an in side that follows None must give the same result, even though opacity
    // is switched on in the second.
    for (const Layer& layer : {plain, animatedText(off)}) {
        const auto states = characterStates(layer, units, frame(3), k30, 1, kRed, kComp, &runs);
        ASSERT_EQ(states.size(), 4u);
        for (std::size_t i = 0; i < states.size(); ++i) {
            EXPECT_FALSE(states[i].changed());
            EXPECT_EQ(states[i].color, i == 1 ? green.color.value() : kRed);
        }
        EXPECT_EQ(characterStates(layer, units, frame(3), k30, 1, kRed, kComp, nullptr)[1].color, kRed);
    }
    // Line breaks get no character entry, so two of them give an empty result.
    EXPECT_TRUE(characterStates(animatedText(off), textUnits("\n\n"), Time{}, k30, 1, kRed, kComp, nullptr).empty());
}

TEST(TextAnimatorStates, LetterModeAnimatesSpacesWordModeDoesNot) {
    const TextUnits units = textUnits("ab cd");
    oxta::Setup setup = defaultSetup();
    // The space is a unit of its own here: it takes place 2 and starts at frame 4, which moves c
    // to frame 6 and d to frame 8.
    setup.in = fading(false, FollowLetter);
    expectNear(opacities(characterStates(animatedText(setup), units, frame(4), k30, 1, kRed, kComp, nullptr)),
               {0.4, 0.2, 0, 0, 0});

    // Word mode, delay counted in letters: the second word waits 2 letters * 2 frames.
    setup.in = fading(false, FollowWord);
    expectNear(opacities(characterStates(animatedText(setup), units, frame(6), k30, 1, kRed, kComp, nullptr)),
               {0.6, 0.6, 1, 0.2, 0.2});
    // Counted in words: it waits one unit.
    setup.in.delayPer = 0;
    expectNear(opacities(characterStates(animatedText(setup), units, frame(6), k30, 1, kRed, kComp, nullptr)),
               {0.6, 0.6, 1, 0.4, 0.4});
}

TEST(TextAnimatorStates, LineAndMirroredLetterOrders) {
    oxta::Setup setup = defaultSetup();
    setup.in = fading(false, FollowLine);
    setup.in.delayPer = 0;
    expectNear(
        opacities(characterStates(animatedText(setup), textUnits("ab\ncd"), frame(4), k30, 1, kRed, kComp, nullptr)),
        {0.4, 0.4, 0.2, 0.2});

    // Four letters: orders 1.5, 0.5, 0.5, 1.5 (middle first) and 0, 1, 1, 0 (outside first).
    const TextUnits four = textUnits("abcd");
    // With a delay of 2 the orders 1.5 and 0.5 start at frames 3 and 1, which leaves 2 and 4 of 10
    // frames at frame 5.
    setup.in = fading(false, FollowInAndOutLetter);
    expectNear(opacities(characterStates(animatedText(setup), four, frame(5), k30, 1, kRed, kComp, nullptr)),
               {0.2, 0.4, 0.4, 0.2});
    setup.in = fading(false, FollowOutAndInLetter);
    expectNear(opacities(characterStates(animatedText(setup), four, frame(5), k30, 1, kRed, kComp, nullptr)),
               {0.5, 0.3, 0.3, 0.5});
}

// The random orders: the order of entry k is recovered from its opacity
// with a delay of one frame and a duration of 100 frames at frame 10.
std::vector<double> randomOrders(std::int32_t follower, const char* text, std::int32_t seed) {
    oxta::Setup setup = defaultSetup();
    setup.in = fading(false, follower, 100);
    setup.in.delay = 1;
    const auto states =
        characterStates(animatedText(setup), textUnits(text), frame(10), k30, seed, kRed, kComp, nullptr);
    std::vector<double> orders;
    // Solves opacity = (10 - order) / 100 for the order and rounds off floating-point error. This
    // holds for orders up to 10; later units still have opacity 0 and would all read as 10.
    for (const CharState& s : states) orders.push_back(std::round(10 - 100 * s.opacity));
    return orders;
}

TEST(TextAnimatorStates, RandomOrdersFollowTheSeededShuffle) {
    // Entry k is the turn of character k: here e goes first, d second and a third. These lists fix
    // the shuffle itself, so another generator or swap order fails here even if its result is a
    // valid permutation.
    EXPECT_EQ(randomOrders(FollowRandomLetter, "abcde", 1), (std::vector<double>{2, 4, 3, 1, 0}));
    EXPECT_EQ(randomOrders(FollowRandomLetter, "abcdefgh", 3), (std::vector<double>{1, 4, 7, 3, 0, 6, 5, 2}));
    // Words: spaces keep opacity 1 (order 10 - 100 = -90 here).
    EXPECT_EQ(randomOrders(FollowRandomWord, "a b c d", 2), (std::vector<double>{1, -90, 2, -90, 3, -90, 0}));
    EXPECT_EQ(randomOrders(FollowRandomLetter, "a", 5), (std::vector<double>{0}));
    // A negative seed still gives a permutation.
    std::vector<double> orders = randomOrders(FollowRandomLetter, "abcdef", -77);
    // Sorting drops the order, so what is checked is that each turn from 0 to 5 occurs once.
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

TEST(TextAnimatorStates, SpokenWordsStartWhenSpoken) {
    oxta::Setup setup = defaultSetup();
    setup.in = fading(false, FollowWord);
    setup.in.spoken = true;
    Layer layer = animatedText(setup);
    layer.start = fromSeconds(1);
    // Spoken times count from layer.start: 0 + 1 s is frame 30 and 2 + 1 s is frame 90. At frame
    // 92 the second word is 2 of 10 frames in, and the third starts at 94.
    layer.spokenWords = {fromSeconds(0), fromSeconds(2)};  // frames 30 and 90 of the layer
    // The third word is not listed: it follows the last listed word by 2 letters * 2 frames.
    expectNear(opacities(characterStates(layer, textUnits("ab cd ef"), frame(92), k30, 1, kRed, kComp, nullptr)),
               {1, 1, 1, 0.2, 0.2, 1, 0, 0});
}

TEST(TextAnimatorStates, OutSideEndsOnTheLastFrame) {
    oxta::Setup setup = defaultSetup();
    setup.in.follower = FollowNone;
    // The letters start at 285, 287 and 289, so the last one ends on frame 299, the last of the
    // layer. At frame 290 they have 5, 3 and 1 frames behind them, hence 1 - 0.5, 1 - 0.3 and 1 -
    // 0.1. For the layer of 6 frames the same sum gives -9, which is raised to 0.
    setup.out = fading(true, FollowLetter);
    // 300 frames: the out side starts at 300 - 1 - 4 (largest delay) - 10 = 285.
    expectNear(
        opacities(characterStates(animatedText(setup, 10), textUnits("abc"), frame(290), k30, 1, kRed, kComp, nullptr)),
        {0.5, 0.7, 0.9});
    // A layer shorter than the animation starts it at frame 0.
    expectNear(
        opacities(characterStates(animatedText(setup, 0.2), textUnits("abc"), frame(5), k30, 1, kRed, kComp, nullptr)),
        {0.5, 0.7, 0.9});
}

TEST(TextAnimatorStates, ParameterChanges) {
    oxta::Setup setup = defaultSetup();
    Side& in = setup.in;
    // Two values set on and value; the other fields take the defaults of ParamSettings.
    in.params[ParamX] = ParamSettings{true, 0.1};
    in.params[ParamY] = ParamSettings{true, 0.2};
    in.params[ParamSize] = ParamSettings{true, 3};
    in.params[ParamRotZ] = ParamSettings{true, 45};
    in.params[ParamBlur] = ParamSettings{true, 10};
    in.params[ParamColor].on = true;
    in.params[ParamColor].color = Color{0, 0, 1, 0.5};
    in.params[ParamZ] = ParamSettings{true, 2};
    Layer layer = animatedText(setup);
    // Before its start every parameter applies in full.
    CharState s = characterStates(layer, textUnits("a"), Time{}, k30, 1, kRed, kComp, nullptr)[0];
    // Positions are shares of the composition: 0.1 * 1000 for x and 0.2 * 500 for y, with the sign
    // of y turned round. Depth uses the width as well, 2 * 1000 below.
    EXPECT_DOUBLE_EQ(s.x, 100);
    EXPECT_DOUBLE_EQ(s.y, -100);
    EXPECT_DOUBLE_EQ(s.size, 3);
    EXPECT_DOUBLE_EQ(s.rotZ, 45);
    EXPECT_DOUBLE_EQ(s.blur, 10);
    EXPECT_EQ(s.color, (Color{0, 0, 1, 1}));  // alpha is kept
    EXPECT_EQ(s.z, 0);                        // the layer is not 3D
    layer.threeD = true;
    s = characterStates(layer, textUnits("a"), Time{}, k30, 1, kRed, kComp, nullptr)[0];
    EXPECT_DOUBLE_EQ(s.z, 2000);
    // Long after, every parameter is back at rest.
    s = characterStates(layer, textUnits("a"), fromSeconds(9), k30, 1, kRed, kComp, nullptr)[0];
    // Frame 270 is 4.5 durations in. An unclamped ease or elastic curve nears rest without quite
    // reaching it, hence the tolerance for x; colour and blur are clamped parameters and land
    // exactly on their rest values.
    EXPECT_NEAR(s.x, 0, 1e-6);
    EXPECT_EQ(s.color, kRed);
    EXPECT_EQ(s.blur, 0);
}

TEST(TextAnimatorStates, OpacityAndBlurStayInRange) {
    oxta::Setup setup = defaultSetup();
    setup.in.params[ParamOpacity] = ParamSettings{true, 300};
    setup.in.params[ParamBlur] = ParamSettings{true, -5};
    // At time 0 the full value applies, so 300 and -5 reach the limits unsoftened by easing and
    // come out as 1 and 0.
    const CharState s = characterStates(animatedText(setup), textUnits("a"), Time{}, k30, 1, kRed, kComp, nullptr)[0];
    EXPECT_EQ(s.opacity, 1);
    EXPECT_EQ(s.blur, 0);
}

TEST(TextAnimatorActive, SidesAndLayers) {
    oxta::Setup setup = defaultSetup();
    // A side is active when it follows something and has a parameter switched on. The default in
    // side follows letters but has none on.
    EXPECT_FALSE(active(setup));
    setup.out.params[ParamBlur].on = true;
    EXPECT_FALSE(active(setup));  // the out side follows None
    setup.in.params[ParamX].on = true;
    EXPECT_TRUE(active(setup.in));
    EXPECT_TRUE(active(setup));
    Layer layer = animatedText(setup);
    // A layer has an animator when it is a text layer with a stored, active setup; the steps below
    // take away first the kind, then the setup.
    EXPECT_TRUE(hasAnimator(layer));
    layer.kind = LayerKind::Shape;
    EXPECT_FALSE(hasAnimator(layer));
    layer.kind = LayerKind::Text;
    layer.textAnimator.reset();
    EXPECT_FALSE(hasAnimator(layer));
}

}  // namespace
}  // namespace oxle::core::oxta
