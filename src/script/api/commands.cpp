/*
 * Turns the loosely typed JSON a script sends into the model's own types and model data back into
 * JSON, refusing bad input by throwing Error through fail. Data enters through the argument
 * readers, which share member for finding a key, and passes to converters such as colorFrom and
 * valueFrom. The lookups then tie ids to objects in the project, and each names in its refusal
 * what was not found. For results, valueJson, keyJson and their neighbours take the opposite way.
 * Nothing here edits the document, and what lasts between calls is constant text, so a command may
 * call these functions in whatever order it needs.
 */
#include "script/api/commands.h"

#include "base/ascii.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/document/document.h"
#include "core/eval/option_tables.h"
#include "core/file/value_json.h"
#include "core/model/layer_kinds.h"
#include "core/model/modifier_settings.h"
#include "script/api/host.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace oxle::script::detail {
namespace {

// Built by appending: GCC 12 at -O3 takes `"'" + std::string(...)` for an
// overlapping copy (-Wrestrict).
std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out.append(text).push_back('\'');
    return out;
}

// Finds a key without throwing, so that the readers can refuse in their own words when the
// arguments are no object or lack the key. A key holding null still counts as found. The pointer
// leads into args and must not outlive it.
const json* member(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(std::string(key));
    return found == args.end() ? nullptr : &*found;
}

// The value 0 to 15 of a hexadecimal digit in either case: 'c' gives 2 + 10 = 12. Other characters
// give -1, which colorFrom turns into a refusal.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string idText(core::ObjectId id) { return std::to_string(id.value); }

}  // namespace

// ---- Small helpers ----

void fail(const std::string& text) { throw Error(text); }

// The text is a reference, read after both arguments have been evaluated. A command can therefore
// pass an error string that the call in the first argument fills in.
void requireOk(bool ok, const std::string& text) {
    if (!ok) fail(text);
}

core::Time seconds(double s) { return core::fromSeconds(s); }

double secondsOf(core::Time t) { return core::toSeconds(t); }

std::int64_t saturatingInt(double v) {
    // NaN has to go first: it fails both comparisons below and would reach the cast, which is
    // undefined for values the integer can't hold.
    if (std::isnan(v)) return 0;
    // 2^63 is exact in a double; anything at or beyond it cannot be held.
    constexpr double kLimit = 9223372036854775808.0;
    if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::int32_t int32Of(double v) {
    // Saturates to 64 bits first and to 32 bits second, so 3e9 becomes 2147483647 and the final
    // cast always gets a value in range.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        saturatingInt(v), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::uint64_t distance(core::Time a, core::Time b) {
    // Unsigned subtraction wraps, which gives the right gap even where a signed one would
    // overflow: for -3 and 5 the wrapped difference is 8.
    const auto ua = static_cast<std::uint64_t>(a.ticks);
    const auto ub = static_cast<std::uint64_t>(b.ticks);
    return a.ticks >= b.ticks ? ua - ub : ub - ua;
}

std::string inQuotes(std::string_view text) {
    std::string out(1, '"');
    out.append(text).push_back('"');
    return out;
}

core::ObjectId toId(const json& value) {
    // Unsigned numbers come first because the library also counts them as integers; read as
    // signed, an id of 2^63 or more would turn negative and end up as 0.
    if (value.is_number_unsigned()) return core::ObjectId{value.get<std::uint64_t>()};
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        return core::ObjectId{v < 0 ? 0 : static_cast<std::uint64_t>(v)};
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        constexpr double kLimit = 18446744073709551616.0;  // 2^64
        // Written as a negation so that NaN lands here along with zero and negative numbers,
        // instead of reaching the cast.
        if (!(v > 0)) return core::ObjectId{};
        if (v >= kLimit) return core::ObjectId{std::numeric_limits<std::uint64_t>::max()};
        return core::ObjectId{static_cast<std::uint64_t>(v)};
    }
    // Booleans as the library reads them; every other type throws its type error.
    return core::ObjectId{value.get<std::uint64_t>()};
}

// A single pass with two counters and no recursion, so the depth of the text can't exhaust the
// stack here. It doesn't check that brackets match in kind. For {"a": [1, "]"]} the depth goes 1,
// 2, the quoted bracket is skipped, and the result is 2.
std::size_t nestingOf(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // A backslash covers just the character after it. Without this flag an escaped
            // quotation mark would end the string early, and brackets in the rest of it would be
            // counted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Closing brackets with nothing open are ignored, since the unsigned counter would
            // otherwise wrap round to its maximum.
            --depth;
        }
    }
    return deepest;
}

