#include "platform/clipboard.h"

#include "platform/sdl_video.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

namespace oxle::platform {

std::string clipboardText() {
    if (!startSdlVideo()) return {};
    char* text = SDL_GetClipboardText();
    if (!text) return {};
    std::string copy = text;
    SDL_free(text);
    return copy;
}

void setClipboardText(const std::string& text) {
    if (startSdlVideo()) SDL_SetClipboardText(text.c_str());
}

void showError(const char* title, const char* message) {
    std::fprintf(stderr, "%s: %s\n", title, message);
    // Tests that run the program set the switch, so that nothing waits on a box.
    if (std::getenv("OXLE_NO_ERROR_BOX")) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr);
}

}  // namespace oxle::platform
