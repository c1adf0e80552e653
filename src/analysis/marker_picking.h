// Choosing composition markers from a music analysis: the user's kinds, a
// sensitivity and a minimum spacing; and each kind's name and colour.
// Pure functions, safe on any thread.
#pragma once

#include "analysis/marker_analysis.h"
#include "core/model/value.h"

#include <array>
#include <cstdint>
#include <vector>

namespace oxle::audio {

// "Kick", "Snare", "Hi-Hat", "Bass", "Beats", "Drops" for kinds 1 to 6, else "".
const char* markerKindName(std::int32_t kind);
// The kind's display colour; opaque white for any other kind.
core::Color markerKindColor(std::int32_t kind);

// kinds is indexed by kind number (index 0 is not read); sensitivity 0 to 1;
// spacing in seconds between kept hits of one kind. Ascending time.
std::vector<Hit> pickMarkers(const MarkerAnalysis& analysis, const std::array<bool, 7>& kinds, double sensitivity,
                             double spacing);

}  // namespace oxle::audio