core::Document& documentOf(Api& api) {
    if (!api.document) fail("the script API has no document");
    return *api.document;
}

Host& hostOf(Api& api) {
    if (!api.host) fail("the script API has no host");
    return *api.host;
}

void requireFileAllowed(const Api& api, const std::string& path) {
    if (!api.fileAllowed(path)) {
        fail("this extension may only use files the user picks (it needs the \"files\" permission in its manifest): " +
             path);
    }
}

// ---- Argument readers ----

bool present(const json& args, std::string_view key) { return member(args, key) != nullptr; }

double num(const json& args, std::string_view key) {
    const json* v = member(args, key);
    if (!v || !v->is_number()) fail(quoted(key) + " must be a number");
    return v->get<double>();
}

// The fallback stands in for a missing key alone. A key that is there with a wrong type, null
// included, is refused.
double num(const json& args, std::string_view key, double fallback) {
    return present(args, key) ? num(args, key) : fallback;
}

std::string str(const json& args, std::string_view key) {
    const json* v = member(args, key);
    if (!v || !v->is_string()) fail(quoted(key) + " must be text");
    return v->get<std::string>();
}

std::string str(const json& args, std::string_view key, std::string fallback) {
    return present(args, key) ? str(args, key) : fallback;
}

// Takes JSON booleans only; the numbers 0 and 1 are refused.
bool flag(const json& args, std::string_view key) {
    const json* v = member(args, key);
    if (!v || !v->is_boolean()) fail(quoted(key) + " must be true or false");
    return v->get<bool>();
}

// Insists on a number before calling toId, which would read a boolean as 0 or 1 and answer text
// with the library's own error. Whether the id belongs to anything is left to the lookups.
core::ObjectId id(const json& args, std::string_view key) {
    const json* v = member(args, key);
    if (!v || !v->is_number()) fail(quoted(key) + " must be an id");
    return toId(*v);
}

// Null counts as "none" here, so a script can hand back an entry of comp.selectedKeys, where a
// missing effect is written as null.
core::ObjectId idOr(const json& args, std::string_view key) {
    const json* v = member(args, key);
    if (!v || v->is_null()) return {};
    return id(args, key);
}

core::Time timeArg(const json& args, std::string_view key, core::Time fallback) {
    const json* v = member(args, key);
    if (!v || v->is_null()) return fallback;
    return seconds(num(args, key));
}

// A missing layer means a setting of the comp itself, and a missing effect a property of the layer
// itself. The reference is only read here; propertyOf checks that it leads somewhere.
core::PropertyRef refOf(const json& args) {
    core::PropertyRef ref;
    ref.comp = id(args, "comp");
    ref.layer = idOr(args, "layer");
    ref.effect = idOr(args, "effect");
    ref.name = str(args, "match");
    return ref;
}

core::Color colorFrom(const json& value) {
    static const std::string kRefusal = "a colour is [r, g, b(, a)] (0..1) or \"#rrggbb\"";
    if (value.is_array()) {
        // Checked before the elements are indexed below, so value[2] and value[3] are read only
        // when they exist. Channel values pass unclamped.
        if (value.size() != 3 && value.size() != 4) fail(kRefusal);
        for (const json& channel : value) {
            if (!channel.is_number()) fail(kRefusal);
        }
        return core::Color{value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
                           value.size() == 4 ? value[3].get<double>() : 1.0};
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if ((text.size() != 7 && text.size() != 9) || text[0] != '#') fail(kRefusal);
        // Alpha starts at 1, so the six-digit form comes out opaque.
        double channels[4] = {0, 0, 0, 1};
        // Each channel takes two digits after the '#': seven characters give three rounds, nine
        // give four. "#ff8000" reads as 255, 128 and 0, which makes 1, about 0.502 and 0.
        for (std::size_t i = 0; 1 + 2 * i < text.size(); ++i) {
            const int high = hexDigit(text[1 + 2 * i]);
            const int low = hexDigit(text[2 + 2 * i]);
            if (high < 0 || low < 0) fail(kRefusal);
            channels[i] = (high * 16 + low) / 255.0;
        }
        return core::Color{channels[0], channels[1], channels[2], channels[3]};
    }
    fail(kRefusal);
}

core::EaseHandle easeFrom(const json& value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
        fail("an ease handle is [x, y] (x 0..1)");
    }
    // Only x is held to 0..1; y passes as given, so a curve may overshoot.
    return core::EaseHandle{std::clamp(value[0].get<double>(), 0.0, 1.0), value[1].get<double>()};
}

