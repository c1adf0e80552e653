// The headless build has no sound output.
#include "platform/audio_out.h"

namespace oxle::platform {

std::unique_ptr<AudioOut> openAudioOut(AudioSource, std::string* error) {
    if (error) *error = "There is no sound output in this build.";
    return nullptr;
}

}  // namespace oxle::platform
