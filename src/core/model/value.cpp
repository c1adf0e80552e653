/*
 * Turns value types into names and back, and converts seconds, ticks and frame counts into Time.
 * Conversions saturate at the ends of the 64-bit tick range instead of wrapping. Doubles go
 * through roundTicks, which rounds, while frame times use 128-bit integers and truncate.
 */
#include "core/model/value.h"

#include <array>
#include <cmath>
#include <limits>

namespace oxle::core {

namespace {

__extension__ using Int128 = __int128;

// Position i is the name of ValueType i; both lookups cast between the two, so the order must
// follow the enum.
constexpr std::array<std::string_view, 7> kValueTypeNames{
    "float", "vec2", "color", "bool", "enum", "string", "path",
};

// The range is tested while the count is still 128 bits wide; narrowing first would lose the
// excess.
Time saturated(Int128 ticks) {
    constexpr Int128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr Int128 hi = std::numeric_limits<std::int64_t>::max();
    if (ticks < lo) return Time{std::numeric_limits<std::int64_t>::min()};
    if (ticks > hi) return Time{std::numeric_limits<std::int64_t>::max()};
    return Time{static_cast<std::int64_t>(ticks)};
}

bool validRate(FrameRate rate) { return rate.num > 0 && rate.den > 0; }

}  // namespace

std::string_view toString(ValueType type) {
    const auto index = static_cast<std::int32_t>(type);
    if (index < 1 || index > 6) return kValueTypeNames[0];
    return kValueTypeNames[static_cast<std::size_t>(index)];
}

bool valueTypeFromString(std::string_view text, ValueType& type) {
    for (std::size_t i = 0; i < kValueTypeNames.size(); ++i) {
        if (kValueTypeNames[i] == text) {
            type = static_cast<ValueType>(i);
            return true;
        }
    }
    return false;
}

Time fromSeconds(double seconds) { return roundTicks(seconds * static_cast<double>(kTicksPerSecond)); }

Time roundTicks(double ticks) {
    if (std::isnan(ticks)) return Time{};
    // The cast below truncates toward zero, so moving half a tick outward rounds: 2.5 becomes 3
    // and -2.5 becomes -3.
    const double rounded = ticks >= 0 ? ticks + 0.5 : ticks - 0.5;
    // 2^63 is exact in a double; anything at or beyond it cannot be held.
    constexpr double kLimit = 9223372036854775808.0;
    if (rounded >= kLimit) return Time{std::numeric_limits<std::int64_t>::max()};
    if (rounded <= -kLimit) return Time{std::numeric_limits<std::int64_t>::min()};
    return Time{static_cast<std::int64_t>(rounded)};
}

Time saturatingAdd(Time a, Time b) {
    std::int64_t result = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a.ticks, b.ticks, &result)) {
        return Time{b.ticks > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min()};
    }
    return Time{result};
}

Time saturatingSub(Time a, Time b) {
    std::int64_t result = 0;
    // A difference overflows only when the signs differ; a negative b means the result was too
    // large.
    if (__builtin_sub_overflow(a.ticks, b.ticks, &result)) {
        return Time{b.ticks < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min()};
    }
    return Time{result};
}

double framesPerSecond(FrameRate rate) {
    if (!validRate(rate)) return 0;
    return static_cast<double>(rate.num) / static_cast<double>(rate.den);
}

Time frameTime(std::int64_t frame, FrameRate rate) {
    if (!validRate(rate)) return Time{};
    // |frame * den * ticks| < 2^63 * 2^31 * 2^30, well inside 128 bits.
    const Int128 product = static_cast<Int128>(frame) * rate.den * kTicksPerSecond;
    // Dividing last truncates only once: frame 1 at 30000/1001 gives 1001 * 705,600,000 / 30000 =
    // 23,543,520 ticks.
    return saturated(product / rate.num);
}

Time frameDuration(FrameRate rate) { return frameTime(1, rate); }

}  // namespace oxle::core
