// Controls that rows and dialogs paint in place, with no widget of their own:
// a note wrapped to its box and the reset button of a group.
// Thread rule: UI thread only (painting).
#pragma once

#include <cstdint>
#include <string>

#include "ui/geometry.h"

namespace oxle::ui {

class Painter;

// A note in the small font and the faint text colour, wrapped at spaces to
// the box's width; returns the height it took with its padding below.
float paintNote(Painter& painter, const std::string& text, const Rect& rect);
// The same in the colour given (0xAARRGGBB: a warning, an error).
float paintWrapped(Painter& painter, const std::string& text, const Rect& rect, std::uint32_t color);

// The reset button of a group header, always active, centred in a row of
// `height` from (x, y); returns its box.
Rect paintResetButton(Painter& painter, float x, float y, float height, Point mouse);

}  // namespace oxle::ui
