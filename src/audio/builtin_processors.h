// The makers of the built-in processors, one per effect; callers go through
// makeSoundProcessor.
#pragma once

#include <memory>

#include "audio/sound_processor.h"

namespace oxle::audio {

std::unique_ptr<SoundProcessor> makeEq();
std::unique_ptr<SoundProcessor> makeFilter();
std::unique_ptr<SoundProcessor> makeCompressor();
std::unique_ptr<SoundProcessor> makeLimiter();
std::unique_ptr<SoundProcessor> makeReverb();
// The reverb through its plain one-sample-at-a-time loop, the reference its
// block loop answers to.
std::unique_ptr<SoundProcessor> makeReverbReference();

// Coefficients of the filters are recomputed on every 16th frame of a block.
constexpr std::int64_t kCoefficientInterval = 16;

}  // namespace oxle::audio
