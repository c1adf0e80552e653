// Distinct pictures and cuts of a video file, from the per-transition change
// measures of the footage analysis: which frames begin a picture that differs
// from the one before, where the shots are cut, and which two pictures a
// footage layer blends at a fractional source frame.
// Thread rule: a FootageAnalysis is a plain value; once published it is
// shared read-only through a pointer to const and may be read on any thread.
// The free functions have no state.
#pragma once

#include <cstdint>
#include <vector>

namespace oxle::ai {

// The two distinct pictures around a fractional source frame and how far the
// blend has moved from the first towards the second (0 to 1).
struct DistinctPair {
    std::int64_t first = 0;
    std::int64_t second = 0;
    double blend = 0;
};

struct FootageAnalysis {
    std::int64_t frames = 0;              // transitions + 1
    std::vector<float> changes;           // per transition j (frame j to j + 1)
    std::vector<float> peakChanges;       // per transition, a high-percentile cell change
    std::vector<float> histogramChanges;  // per transition, 0 to 1
    std::vector<std::int64_t> distinct;   // ascending first frames of distinct pictures, from 0
    std::vector<std::uint8_t> cuts;       // per transition, 1 where a cut lies

    DistinctPair distinctAt(double position) const;
    // A cut lies between frames a and b (in either order).
    bool cutBetween(std::int64_t a, std::int64_t b) const;
};

// Distinct pictures and cuts from the change series; peakChanges of another
// length is replaced by changes. histogramChanges stays empty.
FootageAnalysis analyseChanges(std::vector<float> changes, std::vector<float> peakChanges);

// The thresholds findCuts uses at a sensitivity (0 to 1, 0.5 the middle).
struct CutThresholds {
    float floor = 0;
    float factor = 0;
};
CutThresholds cutThresholds(double sensitivity);

// The first frame of every new shot, ascending; proposals closer than minGap
// to the last listed one keep only the stronger.
std::vector<std::int64_t> findCuts(const FootageAnalysis& analysis, double sensitivity, std::int64_t minGap);

}  // namespace oxle::ai
