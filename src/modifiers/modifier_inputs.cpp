/*
 * Reads a modifier's settings at the evaluation time and holds the arithmetic for offsets, frame
 * counts and seeds. The typed readers look a setting up by id, get its value through valueOf, and
 * use the fallback when it is missing or of an unsuitable kind.
 */
#include "modifiers/modifier_inputs.h"

#include "core/eval/property_eval.h"
#include "core/model/keyframes.h"
#include "core/model/modifier_settings.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>
#include <vector>

namespace oxle::modifiers {

namespace {

// Whole frames held in an int64 without overflow, whatever the time.
std::int64_t wholeFrames(double frames) {
    if (!std::isfinite(frames)) return 0;
    // Casting a double outside the int64 range is undefined, and 9e18 lies just inside it.
    return static_cast<std::int64_t>(std::clamp(std::floor(frames), -9e18, 9e18));
}

}  // namespace

Settings::Settings(const core::Modifier& modifier, const core::Property& property, const core::ModifierTime& context)
    : modifier_(modifier), property_(property), context_(context) {
    // The modifier's index names its settings in a setting reference; a copy
    // made for a z companion is not one of the property's modifiers.
    const std::vector<core::Modifier>& all = property.modifiers;
    // std::less orders pointers into unrelated arrays, which the built-in operator does not
    // promise. The subtraction below is valid only once the modifier is known to lie in the
    // vector.
    const std::less<const core::Modifier*> before;
    if (!before(&modifier, all.data()) && before(&modifier, all.data() + all.size())) {
        index_ = static_cast<std::size_t>(&modifier - all.data());
        indexed_ = true;
    }
}

core::Value Settings::valueOf(const core::Property& setting) const {
    core::Value v = setting.valueAt(context_.time);
    // A modifier without an index cannot be named in a reference, so its settings keep their plain
    // value even when an expression is enabled.
    if (setting.expressionEnabled && !setting.expression.empty() && indexed_ && context_.project) {
        if (std::optional<core::PropertyRef> ref = core::findPropertyRef(*context_.project, property_)) {
            ref->name = core::modifierSettingRef(ref->name, index_, setting.match);
            v = core::propertyValue(*context_.project, *ref, setting, context_.time);
        }
    }
    // Clamping comes last so that it covers the result of an expression too.
    return core::clampToRange(setting, std::move(v));
}

std::optional<core::Value> Settings::read(std::string_view id) const {
    const core::Property* setting = modifier_.setting(id);
    if (!setting) return std::nullopt;
    return valueOf(*setting);
}

double Settings::number(std::string_view id, double fallback) const {
    const std::optional<core::Value> v = read(id);
    const double* d = v ? std::get_if<double>(&*v) : nullptr;
    // An integer is not converted here; it yields the fallback, as do NaN and infinity.
    return d && std::isfinite(*d) ? *d : fallback;
}

bool Settings::flag(std::string_view id, bool fallback) const {
    const std::optional<core::Value> v = read(id);
    if (!v) return fallback;
    if (const bool* b = std::get_if<bool>(&*v)) return *b;
    if (const double* d = std::get_if<double>(&*v)) return *d != 0;
    return fallback;
}

std::int64_t Settings::choice(std::string_view id, std::int64_t fallback) const {
    const std::optional<core::Value> v = read(id);
    const std::int64_t* i = v ? std::get_if<std::int64_t>(&*v) : nullptr;
    return i ? *i : fallback;
}

core::Vec2 Settings::point(std::string_view id, core::Vec2 fallback) const {
    const std::optional<core::Value> v = read(id);
    const core::Vec2* p = v ? std::get_if<core::Vec2>(&*v) : nullptr;
    return p ? *p : fallback;
}

Amount Settings::amount(std::string_view id) const {
    const core::Property* setting = modifier_.setting(id);
    return setting ? amount(*setting) : Amount{};
}

Amount Settings::amount(const core::Property& setting) const {
    const core::Vec2 unit = core::isPointAmountSetting(setting.match) ? context_.pointScale : core::Vec2{1, 1};
    const core::Value v = valueOf(setting);
    // A single number is a size, so a mirrored scale must not flip its sign; a point keeps the
    // direction. With a scale of (-2, 2), 10 gives (20, 20), while (10, 10) gives (-20, 20).
    if (const double* d = std::get_if<double>(&v)) return {*d * std::abs(unit.x), *d * std::abs(unit.y)};
    if (const core::Vec2* p = std::get_if<core::Vec2>(&v)) return {p->x * unit.x, p->y * unit.y};
    return {};
}

core::Value offsetBy(core::Value value, Amount offset) {
    if (double* d = std::get_if<double>(&value)) {
        const double moved = *d + offset.x;
        if (std::isfinite(moved)) *d = moved;
    } else if (core::Vec2* p = std::get_if<core::Vec2>(&value)) {
        const core::Vec2 moved{p->x + offset.x, p->y + offset.y};
        // Both components change or neither does, so a point is never left half moved.
        if (std::isfinite(moved.x) && std::isfinite(moved.y)) *p = moved;
    }
    return value;
}

double framesSinceIn(const core::ModifierTime& context) { return context.seconds * context.fps; }

// The small addition absorbs rounding: 0.29 seconds at 100 frames per second multiplies to just
// under 29 and would otherwise floor to 28.
std::int64_t frameIndex(const core::ModifierTime& context) { return wholeFrames(framesSinceIn(context) + 1e-6); }

std::int64_t frameCount(const core::ModifierTime& context) {
    return std::max<std::int64_t>(1, wholeFrames(context.span * context.fps + 0.5));
}

double heldSeconds(const core::ModifierTime& context, double hold) {
    // Written as a negation so that a NaN rate is caught along with zero and negative ones.
    if (!(context.fps > 0)) return context.seconds;
    const std::int64_t run = std::max<std::int64_t>(1, wholeFrames(hold + 0.5));
    // With a run of 3, frame 4 is held at 3 and frame -1 at -3; plain division would put -1 at 0,
    // into the run after the in point.
    const std::int64_t frame = frameIndex(context);
    // Floor division, so that the runs before the in point are as long.
    const std::int64_t first = (frame >= 0 ? frame / run : -((-frame + run - 1) / run)) * run;
    return static_cast<double>(first) / context.fps;
}

std::uint64_t componentSeed(std::uint64_t seed, std::size_t modifier, int component) {
    constexpr std::uint64_t kStep = 0xD6E8FEB86659FD93ull;
    // Each modifier has two slots, so component must be 0 or 1: modifier 0 uses 0 and 1, modifier
    // 1 uses 2 and 3. The step is odd, so different slots give different seeds even when the
    // product wraps.
    return seed + kStep * (2 * static_cast<std::uint64_t>(modifier) + static_cast<std::uint64_t>(component));
}

}  // namespace oxle::modifiers
