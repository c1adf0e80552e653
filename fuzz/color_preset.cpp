// Colour preset files: read, write, read again to the same text.
#include "fuzz_main.h"

#include "core/file/color_preset_json.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    oxle::fuzz::refusing([&] {
        const oxle::core::ColorPreset preset = oxle::core::colorPresetFromJson(oxle::fuzz::text(data, size));
        const std::string saved = oxle::core::colorPresetToJson(preset);
        oxle::fuzz::check(oxle::core::colorPresetToJson(oxle::core::colorPresetFromJson(saved)) == saved);
    });
    return 0;
}
