// Motion track data: the decoded form of a Tracker effect's track and the
// "OT1;" text it is stored as in "tracker.data". The queries read only the
// header and the records they need straight from the text; only editing
// decodes and re-encodes a whole track.
// Plain values and pure functions, safe on any thread.
#pragma once

#include "core/model/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core::track {

// The tracked region at one frame.
struct Sample {
    Vec2 position;          // picture pixels
    double rotation = 0;    // degrees
    double scale = 1;       // relative size, 1 = unchanged
    double confidence = 0;  // 0 to 1
    bool valid = false;     // the frame was tracked
};

// A decoded track: element i of samples belongs to source frame i.
struct Data {
    std::int64_t refFrame = -1;  // the frame whose state stabilising restores; -1 for none
    std::vector<Sample> samples;
};

// The text of a track; samples after the last valid one are dropped, and a
// track without any valid sample gives the empty text.
std::string encode(const Data& data);
// refFrame -1 and no samples unless the text is a sound track text.
Data decode(std::string_view text);

// The record of that frame when it is valid.
std::optional<Sample> sampleAt(std::string_view text, std::int64_t frame);
// The reference frame of the header, even when its records are missing;
// -1 when the text has no header.
std::int64_t refFrameOf(std::string_view text);
// The text is a sound track with at least one valid record.
bool hasTrack(std::string_view text);
// The sample of a frame smoothed over its neighbours (smoothing 0 to 100),
// moved toward the next frame by fraction (0 to 1); or the nearest valid
// smoothed sample when the frame has none.
std::optional<Sample> sampleNear(std::string_view text, std::int64_t frame, double fraction, double smoothing);

}  // namespace oxle::core::track
