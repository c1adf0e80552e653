// Text wrapped to a width, as dialogs, notes and the status line show it.
#include "ui/inline_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

#include "ui/fonts.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

TEST(WrapText, BreaksAtLineBreaksSpacesAndWhereAWordStopsFitting) {
    std::string error;
    ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    const float advance = measureText("0", Font::MonoSmall);
    ASSERT_GT(advance, 0);
    ASSERT_FLOAT_EQ(measureText("0123456789", Font::MonoSmall), 10 * advance);
    const float ten = 10 * advance + 0.01f;  // ten characters to a line
    const std::string e = "\xC3\xA9";        // é
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {""}},
        {"short", {"short"}},
        {"one\ntwo", {"one", "two"}},
        {"ends\n", {"ends", ""}},
        {"\n\n", {"", "", ""}},
        {"abcdefghijklmnopqrstuvwxy", {"abcdefghij", "klmnopqrst", "uvwxy"}},
        {"fits here and more", {"fits here", "and more"}},
        {"ab abcdefghijklmno", {"ab", "abcdefghij", "klmno"}},
        {"0123456789 next", {"0123456789", "next"}},
        {"0123456789  two", {"0123456789", " two"}},
        {"abcdefghi" + e + "xyz", {"abcdefghi" + e, "xyz"}},
        {"abcdefghij" + e + e, {"abcdefghij", e + e}},
        {"line one\nabcdefghijkl", {"line one", "abcdefghij", "kl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrapText(c.text, Font::MonoSmall, ten), c.lines);
    }
    // Narrower than one character: one whole character to a line.
    EXPECT_EQ(wrapText("a" + e + "b", Font::MonoSmall, 1), (std::vector<std::string>{"a", e, "b"}));
    EXPECT_EQ(wrapText(e, Font::MonoSmall, 1), (std::vector<std::string>{e}));

    // A long text is wrapped whole, ten characters a line, whatever its length.
    std::string longName;
    for (int i = 0; i < 20000; ++i) longName += static_cast<char>('a' + i % 26);
    const std::vector<std::string> lines = wrapText(longName, Font::MonoSmall, ten);
    ASSERT_EQ(lines.size(), 2000u);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), 10u);
        joined += line;
    }
    EXPECT_EQ(joined, longName);
}

// Wrapping one line as plainly as it can be done: every prefix measured
// afresh, from the whole line down, until one fits.
std::vector<std::string> wrapOneAtATime(std::string_view piece, Font font, float width) {
    const auto start = [&piece](std::size_t i) {
        while (i > 0 && i < piece.size() && base::isUtf8Continuation(piece[i])) --i;
        return i;
    };
    const auto next = [&piece](std::size_t i) {
        ++i;
        while (i < piece.size() && base::isUtf8Continuation(piece[i])) ++i;
        return i;
    };
    std::vector<std::string> lines;
    while (next(0) < piece.size() && measureText(piece, font) > width) {
        std::size_t i = piece.size();
        while (i > next(0) && measureText(piece.substr(0, i), font) > width) i = start(i - 1);
        std::size_t cut = i, skip = 0;
        for (std::size_t k = std::min(i, piece.size() - 1); k >= 1; --k) {
            if (piece[k] == ' ') {
                cut = k;
                skip = 1;
                break;
            }
        }
        lines.emplace_back(piece.substr(0, cut));
        piece.remove_prefix(cut + skip);
    }
    lines.emplace_back(piece);
    return lines;
}

TEST(WrapText, LongLinesBreakWhereMeasuringEveryPrefixWould) {
    std::string error;
    ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    // Past the first 64 bytes, where the line is looked for in a growing
    // window: words, one long word, and both.
    std::string words, word;
    for (int i = 0; i < 12; ++i) words += (i % 3 ? "plug-in " : "caf\xC3\xA9 ") + std::to_string(i) + " ";
    for (int i = 0; i < 12; ++i) word += i % 4 ? "abcdefgh" : "\xC3\xA9\xC3\xA9";
    struct Case {
        std::string text;
        float width;
    };
    const Case cases[] = {{words, 37.5f},
                          {words, 120},
                          {words, 333},
                          {word, 1},
                          {word, 37.5f},
                          {word, 120},
                          {word, 333},
                          {words + word + words, 120},
                          {words + word + words, 333}};
    for (const Font font : {Font::MonoSmall, Font::Body}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + " " + c.text.substr(0, 20));
            EXPECT_EQ(wrapText(c.text, font, c.width), wrapOneAtATime(c.text, font, c.width));
        }
    }
}

}  // namespace
}  // namespace oxle::ui
