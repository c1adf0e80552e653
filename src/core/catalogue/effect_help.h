// The one-paragraph help text of each effect: the built-in texts, and the
// texts native plug-ins add for their own effects. effectDescription is safe
// on any thread; setEffectDescription runs on the UI thread.
#pragma once

#include <string_view>

namespace oxle::core {

// The help text of an effect id, or null when it has none. A built-in text
// wins over one added for the same id.
const char* effectDescription(std::string_view effectId);

// Adds or replaces the help text of an effect id; the text is kept for the
// life of the process.
void setEffectDescription(std::string_view effectId, std::string_view text);

}  // namespace oxle::core
