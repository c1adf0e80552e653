// The audio player: plays a mix plan through the sound output, looping
// between two plan times, plays short snippets while the user scrubs, and
// estimates the plan time being heard, eased against the clock so that the
// picture can follow the sound without jitter.
//
// Thread rule: the public calls other than `callback` and `render` come from
// one owner thread (the UI thread). `callback` and `render` run on the sound
// output's thread. Where both are taken, the output's lock comes before the
// player's lock; `render` takes only the player's lock. `setGain` needs no
// lock. Without a sound output every call does nothing and `position` gives 0.
#pragma once

#include "audio/mix_plan.h"
#include "audio/mixer.h"
#include "platform/audio_out.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace oxle::audio {

class Player {
public:
    // Makes the sound output that feeds from the given source.
    using OpenOutput = std::function<std::unique_ptr<platform::AudioOut>(platform::AudioSource)>;

    Player();  // on the default playback device
    explicit Player(const OpenOutput& open);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player();

    bool hasOutput() const { return out_ != nullptr; }

    // Plays the plan from `position`, looping over [loopStart, loopEnd); a
    // loop shorter than 1 ms lasts 1 ms.
    void start(std::shared_ptr<const MixPlan> plan, double position, double loopStart, double loopEnd);
    void stop();
    bool playing() const { return playing_.load(); }
    // While playing: moves the loop; a place outside the new loop jumps to its start.
    void setLoop(double start, double end);
    // The next block mixes from this plan; effect chains carry over.
    void setPlan(std::shared_ptr<const MixPlan> plan);
    // While stopped: plays `length` seconds of the plan at `time`, faded in and out.
    void playSnippet(const MixPlan& plan, double time, double length);
    // The plan time being heard now.
    double position();

    // The master gain, 1 at first.
    void setGain(float gain) { gain_.store(gain); }
    float gain() const { return gain_.load(); }

    // The output asks for `additional` bytes more than it holds, of `total`.
    void callback(int additional, int total);
    // Mixes `frames` frames into the block handed to the output.
    void render(int frames);

private:
    void renderLocked(int frames);

    std::unique_ptr<platform::AudioOut> out_;
    std::mutex lock_;  // guards everything below but the atomics
    std::shared_ptr<const MixPlan> plan_;
    std::atomic<bool> playing_{false};
    double mixPos_ = 0;  // plan time of the next frame to be mixed
    double loopStart_ = 0;
    double loopEnd_ = 0;
    std::vector<float> buffer_;   // the block handed to the output in this callback
    std::vector<float> snippet_;  // interleaved stereo
    std::size_t snippetPos_ = 0;  // floats of snippet_ handed out
    MixState snippetState_;       // used only by playSnippet, on the owner thread
    MixState playState_;
    std::atomic<float> gain_{1.0f};
    bool estimateValid_ = false;
    double estimatePos_ = 0;
    double estimateTime_ = 0;  // seconds of the output's clock
};

}  // namespace oxle::audio
