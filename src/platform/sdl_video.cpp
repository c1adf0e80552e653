#include "platform/sdl_video.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string_view>

namespace oxle::platform {

namespace {

// SDL falls back on these when no display answers; they draw nowhere, so
// they count only when SDL_VIDEODRIVER asks for them by name.
bool drawsNowhere(const char* driver) {
    const std::string_view name = driver ? driver : "";
    return name == "offscreen" || name == "dummy";
}

// Why no display answered, in the user's words.
std::string noDisplayText() {
    const char* display = std::getenv("DISPLAY");
    std::string text = "There is no display to show the window on";
    if (display && *display) return text + ": the display " + display + " doesn't answer.";
    return text + " (neither DISPLAY nor WAYLAND_DISPLAY is set).";
}

}  // namespace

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
        if (!s.ok) {
            s.error = SDL_GetError();
        } else if (drawsNowhere(SDL_GetCurrentVideoDriver()) && !std::getenv("SDL_VIDEODRIVER")) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            s.ok = false;
            s.error = noDisplayText();
        }
        return s;
    }();
    if (!start.ok && error) *error = start.error;
    return start.ok;
}

}  // namespace oxle::platform
