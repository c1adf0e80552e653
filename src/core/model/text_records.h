// The text records that scene layers hold: a text layer's evaluated style,
// the measuring and glyph-layout results, the split of a text into letters,
// words and lines, and the animated state of one character. Positions in a
// text are byte offsets into its UTF-8 string. Plain values; TextUnits is
// shared read-only between threads through a shared pointer.
#pragma once

#include "core/model/project.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::core {

// A text layer's evaluated text and style; the defaults are what a text
// layer shows when nothing is set.
struct TextStyle {
    // A font to blend towards.
    struct Morph {
        std::string font;
        std::string style;
        double progress = 1;  // 0 < progress <= 1

        bool operator==(const Morph&) const = default;
    };

    std::string text;  // "\n" separates lines
    std::string font = "Arial";
    std::string style = "Regular";
    double size = 96;          // pixels
    double tracking = 0;       // thousandths of the size
    double lineSpacing = 100;  // per cent of the normal line height
    std::int64_t align = 1;    // 0 left, 1 centre, 2 right
    std::vector<StyleRun> charStyles;
    std::vector<Morph> morphs;
    bool tabularDigits = false;  // digits share one common width
    std::string widestText;      // the widest text a timer can show; empty unless tabularDigits

    bool operator==(const TextStyle&) const = default;
};

// The measuring result. The text block is ascent + descent +
// lineHeight * (lines - 1) high.
struct TextMetrics {
    double width = 0;  // the widest line
    double ascent = 0;
    double descent = 0;
    double lineHeight = 0;  // distance between baselines
    std::int32_t lines = 0;

    bool operator==(const TextMetrics&) const = default;
};

// One laid-out glyph, in the coordinates of the text block.
struct GlyphBox {
    std::int64_t index = 0;  // byte offset of the character cluster it draws
    double x = 0;            // pen position
    double advance = 0;
    double baseline = 0;  // y of the baseline
    double left = 0;      // ink bounds, already offset by (x, baseline)
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool inked = false;  // the ink bounds are not empty; false for spaces

    bool operator==(const GlyphBox&) const = default;
};

namespace oxta {

// One character of a text, line breaks excluded.
struct UnitChar {
    std::uint64_t offset = 0;  // byte offset in the UTF-8 text
    bool space = false;        // a space or a tab
    std::int32_t word = -1;    // index of its word; -1 for a space or tab
    std::int32_t line = 0;     // index of its line

    bool operator==(const UnitChar&) const = default;
};

// A text split into characters, words and lines. "Letters" are characters
// other than space, tab and line breaks. A default TextUnits is the split of
// an empty text.
struct TextUnits {
    std::vector<UnitChar> chars;
    std::uint32_t words = 0;
    std::uint32_t lines = 1;                  // at least 1
    std::vector<std::int32_t> wordStarts;     // letters before each word
    std::vector<std::int32_t> lineStarts{0};  // letters before each line; starts with 0

    bool operator==(const TextUnits&) const = default;
};

// The animated state of one character, at rest by default.
struct CharState {
    double opacity = 1;  // multiplies the character's opacity
    double x = 0;        // offsets in the text layer's own pixels (y downwards)
    double y = 0;
    double z = 0;
    double size = 1;  // scale factor
    double rotX = 0;  // degrees
    double rotY = 0;
    double rotZ = 0;
    Color color;  // the fill colour
    double blur = 0;

    // True when anything but the colour differs from rest.
    bool changed() const {
        return opacity != 1 || x != 0 || y != 0 || z != 0 || size != 1 || rotX != 0 || rotY != 0 || rotZ != 0 ||
               blur != 0;
    }

    bool operator==(const CharState&) const = default;
};

}  // namespace oxta

}  // namespace oxle::core
