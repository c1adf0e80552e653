// The commands of the effect catalogue and of effect instances on a layer:
// listing the catalogue, adding an effect by its id or display name,
// removing it, and switching, renaming and reordering it. The parameters of
// an instance are ordinary properties, read and set by the property commands.
#include "script/api/commands.h"

#include "base/ascii.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/effect_help.h"
#include "core/document/document.h"

#include <cstdint>

namespace oxle::script::detail {
namespace {

json paramDescription(const core::EffectParamDesc& param) {
    json out{{"match", param.id},
             {"name", param.label},
             {"type", typeName(param.defaultValue.index())},
             {"default", valueJson(param.defaultValue)}};
    if (param.min) out["min"] = *param.min;
    if (param.max) out["max"] = *param.max;
    if (!param.options.empty()) out["options"] = param.options;
    if (param.group) out["group"] = param.group;
    return out;
}

json list(Api&, const json&) {
    json out = json::array();
    for (const core::EffectDesc& effect : core::builtinEffects()) {
        json params = json::array();
        for (const core::EffectParamDesc& param : effect.params) params.push_back(paramDescription(param));
        json description{{"matchName", effect.id},
                         {"name", effect.name},
                         {"category", effect.category},
                         {"params", std::move(params)}};
        if (const char* help = core::effectDescription(effect.id)) description["description"] = help;
        out.push_back(std::move(description));
    }
    return out;
}

// The catalogue id the text names: itself when it is one, else the id of the
// effect whose display name it is in any letter case. The walk goes on with
// the id it found, so a later effect displayed under that id wins.
std::string effectIdOf(const std::string& text) {
    if (core::findEffect(text)) return text;
    std::string wanted = text;
    std::string folded = base::lowerAscii(wanted);
    for (const core::EffectDesc& effect : core::builtinEffects()) {
        if (base::lowerAscii(effect.name) != folded) continue;
        wanted = effect.id;
        folded = base::lowerAscii(wanted);
    }
    if (!core::findEffect(wanted)) fail("unknown effect \"" + text + "\"");
    return wanted;
}

json add(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    const core::ObjectId layer = id(args, "layer");
    layerOf(document.project, comp, layer);
    const std::string effect = effectIdOf(str(args, "effect"));
    if (!document.effectFits(comp, layer, effect)) {
        fail("\"" + core::findEffect(effect)->name + "\" doesn't go on this layer");
    }
    const core::ObjectId added = document.addEffect(comp, layer, effect);
    if (added.value == 0) fail("couldn't add the effect");
    return added.value;
}

// The composition, layer and effect instance every instance command names, checked.
struct EffectTarget {
    core::ObjectId comp;
    core::ObjectId layer;
    core::ObjectId effect;
};

EffectTarget effectTargetOf(Api& api, const json& args) {
    EffectTarget target{id(args, "comp"), id(args, "layer"), id(args, "effect")};
    effectOf(layerOf(documentOf(api).project, target.comp, target.layer), target.effect);
    return target;
}

json removeEffect(Api& api, const json& args) {
    const EffectTarget target = effectTargetOf(api, args);
    requireOk(documentOf(api).removeEffect(target.comp, target.layer, target.effect), "couldn't remove the effect");
    return nullptr;
}

// Each key of "effect.set" is its own edit; a refusal keeps the ones before it.
json setEffect(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const EffectTarget target = effectTargetOf(api, args);
    if (present(args, "enabled")) {
        requireOk(document.setEffectEnabled(target.comp, target.layer, target.effect, flag(args, "enabled")),
                  "couldn't switch the effect");
    }
    if (present(args, "name")) {
        requireOk(document.renameEffect(target.comp, target.layer, target.effect, str(args, "name")),
                  "couldn't rename the effect");
    }
    if (present(args, "index")) {
        const std::int64_t index = saturatingInt(num(args, "index"));
        const auto count =
            static_cast<std::int64_t>(layerOf(document.project, target.comp, target.layer).effects.size());
        if (index < 0 || index >= count) fail("index out of range");
        document.moveEffect(target.comp, target.layer, target.effect, static_cast<std::int32_t>(index));
    }
    return nullptr;
}

}  // namespace

void registerEffectCommands(CommandMap& map) {
    map["effects.list"] = list;
    map["effect.add"] = add;
    map["effect.remove"] = removeEffect;
    map["effect.set"] = setEffect;
}

}  // namespace oxle::script::detail
