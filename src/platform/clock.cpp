/*
 * Divides SDL's performance counter by its frequency, which is read once, on the first call, and
 * then kept.
 */
#include "platform/clock.h"

#include <SDL2/SDL_timer.h>

namespace oxle::platform {

double nowSeconds() {
    static const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    return static_cast<double>(SDL_GetPerformanceCounter()) / frequency;
}

void preciseSleep() {}

}  // namespace oxle::platform
