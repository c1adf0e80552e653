/*
 * Evaluates keyframed properties at a time. Property::valueAt finds the two keys around it, turns
 * the time into a share of the segment, bends that share with the ease curve and blends the key
 * values with lerp; velocityAt follows the same path with the slope of the curve. Both ease
 * calculations first solve the curve for its parameter in solveX. The binary searches need the
 * keys in ascending time order.
 */
#include "core/model/keyframes.h"

#include <algorithm>
#include <cmath>

namespace oxle::core {

namespace {

// One coordinate of a cubic Bezier curve that starts at 0 and ends at 1, with c1 and c2 as the
// inner control values. It serves x and y alike.
double cubic(double s, double c1, double c2) {
    const double r = 1 - s;
    return s * s * s + 3 * s * r * r * c1 + 3 * s * s * r * c2;
}

// The derivative of cubic with respect to s, not with respect to time.
double cubicSlope(double s, double c1, double c2) {
    const double r = 1 - s;
    return 3 * r * r * c1 + 6 * s * r * (c2 - c1) + 3 * s * s * (1 - c2);
}

// The curve parameter whose x is `x`: Newton steps from s = x, falling back
// to bisection where the slope vanishes or Newton does not settle.
double solveX(double x1, double x2, double x) {
    // With both handles in 0..1, x never decreases along the curve. The bisection below relies on
    // this to know which half holds the solution.
    x1 = std::clamp(x1, 0.0, 1.0);
    x2 = std::clamp(x2, 0.0, 1.0);
    double s = x;
    for (int i = 0; i < 8; ++i) {
        if (std::abs(cubic(s, x1, x2) - x) < 1e-9) return s;
        const double d = cubicSlope(s, x1, x2);
        // Dividing by a slope near zero would throw the step far off. With x1 = 1 and x2 = 0, for
        // instance, the slope at s = 0.5 is 0.
        if (std::abs(d) < 1e-6) break;
        s = std::clamp(s - (cubic(s, x1, x2) - x) / d, 0.0, 1.0);
    }
    // Bisection starts afresh from x, not from where Newton stopped, with the full range 0..1 as
    // its bracket.
    s = x;
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double value = cubic(s, x1, x2);
        if (std::abs(value - x) < 1e-10) return s;
        if (value < x) lo = s;
        else hi = s;
        s = (lo + hi) / 2;
    }
    return s;
}

double clampOne(const Property& p, double v) {
    if (p.min && v < *p.min) v = *p.min;
    if (p.max && *p.max < v) v = *p.max;
    return v;
}

// The alpha is 0 too, because the result is a rate of change and not a visible colour.
Value zeroLike(const Value& v) {
    if (std::holds_alternative<Vec2>(v)) return Vec2{};
    if (std::holds_alternative<Color>(v)) return Color{0, 0, 0, 0};
    return 0.0;
}

bool hasVelocity(const Value& v) {
    return std::holds_alternative<double>(v) || std::holds_alternative<Vec2>(v) || std::holds_alternative<Color>(v);
}

}  // namespace

Path lerp(const Path& a, const Path& b, double t) {
    // Vertices are paired by index, so paths of different structure cannot be blended and the
    // first one is held.
    if (a.v.size() != b.v.size() || a.closed != b.closed) return a;
    Path out = a;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    for (std::size_t i = 0; i < out.v.size(); ++i) {
        PathVertex& o = out.v[i];
        const PathVertex& p = a.v[i];
        const PathVertex& q = b.v[i];
        o = {mix(p.x, q.x),       mix(p.y, q.y),       mix(p.inX, q.inX), mix(p.inY, q.inY),
             mix(p.outX, q.outX), mix(p.outY, q.outY), mix(p.z, q.z)};
    }
    return out;
}

Value lerp(const Value& a, const Value& b, double t) {
    // Equal alternatives are what lets each std::get on b below succeed without throwing.
    if (a.index() != b.index()) return a;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    if (const auto* x = std::get_if<double>(&a)) return mix(*x, std::get<double>(b));
    if (const auto* p = std::get_if<Vec2>(&a)) {
        const Vec2& q = std::get<Vec2>(b);
        return Vec2{mix(p->x, q.x), mix(p->y, q.y)};
    }
    if (const auto* c = std::get_if<Color>(&a)) {
        const Color& d = std::get<Color>(b);
        return Color{mix(c->r, d.r), mix(c->g, d.g), mix(c->b, d.b), mix(c->a, d.a)};
    }
    if (const auto* path = std::get_if<Path>(&a)) return lerp(*path, std::get<Path>(b), t);
    return a;
}

double easeAt(EaseHandle p1, EaseHandle p2, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double s = solveX(p1.x, p2.x, t);
    return cubic(s, p1.y, p2.y);
}

