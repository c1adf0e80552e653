/*
 * Checks the arithmetic behind cuts and distinct pictures on hand-made change values, with no
 * video involved. analyseChanges turns the values into a FootageAnalysis; distinctAt and
 * cutBetween then answer questions about positions, and findCuts picks cut frames by sensitivity
 * and least gap. Throughout, entry j describes the step from frame j to frame j + 1, so n values
 * mean n + 1 frames and a change at j shows up as frame j + 1.
 */
#include "analysis/cut_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace oxle::ai {
namespace {

// n transitions: every odd one changes by `change`, every even one not at
// all, so each picture is shown twice.
std::vector<float> everySecond(int n, float change) {
    std::vector<float> s(static_cast<std::size_t>(n), 0.0f);
    // Transition 1 leads to frame 2, so new pictures start at the even frames.
    for (int j = 1; j < n; j += 2) s[static_cast<std::size_t>(j)] = change;
    return s;
}

void expectPair(const FootageAnalysis& a, double position, DistinctPair want) {
    // Adds the position to a failure message, since one test calls this many times in a row.
    SCOPED_TRACE(position);
    const DistinctPair got = a.distinctAt(position);
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.second, want.second);
    EXPECT_DOUBLE_EQ(got.blend, want.blend);
}

TEST(CutDetection, OneFrameHasOnePictureAndNoCuts) {
    const FootageAnalysis a = analyseChanges({}, {});
    EXPECT_EQ(a.frames, 1);
    EXPECT_EQ(a.distinct, std::vector<std::int64_t>{0});
    EXPECT_TRUE(a.cuts.empty());
    expectPair(a, 0.4, {0, 0, 0});
    EXPECT_FALSE(a.cutBetween(0, 10));
    EXPECT_TRUE(findCuts(a, 0.5, 1).empty());
}

TEST(CutDetection, PicturesChangingEverySecondFrame) {
    // Twenty transitions make frames 0 to 20, with eleven distinct pictures at 0, 2, up to 20.
    const FootageAnalysis a = analyseChanges(everySecond(20, 0.05f), everySecond(20, 0.1f));
    EXPECT_EQ(a.frames, 21);
    std::vector<std::int64_t> want;
    for (int f = 0; f <= 20; f += 2) want.push_back(f);
    EXPECT_EQ(a.distinct, want);
    EXPECT_EQ(a.cuts, std::vector<std::uint8_t>(20, 0));
    // Halfway through the gap: (3 - 2) / (4 - 2) = 0.5.
    expectPair(a, 3.0, {2, 4, 0.5});
    expectPair(a, 2.0, {2, 4, 0});
    expectPair(a, 3.9999999, {4, 6, 0});  // within a millionth of frame 4 counts as 4
    expectPair(a, -3.0, {0, 2, 0});
    // Past the last picture there is nothing to blend towards, so both ends are 20.
    expectPair(a, 20.7, {20, 20, 0});
    // Not a number or beyond any frame: a valid pair, no crash.
    expectPair(a, std::nan(""), {0, 2, 0});
    // Infinity is treated like a non-number and goes to the start, whereas the huge finite value
    // below is clamped to the end.
    expectPair(a, std::numeric_limits<double>::infinity(), {0, 2, 0});
    expectPair(a, 1e300, {20, 20, 0});
}

TEST(CutDetection, LongHoldBlendsOnlyOverItsLastFrame) {
    // Every frame new up to 20, held until 30, then new again.
    std::vector<float> changes(40, 0.05f);
    // Transitions 20 to 28 are still, so frames 21 to 29 repeat frame 20 and transition 29 brings
    // in frame 30.
    for (int j = 20; j < 29; ++j) changes[static_cast<std::size_t>(j)] = 0;
    const FootageAnalysis a = analyseChanges(changes, changes);
    EXPECT_EQ(a.distinct[20], 20);
    EXPECT_EQ(a.distinct[21], 30);
    expectPair(a, 25, {20, 30, 0});
    // The blend runs from 29 to 30 instead of over the whole hold, which would have given 0.95
    // here.
    expectPair(a, 29.5, {20, 30, 0.5});
    expectPair(a, 19.25, {19, 20, 0.25});
}

