// The proxy steps that the turn and the project lifecycle call at their fixed
// places. Here they start no work yet.
#include "app/app_state.h"

namespace oxle::app {

void AppState::tickProxies() {}

void AppState::cleanProjectProxies() {}

void AppState::cancelAllProxies() {}

void AppState::touchProjectProxies() {}

}  // namespace oxle::app
