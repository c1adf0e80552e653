// The material properties of layers in 3D: the default material list of each
// layer kind, the edge material of extruded layers, the per-material slots of
// model layers ("material.slot.<n>.<setting>") with the hook that lists a
// model file's own materials, and the predicates over a layer's material.
//
// Threads: the predicates and name helpers are pure and safe on any thread.
// The model-materials hook is installed once at start-up, before any
// document exists, and then only read, without a lock. addEdgeMaterial and
// setMaterialSlots change the layer they are given; setMaterialSlots calls
// the hook, which reads the model file.
#pragma once

#include "core/model/project.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// A model layer has at most this many material slots (0 to 31).
constexpr int kMaxMaterialSlots = 32;

// One material of a 3D model file, as the model-materials hook reports it.
struct ModelMaterialInfo {
    std::string name;
    Color color;  // the base colour, display-encoded
    double roughness = 0;
    double metallic = 0;

    bool operator==(const ModelMaterialInfo&) const = default;
};

// Lists the materials of a model file; an empty list when it cannot be read.
using ModelMaterialsFn = std::function<std::vector<ModelMaterialInfo>(const std::string& path)>;

// The kind's default material list, built anew.
std::vector<Property> defaultMaterial(LayerKind kind);

// Gives a layer the edge material: "material.separateEdge" just after
// "material.lit" (or first), and the eleven edge records at the end. A layer
// that already holds "material.separateEdge" is left as it is.
void addEdgeMaterial(Layer& layer);

// "material.edge." + setting.
std::string edgeRef(std::string_view setting);
// "material.slot." + slot in decimal + "." + setting.
std::string materialSlotRef(int slot, std::string_view setting);

// True when the name is "material.slot." + one or more decimal digits (a
// number that fits an int) + "." + setting, with slot and setting set; the
// setting views the name. Outputs are untouched otherwise.
bool materialSlotOf(std::string_view name, int& slot, std::string_view& setting);
// "material." + X for "material.edge." + X and for a slot name of setting X;
// any other name unchanged.
std::string materialSlotGlobal(std::string_view name);
// The properties that pick a texture layer: "material.layer", its edge form
// and slot names of the setting "layer".
bool isMaterialSlotLayer(std::string_view name);
// One more than the highest slot number among the layer's material
// properties; 0 when there are none.
int materialSlotCount(const Layer& layer);

// The twelve settings of slot n for one model material; roughness and
// metallic are clamped to 0..1.
std::vector<Property> materialSlotProperties(int slot, const ModelMaterialInfo& material);
// Rebuilds a model layer's slots from the materials of its "model.file":
// one slot per material, at most 32. Other kinds are left as they are.
void setMaterialSlots(Layer& layer);

// Installs or replaces the process-wide model-materials hook. Start-up only.
void setModelMaterials(ModelMaterialsFn fn);
// The hook's answer; empty with no hook or an empty path.
std::vector<ModelMaterialInfo> modelMaterials(const std::string& path);

// Layers whose picture can texture a material: footage that is not sound
// only, compositions and solids.
bool fitsMaterialTexture(const Layer& layer);

// The surface mode at t (0 Color, 1 Layer, 2 Preset) of "material.surface",
// or of its edge form, clamped to 0..2; 0 when missing or not a menu value.
int materialSurface(const Layer& layer, Time t, bool edge);
// The surface is a preset and "material.preset" at t names one.
bool hasMaterialPreset(const Layer& layer, Time t);
// "geometry.depth" at t is a number above 0.
bool hasExtrusion(const Layer& layer, Time t);
// A layer with edges, extruded at t, whose "material.separateEdge" at t is on.
bool separateEdge(const Layer& layer, Time t);
// 3D and carrying an enabled "oxle.emission3d". The time is not used.
bool emissive(const Layer& layer, Time t);
// 3D, not emissive and carrying an enabled "oxle.glass3d". The time is not used.
bool glassy(const Layer& layer, Time t);
// The colour the layer's own surface shows at t: a text's colour, a shape's
// fill (or stroke when the fill is off); white for every other layer.
Color layerSurfaceColor(const Layer& layer, Time t);

}  // namespace oxle::core
