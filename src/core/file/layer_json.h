// JSON form of one layer with its effect instances and character style runs.
// The reader rebuilds the layer from what a new layer of its kind has (its
// default contents, transform and material, the catalogue's parameters of each
// effect) and lays the saved properties onto that by match name; fixed upgrade
// rules bring properties of older files into their current form. An effect the
// catalogue does not know keeps its saved parameters and label whole.
// Both functions keep no state; the reader consults the effect catalogue, so
// plug-in effects must be registered before a project is read.
#pragma once

#include "core/file/json_writer.h"
#include "core/model/project.h"

#include <nlohmann/json_fwd.hpp>

namespace oxle::core {

// The layer object: twenty-one members always ("id" ... "effects"), the
// others only while they hold something (a fade, a grade, a text animator,
// style runs, spoken words, physics on, a joint line, a retime span).
nlohmann::json layerToJson(const Layer& layer);
void writeLayer(JsonWriter& out, const Layer& layer);

// An array of effect objects, as the layer object holds them under "effects".
void writeEffects(JsonWriter& out, const std::vector<EffectInstance>& effects);

// A new layer read from a layer object. An unknown "kind" text throws
// std::runtime_error "unknown layer kind"; missing required members ("id",
// "transform", an effect's "id", "effect" and "params") and members of the
// wrong JSON type throw the JSON library's exceptions; the property and value
// readers' own errors pass through.
Layer layerFromJson(const nlohmann::json& json);

}  // namespace oxle::core
