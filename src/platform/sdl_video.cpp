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
        // SDL on X11 drops a press it reads within 10 ms of reading the
        // window's gain of focus, taken for the click that focused it. It
        // reads events when the program next polls, so a press that came
        // with the pointer's first move into the window, or while a turn was
        // busy, was dropped however far apart the two really were. Every
        // press counts here, as the window's controls expect; the variable
        // SDL_MOUSE_FOCUS_CLICKTHROUGH=0 still turns it back.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        s.ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!s.ok) s.error = SDL_GetError();
        return s;
    }();
    if (!start.ok && error) *error = start.error;
    return start.ok;
}

}  // namespace oxle::platform
