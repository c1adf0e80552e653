// Effect stack edits (add, fit test, remove, rename, switch, reorder) and the
// retime edits that keep a layer's out point and start in step with its
// retime settings.
#include "core/document/document.h"

#include "core/eval/availability.h"
#include "core/model/captions.h"
#include "core/eval/comp_helpers.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/model/keyframes.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/model/modifiers.h"
#include "core/model/physics_model.h"
#include "core/model/retime.h"

#include <algorithm>
#include <cmath>

namespace oxle::core {

namespace {

constexpr std::string_view kRetime = "oxle.retime";
constexpr std::string_view kAutoCut = "oxle.autoCut";
// Joint targets start this far above the layer's top centre in the composition.
constexpr double kJointTargetLift = 150;
// Guards the frame index against a source time a hair below a frame boundary.
constexpr double kFrameEpsilon = 0.000001;
// Stands in when the composition is not found or its rate is not positive.
constexpr FrameRate kFallbackRate{30, 1};

// Matches by effect id alone, so a switched-off instance counts too.
bool hasInstance(const Layer& layer, std::string_view effect) {
    return std::any_of(layer.effects.begin(), layer.effects.end(),
                       [effect](const EffectInstance& e) { return e.effect == effect; });
}

bool footageHasVideo(const Project& project, const Layer& layer) {
    const FootageData* footage = layerFootage(project, layer);
    return footage && footage->video;
}

// Compares only which alternative the variants hold, not their contents. The retime setter uses it
// to refuse a value that would change a parameter's type.
bool sameType(const Value& a, const Value& b) { return a.index() == b.index(); }

// The source span played at the layer's speed, as a length on the timeline.
Time spanAtSpeed(const Layer& layer) {
    // Speed is a percentage: 4 s of source at 200 lasts 4 / 2 = 2 s. It is read from the layer at
    // the time of the call, so new settings have to be stored before this runs.
    const double speed = retimeOf(layer).speed;
    return fromSeconds(toSeconds(layer.sourceOut - layer.sourceIn) / (speed / 100.0));
}

// Integer division in C++ truncates toward zero, which would put times just before zero into frame
// 0. For -7 / 2 the quotient is -3 with a remainder, the signs differ, and the result becomes -4.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The start of the composition frame that holds time t.
Time frameStartOf(Time t, FrameRate rate) {
    // Both parts of the rate must be positive, because num is a divisor below and perFrame is one
    // in floorDiv.
    if (rate.num <= 0 || rate.den <= 0) rate = kFallbackRate;
    const std::int64_t perFrame = static_cast<std::int64_t>(rate.den) * kTicksPerSecond;
    // Multiplying before dividing keeps the sum in whole numbers, so fractional rates such as
    // 30000/1001 pick up no rounding drift. At 30/1, a time of 0.51 s gives index 15, and the
    // start returned is 15/30 s.
    const std::int64_t index = floorDiv(t.ticks * rate.num, perFrame);
    return Time{index * perFrame / rate.num};
}

// Whether the layer has an "enum" parameter naming this layer in a track modifier.
bool followsTracker(const Property& property, ObjectId tracker) {
    // The menu value stores a layer id as a signed number. Testing for a positive value before the
    // cast keeps 0, meaning no layer, and negative values from matching an id.
    const auto names = [tracker](const Value& v) {
        const auto* id = std::get_if<std::int64_t>(&v);
        return id && *id > 0 && static_cast<std::uint64_t>(*id) == tracker.value;
    };
    for (const Modifier& modifier : property.modifiers) {
        if (modifier.type != "track") continue;
        const Property* setting = modifier.setting("track.layer");
        if (!setting) continue;
        // The static value or a single key naming the tracker is enough, since a keyed setting may
        // follow it for only part of the time.
        if (names(setting->value)) return true;
        if (std::any_of(setting->keys.begin(), setting->keys.end(), [&](const Keyframe& k) { return names(k.v); }))
            return true;
    }
    return false;
}

}  // namespace

// The sound and 3D tests can only reject, and what passes them goes on to the narrower rules. From
// there the first branch that applies gives the final answer, and an effect no branch covers fits.
bool Document::effectFits(ObjectId comp, ObjectId layerId, std::string_view effect) const {
    const Layer* layer = project.layer(comp, layerId);
    if (!layer) return false;
    const EffectDesc* desc = findEffect(effect);
    // A plug-in effect whose description is not at hand fits anywhere.
    if (!desc) return effect.size() > 3 && effect.starts_with("ofx.");
    if (desc->kind == EffectKind::Sound && !isSoundLayer(project, *layer)) return false;
    if (desc->kind == EffectKind::ThreeD && !layer->threeD) return false;
    // Auto cut and retime are limited to one instance per layer, whether or not that instance is
    // enabled.
    if (effect == kAutoCut) return hasAutoCutControls(project, *layer) && !hasInstance(*layer, kAutoCut);
    if (effect == kRetime) return canRetime(project, *layer) && !hasInstance(*layer, kRetime);
    if (desc->kind == EffectKind::Physics) {
        // Force effects belong on Null layers alone; other physics effects have their own fit
        // test.
        if (physics::isForceEffect(effect)) return layer->kind == LayerKind::Null;
        return physicsEffectFits(project, *layer);
    }
    if (desc->kind == EffectKind::Text) return layer->kind == LayerKind::Text;
    return true;
}

ObjectId Document::addEffect(ObjectId comp, ObjectId layerId, std::string_view effect) {
    const EffectDesc* desc = findEffect(effect);
    // A catalogue description is required here, so an "ofx." effect that effectFits accepts
    // without one still gets an empty id back. The check comes before the transaction, so a
    // refused effect uses up no id.
    if (!desc || !effectFits(comp, layerId, effect)) return {};
    const Layer* layer = project.layer(comp, layerId);

    AutoTransaction transaction(*this, "Add Effect");
    EffectInstance instance;
    instance.id = ObjectId{project.nextId++};
    instance.effect = desc->id;
    instance.enabled = true;

    // Origin and size are taken once, at Time{}. The defaults made from them are plain values and
    // do not follow an animated size.
    const Vec2 origin = layerOrigin(project, *layer, Time{});
    const Vec2 size = layerSize(project, *layer, Time{});
    const bool footageOrComp = layer->kind == LayerKind::Footage || layer->kind == LayerKind::Comp;
    // The steps below run in order and a later one overrides an earlier one, starting from the
    // catalogue default.
    for (const EffectParamDesc& param : desc->params) {
        Property p = makeProperty(param.id, param.label, param.defaultValue, param.min, param.max);
        // Point defaults are fractions of the layer's box. With origin (-200, -100) and size
        // 400x200, a default of (0.5, 0.5) becomes (0, 0).
        if (const auto* fraction = std::get_if<Vec2>(&p.value); fraction && param.point) {
            p.value = Vec2{origin.x + size.x * fraction->x, origin.y + size.y * fraction->y};
        }
        if (param.layerSizeMode != 0) p.value = layerSizeDefault(param, size);
        if (param.compPoint) {
            // These points are in composition space, so the layer's placement at its in point maps
            // them out of layer space.
            const Mat3 place = layerFlatPlace(project, comp, layerId, layer->in);
            if (param.id == "realShadow.compPosition") {
                // The negative factors put the point up and to the left, outside the box: a
                // 400x200 layer with origin (0, 0) gives (-180, -60) before mapping.
                p.value = place.map(Vec2{origin.x + size.x * -0.45, origin.y + size.y * -0.3});
            } else {
                // The lift is subtracted after mapping, so it is a distance in the composition and
                // does not grow or shrink with the layer's scale.
                const Vec2 top = place.map(Vec2{origin.x + size.x * 0.5, origin.y});
                p.value = Vec2{top.x, top.y - kJointTargetLift};
            }
        }
        if (param.layerKindSwitchDefault) p.value = !footageOrComp;
        // A negative menu default means the parameter has none that depends on the layer kind.
        if (param.layerKindMenuDefault >= 0 && !footageOrComp) {
            p.value = static_cast<std::int64_t>(param.layerKindMenuDefault);
        }
        instance.params.push_back(std::move(p));
    }

    const ObjectId id = instance.id;
    mutateLayer(comp, layerId, [&instance](Layer& l) {
        l.effects.push_back(instance);
        return true;
    });
    // Has to follow the insertion, because conformRetime looks for the retime effect in the
    // layer's stack.
    if (effect == kRetime) conformRetime(comp, layerId);
    return id;
}

// Finds the retime effect even when it is switched off. With create set, the result can still be
// empty, because addEffect may refuse the layer.
ObjectId Document::retimeEffect(ObjectId comp, ObjectId layerId, bool create) {
    const Layer* layer = project.layer(comp, layerId);
    if (!layer) return {};
    for (const EffectInstance& effect : layer->effects) {
        if (effect.effect == kRetime) return effect.id;
    }
    return create ? addEffect(comp, layerId, kRetime) : ObjectId{};
}

bool Document::removeEffect(ObjectId comp, ObjectId layerId, ObjectId effect) {
    AutoTransaction transaction(*this, "Delete Effect");
    const Layer* layer = project.layer(comp, layerId);
    const EffectInstance* instance = layer ? layer->effect(effect) : nullptr;
    // Read before the erase, since instance points into the stack that is about to change.
    const bool wasRetime = instance && instance->effect == kRetime;

    bool removed = false;
    mutateLayer(comp, layerId, [effect, &removed](Layer& l) {
        removed = std::erase_if(l.effects, [effect](const EffectInstance& e) { return e.id == effect; }) > 0;
        return removed;
    });
    if (!removed) return false;

    // Runs with the effect already gone, so out and start are worked out from the settings that
    // remain.
    if (wasRetime) conformRetime(comp, layerId);

    // Track modifiers that followed this layer's tracker lose their source.
    layer = project.layer(comp, layerId);
    const CompData* data = project.comp(comp);
    // Followers are cut loose only when no tracker is left on the layer; removing some other
    // effect leaves them as they are.
    if (layer && data && !trackerOf(*layer)) {
        // Ids are gathered first and edited in a second loop, so the layer list is not being
        // walked while mutateLayer changes its layers.
        std::vector<ObjectId> followers;
        for (const Layer& other : data->layers) {
            if (std::any_of(other.transform.begin(), other.transform.end(),
                            [layerId](const Property& p) { return followsTracker(p, layerId); }))
                followers.push_back(other.id);
        }
        for (const ObjectId follower : followers) {
            mutateLayer(comp, follower, [layerId](Layer& l) {
                for (Property& p : l.transform) {
                    if (!followsTracker(p, layerId)) continue;
                    for (Modifier& modifier : p.modifiers) {
                        if (modifier.type != "track") continue;
                        if (Property* setting = modifier.setting("track.layer")) {
                            // Zero means no layer. The keys must go as well, because a single key
                            // could still name the removed tracker.
                            setting->value = std::int64_t{0};
                            setting->keys.clear();
                        }
                    }
                }
                return true;
            });
        }
    }
    // Joint lines of a removed joint effect go with it.
    if (!syncingJoints) syncJointLines(comp);
    return true;
}

bool Document::renameEffect(ObjectId comp, ObjectId layerId, ObjectId effect, std::string name) {
    AutoTransaction transaction(*this, "Rename Effect");
    return mutateLayer(comp, layerId, [effect, &name](Layer& l) {
        EffectInstance* instance = l.effect(effect);
        // An unknown effect or an unchanged name returns false, which reports that nothing was
        // edited.
        if (!instance || instance->name == name) return false;
        instance->name = std::move(name);
        return true;
    });
}

bool Document::setEffectEnabled(ObjectId comp, ObjectId layerId, ObjectId effect, bool on) {
    AutoTransaction transaction(*this, on ? "Enable Effect" : "Disable Effect");
    bool changed = false;
    bool retime = false;
    const bool result = mutateLayer(comp, layerId, [&](Layer& l) {
        EffectInstance* instance = l.effect(effect);
        if (!instance) return false;
        // Compared before the flag is overwritten. Setting the state it already has still returns
        // true, but changed stays false and the timing is not conformed again.
        changed = instance->enabled != on;
        retime = instance->effect == kRetime;
        instance->enabled = on;
        return true;
    });
    if (result && changed && retime) conformRetime(comp, layerId);
    return result;
}

bool Document::moveEffect(ObjectId comp, ObjectId layerId, ObjectId effect, std::int32_t index) {
    AutoTransaction transaction(*this, "Move Effect");
    return mutateLayer(comp, layerId, [effect, index](Layer& l) {
        const auto it = std::find_if(l.effects.begin(), l.effects.end(),
                                     [effect](const EffectInstance& e) { return e.id == effect; });
        if (it == l.effects.end()) return false;
        const auto n = static_cast<std::int64_t>(l.effects.size());
        // The effect was found, so the stack holds at least one and the upper bound is never
        // negative. Indexes past either end move the effect to that end.
        const std::int64_t target = std::clamp<std::int64_t>(index, 0, n - 1);
        const std::int64_t from = it - l.effects.begin();
        if (target == from) return false;
        EffectInstance moved = std::move(*it);
        l.effects.erase(it);
        // The target is the final position, counted after the erase. Moving A to 2 in [A, B, C]
        // leaves [B, C], and inserting at 2 gives [B, C, A].
        l.effects.insert(l.effects.begin() + target, std::move(moved));
        return true;
    });
}

// Keeps the in point fixed and derives out and start from the source span and speed. All the
// decisions are made on a copy, which then replaces the layer in one mutation.
void Document::conformRetime(ObjectId comp, ObjectId layerId) {
    const Layer* layer = project.layer(comp, layerId);
    if (!layer || !canRetime(project, *layer)) return;
    Layer copy = *layer;
    const bool video = footageHasVideo(project, copy);
    // A layer without video that has a retime effect but no source span yet takes the span it is
    // already showing. With start 2 s, in 3 s and out 7 s, the span is 1 s to 5 s; at speed 100
    // the steps below then give out 7 s and start 2 s again, so nothing jumps.
    if (!video && copy.retimeEffect() && copy.sourceOut <= copy.sourceIn) {
        copy.sourceIn = copy.in - copy.start;
        copy.sourceOut = copy.out - copy.start;
    }
    if (isRetimable(project, copy)) {
        // Frozen video holds one frame for as long as the layer lasts, so its out point is not
        // tied to the span.
        if (!(video && retimeOf(copy).freeze)) copy.out = copy.in + spanAtSpeed(copy);
    } else if (!video && copy.sourceIn < copy.sourceOut) {
        // The layer is no longer retimable but still has a span, so it returns to normal length. A
        // 4 s span that lasted 2 s at speed 200 gets 4 s again.
        copy.out = copy.in + (copy.sourceOut - copy.sourceIn);
    }
    // Start is the timeline position of source time zero, so it lies sourceIn before the in point.
    copy.start = copy.in - copy.sourceIn;
    mutateLayer(comp, layerId, [&copy](Layer& l) {
        l = std::move(copy);
        return true;
    });
}

// Shared path for retime edits. The callback runs first because the new out point depends on the
// speed it may have changed; if it returns false, out and start are not touched.
bool Document::mutateRetime(ObjectId comp, ObjectId layerId, const std::function<bool(Layer&)>& fn) {
    const Layer* layer = project.layer(comp, layerId);
    if (!layer || !isRetimable(project, *layer)) return false;
    return mutateLayer(comp, layerId, [&fn](Layer& l) {
        if (!fn(l)) return false;
        if (!retimeOf(l).freeze) l.out = l.in + spanAtSpeed(l);
        l.start = l.in - l.sourceIn;
        return true;
    });
}

// The time t is not a key time. It only picks the frame to hold when freeze is switched on.
bool Document::setRetimeValue(const PropertyRef& ref, Value v, Time t) {
    const Layer* layer = project.layer(ref.comp, ref.layer);
    const EffectInstance* effect = layer ? layer->effect(ref.effect) : nullptr;
    if (!effect || effect->effect != kRetime || !effect->param(ref.name)) return false;

    AutoTransaction transaction(*this, "Retime");
    const ObjectId effectId = ref.effect;
    const std::string& name = ref.name;

    // A layer that is not retimable just stores the value, with no change to its out point or
    // start.
    if (!isRetimable(project, *layer)) {
        return mutateLayer(ref.comp, ref.layer, [&](Layer& l) {
            EffectInstance* instance = l.effect(effectId);
            Property* param = instance ? instance->param(name) : nullptr;
            if (!param || !sameType(param->value, v)) return false;
            param->value = clampToRange(*param, v);
            // Retime values are constants over the whole layer, so setting one discards its keys.
            param->keys.clear();
            return true;
        });
    }

    // The frame facts are gathered before the mutation, while the layer still plays with its old
    // settings. Once freeze is on, the source time at t could no longer be found this way.
    const double fps = sourceFps(project, *layer);
    const CompData* data = project.comp(ref.comp);
    // The out point is exclusive, so stepping back one tick finds the last frame shown: at 30 fps
    // an out point of 2 s gives frame 59.
    const Time last = frameStartOf(layer->out - Time{1}, data ? data->frameRate : kFallbackRate);
    // On a layer shorter than a frame, last can fall before the in point. The inner max keeps the
    // bounds in order, as std::clamp requires.
    const Time shownAt = std::clamp(t, layer->in, std::max(layer->in, last));
    const double shownFrame = std::floor(sourceSecondsAt(project, *layer, shownAt) * fps + kFrameEpsilon);
    const Time duration = sourceDuration(project, *layer);

    return mutateRetime(ref.comp, ref.layer, [&](Layer& l) {
        EffectInstance* instance = l.effect(effectId);
        Property* param = instance ? instance->param(name) : nullptr;
        if (!param || !sameType(param->value, v)) return false;
        Value value = clampToRange(*param, v);
        if (name == "time.freezeFrame") {
            if (const auto* frame = std::get_if<double>(&value)) {
                // Frames count from 0, so 4 s at 25 fps ends at frame 99. The max keeps an empty
                // source at frame 0 instead of -1.
                const double lastFrame = std::max(std::floor(toSeconds(duration) * fps + kFrameEpsilon) - 1.0, 0.0);
                value = std::clamp(std::round(*frame), 0.0, lastFrame);
            }
        }
        if (name == "time.freeze") {
            const auto* was = std::get_if<bool>(&param->value);
            const auto* now = std::get_if<bool>(&value);
            // Only a change from off to on captures the frame. Setting freeze again while it is on
            // keeps the frame already chosen.
            if (was && now && !*was && *now) {
                // The frame shown at t is the one that stays.
                if (Property* frame = instance->param("time.freezeFrame")) frame->value = std::max(shownFrame, 0.0);
            }
            param = instance->param(name);
        }
        param->value = std::move(value);
        param->keys.clear();
        return true;
    });
}

bool Document::setRetimeCurve(ObjectId comp, ObjectId layerId, EaseHandle first, EaseHandle second) {
    AutoTransaction transaction(*this, "Retime Curve");
    const auto clampHandle = [](EaseHandle h) {
        // Both coordinates stay in the unit square, so a handle of (1.4, -0.2) is stored as (1,
        // 0).
        h.x = std::clamp(h.x, 0.0, 1.0);
        h.y = std::clamp(h.y, 0.0, 1.0);
        return h;
    };
    return mutateRetime(comp, layerId, [&](Layer& l) {
        l.retimeCurve = {clampHandle(first), clampHandle(second)};
        return true;
    });
}

}  // namespace oxle::core
