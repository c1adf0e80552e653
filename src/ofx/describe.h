// Plain records of the plug-ins of one OpenFX binary, for keeping, caching
// and comparing without loading the plug-in again, and their JSON form.
// Thread rule: describeBinary runs on the one thread of a describe child
// process; the JSON functions are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ofx/host.h"

namespace oxle::ofx {

// One input clip other than the output clip and "Source".
struct ClipInfo {
    std::string name;
    std::string label;  // the name when the plug-in gives none
    bool optional = true;
    bool mask = false;

    bool operator==(const ClipInfo&) const = default;
};

// One parameter (pages and groups are left out).
struct ParamInfo {
    std::string name;
    std::string type;  // the OpenFX type name
    std::string label;
    std::string hint;
    std::string group;  // label of the group it sits in, empty at the top level
    bool secret = false;
    std::vector<double> defaults;
    std::string defaultText;  // of a text or text-choice parameter
    std::vector<double> min;
    std::vector<double> max;
    std::vector<double> displayMin;
    std::vector<double> displayMax;
    std::int32_t digits = -1;  // -1 when the plug-in gives none
    double increment = 0;
    std::vector<std::string> options;
    std::vector<std::string> enumValues;
    std::vector<std::int32_t> choiceOrder;  // empty unless given for every option
    std::string doubleType;
    bool normalisedDefault = false;  // defaults are fractions of the project size
    bool animates = true;

    bool operator==(const ParamInfo&) const = default;
};

// One described plug-in; usable when error is empty.
struct PluginInfo {
    std::string binary;
    std::int32_t index = 0;
    std::string id;
    std::string label;
    std::string grouping;
    std::string description;
    std::int32_t versionMajor = 0;
    std::int32_t versionMinor = 0;
    std::string context;  // "Filter", "General" or "Generator"; empty when it did not load
    bool cuda = false;
    bool openCL = false;
    bool metal = false;
    bool multiResolution = true;
    bool temporal = false;
    bool tiles = false;
    std::vector<ParamInfo> params;
    std::vector<ClipInfo> clips;
    std::string error;

    bool operator==(const PluginInfo&) const = default;
};

// One record per plug-in index of the binary at path, in index order; a
// plug-in that cannot be used is listed with its error. When the binary
// itself cannot be used the list is empty and error gets the reason.
std::vector<PluginInfo> describeBinary(const std::string& path, std::string* error = nullptr);

// The JSON array of the list. Raises nlohmann-json's type error for a text
// that is not valid UTF-8.
std::string pluginsToJson(const std::vector<PluginInfo>& list);
// The list read from such a text: empty for text that is not JSON or not an
// array; missing members take their defaults. A member of the wrong type, or
// an element that is not an object, raises nlohmann-json's type error.
std::vector<PluginInfo> pluginsFromJson(std::string_view text);

// Every value of a property as doubles; texts and pointers read as 0.
std::vector<double> nums(const detail::PropertySet& properties, std::string_view name);

}  // namespace oxle::ofx
