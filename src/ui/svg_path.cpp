#include "ui/svg_path.h"

#include <cmath>

namespace oxle::ui {

Path parseSvgPath(std::string_view text, std::string* error) {
    base::SvgPathData data = base::parseSvgPathData(text, error);
    // An icon draws whole or not at all, so a fault drops what came before it.
    if (!data.complete) return {};
    Path path;
    path.elements.reserve(data.commands.size());
    for (const base::PathCommand& c : data.commands) {
        PathElement e{c.verb, {}};
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            e.points[i] = {static_cast<float>(c.points[i].x), static_cast<float>(c.points[i].y)};
            if (!std::isfinite(e.points[i].x) || !std::isfinite(e.points[i].y)) {
                if (error) *error = "The path has a coordinate too large to draw.";
                return {};
            }
        }
        path.elements.push_back(e);
    }
    return path;
}

}  // namespace oxle::ui
