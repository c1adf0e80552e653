// Doubles from scripts to integers without undefined behaviour: NaN gives 0,
// values past the range of the integer give its nearest end.
// Pure functions, safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace oxle::expr {

// Cut toward zero.
inline std::int64_t truncToInt64(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is the first double past the range; -2^63 is in it.
    constexpr double kLimit = 9223372036854775808.0;
    if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Rounded half away from zero.
inline std::int64_t roundToInt64(double v) { return truncToInt64(std::round(v)); }

// An id given as a number: cut toward zero; negative and NaN give 0.
inline std::uint64_t idFromNumber(double v) {
    if (!(v > 0)) return 0;
    constexpr double kLimit = 18446744073709551616.0;  // 2^64
    if (v >= kLimit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

}  // namespace oxle::expr
