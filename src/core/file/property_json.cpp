/*
 * Writes properties, keyframes and modifiers as JSON text and lays saved ones back onto properties
 * in memory. writeProperty and readModifier's path are both recursive, because a modifier's
 * settings are themselves properties with their own keys and modifiers. Reading centres on
 * applyProperty, which picks one value reader for the property and uses it for the plain value and
 * for the keyframe values alike. It collects the parts in locals and assigns them together at the
 * end. applyProperties and propertyFromJson both end in that method, so its rules on types and
 * shapes hold for lists and single properties too.
 */
#include "core/file/property_json.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/modifier_settings.h"
#include "core/file/value_json.h"
#include "core/eval/modifier_defaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace oxle::core {

using nlohmann::json;

namespace {

using ValueReader = std::function<Value(const json&)>;

std::string_view interpolationName(Interpolation out) {
    switch (out) {
        case Interpolation::Hold: return "hold";
        case Interpolation::Bezier: return "bezier";
        default: return "linear";
    }
}

// An unknown name reads as linear, so an unfamiliar interpolation in a file does not stop the
// property from loading.
Interpolation interpolationFromName(std::string_view name) {
    if (name == "bezier") return Interpolation::Bezier;
    if (name == "hold") return Interpolation::Hold;
    return Interpolation::Linear;
}

// A handle is written unless it is exactly the default; one holding a number
// that cannot be written counts as the default, which is what it reads back as.
bool writesHandle(EaseHandle h, EaseHandle defaultHandle) {
    if (!std::isfinite(h.x) || !std::isfinite(h.y)) return false;
    return !(h == defaultHandle);
}

void writeHandle(JsonWriter& out, EaseHandle h) {
    out.beginArray();
    out.value(h.x);
    out.value(h.y);
    out.endArray();
}

// A handle replaces the default only as an array of exactly two numbers.
EaseHandle handleFromJson(const json& key, const char* member, EaseHandle defaultHandle) {
    const auto it = key.find(member);
    if (it == key.end() || !it->is_array() || it->size() != 2) return defaultHandle;
    // Two elements that are not numbers make get<double> throw, which applyProperty lets through
    // before it has touched its target.
    return EaseHandle{it->at(0).get<double>(), it->at(1).get<double>()};
}

// Members go out in alphabetical order, the order in which nlohmann::json keeps object keys. The
// same holds for writeModifier and writeProperty, so a new member belongs at its sorted place.
void writeKey(JsonWriter& out, const Keyframe& key) {
    out.beginObject();
    if (writesHandle(key.easeIn, kDefaultEaseIn)) {
        out.key("easeIn");
        writeHandle(out, key.easeIn);
    }
    if (writesHandle(key.easeOut, kDefaultEaseOut)) {
        out.key("easeOut");
        writeHandle(out, key.easeOut);
    }
    out.member("out", interpolationName(key.out));
    out.member("t", key.t.ticks);
    out.key("v");
    writeValue(out, key.v);
    out.endObject();
}

void writeModifier(JsonWriter& out, const Modifier& modifier) {
    out.beginObject();
    out.member("enabled", modifier.enabled);
    out.key("settings");
    writeProperties(out, modifier.settings);
    out.member("type", modifier.type);
    out.endObject();
}

// The elements of an array member; null reads as no elements, and any other
// shape throws the library's type error.
const json& elementsOf(const json& list) {
    // Static because the function returns a reference, which must still be valid after the call.
    static const json kNone = json::array();
    if (list.is_null()) return kNone;
    expectArray(list);
    return list;
}

// The reader of saved values for the property, and the type it yields. A
// saved menu index becomes the option text when the property holds text and
// its parameter stores option values.
ValueReader chooseReader(const Property& target, ValueType& type) {
    if (type == ValueType::Enum && std::holds_alternative<std::string>(target.value)) {
        const EffectParamDesc* desc = findEffectParam(target.match);
        if (desc != nullptr && !desc->optionValues.empty()) {
            // The caller's type changes as well, so that its comparison with the property's held
            // type sees String and lets the property through.
            type = ValueType::String;
            // The reader keeps a pointer into the catalogue's option list, not a copy, so it must
            // not outlive that entry. applyProperty uses it within one call.
            const std::vector<std::string>* values = &desc->optionValues;
            return [values](const json& j) -> Value {
                std::int64_t index = j.is_number() ? jsonToInt64(j) : 0;
                // An index outside the list goes to the nearest end: with three options, 7 becomes
                // 2 and -1 becomes 0. The list is known not to be empty here, so the upper bound
                // is at least 0.
                index = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(values->size()) - 1);
                return (*values)[static_cast<std::size_t>(index)];
            };
        }
    }
    return [type](const json& j) { return valueFromJson(j, type); };
}

// Starts from the defaults of makeModifier and lays the saved settings over them by match name. A
// modifier with an empty type means that nothing usable was made, and applyProperty drops it.
Modifier readModifier(const json& saved, const Property& target) {
    Modifier modifier = makeModifier(stringMemberOr(saved, "type", {}), target);
    if (modifier.type.empty()) return modifier;
    modifier.enabled = saved.value("enabled", true);
    const auto settings = saved.find("settings");
    if (settings == saved.end() || !settings->is_array()) return modifier;

    // The file decides how many One Frame entries there are, in the order
    // their numbers first appear.
    if (modifier.type == "oneFrame") {
        std::vector<std::int32_t> entries;
        for (const json& s : *settings) {
            std::int32_t n = 0;
            std::string name;
            if (!one_frame::parse(stringMemberOr(s, "match", {}), n, name)) continue;
            // Settings numbered 3, 3, 1 give the entries 3, 1. The linear search keeps the order
            // of first appearance, which a set would lose.
            if (std::find(entries.begin(), entries.end(), n) == entries.end()) entries.push_back(n);
        }
        std::vector<Property> rebuilt;
        for (std::int32_t n : entries) {
            for (Property& p : one_frame::entry(n, target)) rebuilt.push_back(std::move(p));
        }
        // When no setting carried an entry number, the default settings stay rather than an empty
        // list.
        if (!rebuilt.empty()) modifier.settings = std::move(rebuilt);
    }
    // Runs after the rebuild, since a saved setting can be laid only onto one that exists by then;
    // names without a match are skipped.
    for (const json& s : *settings) {
        if (Property* setting = modifier.setting(stringMemberOr(s, "match", {}))) applyProperty(*setting, s);
    }
    return modifier;
}

}  // namespace

