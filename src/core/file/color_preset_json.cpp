#include "core/file/color_preset_json.h"

#include "core/file/layer_json.h"
#include "core/file/project_file.h"
#include "core/file/value_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace oxle::core {

using nlohmann::json;

namespace {

constexpr std::string_view kPresetFormat = "oxle-zenthary-cc";
constexpr std::string_view kPresetKind = "CC";

// The effects and the grade travel through the layer codec on a layer that
// holds nothing else, so they are stored and read as a layer's are.
Layer scratchLayer() {
    Layer layer;
    layer.kind = LayerKind::Solid;
    return layer;
}

}  // namespace

std::string colorPresetToJson(const ColorPreset& preset) {
    Layer layer = scratchLayer();
    layer.grade = preset.grade;
    layer.effects = preset.effects;
    json written = layerToJson(layer);

    json file{{"effects", std::move(written.at("effects"))},
              {"format", kPresetFormat},
              {"formatVersion", kFileFormatVersion}};
    if (const auto grade = written.find("grade"); grade != written.end()) file["grade"] = std::move(*grade);
    return jsonFileText(file);
}

ColorPreset colorPresetFromJson(std::string_view text) {
    const json file = parseChecked(text, kPresetFormat, kPresetKind);
    json object = layerToJson(scratchLayer());
    Layer layer;
    try {
        object["effects"] = file.value("effects", json::array());
        if (const auto grade = file.find("grade"); grade != file.end()) {
            // The layer reader passes over a grade that is not an object; in
            // a preset it is the look itself, so it must not vanish quietly.
            expectObject(*grade);
            object["grade"] = *grade;
        }
        layer = layerFromJson(object);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("malformed CC: ") + e.what());
    }
    ColorPreset preset;
    preset.grade = std::move(layer.grade);
    preset.effects = std::move(layer.effects);
    return preset;
}

}  // namespace oxle::core
