/*
 * Copies a layer's grade and effects into a preset that stands on its own, leaving the layer
 * unchanged.
 */
#include "core/file/color_preset.h"

#include "core/eval/grade_helpers.h"
#include "core/eval/layer_references.h"

namespace oxle::core {

bool canHoldColorPreset(const Project& project, const Layer& layer) { return grade::canGrade(project, layer); }

ColorPreset makeColorPreset(const Layer& layer) {
    ColorPreset preset;
    if (layer.grade) {
        preset.grade = *layer.grade;
        preset.grade->input = "auto";
    }
    // remapLayerReferences works on a layer, so the copied effects sit on a temporary one while
    // their references are cleared.
    Layer holder;
    holder.effects = layer.effects;
    remapLayerReferences(holder, [](ObjectId) { return ObjectId{}; });
    preset.effects = std::move(holder.effects);
    return preset;
}

}  // namespace oxle::core
