// Controls that rows and dialogs paint in place, with no widget of their own:
// text wrapped to a width, a note wrapped to its box and the reset button of
// a group.
// Thread rule: UI thread only (painting).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.h"
#include "ui/geometry.h"

namespace oxle::ui {

class Painter;

// The text broken into lines no wider than `width` in the role's font where
// it can be: at every line break, else at the last space that fits, else
// where the text stops fitting, never inside a character (a line holds at
// least one). Each line's fitting length is searched, so a long text costs
// a few measurements a line.
std::vector<std::string> wrapText(std::string_view text, Font role, float width);

// A note in the small font and the faint text colour, wrapped at spaces to
// the box's width; returns the height it took with its padding below.
float paintNote(Painter& painter, const std::string& text, const Rect& rect);
// The same in the colour given (0xAARRGGBB: a warning, an error).
float paintWrapped(Painter& painter, const std::string& text, const Rect& rect, std::uint32_t color);

// The reset button of a group header, always active, centred in a row of
// `height` from (x, y); returns its box.
Rect paintResetButton(Painter& painter, float x, float y, float height, Point mouse);

}  // namespace oxle::ui
