#include "platform/clipboard.h"

#include "platform/sdl_video.h"

#include <SDL2/SDL.h>

#include <cstdio>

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
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr) != 0) {
        std::fprintf(stderr, "%s: %s\n", title, message);
    }
}

}  // namespace oxle::platform
