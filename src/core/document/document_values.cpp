// Value and keyframe edits of the document: values at a time, keys, eases
// and the keyframing switch, with the follow-ups a value change brings
// (point partners, style runs, edge colours, material slots, shadow points).
#include "core/document/document.h"

#include "core/model/char_styles.h"
#include "core/document/document_internal.h"
#include "core/model/keyframes.h"
#include "core/model/layer_kinds.h"
#include "core/eval/layer_transform.h"
#include "core/eval/materials.h"
#include "core/catalogue/param_upgrades.h"
#include "core/model/physics_model.h"
#include "core/eval/renderer_settings.h"
#include "core/model/retime.h"
#include "core/eval/setting_properties.h"

#include <algorithm>
#include <array>

namespace oxle::core {

namespace document_detail {

// Tells which properties are settings that take no keyframes; setKeyframe, setKeyframes,
// setAnimated and applyEaseToKeys turn them down. A reference without a layer is not counted as
// one. For an effect's property the name decides, either whole or by its prefix.
bool settingRef(const PropertyRef& ref) {
    if (ref.layer.value == 0) return false;
    const std::string_view name = ref.name;
    if (ref.effect.value == 0) return isSettingProperty(name);
    if (physics::isJointSetting(name) || name == "voice.model") return true;
    constexpr std::array<std::string_view, 5> kSettingPrefixes{"captions.", "markers.", "voiceover.", "time.",
                                                               "autocut."};
    return std::any_of(kSettingPrefixes.begin(), kSettingPrefixes.end(),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

}  // namespace document_detail

namespace {

using document_detail::settingRef;

// A key an edit creates: linear, with the default eases.
Keyframe newKey(Time t, Value v) {
    Keyframe key;
    key.t = t;
    key.v = std::move(v);
    return key;
}

// Compares which alternative the variants hold, not their contents. An integer offered to a
// floating-point property is therefore a mismatch and is refused rather than converted.
bool sameValueType(const Value& a, const Value& b) { return a.index() == b.index(); }

PropertyRef sibling(const PropertyRef& ref, std::string name) {
    return PropertyRef{ref.comp, ref.layer, ref.effect, std::move(name)};
}

// Removes the key at exactly t; the last key's value becomes the static value
// so the property stays where it was.
bool removeKeyAt(Property& property, Time t) {
    const auto it =
        std::find_if(property.keys.begin(), property.keys.end(), [t](const Keyframe& key) { return key.t == t; });
    if (it == property.keys.end()) return false;
    // Taken out before the erase, which destroys the key it lives in.
    Value removed = it->v;
    property.keys.erase(it);
    if (property.keys.empty()) property.value = std::move(removed);
    return true;
}

}  // namespace

// Relies on the keys being sorted by time and keeps them so. A key already at exactly t gets the
// new value but keeps its eases and interpolation; otherwise a new key goes in before the first
// later one, so adding 1 s to keys at 0 and 2 s puts it between them.
void upsertKeyframe(Property& property, Time t, const Value& v) {
    auto it = std::lower_bound(property.keys.begin(), property.keys.end(), t,
                               [](const Keyframe& key, Time time) { return key.t < time; });
    if (it != property.keys.end() && it->t == t) {
        it->v = v;
        return;
    }
    property.keys.insert(it, newKey(t, v));
}

// Yields a partner just for a layer's own property, on a 3D layer that has the partner property
// too. Callers take nullopt to mean that there is nothing more to keep in step.
std::optional<PropertyRef> Document::pointPartnerOf(const PropertyRef& ref) const {
    if (ref.effect.value != 0) return std::nullopt;
    const char* partner = transform::pointPartner(ref.name);
    if (!partner) return std::nullopt;
    const Layer* layer = project.layer(ref.comp, ref.layer);
    if (!layer || !layer->threeD || !layer->transformProperty(partner)) return std::nullopt;
    return PropertyRef{ref.comp, ref.layer, ObjectId{}, partner};
}

// Call after the write to ref: it acts when ref really has a key at t, so a change of a static
// value adds nothing. A partner without keys stays static, and one already keyed at t keeps its
// key.
void Document::keyPartnerAt(const PropertyRef& ref, Time t) {
    const std::optional<PropertyRef> partner = pointPartnerOf(ref);
    if (!partner) return;
    const Property* property = resolve(project, ref);
    if (!property || !property->keyframeAt(t)) return;
    const Property* other = resolve(project, *partner);
    if (!other || other->keys.empty() || other->keyframeAt(t)) return;
    // The partner's value is sampled before the key goes in, so the new key holds what was shown
    // at t. With linear keys of 0 at 0 s and 10 at 2 s, a key at 1 s gets 5.
    const Value held = other->valueAt(t);
    mutateProperty(*partner, [t, &held](Property& p) {
        upsertKeyframe(p, t, held);
        return true;
    });
}

// Writes the static value, or a key at t when the property already has keys, then runs the
// follow-ups that depend on the property's name. State needed from before the write is captured
// first, and the follow-ups run after the write has been accepted.
bool Document::setValue(const PropertyRef& ref, Value v, Time t) {
    if (ref.layer.value != 0 && ref.effect.value != 0 && isRetimeProperty(ref.name)) {
        // Retime settings move the layer's out point with them; the retime
        // edit keeps the two in step.
        return setRetimeValue(ref, std::move(v), t);
    }

    if (ref.layer.value == 0 && ref.name == "renderer.engine") {
        const auto* engine = std::get_if<std::int64_t>(&v);
        const CompData* comp = project.comp(ref.comp);
        if (engine && *engine == renderer::kFlat && comp) {
            // Refused before a transaction is opened; the reason is left in notice for the caller
            // to show.
            if (const char* reason = flatRendererUnavailable(*comp)) {
                notice = reason;
                return false;
            }
        }
    }

    AutoTransaction transaction(*this, "Change Value");

    // Switching a blur to separate sides starts both sides at the common amount.
    if (ref.effect.value != 0 && ref.name == "blur.separate") {
        const auto* on = std::get_if<bool>(&v);
        const Layer* layer = project.layer(ref.comp, ref.layer);
        const EffectInstance* effect = layer ? layer->effect(ref.effect) : nullptr;
        if (on && *on && effect) {
            const Property* amount = effect->param("amount");
            const Property* amountX = effect->param("blur.amountX");
            const Property* amountY = effect->param("blur.amountY");
            if (amount && amountX && amountY) {
                // The sides are worked out on copies and written back when startSides reports
                // true. This happens before the switch itself is written below.
                Property x = *amountX;
                Property y = *amountY;
                if (blur::startSides(*amount, x, y)) {
                    mutateProperty(sibling(ref, "blur.amountX"), [&x](Property& p) {
                        p = x;
                        return true;
                    });
                    mutateProperty(sibling(ref, "blur.amountY"), [&y](Property& p) {
                        p = y;
                        return true;
                    });
                }
            }
        }
    }

    // Both record the state before the write. The text is needed just when there are character
    // styles to remap, and edgeWasSeparate starts true so that other properties skip the edge
    // step.
    std::optional<std::string> oldText;
    bool edgeWasSeparate = true;
    if (ref.effect.value == 0) {
        if (const Layer* layer = project.layer(ref.comp, ref.layer)) {
            if (ref.name == "text.source" && !layer->charStyles.empty()) {
                if (const Property* source = resolve(project, ref)) {
                    // Held in a local because get_if returns a pointer into it.
                    const Value shown = source->valueAt(t);
                    if (const auto* text = std::get_if<std::string>(&shown)) oldText = *text;
                }
            }
            if (ref.name == "material.separateEdge") edgeWasSeparate = separateEdge(*layer, t);
        }
    }

    const bool accepted = mutateProperty(ref, [&v, t](Property& p) {
        if (!sameValueType(v, p.value)) return false;
        // The clamped value goes back into v, which is captured by reference, so the follow-ups
        // below see what was stored rather than what was asked for.
        v = clampToRange(p, std::move(v));
        if (p.keys.empty()) {
            p.value = v;
        } else {
            upsertKeyframe(p, t, v);
        }
        return true;
    });
    if (!accepted) return false;

    keyPartnerAt(ref, t);

    if (oldText) {
        const auto* newText = std::get_if<std::string>(&v);
        if (newText && *newText != *oldText) {
            const std::string before = *oldText;
            const std::string after = *newText;
            // The styles were laid out for the old text, so both texts are passed on to fit them
            // to the new one.
            mutateLayer(ref.comp, ref.layer, [&before, &after](Layer& layer) {
                remapCharStyles(layer.charStyles, before, after);
                return true;
            });
        }
    }

    if (!edgeWasSeparate) {
        // A newly separate edge starts in the surface's colour rather than
        // the untouched white default.
        const Layer* layer = project.layer(ref.comp, ref.layer);
        if (layer && separateEdge(*layer, t)) {
            const std::string colorName = edgeRef("color");
            const Property* edgeColor = layer->materialProperty(colorName);
            // An edge colour that is keyed or no longer plain white counts as chosen and is kept.
            if (edgeColor && edgeColor->keys.empty() && edgeColor->value == Value{Color{1, 1, 1, 1}}) {
                setValue(PropertyRef{ref.comp, ref.layer, ObjectId{}, colorName}, layerSurfaceColor(*layer, t), t);
            }
        }
    }

    if (ref.effect.value == 0 && ref.name == "model.file") {
        mutateLayer(ref.comp, ref.layer, [](Layer& layer) {
            setMaterialSlots(layer);
            return true;
        });
    }

    if (ref.effect.value != 0 && ref.name == "realShadow.light") {
        // The point that comes into use starts where the one in use before was:
        // light 0 reads the composition-space point, any other light the
        // layer-space point.
        const Layer* layer = project.layer(ref.comp, ref.layer);
        const EffectInstance* effect = layer ? layer->effect(ref.effect) : nullptr;
        if (effect) {
            const auto* light = std::get_if<std::int64_t>(&v);
            const bool toComp = light && *light == 0;
            const char* from = toComp ? "realShadow.position" : "realShadow.compPosition";
            const char* to = toComp ? "realShadow.compPosition" : "realShadow.position";
            const Property* source = effect->param(from);
            const Value shown = source ? source->valueAt(t) : Value{};
            if (const auto* point = std::get_if<Vec2>(&shown)) {
                // The placement maps layer points into the composition, so going to the
                // layer-space point needs its inverse. The point is taken at t, as the placement
                // is.
                const Mat3 place = layerFlatPlace(project, ref.comp, ref.layer, t);
                const Vec2 mapped = toComp ? place.map(*point) : place.inverted().map(*point);
                setValue(sibling(ref, to), mapped, t);
            }
        }
    }

    if (isMaterialSlotLayer(ref.name)) {
        // A layer picked as a material's texture is shown through the
        // material, not on its own.
        const auto* picked = std::get_if<std::int64_t>(&v);
        // Zero means that no layer is picked. A layer that is already hidden is left alone, which
        // spares a needless edit.
        if (picked && *picked != 0) {
            const ObjectId texture{static_cast<std::uint64_t>(*picked)};
            const Layer* shown = project.layer(ref.comp, texture);
            if (shown && shown->visible) setLayerVisible(ref.comp, texture, false);
        }
    }

    // A changed joint setting re-lays the composition's joint lines.
    if (ref.effect.value != 0 && !syncingJoints) {
        // The step is skipped while syncingJoints is set, so values written in that state do not
        // start another sync.
        const Layer* layer = project.layer(ref.comp, ref.layer);
        const EffectInstance* effect = layer ? layer->effect(ref.effect) : nullptr;
        if (effect && physics::jointNames(effect->effect)) syncJointLines(ref.comp);
    }

    return true;
}

// Unlike setValue, this adds a key even to a property that has none, which makes it animated. The
// value is checked for type and clamped to the property's range first.
bool Document::setKeyframe(const PropertyRef& ref, Time t, Value v) {
    if (settingRef(ref)) return false;
    AutoTransaction transaction(*this, "Add Keyframe");
    const bool accepted = mutateProperty(ref, [&v, t](Property& p) {
        if (!sameValueType(v, p.value)) return false;
        upsertKeyframe(p, t, clampToRange(p, std::move(v)));
        return true;
    });
    if (accepted) keyPartnerAt(ref, t);
    return accepted;
}

// The match on t is exact, and a missing key makes the call fail. The partner loses its key at the
// same time; having none there is not an error, so that result is ignored.
bool Document::removeKeyframe(const PropertyRef& ref, Time t) {
    AutoTransaction transaction(*this, "Delete Keyframe");
    const auto remove = [t](Property& p) { return removeKeyAt(p, t); };
    if (!mutateProperty(ref, remove)) return false;
    if (const std::optional<PropertyRef> partner = pointPartnerOf(ref)) mutateProperty(*partner, remove);
    return true;
}

// Replaces the whole key list, in any given order. An empty list turns the animation off and
// leaves the property at the value it showed at t, which is why the value is read before the keys
// are cleared.
bool Document::setKeyframes(const PropertyRef& ref, std::vector<Keyframe> keys, Time t) {
    if (settingRef(ref)) return false;
    AutoTransaction transaction(*this, "Edit Keyframes");
    return mutateProperty(ref, [&keys, t](Property& p) {
        if (keys.empty()) {
            p.value = p.valueAt(t);
            p.keys.clear();
            return true;
        }
        // All types are checked before the property is touched, so one wrong key refuses the whole
        // list.
        for (const Keyframe& key : keys) {
            if (!sameValueType(key.v, p.value)) return false;
        }
        // The sort has to be stable: keys at one time stay in the order given, and the rule below
        // that the last one wins depends on it. Keys 1 s = 5, 0 s = 2, 1 s = 7 end up as 0 s = 2,
        // 1 s = 7.
        std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.t < b.t; });
        std::vector<Keyframe> result;
        result.reserve(keys.size());
        for (Keyframe& key : keys) {
            key.v = clampToRange(p, std::move(key.v));
            if (!result.empty() && result.back().t == key.t) {
                // Of keys at one time the last given wins.
                result.back() = std::move(key);
            } else {
                result.push_back(std::move(key));
            }
        }
        p.keys = std::move(result);
        return true;
    });
}

// Eases the stretches between neighbouring keys whose times are both listed, and returns how many
// there were. The work is done in two passes: the first builds edited copies, the second stores
// them, so a call that eases nothing opens no transaction.
std::int32_t Document::applyEaseToKeys(const std::vector<std::pair<PropertyRef, std::vector<Time>>>& targets,
                                       EaseHandle out, EaseHandle in, Time t) {
    std::int32_t total = 0;
    std::vector<std::pair<PropertyRef, std::vector<Keyframe>>> eased;
    for (const auto& target : targets) {
        const PropertyRef& ref = target.first;
        const std::vector<Time>& times = target.second;
        // A stretch needs two keys, so fewer than two times cannot select one.
        if (times.size() < 2 || settingRef(ref)) continue;
        const Property* property = resolve(project, ref);
        if (!property) continue;
        std::vector<Keyframe> keys = property->keys;
        const auto listed = [&times](Time time) { return std::find(times.begin(), times.end(), time) != times.end(); };
        std::int32_t count = 0;
        for (std::size_t i = 1; i < keys.size(); ++i) {
            // With keys at 0, 1, 2 and 3 s and the times 0, 1 and 3 listed, just the stretch from
            // 0 to 1 s is eased: the key at 2 s is unlisted and breaks the other two.
            if (!listed(keys[i - 1].t) || !listed(keys[i].t)) continue;
            // A stretch's curve is shared by its two ends: the earlier key holds the interpolation
            // and the outgoing handle, the later key the incoming one.
            keys[i - 1].out = Interpolation::Bezier;
            keys[i - 1].easeOut = out;
            keys[i].easeIn = in;
            ++count;
        }
        if (count == 0) continue;
        total += count;
        eased.emplace_back(ref, std::move(keys));
    }
    if (total == 0) return 0;
    beginTransaction("Apply Curve");
    // The lists here have at least two keys, so t, which setKeyframes uses for an empty list, has
    // no effect.
    for (auto& [ref, keys] : eased) setKeyframes(ref, std::move(keys), t);
    endTransaction();
    return total;
}

bool Document::setAnimated(const PropertyRef& ref, bool on, Time t) {
    if (settingRef(ref)) return false;
    AutoTransaction transaction(*this, on ? "Enable Keyframes" : "Disable Keyframes");
    const auto animate = [on, t](Property& p) {
        // Already in the wanted state counts as success and changes nothing, so existing keys
        // survive being switched on again.
        if (on == !p.keys.empty()) return true;
        if (on) {
            // The first key takes the static value, so the picture stays the same. Switching off
            // does the reverse and keeps the value shown at t, read before the keys go.
            p.keys = {newKey(t, p.value)};
        } else {
            p.value = p.valueAt(t);
            p.keys.clear();
        }
        return true;
    };
    if (!mutateProperty(ref, animate)) return false;
    // The partner is switched by the same rule from its own state and value, so the two need not
    // have matched before.
    if (const std::optional<PropertyRef> partner = pointPartnerOf(ref)) mutateProperty(*partner, animate);
    return true;
}

}  // namespace oxle::core
