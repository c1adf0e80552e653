// SDL's video subsystem, started once for the process on first use by the
// window, the cursors or the clipboard.
// Thread rule: UI thread only.
#pragma once

#include <string>

namespace oxle::platform {

// True when video is running on a display. The first call decides for the
// process; on failure `error` (when given) receives SDL's error text of that
// first try, or why no display answered when SDL found only a driver that
// draws nowhere (offscreen, dummy) that SDL_VIDEODRIVER did not ask for.
bool startSdlVideo(std::string* error = nullptr);

}  // namespace oxle::platform
