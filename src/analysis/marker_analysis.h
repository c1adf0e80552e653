// Music analysis: kicks, snares, hi-hats, bass hits, the beat grid with its
// tempo, and drops, found in stereo sound.
// Pure and reentrant: several analyses may run at once on different threads.
// Setting OXLE_DEBUG_MARKERS (read once per process) traces the drop search
// on standard error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace oxle::audio {

// One event of the music.
struct Hit {
    double time = 0;        // seconds from the start of the sound
    std::int32_t kind = 0;  // 1 Kick, 2 Snare, 3 Hi-Hat, 4 Bass, 5 Beats, 6 Drops
    double strength = 0;    // kicks to bass: 1 at the kind's upper quartile; beats 1 to 2; drops r / 6
};

struct MarkerAnalysis {
    std::vector<Hit> hits;  // ascending time
    double bpm = 0;         // 0 when no tempo was found
};

// samples: interleaved left and right; rate in Hz. Less than one second of
// sound gives an empty result.
MarkerAnalysis analyseMarkers(std::span<const float> samples, std::int32_t rate);

}  // namespace oxle::audio
