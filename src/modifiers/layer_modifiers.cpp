/*
 * Changes a property's value by the distance to another layer, by recorded tracker motion or by a
 * point on another layer's path. The three evaluators first resolve their settings and layers, and
 * hand the value back unchanged when something is missing. They then take a Following guard and
 * open a Reading scope before working out where layers are, since that can lead back into these
 * evaluators on the same thread. Distances and moves are worked out in composition space, and a
 * position result goes back through the inverse of the parent's placement, because a layer's
 * position is relative to its parent.
 */
#include "modifiers/layer_modifiers.h"

#include "analysis/track_data.h"
#include "core/eval/layer_transform.h"
#include "core/eval/physics.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_readers.h"
#include "core/model/layer_kinds.h"
#include "core/model/modifier_math.h"
#include "core/model/retime.h"
#include "modifiers/modifier_inputs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace oxle::modifiers {

namespace {

using core::CompData;
using core::Layer;
using core::Modifier;
using core::ModifierTime;
using core::Project;
using core::Property;
using core::Value;
using core::Vec2;
using core::Vec3;

constexpr std::string_view kPosition = "transform.position";
constexpr std::string_view kPositionZ = "transform.positionZ";

// The modifiers on this thread that are working out where other layers are,
// innermost last.
struct Working {
    core::ObjectId comp;
    core::ObjectId layer;
    // A view, not a copy: it refers to the match of the property the caller passed in, which has
    // to outlive the entry. The entry goes when the evaluator returns.
    std::string_view match;
};
// The list has a fixed size, so nesting costs no allocation. With 16 entries in it, the next
// Following comes out false and its evaluator returns the value as it got it.
constexpr std::size_t kMostWorking = 16;
thread_local std::array<Working, kMostWorking> tWorking;
thread_local std::size_t tWorkingCount = 0;

// Marks the property's modifier as working while it lives; false when it
// already was (a circle of layers following each other) or when too many are.
class Following {
public:
    Following(const ModifierTime& context, std::string_view match) {
        for (std::size_t i = 0; i < tWorkingCount; ++i) {
            const Working& w = tWorking[i];
            // The key holds neither the modifier's kind nor its index, so a Proximity reached
            // while a Polyline works on the same property is cut too. Position and rotation of one
            // layer are separate entries and do not block each other.
            if (w.comp == context.comp && w.layer == context.layer && w.match == match) return;
        }
        if (tWorkingCount == kMostWorking) return;
        tWorking[tWorkingCount++] = Working{context.comp, context.layer, match};
        entered_ = true;
    }
    // Popping the last entry is right only because guards end in the reverse order of their
    // making. A refused guard added nothing, so it must remove nothing.
    ~Following() {
        if (entered_) --tWorkingCount;
    }
    // A copy would lower the count a second time and drop the entry of an outer modifier.
    Following(const Following&) = delete;
    Following& operator=(const Following&) = delete;
    explicit operator bool() const { return entered_; }

private:
    bool entered_ = false;
};

// The project as the thread's current one, so that the layers read through
// it evaluate with their expressions, modifiers and simulation.
struct Reading {
    // Members are built in the order of their declaration, so the expression scope opens first and
    // closes last.
    Reading(const Project& project, core::ObjectId comp) : expressions(project), simulation(project, comp) {}
    core::ExpressionScope expressions;
    core::physics::Scope simulation;
};

core::ObjectId layerId(std::int64_t value) {
    // Id 0 stands for no layer. A negative setting is raised to it, as -1 cast directly would
    // become the largest unsigned id.
    return core::ObjectId{static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0))};
}

Vec2 pointOf(const Value& v) {
    const Vec2* p = std::get_if<Vec2>(&v);
    return p ? *p : Vec2{};
}

// The placement of the layer's parent; the identity without one.
core::Mat4 parentPlace(const Project& project, const ModifierTime& context, const Layer& layer) {
    if (layer.parent == core::ObjectId{}) return core::Mat4{};
    return core::layerWorld(project, context.comp, layer.parent, context.time);
}

// Where the layer's anchor point sits in composition space: its position
// (with its depth on a 3D layer) carried by its parent's placement.
Vec3 locationOf(const Project& project, const ModifierTime& context, const Layer& layer, Vec2 position, double z) {
    return parentPlace(project, context, layer).map(Vec3{position.x, position.y, layer.threeD ? z : 0});
}

// Where another layer is, with all its modifiers.
Vec3 locationOf(const Project& project, const ModifierTime& context, const Layer& layer) {
    const Property* position = layer.transformProperty(kPosition);
    // This goes through the layer's modifiers, which may in turn read the layer being modified;
    // the Following list ends such a chain.
    const Vec2 at = position ? pointOf(core::scopedValue(*position, context.time)) : Vec2{};
    return locationOf(project, context, layer, at, core::get<double>(layer, kPositionZ, context.time, 0));
}