core::Interpolation interpolationFrom(std::string_view text) {
    const std::string word = base::lowerAscii(text);
    if (word == "linear") return core::Interpolation::Linear;
    if (word == "hold") return core::Interpolation::Hold;
    if (word == "bezier") return core::Interpolation::Bezier;
    fail("interpolation is \"linear\", \"hold\" or \"bezier\"");
}

namespace {

// Takes an entry by name or by number. A name goes through indexByName, so with no options at all
// it is always refused.
core::Value menuValueFrom(const json& value, const std::vector<std::string>& options) {
    if (value.is_string()) {
        return static_cast<std::int64_t>(indexByName(options, value.get_ref<const std::string&>(), "menu entry"));
    }
    if (!value.is_number_integer()) fail("this property takes a menu entry (its name or number)");
    std::int64_t index = 0;
    if (value.is_number_unsigned()) {
        // The library keeps large positive numbers as unsigned; beyond the signed maximum they are
        // capped, as a plain conversion would make them negative and blur the range check.
        const std::uint64_t u = value.get<std::uint64_t>();
        index = u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    ? std::numeric_limits<std::int64_t>::max()
                    : static_cast<std::int64_t>(u);
    } else {
        index = value.get<std::int64_t>();
    }
    // With an empty list there is nothing to check against, and the number is accepted as it is.
    // The test for empty also keeps size() - 1 in the message from wrapping.
    if (!options.empty() && (index < 0 || static_cast<std::uint64_t>(index) >= options.size())) {
        fail("menu entry " + value.dump() + " doesn't exist (0.." + std::to_string(options.size() - 1) + ")");
    }
    return index;
}

}  // namespace

// The property's type decides which JSON form is accepted, and nothing is converted between forms:
// a Float refuses "1" and a Bool refuses 1. The options matter for Enum alone.
core::Value valueFrom(const json& value, core::ValueType type, const std::vector<std::string>& options) {
    switch (type) {
        case core::ValueType::Float:
            if (!value.is_number()) fail("this property takes a number");
            return value.get<double>();
        case core::ValueType::Vec2:
            if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
                fail("this property takes a point [x, y]");
            }
            return core::Vec2{value[0].get<double>(), value[1].get<double>()};
        case core::ValueType::Color: return colorFrom(value);
        case core::ValueType::Bool:
            if (!value.is_boolean()) fail("this property takes true or false");
            return value.get<bool>();
        case core::ValueType::Enum: return menuValueFrom(value, options);
        case core::ValueType::String:
            if (!value.is_string()) fail("this property takes text");
            return value.get<std::string>();
        case core::ValueType::Path:
            // Writes the value out as text so that the core's own path reader can judge it.
            // Whatever that throws, or the strict dump on invalid UTF-8, is replaced by one
            // refusal that shows the expected form.
            try {
                return core::valueFromJsonText(value.dump(-1, ' ', false, json::error_handler_t::strict),
                                               core::ValueType::Path);
            } catch (const std::exception&) {
                fail("this property takes a path {closed, v: [[x, y, inX, inY, outX, outY], …]}");
            }
    }
    fail("unknown value type");
}

// With the light types, "point" matches "Point" and gives 2. The list of names is put together
// only after the search has failed.
std::size_t indexByName(const std::vector<std::string>& names, std::string_view text, std::string_view what) {
    const std::string wanted = base::lowerAscii(text);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (base::lowerAscii(names[i]) == wanted) return i;
    }
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    fail("unknown " + std::string(what) + " \"" + std::string(text) + "\" (" + list + ")");
}

// ---- Model lookups ----

const core::Item& itemOf(const core::Project& project, core::ObjectId item) {
    const core::Item* found = project.item(item);
    if (!found) fail("no project item " + idText(item));
    return *found;
}

const core::FootageData& footageOf(const core::Project& project, core::ObjectId item) {
    const core::Item& found = itemOf(project, item);
    const auto* footage = std::get_if<core::FootageData>(&found.data);
    if (!footage) fail("\"" + found.name + "\" is no footage");
    return *footage;
}

const core::CompData& compOf(const core::Project& project, core::ObjectId comp) {
    const core::CompData* found = project.comp(comp);
    if (!found) fail("no comp " + idText(comp));
    return *found;
}

