#include "render/cache/preview_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace oxle::render {
namespace {

constexpr std::uint64_t kGiB = 1'073'741'824;
constexpr std::uint64_t kMiB = 1'048'576;

TEST(PreviewBudget, LeavesTheReserveAndNeverGoesBelowHalfAGibibyte) {
    struct Case {
        std::uint64_t total;
        std::int32_t reserveGiB;
        std::uint64_t budget;
    };
    const Case cases[] = {
        {0, 0, 2 * kGiB},             // no memory figure
        {0, 40, 2 * kGiB},            // whatever the reserve
        {16 * kGiB, 0, 8 * kGiB},     // half kept back
        {16 * kGiB, -3, 8 * kGiB},    // a negative setting counts as none
        {16 * kGiB, 4, 12 * kGiB},    // the reserve
        {16 * kGiB, 20, 512 * kMiB},  // a reserve above memory
        {1 * kGiB, 0, 512 * kMiB},    // half of 1 GiB is not more than the floor
        {kGiB + 512 * kMiB + 1, 1, 512 * kMiB + 1},
        {kGiB + 512 * kMiB, 1, 512 * kMiB},  // reserve + 512 MiB must be below the total
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int32_t>::max(),
         std::numeric_limits<std::uint64_t>::max() - 2'147'483'647ull * kGiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " bytes, reserve " + std::to_string(c.reserveGiB));
        EXPECT_EQ(previewBudget(c.total, c.reserveGiB), c.budget);
    }
}

TEST(PreviewRange, ClampsTheWorkAreaAndFollowsThePlayhead) {
    struct Case {
        std::int64_t workStart, workEnd, playhead, frameCount;
        PreviewRange range;       // previewRange
        FollowedWorkArea follow;  // followWorkArea
    };
    const Case cases[] = {
        {10, 20, 5, 100, {5, 20}, {10, 20, 10}},                                      // playhead before the work area
        {10, 20, 25, 100, {10, 100}, {10, 20, 10}},                                   // after it: on to the end
        {10, 20, 20, 100, {10, 100}, {10, 20, 10}},                                   // at its end
        {10, 20, 15, 100, {10, 20}, {10, 20, 15}},                                    // inside it
        {10, 20, 19, 100, {10, 20}, {10, 20, 19}},  {3, 9, 4, 0, {0, 1}, {0, 1, 0}},  // no frames: one frame long
        {-5, -2, -9, 0, {0, 1}, {0, 1, 0}},         {-5, 30, 7, 50, {0, 30}, {0, 30, 7}},  // start clamped to 0
        {40, 200, 45, 50, {40, 50}, {40, 50, 45}},                                         // end clamped to the count
        {70, 80, 60, 50, {49, 50}, {49, 50, 49}},                                          // start past the end
        {12, 12, 12, 50, {12, 13}, {12, 13, 12}},                                          // empty work area: one frame
        {12, 4, 3, 50, {3, 13}, {12, 13, 12}},                                             // reversed work area
        {0, 10, -4, 50, {0, 10}, {0, 10, 0}},  // playhead not clamped before the test
        {0, 10, 99, 50, {0, 50}, {0, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("work " + std::to_string(c.workStart) + ".." + std::to_string(c.workEnd) + " playhead " +
                     std::to_string(c.playhead) + " of " + std::to_string(c.frameCount));
        const PreviewRange range = previewRange(c.workStart, c.workEnd, c.playhead, c.frameCount);
        EXPECT_EQ(range.start, c.range.start);
        EXPECT_EQ(range.end, c.range.end);
        const FollowedWorkArea follow = followWorkArea(c.workStart, c.workEnd, c.playhead, c.frameCount);
        EXPECT_EQ(follow.start, c.follow.start);
        EXPECT_EQ(follow.end, c.follow.end);
        EXPECT_EQ(follow.frame, c.follow.frame);
    }
}

TEST(AdvancePlayback, WrapsTestsAtMostOneRoundAndStopsAtARefusedFrame) {
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* label;
        std::int64_t current, steps, start, end;
        std::int64_t refused;  // the one frame the predicate refuses, or kNone
        PlaybackStep result;
        std::vector<std::int64_t> offered;
    };
    const Case cases[] = {
        {"one step", 3, 1, 0, 10, kNone, {4, false}, {4}},
        {"last frame wraps to start", 9, 1, 0, 10, kNone, {0, false}, {0}},
        {"refused next frame", 9, 1, 0, 10, 0, {0, true}, {0}},
        {"refused halfway", 2, 4, 0, 10, 4, {4, true}, {3, 4}},
        {"steps beyond the range", 1, 7, 0, 3, kNone, {2, false}, {2, 0, 1}},
        {"no steps", 5, 0, 0, 10, 5, {5, false}, {}},
        {"backwards", 5, -2, 0, 10, kNone, {5, false}, {}},
        {"outside the range wraps in", 25, 0, 10, 20, kNone, {15, false}, {}},
        {"before the range wraps in", 3, 1, 10, 20, kNone, {14, false}, {14}},
        {"empty range is one frame", 7, 2, 7, 7, kNone, {7, false}, {7}},
        {"reversed range is one frame", 4, 1, 7, 2, 7, {7, true}, {7}},
        {"negative frames", -3, 2, -5, 0, kNone, {-1, false}, {-2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::int64_t> offered;
        const PlaybackStep step = advancePlayback(c.current, c.steps, c.start, c.end, [&](std::int64_t f) {
            offered.push_back(f);
            return f != c.refused;
        });
        EXPECT_EQ(step.frame, c.result.frame);
        EXPECT_EQ(step.stopped, c.result.stopped);
        EXPECT_EQ(offered, c.offered);
    }
}

TEST(AdvancePlaybackDeathTest, NeedsAPredicate) {
    EXPECT_DEATH(advancePlayback(0, 1, 0, 10, {}), "check failed: advancePlayback needs a predicate");
}

TEST(SoundClockFrame, KeepsAFrameShownJustAheadInLongRanges) {
    struct Case {
        std::int64_t shown, clock, start, end, result;
    };
    const Case cases[] = {
        {12, 10, 0, 100, 12},                        // two ahead stays
        {11, 10, 0, 100, 11}, {13, 10, 0, 100, 10},  // three ahead goes back to the clock
        {10, 10, 0, 100, 10}, {8, 10, 0, 100, 10},   // behind: the clock
        {3, 2, 0, 4, 2},                             // range of 4: the clock always wins
        {3, 2, 0, 5, 3},                             // range of 5 keeps it
        {5, -7, 3, 50, 5},                           // clock before the range: its start
        {60, 120, 0, 50, 49},                        // clock after the range: its last frame
        {50, 120, 0, 50, 50},                        // shown just past it stays
        {4, 9, 4, 4, 4},                             // empty range: its start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("shown " + std::to_string(c.shown) + " clock " + std::to_string(c.clock) + " range " +
                     std::to_string(c.start) + ".." + std::to_string(c.end));
        EXPECT_EQ(soundClockFrame(c.shown, c.clock, c.start, c.end), c.result);
    }
}

}  // namespace
}  // namespace oxle::render
