// The mixer: renders blocks of a mix plan into interleaved stereo floats at
// 48,000 Hz, reading each entry's clip (through its retime curve), blending
// in the isolated voice, applying the gain curve and running the entry's
// sound-effect chain with state that a MixState carries from block to block.
//
// Thread rule: `mix` keeps no global state and reads the plan and ready clips
// only. A MixState has no lock and is used by one thread at a time (the audio
// callback thread or the exporter). Once every track of a plan exists in the
// state (after its first block with that plan), `mix` with a state allocates
// nothing and takes no lock: scratch buffers live on the stack, signatures are
// compared in place, and only a new track or a changed chain allocates. With
// a null state a temporary state is built for that call alone.
#pragma once

#include "audio/mix_plan.h"
#include "audio/sound_processor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oxle::audio {

struct MixState {
    struct Track {
        std::string signature;                               // the chain's effect ids, each followed by "|"
        std::vector<std::unique_ptr<SoundProcessor>> chain;  // null where no processor knows the id
        double lastEnd = -1'000'000'000;                     // plan seconds where the previous block ended
    };
    std::map<std::uint64_t, std::unique_ptr<Track>> tracks;
};

// Overwrites out (frames x 2 floats) with the mix of [t, t + frames / 48,000).
// A time that is not finite gives silence.
void mix(const MixPlan& plan, double t, int frames, float* out, MixState* state);

// Adds one entry's dry sound over [t, t + frames / 48,000) into out, with or
// without its gain curve. Silent until the clip is ready.
void addSound(const MixPlan::Entry& entry, double t, std::int64_t frames, float* out, bool withGains);

// Runs the entry's chain over [a, b) and adds the result, times the gain
// curve, into out; only advances the chain when out is null. No more than
// `outFrames` frames are written.
void runEffects(const MixPlan::Entry& entry, MixState::Track& track, double a, double b, float* out,
                std::int64_t outFrames);

}  // namespace oxle::audio
