// Which layer property ids are settings rather than animatable values:
// property rows lay them out as plain setting rows and never give them an
// expression, and the document's edits never key them. Pure; any thread.
#pragma once

#include <string_view>

namespace oxle::core {

// True for the material surface menus, the material layer picks and slot
// base settings, ids beginning "time.", "captions.", "markers.", "autocut."
// or "voiceover.", the id "voice.model", and the physics joint and force
// settings edited in the viewer.
bool isSettingProperty(std::string_view id);

}  // namespace oxle::core
