/*
 * Translates between stored property values and the single numbers a row shows or edits. Reading
 * takes a component out of a value and may convert it to a share of the layer size or a position
 * within the point's space; writing builds a complete new value with one component replaced and
 * returns it for the caller to store. Path components share one index scheme for both directions,
 * and sizes with a link switch get their other side adjusted as well. Modifier settings are first
 * traced to the property they modify, since that decides their drag step and units.
 */
#include "app/rows/value_components.h"

#include "app/state/app_state.h"
#include "core/catalogue/masks.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/layer_size.h"
#include "core/eval/modifier_defaults.h"
#include "core/eval/point_space.h"
#include "core/model/modifier_settings.h"

#include <algorithm>
#include <string_view>

namespace oxle::app {
namespace {

// Normalised sizes and points are measured at the start of the composition.
constexpr core::Time kMeasureTime{};

// The vertex and field a path component names; false for 0 and below.
bool vertexOf(int component, std::size_t& vertex, int& field) {
    // Component 0 stands for the path as a whole, so vertex fields count from 1. Component 5 gives
    // vertex 4 / 3 = 1 and field 4 % 3 = 1, the y of the second vertex. The upper bound is left to
    // the callers, which know the path.
    if (component < 1) return false;
    vertex = static_cast<std::size_t>(component - 1) / 3;
    field = (component - 1) % 3;
    return true;
}

// Returns a reference so that the same mapping serves reading in pathField and writing in
// withSide.
double& fieldOf(core::PathVertex& v, int field) { return field == 0 ? v.x : field == 1 ? v.y : v.z; }

// The property a modifier-setting reference modifies; null for a plain property.
const core::Property* modifiedProperty(const AppState& state, const core::PropertyRef& ref, std::string_view& setting) {
    std::string_view propertyId;
    std::size_t index = 0;
    if (!core::splitModifierSettingRef(ref.name, propertyId, index, setting)) return nullptr;
    // propertyId is a view, so it is copied into the string the new reference owns.
    return core::resolve(state.project, core::PropertyRef{ref.comp, ref.layer, ref.effect, std::string(propertyId)});
}

}  // namespace

std::optional<double> pathField(const core::Path& path, int component) {
    std::size_t vertex = 0;
    int field = 0;
    if (!vertexOf(component, vertex, field) || vertex >= path.v.size()) return std::nullopt;
    // fieldOf takes a mutable vertex, so a copy is read and the const path stays untouched.
    core::PathVertex v = path.v[vertex];
    return fieldOf(v, field);
}

std::optional<LayerShare> layerShare(const AppState& state, const core::PropertyRef& ref,
                                     const core::Property& property) {
    if (property.match != "rectMask.size" && property.match != "circleMask.size") return std::nullopt;
    const core::Layer* layer = state.project.layer(ref.comp, ref.layer);
    if (!layer) return std::nullopt;
    const core::Vec2 size = core::layerSize(state.project, *layer, kMeasureTime);
    // The lower bound of 1 keeps the division in shownComponent defined for a layer without
    // extent.
    return LayerShare{std::max(size.x, 1.0), std::max(size.y, 1.0)};
}

std::optional<PointExtent> pointExtent(const AppState& state, const core::PropertyRef& ref,
                                       const core::Property& property) {
    // Space 2 is the layer's own box, whose origin need not be zero; space 1 is the composition,
    // measured from 0, 0. Other results mean the property is not normalised.
    switch (core::pointSpace(property)) {
        case 2:
            if (const core::Layer* layer = state.project.layer(ref.comp, ref.layer)) {
                const core::Vec2 origin = core::layerOrigin(state.project, *layer, kMeasureTime);
                const core::Vec2 size = core::layerSize(state.project, *layer, kMeasureTime);
                return PointExtent{origin.x, origin.y, size.x, size.y};
            }
            return std::nullopt;
        case 1:
            if (const core::CompData* comp = state.project.comp(ref.comp)) {
                return PointExtent{0, 0, static_cast<double>(comp->width), static_cast<double>(comp->height)};
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

double shownComponent(const AppState& state, const core::PropertyRef& ref, const core::Property& property, double x,
                      int component, bool* converted) {
    // Each return passes through this helper, so the caller's flag is written on every path,
    // including the unchanged one.
    const auto done = [converted](bool on, double result) {
        if (converted) *converted = on;
        return result;
    };
    // The share test comes first, so a mask size is divided by its layer's size and never reaches
    // the point conversion.
    if (const std::optional<LayerShare> share = layerShare(state, ref, property)) {
        return done(true, x / (component == 0 ? share->width : share->height));
    }
    if (const std::optional<PointExtent> extent = pointExtent(state, ref, property)) {
        if (component == 0) return done(true, (x - extent->x) / std::max(extent->width, 1.0));
        // Stored y grows downwards and the shown one upwards. With an extent from 0 and 1080 high,
        // a stored 270 shows as 1 - 0.25 = 0.75. The extent may be empty, hence the minimum of 1
        // in the divisor.
        return done(true, 1 - (x - extent->y) / std::max(extent->height, 1.0));
    }
    return done(false, x);
}

std::optional<core::PropertyRef> sizeLinkRef(const core::PropertyRef& ref) {
    if (ref.effect.value == 0) return std::nullopt;
    for (std::string_view size : {"grid.size", "circleMask.size", "rectMask.size"}) {
        // The switch's name is the size's name with a suffix: "grid.size" leads to
        // "grid.sizeLinked" on the same effect.
        if (ref.name == size) return core::PropertyRef{ref.comp, ref.layer, ref.effect, ref.name + "Linked"};
    }
    return std::nullopt;
}

// A missing switch, one that does not resolve and one that holds no bool all count as not linked.
bool sizeLinked(const AppState& state, const core::PropertyRef& ref, core::Time t) {
    const std::optional<core::PropertyRef> link = sizeLinkRef(ref);
    if (!link) return false;
    const core::Property* property = core::resolve(state.project, *link);
    if (!property) return false;
    const core::Value value = property->valueAt(t);
    const bool* on = std::get_if<bool>(&value);
    return on && *on;
}

double component(const core::Value& value, int c) {
    if (const auto* d = std::get_if<double>(&value)) return c == 0 ? *d : 0;
    // Any index other than 0 reads y, whereas a plain number answers only to index 0.
    if (const auto* v = std::get_if<core::Vec2>(&value)) return c == 0 ? v->x : v->y;
    if (const auto* path = std::get_if<core::Path>(&value)) return pathField(*path, c).value_or(0);
    return 0;
}

std::optional<core::Value> withSide(const AppState& state, const core::PropertyRef& ref, const core::Property& property,
                                    core::Time t, int c, const std::optional<core::Value>& valueAtPress, double x) {
    // Works on a copy of the value at t, so the property itself does not change.
    core::Value value = property.valueAt(t);
    if (std::holds_alternative<double>(value)) return core::Value{x};
    if (auto* path = std::get_if<core::Path>(&value)) {
        std::size_t vertex = 0;
        int field = 0;
        if (!vertexOf(c, vertex, field) || vertex >= path->v.size()) return std::nullopt;
        fieldOf(path->v[vertex], field) = x;
        return value;
    }
    auto* v = std::get_if<core::Vec2>(&value);
    if (!v) return std::nullopt;
    // The size before the edit is kept because linkedSize needs both the old and the new one.
    const core::Vec2 current = *v;
    if (core::isUniformVec2(property.match)) {
        *v = core::Vec2{x, x};
    } else if (c == 0) {
        v->x = x;
    } else {
        v->y = x;
    }
    // This runs after the plain replacement and overwrites its result, so a linked size changes on
    // both sides.
    if (sizeLinked(state, ref, t)) {
        const std::int32_t axis = c == 0 ? 0 : 1;
        // With the size at the press as its base, each step of a drag uses the same aspect and not
        // the result of the step before.
        const core::Vec2* pressed = valueAtPress ? std::get_if<core::Vec2>(&*valueAtPress) : nullptr;
        *v = pressed ? core::masks::linkedSizeFrom(*pressed, axis, x) : core::masks::linkedSize(current, *v, axis);
    }
    return value;
}

core::DragSpec dragSpecOf(const AppState& state, const core::PropertyRef& ref, const core::Property& property) {
    std::string_view setting;
    // A setting whose modified property does not resolve falls through to its own drag rule.
    if (const core::Property* target = modifiedProperty(state, ref, setting)) {
        return core::modifierDragSpec(property, *target);
    }
    return core::dragSpec(property);
}

bool pointAmount(const AppState& state, const core::PropertyRef& ref) {
    std::string_view setting;
    const core::Property* target = modifiedProperty(state, ref, setting);
    // The radius is tested before the target, so it counts as a point amount even when the
    // modified property does not resolve.
    if (setting == "proximity.radius") return true;
    return target && core::isPointAmountSetting(setting) && core::modifiesInPointUnits(*target);
}

}  // namespace oxle::app
