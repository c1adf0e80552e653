/*
 * Turns bezier paths with depth into boxes, smooth handles and sampled 3D polylines. Bounds grow a
 * box by the end points and turning points of one cubic after another. Spines are made in stages:
 * pathDepthTangents derives depth handles, sample() flattens the segments and adds up their 3D
 * length, and pathSpine cuts the wanted stretch by distance through addStretch and pointAt. No
 * state is kept between calls.
 */
#include "core/model/path_helpers.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace oxle::core {

namespace {

constexpr double kRootEpsilon = 1e-12;
constexpr double kTangentEpsilon = 1e-9;
constexpr double kSlopeDistanceEpsilon = 1e-6;
constexpr double kMaxDepthSlope = 10;
constexpr int kCurveSteps = 24;
constexpr double kMinTotalLength = 1e-9;
constexpr double kSamePointDistance = 1e-6;
constexpr double kMinSampleGap = 1e-12;

double cubic(double p0, double p1, double p2, double p3, double t) {
    const double u = 1 - t;
    return u * u * u * p0 + 3 * t * u * u * p1 + 3 * t * t * u * p2 + t * t * t * p3;
}

// Parameters in (0, 1) where the derivative of one axis of a cubic vanishes.
void addExtremes(double p0, double p1, double p2, double p3, std::vector<double>& ts) {
    // a, b and c are the derivative divided by 3, written as a*t^2 + b*t + c. The values 0, 1, 1,
    // 0 give a = 0, b = -2, c = 1, so the linear case yields t = 0.5, where the cubic reaches
    // 0.75.
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1) ts.push_back(t);
    };
    if (std::fabs(a) < kRootEpsilon) {
        if (std::fabs(b) > kRootEpsilon) keep(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return;
    const double root = std::sqrt(disc);
    keep((root - b) / (2 * a));
    keep((-b - root) / (2 * a));
}

double distance2(const PathVertex& a, const PathVertex& b) { return std::hypot(b.x - a.x, b.y - a.y); }

double distance3(const Vec3& a, const Vec3& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::size_t segmentCount(const Path& path) {
    const std::size_t n = path.v.size();
    // Without this check an open empty path would wrap n - 1 round to a huge unsigned count.
    if (n == 0) return 0;
    return path.closed ? n : n - 1;
}

// The sampled points of a path with the cumulative 3D length at each.
struct Samples {
    std::vector<Vec3> points;
    std::vector<double> lengths;
};

Samples sample(const Path& path) {
    Samples s;
    const std::size_t n = path.v.size();
    const auto depthTangents = pathDepthTangents(path);
    const std::size_t segments = segmentCount(path);
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t j = (i + 1) % n;
        const PathVertex& a = path.v[i];
        const PathVertex& b = path.v[j];
        const Vec2 p0{a.x, a.y};
        const Vec2 p1{a.x + a.outX, a.y + a.outY};
        const Vec2 p2{b.x + b.inX, b.y + b.inY};
        const Vec2 p3{b.x, b.y};
        const double d0 = a.z;
        const double d1 = a.z + depthTangents[i].second;
        const double d2 = b.z + depthTangents[j].first;
        const double d3 = b.z;
        // Depth handles scale with the xy handle lengths, so when both xy handles are zero the
        // depth handles are too, and the segment is a straight 3D line that one step covers
        // exactly.
        const bool straight = a.outX == 0 && a.outY == 0 && b.inX == 0 && b.inY == 0;
        const int steps = straight ? 1 : kCurveSteps;
        // Later segments skip k = 0, as that point is the end of the segment before. Four curved
        // segments give 25 + 3 * 24 = 97 points.
        for (int k = i == 0 ? 0 : 1; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            s.points.push_back(
                {cubic(p0.x, p1.x, p2.x, p3.x, t), cubic(p0.y, p1.y, p2.y, p3.y, t), cubic(d0, d1, d2, d3, t)});
        }
    }
    s.lengths.resize(s.points.size());
    for (std::size_t k = 1; k < s.points.size(); ++k) {
        s.lengths[k] = s.lengths[k - 1] + distance3(s.points[k - 1], s.points[k]);
    }
    return s;
}

// The point at distance d along the samples.
Vec3 pointAt(const Samples& s, double d) {
    // Finds the first sample beyond d, so lengths[k - 1] <= d < lengths[k] and samples of equal
    // length are stepped over. For lengths 0, 10, 30 and d = 15, k is 2 and w is 5 / 20 = 0.25.
    const auto it = std::upper_bound(s.lengths.begin(), s.lengths.end(), d);
    if (it == s.lengths.end()) return s.points.back();
    const std::size_t k = static_cast<std::size_t>(it - s.lengths.begin());
    if (k == 0) return s.points.front();
    const double w = (d - s.lengths[k - 1]) / std::max(s.lengths[k] - s.lengths[k - 1], kMinSampleGap);
    const Vec3& p = s.points[k - 1];
    const Vec3& q = s.points[k];
    return {p.x + (q.x - p.x) * w, p.y + (q.y - p.y) * w, p.z + (q.z - p.z) * w};
}

// Appends the stretch from distance a to distance b to a spine.
void addStretch(Spine& spine, const Samples& s, double total, double a, double b) {
    const Vec3 first = pointAt(s, a);
    // When a closed path wraps, the second stretch begins where the first ended, and skipping the
    // near-identical point keeps the join single. The seam keeps its along value of 1, and the
    // points after it count up from the start of the path again.
    if (spine.points.empty() || distance3(spine.points.back(), first) > kSamePointDistance) {
        spine.points.push_back(first);
        spine.along.push_back(a / total);
    }
    for (std::size_t k = 0; k < s.lengths.size(); ++k) {
        if (s.lengths[k] > a && s.lengths[k] < b) {
            spine.points.push_back(s.points[k]);
            spine.along.push_back(s.lengths[k] / total);
        }
    }
    spine.points.push_back(pointAt(s, b));
    spine.along.push_back(b / total);
}

}  // namespace

