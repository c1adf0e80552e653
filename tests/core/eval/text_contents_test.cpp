/*
 * Follows text from the raw scramble function up to a fully evaluated text layer. The first tests
 * call scrambleText and animatorGrouping directly; the later ones put a layer into a small
 * project, evaluate it and read the resulting text record. That record carries the displayed
 * string, its metrics and, when something animates the letters, a list of units with one state per
 * character. The rule that ties them together is that units index the displayed string by byte, so
 * scrambling must keep the string's length even when its UTF-8 is broken.
 */
#include "core/eval/text_contents.h"

#include "core/eval/text_effects.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using scene_fixture::effect;
using scene_fixture::evaluateLayer;
using scene_fixture::property;
using text_fixture::seconds;
using text_fixture::textLayer;

class TextContents : public text_fixture::MonoText {};

// scrambleText rewrites its argument in place, so the text is taken by value and the changed copy
// returned. Progress here runs from 0 to 1.
std::string scrambled(std::string text, double progress, std::int32_t characters, bool randomOrder = false,
                      std::uint64_t step = 0, std::uint64_t base = 7) {
    scrambleText(text, ScrambleSettings{progress, characters, randomOrder, step, base});
    return text;
}

// Spelled out as ranges because the standard character tests depend on the locale and are
// undefined for the negative values a plain char can hold.
bool isAsciiLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

TEST(TextScramble, ReplacesUnrevealedAsciiAndKeepsEveryOtherByte) {
    const std::string text = "ab c\nD\xC3\xA9!\xE6\x97\xA5z";  // "é" and "日" are multi-byte
    EXPECT_EQ(scrambled(text, 1, 0), text);

    // At progress 0 nothing is revealed yet, so the '!' is replaced as well; spaces, line breaks
    // and bytes from 0x80 up are the exceptions.
    const std::string s = scrambled(text, 0, 1);
    ASSERT_EQ(s.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80 || text[i] == ' ' || text[i] == '\n') {
            EXPECT_EQ(s[i], text[i]) << i;
        } else {
            EXPECT_TRUE(isAsciiLetterOrDigit(s[i])) << i;
        }
    }

    struct Case {
        std::int32_t set;
        const char* allowed;
    };
    // Set numbers outside the range are clamped: 9 draws from the same characters as 4, and -3
    // acts as 0. The null entry stands for the letter set.
    for (const Case& c : {Case{0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"}, Case{2, "0123456789"},
                          Case{3, "#$%&*+-=?@!<>/\\|~^"}, Case{4, "01"}, Case{9, "01"}, Case{-3, nullptr}}) {
        const std::string out = scrambled("abcdefghijKLMNOP", 0, c.set);
        const std::string allowed = c.allowed ? c.allowed : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        for (const char ch : out) EXPECT_NE(allowed.find(ch), std::string::npos) << c.set << " " << out;
    }
    // Lower-case letters stay lower-case with the letter set, upper-case stay upper.
    const std::string letters = scrambled("abcdefghijKLMNOP", 0, 0);
    // The first ten characters of the input are lower-case and the last six upper-case, hence the
    // split at 10.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(std::islower(static_cast<unsigned char>(letters[i]))) << letters;
    for (std::size_t i = 10; i < 16; ++i) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(letters[i]))) << letters;
}

TEST(TextScramble, RevealsFromTheLeftAndRepeatsPerSeedAndStep) {
    // Four letters reveal at 1/8, 3/8, 5/8 and 7/8: at half progress two stay.
    const std::string half = scrambled("ABCD", 0.5, 2);
    EXPECT_EQ(half.substr(0, 2), "AB");
    EXPECT_TRUE(std::all_of(half.begin() + 2, half.end(), [](char c) { return c >= '0' && c <= '9'; })) << half;

    const std::string text(64, 'x');
    const std::string a = scrambled(text, 0.5, 0, true, 3, 11);
    EXPECT_EQ(a, scrambled(text, 0.5, 0, true, 3, 11));
    EXPECT_NE(a, scrambled(text, 0.5, 0, true, 4, 11));
    EXPECT_NE(a, scrambled(text, 0.5, 0, true, 3, 12));
    // About 32 of the 64 letters are revealed at half progress, and a scrambled one can draw 'x'
    // again by chance. The bounds are therefore wide, and merely show that the random order
    // neither keeps nor replaces nearly everything.
    const auto kept = std::count(a.begin(), a.end(), 'x');
    EXPECT_GT(kept, 16);
    EXPECT_LT(kept, 48);
}

