/*
 * Flattens curves to polylines, scales them onto an integer grid, lets Clipper do the area work
 * and converts its polygons back to a path. A stroke is built as many overlapping polygons, one
 * per segment, join and cap, which a single non-zero union merges. Booleans and offsets go through
 * the same conversion with each path's own fill rule. Every operation picks one IntSpace from
 * bounds that cover its result and uses it in both directions, since points scaled differently
 * cannot be combined.
 */
#include "canvas/path_ops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <polyclipping/clipper.hpp>

namespace oxle::canvas {

namespace {

namespace cl = ClipperLib;

// Units per path unit in integer space, and the largest coordinate that may
// be scaled (keeping Clipper on its 64-bit fast range).
constexpr double kIntScale = 1024;
constexpr double kMaxIntCoordinate = 1e9;  // below Clipper's 0x3FFFFFFF
constexpr double kFlattenTolerance = 0.05;

struct IntSpace {
    double scale = kIntScale;
    // Rounds to the nearest grid point, so at scale 1024 a coordinate moves by at most 1/2048
    // unit.
    cl::IntPoint toInt(Point p) const {
        return {static_cast<cl::cInt>(std::llround(p.x * scale)), static_cast<cl::cInt>(std::llround(p.y * scale))};
    }
    Point fromInt(const cl::IntPoint& p) const {
        return {static_cast<double>(p.X) / scale, static_cast<double>(p.Y) / scale};
    }
};

// A scale that keeps every coordinate of the rectangle in range.
IntSpace spaceFor(const Rect& bounds) {
    const double m =
        std::max({std::abs(bounds.left), std::abs(bounds.top), std::abs(bounds.right), std::abs(bounds.bottom), 1.0});
    // The scale stays 1024 until a coordinate passes 1e9 / 1024 = 976562.5; at 1e7 it falls to
    // 100. The 1.0 among the maxima keeps empty bounds from dividing by zero.
    return {std::min(kIntScale, kMaxIntCoordinate / m)};
}

// Open and closed lines alike become closed polygons. Lines with fewer than three points enclose
// no area and are dropped.
cl::Paths toInt(const std::vector<Polyline>& lines, const IntSpace& s) {
    cl::Paths out;
    for (const Polyline& line : lines) {
        cl::Path p;
        p.reserve(line.points.size());
        for (Point q : line.points) p.push_back(s.toInt(q));
        if (p.size() >= 3) out.push_back(std::move(p));
    }
    return out;
}

Path fromInt(const cl::Paths& paths, const IntSpace& s) {
    Path out;
    for (const cl::Path& p : paths) {
        if (p.size() < 3) continue;
        out.moveTo(s.fromInt(p[0]));
        for (std::size_t i = 1; i < p.size(); ++i) out.lineTo(s.fromInt(p[i]));
        out.close();
    }
    return out;
}

cl::PolyFillType fillOf(const Path& p) { return p.fillType() == FillType::EvenOdd ? cl::pftEvenOdd : cl::pftNonZero; }

// Polygons of a stroke, all wound the same way so that their non-zero union
// is the covered area.
class StrokeBuilder {
public:
    // halfWidth must be above zero, because disc divides by it.
    StrokeBuilder(double halfWidth, double tolerance) : hw_(halfWidth), tolerance_(tolerance) {}