PathBounds pathBounds(const Path& path) {
    PathBounds box;
    const std::size_t n = path.v.size();
    // Vertices go in as degenerate cubics so that a single open vertex, which has no segment,
    // still gives a non-empty box.
    for (const PathVertex& v : path.v) growByCubic(box, {v.x, v.y}, {v.x, v.y}, {v.x, v.y}, {v.x, v.y});
    for (std::size_t i = 0; i < segmentCount(path); ++i) {
        const PathVertex& a = path.v[i];
        const PathVertex& b = path.v[(i + 1) % n];
        growByCubic(box, {a.x, a.y}, {a.x + a.outX, a.y + a.outY}, {b.x + b.inX, b.y + b.inY}, {b.x, b.y});
    }
    return box;
}

void growByCubic(PathBounds& box, Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3) {
    auto grow = [&box](double x, double y) {
        if (box.empty) {
            box.min = box.max = Vec2{x, y};
            box.empty = false;
            return;
        }
        box.min.x = std::min(box.min.x, x);
        box.min.y = std::min(box.min.y, y);
        box.max.x = std::max(box.max.x, x);
        box.max.y = std::max(box.max.y, y);
    };
    grow(p0.x, p0.y);
    grow(p3.x, p3.y);
    std::vector<double> ts;
    addExtremes(p0.x, c1.x, c2.x, p3.x, ts);
    addExtremes(p0.y, c1.y, c2.y, p3.y, ts);
    for (double t : ts) grow(cubic(p0.x, c1.x, c2.x, p3.x, t), cubic(p0.y, c1.y, c2.y, p3.y, t));
}

