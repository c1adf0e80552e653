/*
 * Provides the arithmetic behind modifiers: repeatable noise, progress curves over time, the
 * effect of distance, points along a path and frame numbers. Except for PathSampler, these are
 * functions of their arguments alone. PathSampler flattens a path into points with running lengths
 * once, in its constructor, and at() then only searches that table.
 */
#include "core/model/modifier_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace oxle::core {

namespace {

// floor(x) as a signed 64-bit integer, saturating at the ends; NaN gives 0.
std::int64_t floorToInt64(double x) {
    if (std::isnan(x)) return 0;
    const double f = std::floor(x);
    // Converting a double outside the integer range is undefined, so both ends are handled before
    // the cast. 2^63 itself no longer fits, while -2^63 does, hence >= on one side and < on the
    // other.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (f >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (f < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(f);
}

// Scrambles seed and index into a repeatable value from -1 to just under 1. The unsigned
// arithmetic wraps by design, and the top 53 bits fit a double exactly. Changing a constant
// changes the noise of existing seeds.
double lattice(std::uint64_t seed, std::uint64_t k) {
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + k * 0xBF58476D1CE4E5B9ull + 0x94D049BB133111EBull;
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return 2.0 * static_cast<double>(z >> 11) * 0x1.0p-53 - 1.0;
}

struct FlatPoint {
    double x = 0;
    double y = 0;
};

// Handles are stored relative to their vertex, so they are added to it to get the control points.
// The z of the vertices is not used.
FlatPoint bezierPoint(const PathVertex& a, const PathVertex& b, double t) {
    const double r = 1 - t;
    const double w0 = r * r * r;
    const double w1 = 3 * r * r * t;
    const double w2 = 3 * r * t * t;
    const double w3 = t * t * t;
    return {w0 * a.x + w1 * (a.x + a.outX) + w2 * (b.x + b.inX) + w3 * b.x,
            w0 * a.y + w1 * (a.y + a.outY) + w2 * (b.y + b.inY) + w3 * b.y};
}

}  // namespace

double shakeNoise(std::uint64_t seed, double x) {
    const std::int64_t i = floorToInt64(x);
    // Since floor rounds down for negative x too, f stays in 0..1: x = -0.25 lies in cell -1 with
    // f = 0.75.
    const double f = x - std::floor(x);
    const auto k = static_cast<std::uint64_t>(i);
    const double p0 = lattice(seed, k - 1);
    const double p1 = lattice(seed, k);
    const double p2 = lattice(seed, k + 1);
    const double p3 = lattice(seed, k + 2);
    // A Catmull-Rom curve through four lattice values. At whole x it equals p1, so neighbouring
    // cells join without a jump.
    const double v = 0.5 * (2 * p1 + (p2 - p0) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                            (3 * p1 - p0 - 3 * p2 + p3) * f * f * f);
    // The curve can overshoot its lattice values: -1, 1, 1, -1 give 1.25 at f = 0.5.
    return std::clamp(v, -1.0, 1.0);
}

double motionShare(const MotionParams& m, double t) {
    const double d = std::max(m.duration, 1e-6);
    const double r = (t - m.start) / d;
    // Three views of the time in units of the duration: c is limited to 0..1, rp only stops at 0
    // before the start, and q is the time left until m.end, 0 after it.
    const double c = std::clamp(r, 0.0, 1.0);
    const double rp = std::max(r, 0.0);
    const double q = std::max((m.end - t) / d, 0.0);
    switch (m.curve) {
        // Approaches 1 without a fixed arrival: with damping 5 the share after one duration is
        // about 0.993. Case 2 adds a swing around 1.
        case 1: return 1 - std::exp(-m.damping * rp);
        case 2: return 1 - std::exp(-m.damping * rp) * std::cos(rp * m.frequency);
        case 3: {
            // Without damping the S curve is flat and s(1) - s(0) would vanish as a divisor, so a
            // straight line replaces it.
            if (m.damping < 1e-6) return r;
            const double mid = m.quickEaseIn ? 1.0 / 3.0 : 0.5;
            auto s = [&](double u) { return 1 / (1 + std::exp(-m.damping * (u - mid))); };
            // Rescaled to give exactly 0 at r = 0 and 1 at r = 1. r is not clamped, so the curve
            // runs on outside that range.
            return (s(r) - s(0)) / (s(1) - s(0));
        }
        case 4: return std::exp(-m.damping * q);
        case 5: return std::exp(-m.damping * q) * std::cos(q * m.frequency);
        default: return c;
    }
}

