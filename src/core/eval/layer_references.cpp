/*
 * Rewrites in place the layer ids that a layer holds, asking the caller's mapping for each new
 * one. The direct ids go through remapId; the property lists go through remapProperty, which
 * descends into modifier settings. isLayerReference decides by property name whether an integer is
 * a layer id.
 */
#include "core/eval/layer_references.h"

#include "core/catalogue/effect_catalogue.h"

#include <array>
#include <variant>

namespace oxle::core {

namespace {

void remapValue(Value& v, const LayerIdMap& map) {
    auto* id = std::get_if<std::int64_t>(&v);
    // Zero, negative integers and values of other types stay as they are, so the mapping is only
    // asked about positive ids.
    if (!id || *id <= 0) return;
    *id = static_cast<std::int64_t>(map(ObjectId{static_cast<std::uint64_t>(*id)}).value);
}

void remapProperty(Property& p, const LayerIdMap& map) {
    if (isLayerReference(p.match)) {
        remapValue(p.value, map);
        for (Keyframe& k : p.keys) remapValue(k.v, map);
    }
    // Outside the test above, because a property that names no layer can still carry a modifier
    // whose setting does.
    for (Modifier& m : p.modifiers) {
        for (Property& setting : m.settings) remapProperty(setting, map);
    }
}

void remapId(ObjectId& id, const LayerIdMap& map) {
    if (id.value != 0) id = map(id);
}

}  // namespace

bool isLayerReference(std::string_view match) {
    constexpr std::array<std::string_view, 5> kFixed{"audio.layer", "track.layer", "polyline.layer", "particles.layer",
                                                     "proximity.target"};
    for (std::string_view name : kFixed) {
        if (match == name) return true;
    }
    const EffectParamDesc* param = findEffectParam(match);
    return param && param->layerPicker;
}

void remapLayerReferences(Layer& layer, const LayerIdMap& map) {
    remapId(layer.parent, map);
    remapId(layer.matte, map);
    remapId(layer.link, map);
    for (auto* list : {&layer.transform, &layer.contents, &layer.material}) {
        for (Property& p : *list) remapProperty(p, map);
    }
    for (EffectInstance& effect : layer.effects) {
        for (Property& p : effect.params) remapProperty(p, map);
    }
}

}  // namespace oxle::core
