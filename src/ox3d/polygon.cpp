/*
 * Converts outlines of doubles to Clipper's 64-bit integer grid, lets that library do the boolean
 * and offset work, and converts the results back to doubles. Booleans pass through one helper that
 * turns an engine failure into an empty result. Area and simplification stay in doubles and never
 * touch the grid. Point tests use the grid too, either directly or through a prepared index that
 * must be built before it is queried. No state is kept between calls.
 */
#include "ox3d/polygon.h"

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ox3d {

namespace {

// Doubles become integers at this many units per outline unit.
constexpr double kScale = 1e6;
// Beyond this the integer engine refuses to work; such points are clamped.
constexpr double kMaxCoordinate = 4.0e18;

// Rounds to the grid, so 1.25 becomes 1250000. The clamp comes before llround, whose result is
// unspecified outside the 64-bit range; it takes effect beyond 4e12 outline units.
ClipperLib::cInt toInt(double v) {
    const double s = v * kScale;
    if (s > kMaxCoordinate) return static_cast<ClipperLib::cInt>(kMaxCoordinate);
    if (s < -kMaxCoordinate) return static_cast<ClipperLib::cInt>(-kMaxCoordinate);
    return static_cast<ClipperLib::cInt>(std::llround(s));
}

ClipperLib::Paths toClipper(const PathsD& paths) {
    ClipperLib::Paths out;
    out.reserve(paths.size());
    for (const PathD& path : paths) {
        ClipperLib::Path p;
        p.reserve(path.size());
        for (const PointD& pt : path) {
            // A non-finite point is skipped and its neighbours become joined by an edge.
            if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) continue;
            p.push_back({toInt(pt.x), toInt(pt.y)});
        }
        // Paths that enclose nothing are left out, so positions in the result need not match
        // positions in the input.
        if (p.size() >= 3) out.push_back(std::move(p));
    }
    return out;
}

// Grid values beyond 2^53, about 9e9 outline units, no longer all have an exact double.
PathD fromClipper(const ClipperLib::Path& path) {
    PathD out;
    out.reserve(path.size());
    for (const ClipperLib::IntPoint& pt : path)
        out.push_back({static_cast<double>(pt.X) / kScale, static_cast<double>(pt.Y) / kScale});
    return out;
}

PathsD fromClipper(const ClipperLib::Paths& paths) {
    PathsD out;
    out.reserve(paths.size());
    for (const ClipperLib::Path& p : paths) out.push_back(fromClipper(p));
    return out;
}

// Copies only what lies below from, so the root keeps an empty polygon. The recursion goes as deep
// as the contours are nested.
void copyTree(const ClipperLib::PolyNode& from, PolyPathD& to) {
    to.children.reserve(from.Childs.size());
    for (const ClipperLib::PolyNode* child : from.Childs) {
        PolyPathD node;
        node.polygon = fromClipper(child->Contour);
        node.hole = child->IsHole();
        copyTree(*child, node);
        to.children.push_back(std::move(node));
    }
}

// Runs one boolean operation; a failure of the engine gives the empty result.
template <typename Solution>
bool execute(ClipperLib::ClipType op, const PathsD& subject, const PathsD* clip, Solution& solution,
             ClipperLib::PolyFillType fill = ClipperLib::pftNonZero) {
    try {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(toClipper(subject), ClipperLib::ptSubject, true);
        if (clip) clipper.AddPaths(toClipper(*clip), ClipperLib::ptClip, true);
        // The chosen fill rule applies to the subject alone; clip paths are read as non-zero.
        return clipper.Execute(op, solution, fill, ClipperLib::pftNonZero);
    } catch (const ClipperLib::clipperException&) { return false; }
}

// A null clip means the operation has the subject only. Callers can't tell a failed operation from
// one whose true result is empty.
PathsD booleanPaths(ClipperLib::ClipType op, const PathsD& subject, const PathsD* clip) {
    ClipperLib::Paths solution;
    if (!execute(op, subject, clip, solution)) return {};
    return fromClipper(solution);
}

PolyPathD booleanTree(ClipperLib::ClipType op, const PathsD& subject, const PathsD* clip) {
    ClipperLib::PolyTree tree;
    PolyPathD root;
    if (!execute(op, subject, clip, tree)) return root;
    copyTree(tree, root);
    return root;
}

// Squared distance of p from the line through a and b (from a when the two
// coincide).
double lineDistanceSquared(const PointD& p, const PointD& a, const PointD& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double px = p.x - a.x, py = p.y - a.y;
    if (len2 <= 0) return px * px + py * py;
    // The cross product is the distance times the length of ab, so dividing its square by len2
    // avoids a square root. With a = (0, 0), b = (4, 0) and p = (1, 3), c is 12 and the result 144
    // / 16 = 9.
    const double c = dx * py - dy * px;
    return c * c / len2;
}

}  // namespace

