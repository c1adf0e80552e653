#include "platform/sdl_video.h"

#include <SDL2/SDL.h>

namespace oxle::platform {

bool startSdlVideo(std::string* error) {
    struct Start {
        bool ok = false;
        std::string error;
    };
    static const Start start = [] {
        Start s;
        s.ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!s.ok) s.error = SDL_GetError();
        return s;
    }();
    if (!start.ok && error) *error = start.error;
    return start.ok;
}

}  // namespace oxle::platform
