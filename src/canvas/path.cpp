/*
 * Stores a path as a list of verbs beside a flat list of points, and turns it into polylines,
 * transformed paths and areas. A move or line uses one point, a quad two, a cubic three and a
 * close none, so readers walk both lists with one cursor and must advance it by exactly those
 * counts. Curves stay exact until flatten replaces them with lines. Perspective mapping and area
 * both start from that flattened form, and pathOf turns polylines back into a path.
 */
#include "canvas/path.h"

#include <algorithm>
#include <cmath>

namespace oxle::canvas {

// Keeps the rule that a line, quad or cubic always has a move before it in its contour, which
// flatten relies on when it appends to the last polyline. After addRect, a lineTo therefore starts
// a new contour at the rectangle's top left corner.
void Path::ensureMove() {
    if (!open_) {
        verbs_.push_back(Verb::Move);
        points_.push_back(lastMove_);
        open_ = true;
    }
}

void Path::moveTo(Point p) {
    verbs_.push_back(Verb::Move);
    points_.push_back(p);
    lastMove_ = p;
    open_ = true;
}

void Path::lineTo(Point p) {
    ensureMove();
    verbs_.push_back(Verb::Line);
    points_.push_back(p);
}

void Path::quadTo(Point control, Point end) {
    ensureMove();
    verbs_.push_back(Verb::Quad);
    points_.push_back(control);
    points_.push_back(end);
}

void Path::cubicTo(Point control1, Point control2, Point end) {
    ensureMove();
    verbs_.push_back(Verb::Cubic);
    points_.push_back(control1);
    points_.push_back(control2);
    points_.push_back(end);
}

void Path::close() {
    // Closing twice, or closing an empty path, adds nothing. lastMove_ is left as it is, because
    // the next contour starts there if no move is given.
    if (open_ && !verbs_.empty() && verbs_.back() != Verb::Close) verbs_.push_back(Verb::Close);
    open_ = false;
}

void Path::addRect(const Rect& r) {
    moveTo(r.left, r.top);
    lineTo(r.right, r.top);
    lineTo(r.right, r.bottom);
    lineTo(r.left, r.bottom);
    close();
}

void Path::addOval(const Rect& r) {
    // Cubic circle constant: 4/3 * tan(pi/8).
    constexpr double kKappa = 0.5522847498307936;
    const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const double rx = r.width() / 2, ry = r.height() / 2;
    // Distance from each extreme point to its control points: a radius of 10 gives about 5.52.
    const double kx = rx * kKappa, ky = ry * kKappa;
    moveTo(cx + rx, cy);
    cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    close();
}

void Path::addPolygon(const std::vector<Point>& points, bool closed) {
    if (points.empty()) return;
    moveTo(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) lineTo(points[i]);
    if (closed) close();
}

// Replays the other path's verbs through the public builders, so lastMove_ ends up as the last
// mapped move.
void Path::addPath(const Path& other, const Matrix& matrix) {
    std::size_t k = 0;
    for (Verb v : other.verbs_) {
        switch (v) {
            case Verb::Move: moveTo(matrix.map(other.points_[k++])); break;
            case Verb::Line: lineTo(matrix.map(other.points_[k++])); break;
            case Verb::Quad:
                quadTo(matrix.map(other.points_[k]), matrix.map(other.points_[k + 1]));
                k += 2;
                break;
            case Verb::Cubic:
                cubicTo(matrix.map(other.points_[k]), matrix.map(other.points_[k + 1]),
                        matrix.map(other.points_[k + 2]));
                k += 3;
                break;
            case Verb::Close: close(); break;
        }
    }
    // Ends the appended contour even if it was left open, so a following lineTo starts a new
    // contour instead of extending it.
    open_ = false;
}

bool Path::isFinite() const {
    return std::all_of(points_.begin(), points_.end(), [](Point p) { return canvas::isFinite(p); });
}

Rect Path::bounds() const {
    if (points_.empty()) return {};
    // Starts from the first point, not from zeros, so that the origin is not drawn into the
    // bounds.
    Rect r{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (Point p : points_) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

int Path::contourCount() const { return static_cast<int>(std::count(verbs_.begin(), verbs_.end(), Verb::Move)); }

namespace {

constexpr int kMaxCurveLines = 1024;

// Number of equal parameter steps that keeps a curve within tolerance. A quad (0,0), (50,100),
// (100,0) has a bound of 2 * 200 = 400; at tolerance 0.1 that is sqrt(400 / 0.8) = 22.4, so 23
// lines.
int curveLines(double secondDerivativeBound, double tolerance) {
    // A curve with |B''| <= M is within M / (8 n^2) of its n-line chord.
    const double n = std::ceil(std::sqrt(secondDerivativeBound / (8 * std::max(tolerance, 1e-9))));
    // Written as a negation so that NaN, as well as the 0 of a straight, evenly spaced curve,
    // gives one line. The cap below is applied before the cast, since a huge double does not fit
    // an int.
    if (!(n >= 1)) return 1;
    return static_cast<int>(std::min<double>(n, kMaxCurveLines));
}

}  // namespace

std::vector<Polyline> flatten(const Path& path, double tolerance) {
    std::vector<Polyline> out;
    const auto& pts = path.points();
    std::size_t k = 0;
    Point last{};
    for (Verb v : path.verbs()) {
        switch (v) {
            case Verb::Move:
                out.push_back({});
                last = pts[k++];
                out.back().points.push_back(last);
                break;
            case Verb::Line:
                last = pts[k++];
                out.back().points.push_back(last);
                break;
            case Verb::Quad: {
                const Point p0 = last, p1 = pts[k], p2 = pts[k + 1];
                k += 2;
                const int n = curveLines(2 * length(p0 - p1 * 2 + p2), tolerance);
                for (int i = 1; i <= n; ++i) {
                    const double t = static_cast<double>(i) / n, u = 1 - t;
                    out.back().points.push_back(p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t));
                }
                last = p2;
                break;
            }
            case Verb::Cubic: {
                const Point p0 = last, p1 = pts[k], p2 = pts[k + 1], p3 = pts[k + 2];
                k += 3;
                // The second derivative of a cubic runs linearly between these two end values, so
                // the longer one bounds it everywhere.
                const double m = 6 * std::max(length(p0 - p1 * 2 + p2), length(p1 - p2 * 2 + p3));
                const int n = curveLines(m, tolerance);
                for (int i = 1; i <= n; ++i) {
                    const double t = static_cast<double>(i) / n, u = 1 - t;
                    out.back().points.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) +
                                                p3 * (t * t * t));
                }
                last = p3;
                break;
            }
            case Verb::Close:
                out.back().closed = true;
                // A close uses no point; it only takes the current position back to the contour's
                // start.
                last = out.back().points.front();
                break;
        }
    }
    return out;
}

