/*
 * Cuts chosen layers of a composition out into a small project of their own, and turns that
 * project into file text and back. The set is built by filtering a copy of the composition,
 * clearing links to layers left behind, then collecting the items the remaining layers reach.
 * Writing and reading go through the project file's envelope under a different format name, so
 * project upgrades apply to sets as well.
 */
#include "core/file/layer_set.h"

#include "core/eval/layer_references.h"
#include "core/file/project_file.h"
#include "core/file/value_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace oxle::core {

using nlohmann::json;

namespace {

constexpr std::string_view kSetFormat = "oxle-zenthary-layers";
constexpr std::string_view kSetKind = "saved layer file";

bool listed(const std::vector<ObjectId>& ids, ObjectId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The ids of every item the layers show, directly or through nested
// compositions of the project, each once; `own` (the set's composition) is
// never one of them.
std::unordered_set<ObjectId> neededItems(const Project& project, const std::vector<Layer>& layers, ObjectId own) {
    // A work list rather than recursion: with a layer showing composition 7, whose layer shows
    // footage 9, 7 is popped and pushes 9, and the result is {7, 9}.
    std::vector<ObjectId> pending;
    for (const Layer& layer : layers) {
        if (layer.source != ObjectId{}) pending.push_back(layer.source);
    }
    std::unordered_set<ObjectId> needed;
    while (!pending.empty()) {
        const ObjectId id = pending.back();
        pending.pop_back();
        // Marking an id before its layers are followed ends the walk even when compositions show
        // each other, and an item shown twice is followed once.
        if (id == own || !needed.insert(id).second) continue;
        const CompData* nested = project.comp(id);
        if (!nested) continue;
        for (const Layer& layer : nested->layers) {
            if (layer.source != ObjectId{}) pending.push_back(layer.source);
        }
    }
    return needed;
}

}  // namespace

LayerSet makeLayerSet(const Project& project, ObjectId comp, const std::vector<ObjectId>& layers) {
    LayerSet set;
    const Item* source = project.item(comp);
    const CompData* data = project.comp(comp);
    if (!source || !data) return set;

    CompData chosen = *data;
    chosen.layers.clear();
    for (const Layer& layer : data->layers) {
        if (listed(layers, layer.id)) chosen.layers.push_back(layer);
    }
    // All kept ids are gathered before any remapping, since a layer may link to one further down
    // the list.
    std::unordered_set<ObjectId> kept;
    for (const Layer& layer : chosen.layers) kept.insert(layer.id);
    // A chosen layer keeps its links to other chosen layers and loses those
    // to layers that stay behind.
    const LayerIdMap map = [&kept](ObjectId id) { return kept.contains(id) ? id : ObjectId{}; };
    for (Layer& layer : chosen.layers) remapLayerReferences(layer, map);

    // Must run before the next statement moves `chosen` away.
    const std::unordered_set<ObjectId> needed = neededItems(project, chosen.layers, comp);
    set.project.items.push_back(Item{comp, source->name, ObjectId{}, std::move(chosen)});
    for (const Item& item : project.items) {
        if (!needed.contains(item.id) || std::holds_alternative<FolderData>(item.data)) continue;
        Item copy = item;
        // Folders are not carried along, so a kept parent id would name nothing in the set.
        copy.parent = ObjectId{};
        set.project.items.push_back(std::move(copy));
    }
    // Ids are carried over unchanged, so the source's counter goes with them.
    set.project.nextId = project.nextId;
    set.comp = comp;
    return set;
}

std::string layerSetToJson(const LayerSet& set) {
    return jsonText([&](JsonWriter& out) { writeProjectEnvelope(out, set.project, kSetFormat, set.comp); }, true);
}

LayerSet layerSetFromJson(std::string_view text) {
    json file;
    LayerSet set;
    // The envelope is handed back too, because "comp" stands beside the items and is not part of
    // the project.
    set.project = projectFromText(text, kSetFormat, kSetKind, &file);
    if (const auto comp = file.find("comp"); comp != file.end()) {
        set.comp = ObjectId{static_cast<std::uint64_t>(jsonToInt64(*comp))};
    }
    // A missing "comp" leaves the id at 0 and is refused here, as is the text of an empty set.
    if (set.comp == ObjectId{} || !set.project.comp(set.comp))
        throw std::runtime_error("malformed saved layer file: no layers");
    return set;
}

std::span<const Layer> layerSetLayers(const LayerSet& set) {
    const CompData* comp = set.project.comp(set.comp);
    if (!comp) return {};
    return comp->layers;
}

std::vector<std::string> layerSetMedia(const LayerSet& set) {
    std::vector<std::string> paths;
    for (const Item& item : set.project.items) {
        const auto* footage = std::get_if<FootageData>(&item.data);
        // The linear search keeps item order; proxy paths are not listed.
        if (footage && std::find(paths.begin(), paths.end(), footage->path) == paths.end()) {
            paths.push_back(footage->path);
        }
    }
    return paths;
}

}  // namespace oxle::core
