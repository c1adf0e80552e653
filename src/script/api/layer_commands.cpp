// The commands of one layer: what it is and holds, its name, switches, blend
// mode, parent, track matte, trim and place in the stack, moving it in time,
// removing, duplicating and splitting it, and the properties a script can
// address on it.
#include "script/api/commands.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/document/document.h"
#include "core/eval/property_applies.h"
#include "script/api/host.h"

#include <cstdint>
#include <utility>

namespace oxle::script::detail {
namespace {

// The composition and layer every layer command names, checked.
struct LayerTarget {
    core::ObjectId comp;
    core::ObjectId layer;
};

// The lookup's result is dropped: layerOf runs here for its check, so a wrong id is refused before
// a command edits anything. Only the two ids are kept, and they stay usable after an edit.
LayerTarget layerTargetOf(Api& api, const json& args) {
    LayerTarget target{id(args, "comp"), id(args, "layer")};
    layerOf(documentOf(api).project, target.comp, target.layer);
    return target;
}

// The layer as it is now: an edit may move it, so no command keeps a reference across one.
const core::Layer& currentLayer(Api& api, const LayerTarget& target) {
    return layerOf(documentOf(api).project, target.comp, target.layer);
}

// Id 0 stands for "none" in the model and becomes JSON null, so a layer without a parent reports
// null while one parented to layer 12 reports 12.
json idOrNull(core::ObjectId id) { return id.value == 0 ? json(nullptr) : json(id.value); }

// Read only. It takes the shared layer summary as its base and adds the details to it; times leave
// as seconds, modes as their names, and links to other objects as an id or null.
json layerInfo(Api& api, const json& args) {
    const LayerTarget target = layerTargetOf(api, args);
    const core::Layer& layer = currentLayer(api, target);
    json effects = json::array();
    for (const core::EffectInstance& effect : layer.effects) {
        effects.push_back(json{{"id", effect.id.value},
                               {"name", core::effectDisplayName(effect)},
                               {"matchName", effect.effect},
                               {"enabled", effect.enabled}});
    }
    json out = layerSummary(documentOf(api).project, target.comp, layer);
    out["inPoint"] = secondsOf(layer.in);
    out["outPoint"] = secondsOf(layer.out);
    out["startTime"] = secondsOf(layer.start);
    out["parent"] = idOrNull(layer.parent);
    out["source"] = idOrNull(layer.source);
    out["threeD"] = layer.threeD;
    out["visible"] = layer.visible;
    out["adjustment"] = layer.adjustment;
    out["audioEnabled"] = layer.audio;
    out["blendMode"] = core::blendModeName(layer.mode);
    out["matte"] = idOrNull(layer.matte);
    out["matteMode"] = core::matteModeName(layer.matteMode);
    out["effects"] = std::move(effects);
    return out;
}

// Each member of "layer.set" is applied in turn, one edit each; a refusal
// keeps the edits of the members before it.
json setLayer(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const LayerTarget target = layerTargetOf(api, args);
    // Read once before the first edit, so the 3D switch, the parent and the matte below are all
    // changed as of the same moment.
    const core::Time t = hostOf(api).time();
    const core::ObjectId comp = target.comp;
    const core::ObjectId layer = target.layer;

    if (present(args, "name")) {
        requireOk(document.renameLayer(comp, layer, str(args, "name")), "couldn't rename the layer");
    }
    if (present(args, "visible")) {
        requireOk(document.setLayerVisible(comp, layer, flag(args, "visible")),
                  "couldn't change the layer's visibility");
    }
    if (present(args, "threeD")) {
        const bool on = flag(args, "threeD");
        // Asking for the state the layer already has counts as done and never reaches the
        // document, so it can't be refused and makes no edit.
        if (on != currentLayer(api, target).threeD) {
            requireOk(document.setLayerThreeD(comp, layer, on, t), "this layer can't change its 3D switch");
        }
    }
    if (present(args, "audioEnabled")) {
        requireOk(document.setLayerAudioEnabled(comp, layer, flag(args, "audioEnabled")),
                  "couldn't change the layer's sound");
    }
    if (present(args, "blendMode")) {
        const std::string name = str(args, "blendMode");
        // The starting value only gives the lookup something to write to. An unknown name ends the
        // command in fail, so Normal is never applied by accident.
        core::BlendMode mode = core::BlendMode::Normal;
        if (!core::blendModeFromName(name, mode)) fail("unknown blend mode \"" + name + "\"");
        requireOk(document.setLayerBlendMode(comp, layer, mode), "couldn't change the blend mode");
    }
    if (present(args, "parent")) {
        // Zero means no parent, so only another id is looked up. The lookup is made in the same
        // composition, which refuses a parent that lives elsewhere.
        const core::ObjectId parent = idOr(args, "parent");
        if (parent.value != 0) layerOf(document.project, comp, parent);
        requireOk(document.setLayerParent(comp, layer, parent, t),
                  "couldn't parent the layer (a layer can't be its own ancestor)");
    }
    if (present(args, "matte") || present(args, "matteMode")) {
        // Read afresh because the edits above may have moved the layer. The reference is used only
        // up to the matte edit, which receives copies of the values.
        const core::Layer& now = currentLayer(api, target);
        // Matte and mode are set by one edit, so whichever argument is absent is filled in from
        // the layer. With only matteMode "Luma" given, the present matte layer stays and just the
        // mode changes; modes that fail to parse are refused before the edit.
        const core::ObjectId matte = present(args, "matte") ? idOr(args, "matte") : now.matte;
        core::MatteMode mode = now.matteMode;
        if (present(args, "matteMode") && !core::matteModeFromName(str(args, "matteMode"), mode)) {
            fail("matteMode is Alpha, Alpha Inverted, Luma or Luma Inverted");
        }
        if (matte.value != 0) {
            layerOf(document.project, comp, matte);
            // The lookup above can't catch this case, since the layer itself does exist in the
            // composition.
            if (matte == layer) fail("a layer can't be its own track matte");
        }
        // An unchanged pair is skipped, so repeating the present settings succeeds even on a layer
        // that would refuse a matte.
        if (matte != now.matte || mode != now.matteMode) {
            requireOk(document.setLayerMatte(comp, layer, matte, mode, t), "this layer can't have a track matte");
        }
    }
    // Both ends are worked out first and set in one edit, so they are compared with each other and
    // not with the old range. On a layer from 2 s to 5 s, an inPoint of 6 alone is refused because
    // 6 >= 5, while inPoint 6 with outPoint 9 passes. Equal points are refused too, so a trim
    // can't leave a layer without length.
    if (present(args, "inPoint") || present(args, "outPoint")) {
        const core::Layer& now = currentLayer(api, target);
        const core::Time in = timeArg(args, "inPoint", now.in);
        const core::Time out = timeArg(args, "outPoint", now.out);
        if (in >= out) fail("the out point must come after the in point");
        requireOk(document.setLayerInOut(comp, layer, in, out), "couldn't trim the layer");
    }
    if (present(args, "index")) {
        // The layer count is made signed before the comparison, so a negative index is seen as
        // below 0 rather than as a huge number. With 3 layers the indexes 0 to 2 are accepted, and
        // the cast to int happens only after this check.
        const std::int64_t index = saturatingInt(num(args, "index"));
        const auto count = static_cast<std::int64_t>(compOf(document.project, comp).layers.size());
        if (index < 0 || index >= count) fail("index out of range");
        document.moveLayer(comp, layer, static_cast<int>(index));
    }
    return nullptr;
}

// The argument is a difference in seconds and not a time to land on, so the same call made twice
// moves the layer twice.
json shift(Api& api, const json& args) {
    const LayerTarget target = layerTargetOf(api, args);
    const core::Time delta = seconds(num(args, "delta"));
    requireOk(documentOf(api).shiftLayerTime(target.comp, target.layer, delta), "couldn't move the layer in time");
    return nullptr;
}

json removeLayer(Api& api, const json& args) {
    const LayerTarget target = layerTargetOf(api, args);
    requireOk(documentOf(api).removeLayer(target.comp, target.layer), "couldn't delete the layer");
    return nullptr;
}

// The document duplicates lists of layers, so the one layer goes in as a list of one and the first
// id that comes back is the copy's. An empty list means that nothing was copied and becomes a
// refusal.
json duplicate(Api& api, const json& args) {
    const LayerTarget target = layerTargetOf(api, args);
    const std::vector<core::ObjectId> copies = documentOf(api).duplicateLayers(target.comp, {target.layer});
    if (copies.empty()) fail("couldn't duplicate the layer");
    return copies.front().value;
}

// Returns the id of the later part. The document answers 0 when it made no split, and that is
// turned into a refusal so a script never receives 0 as a layer id.
json split(Api& api, const json& args) {
    const LayerTarget target = layerTargetOf(api, args);
    const core::Time t = seconds(num(args, "time"));
    const core::ObjectId later = documentOf(api).splitLayer(target.comp, target.layer, t);
    if (later.value == 0) fail("the time isn't inside the layer");
    return later.value;
}

// The group may be a null pointer, from which no string can be built, so that case is written as
// JSON null. Whether the property is animated follows from its having at least one key.
json propertyEntry(const core::Property& property, std::string_view section, const char* group) {
    return json{{"match", property.match},
                {"name", property.name},
                {"type", typeName(property.value.index())},
                {"section", section},
                {"group", group ? json(group) : json(nullptr)},
                {"animated", !property.keys.empty()}};
}

// Takes one of three paths: without a layer it hands the same arguments to the renderer command,
// with an effect it lists that effect's parameters, and otherwise it lists the layer's own
// sections. An effect given without a layer is therefore not looked at here.
json properties(Api& api, const json& args) {
    const core::ObjectId comp = id(args, "comp");
    const core::ObjectId layerId = idOr(args, "layer");
    const core::ObjectId effectId = idOr(args, "effect");
    // Without a layer the settings of the composition's renderer are meant.
    if (layerId.value == 0) return table().at("comp.rendererProperties")(api, args);

    const core::Layer& layer = layerOf(documentOf(api).project, comp, layerId);
    json out = json::array();
    if (effectId.value != 0) {
        for (const core::Property& param : effectOf(layer, effectId).params) {
            out.push_back(propertyEntry(param, "effect", core::effectParamGroup(param.match)));
        }
        return out;
    }
    const core::Time t = hostOf(api).time();
    // Pointers spare copying the property lists and are good only while the layer stays put;
    // nothing in this command edits it. The order of this array is the order in which scripts see
    // the sections.
    const std::pair<std::string_view, const std::vector<core::Property>*> sections[] = {
        {"transform", &layer.transform}, {"contents", &layer.contents}, {"material", &layer.material}};
    for (const auto& section : sections) {
        for (const core::Property& property : *section.second) {
            // Whether a property applies is asked for the host's current time, so the list can
            // differ from one time to another. Effect parameters, returned above, don't pass
            // through this filter.
            if (!core::propertyApplies(layer, property, t)) continue;
            out.push_back(propertyEntry(property, section.first, core::propertyGroup(property.match)));
        }
    }
    return out;
}

}  // namespace

void registerLayerCommands(CommandMap& map) {
    map["layer.info"] = layerInfo;
    map["layer.set"] = setLayer;
    map["layer.shift"] = shift;
    map["layer.remove"] = removeLayer;
    map["layer.duplicate"] = duplicate;
    map["layer.split"] = split;
    map["layer.properties"] = properties;
}

}  // namespace oxle::script::detail