    // The shoelace sum gives twice the signed area. Polygons with a negative sum are reversed:
    // where windings +1 and -1 overlap they would add to 0 and leave a hole in the non-zero union.
    void polygon(std::vector<Point> pts) {
        double area = 0;
        for (std::size_t i = 0; i < pts.size(); ++i) area += cross(pts[i], pts[(i + 1) % pts.size()]);
        if (area == 0) return;
        if (area < 0) std::reverse(pts.begin(), pts.end());
        polygons_.push_back({std::move(pts), true});
    }
    void disc(Point c) {
        // Enough sides that the chords stay within the tolerance.
        const double step = 2 * std::acos(std::clamp(1 - tolerance_ / hw_, -1.0, 1.0));
        // A chord over angle a sags by hw * (1 - cos(a / 2)), which gives the step. With hw 10 and
        // tolerance 0.05 the step is about 0.2 and the disc gets 32 sides.
        const int n = std::clamp(static_cast<int>(std::ceil(2 * std::numbers::pi / std::max(step, 1e-3))), 8, 1024);
        std::vector<Point> pts(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            pts[static_cast<std::size_t>(i)] = {c.x + hw_ * std::cos(a), c.y + hw_ * std::sin(a)};
        }
        polygon(std::move(pts));
    }
    // dir must have unit length; the square reaches hw_ from c along dir and across it.
    void squareAt(Point c, Point dir) {
        const Point n{-dir.y * hw_, dir.x * hw_}, t = dir * hw_;
        polygon({c - t - n, c + t - n, c + t + n, c - t + n});
    }
    void segment(Point a, Point b) {
        const Point d = b - a;
        const double len = length(d);
        if (len == 0) return;
        const Point n{-d.y / len * hw_, d.x / len * hw_};
        polygon({a + n, b + n, b - n, a - n});
    }
    // Fills the gap on the outer side of a corner; d0 and d1 are the unit directions into and out
    // of p. An exact reversal has no outer side, so there a round join adds a disc and the others
    // add nothing.
    void join(Point p, Point d0, Point d1, Join join, double miterLimit) {
        const double turn = cross(d0, d1);
        if (turn == 0 && dot(d0, d1) > 0) return;  // straight on
        if (join == Join::Round) {
            disc(p);
            return;
        }
        // The outer side is left of the turn for a right turn and vice versa.
        const double side = turn > 0 ? -1 : 1;
        // With d0 = (1, 0) and d1 = (0, 1) the turn is 1 and side is -1, so n0 = (0, -hw) and n1 =
        // (hw, 0), both pointing away from the inside of the corner.
        const Point n0{-d0.y * hw_ * side, d0.x * hw_ * side};
        const Point n1{-d1.y * hw_ * side, d1.x * hw_ * side};
        if (join == Join::Miter) {
            // The half-angle formula turns the dot product into the miter ratio 1 / cosHalf. A
            // right angle gives 1.41; a limit of 4 admits turns up to about 151 degrees.
            const double cosHalf = std::sqrt(std::max(0.0, (1 + dot(d0, d1)) / 2));
            if (cosHalf > 0 && 1 / cosHalf <= miterLimit) {
                Point mid = n0 + n1;
                const double ml = length(mid);
                if (ml > 0) {
                    const Point tip = p + mid * (hw_ / cosHalf / ml);
                    polygon({p, p + n0, tip, p + n1});
                    return;
                }
            }
        }
        // Bevel, and also the fallback for a miter beyond its limit.
        polygon({p, p + n0, p + n1});
    }
    cl::Paths result(const IntSpace& s) const { return toInt(polygons_, s); }

private:
    double hw_;
    double tolerance_;
    std::vector<Polyline> polygons_;
};

// A zero vector gives the x direction instead of dividing by zero.
Point unit(Point d) {
    const double l = length(d);
    return l > 0 ? d * (1 / l) : Point{1, 0};
}

bool unionInt(const cl::Paths& subject, cl::PolyFillType fill, cl::Paths& out) {
    cl::Clipper c;
    c.AddPaths(subject, cl::ptSubject, true);
    return c.Execute(cl::ctUnion, out, fill, fill);
}

}  // namespace

Path strokeOutline(const Path& path, const StrokeStyle& style, double resScale) {
    if (!path.isFinite() || !std::isfinite(style.width) || !(style.width > 0)) return {};
    const double scale = std::isfinite(resScale) && resScale > 0 ? resScale : 1;
    const double hw = style.width / 2;
    const double tolerance = kFlattenTolerance / scale;
    // Capping the tolerance at a quarter of the half width keeps discs round on strokes thinner
    // than the flattening tolerance.
    StrokeBuilder b(hw, std::min(tolerance, hw / 4));
    const double miterLimit = std::isfinite(style.miterLimit) ? style.miterLimit : 4;
    for (Polyline& line : flatten(path, tolerance)) {
        // Drop repeated points; they have no direction.
        auto& p = line.points;
        p.erase(std::unique(p.begin(), p.end()), p.end());
        // A closed line that repeats its first point at the end would otherwise have a closing
        // segment of zero length.
        if (line.closed && p.size() > 1 && p.front() == p.back()) p.pop_back();
        if (p.size() == 1) {
            if (style.cap == Cap::Round) b.disc(p[0]);
            if (style.cap == Cap::Square) b.squareAt(p[0], {1, 0});
            continue;
        }
        const std::size_t n = p.size();
        const std::size_t segments = line.closed ? n : n - 1;
        for (std::size_t i = 0; i < segments; ++i) b.segment(p[i], p[(i + 1) % n]);
        // Closed lines get a join at every point, open ones just at the inner points; the modulo
        // lets the first and last points see each other.
        for (std::size_t i = line.closed ? 0 : 1; i < (line.closed ? n : n - 1); ++i) {
            const Point prev = p[(i + n - 1) % n], cur = p[i], next = p[(i + 1) % n];
            b.join(cur, unit(cur - prev), unit(next - cur), style.join, miterLimit);
        }
        if (!line.closed) {
            const Point d0 = unit(p[1] - p[0]), d1 = unit(p[n - 1] - p[n - 2]);
            if (style.cap == Cap::Round) {
                b.disc(p[0]);
                b.disc(p[n - 1]);
            } else if (style.cap == Cap::Square) {
                b.segment(p[0] - d0 * hw, p[0]);
                b.segment(p[n - 1], p[n - 1] + d1 * hw);
            }
        }
    }
    // A miter tip reaches hw * miterLimit from its point and the corner of a square cap hw * 1.41,
    // so the outset covers both.
    const IntSpace s = spaceFor(path.bounds().outset(hw * std::max(miterLimit, 2.0)));
    cl::Paths out;
    if (!unionInt(b.result(s), cl::pftNonZero, out)) return {};
    return fromInt(out, s);
}

bool pathOp(const Path& a, const Path& b, PathOp op, Path& result) {
    if (!a.isFinite() || !b.isFinite()) return false;
    // One space for both paths, so that edges they share land on the same integers.
    const IntSpace s = spaceFor(unite(a.bounds(), b.bounds()));
    const Path* subject = &a;
    const Path* clip = &b;
    cl::ClipType type = cl::ctUnion;
    switch (op) {
        case PathOp::Difference: type = cl::ctDifference; break;
        case PathOp::Intersect: type = cl::ctIntersection; break;
        case PathOp::Union: type = cl::ctUnion; break;
        case PathOp::Xor: type = cl::ctXor; break;
        // Clipper subtracts the clip from the subject, so b - a swaps the two; the fill types
        // below are read through the swapped pointers and stay with their paths.
        case PathOp::ReverseDifference:
            type = cl::ctDifference;
            std::swap(subject, clip);
            break;
    }
    cl::Clipper c;
    c.AddPaths(toInt(flatten(*subject, kFlattenTolerance), s), cl::ptSubject, true);
    c.AddPaths(toInt(flatten(*clip, kFlattenTolerance), s), cl::ptClip, true);
    cl::Paths out;
    if (!c.Execute(type, out, fillOf(*subject), fillOf(*clip))) return false;
    // Written last, so result may be the same object as a or b.
    result = fromInt(out, s);
    return true;
}

// Folds the paths one by one into an empty path, so an empty list gives an empty path. A failure
// leaves result as it was.
bool unionAll(const std::vector<Path>& paths, Path& result) {
    Path acc;
    for (const Path& p : paths) {
        Path next;
        if (!pathOp(acc, p, PathOp::Union, next)) return false;
        acc = std::move(next);
    }
    result = std::move(acc);
    return true;
}

bool offsetPath(const Path& path, double delta, OffsetJoin join, double miterLimit, Path& result) {
    if (!path.isFinite() || !std::isfinite(delta) || !std::isfinite(miterLimit)) return false;
    const IntSpace s = spaceFor(path.bounds().outset(std::abs(delta) * std::max(miterLimit, 2.0)));
    // Resolve the fill rule first so that offsetting sees simple polygons.
    cl::Paths simple;
    if (!unionInt(toInt(flatten(path, kFlattenTolerance), s), fillOf(path), simple)) return false;
    const cl::JoinType jt = join == OffsetJoin::Round    ? cl::jtRound
                            : join == OffsetJoin::Square ? cl::jtSquare
                                                         : cl::jtMiter;
    // Clipper works in integer units here, so the arc tolerance and the delta are both scaled:
    // 0.05 becomes 51.2 at scale 1024. The miter limit is a ratio and is not.
    cl::ClipperOffset off(miterLimit, kFlattenTolerance * s.scale);
    off.AddPaths(simple, jt, cl::etClosedPolygon);
    cl::Paths out;
    off.Execute(out, delta * s.scale);
    result = fromInt(out, s);
    return true;
}

}  // namespace oxle::canvas
