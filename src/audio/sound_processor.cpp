/*
 * Chooses by effect id: one function makes the matching processor, one gives the length of its
 * tail, and a third joins the five effects' parameter tables into one list. An unknown id yields a
 * null pointer and a tail of zero.
 */
#include "audio/sound_processor.h"

#include <algorithm>

#include "audio/builtin_processors.h"
#include "audio/sound_params.h"
#include "audio/svf.h"

namespace oxle::audio {

std::unique_ptr<SoundProcessor> makeSoundProcessor(std::string_view effectId) {
    if (effectId == eq::kId) return makeEq();
    if (effectId == filter::kId) return makeFilter();
    if (effectId == compressor::kId) return makeCompressor();
    if (effectId == limiter::kId) return makeLimiter();
    if (effectId == reverb::kId) return makeReverb();
    return nullptr;
}

double soundTail(std::string_view effectId, std::span<const float> params) {
    constexpr double kFilterTail = 0.05;
    constexpr double kLimiterTail = 0.006;
    constexpr double kReverbExtra = 0.2;
    if (effectId == eq::kId || effectId == filter::kId) return kFilterTail;
    if (effectId == limiter::kId) return kLimiterTail;
    if (effectId == reverb::kId) {
        // Missing or non-finite values take their fallbacks before the clamps, so empty params
        // give 2 + 20 / 1000 + 0.2 = 2.22 s; the clamps hold the sum to at most 20.7 s.
        const double decay = std::clamp(reverb::kDecay(params), 0.1, 20.0);
        const double preDelay = std::clamp(reverb::kPreDelay(params), 0.0, 500.0) / 1000;
        return decay + preDelay + kReverbExtra;
    }
    // The compressor lands here too, beside unknown ids.
    return 0;
}

std::vector<SoundParamSpec> builtInSoundParams() {
    std::vector<SoundParamSpec> all;
    for (std::span<const SoundParamSpec> table :
         {std::span<const SoundParamSpec>(eq::kParams), std::span<const SoundParamSpec>(filter::kParams),
          std::span<const SoundParamSpec>(compressor::kParams), std::span<const SoundParamSpec>(limiter::kParams),
          std::span<const SoundParamSpec>(reverb::kParams)}) {
        all.insert(all.end(), table.begin(), table.end());
    }
    return all;
}

}  // namespace oxle::audio
