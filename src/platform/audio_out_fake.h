// A sound output without a device, for tests: the test plays the device's
// part, asking for frames and moving the output's clock by hand.
// Thread rule: like AudioOut; `play` and `feed` stand for the device's thread
// and take the output's lock as a device would.
#pragma once

#include "platform/audio_out.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace oxle::platform {

class FakeAudioOut final : public AudioOut {
public:
    explicit FakeAudioOut(AudioSource source) : AudioOut(std::move(source)) {}

    void lock() override { lock_.lock(); }
    void unlock() override { lock_.unlock(); }
    void pause() override { paused_ = true; }
    void resume() override { paused_ = false; }
    double now() const override { return clock_; }

    bool paused() const { return paused_; }
    // What a device wanting `frames` frames hears: the queue's front, topped up
    // from the source first; silence, without asking, while paused.
    std::vector<float> play(int frames);
    // Asks the source for `frames` frames more than the queue holds and leaves
    // them queued, as sound handed out ahead of hearing.
    void feed(int frames);
    std::size_t queuedFrames() const { return queuedBytes() / kAudioFrameBytes; }
    void advanceClock(double seconds) { clock_ = clock_ + seconds; }

private:
    std::mutex lock_;
    std::atomic<bool> paused_{true};
    std::atomic<double> clock_{0};
};

}  // namespace oxle::platform