// Where the layer whose property is being modified is, without reading that
// property back through its modifiers: a position is the value so far, a
// depth the keyed depth moved by the value so far.
Vec3 ownLocation(const Project& project, const ModifierTime& context, const Layer& layer, const Property& property,
                 const Value& value) {
    const Property* depth = layer.transformProperty(kPositionZ);
    const double keyedZ = depth ? core::numberOf(core::scopedValue(*depth, context.time)).value_or(0) : 0;
    // The value so far already carries what earlier modifiers in the stack did, so the location
    // includes their changes without evaluating this property again.
    if (property.match == kPosition) return locationOf(project, context, layer, pointOf(value), keyedZ);
    if (property.match == kPositionZ) {
        const Property* position = layer.transformProperty(kPosition);
        const Vec2 at = position ? pointOf(core::scopedValue(*position, context.time)) : Vec2{};
        // On the depth the value is an offset from 0, not the depth itself, so the two are added:
        // a keyed depth of 100 and a value so far of 30 place the layer at 130.
        return locationOf(project, context, layer, at, keyedZ + core::numberOf(value).value_or(0));
    }
    // A property other than position or depth does not decide where the layer is, so here both can
    // be read in full.
    return locationOf(project, context, layer);
}

// A move in composition space as a move of a point in the layer's parent's space.
Vec3 intoParent(const Project& project, const ModifierTime& context, const Layer& layer, Vec3 move) {
    if (layer.parent == core::ObjectId{}) return move;
    // A move has a direction and a length but no origin, hence mapVector instead of map: the
    // parent's offset must not be added. Under a parent scaled to twice its size, a move of 10
    // becomes 5.
    return parentPlace(project, context, layer).inverted().mapVector(move);
}

}  // namespace

Value proximity(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    if (!context.project) return value;
    const Project& project = *context.project;
    const Settings settings(modifier, property, context);
    const core::ObjectId targetId = layerId(settings.choice("proximity.target", 0));
    if (targetId == core::ObjectId{} || targetId == context.layer) return value;
    const CompData* comp = project.comp(context.comp);
    const Layer* self = comp ? comp->layer(context.layer) : nullptr;
    const Layer* target = comp ? comp->layer(targetId) : nullptr;
    if (!self || !target) return value;
    // The guard needs a name: a temporary would leave the list at the end of this statement,
    // before any layer is read.
    const Following following(context, property.match);
    if (!following) return value;
    const Reading reading(project, context.comp);

    const Vec3 here = ownLocation(project, context, *self, property, value);
    const Vec3 there = locationOf(project, context, *target);
    const Vec3 apart{here.x - there.x, here.y - there.y, here.z - there.z};
    const double length = std::sqrt(apart.x * apart.x + apart.y * apart.y + apart.z * apart.z);
    // Distance and radius are shares of the composition's width: layers 480 apart in a width of
    // 1920 are at 0.25, the fallback radius. The lower bound of 1 keeps the division defined for a
    // width of 0.
    const double size = std::max(comp->width, 1);
    const double distance = length / size;
    const double radius = settings.number("proximity.radius", 0.25);
    const double falloff = settings.number("proximity.falloff", 50) / 100;
    if (settings.choice("proximity.mode", 0) == 1) {
        // Straight out from the target; along x from a target exactly here.
        const Vec3 away = length > 0 ? Vec3{apart.x / length, apart.y / length, apart.z / length} : Vec3{1, 0, 0};
        // The push comes back as a share of the width too, so it is scaled up again: 0.1 in a
        // width of 1920 moves the layer by 192.
        const double push = core::proximityPush(distance, radius, falloff) * size;
        const Vec3 move = intoParent(project, context, *self, {away.x * push, away.y * push, away.z * push});
        // A position holds only x and y; the depth part of the push is applied when the z
        // companion is evaluated in its own call.
        return offsetBy(std::move(value),
                        core::transform::isZCompanion(property.match) ? Amount{move.z, 0} : Amount{move.x, move.y});
    }
    const double weight = core::proximityInfluence(distance, radius, falloff);
    return offsetBy(std::move(value), settings.amount("proximity.amount") * weight);
}