double easeSlopeAt(EaseHandle p1, EaseHandle p2, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const double x1 = std::clamp(p1.x, 0.0, 1.0);
    const double x2 = std::clamp(p2.x, 0.0, 1.0);
    const double s = solveX(x1, x2, t);
    // Both slopes are taken along the curve parameter, and their quotient is dy/dx. Handles (0, 0)
    // and (1, 1) give 1.5 / 1.5 = 1 at t = 0.5.
    const double dx = cubicSlope(s, x1, x2);
    const double dy = cubicSlope(s, p1.y, p2.y);
    if (std::abs(dx) >= 1e-9) return dy / dx;
    // Where both slopes vanish the direction is undefined and 0 is returned, as at t = 0 with p1
    // at (0, 0).
    if (std::abs(dy) < 1e-9) return 0;
    return dy > 0 ? 1'000'000.0 : -1'000'000.0;
}

Value Property::valueAt(Time t) const {
    if (keys.empty()) return value;
    if (t <= keys.front().t) return keys.front().v;
    if (t >= keys.back().t) return keys.back().v;
    // Finds the first key after t; the two returns above guarantee that it exists and has a
    // predecessor. Among keys at the same time k0 is the last one, so the two times differ and the
    // division below is never by zero.
    const auto k1 = std::upper_bound(keys.begin(), keys.end(), t, [](Time x, const Keyframe& k) { return x < k.t; });
    const auto k0 = k1 - 1;
    if (k0->out == Interpolation::Hold) return k0->v;
    double f = static_cast<double>(t.ticks - k0->t.ticks) / static_cast<double>(k1->t.ticks - k0->t.ticks);
    if (k0->out == Interpolation::Bezier) {
        // The segment is shaped by the outgoing handle of its first key and the incoming handle of
        // its second. The eased share may leave 0..1, and lerp then overshoots the key values.
        const double s = solveX(k0->easeOut.x, k1->easeIn.x, std::clamp(f, 0.0, 1.0));
        f = cubic(s, k0->easeOut.y, k1->easeIn.y);
    }
    return lerp(k0->v, k1->v, f);
}

std::optional<Value> Property::velocityAt(Time t) const {
    if (!hasVelocity(value)) return std::nullopt;
    if (keys.size() < 2 || t <= keys.front().t || t > keys.back().t) return zeroLike(value);
    // Unlike valueAt, a time exactly on a key belongs to the segment that ends there. This is why
    // the first key gives zero above while the last one still has a velocity.
    const auto k1 = std::lower_bound(keys.begin(), keys.end(), t, [](const Keyframe& k, Time x) { return k.t < x; });
    const auto k0 = k1 - 1;
    if (k0->out == Interpolation::Hold) return zeroLike(value);
    const double span = static_cast<double>(k1->t.ticks - k0->t.ticks);
    double slope = 1;
    if (k0->out == Interpolation::Bezier)
        slope = easeSlopeAt(k0->easeOut, k1->easeIn, static_cast<double>(t.ticks - k0->t.ticks) / span);
    if (k0->v.index() != k1->v.index()) return std::nullopt;
    // Converts the slope per segment into a rate per second: a linear change from 10 to 30 over
    // half a second has rate 2 and velocity 40.
    const double rate = slope / (span / static_cast<double>(kTicksPerSecond));
    if (const auto* a = std::get_if<double>(&k0->v)) return (std::get<double>(k1->v) - *a) * rate;
    if (const auto* a = std::get_if<Vec2>(&k0->v)) {
        const Vec2& b = std::get<Vec2>(k1->v);
        return Vec2{(b.x - a->x) * rate, (b.y - a->y) * rate};
    }
    if (const auto* a = std::get_if<Color>(&k0->v)) {
        const Color& b = std::get<Color>(k1->v);
        return Color{(b.r - a->r) * rate, (b.g - a->g) * rate, (b.b - a->b) * rate, (b.a - a->a) * rate};
    }
    return std::nullopt;
}

// Only an exact time matches. The pointer leads into the key list and becomes invalid when that
// list is reallocated.
const Keyframe* Property::keyframeAt(Time t) const {
    for (const Keyframe& key : keys) {
        if (key.t == t) return &key;
    }
    return nullptr;
}

bool Property::hasModifiers() const {
    return std::any_of(modifiers.begin(), modifiers.end(), [](const Modifier& m) { return m.enabled; });
}

Value clampToRange(const Property& property, Value v) {
    if (auto* x = std::get_if<double>(&v)) {
        *x = clampOne(property, *x);
    } else if (auto* p = std::get_if<Vec2>(&v)) {
        p->x = clampOne(property, p->x);
        p->y = clampOne(property, p->y);
    }
    return v;
}

// Disabled modifiers count as well, and the search goes one level deep: modifiers attached to a
// setting are not looked at.
bool showsAsAnimated(const Property& property) {
    if (!property.keys.empty() || !property.expression.empty()) return true;
    for (const Modifier& modifier : property.modifiers) {
        for (const Property& setting : modifier.settings) {
            if (!setting.keys.empty() || !setting.expression.empty()) return true;
        }
    }
    return false;
}

}  // namespace oxle::core
