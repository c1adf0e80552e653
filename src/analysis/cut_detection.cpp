/*
 * Judges each transition between frames by comparing its change with those around it.
 * analyseChanges does this once with fixed limits to fill the distinct pictures and cut marks,
 * while findCuts scores the stored series again with limits that follow a sensitivity. Both take
 * medians of nearby values through a scratch vector that is reused between calls. Transition i
 * lies between frames i and i + 1, so a picture or shot found at transition i begins at frame i +
 * 1. The two member functions then answer queries from the stored lists.
 */
#include "analysis/cut_detection.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace oxle::ai {

namespace {

// The values of s over [lo, hi] without index skip, gathered into scratch.
// Returns false when none is there.
bool gather(const std::vector<float>& s, std::int64_t lo, std::int64_t hi, std::int64_t skip,
            std::vector<float>& scratch) {
    // Callers clamp lo and hi to the series. A window past either end has lo > hi and gathers
    // nothing; a skip of -1 leaves nothing out.
    scratch.clear();
    for (std::int64_t k = lo; k <= hi; ++k)
        if (k != skip) scratch.push_back(s[static_cast<std::size_t>(k)]);
    return !scratch.empty();
}

// The element that would stand at `index` if scratch were sorted ascending.
float selectAt(std::vector<float>& scratch, std::size_t index) {
    const auto nth = scratch.begin() + static_cast<std::ptrdiff_t>(index);
    // Partly reorders scratch, so it has to be gathered afresh for each window. The index must be
    // below its size.
    std::nth_element(scratch.begin(), nth, scratch.end());
    return *nth;
}

// The upper median of s over [lo, hi] without skip; nothing for an empty window.
std::optional<float> windowMedian(const std::vector<float>& s, std::int64_t lo, std::int64_t hi, std::int64_t skip,
                                  std::vector<float>& scratch) {
    if (!gather(s, lo, hi, skip, scratch)) return std::nullopt;
    // Of the four values 1, 2, 3 and 4 this takes index 2, which is 3.
    return selectAt(scratch, scratch.size() / 2);
}

// How strongly transition i of s stands out from its neighbours on both
// sides; 0 when it does not pass the thresholds.
float cutScore(const std::vector<float>& s, std::int64_t i, CutThresholds t, std::vector<float>& scratch) {
    // Looks at up to six transitions on each side, and a side cut off by the end of the series
    // counts as missing. Steady motion on one side raises only hi, which has the milder factor, so
    // a cut between a still shot and a moving one can still pass.
    constexpr std::int64_t kSide = 6;
    constexpr float kNeighbourFactor = 1.8f;
    const auto length = static_cast<std::int64_t>(s.size());
    const auto before = windowMedian(s, std::max<std::int64_t>(i - kSide, 0), i - 1, -1, scratch);
    const auto after = windowMedian(s, i + 1, std::min(i + kSide, length - 1), -1, scratch);
    // A lone transition has nothing to be compared with and is not scored.
    if (!before && !after) return 0;
    float lo = 0;
    float hi = 0;
    if (before && after) {
        lo = std::min(*before, *after);
        hi = std::max(*before, *after);
    } else {
        lo = hi = before ? *before : *after;
    }
    const float value = s[static_cast<std::size_t>(i)];
    // With floor 0.25, factor 5 and side medians 0.05 and 0.2, the value must exceed the larger of
    // 0.25 and 0.36, so 0.5 passes and 0.3 does not.
    return value > t.floor && value > std::max(lo * t.factor, hi * kNeighbourFactor) ? value : 0.0f;
}

}  // namespace

FootageAnalysis analyseChanges(std::vector<float> changes, std::vector<float> peakChanges) {
    constexpr std::int64_t kMedianSide = 6;
    constexpr std::int64_t kPeakSide = 8;
    constexpr double kPeakPercentile = 0.85;
    constexpr float kMinChange = 0.002f;
    constexpr float kPeakShare = 0.3f;
    constexpr float kCutChange = 0.25f;
    constexpr float kCutFactor = 5.0f;

    const auto n = static_cast<std::int64_t>(changes.size());
    if (peakChanges.size() != changes.size()) peakChanges = changes;

    FootageAnalysis a;
    a.frames = n + 1;
    a.cuts.assign(static_cast<std::size_t>(n), 0);
    // Frame 0 begins a picture by definition, so the list is not empty even without transitions.
    a.distinct = {0};

    std::vector<float> scratch;
    scratch.reserve(2 * kPeakSide);
    for (std::int64_t j = 0; j < n; ++j) {
        const auto at = static_cast<std::size_t>(j);
        const auto med = windowMedian(changes, std::max<std::int64_t>(j - kMedianSide, 0),
                                      std::min(j + kMedianSide, n - 1), j, scratch);
        float p85 = 0;
        if (gather(peakChanges, std::max<std::int64_t>(j - kPeakSide, 0), std::min(j + kPeakSide, n - 1), j, scratch)) {
            const std::size_t m = scratch.size();
            // The 85th percentile of the neighbouring peaks. A full window has 16 values, so index
            // 13 is taken; the limit m - 1 keeps the index inside the window.
            p85 =
                selectAt(scratch, std::min(m - 1, static_cast<std::size_t>(kPeakPercentile * static_cast<double>(m))));
        }
        // The change must be above the noise limit and its peak at least 0.3 of what is usual
        // nearby. In footage that repeats frames, small coding differences on a repeat therefore
        // do not count as a new picture.
        if (changes[at] > kMinChange && peakChanges[at] >= kPeakShare * p85) a.distinct.push_back(j + 1);
        // Beside a median of 0.05 a change must exceed both 0.25 and 5 * 0.05, so 0.3 marks a cut.
        // Without neighbours there is no median and no cut.
        if (med && changes[at] > kCutChange && changes[at] > kCutFactor * *med) a.cuts[at] = 1;
    }
    // Moved only now, because the loop reads both series.
    a.changes = std::move(changes);
    a.peakChanges = std::move(peakChanges);
    return a;
}

