#include "core/file/color_preset_json.h"

#include "core/file/grade_json.h"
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
    // Written as the layer codec writes them on a layer.
    return jsonText(
        [&](JsonWriter& out) {
            out.beginObject();
            out.key("effects");
            writeEffects(out, preset.effects);
            out.member("format", kPresetFormat);
            out.member("formatVersion", kFileFormatVersion);
            if (preset.grade) {
                out.key("grade");
                writeGrade(out, *preset.grade);
            }
            out.endObject();
        },
        true);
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
    } catch (const json::exception& e) { throw std::runtime_error(std::string("malformed CC: ") + e.what()); }
    ColorPreset preset;
    if (layer.grade) preset.grade = std::move(*layer.grade);
    preset.effects = std::move(layer.effects);
    return preset;
}

}  // namespace oxle::core
