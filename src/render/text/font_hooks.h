// What the font library answers through the hooks of the layers below it:
// the core's text measurer and glyph layout (installed by
// FontLibrary::install), and the label measure and raster that effects use
// to draw label text (installed with them). Each function locks the
// library's mutex around its shaping only, never while calling back into the
// core. Safe on any thread.
#pragma once

#include "core/model/text_records.h"
#include "effects/label_text.h"
#include "render/text/font_library.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::render {

// The label records are the effects' own.
using TextFont = effects::TextFont;
using TextMask = effects::TextMask;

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

// Sets the effects' label hooks to FontLibrary::get()'s measure and raster;
// the raster hook reports a mask only when it has area.
void installLabelHooks();

}  // namespace oxle::render