double area(const PathD& path) {
    const size_t n = path.size();
    if (n < 3) return 0;
    double a = 0;
    // Shoelace sum with j trailing i, starting at the closing edge. The unit square (0,0), (1,0),
    // (1,1), (0,1) sums to -2, which the final factor turns into +1.
    for (size_t i = 0, j = n - 1; i < n; j = i++) a += (path[j].x + path[i].x) * (path[j].y - path[i].y);
    return -a * 0.5;
}

PathD simplifyPath(const PathD& path, double epsilon) {
    PathD current;
    current.reserve(path.size());
    for (const PointD& p : path)
        if (std::isfinite(p.x) && std::isfinite(p.y)) current.push_back(p);
    const double eps2 = epsilon * epsilon;
    bool changed = true;
    // Dropping a vertex gives its neighbours a new line to be measured against, so passes repeat
    // until one drops nothing. Each repeat has lost at least one point, so the loop ends.
    while (changed && current.size() >= 3) {
        changed = false;
        PathD kept;
        kept.reserve(current.size());
        const size_t n = current.size();
        for (size_t i = 0; i < n; ++i) {
            // Neighbours are the surviving ones where already known: the last kept point before,
            // and for the final vertex the first kept point after. This stops a run of close
            // vertices from being judged against points already gone.
            const PointD& prev = kept.empty() ? current[n - 1] : kept.back();
            const PointD& next = i + 1 < n ? current[i + 1] : (kept.empty() ? current[0] : kept.front());
            // i - kept.size() is the number dropped in this pass, so the left side is how many
            // points remain; a pass never goes below three. With n = 5, i = 3 and one kept, two
            // are gone and three remain, so this vertex stays.
            if (n - (i - kept.size()) > 3 && lineDistanceSquared(current[i], prev, next) <= eps2) {
                changed = true;
                continue;
            }
            kept.push_back(current[i]);
        }
        current = std::move(kept);
    }
    if (current.size() < 3) return {};
    // Three points on one line enclose nothing.
    if (current.size() == 3 && lineDistanceSquared(current[1], current[0], current[2]) <= eps2) return {};
    return current;
}

PathsD simplifyPaths(const PathsD& paths, double epsilon) {
    PathsD out;
    out.reserve(paths.size());
    for (const PathD& path : paths) {
        PathD p = simplifyPath(path, epsilon);
        if (!p.empty()) out.push_back(std::move(p));
    }
    return out;
}

