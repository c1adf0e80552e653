// The plain value types every record of the model is made of: time, ids,
// vectors, colours, frame rates, ease handles, bezier paths and the property
// value variant. All are copyable and compare member by member; doubles
// compare with ordinary floating-point equality, so a NaN never equals
// anything. Safe to use on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace oxle::core {

// Ticks per second of every time in the model.
constexpr std::int64_t kTicksPerSecond = 705'600'000;

// A time, duration or offset: a signed count of ticks.
struct Time {
    std::int64_t ticks = 0;

    constexpr auto operator<=>(const Time&) const = default;

    constexpr Time& operator+=(Time o) {
        ticks += o.ticks;
        return *this;
    }
    constexpr Time& operator-=(Time o) {
        ticks -= o.ticks;
        return *this;
    }
    friend constexpr Time operator+(Time a, Time b) { return Time{a.ticks + b.ticks}; }
    friend constexpr Time operator-(Time a, Time b) { return Time{a.ticks - b.ticks}; }
    friend constexpr Time operator-(Time a) { return Time{-a.ticks}; }
};

// The id of an item, layer or effect instance; 0 means none.
struct ObjectId {
    std::uint64_t value = 0;

    constexpr auto operator<=>(const ObjectId&) const = default;
};

struct Vec2 {
    double x = 0;
    double y = 0;
    bool operator==(const Vec2&) const = default;
};

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const Vec3&) const = default;
};

// A colour, nominally 0..1 per channel and not clamped; opaque black by default.
struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
    bool operator==(const Color&) const = default;
};

// A rate of num / den frames per second; a rate whose numerator or
// denominator is 0 or below is invalid (see the conversions below).
struct FrameRate {
    std::int32_t num = 30;
    std::int32_t den = 1;
    bool operator==(const FrameRate&) const = default;
};

// One inner control point of a key segment's ease curve, in units of the
// segment: x is the share of its time, y the share of its value change.
struct EaseHandle {
    double x = 0;
    double y = 0;
    bool operator==(const EaseHandle&) const = default;
};

// One vertex of a bezier path; the tangents are offsets from the position,
// z is the depth used by 3D polylines (0 on flat paths).
struct PathVertex {
    double x = 0;
    double y = 0;
    double inX = 0;
    double inY = 0;
    double outX = 0;
    double outY = 0;
    double z = 0;
    bool operator==(const PathVertex&) const = default;
};

// A bezier path. Segment i runs from vertex i to vertex i + 1; a closed path
// has one more segment, from the last vertex back to the first.
struct Path {
    std::vector<PathVertex> v;
    bool closed = false;
    bool operator==(const Path&) const = default;
};

// The value of a property or keyframe. The alternative's index is its
// ValueType; a default Value holds the double 0.
using Value = std::variant<double, Vec2, Color, bool, std::int64_t, std::string, Path>;

enum class ValueType : std::int32_t {
    Float = 0,
    Vec2 = 1,
    Color = 2,
    Bool = 3,
    Enum = 4,
    String = 5,
    Path = 6,
};

// The name of a value type ("float", "vec2", "color", "bool", "enum",
// "string", "path"); any value outside 1..6 gives "float".
std::string_view toString(ValueType type);

// Exact, case-sensitive match of one of the seven names; leaves `type`
// unchanged and returns false for any other text.
bool valueTypeFromString(std::string_view text, ValueType& type);

// Time conversions. Every part of the model converts by these rules.

// Seconds of a time: ticks / 705,600,000 in double precision.
constexpr double toSeconds(Time t) { return static_cast<double>(t.ticks) / static_cast<double>(kTicksPerSecond); }

// The time of a number of seconds, rounded half away from zero. NaN gives 0;
// values beyond the range of Time saturate at its ends.
Time fromSeconds(double seconds);
// A tick count to the nearest tick, halves away from zero, saturated at the
// ends of the range of Time; NaN gives 0. Every conversion of a double to a
// Time goes through it.
Time roundTicks(double ticks);
// a + b and a - b, saturated at the ends of the range: times read from a
// file may be anything, and must never make a reader overflow.
Time saturatingAdd(Time a, Time b);
Time saturatingSub(Time a, Time b);

// Frames per second of a rate; 0 for an invalid rate.
double framesPerSecond(FrameRate rate);

// The time of frame n at a rate: n * den * 705,600,000 / num, truncated
// toward zero, computed without overflow (a result beyond the range of Time
// saturates). An invalid rate gives 0.
Time frameTime(std::int64_t frame, FrameRate rate);

// The length of one frame at a rate, truncated toward zero; 0 for an invalid rate.
Time frameDuration(FrameRate rate);

}  // namespace oxle::core

template <>
struct std::hash<oxle::core::Time> {
    std::size_t operator()(oxle::core::Time t) const noexcept { return std::hash<std::int64_t>{}(t.ticks); }
};

template <>
struct std::hash<oxle::core::ObjectId> {
    std::size_t operator()(oxle::core::ObjectId id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};
