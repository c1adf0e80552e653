/*
 * Rewrites properties in place from the values and keys of the older ones, leaving the sources to
 * the caller. The grid part merges two separately animated numbers into one animated point, and
 * the blur part copies one amount onto one or both sides through a shared helper.
 */
#include "core/catalogue/param_upgrades.h"

#include "core/model/project.h"

#include <algorithm>
#include <vector>

namespace oxle::core {

namespace grid {

namespace {

constexpr double kMissingSide = 100;

// Whole numbers are widened to double; a switch, text or point counts as the missing side.
double sideNumber(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return kMissingSide;
}

double sideAt(const Property* side, Time t) { return side ? sideNumber(side->valueAt(t)) : kMissingSide; }

// A linear scan for an exact time match; when several keys share the time, the first in stored
// order is returned.
const Keyframe* firstKeyAt(const Property* side, Time t) {
    if (!side) return nullptr;
    for (const Keyframe& k : side->keys) {
        if (k.t == t) return &k;
    }
    return nullptr;
}

}  // namespace

void sizeFromWidthHeight(Property& size, const Property* width, const Property* height) {
    if (!width && !height) return;
    Vec2 point{sideAt(width, Time{}), sideAt(height, Time{})};
    // A side without keys is read from its stored value instead of the value evaluated at time 0.
    if (width && width->keys.empty()) point.x = sideNumber(width->value);
    if (height && height->keys.empty()) point.y = sideNumber(height->value);
    size.value = point;

    std::vector<Time> times;
    for (const Property* side : {width, height}) {
        if (!side) continue;
        for (const Keyframe& k : side->keys) times.push_back(k.t);
    }
    std::sort(times.begin(), times.end());
    // unique drops only neighbouring equals, so the sort has to come first. Width keys at 0 and 10
    // with height keys at 10 and 20 give 0, 10, 20.
    times.erase(std::unique(times.begin(), times.end()), times.end());

    std::vector<Keyframe> keys;
    keys.reserve(times.size());
    for (Time t : times) {
        // The key's interpolation and easing come from the width's key when both sides have one at
        // this time. The value still samples both sides, so a side without a key here contributes
        // its evaluated value.
        const Keyframe* shape = firstKeyAt(width, t);
        if (!shape) shape = firstKeyAt(height, t);
        Keyframe key;
        key.t = t;
        key.v = Vec2{sideAt(width, t), sideAt(height, t)};
        if (shape) {
            key.out = shape->out;
            key.easeIn = shape->easeIn;
            key.easeOut = shape->easeOut;
        }
        keys.push_back(std::move(key));
    }
    // Replaces all earlier keys of the size, leaving none when neither side is animated.
    size.keys = std::move(keys);
}

}  // namespace grid

namespace blur {

namespace {

// The target takes over the source's value, keys, expression and switch; its
// own match name, label, bounds and modifiers stay.
void take(const Property& source, Property& target) {
    if (&source == &target) return;
    target.value = source.value;
    target.keys = source.keys;
    target.expression = source.expression;
    target.expressionEnabled = source.expressionEnabled;
}

// Requires a double: a stored integer 0 does not count as plain.
bool plainZero(const Property& p) {
    const auto* d = std::get_if<double>(&p.value);
    return p.keys.empty() && p.expression.empty() && d && *d == 0;
}

}  // namespace

void fromDimensions(std::int64_t dimensions, const Property& amount, Property& separate, Property& amountX,
                    Property& amountY) {
    if (dimensions != 1 && dimensions != 2) return;
    separate.value = true;
    Property& side = dimensions == 1 ? amountX : amountY;
    Property& other = dimensions == 1 ? amountY : amountX;
    take(amount, side);
    other.value = 0.0;
    other.keys.clear();
}

bool startSides(const Property& amount, Property& amountX, Property& amountY) {
    // Both sides are tested before either is written, so one edited side keeps both unchanged.
    // Once a non-zero amount has been copied, a second call returns false.
    if (!plainZero(amountX) || !plainZero(amountY)) return false;
    take(amount, amountX);
    take(amount, amountY);
    return true;
}

}  // namespace blur
}  // namespace oxle::core