TEST(CutDetection, DistinctNeedsChangeAndPeakAgainstItsNeighbours) {
    std::vector<float> changes(30, 0.05f);
    std::vector<float> peaks(30, 0.1f);
    changes[5] = 0.002f;  // not above the least change
    peaks[10] = 0.02f;    // below 0.3 of the neighbours' 85th percentile
    // The neighbours' percentile is 0.1, so the limit is 0.03: 0.031 passes and the 0.02 above
    // does not.
    peaks[20] = 0.031f;   // just above 0.3 of it counts
    const FootageAnalysis a = analyseChanges(changes, peaks);
    std::vector<std::int64_t> want{0};
    // Frames 6 and 11 follow the weakened transitions 5 and 10, so they count as repeats. Frame 21
    // stays in.
    for (std::int64_t f = 1; f <= 30; ++f)
        if (f != 6 && f != 11) want.push_back(f);
    EXPECT_EQ(a.distinct, want);
    EXPECT_EQ(a.peakChanges, peaks);
}

TEST(CutDetection, PeakChangesOfAnotherLengthAreTheChanges) {
    const std::vector<float> changes{0.1f, 0.0f, 0.3f};
    // One peak cannot be matched to three transitions, so the whole list is replaced by the
    // changes instead of being padded.
    const FootageAnalysis a = analyseChanges(changes, {0.5f});
    EXPECT_EQ(a.peakChanges, changes);
    EXPECT_EQ(a.changes, changes);
    EXPECT_TRUE(a.histogramChanges.empty());
}