// Looks up the comp first, so a wrong comp is reported as such and not as a missing layer.
const core::Layer& layerOf(const core::Project& project, core::ObjectId comp, core::ObjectId layer) {
    const core::CompData& data = compOf(project, comp);
    const core::Layer* found = data.layer(layer);
    if (!found) fail("no layer " + idText(layer) + " in comp " + idText(comp));
    return *found;
}

const core::EffectInstance& effectOf(const core::Layer& layer, core::ObjectId effect) {
    const core::EffectInstance* found = layer.effect(effect);
    if (!found) fail("no effect " + idText(effect) + " on layer \"" + layer.name + "\"");
    return *found;
}

const core::Property& propertyOf(const core::Project& project, const core::PropertyRef& ref) {
    if (ref.layer.value != 0) {
        const core::Layer& layer = layerOf(project, ref.comp, ref.layer);
        // Called for its refusal, not its result: a wrong effect id is named as such before the
        // property is looked for. The compOf call further down does the same for a comp.
        if (ref.effect.value != 0) effectOf(layer, ref.effect);
        const core::Property* property = core::resolve(project, ref);
        if (!property) fail("no property \"" + ref.name + "\" on layer \"" + layer.name + "\"");
        return *property;
    }
    compOf(project, ref.comp);
    const core::Property* property = core::resolve(project, ref);
    if (!property) fail("the comp has no setting \"" + ref.name + "\"");
    return *property;
}

// The form of the reference picks the source: modifier settings are recognised by their name and
// go first, then effect parameters by the effect's id, and what remains is looked up by its plain
// name.
std::vector<std::string> menuOf(const core::PropertyRef& ref) {
    std::string_view propertyId;
    std::size_t index = 0;
    std::string_view settingId;
    if (core::splitModifierSettingRef(ref.name, propertyId, index, settingId)) return core::enumOptions(settingId);
    if (ref.effect.value != 0) {
        const std::optional<core::ParamMenu> menu = core::effectParamMenu(ref.effect.value, ref.name);
        return menu ? menu->names : std::vector<std::string>{};
    }
    return core::enumOptions(ref.name);
}

// ---- JSON forms ----

json colorJson(core::Color color) { return json::array({color.r, color.g, color.b, color.a}); }

json easeJson(core::EaseHandle handle) { return json::array({handle.x, handle.y}); }

json valueJson(const core::Value& value) { return json::parse(core::valueToJsonText(value)); }

json keyJson(const core::Keyframe& key) {
    return json{{"time", secondsOf(key.t)},
                {"value", valueJson(key.v)},
                {"interpolation", interpolationName(key.out)},
                {"easeIn", easeJson(key.easeIn)},
                {"easeOut", easeJson(key.easeOut)}};
}

json layerSummary(const core::Project& project, core::ObjectId comp, const core::Layer& layer) {
    return json{{"id", layer.id.value},
                {"name", layer.name},
                {"kind", core::layerKindName(layer.kind)},
                {"index", project.layerIndex(comp, layer.id)}};
}

// The index is the position of the held type in core::Value, as rendererProperties passes it, so
// these cases must follow the order of its alternatives. Index 0 and unlisted ones read as
// "number".
std::string_view typeName(std::size_t valueIndex) {
    switch (valueIndex) {
        case 1: return "point";
        case 2: return "color";
        case 3: return "boolean";
        case 4: return "menu";
        case 5: return "text";
        case 6: return "path";
        default: return "number";
    }
}

std::string_view itemType(const core::Item& item) {
    if (std::holds_alternative<core::CompData>(item.data)) return "comp";
    if (const auto* footage = std::get_if<core::FootageData>(&item.data)) {
        // Tested before the video flag, so footage marked as sound only is "audio" whatever that
        // flag says.
        if (footage->audioOnly) return "audio";
        return footage->video ? "video" : "image";
    }
    if (std::holds_alternative<core::SolidData>(item.data)) return "solid";
    return "folder";
}

// Uses the words interpolationFrom accepts, so what a script reads from a key can be written back.
std::string_view interpolationName(core::Interpolation interpolation) {
    switch (interpolation) {
        case core::Interpolation::Hold: return "hold";
        case core::Interpolation::Bezier: return "bezier";
        default: return "linear";
    }
}

// The order matters: byName casts the position of a name straight to core::LightType, so a name
// moved here would create a different light.
const std::vector<std::string>& lightTypeNames() {
    static const std::vector<std::string> names{"Directional", "Spot", "Point", "Environment"};
    return names;
}

}  // namespace oxle::script::detail
