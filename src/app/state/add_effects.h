// The fit rules that decide whether a catalogue effect makes sense on a
// layer before it is added. UI thread only.
#pragma once

#include "core/model/value.h"

#include <string_view>

namespace oxle::app {

class AppState;

// Whether the effect may go on the layer of the active composition, checked
// rule by rule; a refusal is said on the status line. Ball Scatter turns a
// 2D layer's 3D switch on, joining the caller's open transaction. An effect
// the catalogue does not know, or a layer outside the active composition,
// fits.
bool fitsLayer(AppState& app, core::ObjectId layer, std::string_view effect);

}  // namespace oxle::app