TEST(CutDetection, HardCutAmongSmallChanges) {
    struct Case {
        const char* label;
        float change;
        float neighbours;
        bool cut;
    };
    // A cut must exceed 0.25 and also five times its neighbours. With neighbours at 0.07 that
    // second limit is 0.35, so 0.3 fails and 0.36 passes.
    const Case cases[] = {
        {"hard cut after a still frame", 0.6f, 0.01f, true}, {"never at or below 0.25", 0.2f, 0.0f, false},
        {"0.25 itself is not a cut", 0.25f, 0.0f, false},    {"not five times the neighbours", 0.3f, 0.07f, false},
        {"just above five times", 0.36f, 0.07f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<float> changes(21, c.neighbours);
        changes[10] = c.change;
        const FootageAnalysis a = analyseChanges(changes, changes);
        std::vector<std::uint8_t> want(21, 0);
        want[10] = c.cut ? 1 : 0;
        EXPECT_EQ(a.cuts, want);
    }
}

TEST(CutDetection, CutBetweenInEitherOrderAndInsideTheCuts) {
    FootageAnalysis a = analyseChanges(std::vector<float>(10, 0.0f), {});
    // Set by hand, because the all-zero changes produce no cuts and the test is about the lookup
    // alone.
    a.cuts[4] = 1;  // between frames 4 and 5
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t a, b;
        bool cut;
    };
    // The cut counts when the lower frame is at most 4 and the higher at least 5. The kMin to kMax
    // range is wider than 64 bits can express, so the width must not be computed by subtraction.
    const Case cases[] = {{3, 7, true},        {7, 3, true},       {5, 5, false},  {4, 4, false},
                          {4, 5, true},        {5, 100, false},    {-10, 5, true}, {100, 200, false},
                          {kMin, kMin, false}, {kMin, kMax, true}, {0, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(a.cutBetween(c.a, c.b), c.cut);
    }
}

TEST(CutDetection, ThresholdsFollowTheSensitivity) {
    struct Case {
        double sensitivity;
        float floor, factor;
    };
    // Sensitivity 0.5 gives 0.25 and 5. At 0 these grow by 2.4 and 1.6 to 0.6 and 8, and at 1 they
    // shrink by the same ratios. Values outside 0 to 1 are clamped, and a non-number acts as 0.
    const Case cases[] = {{1, 0.25f / 2.4f, 3.125f}, {0, 0.6f, 8},           {0.5, 0.25f, 5}, {-1, 0.6f, 8},
                          {7, 0.25f / 2.4f, 3.125f}, {std::nan(""), 0.6f, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        const CutThresholds t = cutThresholds(c.sensitivity);
        EXPECT_FLOAT_EQ(t.floor, c.floor);
        EXPECT_FLOAT_EQ(t.factor, c.factor);
    }
    EXPECT_NEAR(cutThresholds(1).floor, 0.104, 0.0005);
}

TEST(CutDetection, FindCutsKeepsTheStrongerOfTwoCloseChanges) {
    struct Case {
        float first, second;
        std::int64_t want;
    };
    // The candidates are frames 15 and 19, four apart. A gap of 10 leaves room for one, the
    // stronger in either order, while a gap of 2 keeps both.
    for (const Case& c : {Case{0.5f, 0.8f, 19}, Case{0.8f, 0.5f, 15}}) {
        std::vector<float> changes(40, 0.01f);
        changes[14] = c.first;
        changes[18] = c.second;
        const FootageAnalysis a = analyseChanges(changes, changes);
        EXPECT_EQ(findCuts(a, 0.5, 10), std::vector<std::int64_t>{c.want});
        EXPECT_EQ(findCuts(a, 0.5, 2), (std::vector<std::int64_t>{15, 19}));
    }
}

TEST(CutDetection, FindCutsSkipsFramesBeforeTheGap) {
    std::vector<float> changes(40, 0.01f);
    changes[3] = 0.9f;
    changes[25] = 0.9f;
    const FootageAnalysis a = analyseChanges(changes, changes);
    // Frame 4 is closer to the start than the gap of 10, so it is skipped despite its strength.
    // With a gap of 4 it is just far enough in.
    EXPECT_EQ(findCuts(a, 0.5, 10), std::vector<std::int64_t>{26});
    EXPECT_EQ(findCuts(a, 0.5, 4), (std::vector<std::int64_t>{4, 26}));
}

TEST(CutDetection, HigherSensitivityFindsMoreCuts) {
    std::vector<float> changes(40, 0.02f);
    changes[10] = 0.2f;
    changes[30] = 0.7f;
    const FootageAnalysis a = analyseChanges(changes, changes);
    // At sensitivity 1 the limits are about 0.104 and 3.125 * 0.02 = 0.0625, so 0.2 passes. At 0.5
    // it falls below 0.25.
    EXPECT_EQ(findCuts(a, 1, 1), (std::vector<std::int64_t>{11, 31}));
    EXPECT_EQ(findCuts(a, 0.5, 1), std::vector<std::int64_t>{31});
    EXPECT_EQ(findCuts(a, 0, 1), std::vector<std::int64_t>{31});
    // Now below the floor of 0.6 that applies at sensitivity 0, though still 25 times its
    // neighbours.
    changes[30] = 0.5f;
    EXPECT_TRUE(findCuts(analyseChanges(changes, changes), 0, 1).empty());
}

TEST(CutDetection, FindCutsScoresHistogramChangesToo) {
    // These changes are far too small for a cut, so whatever findCuts reports comes from the
    // histogram values.
    FootageAnalysis a = analyseChanges(std::vector<float>(30, 0.01f), {});
    a.histogramChanges.assign(20, 0.0f);  // shorter than the changes
    a.histogramChanges[12] = 0.9f;
    EXPECT_EQ(findCuts(a, 0.5, 1), std::vector<std::int64_t>{13});
    a.histogramChanges[12] = 0.2f;  // below the floor
    EXPECT_TRUE(findCuts(a, 0.5, 1).empty());
}

}  // namespace
}  // namespace oxle::ai
