// SDL's video subsystem, started once for the process on first use by the
// window, the cursors or the clipboard.
// Thread rule: UI thread only.
#pragma once

#include <string>

namespace oxle::platform {

// True when video is running. The first call decides for the process; on
// failure `error` (when given) receives SDL's error text of that first try.
bool startSdlVideo(std::string* error = nullptr);

}  // namespace oxle::platform
