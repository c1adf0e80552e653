/*
 * Plays the device's part by hand: play drains the queue through pull, while feed only fills it
 * through ask, both under the output's lock.
 */
#include "platform/audio_out_fake.h"

#include <algorithm>

namespace oxle::platform {

std::vector<float> FakeAudioOut::play(int frames) {
    // A negative count becomes zero before the cast could make it huge.
    std::vector<float> out(static_cast<std::size_t>(std::max(frames, 0)) * kAudioChannels, 0.0f);
    if (paused_ || out.empty()) return out;
    const std::scoped_lock hold(lock_);
    pull(reinterpret_cast<std::uint8_t*>(out.data()), out.size() * sizeof(float));
    return out;
}

void FakeAudioOut::feed(int frames) {
    if (frames <= 0) return;
    const std::scoped_lock hold(lock_);
    ask(static_cast<std::size_t>(frames) * kAudioFrameBytes);
}

}  // namespace oxle::platform
