#include "core/eval/property_eval.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/keyframes.h"
#include "core/eval/layer_size.h"
#include "core/model/modifier_settings.h"
#include "core/eval/point_space.h"
#include "core/eval/modifier_defaults.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>

namespace oxle::core {

namespace {

ExpressionEvaluator& evaluatorHook() {
    static ExpressionEvaluator hook;
    return hook;
}

thread_local const Project* tCurrentProject = nullptr;
thread_local std::uint64_t tScopeSerial = 0;

double secondsBetween(Time from, Time to) {
    // In double, so that extreme times cannot overflow the subtraction.
    return (static_cast<double>(to.ticks) - static_cast<double>(from.ticks)) / static_cast<double>(kTicksPerSecond);
}

std::uint64_t modifierSeed(const PropertyRef& ref) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint64_t id : {ref.layer.value, ref.effect.value}) {
        for (int i = 0; i < 8; ++i) {
            h ^= (id >> (8 * i)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    for (char c : ref.name) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x1efac7090aef4a21ull;
    }
    return h;
}

// Whether the property is an element of the list: its address lies among
// the list's elements.
bool holds(const std::vector<Property>& list, const Property& property) {
    const std::less<const Property*> before;
    return !before(&property, list.data()) && before(&property, list.data() + list.size());
}

int category(const Value& v) {
    switch (v.index()) {
        case 0:
        case 3:
        case 4: return 0;
        case 1: return 1;
        case 2: return 2;
        case 5: return 3;
        default: return 4;
    }
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kLayerAccessors{{
    {"transform.anchorPoint", "transform.anchorPoint"},
    {"transform.position", "transform.position"},
    {"transform.scale", "transform.scale"},
    {"transform.rotation", "transform.rotation"},
    {"transform.opacity", "transform.opacity"},
    {"transform.rotationX", "transform.xRotation"},
    {"transform.rotationY", "transform.yRotation"},
    {"transform.positionZ", "transform.zPosition"},
    {"transform.pointOfInterest", "transform.pointOfInterest"},
    {"audio.levels", "audioLevels"},
    {"text.source", "text.sourceText"},
}};

std::string refuse(std::string* error, const char* text) {
    if (error) *error = text;
    return {};
}

}  // namespace

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (s.substr(i, 3) == "\xE2\x80\xA8") {
            out += "\\u2028";
            i += 2;
        } else if (s.substr(i, 3) == "\xE2\x80\xA9") {
            out += "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

void setExpressionEvaluator(ExpressionEvaluator evaluator) { evaluatorHook() = std::move(evaluator); }

Value propertyValue(const Project& project, const PropertyRef& ref, const Property& property, Time t) {
    // The keyed value only where the expression gives none.
    const ExpressionEvaluator& evaluator = evaluatorHook();
    if (property.expressionEnabled && !property.expression.empty() && evaluator) {
        std::optional<Value> r = evaluator(project, ref, property, t);
        if (r && r->index() == property.value.index()) return withModifiers(project, ref, property, t, std::move(*r));
    }
    return withModifiers(project, ref, property, t, property.valueAt(t));
}

Value propertyValue(const Project& project, const PropertyRef& ref, Time t) {
    const Property* property = resolve(project, ref);
    if (!property) return 0.0;
    return propertyValue(project, ref, *property, t);
}

Value withModifiers(const Project& project, const PropertyRef& ref, const Property& property, Time t, Value v) {
    if (!property.hasModifiers()) return v;
    ModifierTime context;
    context.time = t;
    context.seconds = toSeconds(t);
    context.uniform = isUniformVec2(property.match);
    context.project = &project;
    context.comp = ref.comp;
    context.layer = ref.layer;
    context.seed = modifierSeed(ref);
    if (const CompData* comp = project.comp(ref.comp)) {
        // An invalid rate keeps the default, so evaluators never divide by 0.
        if (comp->frameRate.num > 0 && comp->frameRate.den > 0) context.fps = framesPerSecond(comp->frameRate);
        context.span = toSeconds(comp->duration);
        const Layer* layer = project.layer(ref.comp, ref.layer);
        if (layer) {
            context.seconds = secondsBetween(layer->in, t);
            context.span = secondsBetween(layer->in, layer->out);
        }
        if (modifiesInPointUnits(property)) {
            // Layer-space points are measured against the layer's content size
            // at time 0, every other point against the composition's size. The
            // guard keeps a size that itself depends on such a point from
            // asking for itself again.
            thread_local bool measuring = false;
            if (layer && pointSpace(property) == 2 && !measuring) {
                measuring = true;
                const Vec2 size = layerSize(project, *layer, Time{});
                measuring = false;
                context.pointScale = {size.x, -size.y};
            } else {
                context.pointScale = {static_cast<double>(comp->width), -static_cast<double>(comp->height)};
            }
        }
    }
    return applyModifiers(property, std::move(v), context);
}

ExpressionScope::ExpressionScope(const Project& project) : previous_(tCurrentProject) {
    if (&project != previous_) ++tScopeSerial;
    tCurrentProject = &project;
}

ExpressionScope::~ExpressionScope() {
    if (tCurrentProject != previous_) ++tScopeSerial;
    tCurrentProject = previous_;
}

std::uint64_t scopeSerial() { return tCurrentProject ? tScopeSerial : 0; }

Value scopedValue(const Property& property, Time t) {
    const bool active = (property.expressionEnabled && !property.expression.empty()) || property.hasModifiers();
    if (active && tCurrentProject) {
        if (const auto ref = findPropertyRef(*tCurrentProject, property))
            return propertyValue(*tCurrentProject, *ref, property, t);
    }
    return property.valueAt(t);
}

namespace {

// The property's address if it is one of the layer's own or its effects'.
std::optional<PropertyRef> inLayer(const Item& item, const Layer& layer, const Property& property) {
    if (holds(layer.transform, property) || holds(layer.contents, property) || holds(layer.material, property))
        return PropertyRef{item.id, layer.id, {}, property.match};
    for (const EffectInstance& effect : layer.effects) {
        if (holds(effect.params, property)) return PropertyRef{item.id, layer.id, effect.id, property.match};
    }
    return std::nullopt;
}

// Where the latest searches on this thread found their properties, the
// latest first: positions in the items and layers of the project they
// searched. Evaluation asks for the properties of one layer after another,
// each a neighbour of the last in its list, with now and then those of a
// precomposition's layers or of a parent in between; so a property is
// first looked for in and beside the layers of the latest finds, and a
// composition whose every layer has an expression evaluates in time linear
// in its layers. Only positions are kept, and the project's address as a
// number: they are checked against the project searched, whatever happened
// to it since.
struct Spot {
    std::size_t item = 0;
    std::size_t layer = 0;
};
struct LatestFinds {
    std::uintptr_t project = 0;
    std::array<Spot, 4> spots{};
    std::size_t count = 0;

    // Makes the spot the latest, in place of an earlier one beside it (so
    // the spots lie apart: a run of layers, its parent, a precomposition's
    // layers), dropping the oldest when all are taken.
    void keep(Spot spot) {
        const auto beside = [spot](Spot other) {
            return other.item == spot.item && other.layer + 2 >= spot.layer && spot.layer + 2 >= other.layer;
        };
        std::size_t at = 0;
        while (at < count && !beside(spots[at])) ++at;
        if (at == count) {
            if (count < spots.size()) ++count;
            at = count - 1;
        }
        for (; at > 0; --at) spots[at] = spots[at - 1];
        spots[0] = spot;
    }
};
thread_local LatestFinds tLatest;

// The property's address if it is in the layer at the spot, one of its two
// neighbours or the composition's bottom layer, where its evaluation starts
// again; positions that no longer exist are passed over.
std::optional<PropertyRef> nearSpot(const Project& project, Spot spot, const Property& property,
                                    std::size_t& foundLayer) {
    if (spot.item >= project.items.size()) return std::nullopt;
    const Item& item = project.items[spot.item];
    const auto* comp = std::get_if<CompData>(&item.data);
    if (!comp) return std::nullopt;
    const std::size_t n = comp->layers.size();
    // Bottom first: the layer above is the likelier neighbour.
    for (const std::size_t at : {spot.layer, spot.layer - 1, spot.layer + 1, n - 1}) {
        if (at >= n) continue;  // also the one above layer 0, which wraps around
        if (auto ref = inLayer(item, comp->layers[at], property)) {
            foundLayer = at;
            return ref;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<PropertyRef> findPropertyRef(const Project& project, const Property& property) {
    const auto address = reinterpret_cast<std::uintptr_t>(&project);
    if (tLatest.project != address) tLatest = LatestFinds{address};
    for (std::size_t k = 0; k < tLatest.count; ++k) {
        const Spot spot = tLatest.spots[k];
        std::size_t layer = 0;
        if (auto ref = nearSpot(project, spot, property, layer)) {
            tLatest.keep(Spot{spot.item, layer});
            return ref;
        }
    }
    for (std::size_t i = 0; i < project.items.size(); ++i) {
        const Item& item = project.items[i];
        const auto* comp = std::get_if<CompData>(&item.data);
        if (!comp) continue;
        if (holds(comp->renderer, property)) return PropertyRef{item.id, {}, {}, property.match};
        for (std::size_t j = 0; j < comp->layers.size(); ++j) {
            if (auto ref = inLayer(item, comp->layers[j], property)) {
                tLatest.keep(Spot{i, j});
                return ref;
            }
        }
    }
    return std::nullopt;
}

double zFromModifiers(const Layer& layer, const Property& zProperty, Time t) {
    const char* pointName = pointOfZ(zProperty.match);
    if (!pointName) return 0;
    const Property* point = layer.transformProperty(pointName);
    const Project* project = tCurrentProject;
    if (!point || !point->hasModifiers() || !project) return 0;
    const auto ref = findPropertyRef(*project, zProperty);
    if (!ref) return 0;
    Vec2 scale{1, 1};
    if (modifiesInPointUnits(*point)) {
        if (const CompData* comp = project->comp(ref->comp))
            scale = {static_cast<double>(comp->width), -static_cast<double>(comp->height)};
    }
    const auto z = zModifiers(*point, zProperty, scale);
    if (!z) return 0;
    const Value v = withModifiers(*project, *ref, *z, t, 0.0);
    const auto* number = std::get_if<double>(&v);
    return number ? *number : 0;
}

std::string expressionLink(const Project& project, const PropertyRef& target, const PropertyRef& source,
                           std::int32_t component, std::string* error) {
    const Property* targetProperty = resolve(project, target);
    const Property* sourceProperty = resolve(project, source);
    const CompData* comp = project.comp(source.comp);
    const Layer* sourceLayer = project.layer(source.comp, source.layer);
    if (!targetProperty || !sourceProperty || !comp || !sourceLayer) return refuse(error, "Nothing to link to there");
    if (target.comp != source.comp) return refuse(error, "Only controls of the same composition");
    if (target.layer == source.layer && target.effect == source.effect && target.name == source.name)
        return refuse(error, "A control can't take its own value");

    std::string path;
    if (source.effect != ObjectId{}) {
        const EffectInstance* instance = sourceLayer->effect(source.effect);
        if (!instance || isModifierSettingRef(source.name)) return refuse(error, "Expressions can't read this control");
        const std::string display = effectDisplayName(*instance);
        std::size_t sameName = 0;
        std::size_t position = 0;
        for (std::size_t i = 0; i < sourceLayer->effects.size(); ++i) {
            if (effectDisplayName(sourceLayer->effects[i]) == display) ++sameName;
            if (&sourceLayer->effects[i] == instance) position = i + 1;
        }
        const std::string effectArg = sameName == 1 ? quoted(display) : std::to_string(position);
        std::size_t sameLabel = 0;
        std::size_t paramPosition = 0;
        for (std::size_t i = 0; i < instance->params.size(); ++i) {
            if (instance->params[i].name == sourceProperty->name) ++sameLabel;
            if (paramPosition == 0 && instance->params[i].match == source.name) paramPosition = i + 1;
        }
        const std::string paramArg = sameLabel == 1 ? quoted(sourceProperty->name) : std::to_string(paramPosition);
        path = "effect(" + effectArg + ")(" + paramArg + ")";
    } else {
        const auto accessor = std::find_if(kLayerAccessors.begin(), kLayerAccessors.end(),
                                           [&source](const auto& entry) { return entry.first == source.name; });
        if (accessor == kLayerAccessors.end()) return refuse(error, "Expressions can't read this property yet");
        path = std::string(accessor->second);
    }

    if (target.layer != source.layer) {
        const auto sameName = std::count_if(comp->layers.begin(), comp->layers.end(),
                                            [sourceLayer](const Layer& l) { return l.name == sourceLayer->name; });
        const std::string layerArg = sameName == 1 ? quoted(sourceLayer->name)
                                                   : std::to_string(project.layerIndex(source.comp, source.layer) + 1);
        path = "thisComp.layer(" + layerArg + ")." + path;
    }

    const int e = category(targetProperty->value);
    const int b = category(sourceProperty->value);
    if (e == b && e != 4) return path;
    if (e == 0 && b == 1) return path + "[" + (component == 1 ? "1" : "0") + "]";
    if (e == 1 && b == 0) return "const v = " + path + ";\n[v, v]";
    return refuse(error, "These values don't go together");
}

}  // namespace oxle::core
