/*
 * Works out the preview's memory budget, its frame ranges and its playhead moves from plain
 * numbers, keeping no state between calls. Both range functions start from the same clamped work
 * area, which holds at least one frame, and then treat a playhead outside it differently: one
 * stretches the range, the other moves the playhead.
 */
#include "render/cache/preview_range.h"

#include "base/check.h"

#include <algorithm>

namespace oxle::render {

namespace {

constexpr std::uint64_t kUnknownMemoryBudget = 2'147'483'648;  // 2 GiB
constexpr std::uint64_t kMinPreviewBudget = 536'870'912;       // 512 MiB
constexpr std::uint64_t kGiB = 1'073'741'824;
// A short range cannot tell a frame shown ahead from one the clock left behind.
constexpr std::int64_t kShortRange = 4;
constexpr std::int64_t kKeptAhead = 3;

// Steps 1 to 3 of the range: the work area clamped into a composition of at
// least one frame.
PreviewRange workArea(std::int64_t workStart, std::int64_t workEnd, std::int64_t frameCount) {
    // At least one frame keeps the upper limit n - 1 from falling below 0, which std::clamp does
    // not allow.
    const std::int64_t n = std::max<std::int64_t>(frameCount, 1);
    const std::int64_t s = std::clamp<std::int64_t>(workStart, 0, n - 1);
    // In 100 frames, a work area of 50 to 200 gives [50, 100); an end of 10 gives the single frame
    // [50, 51).
    const std::int64_t e = workEnd > s ? std::min(workEnd, n) : s + 1;
    return {s, e};
}

}  // namespace

std::uint64_t previewBudget(std::uint64_t totalBytes, std::int32_t reserveGiB) {
    if (totalBytes == 0) return kUnknownMemoryBudget;
    const std::uint64_t reserve = reserveGiB > 0 ? static_cast<std::uint64_t>(reserveGiB) * kGiB : totalBytes / 2;
    // Adding before comparing avoids a wrapped subtraction when the reserve exceeds the memory.
    // With 16 GiB, a reserve of 4 gives 12 GiB and a reserve of 20 gives 512 MiB.
    return reserve + kMinPreviewBudget < totalBytes ? totalBytes - reserve : kMinPreviewBudget;
}

PreviewRange previewRange(std::int64_t workStart, std::int64_t workEnd, std::int64_t playhead,
                          std::int64_t frameCount) {
    const std::int64_t n = std::max<std::int64_t>(frameCount, 1);
    const PreviewRange area = workArea(workStart, workEnd, frameCount);
    const std::int64_t p = std::clamp<std::int64_t>(playhead, 0, n - 1);
    // For a work area of [20, 50) in 100 frames, playhead 10 gives [10, 50) and playhead 60 gives
    // [20, 100).
    return {std::min(p, area.start), p < area.end ? area.end : n};
}

FollowedWorkArea followWorkArea(std::int64_t workStart, std::int64_t workEnd, std::int64_t playhead,
                                std::int64_t frameCount) {
    const PreviewRange area = workArea(workStart, workEnd, frameCount);
    const bool inside = area.start <= playhead && playhead < area.end;
    return {area.start, area.end, inside ? playhead : area.start};
}

PlaybackStep advancePlayback(std::int64_t current, std::int64_t steps, std::int64_t start, std::int64_t end,
                             const std::function<bool(std::int64_t)>& canShow) {
    OXLE_CHECK(static_cast<bool>(canShow), "advancePlayback needs a predicate");
    const std::int64_t len = std::max<std::int64_t>(end - start, 1);
    // The remainder of a negative number is negative in C++, so len is added and the remainder
    // taken again: in [10, 20), 9 wraps to 19.
    const auto wrap = [&](std::int64_t x) { return start + (((x - start) % len) + len) % len; };
    if (steps >= 1) {
        // After one full round the same frames would come up again, so further tests add nothing.
        const std::int64_t tested = std::min(steps, len);
        for (std::int64_t i = 1; i <= tested; ++i) {
            const std::int64_t f = wrap(current + i);
            if (!canShow(f)) return {f, true};
        }
        current += steps;
    }
    // With zero or negative steps nothing is tested or moved; the current frame is just wrapped
    // into the range.
    return {wrap(current), false};
}

std::int64_t soundClockFrame(std::int64_t shown, std::int64_t clock, std::int64_t start, std::int64_t end) {
    const std::int64_t hi = std::max(end - 1, start);
    const std::int64_t c = clock < start ? start : std::min(clock, hi);
    // With the clock at 10 in a long range, a shown 12 stays, while 13 is three ahead and gives
    // way to 10.
    const bool keep = shown > c && shown - c < kKeptAhead && end - start > kShortRange;
    return keep ? shown : c;
}

}  // namespace oxle::render
