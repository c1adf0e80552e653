/*
 * Turns the plug-ins of an OpenFX binary into plain PluginInfo records, and those records into
 * JSON text and back. describeBinary opens the binary and calls describePlugin for each plug-in,
 * which loads it, copies its descriptor's properties and then makes a short-lived instance to pick
 * up longer menus. A plug-in that fails still gets a record, with the reason in its error. The
 * JSON half pairs each toJson with a read overload, and the member names in the two must stay the
 * same.
 */
#include "ofx/describe.h"

#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "ofx/loading.h"

namespace oxle::ofx {
namespace {

using detail::PropertySet;
using nlohmann::json;

// The frame size, scale and rate handed to the trial instance in instancePass; nothing else here
// uses them.
constexpr int kInstanceWidth = 1920;
constexpr int kInstanceHeight = 1080;
constexpr double kInstanceScale = 1;
constexpr double kInstanceRate = 24;

// A plug-in that does not handle an action replies with the default status, which is no failure.
bool succeeded(int status) { return status == kOfxStatOK || status == kOfxStatReplyDefault; }

std::vector<std::string> texts(const PropertySet& p, std::string_view name) {
    std::vector<std::string> list;
    for (int i = 0; i < p.dimension(name); ++i) list.push_back(p.str(name, i));
    return list;
}

// Only the exact texts "1" and "true" count as support; any other text reads as false.
bool declared(const PropertySet& p, std::string_view name) {
    const std::string value = p.str(name, 0);
    return value == "1" || value == "true";
}

// Any number but 0 is true. The fallback is handed to num, so each caller states what a property
// that was not set means.
bool flag(const PropertySet& p, std::string_view name, double fallback) { return p.num(name, 0, fallback) != 0; }

// Any context other than the two tested, not just the generator one, comes out as "Generator".
std::string contextWord(const std::string& context) {
    if (context == "OfxImageEffectContextFilter") return "Filter";
    if (context == "OfxImageEffectContextGeneral") return "General";
    return "Generator";
}

// Adds to the reason what the plug-in asked for in vain, giving for example "reason; asked for
// suites this host lacks: A B". The lists are read from the loader at the time of the call, and an
// empty one adds nothing.
std::string failure(const std::string& reason) {
    std::string text = reason;
    const std::vector<std::string> suites = detail::missingSuites();
    if (!suites.empty()) {
        text += "; asked for suites this host lacks:";
        for (const std::string& name : suites) text += " " + name;
    }
    const std::vector<std::string> properties = detail::unknownProperties();
    if (!properties.empty()) {
        text += "; asked for properties this host lacks:";
        for (const std::string& name : properties) text += " " + name;
    }
    return text;
}

// A parameter can state normalised coordinates in two ways, by its default's coordinate system or
// by its double type; either is enough.
bool normalised(const PropertySet& p, const std::string& doubleType) {
    return p.str("OfxParamPropDefaultCoordinateSystem", 0) == "OfxParamCoordinatesNormalised" ||
           doubleType == "OfxParamDoubleTypeNormalisedX" || doubleType == "OfxParamDoubleTypeNormalisedY" ||
           doubleType == "OfxParamDoubleTypeNormalisedXY" || doubleType == "OfxParamDoubleTypeNormalisedXYAbsolute";
}

ParamInfo describeParam(const detail::Param& param, const std::map<std::string, std::string>& groupLabels) {
    const PropertySet& p = param.properties;
    ParamInfo info;
    info.name = param.name;
    info.type = param.type;
    info.label = p.str("OfxPropLabel", 0);
    info.hint = p.str("OfxParamPropHint", 0);
    // The parent property holds the group's name, while the record keeps the group's label. A
    // parent that is not in the map leaves the group empty.
    if (const auto group = groupLabels.find(p.str("OfxParamPropParent", 0)); group != groupLabels.end())
        info.group = group->second;
    info.secret = flag(p, "OfxParamPropSecret", 0);
    info.defaults = nums(p, "OfxParamPropDefault");
    // These types have a text default, which the numeric list above cannot carry, so it goes into
    // a field of its own.
    if (param.type == "OfxParamTypeStrChoice" || param.type == "OfxParamTypeString" ||
        param.type == "OfxParamTypeCustom")
        info.defaultText = p.str("OfxParamPropDefault", 0);
    info.min = nums(p, "OfxParamPropMin");
    info.max = nums(p, "OfxParamPropMax");
    info.displayMin = nums(p, "OfxParamPropDisplayMin");
    info.displayMax = nums(p, "OfxParamPropDisplayMax");
    // Read only when the property exists, so that otherwise the field keeps the value ParamInfo
    // starts with.
    if (p.has("OfxParamPropDigits")) info.digits = static_cast<std::int32_t>(p.num("OfxParamPropDigits", 0, 0));
    info.increment = p.num("OfxParamPropIncrement", 0, 0);
    info.options = texts(p, "OfxParamPropChoiceOption");
    info.enumValues = texts(p, "OfxParamPropChoiceEnum");
    const int orderSize = p.dimension("OfxParamPropChoiceOrder");
    // An order is kept only when it has one number for each option. Four options with three order
    // numbers leave choiceOrder empty, so a reader never finds an order that covers part of the
    // menu.
    if (param.type == "OfxParamTypeChoice" && orderSize == static_cast<int>(info.options.size()))
        for (int i = 0; i < orderSize; ++i)
            info.choiceOrder.push_back(static_cast<std::int32_t>(p.num("OfxParamPropChoiceOrder", i, 0)));
    info.doubleType = p.str("OfxParamPropDoubleType", 0);
    // Relies on doubleType having been filled just above.
    info.normalisedDefault = normalised(p, info.doubleType);
    // A parameter that says nothing about animation counts as animating.
    info.animates = flag(p, "OfxParamPropAnimates", 1);
    return info;
}

// Menus and defaults a plug-in settles only once an instance exists. A
// plug-in that refuses the instance keeps what its descriptor gave.
void instancePass(detail::LoadedPlugin& plugin, PluginInfo& info) {
    // Works on a copy of the descriptor, so what the plug-in changes on the instance does not
    // alter the loaded plug-in's own description.
    detail::Effect instance;
    instance.copyFrom(*plugin.contextDescriptor);
    detail::prepareInstance(instance, plugin, kInstanceWidth, kInstanceHeight, kInstanceScale, kInstanceRate);
    // A failed creation leaves no instance to destroy, hence the return without the destroy action
    // at the end.
    if (!succeeded(detail::callAction(plugin, "OfxActionCreateInstance", &instance, nullptr, nullptr))) return;
    const std::map<std::string, detail::Menu> menus = detail::instanceMenus(instance);
    for (ParamInfo& param : info.params) {
        const auto menu = menus.find(param.name);
        // The instance's menu is taken only when it is longer than the described one: 5 options
        // replace 3, but another 3 do not. A parameter skipped here also keeps its described
        // default.
        if (menu == menus.end() || menu->second.options.size() <= param.options.size()) continue;
        // Options, enum values and order are replaced together, since they belong to the same menu
        // and must match entry by entry.
        param.options = menu->second.options;
        param.enumValues = menu->second.enums;
        param.choiceOrder = menu->second.order;
        const detail::Param* value = instance.params.find(param.name);
        if (!value) continue;
        // A string choice keeps its default as text; other menus take the instance's first
        // integer, stored as the only default.
        if (param.type == "OfxParamTypeStrChoice") {
            param.defaultText = value->text;
        } else if (!value->ints.empty()) {
            param.defaults = {static_cast<double>(value->ints.front())};
        }
    }
    // Pairs with the successful creation above. Everything needed from the instance has been
    // copied into info by now, and the status is not looked at because nothing depends on it.
    detail::callAction(plugin, "OfxActionDestroyInstance", &instance, nullptr, nullptr);
}

// Builds the record in stages: identity from the binary's table, then the descriptor's properties,
// clips and parameters, and last the trial instance. A null record leaves id and versions at their
// starting values.
PluginInfo describePlugin(const std::string& path, int index, const OfxPlugin* record) {
    PluginInfo info;
    info.binary = path;
    info.index = index;
    if (record) {
        // A std::string must not be built from a null pointer, so a missing identifier becomes
        // empty text.
        info.id = record->pluginIdentifier ? record->pluginIdentifier : "";
        info.versionMajor = static_cast<std::int32_t>(record->pluginVersionMajor);
        info.versionMinor = static_cast<std::int32_t>(record->pluginVersionMinor);
    }
    std::string reason;
    detail::LoadedPlugin* plugin = detail::loadPlugin(path, index, &reason);
    if (!plugin) {
        // The path, index, id and versions are already filled in, so a plug-in that cannot be
        // loaded can still be told apart in the list.
        info.error = failure(reason);
        return info;
    }
    // Held until the function returns, so it covers the descriptor reads, the actions sent by
    // instancePass and the crash check at the end.
    std::lock_guard lock(plugin->mutex);
    const detail::Effect& effect = *plugin->contextDescriptor;
    const PropertySet& p = effect.properties;
    info.label = p.str("OfxPropLabel", 0);
    if (info.label.empty()) info.label = info.id;
    info.grouping = p.str("OfxImageEffectPluginPropGrouping", 0);
    info.description = p.str("OfxPropPluginDescription", 0);
    info.context = contextWord(plugin->context);
    info.cuda = declared(p, "OfxImageEffectPropCudaRenderSupported");
    info.openCL = declared(p, "OfxImageEffectPropOpenCLRenderSupported");
    info.metal = declared(p, "OfxImageEffectPropMetalRenderSupported");
    // The fallbacks decide what silence means: multi-resolution and tiles count as supported,
    // access to other times does not.
    info.multiResolution = flag(p, "OfxImageEffectPropSupportsMultiResolution", 1);
    info.temporal = flag(p, "OfxImageEffectPropTemporalClipAccess", 0);
    info.tiles = flag(p, "OfxImageEffectPropSupportsTiles", 1);
    for (const auto& clip : effect.clips) {
        // Only the extra inputs are listed; the output and the main "Source" input are left out.
        if (clip->output || clip->name == "Source") continue;
        ClipInfo c;
        c.name = clip->name;
        c.label = clip->properties.str("OfxPropLabel", 0);
        if (c.label.empty()) c.label = c.name;
        c.optional = flag(clip->properties, "OfxImageClipPropOptional", 0);
        c.mask = flag(clip->properties, "OfxImageClipPropIsMask", 0);
        info.clips.push_back(std::move(c));
    }
    // All group labels are gathered before any parameter is described, so a parameter listed ahead
    // of its group still finds the label.
    std::map<std::string, std::string> groupLabels;
    for (const auto& param : effect.params.params)
        if (param->type == "OfxParamTypeGroup") groupLabels[param->name] = param->properties.str("OfxPropLabel", 0);
    for (const auto& param : effect.params.params)
        if (param->type != "OfxParamTypePage" && param->type != "OfxParamTypeGroup")
            info.params.push_back(describeParam(*param, groupLabels));
    // Must follow the loop above, because it updates the entries already in info.params.
    instancePass(*plugin, info);
    // A crash while making the trial instance turns the plug-in off as a
    // crash while describing does.
    if (plugin->crashed) info.error = failure(plugin->crashReport);
    return info;
}

// Members of the JSON form. A member of another JSON type raises the
// library's type error, as reading it with get<> would for most types; the
// checks here also refuse the conversions get<> allows (a bool read as a
// number, a fraction read as an integer).
[[noreturn]] void wrongType(const json& value, const char* wanted) {
    throw json::type_error::create(302, std::string("type must be ") + wanted + ", but is " + value.type_name(),
                                   &value);
}

void read(const json& value, std::string& field) {
    if (!value.is_string()) wrongType(value, "string");
    field = value.get<std::string>();
}

void read(const json& value, bool& field) {
    if (!value.is_boolean()) wrongType(value, "boolean");
    field = value.get<bool>();
}

// Whole numbers are accepted too, so 24 reads as 24.0.
void read(const json& value, double& field) {
    if (!value.is_number()) wrongType(value, "number");
    field = value.get<double>();
}

void read(const json& value, std::int32_t& field) {
    constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
    if (!value.is_number_integer()) wrongType(value, "integer");
    // The library stores integers as signed or unsigned, and each kind is compared in its own type
    // so that no large value wraps before the test. 3000000000 is refused, -5 passes the signed
    // branch, and 1.0 was already refused as not an integer.
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kHighest)
                          : value.get<std::int64_t>() >= kLowest && value.get<std::int64_t>() <= kHighest;
    if (!fits) wrongType(value, "32-bit integer");
    field = static_cast<std::int32_t>(value.get<std::int64_t>());
}

// Declared ahead of the vector template, which must see these overloads where it calls read on its
// elements.
void read(const json& value, ClipInfo& clip);
void read(const json& value, ParamInfo& param);

template <typename T>
void read(const json& value, std::vector<T>& field) {
    if (!value.is_array()) wrongType(value, "array");
    // Clears what the field held, so the array replaces a starting list instead of adding to it.
    // Each element is then added empty and read in place.
    field.clear();
    for (const json& element : value) read(element, field.emplace_back());
}

// A member that is absent leaves the field as it was, so text with fewer members still reads. One
// that is present must have the right type; a null raises the type error.
template <typename T>
void member(const json& object, const char* name, T& field) {
    if (const auto found = object.find(name); found != object.end()) read(*found, field);
}

// Without this check a value that is no object would pass silently: find on it reports nothing
// found, and every field would keep its starting value.
const json& objectOf(const json& value) {
    if (!value.is_object()) wrongType(value, "object");
    return value;
}

void read(const json& value, ClipInfo& clip) {
    const json& o = objectOf(value);
    member(o, "name", clip.name);
    member(o, "label", clip.label);
    member(o, "optional", clip.optional);
    member(o, "mask", clip.mask);
}

// A field added to ParamInfo needs a line here and in its toJson; one without the other is lost on
// the way through JSON.
void read(const json& value, ParamInfo& param) {
    const json& o = objectOf(value);
    member(o, "name", param.name);
    member(o, "type", param.type);
    member(o, "label", param.label);
    member(o, "hint", param.hint);
    member(o, "group", param.group);
    member(o, "secret", param.secret);
    member(o, "defaults", param.defaults);
    member(o, "defaultText", param.defaultText);
    member(o, "min", param.min);
    member(o, "max", param.max);
    member(o, "displayMin", param.displayMin);
    member(o, "displayMax", param.displayMax);
    member(o, "digits", param.digits);
    member(o, "increment", param.increment);
    member(o, "options", param.options);
    member(o, "enumValues", param.enumValues);
    member(o, "choiceOrder", param.choiceOrder);
    member(o, "doubleType", param.doubleType);
    member(o, "normalisedDefault", param.normalisedDefault);
    member(o, "animates", param.animates);
}

void read(const json& value, PluginInfo& plugin) {
    const json& o = objectOf(value);
    member(o, "binary", plugin.binary);
    member(o, "index", plugin.index);
    member(o, "id", plugin.id);
    member(o, "label", plugin.label);
    member(o, "grouping", plugin.grouping);
    member(o, "description", plugin.description);
    member(o, "versionMajor", plugin.versionMajor);
    member(o, "versionMinor", plugin.versionMinor);
    member(o, "context", plugin.context);
    member(o, "cuda", plugin.cuda);
    member(o, "openCL", plugin.openCL);
    member(o, "metal", plugin.metal);
    member(o, "multiResolution", plugin.multiResolution);
    member(o, "temporal", plugin.temporal);
    member(o, "tiles", plugin.tiles);
    // These two go through the vector template, which calls the ParamInfo or ClipInfo overload for
    // each element.
    member(o, "params", plugin.params);
    member(o, "clips", plugin.clips);
    member(o, "error", plugin.error);
}

json toJson(const ClipInfo& clip) {
    // The library takes a braced list made only of pairs that begin with a string as an object,
    // not as an array.
    return {{"name", clip.name}, {"label", clip.label}, {"optional", clip.optional}, {"mask", clip.mask}};
}

json toJson(const ParamInfo& p) {
    return {{"name", p.name},
            {"type", p.type},
            {"label", p.label},
            {"hint", p.hint},
            {"group", p.group},
            {"secret", p.secret},
            {"defaults", p.defaults},
            {"defaultText", p.defaultText},
            {"min", p.min},
            {"max", p.max},
            {"displayMin", p.displayMin},
            {"displayMax", p.displayMax},
            {"digits", p.digits},
            {"increment", p.increment},
            {"options", p.options},
            {"enumValues", p.enumValues},
            {"choiceOrder", p.choiceOrder},
            {"doubleType", p.doubleType},
            {"normalisedDefault", p.normalisedDefault},
            {"animates", p.animates}};
}

json toJson(const PluginInfo& p) {
    // Starts as an explicit array because a plain json value is null: a plug-in without parameters
    // must write [], as null would be refused on reading.
    json params = json::array();
    for (const ParamInfo& param : p.params) params.push_back(toJson(param));
    json clips = json::array();
    for (const ClipInfo& clip : p.clips) clips.push_back(toJson(clip));
    return {{"binary", p.binary},
            {"index", p.index},
            {"id", p.id},
            {"label", p.label},
            {"grouping", p.grouping},
            {"description", p.description},
            {"versionMajor", p.versionMajor},
            {"versionMinor", p.versionMinor},
            {"context", p.context},
            {"cuda", p.cuda},
            {"openCL", p.openCL},
            {"metal", p.metal},
            {"multiResolution", p.multiResolution},
            {"temporal", p.temporal},
            {"tiles", p.tiles},
            {"params", std::move(params)},
            {"clips", std::move(clips)},
            {"error", p.error}};
}

}  // namespace