double proximityInfluence(double distance, double radius, double falloff) {
    // Written as a negated comparison so that a NaN radius also gives 0.
    if (!(radius > 0) || distance >= radius) return 0;
    const double inner = radius * (1 - std::clamp(falloff, 0.0, 1.0));
    if (distance <= inner) return 1;
    // A smooth step from 1 down to 0: with radius 100 and falloff 0.5 the inner edge is 50, and
    // distance 75 gives 0.5.
    const double u = (distance - inner) / std::max(radius - inner, 1e-9);
    return 1 - u * u * (3 - 2 * u);
}

double proximityPush(double distance, double radius, double falloff) {
    if (!(radius > 0)) return 0;
    const double soft = radius * std::clamp(falloff, 0.0, 1.0);
    // The result is how much to add to the distance: 40 inside a radius of 100 gives 60 without
    // falloff. The soft part rounds the corner at the radius, adding a quarter of its width there.
    double p = std::max(distance, radius);
    if (soft > 0) {
        const double k = std::max(soft - std::abs(distance - radius), 0.0) / soft;
        p += soft * k * k * 0.25;
    }
    return p - distance;
}

// Flattens the whole path for one query; a kept PathSampler avoids repeating that.
PathSample samplePath(const Path& path, double percent) { return PathSampler(path).at(percent); }

PathSampler::PathSampler(const Path& path) : closed_(path.closed) {
    if (path.v.empty()) return;
    if (path.v.size() == 1) {
        points_ = {Vec2{path.v[0].x, path.v[0].y}};
        cum_ = {0.0};
        return;
    }
    constexpr int kSteps = 48;
    const std::size_t n = path.v.size();
    // A closed path has one more segment, from the last vertex back to the first, which the modulo
    // below reaches.
    const std::size_t segments = path.closed ? n : n - 1;
    points_.reserve(segments * kSteps + 1);
    for (std::size_t s = 0; s < segments; ++s) {
        const PathVertex& a = path.v[s];
        const PathVertex& b = path.v[(s + 1) % n];
        // Later segments skip j = 0, since that point already ends the previous one. An open path
        // of three vertices gives 2 * 48 + 1 = 97 points.
        for (int j = s == 0 ? 0 : 1; j <= kSteps; ++j) {
            const FlatPoint f = bezierPoint(a, b, static_cast<double>(j) / kSteps);
            points_.push_back(Vec2{f.x, f.y});
        }
    }
    cum_.assign(points_.size(), 0.0);
    for (std::size_t i = 1; i < points_.size(); ++i)
        cum_[i] = cum_[i - 1] + std::hypot(points_[i].x - points_[i - 1].x, points_[i].y - points_[i - 1].y);
}

PathSample PathSampler::at(double percent) const {
    if (points_.empty()) return {};
    const double total = cum_.back();
    if (total <= 1e-9) return {points_[0].x, points_[0].y, 0};
    double s = percent / 100 * total;
    // The double fmod also wraps negative positions: at length 200, -25 percent is -50 and becomes
    // 150. On a closed path 100 percent is the start again.
    if (closed_) s = std::fmod(total + std::fmod(s, total), total);
    else s = std::clamp(s, 0.0, total);
    auto it = std::upper_bound(cum_.begin(), cum_.end(), s);
    std::size_t i = static_cast<std::size_t>(it - cum_.begin());
    // At the very end of an open path the search runs past the last point, so the index is brought
    // back to the last piece.
    i = std::clamp<std::size_t>(i, 1, points_.size() - 1);
    const double dx = points_[i].x - points_[i - 1].x;
    const double dy = points_[i].y - points_[i - 1].y;
    const double l = cum_[i] - cum_[i - 1];
    // Pieces of no length occur where points coincide; their start is used instead of dividing by
    // zero.
    const double t = l > 1e-12 ? (s - cum_[i - 1]) / l : 0;
    return {points_[i - 1].x + t * dx, points_[i - 1].y + t * dy, std::atan2(dy, dx) * 180 / 3.14159265358979};
}

namespace one_frame {

// Frames count from 1 and the result from 0: frame 5 gives 4, and frame 1 from the end of 100
// gives 99. The result is not limited to the range of count.
std::int64_t targetFrame(std::int64_t frame, bool fromEnd, std::int64_t count) {
    if (fromEnd) return count - std::max<std::int64_t>(frame, 1);
    return frame <= 1 ? 0 : frame - 1;
}

}  // namespace one_frame

}  // namespace oxle::core