TEST(TextScramble, BrokenUtf8StaysByteForByte) {
    const std::string broken = "\xFF\x80\xC3 \xE2\x82";
    // Apart from the space, every byte here is 0x80 or above, so nothing may change although no
    // sequence is complete.
    EXPECT_EQ(scrambled(broken, 0, 1), broken);
    EXPECT_EQ(scrambled(std::string{}, 0, 1), "");
    // The lead byte is the last one in the string, so the scan has to cope with a sequence that
    // ends before its continuation byte.
    EXPECT_EQ(scrambled("a\xC3", 0, 2).substr(1), "\xC3");
}

// A side counts when it follows words or lines and also animates size or a rotation. The result is
// 1 for words, 2 for lines and 0 when neither side counts. With both counting, the in side wins
// because it is looked at last; an in side that does not count leaves the out side's answer
// standing.
TEST(AnimatorGrouping, TheLastMatchingSideOfOutThenInDecides) {
    auto side = [](std::int32_t follower, std::int32_t param) {
        oxta::Side s;
        s.follower = follower;
        s.params[static_cast<std::size_t>(param)].on = true;
        s.params[static_cast<std::size_t>(param)].value = 30;
        return s;
    };
    // Size is switched on here, so it is the missing follower alone that keeps this side from
    // counting.
    const oxta::Side off = side(oxta::FollowNone, oxta::ParamSize);
    struct Case {
        oxta::Side out;
        oxta::Side in;
        std::int32_t grouping;
    };
    const Case cases[] = {
        {off, side(oxta::FollowWord, oxta::ParamRotZ), 1},
        {off, side(oxta::FollowRandomWord, oxta::ParamSize), 1},
        {off, side(oxta::FollowLine, oxta::ParamRotX), 2},
        {off, side(oxta::FollowLetter, oxta::ParamRotY), 0},
        {off, side(oxta::FollowWord, oxta::ParamOpacity), 0},  // no size or rotation
        {side(oxta::FollowLine, oxta::ParamSize), off, 2},
        {side(oxta::FollowLine, oxta::ParamSize), side(oxta::FollowWord, oxta::ParamRotZ), 1},
        {side(oxta::FollowWord, oxta::ParamSize), side(oxta::FollowLetter, oxta::ParamX), 1},
    };
    for (const Case& c : cases) {
        // Setup takes the in side first, while the table lists out before in to match the order of
        // evaluation.
        EXPECT_EQ(animatorGrouping(oxta::Setup{c.in, c.out}), c.grouping) << c.in.follower << " " << c.out.follower;
    }
}

