// The layer ids that a layer holds (its parent, matte and link, and every
// property that names a layer) and their rewriting through a mapping, used
// to renumber copies and to clear the references of saved looks.
// Pure functions over the records they are given; safe on any thread.
#pragma once

#include "core/model/project.h"

#include <functional>
#include <string_view>

namespace oxle::core {

using LayerIdMap = std::function<ObjectId(ObjectId)>;

// True for "audio.layer", "track.layer", "polyline.layer",
// "particles.layer" and "proximity.target", and for catalogue parameters
// flagged as layer pickers.
bool isLayerReference(std::string_view match);

// Passes every non-zero layer id the layer holds through the mapping:
// parent, matte and link, then the static and keyed values (integers above
// 0) of every layer-reference property of its transform, contents, material
// and effect parameters, and the same for every modifier setting on any of
// those properties. The source, lineOf and lineEffect are left alone.
void remapLayerReferences(Layer& layer, const LayerIdMap& map);

}  // namespace oxle::core
