// Icon paths from SVG path text ("M5 3v10l8-5Z") in the toolkit's float
// points: every command, absolute and relative, with quadratics and arcs
// turned into cubics.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/svg_path_data.h"
#include "ui/geometry.h"

namespace oxle::ui {

using PathElement = base::PathCommandT<float>;

struct Path {
    std::vector<PathElement> elements;
    bool empty() const { return elements.empty(); }
};

// The path of the text; empty (with a sentence in *error) when the text is
// not a well-formed path or has a coordinate too large for a float.
Path parseSvgPath(std::string_view text, std::string* error = nullptr);

}  // namespace oxle::ui
