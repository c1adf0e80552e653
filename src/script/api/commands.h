// What every script command shares: the command table, the argument readers,
// the model lookups that refuse with the script's own texts, and the JSON
// forms of times, colours, values, keys and layers. Readers and lookups throw
// Error; a refusal before a command's first edit leaves the document as it
// was. UI thread only, like the commands themselves.
#pragma once

#include "core/model/project.h"
#include "script/api/api.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {
struct Document;
}

namespace oxle::script::detail {

using json = nlohmann::json;

// One command: the Api and the argument object in, the result out.
using Command = std::function<json(Api&, const json&)>;
// Command names compared byte by byte.
using CommandMap = std::map<std::string, Command>;

// The process-wide table, built on first use and never changed afterwards.
const CommandMap& table();

// The command groups, each registering its names into the map; a later
// registration of a name replaces an earlier one.
void registerAppCommands(CommandMap& map);       // app, undo, project items
void registerFootageCommands(CommandMap& map);   // footage replace, relink, proxies
void registerProjectCommands(CommandMap& map);   // save, open, import, create, restore
void registerPropertyCommands(CommandMap& map);  // prop.*
void registerFileCommands(CommandMap& map);      // file.read, file.write, file.exists
void registerCompCommands(CommandMap& map);      // comp.*
void registerLayerCommands(CommandMap& map);     // layer.*
void registerEffectCommands(CommandMap& map);    // effects.list, effect.*
// The second set of commands joins the table in its builder (api.cpp), at
// its marked place.

// The ease handles of new keys when Api::easeNewKeys is set.
constexpr core::EaseHandle kEasyEaseIn{2.0 / 3.0, 1.0};
constexpr core::EaseHandle kEasyEaseOut{1.0 / 3.0, 0.0};

// ---- Small helpers ----

[[noreturn]] void fail(const std::string& text);
void requireOk(bool ok, const std::string& text);
// Seconds to ticks, rounded half away from zero; NaN gives 0, the ends saturate.
core::Time seconds(double s);
// Ticks to seconds, as a JSON float.
double secondsOf(core::Time t);
// A double cut toward zero and saturated at the ends of the type; NaN gives 0.
std::int64_t saturatingInt(double v);
// The same cut to a 32-bit integer.
std::int32_t int32Of(double v);

// How far apart two times are, in ticks, without overflow.
std::uint64_t distance(core::Time a, core::Time b);

// The text in double quotation marks, as refusals name things.
std::string inQuotes(std::string_view text);
// A JSON number as an id: integers as they are (negative ones as 0), reals
// cut toward zero and saturated. Any other value throws the JSON library's
// type error (a boolean reads as 0 or 1, as the library reads it).
core::ObjectId toId(const json& value);

// JSON deeper than this is refused before it is copied or written: both
// recurse once per level.
constexpr std::size_t kMaxNesting = 512;
// The deepest nesting of arrays and objects in a JSON text, brackets inside
// strings ignored.
std::size_t nestingOf(std::string_view text);

// The Api's document and host; an Api without them refuses every command.
core::Document& documentOf(Api& api);
Host& hostOf(Api& api);

// The file rule of a restricted Api, the first step of every command that
// takes a path: refuses a path that Api::fileAllowed does not allow.
void requireFileAllowed(const Api& api, const std::string& path);

// ---- Argument readers: each takes the argument object and a key ----

// Present: the arguments are an object holding the key.
bool present(const json& args, std::string_view key);
double num(const json& args, std::string_view key);
double num(const json& args, std::string_view key, double fallback);
std::string str(const json& args, std::string_view key);
std::string str(const json& args, std::string_view key, std::string fallback);
bool flag(const json& args, std::string_view key);
core::ObjectId id(const json& args, std::string_view key);
// 0 when the key is absent or null.
core::ObjectId idOr(const json& args, std::string_view key);
// The fallback when the key is absent or null.
core::Time timeArg(const json& args, std::string_view key, core::Time fallback);
// "comp", "layer", "effect" and "match", read in this order.
core::PropertyRef refOf(const json& args);

core::Color colorFrom(const json& value);
core::EaseHandle easeFrom(const json& value);
core::Interpolation interpolationFrom(std::string_view text);
core::Value valueFrom(const json& value, core::ValueType type, const std::vector<std::string>& options);

// The index of the first name equal to the text in ASCII lower case; refuses
// with "unknown <what> "<text>" (<names>)".
std::size_t indexByName(const std::vector<std::string>& names, std::string_view text, std::string_view what);
template <typename T>
T byName(const std::vector<std::string>& names, std::string_view text, std::string_view what) {
    return static_cast<T>(indexByName(names, text, what));
}

// ---- Model lookups: a reference into the project, or a refusal ----

const core::Item& itemOf(const core::Project& project, core::ObjectId item);
const core::FootageData& footageOf(const core::Project& project, core::ObjectId item);
const core::CompData& compOf(const core::Project& project, core::ObjectId comp);
const core::Layer& layerOf(const core::Project& project, core::ObjectId comp, core::ObjectId layer);
const core::EffectInstance& effectOf(const core::Layer& layer, core::ObjectId effect);
const core::Property& propertyOf(const core::Project& project, const core::PropertyRef& ref);
// The option names of a menu property; empty when it has none.
std::vector<std::string> menuOf(const core::PropertyRef& ref);

// ---- JSON forms ----

json colorJson(core::Color color);
json easeJson(core::EaseHandle handle);
// The project file's value form.
json valueJson(const core::Value& value);
json keyJson(const core::Keyframe& key);
// {"id", "name", "kind", "index"} of a layer of the composition.
json layerSummary(const core::Project& project, core::ObjectId comp, const core::Layer& layer);
// "number", "point", "color", "boolean", "menu", "text" or "path" by value index.
std::string_view typeName(std::size_t valueIndex);
// "comp", "video", "image", "audio", "solid" or "folder".
std::string_view itemType(const core::Item& item);
std::string_view interpolationName(core::Interpolation interpolation);
// "Directional", "Spot", "Point", "Environment".
const std::vector<std::string>& lightTypeNames();

}  // namespace oxle::script::detail