void writeProperty(JsonWriter& out, const Property& p) {
    out.beginObject();
    if (!p.expression.empty()) {
        out.member("expression", p.expression);
        if (!p.expressionEnabled) out.member("expressionEnabled", false);
    }
    if (!p.keys.empty()) {
        out.key("keys");
        out.beginArray();
        for (const Keyframe& key : p.keys) writeKey(out, key);
        out.endArray();
    }
    out.member("match", p.match);
    // A bound that is not finite limits nothing; it is left out, as no bound.
    if (p.max && std::isfinite(*p.max)) out.member("max", *p.max);
    if (p.min && std::isfinite(*p.min)) out.member("min", *p.min);
    if (!p.modifiers.empty()) {
        out.key("modifiers");
        out.beginArray();
        for (const Modifier& m : p.modifiers) writeModifier(out, m);
        out.endArray();
    }
    out.member("name", p.name);
    // The cast relies on ValueType listing its types in the same order as the alternatives of
    // Value. Reordering one of them alone would save wrong type names.
    out.member("type", toString(static_cast<ValueType>(p.value.index())));
    out.key("value");
    writeValue(out, p.value);
    out.endObject();
}

void writeProperties(JsonWriter& out, const std::vector<Property>& list) {
    out.beginArray();
    for (const Property& p : list) writeProperty(out, p);
    out.endArray();
}

// Goes through the text of writeProperty, so that the tree and the streamed form cannot drift
// apart.
json propertyToJson(const Property& property) {
    return json::parse(jsonText([&](JsonWriter& out) { writeProperty(out, property); }, false));
}

void applyProperty(Property& target, const json& saved) {
    ValueType type = ValueType::Float;
    if (!valueTypeFromString(jsonStringRef(saved.at("type")), type)) return;
    const ValueReader read = chooseReader(target, type);
    // Compared after chooseReader, which may have changed the type from Enum to String.
    if (static_cast<std::size_t>(type) != target.value.index()) return;

    // Built beside the target, so that a shape error leaves the property
    // whole; the target takes the new parts only once all are read.
    Value value = read(saved.at("value"));
    std::string expression(stringMemberOr(saved, "expression", {}));
    const bool expressionEnabled = saved.value("expressionEnabled", true);

    std::vector<Modifier> modifiers;
    if (const auto saves = saved.find("modifiers"); saves != saved.end() && saves->is_array() && !saves->empty()) {
        // A modifier is made for the property as read so far.
        Property p = target;
        p.value = value;
        p.expression = expression;
        p.expressionEnabled = expressionEnabled;
        p.modifiers.clear();
        // Accepted modifiers are added to the copy at once, so makeModifier sees the earlier ones
        // when it makes the next.
        for (const json& m : *saves) {
            Modifier modifier = readModifier(m, p);
            if (!modifier.type.empty()) p.modifiers.push_back(std::move(modifier));
        }
        modifiers = std::move(p.modifiers);
    }

    std::vector<Keyframe> keys;
    if (const auto saves = saved.find("keys"); saves != saved.end()) {
        const json& list = elementsOf(*saves);
        keys.reserve(list.size());
        for (const json& k : list) {
            Keyframe key;
            key.out = interpolationFromName(stringMemberOr(k, "out", "linear"));
            key.t = Time{jsonToInt64(k.at("t"))};
            key.v = read(k.at("v"));
            key.easeIn = handleFromJson(k, "easeIn", kDefaultEaseIn);
            key.easeOut = handleFromJson(k, "easeOut", kDefaultEaseOut);
            keys.push_back(std::move(key));
        }
        // Keys end up in time order whatever order the file has, and keys at the same time keep
        // their order from the file.
        std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.t < b.t; });
    }
    target.value = std::move(value);
    target.expression = std::move(expression);
    target.expressionEnabled = expressionEnabled;
    target.modifiers = std::move(modifiers);
    target.keys = std::move(keys);
}

// An element without a text "match" throws; elements before it have already been applied by then.
void applyProperties(std::vector<Property>& target, const json& saved) {
    for (const json& element : elementsOf(saved)) {
        const std::string& match = jsonStringRef(element.at("match"));
        for (Property& p : target) {
            if (p.match == match) applyProperty(p, element);
        }
    }
}

Property propertyFromJson(const json& saved) {
    ValueType type = ValueType::Float;
    if (!valueTypeFromString(saved.at("type").get<std::string>(), type)) {
        throw std::runtime_error("unknown property type");
    }
    Property p;
    p.match = saved.at("match").get<std::string>();
    p.name = saved.value("name", std::string());
    p.value = valueFromJson(saved.at("value"), type);
    if (const auto min = saved.find("min"); min != saved.end()) p.min = min->get<double>();
    if (const auto max = saved.find("max"); max != saved.end()) p.max = max->get<double>();
    // Reads the value a second time and adds expression, modifiers and keys. Bounds and name were
    // set above because applyProperty leaves them alone.
    applyProperty(p, saved);
    return p;
}

}  // namespace oxle::core
