// The application's side of the scripting API: a script host over the
// application state, for extension panels (one each) and script runs (one
// per run). It keeps no state of its own beyond the application state it
// serves, which outlives it.
// Thread rule: UI thread only, like the application state.
#pragma once

#include <memory>

namespace oxle::script {
class Host;
}

namespace oxle::app {

class AppState;

std::unique_ptr<script::Host> makeScriptHost(AppState& app);

}  // namespace oxle::app
