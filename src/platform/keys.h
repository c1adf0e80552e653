// Translation of SDL's key codes and modifier masks into the program's own.
// Kept apart from the window so the tables can be checked without a display.
// Thread rule: pure functions, any thread.
#pragma once

#include "platform/event.h"

#include <cstdint>

namespace oxle::platform {

// An SDL key code (layout-dependent, not a scan code) as a Key; NoKey for
// every key the program does not name.
Key keyFromSdl(std::int32_t sdlKeycode);

// An SDL modifier mask as Event::mods bits (see the modifier note in event.h:
// Ctrl is Command here, the logo key is Control).
std::uint32_t modsFromSdl(std::uint32_t sdlMods);

}  // namespace oxle::platform
