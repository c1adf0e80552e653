// The commands of saved looks and saved layer sets: listing the host's
// folders, saving a layer's look or chosen layers of a composition under a
// name, and putting a saved look onto layers or a saved set into a
// composition. A name is a file name in the host's folder, so names that
// would reach outside it are refused.
#include "script/api/added_commands.h"

#include "base/ascii.h"
#include "base/atomic_write.h"
#include "base/utf8.h"
#include "core/document/document.h"
#include "core/file/color_preset.h"
#include "core/file/color_preset_json.h"
#include "core/file/layer_set.h"
#include "script/api/host.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace oxle::script::detail {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLookExtension = ".oxlook";
constexpr std::string_view kLayerSetExtension = ".oxlayers";

// One folder of saved things of a kind, each a file named after its name.
struct Shelf {
    std::string_view what;       // "look" or "layer set", as refusals name one
    std::string_view command;    // the command that lists them
    std::string_view extension;  // of the files
    std::string folder;          // empty when the host keeps none
};

Shelf looks(Api& api) { return {"look", "looks.list", kLookExtension, hostOf(api).looksFolder()}; }
Shelf layerSets(Api& api) { return {"layer set", "layerSets.list", kLayerSetExtension, hostOf(api).layerSetsFolder()}; }

// A name that stays a plain file name inside the folder: no slashes, no
// control characters, no leading dot (which also rules out "." and ".."),
// and valid UTF-8 so it can travel back to scripts.
bool plainFileName(std::string_view name) {
    if (name.empty() || name.front() == '.' || !base::isValidUtf8(name)) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

std::string nameArg(const Shelf& shelf, const json& args) {
    const std::string name = str(args, "name");
    if (name.empty()) fail("a " + std::string(shelf.what) + " needs a name");
    if (!plainFileName(name)) {
        fail(inQuotes(name) + " can't name a " + std::string(shelf.what) + " (no slashes, no leading dot)");
    }
    return name;
}

fs::path folderOf(const Shelf& shelf) {
    if (shelf.folder.empty()) fail("saved " + std::string(shelf.what) + "s aren't available here");
    return fs::path(shelf.folder);
}

fs::path fileOf(const Shelf& shelf, const std::string& name) {
    return folderOf(shelf) / (name + std::string(shelf.extension));
}

// The names of the folder's files of the shelf's kind, sorted without regard
// to case; a folder that doesn't exist holds none.
json namesOn(const Shelf& shelf) {
    std::vector<std::string> names;
    std::error_code failed;
    if (!shelf.folder.empty()) {
        for (fs::directory_iterator it(fs::path(shelf.folder), failed), end; !failed && it != end;
             it.increment(failed)) {
            const std::string file = it->path().filename().string();
            if (!file.ends_with(shelf.extension) || !it->is_regular_file(failed)) continue;
            std::string name = file.substr(0, file.size() - shelf.extension.size());
            if (plainFileName(name)) names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = base::lowerAscii(a);
        const std::string lb = base::lowerAscii(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}

// Writes the text as the named file of the shelf, replacing an older one
// whole; returns the file's path.
std::string store(const Shelf& shelf, const std::string& name, std::string_view text) {
    const fs::path folder = folderOf(shelf);
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) fail("can't make the folder " + folder.string() + " (" + failed.message() + ")");
    const std::string path = fileOf(shelf, name).string();
    std::string error;
    if (!base::replaceFile(path, text, &error)) fail(error);
    return path;
}

std::string fetch(const Shelf& shelf, const std::string& name) {
    const fs::path file = fileOf(shelf, name);
    std::error_code failed;
    if (!fs::is_regular_file(file, failed)) {
        fail("no saved " + std::string(shelf.what) + " " + inQuotes(name) + " - " + std::string(shelf.command) +
             " has them");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("can't read " + file.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("can't read " + file.string());
    return text;
}

// The file's content read by the codec; its refusal names the saved thing.
template <class Read>
auto decoded(const Shelf& shelf, const std::string& name, Read read) {
    const std::string text = fetch(shelf, name);
    try {
        return read(text);
    } catch (const std::exception& e) {
        fail("the " + std::string(shelf.what) + " " + inQuotes(name) + " can't be read: " + e.what());
    }
}

void requireLookHolder(const core::Project& project, const core::Layer& layer) {
    if (!core::canHoldColorPreset(project, layer)) {
        fail(inQuotes(layer.name) + " can't hold a look (video, image and adjustment layers can)");
    }
}

json looksList(Api& api, const json&) { return namesOn(looks(api)); }

json looksSave(Api& api, const json& args) {
    const core::Project& project = documentOf(api).project;
    const core::Layer& layer = layerOf(project, id(args, "comp"), id(args, "layer"));
    const Shelf shelf = looks(api);
    const std::string name = nameArg(shelf, args);
    requireLookHolder(project, layer);
    return store(shelf, name, core::colorPresetToJson(core::makeColorPreset(layer)));
}

json looksApply(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    const std::vector<core::ObjectId> layers = layersArg(document.project, comp, args);
    const Shelf shelf = looks(api);
    const std::string name = nameArg(shelf, args);
    for (const core::ObjectId each : layers) requireLookHolder(document.project, layerOf(document.project, comp, each));
    const core::ColorPreset look = decoded(shelf, name, core::colorPresetFromJson);
    return document.applyColorPreset(comp, layers, look);
}

json layerSetsList(Api& api, const json&) { return namesOn(layerSets(api)); }

json layerSetsSave(Api& api, const json& args) {
    const core::Project& project = documentOf(api).project;
    const core::ObjectId comp = id(args, "comp");
    const std::vector<core::ObjectId> layers = layersArg(project, comp, args);
    const Shelf shelf = layerSets(api);
    const std::string name = nameArg(shelf, args);
    return store(shelf, name, core::layerSetToJson(core::makeLayerSet(project, comp, layers)));
}

json layerSetsInsert(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    compOf(document.project, comp);
    const Shelf shelf = layerSets(api);
    const std::string name = nameArg(shelf, args);
    const std::int32_t index = int32Of(num(args, "index", 0));
    const core::LayerSet set = decoded(shelf, name, core::layerSetFromJson);
    if (core::layerSetLayers(set).empty()) fail("the layer set " + inQuotes(name) + " holds no layers");
    json ids = json::array();
    for (const core::ObjectId layer : document.insertLayerSet(comp, set, index)) ids.push_back(layer.value);
    if (ids.empty()) fail("couldn't insert the layer set");
    return ids;
}

}  // namespace

void registerSavedCommands(CommandMap& map) {
    map["looks.list"] = looksList;
    map["looks.save"] = looksSave;
    map["looks.apply"] = looksApply;
    map["layerSets.list"] = layerSetsList;
    map["layerSets.save"] = layerSetsSave;
    map["layerSets.insert"] = layerSetsInsert;
}

}  // namespace oxle::script::detail
