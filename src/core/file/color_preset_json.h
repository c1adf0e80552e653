// The colour preset file: a saved look's grade and effects in exactly the
// form a project file stores them on a layer, under its own envelope
// ("format" "oxle-zenthary-cc"). The reader applies every rule of the layer
// reader, so effects are rebuilt from the catalogue and older files upgraded.
// Pure functions; the reader consults the effect catalogue, so plug-in
// effects must be registered before a preset is read.
#pragma once

#include "core/file/color_preset.h"

#include <string>
#include <string_view>

namespace oxle::core {

// The file text: "effects" (always, [] when there are none), "format",
// "formatVersion" 2 and "grade" only when the preset has one; indented by
// two spaces, keys sorted.
std::string colorPresetToJson(const ColorPreset& preset);

// A preset read from a file text. Throws std::runtime_error with the
// envelope's messages (kind word "CC"), "malformed CC: " and the JSON
// library's message when the effects or the grade are malformed, and the
// layer reader's own errors unchanged.
ColorPreset colorPresetFromJson(std::string_view text);

}  // namespace oxle::core
