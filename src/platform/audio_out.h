// The sound output: one playback device in 32-bit float stereo at 48,000 Hz,
// fed through a queue of bytes of our own. When the device wants sound, the
// output asks its source for the bytes the queue lacks (the source answers
// with `put`), hands the device what it asked for and pads with silence.
// Two variants stand behind openAudioOut: SDL's default playback device
// (library oxle_platform) and none at all in the headless build
// (oxle_platform_headless). FakeAudioOut (audio_out_fake.h) stands in for a
// device in tests.
//
// Thread rule: the source is called on the device's thread with the output's
// lock held. Everything else is called from one owner thread; `put`, `clear`
// and `queuedBytes` may also be called from the source. Whoever takes the
// output's lock and a lock of its own takes the output's lock first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oxle::platform {

constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 2;
constexpr int kAudioFrameBytes = kAudioChannels * static_cast<int>(sizeof(float));

// Asks for `additional` more bytes than the queue holds, of `total` bytes the
// device wants now.
using AudioSource = std::function<void(int additional, int total)>;

class AudioOut {
public:
    explicit AudioOut(AudioSource source);
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;
    virtual ~AudioOut();

    // The device's lock: while it is held, the source is not called.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // A paused device plays silence and asks its source for nothing.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Seconds of the steady clock that goes with this output.
    virtual double now() const;

    // Appends sound (interleaved stereo floats) to the queue.
    void put(const float* samples, std::size_t bytes);
    void clear();
    std::size_t queuedBytes() const;

protected:
    // What the device does when it wants `bytes` bytes: asks the source for
    // what the queue lacks, then moves the queue's front into `out`, padding
    // with silence when the source gave too little.
    void pull(std::uint8_t* out, std::size_t bytes);
    // Moves up to `bytes` from the queue's front into `out`; the number moved.
    std::size_t take(std::uint8_t* out, std::size_t bytes);
    void ask(std::size_t bytes);

private:
    AudioSource source_;
    mutable std::mutex queueLock_;  // innermost: held only inside the calls above
    std::vector<std::uint8_t> queue_;
    std::size_t head_ = 0;  // bytes of queue_ already handed out
};

// Opens the default playback device, paused, with `source` feeding it. Null,
// with a sentence in `error`, when there is no sound output.
std::unique_ptr<AudioOut> openAudioOut(AudioSource source, std::string* error = nullptr);

}  // namespace oxle::platform
