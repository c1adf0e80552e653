// The sound output on SDL2's default playback device. SDL2 pulls sound from
// a callback on its audio thread and holds the device lock around it; the
// queue of the base class stands between that callback and the source.
#include "platform/audio_out.h"

#include <SDL2/SDL.h>

namespace oxle::platform {

namespace {

constexpr Uint16 kDeviceFrames = 1024;  // about 21 ms a callback

// The audio subsystem, started for as long as one output lives.
struct AudioSubsystem {
    bool started = false;
    AudioSubsystem() : started(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
    AudioSubsystem(const AudioSubsystem&) = delete;
    AudioSubsystem& operator=(const AudioSubsystem&) = delete;
    ~AudioSubsystem() {
        if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

class SdlAudioOut final : public AudioOut {
public:
    explicit SdlAudioOut(AudioSource source) : AudioOut(std::move(source)) {}
    ~SdlAudioOut() override {
        // Stops SDL's audio thread before anything it reads goes away.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }

    bool open(std::string* error) {
        if (!subsystem_.started) {
            if (error) *error = std::string("The sound output could not be started: ") + SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = kAudioRate;
        want.format = AUDIO_F32SYS;
        want.channels = kAudioChannels;
        want.samples = kDeviceFrames;
        want.callback = &SdlAudioOut::feed;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the device really takes.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            if (error) *error = std::string("The sound output could not be opened: ") + SDL_GetError();
            return false;
        }
        return true;  // SDL opens devices paused
    }

    void lock() override { SDL_LockAudioDevice(device_); }
    void unlock() override { SDL_UnlockAudioDevice(device_); }
    void pause() override { SDL_PauseAudioDevice(device_, 1); }
    void resume() override { SDL_PauseAudioDevice(device_, 0); }

private:
    static void SDLCALL feed(void* self, Uint8* stream, int len) {
        if (len > 0) static_cast<SdlAudioOut*>(self)->pull(stream, static_cast<std::size_t>(len));
    }

    AudioSubsystem subsystem_;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<AudioOut> openAudioOut(AudioSource source, std::string* error) {
    auto out = std::make_unique<SdlAudioOut>(std::move(source));
    if (!out->open(error)) return nullptr;
    return out;
}

}  // namespace oxle::platform
