// The result of shaping a text style: placed glyphs with their outlines, the
// whole text's outline, its extents and one caret line per text line. Offsets
// are UTF-8 byte offsets into the style's text; text space has x to the right
// from the box's left edge, y down, and the first baseline at y = 0. Results
// are immutable and shared: safe to read on any thread. The shaping itself
// is FontLibrary::shape (font_library.h).
#pragma once

#include "core/model/text_records.h"
#include "render/text/outline.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oxle::render {

struct Glyph {
    Outline path;  // at its run's size, origin at the pen position; empty without ink
    float x = 0;   // pen position in text space
    float y = 0;
    float advance = 0;        // in its run's font, without tracking or digit widening
    std::uint64_t index = 0;  // byte offset of the start of its cluster
    std::int32_t line = 0;
};

struct CaretLine {
    std::uint64_t begin = 0;                              // where the line starts
    std::uint64_t end = 0;                                // where its text ends, before "\r\n" or "\n"
    std::vector<std::pair<std::uint64_t, double>> stops;  // (offset, x), ascending, one at `end`
    double baseline = 0;
    double ascent = 0;
    double descent = 0;
};

struct ShapedText {
    Outline outline;        // every glyph, placed
    double width = 0;       // the widest line, at least the width template's
    double ascent = 0;      // of the first line, positive
    double descent = 0;     // of the last line, positive
    double lineHeight = 0;  // baseline to baseline
    std::int32_t lineCount = 1;
    std::vector<CaretLine> carets;
    std::vector<Glyph> glyphs;  // line by line
};

// True when two character styles shape alike: font, style, size, tracking and
// baseline shift agree (each unset in both, or set and equal); colour is not
// compared.
bool sameShape(const core::CharStyle& a, const core::CharStyle& b);

// The key of the shaped-text cache: every input that changes the shape, and
// nothing else (colours are left out).
std::string shapingKey(const core::TextStyle& style);

}  // namespace oxle::render
