// SVG shapes: any text is read or refused with an error, never more.
#include "fuzz_main.h"

#include "core/file/svg_reader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error;
    (void)oxle::core::svg::readSvgText(oxle::fuzz::text(data, size), &error);
    return 0;
}
