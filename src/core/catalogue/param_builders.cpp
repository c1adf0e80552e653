/*
 * Turns short argument lists into parameter and effect descriptors. The parameter builders start
 * from blank, directly or through another builder, and then set the fields that make up their kind
 * of control; the finishing functions take a descriptor by value and return it changed, so calls
 * can be nested. describe bundles the parameters into an effect, which assembleBuiltins later
 * completes. Only mp keeps anything between calls.
 */
#include "core/catalogue/param_builders.h"

#include "core/catalogue/masks.h"

#include <deque>
#include <mutex>
#include <utility>

namespace oxle::core {

namespace builders {

namespace {

// The type held by value decides the parameter's type, so callers pass the exact one: double for
// numbers, std::int64_t for menus, bool for check boxes.
EffectParamDesc blank(std::string_view id, std::string_view label, Value value) {
    EffectParamDesc p;
    p.id = id;
    p.label = label;
    p.defaultValue = std::move(value);
    return p;
}

}  // namespace

EffectParamDesc layerParam(std::string_view id, std::string_view label) {
    EffectParamDesc p = blank(id, label, std::int64_t{0});
    p.layerPicker = true;
    return p;
}

// With both bounds set and a double default, a span under 100 lets assembleBuiltins derive the
// drag step: 0 to 10 at two decimals gives 0.02. decimals also limits how fine that step can be.
EffectParamDesc num(std::string_view id, std::string_view label, double value, double min, double max,
                    std::int32_t decimals, const char* group) {
    EffectParamDesc p = blank(id, label, value);
    p.min = min;
    p.max = max;
    p.decimals = decimals;
    p.group = group;
    return p;
}

EffectParamDesc check(std::string_view id, std::string_view label, bool value, const char* group) {
    EffectParamDesc p = blank(id, label, value);
    p.group = group;
    return p;
}

// The value is a position in options, so reordering the list changes what an existing value means.
EffectParamDesc pick(std::string_view id, std::string_view label, std::vector<std::string> options, std::int64_t value,
                     const char* group) {
    EffectParamDesc p = blank(id, label, value);
    p.options = std::move(options);
    p.group = group;
    return p;
}

EffectParamDesc angle(std::string_view id, std::string_view label, const char* group) {
    // The 0 becomes a double through angleAt's parameter, so the default is a number and not a
    // menu index.
    return angleAt(id, label, 0, group);
}

// Sets no bounds, so a drag step can come only from a matching range row or from withStep.
EffectParamDesc angleAt(std::string_view id, std::string_view label, double value, const char* group) {
    EffectParamDesc p = blank(id, label, value);
    p.decimals = 1;
    p.angle = true;
    p.group = group;
    return p;
}

// As a fraction of the layer, Vec2{0.5, 0.5} is the middle at any size.
EffectParamDesc centre(std::string_view id, std::string_view label, Vec2 value, const char* group) {
    EffectParamDesc p = blank(id, label, value);
    p.point = true;
    p.group = group;
    return p;
}

EffectParamDesc colour(std::string_view id, std::string_view label, Color value, const char* group) {
    EffectParamDesc p = blank(id, label, value);
    p.group = group;
    return p;
}

EffectParamDesc gradientBar(std::string_view id, std::string_view label, std::string_view stops) {
    // The explicit copy makes the default a std::string that does not depend on the caller's text.
    EffectParamDesc p = blank(id, label, std::string(stops));
    p.gradient = true;
    return p;
}

EffectParamDesc pinning() {
    EffectParamDesc p =
        pick("displace.pinning", "Pinning", {"None", "Pin All", "Pin All Locked", "Resize Layer"}, 1, "Pinning");
    // Both defaults are positions in the list above: 1 is "Pin All" and 3 is "Resize Layer". A
    // change to the options has to keep both in step.
    p.layerKindMenuDefault = 3;
    return p;
}

EffectParamDesc text(std::string_view id, std::string_view label, std::string_view value, const char* group) {
    EffectParamDesc p = blank(id, label, std::string(value));
    p.group = group;
    return p;
}

EffectParamDesc compPoint(std::string_view id, std::string_view label) {
    EffectParamDesc p = blank(id, label, Vec2{});
    p.compPoint = true;
    return p;
}

// Has a lower bound only, and its default is a Vec2, so the own-range rule for drag steps does not
// apply.
EffectParamDesc maskSize(std::string_view id, std::int32_t layerSizeMode, Vec2 value) {
    EffectParamDesc p = blank(id, "Size", value);
    p.min = 0.0;
    p.decimals = 1;
    p.layerSizeMode = layerSizeMode;
    return p;
}

EffectParamDesc maskMode(std::string_view maskEffectId) {
    return pick(mp(maskEffectId, "mode"), "Mode", {"Add", "Subtract", "Intersect", "Difference"}, 0);
}

EffectParamDesc layerSized(std::string_view id, std::string_view label, Vec2 value) {
    EffectParamDesc p = blank(id, label, value);
    p.decimals = 1;
    p.layerSizeMode = 1;
    return p;
}

// Returns a pointer into the stored string. For "oxle.rectMask" and "mode" that is
// "rectMask.mode".
const char* mp(std::string_view maskEffectId, std::string_view setting) {
    // The catalogue's build is the only caller; the lock keeps the store sound
    // should another thread ever call it too.
    static std::mutex lock;
    // Appending to a deque leaves existing elements in place. A vector would move them as it
    // grows, and pointers to short strings kept inside the string object would dangle.
    static std::deque<std::string> store;  // elements never move
    const std::lock_guard guard(lock);
    return store.emplace_back(masks::param(maskEffectId, setting)).c_str();
}

// The id has to be listed in kBuiltinOrder, or assembleBuiltins throws. isFilter and kind also
// decide whether addEffectMask appends its parameters after these.
EffectDesc describe(const char* id, const char* name, const char* category, EffectKind kind, bool isFilter,
                    std::vector<EffectParamDesc> params) {
    EffectDesc e;
    e.id = id;
    e.name = name;
    e.category = category;
    e.kind = kind;
    e.isFilter = isFilter;
    e.params = std::move(params);
    return e;
}

EffectParamDesc withUnit(EffectParamDesc p, const char* unit) {
    p.unit = unit;
    return p;
}

// A positive step is kept by assembleBuiltins; zero or less counts as unset and may be replaced by
// a derived one.
EffectParamDesc withStep(EffectParamDesc p, double dragStep) {
    p.dragStep = dragStep;
    return p;
}

EffectParamDesc inGroup(EffectParamDesc p, const char* group) {
    p.group = group;
    return p;
}

EffectParamDesc measure(std::string_view id, std::string_view label, double value, double min, double max,
                        std::int32_t decimals, const char* unit, const char* group) {
    EffectParamDesc p = num(id, label, value, min, max, decimals, group);
    p.unit = unit;
    return p;
}

// A condition row with the same parameter id replaces this condition during assembly.
EffectParamDesc shownWhen(EffectParamDesc p, const char* condition) {
    p.condition = condition;
    return p;
}

}  // namespace builders
}  // namespace oxle::core
