/*
 * Converts between frame counts and time parts, using the whole rate from nominalRate as the
 * divisor.
 */
#include "app/state/timecode.h"

#include <algorithm>

namespace oxle::app {

// An invalid rate gives 1, so the result can always serve as a divisor.
std::int64_t nominalRate(core::FrameRate rate) {
    if (rate.den <= 0 || rate.num <= 0) return 1;
    const auto n = static_cast<std::int64_t>(static_cast<double>(rate.num) / rate.den + 0.5);
    return std::max<std::int64_t>(n, 1);
}

// Needs n of at least 1. At n = 30, 3725 frames give 0, 2, 4, 5.
std::array<std::int64_t, 4> splitTimecode(std::int64_t frames, std::int64_t n) {
    const std::int64_t f = std::max<std::int64_t>(frames, 0);
    return {f / (n * 3600), f / (n * 60) % 60, f / n % 60, f % n};
}

// Inverse of the split for counts from 1 up: 5 + 30 * (2 * 60 + 4) = 3725, while all zeros give 1.
std::int64_t joinTimecode(const std::array<std::int64_t, 4>& parts, std::int64_t n) {
    const std::int64_t joined = parts[3] + n * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    return std::max<std::int64_t>(joined, 1);
}

}  // namespace oxle::app
