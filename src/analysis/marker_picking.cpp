/*
 * Filters an analysis down to the markers a user wants. pickMarkers handles each enabled kind by
 * itself: it drops hits under a threshold set by the sensitivity, then keeps the strongest ones
 * that respect the spacing, and finally merges the kinds by time. Names and colours come from one
 * table.
 */
#include "analysis/marker_picking.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>

namespace oxle::audio {
namespace {

struct KindStyle {
    const char* name;
    core::Color color;
};

// Indexed by kind - 1, so the order must follow the kind numbers.
constexpr std::array<KindStyle, 6> kKinds{{
    {"Kick", {0.95, 0.27, 0.27, 1}},
    {"Snare", {1.0, 0.58, 0.16, 1}},
    {"Hi-Hat", {1.0, 0.86, 0.22, 1}},
    {"Bass", {0.66, 0.42, 1.0, 1}},
    {"Beats", {0.3, 0.52, 1.0, 1}},
    {"Drops", {0.3, 0.86, 0.43, 1}},
}};

const KindStyle* styleOf(std::int32_t kind) {
    if (kind < 1 || kind > static_cast<std::int32_t>(kKinds.size())) return nullptr;
    return &kKinds[static_cast<std::size_t>(kind - 1)];
}

// At s = 0.5 kicks to bass need 0.6 and drops 1.25. Beats have strengths from 1 up, so 0 lets them
// all through.
double threshold(std::int32_t kind, double s) {
    constexpr std::int32_t kBeats = 5;
    constexpr std::int32_t kDrops = 6;
    if (kind == kBeats) return 0;
    if (kind == kDrops) return 2 - 1.5 * s;
    return 1 - 0.8 * s;
}

}  // namespace

const char* markerKindName(std::int32_t kind) {
    const KindStyle* style = styleOf(kind);
    return style ? style->name : "";
}

core::Color markerKindColor(std::int32_t kind) {
    const KindStyle* style = styleOf(kind);
    return style ? style->color : core::Color{1, 1, 1, 1};
}

std::vector<Hit> pickMarkers(const MarkerAnalysis& analysis, const std::array<bool, 7>& kinds, double sensitivity,
                             double spacing) {
    // clamp would pass a NaN on, and comparisons with a NaN threshold are false.
    const double s = std::isnan(sensitivity) ? 0.0 : std::clamp(sensitivity, 0.0, 1.0);
    std::vector<Hit> result;
    for (std::int32_t kind = 1; kind <= 6; ++kind) {
        if (!kinds[static_cast<std::size_t>(kind)]) continue;
        const double least = threshold(kind, s);
        std::vector<Hit> strong;
        for (const Hit& h : analysis.hits) {
            if (h.kind == kind && h.strength >= least) strong.push_back(h);
        }
        std::stable_sort(strong.begin(), strong.end(),
                         [](const Hit& a, const Hit& b) { return a.strength > b.strength; });
        std::set<double> kept;  // times of the kind's hits kept so far
        for (const Hit& h : strong) {
            const auto after = kept.lower_bound(h.time);
            // The nearest kept time on each side is enough to check. With spacing 0.25 and times
            // 1.0, 1.1 and 1.3 of strengths 2, 1 and 3, 1.3 and 1.0 stay and 1.1 goes. A gap of
            // exactly spacing is allowed.
            const bool crowded = (after != kept.end() && *after - h.time < spacing) ||
                                 (after != kept.begin() && h.time - *std::prev(after) < spacing);
            if (crowded) continue;
            kept.insert(h.time);
            result.push_back(h);
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Hit& a, const Hit& b) { return a.time < b.time; });
    return result;
}

}  // namespace oxle::audio
