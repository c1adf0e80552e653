#include "ui/svg_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace oxle::ui {
namespace {

// Where the next segment starts: the end of the last one, or after a close
// the start of that contour; none on an empty path.
std::optional<Point> currentPoint(const std::vector<PathElement>& elements) {
    if (elements.empty()) return std::nullopt;
    const PathElement& last = elements.back();
    switch (last.verb) {
        case PathElement::Verb::Move:
        case PathElement::Verb::Line: return last.points[0];
        case PathElement::Verb::Cubic: return last.points[2];
        case PathElement::Verb::Close: break;
    }
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (it->verb == PathElement::Verb::Move) return it->points[0];
    }
    return std::nullopt;
}

}  // namespace

Path& Path::moveTo(Point p) {
    elements.push_back({PathElement::Verb::Move, {p}});
    return *this;
}

Path& Path::lineTo(Point p) {
    if (!currentPoint(elements)) return moveTo(p);
    elements.push_back({PathElement::Verb::Line, {p}});
    return *this;
}

Path& Path::quadTo(Point control, Point end) {
    const std::optional<Point> start = currentPoint(elements);
    if (!start) moveTo(control);
    const Point s = start.value_or(control);
    // The cubic with the same curve: controls two thirds of the way from
    // each end to the quadratic's control.
    constexpr float kTwoThirds = 2.0f / 3.0f;
    const Point c1{s.x + kTwoThirds * (control.x - s.x), s.y + kTwoThirds * (control.y - s.y)};
    const Point c2{end.x + kTwoThirds * (control.x - end.x), end.y + kTwoThirds * (control.y - end.y)};
    return cubicTo(c1, c2, end);
}

Path& Path::cubicTo(Point control1, Point control2, Point end) {
    if (!currentPoint(elements)) moveTo(control1);
    elements.push_back({PathElement::Verb::Cubic, {control1, control2, end}});
    return *this;
}

Path& Path::arc(Point center, float radius, float startAngle, float sweep) {
    const auto at = [&](double angle) {
        return Point{static_cast<float>(center.x + radius * std::cos(angle)),
                     static_cast<float>(center.y + radius * std::sin(angle))};
    };
    lineTo(at(startAngle));
    if (!std::isfinite(sweep) || sweep == 0) return *this;
    constexpr double kQuarter = std::numbers::pi / 2;
    const double turn = std::clamp(static_cast<double>(sweep), -4 * kQuarter, 4 * kQuarter);
    const int pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(turn) / kQuarter - 1e-5)), 1, 4);
    const double step = turn / pieces;
    // Control points along the tangents, 4/3 tan(step/4) of the radius out.
    const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    double a = startAngle;
    for (int i = 0; i < pieces; ++i) {
        const double b = a + step;
        const Point p0 = at(a), p1 = at(b);
        cubicTo({static_cast<float>(p0.x - k * std::sin(a)), static_cast<float>(p0.y + k * std::cos(a))},
                {static_cast<float>(p1.x + k * std::sin(b)), static_cast<float>(p1.y - k * std::cos(b))}, p1);
        a = b;
    }
    return *this;
}

Path& Path::close() {
    if (!elements.empty()) elements.push_back({PathElement::Verb::Close, {}});
    return *this;
}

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
