// Materials of 3D layers: a layer's evaluated material turned into the 3D
// engine's materials and slots (lighting switch, glass, emission, material
// presets, the separate edge of extruded layers), and the key texts of the
// material settings that the scene text does not show.
//
// Thread rule: every function touches only its arguments, except
// applyPreset, whose process-wide preset cache locks itself; all are safe on
// the threads that render 3D layers.
#pragma once

#include "core/eval/scene.h"
#include "ox3d/scene.h"

#include <cstddef>
#include <functional>
#include <string>

namespace oxle::render {

// Gives a material the colour, texture or preset of a layer's material.
using MaterialFill = std::function<void(ox3d::Material&, const core::SceneMaterial&)>;

// The sRGB-encoded colour decoded to linear, each component clamped to 0..1
// first; alpha is ignored.
ox3d::vec3 linear(const core::Color& color);
// m made self-lit: its base colour and base texture glow, and it takes no
// light.
ox3d::Material unlit(ox3d::Material m);
// m as the layer's surface: emitting materials glow and light the scene,
// surfaces that take no light are made self-lit, glass always stays lit.
ox3d::Material surface(ox3d::Material m, const core::SceneMaterial& sm, bool lit);
// A slot that uses m unchanged; a glass (without emission) becomes fully
// transparent through the slot, with m's opacity as its coverage.
ox3d::MatSlotCfg directSlot(const ox3d::Material& m, const core::SceneMaterial& sm);
// Overlays sm's material preset (colour, metal, roughness and texture maps)
// on m; nothing happens without a preset or with emission.
void applyPreset(ox3d::Material& m, const core::SceneMaterial& sm);
// Appends face, or, for a layer with its own edge material, the four slots
// of an extruded mesh's surfaces: face, edge, edge, face. An empty fill
// throws std::bad_function_call when the edge is built.
void edgeSlots(ox3d::SceneObject& obj, const ox3d::MatSlotCfg& face, const core::SceneLayer& layer, bool lit,
               double opacity, const MaterialFill& fill);
// Append the preset and emission settings of sm, and the edge material of a
// layer that has one, to a scene key.
void putPreset(std::string& key, const core::SceneMaterial& sm);
void putEdge(std::string& key, const core::SceneLayer& layer);

// The number of preset materials applyPreset holds.
std::size_t presetCacheSize();

}  // namespace oxle::render
