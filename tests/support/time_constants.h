// Time spans in the core's ticks, for tests that build timelines.
#pragma once

#include <cstdint>

#include "core/model/value.h"

namespace oxle::testing {

inline constexpr std::int64_t kSecond = core::kTicksPerSecond;

}  // namespace oxle::testing
