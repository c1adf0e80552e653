/*
 * Measures contours by length and cuts pieces out of them for trimming and dashing.
 * measureContours flattens the path and gives each point its running distance from the contour's
 * start; posTan and segment search those distances, which must therefore never decrease. trimPath
 * and dashPath only work out ranges of distance and let segment append them, so the pieces they
 * produce are made of lines, not curves.
 */
#include "canvas/path_measure.h"

#include <algorithm>
#include <cmath>

namespace oxle::canvas {

namespace {

// Flattening tolerance of measuring, in path units at resolution scale 1.
constexpr double kMeasureTolerance = 0.005;

// Wraps into one turn for negative values too: -0.25 gives 0.75.
double frac(double x) { return x - std::floor(x); }

}  // namespace

std::optional<ContourMeasure::PosTan> ContourMeasure::posTan(double distance) const {
    if (!std::isfinite(distance) || points.size() < 2) return std::nullopt;
    distance = std::clamp(distance, 0.0, length());
    // Finds the first point beyond the distance, which is the end of the piece holding it. With
    // distances 0, 3, 7 and a distance of 5 that is index 2, and t is 2 / 4 = 0.5. At the full
    // length the search runs off the end, hence the clamp.
    auto it = std::upper_bound(distances.begin(), distances.end(), distance);
    std::size_t i = static_cast<std::size_t>(it - distances.begin());
    i = std::clamp<std::size_t>(i, 1, points.size() - 1);
    // Skip zero-length pieces so the tangent has a direction.
    while (i + 1 < points.size() && distances[i] == distances[i - 1]) ++i;
    const double span = distances[i] - distances[i - 1];
    const double t = span > 0 ? (distance - distances[i - 1]) / span : 0;
    const Point a = points[i - 1], b = points[i];
    const Point d = b - a;
    const double len = canvas::length(d);
    return PosTan{a + d * t, len > 0 ? d * (1 / len) : Point{1, 0}};
}

bool ContourMeasure::segment(double start, double stop, Path& dst, bool startWithMove) const {
    if (!std::isfinite(start) || !std::isfinite(stop) || points.size() < 2) return false;
    start = std::clamp(start, 0.0, length());
    stop = std::clamp(stop, 0.0, length());
    if (!(start < stop)) return false;
    // Both results hold a value, since the checks above have ruled out the cases in which posTan
    // returns none.
    const auto p0 = posTan(start);
    const auto p1 = posTan(stop);
    if (startWithMove || dst.isEmpty()) dst.moveTo(p0->position);
    else dst.lineTo(p0->position);
    const std::size_t first =
        static_cast<std::size_t>(std::upper_bound(distances.begin(), distances.end(), start) - distances.begin());
    // Only points strictly between start and stop are added, as the two ends are written
    // separately. With distances 0, 3, 7, 9, a cut from 3 to 8 adds just the point at 7 between
    // its ends.
    for (std::size_t i = first; i < points.size() && distances[i] < stop; ++i) dst.lineTo(points[i]);
    dst.lineTo(p1->position);
    return true;
}

std::vector<ContourMeasure> measureContours(const Path& path, bool forceClosed, double resScale) {
    std::vector<ContourMeasure> out;
    if (!path.isFinite()) return out;
    const double scale = std::isfinite(resScale) && resScale > 0 ? resScale : 1;
    for (Polyline& line : flatten(path, kMeasureTolerance / scale)) {
        ContourMeasure m;
        m.closed = line.closed || forceClosed;
        m.points = std::move(line.points);
        // Repeats the first point at the end so that the closing edge has a length and can be cut
        // like the others.
        if (m.closed && m.points.size() > 1 && !(m.points.back() == m.points.front()))
            m.points.push_back(m.points.front());
        m.distances.resize(m.points.size());
        double d = 0;
        for (std::size_t i = 0; i < m.points.size(); ++i) {
            if (i > 0) d += canvas::length(m.points[i] - m.points[i - 1]);
            m.distances[i] = d;
        }
        // Contours without length, such as a single move, are left out, so the result can hold
        // fewer contours than the path.
        if (d > 0) out.push_back(std::move(m));
    }
    return out;
}

double totalLength(const Path& path) {
    double sum = 0;
    for (const ContourMeasure& m : measureContours(path)) sum += m.length();
    return sum;
}

Path trimPath(const Path& path, double start, double end, double offset) {
    Path out;
    out.setFillType(path.fillType());
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(offset)) return out;
    const double d = std::abs(end - start);
    if (d >= 1) return path;
    if (end == start) return out;
    // The range is a fraction of each contour's own length, and start and end may come in either
    // order. From 0.75 to 1.25, begin is 0.75 and stop 1.25, which is cut as 0.75 to 1 and then 0
    // to 0.25.
    const double begin = frac(std::min(start, end) + offset);
    const double stop = begin + d;
    for (const ContourMeasure& m : measureContours(path)) {
        const double len = m.length();
        if (stop <= 1) {
            m.segment(begin * len, stop * len, out, true);
        } else {
            m.segment(begin * len, len, out, true);
            // On a closed contour the second piece continues the first through the start point; on
            // an open one it needs its own move.
            m.segment(0, (stop - 1) * len, out, !m.closed);
        }
    }
    return out;
}

bool dashPath(const Path& path, std::span<const double> intervals, double phase, Path& result) {
    constexpr double kMaxDashCount = 1000000;
    // Set first, so that a refusal below leaves the caller with the undashed path.
    result = path;
    if (intervals.size() < 2 || intervals.size() % 2 != 0 || !std::isfinite(phase)) return false;
    double period = 0;
    for (double v : intervals) {
        if (!(v >= 0) || !std::isfinite(v)) return false;
        period += v;
    }
    if (!(period > 0) || !std::isfinite(period)) return false;
    const auto contours = measureContours(path);
    double total = 0;
    for (const ContourMeasure& m : contours) total += m.length();
    // Estimates the pieces before building them: a length of 1000 with intervals 4 and 1 gives 200
    // * 2 = 400.
    if (total / period * static_cast<double>(intervals.size()) > kMaxDashCount) return false;

    // Where the phase puts us in the pattern.
    phase = std::fmod(phase, period);
    // fmod keeps the sign of the phase, so a negative one is moved up by a period.
    if (phase < 0) phase += period;
    std::size_t startIndex = 0;
    // With intervals 4 and 2, a phase of 5 leaves index 1 and phase 1, so each contour starts
    // inside the gap with 1 left of it.
    while (phase >= intervals[startIndex]) {
        phase -= intervals[startIndex];
        startIndex = (startIndex + 1) % intervals.size();
    }
    Path out;
    out.setFillType(path.fillType());
    for (const ContourMeasure& m : contours) {
        const double len = m.length();
        double d = 0;
        std::size_t index = startIndex;
        double left = intervals[index] - phase;
        while (d < len) {
            const double next = d + left;
            // Even intervals are drawn and odd ones skipped. A drawn interval of length zero adds
            // nothing, because segment refuses an empty range.
            if (index % 2 == 0) m.segment(d, std::min(next, len), out, true);
            d = next;
            index = (index + 1) % intervals.size();
            left = intervals[index];
        }
    }
    result = std::move(out);
    return true;
}

}  // namespace oxle::canvas