Value track(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    if (!context.project) return value;
    const Project& project = *context.project;
    const Settings settings(modifier, property, context);
    const core::ObjectId trackerId = layerId(settings.choice("track.layer", 0));
    // The tracker layer and its effect are dereferenced below without a null check, so this test
    // has to come before them.
    if (!core::trackerFits(project, context.comp, trackerId, context.layer, property.match)) return value;
    const Layer* tracker = project.layer(context.comp, trackerId);
    const core::EffectInstance* effect = core::trackerOf(*tracker);
    const Following following(context, property.match);
    if (!following) return value;
    const Reading reading(project, context.comp);

    const core::ShownFrame shown = core::shownFrame(project, *tracker, context.time);
    const Property* dataParam = effect->param("tracker.data");
    // A negative frame means the tracker layer shows nothing to follow at this time.
    if (shown.frame < 0 || !dataParam) return value;
    const Value data = core::scopedValue(*dataParam, context.time);
    const std::string* text = std::get_if<std::string>(&data);
    if (!text) return value;
    const Property* smoothingParam = effect->param("tracker.smoothing");
    const double smoothing =
        smoothingParam ? core::numberOf(core::scopedValue(*smoothingParam, context.time)).value_or(0) : 0;
    // Both samples are taken with the same smoothing, so that at the reference frame they agree
    // and the layer is not moved. A negative reference frame is raised to 0 before its lookup.
    const auto current = core::track::sampleNear(*text, shown.frame, shown.blend, smoothing);
    // Without a reference frame the track is followed from its first tracked frame.
    const auto reference =
        core::track::sampleNear(*text, std::max<std::int64_t>(core::track::refFrameOf(*text), 0), 0, smoothing);
    if (!current || !reference) return value;

    if (property.match == kPosition) {
        // Both points go through the tracker layer's placement at the current time, so that
        // layer's own animation since the reference frame is not counted as tracked motion. Under
        // a placement that doubles sizes, a track from (100, 50) to (130, 50) gives a move of (60,
        // 0).
        const core::Mat3 place = core::layerFlatPlace(project, context.comp, trackerId, context.time);
        const Vec2 from = place.map(reference->position);
        const Vec2 to = place.map(current->position);
        Vec3 move{to.x - from.x, to.y - from.y, 0};
        if (const Layer* self = project.layer(context.comp, context.layer))
            move = intoParent(project, context, *self, move);
        return offsetBy(std::move(value), {move.x, move.y});
    }
    if (property.match == "transform.rotation")
        return offsetBy(std::move(value), {current->rotation - reference->rotation, 0});
    if (core::Vec2* scale = std::get_if<Vec2>(&value)) {
        // Growth is relative to the reference: from 1.2 to 1.5 it is 1.25, which turns a scale of
        // 80 into 100. A reference scale of nearly zero counts as no growth instead of blowing up
        // the quotient.
        const double growth = reference->scale > 1e-6 ? current->scale / reference->scale : 1;
        if (std::isfinite(growth)) *scale = {scale->x * growth, scale->y * growth};
    }
    return value;
}

Value polyline(const Modifier& modifier, const Property& property, Value value, const ModifierTime& context) {
    const bool position = property.match == kPosition;
    if (!context.project || (!position && property.match != "transform.rotation")) return value;
    const Project& project = *context.project;
    const Settings settings(modifier, property, context);
    const core::ObjectId pathId = layerId(settings.choice("polyline.layer", 0));
    if (pathId == core::ObjectId{} || pathId == context.layer) return value;
    const CompData* comp = project.comp(context.comp);
    const Layer* pathLayer = comp ? comp->layer(pathId) : nullptr;
    const Layer* self = comp ? comp->layer(context.layer) : nullptr;
    if (!pathLayer || !self) return value;
    const Following following(context, property.match);
    if (!following) return value;
    const Reading reading(project, context.comp);

    const std::optional<core::Path> path = core::compPath(*comp, *pathLayer, context.time);
    if (!path || path->v.empty()) return value;
    const core::PathSample at = core::samplePath(*path, settings.number("polyline.progress", 0));
    // The path's angle is added to the rotation, so a value of 10 at a direction of 90 gives 110
    // only if another modifier added 10 before.
    if (!position) return offsetBy(std::move(value), {at.angle, 0});
    Vec3 place{at.x, at.y, 0};
    // A place, unlike a move, has to lose the parent's offset as well, hence map and not
    // mapVector.
    if (self->parent != core::ObjectId{}) place = parentPlace(project, context, *self).inverted().map(place);
    core::Vec2* point = std::get_if<Vec2>(&value);
    // The point replaces the position, so what earlier modifiers did to it is dropped. If the
    // inverse placement gives a point that is not finite, the old position stays.
    if (point && std::isfinite(place.x) && std::isfinite(place.y)) *point = {place.x, place.y};
    return value;
}

}  // namespace oxle::modifiers
