// Paths from SVG path text ("M5 3v10l8-5Z"): every command, absolute and
// relative, with quadratics and arcs turned into cubics.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.h"

namespace oxle::ui {

struct PathElement {
    enum class Verb { Move, Line, Cubic, Close };
    Verb verb = Verb::Move;
    // Move and Line use points[0]; Cubic uses two controls then the end point.
    std::array<Point, 3> points{};
};

struct Path {
    std::vector<PathElement> elements;
    bool empty() const { return elements.empty(); }
};

// The path of the text; empty (with a sentence in *error) when the text is
// not a well-formed path.
Path parseSvgPath(std::string_view text, std::string* error = nullptr);

}  // namespace oxle::ui