// Reads each component as a number, with 0 as the fallback; a property of no dimension gives an
// empty list.
std::vector<double> nums(const PropertySet& properties, std::string_view name) {
    std::vector<double> values;
    for (int i = 0; i < properties.dimension(name); ++i) values.push_back(properties.num(name, i, 0));
    return values;
}

std::vector<PluginInfo> describeBinary(const std::string& path, std::string* error) {
    // The host's properties are set up before the binary is opened and its plug-ins are loaded.
    detail::setupHostProperties();
    const detail::Binary& binary = detail::openBinary(path);
    if (!binary.error.empty()) {
        // The caller may pass null for error. It is written only on failure, so an empty list with
        // error untouched means a binary without plug-ins.
        if (error) *error = binary.error;
        return {};
    }
    std::vector<PluginInfo> list;
    // The position in the binary becomes the record's index, and one plug-in's failure does not
    // keep the rest from being described.
    for (std::size_t i = 0; i < binary.plugins.size(); ++i)
        list.push_back(describePlugin(path, static_cast<int>(i), binary.plugins[i]->record));
    return list;
}

std::string pluginsToJson(const std::vector<PluginInfo>& list) {
    json array = json::array();
    for (const PluginInfo& plugin : list) array.push_back(toJson(plugin));
    // One space of indent, with text beyond ASCII written as it is. The strict handler throws on a
    // string that is not valid UTF-8, which a plug-in's label could be, so callers must expect an
    // exception.
    return array.dump(1, ' ', false, json::error_handler_t::strict);
}

std::vector<PluginInfo> pluginsFromJson(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an array and so
    // ends in an empty list. That covers syntax only: an element or member of the wrong type still
    // throws from read.
    const json value = json::parse(text, nullptr, false);
    if (!value.is_array()) return {};
    std::vector<PluginInfo> list;
    for (const json& element : value) read(element, list.emplace_back());
    return list;
}

}  // namespace oxle::ofx
