/*
 * Checks the conversions between seconds, frames and integer ticks, and the tagged Value that
 * holds a parameter. Seconds are rounded to ticks while frames are truncated, and both clamp to
 * the 64-bit range. The later tests tie the ValueType numbers to their names and to the order of
 * Value's alternatives, then check equality of values and paths.
 */
#include "core/model/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oxle::core {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(TimeConversion, SecondsRoundHalfAwayFromZero) {
    struct Case {
        const char* label;
        double seconds;
        std::int64_t ticks;
    };
    // The ticks follow from 705,600,000 a second, so 1.5 s gives 1,058,400,000. NaN must give 0,
    // and values out of range must clamp, because casting such a double to a 64-bit integer is
    // undefined in C++.
    const Case cases[] = {
        {"zero", 0.0, 0},
        {"one and a half", 1.5, 1'058'400'000},
        {"minus one and a half", -1.5, -1'058'400'000},
        // 1/1024 s is exactly 689,062.5 ticks: the half rounds away from zero.
        {"half tick up", 1.0 / 1024.0, 689'063},
        {"half tick down", -1.0 / 1024.0, -689'063},
        {"just below half", 0.4 / static_cast<double>(kTicksPerSecond), 0},
        {"just above half", 0.6 / static_cast<double>(kTicksPerSecond), 1},
        {"minus just above half", -0.6 / static_cast<double>(kTicksPerSecond), -1},
        {"frame at 30000/1001", 1001.0 / 30000.0, 23'543'520},
        {"NaN", std::nan(""), 0},
        {"huge", 1e300, kMax},
        {"minus infinity", -std::numeric_limits<double>::infinity(), kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fromSeconds(c.seconds).ticks, c.ticks);
    }
}

TEST(TimeConversion, TicksToSeconds) {
    EXPECT_DOUBLE_EQ(toSeconds(Time{1'058'400'000}), 1.5);
    EXPECT_DOUBLE_EQ(toSeconds(Time{-705'600'000}), -1.0);
    // This tick count has no exact value in seconds as a double, but the error is far below half a
    // tick, so rounding on the way back restores it.
    EXPECT_EQ(fromSeconds(toSeconds(Time{123'456'789})).ticks, 123'456'789);
}

TEST(TimeConversion, FramesToTicks) {
    struct Case {
        const char* label;
        std::int64_t frame;
        FrameRate rate;
        std::int64_t ticks;
    };
    // One frame at 11 per second is 64,145,454.54 ticks; the expected 64,145,454 shows that the
    // fraction is dropped, and the negative case drops it toward zero instead of flooring. A rate
    // whose numerator or denominator is zero or negative gives 0 for any of the frames tried.
    const Case cases[] = {
        {"frame 1 at 30", 1, {30, 1}, 23'520'000},
        {"frame 1 at 29.97", 1, {30000, 1001}, 23'543'520},
        {"frame 150 at 29.97", 150, {30000, 1001}, 3'531'528'000},
        {"frame 1 at 23.976", 1, {24000, 1001}, 29'429'400},
        {"truncates", 1, {11, 1}, 64'145'454},
        {"truncates toward zero", -1, {11, 1}, -64'145'454},
        {"negative frame", -2, {30, 1}, -47'040'000},
        // frame * den * ticks overflows 64 bits although the result fits.
        {"wide intermediate", 300'000'000'000, {30000, 1001}, 7'063'056'000'000'000'000},
        {"saturates", kMax, {30, 1}, kMax},
        {"saturates below", kMin, {30, 1}, kMin},
        {"numerator 0", 5, {0, 1}, 0},
        {"denominator 0", 5, {30, 0}, 0},
        {"negative numerator", 5, {-30, 1}, 0},
        {"negative denominator", 5, {30, -1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(frameTime(c.frame, c.rate).ticks, c.ticks);
    }
}

TEST(TimeConversion, FrameLengthAndRate) {
    EXPECT_EQ(frameDuration({30, 1}).ticks, 23'520'000);
    EXPECT_EQ(frameDuration({30000, 1001}).ticks, 23'543'520);
    EXPECT_EQ(frameDuration({0, 1}).ticks, 0);
    EXPECT_DOUBLE_EQ(framesPerSecond({30000, 1001}), 30000.0 / 1001.0);
    // An unusable rate gives exactly 0, not the infinity or negative number that a plain division
    // would give.
    EXPECT_EQ(framesPerSecond({30, 0}), 0.0);
    EXPECT_EQ(framesPerSecond({-30, 1}), 0.0);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(FrameRate{}, (FrameRate{30, 1}));
}

TEST(ValueType, NamesBothWays) {
    const char* names[] = {"float", "vec2", "color", "bool", "enum", "string", "path"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(toString(static_cast<ValueType>(i)), names[i]);
        // Starting from Path means that, for every name but the last, a lookup that returned true
        // without writing its output would fail the check below.
        ValueType type = ValueType::Path;
        ASSERT_TRUE(valueTypeFromString(names[i], type));
        EXPECT_EQ(static_cast<int>(type), i);
    }
    // Numbers just outside 0 to 6 fall back to the first name.
    EXPECT_EQ(toString(static_cast<ValueType>(7)), "float");
    EXPECT_EQ(toString(static_cast<ValueType>(-1)), "float");
}

TEST(ValueType, UnknownNamesLeaveTheOutputAlone) {
    // Names match whole and by exact case: a capital letter, a trailing space or an empty text is
    // refused.
    for (const char* text : {"Float", "VEC2", "", "integer", "path "}) {
        SCOPED_TRACE(text);
        ValueType type = ValueType::Color;
        EXPECT_FALSE(valueTypeFromString(text, type));
        EXPECT_EQ(type, ValueType::Color);
    }
}

TEST(Value, AlternativesInTypeOrder) {
    // A Value's index is used as its ValueType, so the alternatives and the enumerators must keep
    // the same order; moving one without the other breaks these lines.
    EXPECT_EQ(Value{}.index(), 0u);
    EXPECT_EQ(std::get<double>(Value{}), 0.0);
    EXPECT_EQ(Value{Vec2{}}.index(), static_cast<std::size_t>(ValueType::Vec2));
    EXPECT_EQ(Value{Color{}}.index(), static_cast<std::size_t>(ValueType::Color));
    EXPECT_EQ(Value{true}.index(), static_cast<std::size_t>(ValueType::Bool));
    EXPECT_EQ(Value{std::int64_t{3}}.index(), static_cast<std::size_t>(ValueType::Enum));
    EXPECT_EQ(Value{std::string("a")}.index(), static_cast<std::size_t>(ValueType::String));
    EXPECT_EQ(Value{Path{}}.index(), static_cast<std::size_t>(ValueType::Path));
}

TEST(Value, EqualityNeedsTheSameAlternative) {
    // The number 1 as a double and as an integer sits in different alternatives, so the two are
    // unequal before their contents matter.
    EXPECT_NE(Value{1.0}, Value{std::int64_t{1}});
    EXPECT_NE(Value{true}, Value{1.0});
    EXPECT_EQ((Value{Vec2{1, 2}}), (Value{Vec2{1, 2}}));
    const double nan = std::nan("");
    EXPECT_NE(Value{nan}, Value{nan});
    EXPECT_NE((Value{Color{nan, 0, 0, 1}}), (Value{Color{nan, 0, 0, 1}}));
}

TEST(Path, ComparesVerticesAndClosedFlag) {
    Path a{{PathVertex{1, 2, 0, 0, 0, 0, 0}, PathVertex{3, 4, 0, 0, 0, 0, 0}}, false};
    Path b = a;
    EXPECT_EQ(a, b);
    b.closed = true;
    EXPECT_NE(a, b);
    // Restoring the copy before each change leaves a single difference at a time: the flag, one
    // vertex field, then the vertex count.
    b = a;
    b.v[1].z = 0.5;
    EXPECT_NE(a, b);
    b = a;
    b.v.pop_back();
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace oxle::core
