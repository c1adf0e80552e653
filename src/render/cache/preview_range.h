// The arithmetic of the preview: the memory budget of its frame cache, the
// range of frames it caches and plays, and how the playhead moves during
// playback and follows the sound clock.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace oxle::render {

// A half-open range of frame numbers.
struct PreviewRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The work-area range and a playhead kept inside it.
struct FollowedWorkArea {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t frame = 0;
};

struct PlaybackStep {
    std::int64_t frame = 0;
    bool stopped = false;  // playback must wait at `frame`
};

// The memory frame cache's budget: what the reserve leaves of the installed
// memory, never below 512 MiB; 2 GiB when the installed memory is unknown
// (0). A reserve of 0 GiB or less keeps half the memory back.
std::uint64_t previewBudget(std::uint64_t totalBytes, std::int32_t reserveGiB);

// The frames to cache and play: the work area clamped to the composition
// (of at least one frame), pulled back to a playhead before it, and running
// on to the composition's end when the playhead is at or after its end.
PreviewRange previewRange(std::int64_t workStart, std::int64_t workEnd, std::int64_t playhead, std::int64_t frameCount);

// The clamped work area, and the playhead when it lies inside it, else the
// work area's start.
FollowedWorkArea followWorkArea(std::int64_t workStart, std::int64_t workEnd, std::int64_t playhead,
                                std::int64_t frameCount);

// Moves the playhead `steps` frames on, wrapping within [start, end). Each
// frame passed over (at most one round of the range) is offered to `canShow`;
// at the first it refuses, playback stops there. `canShow` must not be empty.
PlaybackStep advancePlayback(std::int64_t current, std::int64_t steps, std::int64_t start, std::int64_t end,
                             const std::function<bool(std::int64_t)>& canShow);

// The frame to show for the sound clock, clamped into [start, end). A frame
// already shown one or two frames ahead of the clock stays, so playback that
// follows the sound never steps back; in ranges of 4 frames or fewer the
// clock always wins.
std::int64_t soundClockFrame(std::int64_t shown, std::int64_t clock, std::int64_t start, std::int64_t end);

}  // namespace oxle::render
