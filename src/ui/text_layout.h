// One line of unshaped UI text: glyphs by the font's character map and their
// advances, split into runs by typeface where characters fall back to system
// fonts. Invalid UTF-8 is repaired first (bad bytes become U+FFFD).
// Thread rule: safe on any thread once initFonts has run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.h"

namespace oxle::ui {

struct TextRun {
    SizedFont font;  // the role's font switched to the run's typeface
    std::vector<std::uint32_t> glyphs;
    std::vector<float> offsets;  // x of each glyph from the run's start
    float x = 0;                 // start of the run from the text's start
    float width = 0;
};

std::vector<TextRun> layoutText(std::string_view text, const SizedFont& font);

// The same layout, kept: panels paint the same labels every frame, so the
// last few thousand layouts of this thread are remembered by typeface, size
// and text. The reference stays valid until the next call on this thread.
const std::vector<TextRun>& keptLayout(std::string_view text, const SizedFont& font);

// The width of the text in the role's font, with fallback.
float measureText(std::string_view text, Font role);

// The width of the text's first b bytes for every b, from one layout of the
// whole text (unshaped, so a prefix measures the same): entry b at a
// character boundary is measureText of that prefix, and inside a character
// it repeats the width before the character. text.size() + 1 entries.
std::vector<float> prefixWidths(std::string_view text, Font role);

// The text when it fits in maxWidth; else its longest prefix, cut at a
// character boundary, that fits with "…" after it, or "…" alone. Linear in
// the text's length, the layouts kept between calls.
std::string elideText(std::string_view text, Font role, float maxWidth);

}  // namespace oxle::ui