PathsD inflatePaths(const PathsD& paths, double delta) {
    constexpr double kMiterLimit = 2.0;
    constexpr double kArcFraction = 1.0 / 500.0;
    const double scaledDelta = delta * kScale;
    // Also catches a finite delta that overflows when scaled.
    if (!std::isfinite(scaledDelta)) return {};
    try {
        // The arc tolerance is in grid units and follows the delta: a delta of 2 scales to 2e6 and
        // allows arcs to deviate by 4000 units, or 0.004.
        ClipperLib::ClipperOffset offset(kMiterLimit, std::fabs(scaledDelta) * kArcFraction);
        offset.AddPaths(toClipper(paths), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths solution;
        offset.Execute(solution, scaledDelta);
        return fromClipper(solution);
    } catch (const ClipperLib::clipperException&) { return {}; }
}

PathsD unionPaths(const PathsD& subject) { return booleanPaths(ClipperLib::ctUnion, subject, nullptr); }

// The rules differ where paths overlap: for two nested squares wound the same way, non-zero gives
// a solid square and even-odd leaves a hole.
PathsD unionPaths(const PathsD& subject, FillRule rule) {
    if (rule == FillRule::NonZero) return unionPaths(subject);
    ClipperLib::Paths solution;
    if (!execute(ClipperLib::ctUnion, subject, nullptr, solution, ClipperLib::pftEvenOdd)) return {};
    return fromClipper(solution);
}

PathsD unionPaths(const PathsD& subject, const PathsD& clip) {
    return booleanPaths(ClipperLib::ctUnion, subject, &clip);
}

PolyPathD unionTree(const PathsD& subject) { return booleanTree(ClipperLib::ctUnion, subject, nullptr); }

PathsD differencePaths(const PathsD& subject, const PathsD& clip) {
    return booleanPaths(ClipperLib::ctDifference, subject, &clip);
}

PolyPathD differenceTree(const PathsD& subject, const PathsD& clip) {
    return booleanTree(ClipperLib::ctDifference, subject, &clip);
}

// Point and path are rounded to the same grid, so "on" means on the rounded edge. A path with
// fewer than three finite points has no inside.
PointInPolygonResult pointInPolygon(const PointD& point, const PathD& path) {
    const ClipperLib::Paths p = toClipper({path});
    if (p.empty()) return PointInPolygonResult::IsOutside;
    switch (ClipperLib::PointInPolygon({toInt(point.x), toInt(point.y)}, p.front())) {
        case 1: return PointInPolygonResult::IsInside;
        case -1: return PointInPolygonResult::IsOn;
        default: return PointInPolygonResult::IsOutside;
    }
}

PathIndex indexPath(const PathD& path) {
    PathIndex index;
    const ClipperLib::Paths p = toClipper({path});
    if (p.empty()) return index;
    for (const ClipperLib::IntPoint& pt : p.front()) index.points.push_back({pt.X, pt.Y});
    const size_t n = index.points.size();
    const auto [lo, hi] = std::minmax_element(index.points.begin(), index.points.end(),
                                              [](const auto& a, const auto& b) { return a.y < b.y; });
    index.minY = lo->y;
    index.maxY = hi->y;
    // About one row per edge; the span is at most 8e18 grid units, so the
    // division stays in range.
    index.rowHeight = (index.maxY - index.minY) / static_cast<int64_t>(n) + 1;
    // The + 1 in rowHeight avoids dividing by zero for a flat path and keeps the rows to at most
    // n. Four points spanning 10 units give a row height of 3 and 4 rows, the top height falling
    // in row 3.
    const auto rows = static_cast<size_t>((index.maxY - index.minY) / index.rowHeight + 1);
    auto rowOf = [&](int64_t y) { return static_cast<size_t>((y - index.minY) / index.rowHeight); };
    std::vector<uint32_t> count(rows + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const auto [a, b] = std::minmax(index.points[i].y, index.points[(i + 1) % n].y);
        // An edge is filed in every row from its lowest to its highest point, so a query needs one
        // row only. Counts go one slot up so that the running sum turns them into starts: 2, 3, 1
        // becomes 0, 2, 5, 6.
        for (size_t r = rowOf(a); r <= rowOf(b); ++r) ++count[r + 1];
    }
    for (size_t r = 0; r < rows; ++r) count[r + 1] += count[r];
    // Copied before the second pass, which uses count as write positions and moves each start to
    // the end of its row.
    index.rowStart = count;
    index.rowEdges.resize(count[rows]);
    for (size_t i = 0; i < n; ++i) {
        const auto [a, b] = std::minmax(index.points[i].y, index.points[(i + 1) % n].y);
        for (size_t r = rowOf(a); r <= rowOf(b); ++r) index.rowEdges[count[r]++] = static_cast<uint32_t>(i);
    }
    return index;
}

// The integer engine's crossing rule, edge by edge: an edge only counts when
// it spans the point's height, and one edge through the point answers "on"
// whatever the others say, so visiting the spanning edges in any order
// gives the engine's answer.
PointInPolygonResult pointInIndexedPath(const PointD& point, const PathIndex& index) {
    const size_t n = index.points.size();
    const ClipperLib::cInt px = toInt(point.x), py = toInt(point.y);
    // Must precede the row computation, which would otherwise index outside rowStart. The point
    // count check also covers the default index of a degenerate path.
    if (n < 3 || py < index.minY || py > index.maxY) return PointInPolygonResult::IsOutside;
    const auto row = static_cast<size_t>((py - index.minY) / index.rowHeight);
    bool inside = false;
    for (uint32_t e = index.rowStart[row]; e < index.rowStart[row + 1]; ++e) {
        const size_t i = index.rowEdges[e];
        const PathIndex::GridPoint& ip = index.points[i];
        const PathIndex::GridPoint& next = index.points[(i + 1) % n];
        // Tests the edge's end point and horizontal edges through the point. It has to run before
        // the height test below, which skips horizontal edges.
        if (next.y == py && (next.x == px || (ip.y == py && (next.x > px) == (ip.x < px))))
            return PointInPolygonResult::IsOn;
        // An end at the point's own height counts as not below it, so a vertex there is not
        // counted twice as the path passes through. At height 5, the edges 0 to 5 and 5 to 10 give
        // one crossing.
        if ((ip.y < py) == (next.y < py)) continue;
        // The edge lies wholly to the right, so the ray towards larger x crosses it without
        // further arithmetic.
        if (ip.x >= px && next.x > px) {
            inside = !inside;
        } else if (ip.x >= px || next.x > px) {
            // The differences fit 64 bits because coordinates are clamped, but their products may
            // not, hence the doubles.
            const double d = static_cast<double>(ip.x - px) * static_cast<double>(next.y - py) -
                             static_cast<double>(next.x - px) * static_cast<double>(ip.y - py);
            if (d == 0) return PointInPolygonResult::IsOn;
            // The edge counts only if it passes right of the point. For (0,0) to (10,10) and point
            // (2,5), d is 30 and the edge rises, so inside flips; for (8,5), d is -30 and it
            // doesn't.
            if ((d > 0) == (next.y > ip.y)) inside = !inside;
        }
    }
    return inside ? PointInPolygonResult::IsInside : PointInPolygonResult::IsOutside;
}

// Rounds in place as toInt does, but without clamping or dropping points, so 0.1234567 becomes
// 0.123457 and point counts stay unchanged.
void snapPaths(PathsD& paths) {
    for (PathD& path : paths)
        for (PointD& p : path) {
            p.x = std::round(p.x * kScale) / kScale;
            p.y = std::round(p.y * kScale) / kScale;
        }
}

}  // namespace ox3d
