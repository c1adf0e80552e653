/*
 * Checks how analysed hits are narrowed down to the markers shown, using hand-written hit lists
 * instead of sound. pickMarkers takes the hits, a flag per kind, a sensitivity that sets the
 * strength thresholds and a minimum spacing; the tests vary one of these at a time. The name and
 * colour lookups are checked for known and unknown kinds.
 */
#include "analysis/marker_picking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace oxle::audio;
using oxle::core::Color;

// The index is the kind itself, so slot 0 belongs to no marker kind. Indexing is unchecked: pass 0
// to 6.
std::array<bool, 7> only(std::initializer_list<int> kinds) {
    std::array<bool, 7> flags{};
    for (const int k : kinds) flags[static_cast<std::size_t>(k)] = true;
    return flags;
}

TEST(MarkerKinds, NamesAndColours) {
    const char* names[] = {"Kick", "Snare", "Hi-Hat", "Bass", "Beats", "Drops"};
    for (int k = 1; k <= 6; ++k) EXPECT_STREQ(markerKindName(k), names[k - 1]);
    EXPECT_EQ(markerKindColor(1), (Color{0.95, 0.27, 0.27, 1}));
    EXPECT_EQ(markerKindColor(4), (Color{0.66, 0.42, 1.0, 1}));
    EXPECT_EQ(markerKindColor(6), (Color{0.3, 0.86, 0.43, 1}));
    // Kinds just outside 1 to 6 get an empty name and opaque white.
    for (const int k : {0, 7, -1}) {
        SCOPED_TRACE(k);
        EXPECT_STREQ(markerKindName(k), "");
        EXPECT_EQ(markerKindColor(k), (Color{1, 1, 1, 1}));
    }
}

TEST(PickMarkers, ThresholdsFollowTheSensitivity) {
    MarkerAnalysis a;
    // A hit is written as time, kind, strength. The pairs straddle each threshold, and a strength
    // equal to the threshold is kept.
    a.hits = {{1, 1, 0.6}, {2, 1, 0.5999}, {3, 2, 0.6},  {4, 3, 0.59},  {5, 4, 0.61},
              {6, 5, 0.0}, {7, 5, -0.1},   {8, 6, 1.25}, {9, 6, 1.2499}};
    // Half sensitivity lies midway between the end values tested below: (1 + 0.2) / 2 = 0.6 for
    // instruments and (2 + 0.5) / 2 = 1.25 for drops. Beats need at least 0.
    const std::vector<Hit> half = pickMarkers(a, only({1, 2, 3, 4, 5, 6}), 0.5, 0);
    std::vector<double> times;
    for (const Hit& h : half) times.push_back(h.time);
    EXPECT_EQ(times, (std::vector<double>{1, 3, 5, 6, 8}));

    struct Case {
        double sensitivity;
        double kickThreshold;
        double dropThreshold;
    };
    // Sensitivity is clamped to 0 to 1, so -3 acts as 0 and 7 as 1.
    for (const Case c : {Case{-3, 1, 2}, Case{7, 0.2, 0.5}, Case{0, 1, 2}, Case{1, 0.2, 0.5}}) {
        SCOPED_TRACE(c.sensitivity);
        MarkerAnalysis edge;
        edge.hits = {{1, 1, c.kickThreshold},
                     {2, 1, c.kickThreshold - 1e-9},
                     {3, 6, c.dropThreshold},
                     {4, 6, c.dropThreshold - 1e-9}};
        const std::vector<Hit> kept = pickMarkers(edge, only({1, 6}), c.sensitivity, 0);
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0].time, 1);
        EXPECT_EQ(kept[1].time, 3);
    }
}

TEST(PickMarkers, SpacingKeepsTheStrongerOfCloseHitsOfOneKind) {
    MarkerAnalysis a;
    a.hits = {{1.00, 1, 2}, {1.10, 1, 3}, {1.10, 2, 1}, {1.14, 2, 2}};
    struct Case {
        double spacing;
        std::vector<double> times;
    };
    const Case cases[] = {
        {0.13, {1.10, 1.14}},           // kicks: the stronger only; snares likewise
        {0.05, {1.00, 1.10, 1.14}},     // the kicks are far enough apart, the snares not
        {0, {1.00, 1.10, 1.10, 1.14}},  // all above the threshold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        std::vector<double> times;
        // Full sensitivity puts the threshold at 0.2, so all four hits pass it and the spacing
        // alone decides. At 0.13 the kicks, 0.10 apart, leave the one of strength 3.
        for (const Hit& h : pickMarkers(a, only({1, 2}), 1, c.spacing)) times.push_back(h.time);
        EXPECT_EQ(times, c.times);
    }
    // A kick and a snare at one time both stay.
    MarkerAnalysis same;
    same.hits = {{2, 1, 1}, {2, 2, 1}};
    EXPECT_EQ(pickMarkers(same, only({1, 2}), 1, 0.5).size(), 2u);
}

TEST(PickMarkers, NoFlagsGiveNothingAndIndexZeroIsIgnored) {
    MarkerAnalysis a;
    a.hits = {{1, 0, 5}, {2, 1, 5}, {3, 5, 1.5}};
    EXPECT_TRUE(pickMarkers(a, only({}), 0.5, 0).empty());
    // Even with its flag set, the strong hit of kind 0 is not returned.
    EXPECT_TRUE(pickMarkers(a, only({0}), 0.5, 0).empty());
    const std::vector<Hit> beats = pickMarkers(a, only({0, 5}), 0.5, 0);
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_EQ(beats[0].kind, 5);
}

}  // namespace