CutThresholds cutThresholds(double sensitivity) {
    constexpr double kFloorBase = 2.4;
    constexpr double kFloor = 0.25;
    constexpr double kFactorBase = 1.6;
    // The middle sensitivity gives p = 0 and leaves 0.25 and 5 as they are. Sensitivity 0 gives p
    // = 1, so 0.6 and 8; sensitivity 1 gives p = -1, so about 0.104 and 3.125.
    constexpr double kFactor = 5;
    // NaN counts as below 0, like any other value outside the range.
    const double p = !(sensitivity >= 0) ? 1.0 : (0.5 - std::min(sensitivity, 1.0)) * 2;
    return {static_cast<float>(std::pow(kFloorBase, p) * kFloor),
            static_cast<float>(std::pow(kFactorBase, p) * kFactor)};
}

std::vector<std::int64_t> findCuts(const FootageAnalysis& analysis, double sensitivity, std::int64_t minGap) {
    const CutThresholds t = cutThresholds(sensitivity);
    const auto n = static_cast<std::int64_t>(analysis.changes.size());
    const auto histogramCount = static_cast<std::int64_t>(analysis.histogramChanges.size());
    std::vector<std::int64_t> found;
    std::vector<float> scratch;
    float lastScore = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        float score = cutScore(analysis.changes, i, t, scratch);
        // The stronger of the two measures counts, so a cut between shots of similar layout or of
        // similar tones can be found by the other one.
        if (i < histogramCount) score = std::max(score, cutScore(analysis.histogramChanges, i, t, scratch));
        if (!(score > 0)) continue;
        const std::int64_t frame = i + 1;
        if (found.empty() || frame - found.back() >= minGap) {
            // The start of the footage counts as a shot boundary too, so the first cut must lie at
            // least minGap frames in.
            if (frame >= minGap) {
                found.push_back(frame);
                lastScore = score;
            }
        } else if (score > lastScore) {
            // With minGap 10, a cut at 30 scored 0.4 gives way to one at 35 scored 0.7, and later
            // gaps are measured from 35. On equal scores the earlier frame stays.
            found.back() = frame;
            lastScore = score;
        }
    }
    return found;
}

DistinctPair FootageAnalysis::distinctAt(double position) const {
    // Far beyond any real frame count, yet safe to turn into an integer.
    constexpr double kLimit = 9.0e15;
    constexpr double kEpsilon = 1e-6;
    constexpr std::int64_t kLongHold = 6;
    if (!std::isfinite(position)) position = 0;
    position = std::clamp(position, -kLimit, kLimit);
    if (distinct.empty()) {
        const auto f = static_cast<std::int64_t>(std::floor(position));
        return {f, f, 0};
    }
    // The small addition lets a position such as 4.9999999, meant as 5, select frame 5. The blend
    // may then fall just below 0, which the clamp below corrects.
    const auto k = static_cast<std::int64_t>(std::floor(position + kEpsilon));
    const auto after = std::upper_bound(distinct.begin(), distinct.end(), k);
    const std::size_t i = after == distinct.begin() ? 0 : static_cast<std::size_t>(after - distinct.begin() - 1);
    DistinctPair r;
    r.first = distinct[i];
    // After the last distinct picture both ends are the same and the blend stays 0.
    r.second = i + 1 < distinct.size() ? distinct[i + 1] : r.first;
    const std::int64_t span = r.second - r.first;
    if (span < 1) return r;
    // A long hold blends only during its last frame: for pictures at 10 and 20, position 15 gives
    // 0 and 19.5 gives 0.5. Short spans blend evenly, so for 10 and 14 position 11 gives 0.25.
    const double blend = span > kLongHold ? position - static_cast<double>(r.second - 1)
                                          : (position - static_cast<double>(r.first)) / static_cast<double>(span);
    r.blend = std::clamp(blend, 0.0, 1.0);
    return r;
}

bool FootageAnalysis::cutBetween(std::int64_t a, std::int64_t b) const {
    if (std::max(a, b) <= 0) return false;
    const std::int64_t from = std::max<std::int64_t>(std::min(a, b), 0);
    // Frames 3 and 5 are separated by transitions 3 and 4, hence the - 1. Equal frames leave an
    // empty range and give false, and frames beyond the series are cut off at its last transition.
    const std::int64_t to = std::min(std::max(a, b) - 1, static_cast<std::int64_t>(cuts.size()) - 1);
    for (std::int64_t t = from; t <= to; ++t)
        if (cuts[static_cast<std::size_t>(t)] == 1) return true;
    return false;
}

}  // namespace oxle::ai
