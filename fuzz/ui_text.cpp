// The painter's text and path preparation: UTF-8 repair and the SVG path
// parser, on any bytes. Repaired text is valid and keeps valid text as it is;
// a path either parses or is empty.
#include "fuzz_main.h"
#include "ui/svg_path.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle;
    const std::string_view input = fuzz::text(data, size);
    const std::string repaired = base::repairUtf8(input);
    fuzz::check(base::isValidUtf8(repaired));
    fuzz::check(base::isValidUtf8(input) == (repaired == input));
    std::size_t i = 0;
    while (i < repaired.size()) base::nextCodePoint(repaired, i);
    fuzz::check(i == repaired.size());
    std::string error;
    const ui::Path path = ui::parseSvgPath(input, &error);
    fuzz::check(path.empty() || error.empty());
    return 0;
}
