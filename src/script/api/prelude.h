// The script prelude: the JavaScript text every script context evaluates once,
// under the file name "oxle.js", right after it installs the native
// __oxle_call. It defines the global `oxle` object model over the command
// table and, in its panel half, oxle.ui, the canvas pen, dialogs, events,
// timers, extension commands and storage with the __oxle_ui_* and __oxle_*
// globals an extension panel's host calls; the panel half reaches the host
// through __oxle_panel, which it looks up only when a panel member is used.
// Both texts are embedded at build time and never change; any thread may read
// them.
#pragma once

#include <string_view>

namespace oxle::script {

// The whole prelude: the object model followed by the panel half.
std::string_view preludeSource();

// The panel half alone (already part of preludeSource). Evaluated again in a
// context that has it, it leaves the context as it was.
std::string_view panelPreludeSource();

namespace detail {
// The object model alone (oxle.js in the prelude folder).
std::string_view objectModelSource();
}  // namespace detail

}  // namespace oxle::script