// Of the vertices it reads positions and writes handles, so target and source may be the same
// path.
void smoothVertex(Path& target, const Path& source, std::size_t index) {
    const std::size_t n = source.v.size();
    if (index >= n || n <= 1 || target.v.size() != n) return;
    std::optional<std::size_t> prev;
    std::optional<std::size_t> next;
    if (index > 0) {
        prev = index - 1;
    } else if (source.closed) {
        prev = n - 1;
    }
    if (index + 1 < n) {
        next = index + 1;
    } else if (source.closed) {
        next = 0;
    }
    const PathVertex& own = source.v[index];
    PathVertex& out = target.v[index];
    if (prev && next) {
        // Handles are a sixth of the chord between the neighbours, as in a uniform Catmull-Rom
        // spline: prev (0, 0) and next (12, 6) give out (2, 1) and in (-2, -1). On a closed path
        // of two vertices both neighbours are the same one, so the handles become zero.
        const double ex = (source.v[*next].x - source.v[*prev].x) / 6;
        const double ey = (source.v[*next].y - source.v[*prev].y) / 6;
        out.inX = -ex;
        out.inY = -ey;
        out.outX = ex;
        out.outY = ey;
    } else if (next) {
        // An open end has one neighbour; its handle reaches a third of the way there and the
        // opposite handle is cleared.
        out.outX = (source.v[*next].x - own.x) / 3;
        out.outY = (source.v[*next].y - own.y) / 3;
        out.inX = out.inY = 0;
    } else if (prev) {
        out.inX = (source.v[*prev].x - own.x) / 3;
        out.inY = (source.v[*prev].y - own.y) / 3;
        out.outX = out.outY = 0;
    }
}

Path smoothed(const Path& path) {
    Path out = path;
    for (std::size_t i = 0; i < path.v.size(); ++i) smoothVertex(out, path, i);
    return out;
}

std::vector<std::pair<double, double>> pathDepthTangents(const Path& path) {
    const std::size_t n = path.v.size();
    std::vector<std::pair<double, double>> out(n, {0.0, 0.0});
    for (std::size_t i = 0; i < n; ++i) {
        const PathVertex& v = path.v[i];
        const double e = std::hypot(v.inX, v.inY);
        const double f = std::hypot(v.outX, v.outY);
        if (e < kTangentEpsilon && f < kTangentEpsilon) continue;
        const bool hasPrev = i > 0 || path.closed;
        const bool hasNext = i + 1 < n || path.closed;
        // A missing neighbour is replaced by the vertex itself, so an open end takes its slope
        // from its one side.
        const PathVertex& prev = hasPrev ? path.v[(i + n - 1) % n] : v;
        const PathVertex& next = hasNext ? path.v[(i + 1) % n] : v;
        const double span = distance2(prev, v) + distance2(v, next);
        double slope = 0;
        if (span > kSlopeDistanceEpsilon) slope = std::clamp((next.z - prev.z) / span, -kMaxDepthSlope, kMaxDepthSlope);
        // The in handle runs backwards, hence the minus. Neighbour depths 0 and 30 over an xy span
        // of 30 give slope 1, so handles of length 3 and 6 get depths -3 and 6.
        out[i] = {-slope * e, slope * f};
    }
    return out;
}

std::vector<Spine> pathSpine(const Path& path, double start, double end, double offset) {
    std::vector<Spine> spines;
    if (path.v.size() < 2) return spines;
    // A stretch that is not a number has no place on the path.
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(offset)) return spines;
    const Samples s = sample(path);
    const double total = s.lengths.back();
    if (total < kMinTotalLength) return spines;

    const double d = std::fabs(end - start);
    // A full length or more returns the whole path from its first vertex; start and offset no
    // longer matter.
    if (d >= 1) {
        Spine whole;
        whole.points = s.points;
        whole.along.reserve(s.lengths.size());
        for (double l : s.lengths) whole.along.push_back(l / total);
        whole.closed = path.closed;
        if (path.closed && whole.points.size() > 1) {
            whole.points.pop_back();
            whole.along.pop_back();
        }
        spines.push_back(std::move(whole));
        return spines;
    }
    if (d == 0) return spines;

    // The order of start and end does not matter, and floor wraps the beginning into one lap. With
    // 0.1, 0.4 and offset 0.8, c is 0.9 and e is 1.2, which gives the stretches 0.9 to 1 and 0 to
    // 0.2.
    double c = std::min(start, end) + offset;
    c -= std::floor(c);
    const double e = c + d;
    spines.emplace_back();
    if (e <= 1) {
        addStretch(spines.back(), s, total, c * total, e * total);
        return spines;
    }
    addStretch(spines.back(), s, total, c * total, total);
    if (!path.closed) spines.emplace_back();
    addStretch(spines.back(), s, total, 0, (e - 1) * total);
    return spines;
}

}  // namespace oxle::core
