// Lengths along paths: measuring contours, positions and tangents at a
// distance, pieces between two distances, trimming and dashing.
// Thread rule: plain values and pure functions, safe on any thread.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "canvas/path.h"

namespace oxle::canvas {

// One contour, flattened, with the running length at each point. Contours of
// zero length are not measured (they do not appear in measureContours).
struct ContourMeasure {
    std::vector<Point> points;
    std::vector<double> distances;  // distances[i]: length from points[0] to points[i]
    bool closed = false;
    double length() const { return distances.empty() ? 0 : distances.back(); }

    struct PosTan {
        Point position;
        Point tangent;  // unit length
    };
    // Empty for a non-finite distance; otherwise the distance is clamped to
    // [0, length].
    std::optional<PosTan> posTan(double distance) const;
    // Appends the piece between two distances (clamped to [0, length]) to dst
    // as lines, starting with a move when startWithMove is set and otherwise
    // continuing dst's current contour. False (nothing added) when the piece
    // is empty.
    bool segment(double start, double stop, Path& dst, bool startWithMove) const;
};

// Every contour of the path; forceClosed measures open contours as if they
// were closed. resScale > 1 flattens curves more finely (for paths that will
// be drawn enlarged).
std::vector<ContourMeasure> measureContours(const Path& path, bool forceClosed = false, double resScale = 1);
double totalLength(const Path& path);

// Trims every contour by the same fractions of its own length: d = |end -
// start|; d >= 1 gives the path unchanged, d = 0 an empty path; otherwise
// the visible piece runs from begin = frac(min(start, end) + offset) to
// begin + d, wrapping past the end of the contour, where the wrapped part
// continues the same contour when it is closed and starts a new one when it
// is open. Non-finite arguments give an empty path.
Path trimPath(const Path& path, double start, double end, double offset);

// Dashes every contour with on/off intervals starting at phase. The pattern
// restarts on each contour. The path comes back unchanged (and the call
// answers false) when the intervals are unusable (an odd count, fewer than
// two, a negative or non-finite one, or a zero sum) or when the dash would
// make more than a million pieces.
bool dashPath(const Path& path, std::span<const double> intervals, double phase, Path& result);

}  // namespace oxle::canvas
