// What the font library answers through the hooks of the layers below it:
// the core's text measurer and glyph layout (installed by
// FontLibrary::install), and the label measure and raster that effects use
// to draw label text. Each function locks the library's mutex around its
// shaping only, never while calling back into the core. Safe on any thread.
#pragma once

#include "core/model/text_records.h"
#include "render/font_library.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::render {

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

// The core's measurer and glyph layout, answered from `library`'s shaping.
core::TextMetrics measureTextWith(FontLibrary& library, const core::TextStyle& style);
std::vector<core::GlyphBox> layoutGlyphsWith(FontLibrary& library, const core::TextStyle& style);

// The style that shapes `text` so that the face's ascent plus descent spans
// `pixelSize` pixels, left aligned.
core::TextStyle labelStyle(FontLibrary& library, const TextFont& font, float pixelSize, std::string_view text);
// The label's advance width.
float measureLabel(FontLibrary& library, const TextFont& font, float pixelSize, std::string_view text);
// Fills `mask` with the label's coverage; false only when the mask's memory
// cannot be had (its origin, size and advance are still set then).
bool rasteriseLabel(FontLibrary& library, const TextFont& font, float pixelSize, std::string_view text, TextMask& mask);

}  // namespace oxle::render
