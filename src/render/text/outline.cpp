/*
 * Stores a shape as two lists that advance together: each verb is appended with the points it
 * takes, and no index links the two. Readers walk the verbs and move through the points by
 * pointCount, so a verb added without its exact number of points shifts every later verb onto the
 * wrong coordinates.
 */
#include "render/text/outline.h"

#include <algorithm>
#include <cstddef>

#include "canvas/path.h"

namespace oxle::render {

void Outline::moveTo(float x, float y) {
    verbs.push_back(OutlineVerb::Move);
    points.push_back({x, y});
}

void Outline::lineTo(float x, float y) {
    verbs.push_back(OutlineVerb::Line);
    points.push_back({x, y});
}

// The control point goes in before the end point; outlinePath and traceOutline tell them apart by
// position alone.
void Outline::quadTo(float cx, float cy, float x, float y) {
    verbs.push_back(OutlineVerb::Quad);
    points.push_back({cx, cy});
    points.push_back({x, y});
}

void Outline::cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    verbs.push_back(OutlineVerb::Cubic);
    points.push_back({c1x, c1y});
    points.push_back({c2x, c2y});
    points.push_back({x, y});
}

void Outline::close() { verbs.push_back(OutlineVerb::Close); }

int pointCount(OutlineVerb verb) {
    switch (verb) {
        case OutlineVerb::Move:
        case OutlineVerb::Line: return 1;
        case OutlineVerb::Quad: return 2;
        case OutlineVerb::Cubic: return 3;
        case OutlineVerb::Close: return 0;
    }
    return 0;
}

// Verbs carry no coordinates and are copied as they are; only the points move. `from` must not be
// `to` itself, because growing the list would invalidate the loop reading it.
void appendOutline(Outline& to, const Outline& from, float dx, float dy) {
    to.verbs.insert(to.verbs.end(), from.verbs.begin(), from.verbs.end());
    for (const OutlinePoint& p : from.points) to.points.push_back({p.x + dx, p.y + dy});
}

OutlineBounds outlineBounds(const Outline& outline) {
    if (outline.points.empty()) return {};
    // Starting from the first point rather than zero keeps the origin out of the box: points (5,
    // 5) and (9, 8) give left 5, not 0.
    OutlineBounds b{outline.points[0].x, outline.points[0].y, outline.points[0].x, outline.points[0].y};
    for (const OutlinePoint& p : outline.points) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

canvas::Path outlinePath(const Outline& outline) {
    canvas::Path path;
    std::size_t i = 0;
    auto at = [&](std::size_t k) {
        const OutlinePoint& p = outline.points[k];
        return canvas::Point{p.x, p.y};
    };
    for (OutlineVerb verb : outline.verbs) {
        const std::size_t n = std::size_t(pointCount(verb));
        // Leaves the loop before any missing point is read. With Move, Cubic and three points, the
        // cubic needs 1 + 3 = 4, so the path keeps just the move.
        if (i + n > outline.points.size()) break;
        switch (verb) {
            case OutlineVerb::Move: path.moveTo(at(i)); break;
            case OutlineVerb::Line: path.lineTo(at(i)); break;
            case OutlineVerb::Quad: path.quadTo(at(i), at(i + 1)); break;
            case OutlineVerb::Cubic: path.cubicTo(at(i), at(i + 1), at(i + 2)); break;
            case OutlineVerb::Close: path.close(); break;
        }
        i += n;
    }
    return path;
}

}  // namespace oxle::render
