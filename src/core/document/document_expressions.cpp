// Expression, modifier and reset edits of the document, and the default
// value a property would have on a new layer, effect or modifier.
#include "core/document/document.h"

#include "core/eval/comp_helpers.h"
#include "core/document/document_internal.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/layer_defaults.h"
#include "core/model/layer_kinds.h"
#include "core/eval/layer_size.h"
#include "core/eval/layer_transform.h"
#include "core/eval/materials.h"
#include "core/model/modifier_settings.h"
#include "core/model/modifiers.h"
#include "core/catalogue/rig_pins.h"
#include "core/eval/modifier_defaults.h"

#include <algorithm>
#include <map>

namespace oxle::core {

namespace {

using document_detail::settingRef;

// Returns the value of the first match. No match gives nullopt, which propertyDefault passes on as
// having no default.
std::optional<Value> valueNamed(const std::vector<Property>& properties, std::string_view match) {
    for (const Property& property : properties) {
        if (property.match == match) return property.value;
    }
    return std::nullopt;
}

// propertyDefault reports no default for these two types, so a reset does not wipe out text or a
// drawn path.
bool textOrPath(const Value& v) { return std::holds_alternative<std::string>(v) || std::holds_alternative<Path>(v); }

Vec2 compSizeOf(const CompData* comp) {
    return comp ? Vec2{static_cast<double>(comp->width), static_cast<double>(comp->height)} : Vec2{};
}

// Runs fn on the modifier at index; false when the index is out of range.
bool withModifier(Property& property, std::size_t index, const std::function<bool(Modifier&)>& fn) {
    // Checking here lets callers pass an index straight through; a false from fn comes back the
    // same way.
    if (index >= property.modifiers.size()) return false;
    return fn(property.modifiers[index]);
}

}  // namespace

bool Document::setExpression(const PropertyRef& ref, std::string text) {
    // An expression can always be removed, even from a setting.
    if (settingRef(ref) && !text.empty()) return false;
    AutoTransaction transaction(*this, text.empty() ? "Remove Expression" : "Change Expression");
    return mutateProperty(ref, [&text](Property& p) {
        if (p.expression == text) return false;
        // A newly written expression is switched on, while editing one that was switched off
        // leaves it off.
        if (p.expression.empty()) p.expressionEnabled = true;
        p.expression = std::move(text);
        return true;
    });
}

bool Document::setExpressionEnabled(const PropertyRef& ref, bool on) {
    AutoTransaction transaction(*this, on ? "Enable Expression" : "Disable Expression");
    return mutateProperty(ref, [on](Property& p) {
        if (p.expressionEnabled == on) return false;
        p.expressionEnabled = on;
        return true;
    });
}

bool Document::addModifier(const PropertyRef& ref, std::string_view type) {
    // Modifiers do not nest, so a ref that points at a modifier's own setting is refused.
    if (settingRef(ref) || isModifierSettingRef(ref.name)) return false;
    const ModifierDesc* desc = findModifier(type);
    if (!desc) return false;
    AutoTransaction transaction(*this, "Add " + desc->name);
    return mutateProperty(ref, [this, &ref, type](Property& p) {
        // Whether a modifier fits depends on the property itself, so the test has to run inside
        // the mutation. Returning false adds nothing.
        if (!modifierFits(type, p)) return false;
        Modifier modifier = makeModifier(type, p);
        if (type == "audioReactivity") {
            // Listen to the nearest layer below that can play sound.
            const CompData* comp = project.comp(ref.comp);
            Property* source = modifier.setting("audio.layer");
            if (comp && source) {
                const std::int32_t index = project.layerIndex(ref.comp, ref.layer);
                // A layer below has a higher index, so layer 2 starts its search at 3. An index of
                // -1, for a layer not found, starts at 0. If no layer has sound, the setting keeps
                // the value makeModifier gave it.
                for (std::size_t i = index < 0 ? 0 : static_cast<std::size_t>(index) + 1; i < comp->layers.size();
                     ++i) {
                    if (layerHasSound(project, comp->layers[i])) {
                        source->value = static_cast<std::int64_t>(comp->layers[i].id.value);
                        break;
                    }
                }
            }
        }
        p.modifiers.push_back(std::move(modifier));
        return true;
    });
}

bool Document::removeModifier(const PropertyRef& ref, std::size_t index) {
    AutoTransaction transaction(*this, "Remove Modifier");
    return mutateProperty(ref, [index](Property& p) {
        // Checked first because erasing at or past the end is undefined behaviour.
        if (index >= p.modifiers.size()) return false;
        p.modifiers.erase(p.modifiers.begin() + static_cast<std::ptrdiff_t>(index));
        return true;
    });
}

bool Document::setModifierEnabled(const PropertyRef& ref, std::size_t index, bool on) {
    AutoTransaction transaction(*this, on ? "Enable Modifier" : "Disable Modifier");
    return mutateProperty(ref, [index, on](Property& p) {
        return withModifier(p, index, [on](Modifier& m) {
            if (m.enabled == on) return false;
            m.enabled = on;
            return true;
        });
    });
}

bool Document::addOneFrame(const PropertyRef& ref, std::size_t index) {
    AutoTransaction transaction(*this, "Add Frame");
    return mutateProperty(ref, [index](Property& p) {
        // The range test must come first, as the type test indexes the list.
        if (index >= p.modifiers.size() || p.modifiers[index].type != "oneFrame") return false;
        Modifier& m = p.modifiers[index];
        // One entry is a group of settings that share a number. The number comes from the settings
        // already present, so it is taken before the new group is appended.
        std::vector<Property> entry = one_frame::entry(one_frame::nextKey(m), p);
        m.settings.insert(m.settings.end(), std::make_move_iterator(entry.begin()),
                          std::make_move_iterator(entry.end()));
        return true;
    });
}

bool Document::removeOneFrame(const PropertyRef& ref, std::size_t index, std::int32_t entry) {
    AutoTransaction transaction(*this, "Remove Frame");
    return mutateProperty(ref, [index, entry](Property& p) {
        return withModifier(p, index, [entry](Modifier& m) {
            // The last entry stays: a One Frame modifier always holds one.
            if (m.type != "oneFrame" || one_frame::keys(m).size() <= 1) return false;
            // Drops the whole group whose names parse to this entry number. Settings that do not
            // parse as part of an entry are kept, and an unknown number changes nothing.
            const auto removed = std::remove_if(m.settings.begin(), m.settings.end(), [entry](const Property& s) {
                std::int32_t n = 0;
                std::string name;
                return one_frame::parse(s.match, n, name) && n == entry;
            });
            if (removed == m.settings.end()) return false;
            m.settings.erase(removed, m.settings.end());
            return true;
        });
    });
}

// An empty result means there is nothing to reset to, and resetProperties then skips the ref.
// Modifier settings are handled first, then the layer's own properties, which have effect id 0,
// and last the effect parameters.
std::optional<Value> Document::propertyDefault(const PropertyRef& ref) const {
    const Layer* layer = project.layer(ref.comp, ref.layer);
    if (!layer) return std::nullopt;
    const CompData* comp = project.comp(ref.comp);

    if (isModifierSettingRef(ref.name)) {
        std::string_view base;
        std::size_t index = 0;
        std::string_view settingId;
        if (!splitModifierSettingRef(ref.name, base, index, settingId)) return std::nullopt;
        const Property* property = resolve(project, PropertyRef{ref.comp, ref.layer, ref.effect, std::string(base)});
        if (!property || index >= property->modifiers.size()) return std::nullopt;
        // Builds a new modifier of the same type for the same property, so defaults that depend on
        // the property come out as they would on adding it. The modifier in use is only read for
        // its type.
        const Modifier fresh = makeModifier(property->modifiers[index].type, *property);
        const Property* setting = fresh.setting(settingId);
        if (!setting || textOrPath(setting->value)) return std::nullopt;
        return setting->value;
    }

    if (ref.effect.value == 0) {
        if (layer->transformProperty(ref.name)) {
            if (isCameraOrLight(layer->kind)) {
                // Answered before the composition check because it does not depend on the
                // composition's size.
                if (ref.name == "transform.opacity") return Value{100.0};
                if (!comp) return std::nullopt;
                const double w = comp->width;
                const double h = comp->height;
                // A camera sits at the centre, pulled back by the default zoom. For other kinds
                // here, a 1920x1080 composition gives (1152, 378, -486).
                const Vec3 position = layer->kind == LayerKind::Camera
                                          ? Vec3{w * 0.5, h * 0.5, -defaultCameraZoom(*comp)}
                                          : Vec3{w * 0.6, h * 0.35, h * -0.45};
                return valueNamed(cameraTransform(position, Vec3{w * 0.5, h * 0.5, 0}), ref.name);
            }
            // These kinds have their anchor at the layer's own origin, so they bypass the
            // size-based default below.
            if (ref.name == "transform.anchorPoint" && (isCentered(layer->kind) || layer->kind == LayerKind::Shape)) {
                return Value{Vec2{0, 0}};
            }
            return valueNamed(defaultTransform(layerSize(project, *layer, Time{}), compSizeOf(comp)), ref.name);
        }
        if (layer->materialProperty(ref.name)) return valueNamed(defaultMaterial(layer->kind), ref.name);
        if (ref.name == "audio.levels") return Value{0.0};
        // These two have no general default to offer, so a reset leaves them as they are.
        if (ref.name == "solid.color" || ref.name == "solid.size") return std::nullopt;
        // The default size of these kinds depends on the composition. Other kinds with the same
        // property name fall through to the contents defaults.
        if (ref.name == "shape.size" && (layer->kind == LayerKind::Rectangle || layer->kind == LayerKind::Ellipse ||
                                         layer->kind == LayerKind::Star)) {
            if (!comp) return std::nullopt;
            return Value{defaultShapeSize(layer->kind, compSizeOf(comp))};
        }
        std::optional<Value> contents = valueNamed(defaultContents(layer->kind), ref.name);
        if (contents && textOrPath(*contents)) return std::nullopt;
        return contents;
    }

    const EffectParamDesc* param = findEffectParam(ref.name);
    // Rig pin points have no default here. resetProperties removes pins instead of moving them.
    if (!param || (param->point && rig::pinTemplate(ref.name))) return std::nullopt;
    // Scales the fraction as addEffect does: a 100x50 layer with origin (0, 0) and a default of
    // (0.5, 0.5) gives (50, 25).
    if (const auto* fraction = std::get_if<Vec2>(&param->defaultValue)) {
        if (param->point) {
            const Vec2 origin = layerOrigin(project, *layer, Time{});
            const Vec2 size = layerSize(project, *layer, Time{});
            return Value{Vec2{origin.x + size.x * fraction->x, origin.y + size.y * fraction->y}};
        }
        if (param->layerSizeMode != 0) return Value{layerSizeDefault(*param, layerSize(project, *layer, Time{}))};
    }
    return param->defaultValue;
}

// The count returned adds up the properties that were set and the pins that were removed, all
// within one transaction.
std::int32_t Document::resetProperties(const std::vector<PropertyRef>& refs, Time t) {
    AutoTransaction transaction(*this, "Reset");
    std::int32_t count = 0;
    // Rigging effects whose own parameters are reset lose all their pins,
    // each with the composition of the first ref that names it.
    std::map<std::pair<ObjectId, ObjectId>, ObjectId> riggings;
    for (const PropertyRef& ref : refs) {
        if (ref.effect.value != 0 && !rig::pinTemplate(ref.name)) {
            const Layer* layer = project.layer(ref.comp, ref.layer);
            const EffectInstance* effect = layer ? layer->effect(ref.effect) : nullptr;
            if (effect && effect->effect == "oxle.rigging") riggings.try_emplace({ref.layer, ref.effect}, ref.comp);
        }
        const std::optional<Value> d = propertyDefault(ref);
        const Property* property = resolve(project, ref);
        if (!property || !d) continue;
        // A property already at its default is neither set nor counted. One with keys goes on to
        // setValue even if its static value matches.
        if (property->keys.empty() && property->value == *d) continue;
        if (setValue(ref, *d, t)) ++count;
    }
    // Pins go only after all refs are handled, so that refs to pin parameters still resolve in the
    // loop above.
    for (const auto& [pair, comp] : riggings) {
        const Layer* layer = project.layer(comp, pair.first);
        const EffectInstance* effect = layer ? layer->effect(pair.second) : nullptr;
        if (!effect) continue;
        // Runs from the highest pin down, so removing one cannot shift the numbers of those still
        // to come: three pins go as 2, 1, 0.
        for (std::int32_t pin = rig::pinCount(*effect) - 1; pin >= 0; --pin) {
            // Looked up again on each pass, because removeRigPin edits the project and may leave
            // the earlier pointers stale.
            layer = project.layer(comp, pair.first);
            effect = layer ? layer->effect(pair.second) : nullptr;
            if (!effect) break;
            if (effect->param(rig::pinRef(pin, "position")) && removeRigPin(comp, pair.first, pair.second, pin)) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace oxle::core
