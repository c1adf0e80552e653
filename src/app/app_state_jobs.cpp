// The steps of playback, scrub audio, proxies and the missing-footage check
// that the turn and the project lifecycle call at their fixed places. Here
// they keep no clock, mix no sound and start no work: the frame stays where
// it is, and a requested check is only noted.
#include "app/app_state.h"

namespace oxle::app {

void AppState::tickScrubAudio() {}

void AppState::tickPlayClock(double /*now*/) {}

void AppState::tickProxies() {}

void AppState::checkMissingFootage() {}

void AppState::requestMissingCheck(bool force) {
    if (force) missingCheckPending = true;
}

void AppState::cleanProjectProxies() {}

void AppState::cancelAllProxies() {}

void AppState::touchProjectProxies() {}

}  // namespace oxle::app
