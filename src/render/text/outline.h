// A glyph or text outline as a list of drawing verbs over points: the shape
// text hands to the renderer, the 3D text and the label rasteriser. Move and
// line take one point, quad two (control, end), cubic three (two controls,
// end), close none. Coordinates are pixels in text space (x right, y down).
// Contours fill by the non-zero winding rule. Plain value; safe to share
// read-only between threads.
#pragma once

#include <cstdint>
#include <vector>

namespace oxle::canvas {
class Path;
}

namespace oxle::render {

enum class OutlineVerb : std::uint8_t { Move = 0, Line = 1, Quad = 2, Cubic = 3, Close = 4 };

struct OutlinePoint {
    float x = 0;
    float y = 0;

    bool operator==(const OutlinePoint&) const = default;
};

// Left, top, right, bottom; empty unless left < right and top < bottom.
struct OutlineBounds {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    bool empty() const { return !(left < right && top < bottom); }
    bool operator==(const OutlineBounds&) const = default;
};

struct Outline {
    std::vector<OutlineVerb> verbs;
    std::vector<OutlinePoint> points;

    bool empty() const { return verbs.empty(); }
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void quadTo(float cx, float cy, float x, float y);
    void cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    void close();

    bool operator==(const Outline&) const = default;
};

// The number of points each verb takes.
int pointCount(OutlineVerb verb);

// Appends `from` to `to`, moved by (dx, dy).
void appendOutline(Outline& to, const Outline& from, float dx, float dy);

// The box around every point, control points included (so it may be a little
// larger than the ink); all zero for an outline without points.
OutlineBounds outlineBounds(const Outline& outline);

// The outline as a canvas path; a verb short of its points ends it.
canvas::Path outlinePath(const Outline& outline);

}  // namespace oxle::render