Path pathOf(const std::vector<Polyline>& polylines, FillType fill) {
    Path p;
    p.setFillType(fill);
    for (const Polyline& line : polylines) p.addPolygon(line.points, line.closed);
    return p;
}

namespace {

// Keeps the part of a closed polygon in front of the eye (w > kNearW) and
// divides it through.
void clipAndProject(const std::vector<std::array<double, 3>>& in, bool closed, std::vector<Polyline>& out) {
    constexpr double kNearW = 1e-6;
    auto project = [](const std::array<double, 3>& h) { return Point{h[0] / h[2], h[1] / h[2]}; };
    Polyline cur;
    cur.closed = closed;
    const std::size_t n = in.size();
    const std::size_t edges = closed ? n : (n > 0 ? n - 1 : 0);
    if (n == 1) {
        // A lone point has no edge to clip, so it is kept or dropped whole.
        if (in[0][2] > kNearW) out.push_back({{project(in[0])}, false});
        return;
    }
    for (std::size_t i = 0; i < edges; ++i) {
        const auto& a = in[i];
        const auto& b = in[(i + 1) % n];
        const bool ina = a[2] > kNearW, inb = b[2] > kNearW;
        if (ina && cur.points.empty()) cur.points.push_back(project(a));
        if (ina != inb) {
            // The cut is found before dividing by w, where the edge is still straight and w
            // changes linearly along it. The divisor cannot be zero, as the two ends lie on
            // different sides of kNearW. With w going from 1 to -1, t is just under 0.5.
            const double t = (kNearW - a[2]) / (b[2] - a[2]);
            const std::array<double, 3> c{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, kNearW};
            cur.points.push_back(project(c));
            // An open line ends where it leaves the visible side and starts a new polyline if it
            // returns. A closed polygon keeps collecting into one outline, so its exit and entry
            // cuts are joined by a straight edge.
            if (!inb && !closed) {
                out.push_back(std::move(cur));
                cur = {};
            }
        }
        // The last edge of a closed polygon leads back to the first point, which is already in the
        // list if it is visible.
        if (inb && (!closed || i + 1 < n)) cur.points.push_back(project(b));
    }
    if (!cur.points.empty()) out.push_back(std::move(cur));
}

}  // namespace

Path transformed(const Path& path, const Matrix& matrix, double tolerance) {
    if (!matrix.hasPerspective()) {
        Path p;
        p.setFillType(path.fillType());
        p.addPath(path, matrix);
        return p;
    }
    // Flatten finely enough in source space for the target tolerance.
    const double scale = std::max(matrix.maxScale(), 1e-6);
    std::vector<Polyline> out;
    // The tolerance is divided by the matrix scale: 0.1 in the target at a scale of 4 becomes
    // 0.025 here. The floor on the scale keeps the division finite.
    for (const Polyline& line : flatten(path, tolerance / scale)) {
        std::vector<std::array<double, 3>> h;
        h.reserve(line.points.size());
        for (Point p : line.points) h.push_back(matrix.mapHomogeneous(p));
        clipAndProject(h, line.closed, out);
    }
    return pathOf(out, path.fillType());
}

double signedArea(const Path& path, double tolerance) {
    double area = 0;
    for (const Polyline& line : flatten(path, tolerance)) {
        const auto& p = line.points;
        // The modulo adds the edge from the last point to the first, so open contours count as if
        // closed. A rectangle from (0,0) to (2,1) sums to 4, which is halved to 2.
        for (std::size_t i = 0; i < p.size(); ++i) area += cross(p[i], p[(i + 1) % p.size()]);
    }
    return area / 2;
}

}  // namespace oxle::canvas
