// Saved layer sets (".oxlayers"): chosen layers of one composition carried
// out of a project together with every item they show, directly or through
// nested compositions, and the file form of such a set. Ids inside a set are
// those of the source project; the document renumbers them on insertion.
// Pure functions; the reader consults the effect catalogue, so plug-in
// effects must be registered before a set is read.
#pragma once

#include "core/model/project.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

struct LayerSet {
    Project project;  // the set's composition first, then the items its layers need
    ObjectId comp;    // the set's composition within `project`; 0 in an empty set

    bool operator==(const LayerSet&) const = default;
};

// A set of the listed layers of the composition, in the composition's order
// (top first). References to layers outside the set become 0; the items the
// layers show come along at the top level, folders left out. A composition
// that does not exist gives an empty set.
LayerSet makeLayerSet(const Project& project, ObjectId comp, const std::vector<ObjectId>& layers);

// The file text: "comp", "format" "oxle-zenthary-layers", "formatVersion" 2,
// "items" in the project file's item form and "nextId"; footage paths as the
// items hold them.
std::string layerSetToJson(const LayerSet& set);

// A set read from a file text. Throws std::runtime_error with the envelope's
// messages (kind word "saved layer file"), the project reader's messages, and
// "malformed saved layer file: no layers" when "comp" names no composition
// of the set; a "comp" that is not a number throws the JSON library's error.
LayerSet layerSetFromJson(std::string_view text);

// The layers of the set's composition, top first; empty when `comp` names no
// composition of the set. Valid while the set is unchanged.
std::span<const Layer> layerSetLayers(const LayerSet& set);

// The footage paths of the set in item order, each distinct text once.
std::vector<std::string> layerSetMedia(const LayerSet& set);

}  // namespace oxle::core
