// Frame counts as hours, minutes, seconds and frames, counted with the rate's
// nominal whole rate (29.97 counts as 30) and no drop-frame rules. Pure
// functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>

#include "core/model/value.h"

namespace oxle::app {

// The nominal whole rate: num / den + 0.5 cut to an integer, at least 1.
std::int64_t nominalRate(core::FrameRate rate);
// Hours, minutes, seconds and frames of a count (a negative one counts as 0).
std::array<std::int64_t, 4> splitTimecode(std::int64_t frames, std::int64_t nominal);
// The parts joined arithmetically, whatever their values; at least 1.
std::int64_t joinTimecode(const std::array<std::int64_t, 4>& parts, std::int64_t nominal);

}  // namespace oxle::app
