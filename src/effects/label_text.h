// The records of label text that effects draw: the font a label asks for
// and the coverage mask that comes back. The font library fills them
// through the label hooks (see setTextRaster); they live here so that the
// effects need nothing of the library above them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::effects {

// The font of a label; an empty family means "Arial", an empty style "Regular".
struct TextFont {
    std::string family;
    std::string style;
};

// A rasterised label: the mask's pixel origin relative to the label's top
// left (top of the first line at y = 0, pen start at x = 0), its size, the
// label's advance width and the coverage, 0 to 1, row by row from the top.
struct TextMask {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float advance = 0;
    std::vector<float> coverage;
};

}  // namespace oxle::effects
