// The modifier commands: the catalogue of modifier types, the modifiers on one
// property, and adding, removing and switching them. Also the readers the
// whole added set shares and the registration of that set.
#include "script/api/added_commands.h"

#include "base/ascii.h"
#include "core/document/document.h"
#include "core/eval/option_tables.h"
#include "core/model/modifier_settings.h"
#include "core/model/modifiers.h"

#include <limits>

namespace oxle::script::detail {
namespace {

// Goes by the position of the held alternative in the value type, so this number has to follow if
// the alternatives are ever reordered. Both listings use it to decide whether an entry carries
// "options".
bool isMenu(const core::Property& property) { return property.value.index() == 4; }

// Needs neither the document nor arguments, as it describes the built-in types with their default
// settings. Compare modifiersOf, which reports the values in use on one property.
json modifiersList(Api&, const json&) {
    json out = json::array();
    for (const core::ModifierDesc* desc : core::builtinModifiers()) {
        json settings = json::array();
        for (const core::Property& setting : desc->settings) {
            json entry{{"match", setting.match},
                       {"name", setting.name},
                       {"type", typeName(setting.value.index())},
                       {"default", valueJson(setting.value)}};
            if (isMenu(setting)) entry["options"] = core::enumOptions(setting.match);
            settings.push_back(std::move(entry));
        }
        out.push_back(json{{"type", desc->type}, {"name", desc->name}, {"settings", std::move(settings)}});
    }
    return out;
}

json modifiersOf(Api& api, const json& args) {
    const core::PropertyRef ref = refOf(args);
    const core::Property& property = propertyOf(documentOf(api).project, ref);
    json out = json::array();
    for (std::size_t index = 0; index < property.modifiers.size(); ++index) {
        const core::Modifier& modifier = property.modifiers[index];
        const core::ModifierDesc* desc = core::findModifier(modifier.type);
        json settings = json::array();
        for (const core::Property& setting : modifier.settings) {
            // "match" combines the property, the modifier's position and the setting, while
            // "setting" holds the bare name within the modifier. Because the position is part of
            // it, such a reference is good only while the modifier keeps its place in the list.
            json entry{{"match", core::modifierSettingRef(property.match, index, setting.match)},
                       {"setting", setting.match},
                       {"name", setting.name},
                       {"type", typeName(setting.value.index())},
                       {"value", valueJson(setting.value)},
                       {"animated", !setting.keys.empty()}};
            if (isMenu(setting)) entry["options"] = core::enumOptions(setting.match);
            settings.push_back(std::move(entry));
        }
        // A type that the catalogue doesn't know has no description, so its type text also serves
        // as its name.
        out.push_back(json{{"index", index},
                           {"type", modifier.type},
                           {"name", desc ? desc->name : modifier.type},
                           {"enabled", modifier.enabled},
                           {"settings", std::move(settings)}});
    }
    return out;
}

// The catalogue entry a script names by its type or, failing that, by its
// display name in any case.
const core::ModifierDesc& modifierNamed(const std::string& text) {
    // An exact type wins over any display name, even if another modifier is displayed under that
    // text. Only then are the names compared in lower case, and the first match in catalogue order
    // is taken.
    if (const core::ModifierDesc* exact = core::findModifier(text)) return *exact;
    const std::string wanted = base::lowerAscii(text);
    for (const core::ModifierDesc* desc : core::builtinModifiers()) {
        if (base::lowerAscii(desc->name) == wanted) return *desc;
    }
    fail("unknown modifier " + inQuotes(text) + " - modifiers.list has them");
}

// Checks that the property can take modifiers and that this one fits before it edits, so the
// refusal can name both. The edit gets the type from the catalogue and not the script's spelling,
// which may have been a display name.
json addModifier(Api& api, const json& args) {
    const core::PropertyRef ref = refOf(args);
    core::Document& document = documentOf(api);
    const core::Property& property = propertyOf(document.project, ref);
    const core::ModifierDesc& desc = modifierNamed(str(args, "type"));
    if (!core::canModify(property) || !core::modifierFits(desc.type, property)) {
        fail(inQuotes(desc.name) + " doesn't go on " + inQuotes(property.name));
    }
    requireOk(document.addModifier(ref, desc.type), "couldn't add the modifier");
    // The property is looked up again because the edit may have moved it. A new modifier goes at
    // the end, so its index is the new count less one: with 2 before and 3 after, the script gets
    // 2.
    return propertyOf(document.project, ref).modifiers.size() - 1;
}

// The modifier index under "index", checked against the property's modifiers.
std::size_t modifierIndex(const core::Property& property, const json& args) {
    // Compared in 64 bits before it is narrowed. On a property without modifiers even index 0 is
    // refused, since 0 >= 0.
    const std::uint64_t index = saturatingUnsigned(num(args, "index"));
    if (index >= property.modifiers.size()) fail("no modifier " + std::to_string(index));
    return static_cast<std::size_t>(index);
}

json removeModifier(Api& api, const json& args) {
    const core::PropertyRef ref = refOf(args);
    core::Document& document = documentOf(api);
    // Only the checked number is carried into the edit; the property reference ends with this
    // statement.
    const std::size_t index = modifierIndex(propertyOf(document.project, ref), args);
    requireOk(document.removeModifier(ref, index), "couldn't remove the modifier");
    return nullptr;
}

json setModifier(Api& api, const json& args) {
    const core::PropertyRef ref = refOf(args);
    core::Document& document = documentOf(api);
    const std::size_t index = modifierIndex(propertyOf(document.project, ref), args);
    // Without "enabled" the property and the index are still checked, but nothing is edited.
    if (present(args, "enabled")) {
        const bool on = flag(args, "enabled");
        requireOk(document.setModifierEnabled(ref, index, on), "couldn't switch the modifier");
    }
    return nullptr;
}

}  // namespace

// Converting a double outside the target's range is undefined in C++, so both ends are caught
// before the cast. The fraction is dropped: 3.7 gives 3, -2 gives 0 and 1e30 gives the largest
// value.
std::uint64_t saturatingUnsigned(double v) {
    constexpr double kLimit = 18446744073709551616.0;  // 2^64, exact in a double
    // Written as a negated comparison so that NaN, which compares false with everything, also ends
    // up as 0.
    if (!(v > 0)) return 0;
    if (v >= kLimit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Reads "layers" if it is present and falls back to "layer" only if it isn't. The ids keep the
// order given, repeats included, and each is checked against the composition before the caller
// edits.
std::vector<core::ObjectId> layersArg(const core::Project& project, core::ObjectId comp, const json& args) {
    std::vector<core::ObjectId> layers;
    if (present(args, "layers")) {
        const json& given = args.at("layers");
        // Walking a JSON object visits its values, so the keys of an object play no part. A single
        // value outside a list is taken as a list of one.
        if (given.is_array() || given.is_object()) {
            for (const json& value : given) layers.push_back(toId(value));
        } else if (!given.is_null()) {
            layers.push_back(toId(given));
        }
        for (const core::ObjectId layer : layers) layerOf(project, comp, layer);
    } else {
        layers.push_back(id(args, "layer"));
        layerOf(project, comp, layers.front());
    }
    // Reached with an empty list only when "layers" was null or held nothing, as the other branch
    // always adds one.
    if (layers.empty()) fail("no layers given");
    return layers;
}

void registerModifierCommands(CommandMap& map) {
    map["modifiers.list"] = modifiersList;
    map["prop.modifiers"] = modifiersOf;
    map["prop.addModifier"] = addModifier;
    map["prop.removeModifier"] = removeModifier;
    map["prop.setModifier"] = setModifier;
}

// Each group assigns its commands by name, so if two ever used the same name the later call here
// would win.
void registerZentharyCommands(CommandMap& map) {
    registerModifierCommands(map);
    registerTextAnimatorCommands(map);
    registerStyleCommands(map);
    registerGradeCommands(map);
    registerSavedCommands(map);
    registerRigCommands(map);
    registerAiCommands(map);
}

}  // namespace oxle::script::detail
