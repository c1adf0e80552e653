// The toolkit's paths in float points, of moves, lines, cubics and closes:
// built step by step (quadratics and arcs turned into cubics), or read from
// SVG path text ("M5 3v10l8-5Z"), every command absolute and relative, as
// the icons are.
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

    // The builders return the path, for chaining. A line or curve with no
    // current point starts where it would first go (a move to its first
    // point), as Cairo does.
    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& quadTo(Point control, Point end);
    Path& cubicTo(Point control1, Point control2, Point end);
    // The circular arc about the centre from startAngle turning by sweep
    // (radians; positive turns from +x towards +y, clockwise on screen), in
    // cubics of at most a quarter turn; at most one full turn. Joined to the current point by a
    // line, or begun with a move when there is none.
    Path& arc(Point center, float radius, float startAngle, float sweep);
    Path& close();
};

// The path of the text; empty (with a sentence in *error) when the text is
// not a well-formed path or has a coordinate too large for a float.
Path parseSvgPath(std::string_view text, std::string* error = nullptr);

}  // namespace oxle::ui