TEST_F(TextContents, SmallLayerGivesStyleColourAndMetrics) {
    Layer layer = textLayer(1, "Hi\nthere");
    layer.contents.push_back(property("text.color", Value{Color{1, 0, 0, 1}}));
    const SceneLayer out = evaluateLayer(text_fixture::projectWith({layer}), ObjectId{1}, Time{});
    EXPECT_EQ(out.kind, SceneKind::text);
    EXPECT_EQ(out.text->style.text, "Hi\nthere");
    EXPECT_EQ(out.text->color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(out.text->ascent, 8);
    // The fixture's characters are 10 wide, so the five letters of "there" make 50. The height is
    // the first line's ascent of 8, 2 below the baseline and 20 for the second line.
    EXPECT_EQ(out.size, (Vec2{50, 8 + 2 + 20}));
    EXPECT_FALSE(out.text->units);
    EXPECT_EQ(out.text->reach, 0);
}

TEST_F(TextContents, AnimatedLayerGetsStatesGroupingAndReach) {
    Layer layer = textLayer(1, "Hi\nthere");
    oxta::Setup setup;
    setup.in.follower = oxta::FollowWord;
    setup.in.params[oxta::ParamRotZ].on = true;
    setup.in.params[oxta::ParamRotZ].value = 30;
    layer.textAnimator = setup;
    const SceneLayer out = evaluateLayer(text_fixture::projectWith({layer}), ObjectId{1}, Time{});
    ASSERT_TRUE(out.text->units);
    // The string has 8 bytes but 7 units: the line break gets no unit, and so no state.
    EXPECT_EQ(out.text->units->chars.size(), 7u);
    EXPECT_EQ(out.text->chars.size(), 7u);
    EXPECT_EQ(out.text->animatorSide, 1);
    // The letters start turned: the reach holds twice the text size.
    ASSERT_NE(out.text->chars[0].rotZ, 0);
    EXPECT_GE(out.text->reach, 2 * 96.0);
}

TEST_F(TextContents, ScrambleEffectsRewriteTheDisplayedText) {
    // The layer property is a percentage, unlike the 0 to 1 progress of scrambleText: 100 below
    // gives the plain text back.
    auto scramble = [](double progress, std::int64_t characters) {
        return effect(4, "oxle.textScramble",
                      {property("textScramble.progress", Value{progress}),
                       property("textScramble.characters", Value{characters})});
    };
    const std::string text = "ab \xC3\xA9";
    const SceneLayer digits =
        evaluateLayer(text_fixture::projectWith({textLayer(1, text, {scramble(0, 2)})}), ObjectId{1}, Time{});
    const std::string& s = digits.text->style.text;
    ASSERT_EQ(s.size(), text.size());
    EXPECT_TRUE(s[0] >= '0' && s[0] <= '9');
    EXPECT_TRUE(s[1] >= '0' && s[1] <= '9');
    EXPECT_EQ(s.substr(2), text.substr(2));

    EXPECT_EQ(evaluateLayer(text_fixture::projectWith({textLayer(1, text, {scramble(100, 2)})}), ObjectId{1}, Time{})
                  .text->style.text,
              text);
    Layer off = textLayer(1, text, {scramble(0, 2)});
    off.effects[0].enabled = false;
    EXPECT_EQ(evaluateLayer(text_fixture::projectWith({off}), ObjectId{1}, Time{}).text->style.text, text);

    // The pattern moves with speed: letters scrambled at speed 15 differ between frames.
    Layer moving = textLayer(1, std::string(32, 'a'), {scramble(0, 0)});
    moving.effects[0].params.push_back(property("textScramble.speed", Value{15.0}));
    const Project project = text_fixture::projectWith({moving});
    EXPECT_NE(evaluateLayer(project, ObjectId{1}, Time{}).text->style.text,
              evaluateLayer(project, ObjectId{1}, seconds(1)).text->style.text);
}

// A wave of amplitude 10 would normally move these letters. On a physics layer the units and the
// four states, one of them for the space, are still built, but the states stay at rest and the
// reach stays 0.
TEST_F(TextContents, PhysicsLayersGetUnitsButKeepTheirStatesWithoutPoses) {
    Layer layer = textLayer(1, "AB C", {effect(3, "oxle.textWave", {property("textWave.amplitude", Value{10.0})})});
    layer.physics = true;
    const SceneLayer out = evaluateLayer(text_fixture::projectWith({layer}), ObjectId{1}, Time{});
    ASSERT_TRUE(out.text->units);
    ASSERT_EQ(out.text->chars.size(), 4u);
    EXPECT_TRUE(std::none_of(out.text->chars.begin(), out.text->chars.end(),
                             [](const oxta::CharState& s) { return s.changed(); }));
    EXPECT_EQ(out.text->reach, 0);
}

TEST_F(TextContents, BrokenUtf8WithEveryEffectStaysInside) {
    oxta::Setup setup;
    setup.in.follower = oxta::FollowLine;
    setup.in.params[oxta::ParamSize].on = true;
    // The text mixes a byte that never occurs in UTF-8, lead bytes cut off by a line break, a
    // space and the end of the string, and a stray continuation byte. The scrambler, the animator
    // and the other effects all have to agree on how these split into units.
    Layer layer = textLayer(1, "\xFF\xC3\n\xE2\x82 A\x80\xF0\x9F",
                            {effect(2, "oxle.textScramble"), effect(3, "oxle.textArc"),
                             effect(4, "oxle.textRandomWords", {property("randomWords.rotation", Value{20.0})}),
                             effect(5, "oxle.textWave"), effect(6, "oxle.textRandomColor")});
    layer.textAnimator = setup;
    const SceneLayer out = evaluateLayer(text_fixture::projectWith({layer}), ObjectId{1}, Time{});
    ASSERT_TRUE(out.text->units);
    EXPECT_EQ(out.text->chars.size(), out.text->units->chars.size());
    // An offset equal to the size would already point past the last byte of the displayed text.
    for (const oxta::UnitChar& c : out.text->units->chars) EXPECT_LT(c.offset, out.text->style.text.size());
}

}  // namespace
}  // namespace oxle::core
