// JSON form of one project item (a composition, footage, a solid or a
// folder), and the compact one-line item text the scripting engine records
// items in. A composition's layers go through the layer codec; a reader of a
// file that kept the renderer settings on a layer moves them to the
// composition. Pure functions; the reader consults the effect catalogue.
#pragma once

#include "core/file/json_writer.h"
#include "core/model/project.h"

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// The item object: "id", "name", "parent", "type" and, except for a folder,
// the data object under "comp", "footage" or "solid".
nlohmann::json itemToJson(const Item& item);

// The absolute footage paths a saved project keeps beside relative ones:
// each is written ("absPath", "absProxy") when it is not empty and differs
// from the path the footage object holds.
struct FootageAbsolutes {
    std::string_view path;
    std::string_view proxy;
};

void writeItem(JsonWriter& out, const Item& item, FootageAbsolutes absolutes = {});

// A new item read from an item object. An unknown "type" throws
// std::runtime_error "unknown item type: " and the type text; missing
// required keys and values of the wrong JSON type throw the JSON library's
// exceptions; the layer and value readers' own errors pass through.
Item itemFromJson(const nlohmann::json& json);

// A composition's layers read one at a time apart from the item object, as a
// project file streams in: the layers read so far and the error of the first
// one that failed (the layers after it are not read).
struct ReadLayers {
    std::vector<Layer> layers;
    std::exception_ptr failure;
};

// itemFromJson, with the composition's layers taken from `layers` where the
// object's "layers" member is read. That member must still be an array, and
// it still gives the renderer settings of older files, so the caller keeps
// there each layer's contents those settings are taken from.
Item itemFromJson(const nlohmann::json& json, ReadLayers& layers);

// What that member keeps of one layer object for the renderer settings of
// older files: the layer reduced to the contents they are read from, or null
// when none bear on them. `found` turns true once the layer holds such
// settings; the layers after it need keep nothing.
nlohmann::json oldRendererSource(const nlohmann::json& layer, bool& found);

// The item object as compact text, keys in ascending byte order, UTF-8 kept
// as it is. A string that is not valid UTF-8 throws the JSON library's error.
std::string itemToJsonText(const Item& item);

// Parses strict JSON (no comments) and reads an item from it. Every JSON
// library error becomes std::runtime_error "invalid item: " and the
// library's message; the reader's own errors pass through unchanged.
Item itemFromJsonText(std::string_view text);

}  // namespace oxle::core
