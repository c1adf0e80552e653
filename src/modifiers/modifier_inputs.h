// What the built-in evaluators read and how they change a value: a
// modifier's settings at the evaluated time, amounts per component in the
// property's own units, frames counted from the layer's in point, the noise
// seeds of one modifier, and a value moved by an offset. Plain values and
// pure functions over the evaluation context; safe on any thread.
#pragma once

#include "core/model/modifiers.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace oxle::modifiers {

// An amount for each component of a value; a number uses x alone.
struct Amount {
    double x = 0;
    double y = 0;
};

inline Amount operator+(Amount a, Amount b) { return {a.x + b.x, a.y + b.y}; }
inline Amount operator*(Amount a, double k) { return {a.x * k, a.y * k}; }

// The settings of one modifier as the evaluator sees them at the context's
// time: a setting's keys, or its expression's result when it has one that is
// on, limited to the setting's range. A missing setting, or one holding
// another type of value, reads as the fallback. The modifier, the property
// and the context must outlive it.
class Settings {
public:
    Settings(const core::Modifier& modifier, const core::Property& property, const core::ModifierTime& context);

    double number(std::string_view id, double fallback) const;
    bool flag(std::string_view id, bool fallback) const;
    std::int64_t choice(std::string_view id, std::int64_t fallback) const;
    core::Vec2 point(std::string_view id, core::Vec2 fallback) const;
    // A per-component amount: a point gives its two components, a number
    // the same amount to both. A point amount setting on a property that
    // works in point units is a share of the reference size: the components
    // come back multiplied by it (a number by its size alone).
    Amount amount(std::string_view id) const;
    Amount amount(const core::Property& setting) const;
    // The value of one of the modifier's own settings.
    core::Value valueOf(const core::Property& setting) const;

    const core::Modifier& modifier() const { return modifier_; }
    // The modifier's place among the property's modifiers; 0 for a modifier
    // that is not one of them (a z companion's copy).
    std::size_t index() const { return index_; }

private:
    std::optional<core::Value> read(std::string_view id) const;

    const core::Modifier& modifier_;
    const core::Property& property_;
    const core::ModifierTime& context_;
    std::size_t index_ = 0;
    bool indexed_ = false;
};

// The value moved by the offset: a number by x, a point by (x, y). A result
// that is not finite keeps the value as it was; other types pass unchanged.
core::Value offsetBy(core::Value value, Amount offset);

// The frames since the layer's in point, with their fraction.
double framesSinceIn(const core::ModifierTime& context);
// The whole frame being evaluated, counted from 0 at the in point.
std::int64_t frameIndex(const core::ModifierTime& context);
// The frames of the layer (of the composition without a layer), at least 1.
std::int64_t frameCount(const core::ModifierTime& context);
// The seconds since the in point of the first frame of the run of `hold`
// frames (rounded, at least 1) that holds the evaluated frame.
double heldSeconds(const core::ModifierTime& context, double hold);

// An independent noise seed for each component of each modifier of one
// property; the first component of the first modifier keeps the seed.
std::uint64_t componentSeed(std::uint64_t seed, std::size_t modifier, int component);

}  // namespace oxle::modifiers
