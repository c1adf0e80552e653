// Paths of the drawing layer: contours of lines, quadratic and cubic curves,
// their bounds, transforms and flattening into polylines.
// Thread rule: plain values; a const Path is safe to read on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/geometry.h"

namespace oxle::canvas {

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };
enum class FillType : std::uint8_t { Winding, EvenOdd };

// A move starts a contour; a line, quad or cubic without a move before it
// starts one at the last point (or the origin). Points that are not finite
// are kept, but such a path reports !isFinite() and draws nothing.
class Path {
public:
    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void cubicTo(Point control1, Point control2, Point end);
    void close();
    void moveTo(double x, double y) { moveTo({x, y}); }
    void lineTo(double x, double y) { lineTo({x, y}); }

    void addRect(const Rect& r);
    // An ellipse inscribed in r, as four cubics, clockwise from the right.
    void addOval(const Rect& r);
    void addCircle(Point centre, double radius) {
        addOval({centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius});
    }
    void addPolygon(const std::vector<Point>& points, bool closed);
    // Appends the contours of other, mapped by an affine matrix (the caller
    // flattens first for perspective: see transformed).
    void addPath(const Path& other, const Matrix& matrix = {});

    FillType fillType() const { return fillType_; }
    void setFillType(FillType type) { fillType_ = type; }
    const std::vector<Verb>& verbs() const { return verbs_; }
    const std::vector<Point>& points() const { return points_; }
    bool isEmpty() const { return verbs_.empty(); }
    bool isFinite() const;
    // Bounds of every point, control points included; empty for no points.
    Rect bounds() const;
    int contourCount() const;

private:
    void ensureMove();
    std::vector<Verb> verbs_;
    std::vector<Point> points_;
    FillType fillType_ = FillType::Winding;
    Point lastMove_{};
    bool open_ = false;  // a contour is being built
};

// The path mapped by a matrix: curves map exactly under affine matrices; a
// perspective matrix flattens the path first with the tolerance in target
// units, and drops the parts of it that fall behind the eye (w <= 0).
Path transformed(const Path& path, const Matrix& matrix, double tolerance = 0.1);

// One contour as points joined by straight lines.
struct Polyline {
    std::vector<Point> points;
    bool closed = false;
};
// Every contour flattened so that no curve strays more than `tolerance` from
// its lines (at most 1,024 lines per curve). A contour of a single move is
// kept as one point.
std::vector<Polyline> flatten(const Path& path, double tolerance = 0.1);
// Polylines back into a path of lines.
Path pathOf(const std::vector<Polyline>& polylines, FillType fill = FillType::Winding);

// Signed area of the flattened path under its fill rule is not simple to
// state; this is the sum of the contours' signed areas (positive for
// clockwise contours on a y-down plane), which is the covered area for
// contours that neither overlap nor cross themselves.
double signedArea(const Path& path, double tolerance = 0.01);

}  // namespace oxle::canvas
