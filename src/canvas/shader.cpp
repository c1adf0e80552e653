/*
 * Evaluates gradients in two steps: gradientParameter turns a point into a position t along the
 * gradient, and gradientColor tiles t and interpolates the colours. NaN carries an undefined
 * geometry from the first step to the second, which answers it with transparent.
 */
#include "canvas/shader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oxle::canvas {

namespace {

float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// Tiles a coordinate into [0, 1] (Clamp, Mirror, Repeat); Decal leaves it.
double tile(TileMode mode, double t) {
    switch (mode) {
        case TileMode::Clamp: return std::clamp(t, 0.0, 1.0);
        case TileMode::Repeat: return t - std::floor(t);
        case TileMode::Mirror: {
            // Folds t into [0, 2) and reflects the upper half: 1.25 gives 0.75, and -0.25 becomes
            // 1.75 and then 0.25.
            const double m = t - 2 * std::floor(t / 2);
            return m > 1 ? 2 - m : m;
        }
        case TileMode::Decal: return t;
    }
    return t;
}

}  // namespace

double gradientParameter(const Gradient& g, Point p) {
    if (const auto* lin = std::get_if<LinearGradient>(&g.geometry)) {
        const Point d = lin->end - lin->start;
        const double len2 = dot(d, d);
        // Written as a negation so that a NaN length is caught too.
        if (!(len2 > 0)) return std::nan("");
        return dot(p - lin->start, d) / len2;
    }
    if (const auto* rad = std::get_if<RadialGradient>(&g.geometry)) {
        if (!(rad->radius > 0)) return std::nan("");
        return length(p - rad->centre) / rad->radius;
    }
    const auto& sw = std::get<SweepGradient>(g.geometry);
    const Point d = p - sw.centre;
    double angle = std::atan2(d.y, d.x) * 180 / std::numbers::pi;
    // atan2 answers -180 to 180; negative angles move up a turn so that they compare with
    // startAngle and endAngle in 0..360.
    if (angle < 0) angle += 360;
    const double span = sw.endAngle - sw.startAngle;
    if (!(std::abs(span) > 0)) return std::nan("");
    return (angle - sw.startAngle) / span;
}

Float4 gradientColor(const Gradient& g, double t) {
    const std::size_t n = g.colors.size();
    if (n == 0 || std::isnan(t)) return {};
    if (g.tile == TileMode::Decal && !(t >= 0 && t <= 1)) return {};
    t = tile(g.tile, t);
    if (n == 1) return premultiply(g.colors[0]);
    auto position = [&](std::size_t i) {
        // A position list of the wrong length is ignored in favour of even spacing; n is at least
        // 2 here, so the division is valid.
        if (g.positions.size() != n) return static_cast<double>(i) / static_cast<double>(n - 1);
        return static_cast<double>(std::clamp(finiteOr0(g.positions[i]), 0.0f, 1.0f));
    };
    // Positions made non-decreasing as they are read.
    double prev = position(0);
    if (t <= prev) return premultiply(g.colors[0]);
    for (std::size_t i = 1; i < n; ++i) {
        const double p = std::max(prev, position(i));
        if (t <= p) {
            // Two stops at one position make a hard edge, and f = 1 avoids dividing by their zero
            // distance.
            const float f = p > prev ? static_cast<float>((t - prev) / (p - prev)) : 1.0f;
            const Color4f a = g.colors[i - 1], b = g.colors[i];
            return premultiply(
                {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f});
        }
        prev = p;
    }
    return premultiply(g.colors[n - 1]);
}

}  // namespace oxle::canvas
