/*
 * Shapes short texts with FontLibrary and checks the glyphs, caret lines, width and vertical
 * extents that come back. Most tests share the library from sharedLibrary(), so shaped results
 * stay cached from one test to the next; those that count cache entries, turn shaping off or start
 * threads build a library of their own. Offsets in glyphs, caret stops and style runs are bytes of
 * the UTF-8 text, not characters. Expected distances are mostly worked out from font metrics or
 * from a second shaping of a related text, so few of them are tied to one font file.
 */
#include "render/text/font_library.h"

#include "render/text/font_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace oxle::render {
namespace {

using test::openSans;
using test::sharedLibrary;

// The font's ascent is negative, as y grows downwards, while a shaped text reports a positive one;
// the tests therefore compare against -m.ascent.
FontMetrics openSansMetrics(double size) { return sharedLibrary().typeface("Open Sans", "Regular")->metrics(size); }

// The range is half open and counted in bytes: run(1, 3, s) on "abcd" styles b and c.
core::StyleRun run(std::uint64_t begin, std::uint64_t end, core::CharStyle style) { return {begin, end, style}; }

TEST(TextShape, EmptyTextIsOneEmptyLine) {
    const auto shaped = sharedLibrary().shape(openSans(""));
    const FontMetrics m = openSansMetrics(50);
    EXPECT_EQ(shaped->lineCount, 1);
    EXPECT_TRUE(shaped->glyphs.empty());
    EXPECT_TRUE(shaped->outline.empty());
    EXPECT_EQ(shaped->width, 0);
    EXPECT_DOUBLE_EQ(shaped->ascent, -m.ascent);
    EXPECT_DOUBLE_EQ(shaped->descent, m.descent);
    ASSERT_EQ(shaped->carets.size(), 1u);
    // Even with no glyphs there is one stop, at offset 0 and x 0, so a caret has somewhere to
    // stand.
    EXPECT_EQ(shaped->carets[0].stops, (std::vector<std::pair<std::uint64_t, double>>{{0, 0.0}}));
}

TEST(TextShape, CarriageReturnLineFeedOffsets) {
    const auto shaped = sharedLibrary().shape(openSans("A\r\nB"));
    ASSERT_EQ(shaped->lineCount, 2);
    ASSERT_EQ(shaped->carets.size(), 2u);
    // The bytes are A 0, carriage return 1, line feed 2, B 3. The first line ends before the
    // carriage return, and the second begins after the line feed, so neither break character
    // belongs to a line.
    EXPECT_EQ(shaped->carets[0].begin, 0u);
    EXPECT_EQ(shaped->carets[0].end, 1u);
    EXPECT_EQ(shaped->carets[1].begin, 3u);
    EXPECT_EQ(shaped->carets[1].end, 4u);
    ASSERT_EQ(shaped->glyphs.size(), 2u);  // no glyph for the carriage return
    EXPECT_EQ(shaped->glyphs[1].index, 3u);
    EXPECT_EQ(shaped->glyphs[1].line, 1);
    EXPECT_GT(shaped->glyphs[1].y, 0);
    EXPECT_DOUBLE_EQ(shaped->carets[1].baseline, shaped->glyphs[1].y);
    // One stop before A and one after it; a third would let the caret stand between the two break
    // characters.
    EXPECT_EQ(shaped->carets[0].stops.size(), 2u);
    EXPECT_EQ(shaped->carets[0].stops[1].first, 1u);
}

TEST(TextShape, TrailingLineFeedEndsWithAnEmptyLine) {
    const auto shaped = sharedLibrary().shape(openSans("Ag\n"));
    const FontMetrics m = openSansMetrics(50);
    EXPECT_EQ(shaped->lineCount, 2);
    EXPECT_DOUBLE_EQ(shaped->descent, m.descent);
    // The text is three bytes long, so the empty last line begins and ends at 3, the end of the
    // text.
    EXPECT_EQ(shaped->carets[1].begin, 3u);
    EXPECT_EQ(shaped->carets[1].end, 3u);
    // The first baseline is at y 0, which makes the second one equal to the distance between
    // lines.
    EXPECT_DOUBLE_EQ(shaped->lineHeight, shaped->carets[1].baseline);
    EXPECT_NEAR(shaped->lineHeight, -m.ascent + m.descent + m.leading, 1e-9);
}

TEST(TextShape, TrackingBetweenGlyphsOnly) {
    auto plain = openSans("HI");
    auto tracked = plain;
    tracked.tracking = 100;  // 5 pixels at size 50
    const auto a = sharedLibrary().shape(plain);
    const auto b = sharedLibrary().shape(tracked);
    ASSERT_EQ(b->glyphs.size(), 2u);
    // Tracking counts thousandths of the size: 100 / 1000 * 50 = 5.
    EXPECT_NEAR(b->glyphs[1].x - b->glyphs[0].x, a->glyphs[1].x - a->glyphs[0].x + 5, 1e-4);
    // Two letters have one gap, so the width grows by 5 and not by 10; space added after the last
    // letter would show here and in the last caret stop.
    EXPECT_NEAR(b->width, a->width + 5, 1e-4);
    EXPECT_NEAR(b->carets[0].stops.back().second, b->width, 1e-9);

    auto one = openSans("H");
    const double untracked = sharedLibrary().shape(one)->width;
    one.tracking = 100;
    // A single letter has no gap, so the width must be the very same number.
    EXPECT_DOUBLE_EQ(sharedLibrary().shape(one)->width, untracked);
}

// The fonts Debian installs have equal digits already, so the widening adds
// nothing here; what must hold in any font is that every digit sits centred
// in a cell as wide as the widest digit, and that letters keep their place.
TEST(TextShape, TabularDigitsShareOneCell) {
    auto style = openSans("10");
    style.tabularDigits = true;
    auto other = style;
    other.text = "11";
    const auto ten = sharedLibrary().shape(style);
    const auto eleven = sharedLibrary().shape(other);
    EXPECT_DOUBLE_EQ(ten->width, eleven->width);

    const auto face = sharedLibrary().typeface("Open Sans", "Regular");
    double cell = 0;
    for (char d = '0'; d <= '9'; ++d)
        cell = std::max(cell, face->advance(face->glyphFor(static_cast<char32_t>(d)), 50));
    const Glyph& one = eleven->glyphs[1];
    // The glyph keeps its own advance and is moved inside the cell, so x plus half the advance is
    // its middle. The second cell runs from cell to 2 * cell, with its centre at 1.5 * cell.
    EXPECT_NEAR(one.x + one.advance / 2, cell * 1.5, 1e-3);  // the centre of the second cell

    auto mixed = style;
    mixed.text = "W1";
    const auto w = sharedLibrary().shape(mixed);
    EXPECT_EQ(w->glyphs[0].x, 0);  // a letter is not widened
    // The digit's cell begins where the W ends, and half of the cell's spare width lies to the
    // left of the digit.
    EXPECT_NEAR(w->glyphs[1].x, w->glyphs[0].advance + (cell - w->glyphs[1].advance) / 2, 1e-3);
}

TEST(TextShape, ColourOnlyRunKeepsTheShapingKey) {
    auto plain = openSans("Colour");
    auto coloured = plain;
    core::CharStyle red;
    red.color = core::Color{1, 0, 0, 1};
    coloured.charStyles = {run(1, 3, red)};
    EXPECT_EQ(shapingKey(plain), shapingKey(coloured));
    // These compare pointers, not contents: both styles must get the same cached object. Whoever
    // draws the text therefore has to take the colours from its own style and not from the shaped
    // result.
    EXPECT_EQ(sharedLibrary().shape(plain), sharedLibrary().shape(coloured));
    EXPECT_EQ(sharedLibrary().shape(plain), sharedLibrary().shape(plain));

    auto bigger = plain;
    core::CharStyle big;
    big.size = 60;
    bigger.charStyles = {run(1, 3, big)};
    // A size changes advances and outlines, so it has to be part of the key, or the cache would
    // hand out glyphs of the wrong size.
    EXPECT_NE(shapingKey(plain), shapingKey(bigger));
}

core::CharStyle boldTracked() {
    core::CharStyle s;
    // Only two members are set; the ones left unset are written as lone dashes in the key below.
    s.style = "Bold";
    s.tracking = 50;
    return s;
}

TEST(TextShape, ShapingKeyWritesFixedNumbers) {
    auto style = openSans("x", 96);
    style.charStyles = {run(0, 1, boldTracked())};
    // The literal is cut after many of its separators because a hex escape takes in every hex
    // digit that follows: "\x1f" directly before 96 or Bold would be read as one longer escape.
    // Keep the cuts when changing the expected key.
    EXPECT_EQ(shapingKey(style),
              "x\x1fOpen Sans\x1fRegular\x1f"
              "96.000000\x1f"
              "0.000000\x1f"
              "100.000000\x1f"
              "0\x1b"
              "\x1e"
              "0-1\x1f\x1d\x1f"
              "Bold\x1f-\x1f"
              "50.000000\x1f-");
}

TEST(TextShape, SizeRunRaisesTheLineOnOneBaseline) {
    auto style = openSans("abcd");
    core::CharStyle big;
    big.size = 100;
    style.charStyles = {run(1, 3, big)};
    const auto shaped = sharedLibrary().shape(style);
    // The largest size on the line decides its ascent, here 100 from the two middle letters.
    EXPECT_NEAR(shaped->ascent, -openSansMetrics(100).ascent, 1e-9);
    ASSERT_EQ(shaped->glyphs.size(), 4u);
    for (const Glyph& g : shaped->glyphs) EXPECT_EQ(g.y, 0);
    // Compares b at size 100 with a at size 50. They are different letters, so the factor asked
    // for is 1.5 and not the full 2.
    EXPECT_GT(shaped->glyphs[1].advance, shaped->glyphs[0].advance * 1.5);
}

TEST(TextShape, BaselineShiftRaisesTheRun) {
    auto style = openSans("abc");
    core::CharStyle up;
    up.baselineShift = 10;
    style.charStyles = {run(1, 2, up)};
    const auto shaped = sharedLibrary().shape(style);
    EXPECT_EQ(shaped->glyphs[0].y, 0);
    // Upwards is negative y, so a shift of 10 gives -10.
    EXPECT_EQ(shaped->glyphs[1].y, -10);
    EXPECT_EQ(shaped->glyphs[2].y, 0);
    // The shifted letter does not push the line's ascent up; that still comes from the font size
    // alone.
    EXPECT_DOUBLE_EQ(shaped->ascent, -openSansMetrics(50).ascent);
}

TEST(TextShape, WidthTemplateWidensAndRightAligns) {
    auto style = openSans("1\n22");
    style.widestText = "00000";
    const auto shaped = sharedLibrary().shape(style);
    auto widest = openSans("00000");
    const double templateWidth = sharedLibrary().shape(widest)->width;
    EXPECT_DOUBLE_EQ(shaped->width, templateWidth);
    // "1" and "22" differ in width, yet both lines end at the template's right edge.
    for (const CaretLine& line : shaped->carets) EXPECT_NEAR(line.stops.back().second, templateWidth, 1e-4);
}

TEST(TextShape, CentredLinesShiftByHalfTheDifference) {
    auto style = openSans("HHHH\nH");
    style.align = 1;
    const auto centred = sharedLibrary().shape(style);
    style.align = 0;
    const auto left = sharedLibrary().shape(style);
    const double half = (left->carets[0].stops.back().second - left->carets[1].stops.back().second) / 2;
    // The line feed gets no glyph, so glyphs 0 to 3 are the first line and glyph 4 is the single H
    // of the second.
    EXPECT_NEAR(centred->glyphs[4].x - left->glyphs[4].x, half, 1e-4);
    EXPECT_NEAR(centred->carets[1].stops[0].second - left->carets[1].stops[0].second, half, 1e-4);
    // The widest line sets the width and has nothing to be shifted by.
    EXPECT_EQ(centred->glyphs[0].x, left->glyphs[0].x);
}

TEST(TextShape, FallbackFaceForMissingCharacters) {
    auto& lib = sharedLibrary();
    const auto shaped = lib.shape(openSans("A\xd7\x90"));  // A, Hebrew alef
    ASSERT_EQ(shaped->glyphs.size(), 2u);
    std::shared_ptr<const Typeface> hebrew;
    {
        // The Locked calls below are made with the library's mutex held; shape() was called before
        // this scope and not inside it.
        std::lock_guard lock(lib.mutex());
        // Glyph 0 is what a font gives for a character it does not have, which is why the fallback
        // is needed here.
        EXPECT_EQ(lib.typefaceLocked("Open Sans", "Regular")->glyphFor(0x5D0), 0u);
        hebrew = lib.fallbackLocked(0x5D0, FontStyle{});
        ASSERT_TRUE(hebrew);
        EXPECT_EQ(shaped->glyphs[1].path, hebrew->glyphOutline(hebrew->glyphFor(0x5D0), 50));
    }
    EXPECT_FALSE(shaped->glyphs[1].path.empty());
}

TEST(TextShape, RightToLeftRunKeepsLogicalCaretOrder) {
    const auto shaped = sharedLibrary().shape(openSans("a\xd7\x90\xd7\x91"));  // a, alef, bet
    ASSERT_EQ(shaped->glyphs.size(), 3u);
    // The bytes are a 0, alef 1 and 2, bet 3 and 4. Glyphs are listed from left to right, so the
    // bet at 3 comes before the alef at 1.
    EXPECT_EQ(shaped->glyphs[1].index, 3u);  // bet drawn first inside the run
    EXPECT_EQ(shaped->glyphs[2].index, 1u);
    EXPECT_LT(shaped->glyphs[1].x, shaped->glyphs[2].x);
    const auto& stops = shaped->carets[0].stops;
    // Three characters and the end of the line. Stops are sorted by offset even where their x runs
    // backwards.
    ASSERT_EQ(stops.size(), 4u);
    for (std::size_t i = 1; i < stops.size(); ++i) EXPECT_LT(stops[i - 1].first, stops[i].first);
}

// The characters of one line's glyphs, left to right: each glyph's own
// character, a cluster's further glyphs skipped.
std::string visualOrder(const ShapedText& shaped, const std::string& text, std::int32_t line) {
    std::string out;
    // No glyph can have the text's length as its index, so the first glyph is never taken for a
    // repeat.
    std::uint64_t previous = text.size();
    float x = -1e9f;
    for (const Glyph& g : shaped.glyphs) {
        if (g.line != line || g.index == previous) continue;
        EXPECT_GT(g.x, x) << "glyph at " << g.index << " placed left of the one before it";
        x = g.x;
        previous = g.index;
        // Moves past UTF-8 continuation bytes, those of the form 10xxxxxx, so that a two-byte
        // Hebrew letter is copied whole.
        std::size_t end = g.index + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        out += text.substr(g.index, end - g.index);
    }
    return out;
}

TEST(TextShapeBidi, RunsInVisualOrderAsFribidiGivesThem) {
    // Expected orders from `fribidi --ltr --nomirror --vtol`, characters
    // unshaped (fribidi would print Arabic presentation forms).
    const std::pair<const char*, const char*> cases[] = {
        {"abc שלום 123 עולם def", "abc םלוע 123 םולש def"},
        {"שלום 123 עולם", "םלוע 123 םולש"},
        {"hello مرحبا بكم world", "hello مكب ابحرم world"},
        {"عدد ١٢٣ كتاب", "باتك ١٢٣ ددع"},
        {"1 2 3 אבג 4 5", "1 2 3 5 4 גבא"},
        {"(abc) אבג (דהו)", "(abc) )והד( גבא"},
        {"אבג abc def דהו", "גבא abc def והד"},
        {"מחיר 12.50 ש״ח", "ח״ש 12.50 ריחמ"},
        {"abc אבג ", "abc גבא "},
        {"שלום, world!", "םולש, world!"},
        {"كتاب 2024 سنة and more", "ةنس 2024 باتك and more"},
    };
    // In "1 2 3 אבג 4 5" the numbers after the Hebrew join its right-to-left run and land to its
    // left, 5 before 4, while the digits inside one number, such as 123, keep their order.
    // Brackets are compared as the characters in the text, not as the mirrored shapes drawn.
    for (const auto& [logical, visual] : cases) {
        SCOPED_TRACE(logical);
        core::TextStyle style = openSans(logical);
        style.font = "DejaVu Sans";
        style.style = "Book";
        const auto shaped = sharedLibrary().shape(style);
        EXPECT_EQ(visualOrder(*shaped, style.text, 0), visual);
        const auto& stops = shaped->carets[0].stops;
        for (std::size_t i = 1; i < stops.size(); ++i) EXPECT_LT(stops[i - 1].first, stops[i].first);
    }
}

TEST(TextShapeBidi, OrderHoldsAcrossStyleRunsFacesAndLines) {
    // A size change inside the Hebrew, Hebrew from the fallback face of Open
    // Sans, and a second line ordered on its own.
    core::TextStyle style = openSans("abc שלום 123 עולם def\nעולם abc");
    core::CharStyle bigger;
    bigger.size = 80;
    // Bytes 6 to 15 start after the first Hebrew letter and stop before the 3, so the run cuts
    // through a word and a number. Neither cut may change the order.
    style.charStyles = {run(6, 15, bigger)};  // "לום 12"
    const auto shaped = sharedLibrary().shape(style);
    EXPECT_EQ(visualOrder(*shaped, style.text, 0), "abc םלוע 123 םולש def");
    EXPECT_EQ(visualOrder(*shaped, style.text, 1), "םלוע abc");
    std::size_t glyphsOfLine0 = 0;
    for (const Glyph& g : shaped->glyphs) glyphsOfLine0 += g.line == 0;
    // One glyph for each character, the four spaces included: 3 + 4 + 3 + 4 + 3 letters and digits
    // and 4 spaces.
    EXPECT_EQ(glyphsOfLine0, 21u);
    EXPECT_NEAR(shaped->carets[0].stops.back().second, shaped->width, 1e-6);
}

TEST(TextShape, WithoutShaperLinesHaveMetricsOnly) {
    FontLibrary::Options options = test::builtInFrom(test::kOpenSansFolder);
    options.shaping = false;
    FontLibrary lib(options);
    const auto shaped = lib.shape(openSans("Hello\nyou"));
    EXPECT_TRUE(shaped->glyphs.empty());
    EXPECT_EQ(shaped->width, 0);
    EXPECT_GT(shaped->ascent, 0);
    ASSERT_EQ(shaped->carets.size(), 2u);
    // Without glyphs a line keeps a single stop, at its end offset, 5 for "Hello", and at x 0.
    EXPECT_EQ(shaped->carets[0].stops, (std::vector<std::pair<std::uint64_t, double>>{{5, 0.0}}));
}

TEST(TextShape, OddSizesAndBrokenTextStillShape) {
    for (const double size : {0.0, -5.0, std::nan(""), 1e-9}) {
        const auto shaped = sharedLibrary().shape(openSans("ab", size));
        EXPECT_EQ(shaped->glyphs.size(), 2u);
        // Also fails for NaN, since a comparison with NaN is false.
        EXPECT_GE(shaped->width, 0);
    }
    // The bytes are a, one that never occurs in UTF-8, a two-byte lead without its second byte, a
    // bracket, a line feed and a tab.
    auto broken = openSans(std::string("a\xff\xc3(\n\t", 6));
    core::CharStyle s;
    s.size = 20;
    broken.charStyles = {run(3, 400, s), run(0, 2, s)};  // overlapping and past the end
    const auto shaped = sharedLibrary().shape(broken);
    EXPECT_EQ(shaped->lineCount, 2);
    for (const Glyph& g : shaped->glyphs) EXPECT_LT(g.index, 6u);
}

TEST(TextShapeCache, EmptiedWholesaleAfter512Entries) {
    FontLibrary lib(test::builtInFrom(test::kOpenSansFolder));
    for (int i = 0; i < 512; ++i) lib.shape(openSans("t" + std::to_string(i)));
    EXPECT_EQ(lib.shapedCount(), 512u);
    // A hit, so the count stays at 512.
    const auto kept = lib.shape(openSans("t0"));
    lib.shape(openSans("t512"));  // a miss with 512 entries is simply added
    EXPECT_EQ(lib.shapedCount(), 513u);
    lib.shape(openSans("t513"));  // a miss with 513 empties first
    EXPECT_EQ(lib.shapedCount(), 1u);
    EXPECT_EQ(kept->glyphs.size(), 2u);  // results handed out stay alive
    // Since kept still holds the old result, the new one cannot be at the same address by chance;
    // different pointers prove it was shaped again.
    EXPECT_NE(lib.shape(openSans("t0")), kept);
}

TEST(TextShapeThreads, ShapesFromSeveralThreads) {
    FontLibrary lib(test::builtInFrom(test::kOpenSansFolder));
    std::vector<std::shared_ptr<const ShapedText>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&lib, &seen, t] {
            for (int i = 0; i < 40; ++i) {
                // Eight texts in two styles, asked for over and over, so the threads meet both
                // misses and hits on the same entries.
                auto style = openSans("Shared \xd7\x90 text " + std::to_string(i % 8));
                style.style = (t % 2) ? "Bold" : "Regular";
                lib.carets(style);
                lib.typeface("Open Sans", "Italic");
            }
            seen[static_cast<std::size_t>(t)] = lib.shape(openSans("Same for all"));
        });
    for (auto& thread : threads) thread.join();
    // Pointer equality: the four threads must end up with one cached object. The few distinct
    // texts here stay far below the count at which the cache is emptied.
    for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
}

}  // namespace
}  // namespace oxle::render
