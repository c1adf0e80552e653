// The mix plan: a composition's sound turned into a flat list of entries, one
// per sound-carrying footage layer reached through nested compositions, with
// the gain, source-time, voice and effect-parameter curves precomputed on a
// 10 ms grid, so that the mixer never touches the project.
// Thread rule: a built plan is immutable and may be shared by pointer between
// threads. Building reads a project that the caller keeps unchanged during
// the call and asks the clip library for clips (which starts their decoding).
#pragma once

#include "audio/clip_library.h"
#include "core/model/project.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oxle::audio {

struct MixPlan {
    struct Entry {
        struct SoundFx {
            std::string id;                          // "oxle.reverb"
            std::vector<std::vector<float>> params;  // per descriptor parameter, n values
        };
        std::shared_ptr<Clip> clip;
        double origin = 0;  // plan time at which source time 0 would play
        double from = 0;    // plan interval in which the entry sounds
        double to = 0;
        double step = 0.01;
        std::vector<float> gains;         // linear gain at from + step * j
        std::vector<double> sourceTimes;  // source seconds per grid point; empty at normal speed
        std::shared_ptr<Clip> voice;      // isolated voice, or null
        std::vector<float> voiceAmounts;  // 0..1 per grid point; empty without a voice
        std::vector<SoundFx> effects;     // in stacking order
        double tail = 0;                  // seconds the effects may ring on after `to`
        std::uint64_t track = 0;          // key of the effect state in the mixer; 0 without effects
    };
    std::vector<Entry> entries;
};

// One enclosing layer while descending: the layer, its "audio.levels"
// property (or null) and the plan offset of the composition that holds it.
struct Level {
    const core::Layer* layer = nullptr;
    const core::Property* levels = nullptr;
    double offset = 0;
};

// The plan of a composition; empty for an unknown one. `onlyLayer` (0 for
// all) and `includeMuted` act on the top composition's layers only.
MixPlan buildMixPlan(const core::Project& project, core::ObjectId comp, Library& library, core::ObjectId onlyLayer = {},
                     bool includeMuted = false);

// (lowest, highest) source seconds that the layer plays between two comp times.
std::pair<double, double> usedSourceSeconds(const core::Project& project, const core::Layer& layer, core::Time a,
                                            core::Time b);

}  // namespace oxle::audio
