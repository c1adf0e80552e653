// The polygon kit of the extrusion code: closed paths of double points,
// simplification, offsetting with round joins, union and difference with the
// non-zero rule (as paths or as a polygon tree) and point-in-polygon tests.
// The boolean and offset work runs on integer coordinates at a resolution of
// 1e-6 units. Pure functions: safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace ox3d {

struct PointD {
    double x = 0, y = 0;
    bool operator==(const PointD&) const = default;
};

// A closed path does not repeat its first point.
using PathD = std::vector<PointD>;
using PathsD = std::vector<PathD>;

// One node of a polygon tree. The root holds no polygon; its children are
// outer contours, their children holes, the holes' children islands, ...
struct PolyPathD {
    PathD polygon;
    bool hole = false;
    std::vector<PolyPathD> children;
};

enum class PointInPolygonResult { IsOn, IsInside, IsOutside };

// The signed area: positive for a counter-clockwise path (y up).
double area(const PathD& path);

// Drops, until none is left, every vertex that lies within epsilon of the
// line through its two neighbours. Paths left with fewer than three points
// are dropped.
PathD simplifyPath(const PathD& path, double epsilon);
PathsD simplifyPaths(const PathsD& paths, double epsilon);

// Grows (delta > 0) or shrinks (delta < 0) closed polygons with round
// joins, miter limit 2 and an arc tolerance of |delta| / 500. The result is
// non-overlapping: outer contours counter-clockwise, holes clockwise.
PathsD inflatePaths(const PathsD& paths, double delta);

enum class FillRule { NonZero, EvenOdd };

// Non-zero union of the paths, and the non-zero difference subject - clip.
PathsD unionPaths(const PathsD& subject);
// The union of the paths under their own fill rule.
PathsD unionPaths(const PathsD& subject, FillRule rule);
// The non-zero union of two path sets.
PathsD unionPaths(const PathsD& subject, const PathsD& clip);
PolyPathD unionTree(const PathsD& subject);
PathsD differencePaths(const PathsD& subject, const PathsD& clip);
PolyPathD differenceTree(const PathsD& subject, const PathsD& clip);

// Where a point lies against one closed path (at the kit's resolution).
PointInPolygonResult pointInPolygon(const PointD& point, const PathD& path);

// A closed path prepared for many point-in-polygon queries: its points on
// the kit's integer grid and its edges filed by the rows of height they
// span, so a query visits only the edges near the point's height.
struct PathIndex {
    struct GridPoint {
        int64_t x = 0, y = 0;
    };
    std::vector<GridPoint> points;
    int64_t minY = 0, maxY = -1, rowHeight = 1;
    std::vector<uint32_t> rowStart;  // edges of row r: rowEdges[rowStart[r] .. rowStart[r + 1])
    std::vector<uint32_t> rowEdges;  // edge i runs from point i to point i + 1 (wrapping)
};

PathIndex indexPath(const PathD& path);
// The same answer as pointInPolygon on the path the index was made from.
PointInPolygonResult pointInIndexedPath(const PointD& point, const PathIndex& index);

// Every coordinate rounded to the nearest multiple of 1e-6, halves away
// from zero.
void snapPaths(PathsD& paths);

}  // namespace ox3d
