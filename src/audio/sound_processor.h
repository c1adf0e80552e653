// The built-in sound effects of a layer ("oxle.eq", "oxle.filter",
// "oxle.compressor", "oxle.limiter", "oxle.reverb"): processors that work in
// place on interleaved stereo floats at 48,000 Hz, block by block, keeping
// their state between blocks, and how long each keeps sounding after its
// input stops.
// Thread rule: a processor has no lock and is used by one thread at a time
// (the audio thread or the exporter thread); `process` allocates nothing,
// every buffer is sized when the processor is made. The free functions have
// no state.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace oxle::audio {

class SoundProcessor {
public:
    virtual ~SoundProcessor() = default;
    // Forgets all history: silence in the delay lines and filters, smoothed
    // values restart at their targets on the next block.
    virtual void reset() = 0;
    // Processes `frames` stereo frames in place. `params` holds the effect's
    // parameter values in the order of its descriptor; missing trailing values
    // (and values that are not finite) take their defaults. Samples that are not
    // finite enter as silence, so one bad sample cannot poison the state.
    virtual void process(float* samples, std::int64_t frames, std::span<const float> params) = 0;
    // The delay the processor adds, in sample frames.
    virtual std::int64_t latency() const { return 0; }
};

// An owned processor for the five built-in ids, null for any other id.
std::unique_ptr<SoundProcessor> makeSoundProcessor(std::string_view effectId);

// Seconds that the effect keeps sounding after its input stops.
double soundTail(std::string_view effectId, std::span<const float> params);

}  // namespace oxle::audio
