#include "audio/sound_processor.h"

#include <algorithm>

#include "audio/builtin_processors.h"
#include "audio/svf.h"

namespace oxle::audio {

std::unique_ptr<SoundProcessor> makeSoundProcessor(std::string_view effectId) {
    if (effectId == "oxle.eq") return makeEq();
    if (effectId == "oxle.filter") return makeFilter();
    if (effectId == "oxle.compressor") return makeCompressor();
    if (effectId == "oxle.limiter") return makeLimiter();
    if (effectId == "oxle.reverb") return makeReverb();
    return nullptr;
}

double soundTail(std::string_view effectId, std::span<const float> params) {
    constexpr double kFilterTail = 0.05;
    constexpr double kLimiterTail = 0.006;
    constexpr double kReverbExtra = 0.2;
    if (effectId == "oxle.eq" || effectId == "oxle.filter") return kFilterTail;
    if (effectId == "oxle.limiter") return kLimiterTail;
    if (effectId == "oxle.reverb") {
        const double decay = std::clamp(paramOr(params, 1, 2), 0.1, 20.0);
        const double preDelay = std::clamp(paramOr(params, 2, 20), 0.0, 500.0) / 1000;
        return decay + preDelay + kReverbExtra;
    }
    return 0;
}

}  // namespace oxle::audio
