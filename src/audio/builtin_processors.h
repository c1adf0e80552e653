// The makers of the built-in processors, one per effect; callers go through
// makeSoundProcessor.
#pragma once

#include <memory>

#include "audio/sound_processor.h"

namespace oxle::audio {

std::unique_ptr<SoundProcessor> makeEq();
std::unique_ptr<SoundProcessor> makeFilter();
std::unique_ptr<SoundProcessor> makeCompressor();
// The compressor through its plain loop with the exact logarithm and power,
// the reference its block loop answers to.
std::unique_ptr<SoundProcessor> makeCompressorReference();
std::unique_ptr<SoundProcessor> makeLimiter();
std::unique_ptr<SoundProcessor> makeReverb();
// The reverb through its plain one-sample-at-a-time loop, the reference its
// block loop answers to.
std::unique_ptr<SoundProcessor> makeReverbReference();
// The reverb's block loop without its wide-vector reads (what it runs on a
// processor without them), so that both answer to the reference.
std::unique_ptr<SoundProcessor> makeReverbNarrow();

// Coefficients of the filters are recomputed on every 16th frame of a block.
constexpr std::int64_t kCoefficientInterval = 16;

}  // namespace oxle::audio
