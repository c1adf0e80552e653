/*
 * Tests text from font loading to drawn pixels. A string is laid out into runs of glyphs, a new
 * run starting where the typeface changes, and characters that the wanted face lacks go to a
 * fallback face. Measuring, eliding and prefix widths must agree with those runs. Kept layouts and
 * eliding are compared with a plain fresh computation, for exact equality. The painter tests scan
 * a canvas for ink or check where the baseline falls. Tests on TextTest need the real font files,
 * which its suite set-up loads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";
const std::string kAlpha = "\xCE\xB1";  // Geist has no Greek alpha; DejaVu does

class TextTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. It also puts the real fonts in place after the
    // failing initFonts call in the Fonts test, so initFonts must be able to succeed after a
    // failure.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error << " (run scripts/setup.sh)";
    }
};

// Uses plain TEST and not TextTest, because it needs the font files to be absent. The error has to
// name the missing file, so that a wrong directory can be recognised.
TEST(Fonts, InitFontsFailsWithoutTheFontFiles) {
    std::string error;
    EXPECT_FALSE(initFonts(::testing::TempDir() + "no-fonts-here/", &error));
    EXPECT_NE(error.find("Geist.ttf"), std::string::npos);
    // Fonts of a missing face fall back to a system face and still measure.
    EXPECT_GT(measureText("Hello", Font::Body), 0);
}

TEST_F(TextTest, RolesUseTheirFaceWeightAndSize) {
    struct Case {
        Font role;
        const char* family;
        int weight;
        float size;
    };
    const Case cases[] = {
        {Font::Body, "Geist", 400, 13},
        {Font::BodyMedium, "Geist", 500, 13},
        {Font::Heading, "Geist", 600, 14},
        {Font::Title, "Geist", 600, 15},
        {Font::Small, "Geist", 400, 11},
        {Font::Mono, "Geist Mono", 400, 12},
        {Font::MonoSmall, "Geist Mono", 400, 10},
        {Font::MonoLarge, "Geist Mono", 500, 17},
        {static_cast<Font>(99), "Geist", 400, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.role));
        const SizedFont f = font(c.role);
        EXPECT_EQ(familyName(f.typeface), c.family);
        EXPECT_EQ(weight(f.typeface), c.weight);
        EXPECT_EQ(f.size, c.size);
    }
    // The weights really differ: heavier Geist is wider at the same size.
    const SizedFont regular{font(Font::Body).typeface, 13};
    const SizedFont medium{font(Font::BodyMedium).typeface, 13};
    // The glyph number is looked up in the regular face and used for both, which relies on the two
    // weights numbering their glyphs alike.
    const std::uint32_t m = glyphIndex(regular.typeface, U'M');
    EXPECT_LT(glyphAdvance(regular, m), glyphAdvance(medium, m));
}

TEST_F(TextTest, InvalidBytesAreDrawnAsReplacementCharacters) {
    // An overlong form, a surrogate and a code point past U+10FFFF are as invalid as the lone FF
    // byte. The literals are split before b because b is a hex digit and would be read as part of
    // the escape.
    for (const std::string& bad : {std::string("a\xFF"
                                               "b"),
                                   std::string("a\xC0\xAF"
                                               "b"),
                                   std::string("a\xED\xA0\x80"
                                               "b"),
                                   std::string("a\xF4\x90\x80\x80"
                                               "b")}) {
        const std::vector<TextRun> runs = layoutText(bad, font(Font::Body));
        std::vector<std::uint32_t> glyphs;
        // The typeface of each glyph, kept in step with glyphs: a glyph number means something
        // only in its own face, and U+FFFD may come from a fallback.
        std::vector<Typeface> faces;
        for (const TextRun& run : runs) {
            for (std::uint32_t g : run.glyphs) {
                glyphs.push_back(g);
                faces.push_back(run.font.typeface);
            }
        }
        ASSERT_GE(glyphs.size(), 3u);
        EXPECT_EQ(glyphs.size(), 2 + (bad.size() - 2));  // one U+FFFD per bad byte
        EXPECT_EQ(glyphs[1], glyphIndex(faces[1], 0xFFFD));
        EXPECT_NE(glyphs[1], 0u);
    }
}

TEST_F(TextTest, FallbackSplitsIntoRunsAndMeasureIsTheirSum) {
    const SizedFont body = font(Font::Body);
    // If the body face had alpha there would be no fallback, and the rest of the test would prove
    // nothing, so it stops here.
    ASSERT_FALSE(hasGlyph(body.typeface, U'\u03B1'));
    const std::string text = "Latin " + kAlpha + kAlpha;
    const std::vector<TextRun> runs = layoutText(text, body);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font.typeface, body.typeface);
    EXPECT_EQ(runs[0].glyphs.size(), 6u);
    EXPECT_NE(runs[1].font.typeface, body.typeface);
    EXPECT_TRUE(hasGlyph(runs[1].font.typeface, U'\u03B1'));
    EXPECT_EQ(runs[1].glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(runs[1].x, runs[0].width);
    EXPECT_FLOAT_EQ(measureText(text, Font::Body), runs[0].width + runs[1].width);
    EXPECT_FLOAT_EQ(measureText("Latin ", Font::Body), runs[0].width);
    // The cache answers the same typeface again.
    EXPECT_EQ(fallbackTypeface(body.typeface, U'\u03B1'), runs[1].font.typeface);
}

TEST_F(TextTest, KeptLayoutsAnswerAsFreshLayouts) {
    // Floats are compared exactly: a kept layout must be the same as a fresh one, not just close
    // to it.
    const auto same = [](const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].font.typeface != b[i].font.typeface || a[i].font.size != b[i].font.size ||
                a[i].glyphs != b[i].glyphs || a[i].offsets != b[i].offsets || a[i].x != b[i].x ||
                a[i].width != b[i].width) {
                return false;
            }
        }
        return true;
    };
    // "Timeline" comes with and without a trailing space, and the same texts are asked for in
    // three roles, so an answer kept under too loose a key would show up.
    const std::string texts[] = {"", "Timeline", "Latin " + kAlpha + kAlpha, "bad \xFF byte", "Timeline "};
    for (const Font role : {Font::Body, Font::Mono, Font::Small}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            EXPECT_TRUE(same(keptLayout(text, font(role)), layoutText(text, font(role))));
            EXPECT_TRUE(same(keptLayout(text, font(role)), layoutText(text, font(role))));  // kept this time
        }
    }
    // A size of its own is a layout of its own.
    SizedFont larger = font(Font::Body);
    larger.size *= 2;
    EXPECT_FLOAT_EQ(keptLayout("Timeline", larger)[0].width, 2 * keptLayout("Timeline", font(Font::Body))[0].width);
    // Many more texts than are kept: the early ones are laid out again, alike.
    for (int i = 0; i < 6000; ++i) keptLayout("row " + std::to_string(i), font(Font::Body));
    EXPECT_TRUE(same(keptLayout("row 0", font(Font::Body)), layoutText("row 0", font(Font::Body))));
    EXPECT_TRUE(same(keptLayout("Timeline", font(Font::Body)), layoutText("Timeline", font(Font::Body))));
}

TEST_F(TextTest, ElideKeepsShortTextAndCutsAtCharacters) {
    const std::string shortText = "Layer 1";
    EXPECT_EQ(elideText(shortText, Font::Body, 500), shortText);
    EXPECT_EQ(elideText("A long layer name", Font::Body, 2), kEllipsis);
    EXPECT_EQ(elideText("", Font::Body, 0), "");
    const std::string text = "caf\xC3\xA9\xC3\xA9\xC3\xA9 with a long tail";
    // Room for two é and the ellipsis but not for the third é. An é is two bytes, so a cut made by
    // bytes could split one; the 0.01 absorbs rounding.
    const float max = measureText("caf\xC3\xA9\xC3\xA9" + kEllipsis, Font::Body) + 0.01f;
    const std::string cut = elideText(text, Font::Body, max);
    EXPECT_EQ(cut, "caf\xC3\xA9\xC3\xA9" + kEllipsis);
    EXPECT_LE(measureText(cut, Font::Body), max);
}

// Eliding as plainly as it can be done: take the last character off until
// the rest fits with "…" after it, measuring each candidate afresh.
std::string elideOneAtATime(std::string_view text, Font role, float maxWidth) {
    const auto width = [role](const std::string& s) {
        float w = 0;
        for (const TextRun& run : layoutText(s, font(role))) w += run.width;
        return w;
    };
    // Bad bytes are replaced first, so lastCharStart works on valid text, and the result holds the
    // repaired form even when nothing is cut.
    std::string s = base::isValidUtf8(text) ? std::string(text) : base::repairUtf8(text);
    if (width(s) <= maxWidth) return s;
    while (!s.empty() && width(s + kEllipsis) > maxWidth) s.resize(base::lastCharStart(s));
    // The loop also ends at empty text, so a width too small for the ellipsis still gives the
    // ellipsis alone.
    return s + kEllipsis;
}

TEST_F(TextTest, ElideCutsWhereCuttingACharacterAtATimeWould) {
    std::string longName = "Title ";
    for (int i = 0; i < 30; ++i) longName += "abcdefghij " + kAlpha;
    const std::string texts[] = {
        "A long layer name",
        "Latin " + kAlpha + kAlpha + " then Latin again",  // runs of two typefaces
        kAlpha + kAlpha + kAlpha + kAlpha,                 // the ellipsis in a run of its own
        "emoji \xF0\x9F\x98\x80 in the middle",
        "bad \xFF byte and \xE2\x80 a cut one",
        "control \x01\x02 characters",
        kEllipsis + kEllipsis + kEllipsis,
        longName,
    };
    for (const Font role : {Font::Body, Font::Small, Font::Mono}) {
        for (const std::string& text : texts) {
            const float whole = measureText(text, role);
            std::vector<float> widths = {-1, 0, 3, 12.5f, 40, 77.7f, whole / 2, whole - 0.01f, whole};
            // Right at each candidate's own width, where the comparison is closest.
            const std::string repaired = base::isValidUtf8(text) ? text : base::repairUtf8(text);
            // Walks back from the full text one character at a time and stops at 40 widths, which
            // bounds the time spent on the long name. The list starts with 9 widths, so up to 31
            // candidates are added.
            for (std::size_t end = repaired.size(); end > 0 && widths.size() < 40;
                 end = base::lastCharStart(repaired.substr(0, end))) {
                widths.push_back(measureText(repaired.substr(0, end) + kEllipsis, role));
            }
            for (const float w : widths) {
                SCOPED_TRACE(text + " at " + std::to_string(w));
                EXPECT_EQ(elideText(text, role, w), elideOneAtATime(text, role, w));
            }
        }
    }
}

TEST_F(TextTest, PrefixWidthsMeasureEachPrefix) {
    for (const std::string& text : {std::string("Timeline"), "Latin " + kAlpha + kAlpha + " x", kAlpha + "z",
                                    std::string("bad \xFF byte, \xC3 cut"), std::string()}) {
        const std::vector<float> widths = prefixWidths(text, Font::Body);
        ASSERT_EQ(widths.size(), text.size() + 1);
        for (std::size_t b = 0; b <= text.size(); ++b) {
            // An offset inside a character has no whole prefix to measure. In "Latin αα x" the
            // alphas start at 6 and 8, so 7 and 9 are skipped.
            if (b < text.size() && base::isUtf8Continuation(text[b])) continue;
            SCOPED_TRACE(text.substr(0, b));
            EXPECT_EQ(widths[b], measureText(std::string_view(text).substr(0, b), Font::Body));
        }
    }
}

TEST_F(TextTest, CentredTextInksAroundTheMiddle) {
    for (const char* text : {"Hi", "Centre", "WWWWWWW"}) {
        SCOPED_TRACE(text);
        Canvas canvas(100, 30);
        Painter painter{canvas.context()};
        const float w = painter.text(text, {0, 0, 100, 30}, Font::Body, 0xFFFFFFFF, Align::Center);
        EXPECT_FLOAT_EQ(w, painter.measure(text, Font::Body));
        // The start values lie outside the canvas: if nothing is drawn, first stays 100 and last
        // stays -1, and the checks below fail.
        int first = 100, last = -1;
        for (int x = 0; x < 100; ++x) {
            for (int y = 0; y < 30; ++y) {
                // The top byte is alpha, and a threshold of 40 passes over faint antialiased
                // edges. This relies on a new Canvas being transparent.
                if ((canvas.pixel(x, y) >> 24) > 40) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        // Side bearings of a glyph are a pixel or two at 13 px.
        EXPECT_NEAR(first, 50 - w / 2, 2.0);
        EXPECT_NEAR(last + 1, 50 + w / 2, 2.0);
    }
}

TEST_F(TextTest, RightAlignedTextEndsAtTheRight) {
    Canvas canvas(100, 30);
    Painter painter{canvas.context()};
    const float w = painter.text("Right", {0, 0, 100, 30}, Font::Body, 0xFFFFFFFF, Align::Right);
    int last = -1;
    for (int x = 0; x < 100; ++x) {
        for (int y = 0; y < 30; ++y) {
            if ((canvas.pixel(x, y) >> 24) > 40) last = std::max(last, x);
        }
    }
    EXPECT_GT(w, 10);
    EXPECT_NEAR(last + 1, 100, 2.0);
}

TEST_F(TextTest, BaselineLandsOnAWholeDeviceRow) {
    Canvas canvas(200, 100);
    Painter painter{canvas.context()};
    painter.scale(2, 2);
    // The scale comes first, so the offset is doubled too: device y = 2 * (y + 0.35) = 2 y + 0.7.
    // A baseline of 13.15 lands on row 27.
    painter.translate(0, 0.35f);  // an odd offset: 0.7 device pixels
    for (const Rect r : {Rect{0, 0, 100, 20}, Rect{0, 3.3f, 100, 17.9f}, Rect{10, 21.1f, 50, 40}}) {
        for (Font role : {Font::Body, Font::Title, Font::MonoLarge}) {
            const float y = painter.textBaseline(r, role);
            const double device = 0.7 + 2.0 * y;
            EXPECT_NEAR(device, std::round(device), 1e-3);
            // Still centred: within half a device pixel of the exact centre line.
            const FontMetrics m = fontMetrics(font(role));
            // Ascent is negative and descent positive, with y growing downwards, so the middle of
            // the text is (ascent + descent) / 2 from the baseline. Snapping may move it by half a
            // device pixel at most, which is 0.25 at scale 2.
            EXPECT_NEAR(y, r.centerY() - (m.ascent + m.descent) / 2, 0.25 + 1e-3);
        }
    }
}

TEST_F(TextTest, TextAtDrawsFromTheBaseline) {
    Canvas canvas(100, 40);
    Painter painter{canvas.context()};
    painter.textAt("Hx", {10, 30}, Font::Title, 0xFFFFFFFF);
    int top = 40, bottom = -1, left = 100;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 100; ++x) {
            if ((canvas.pixel(x, y) >> 24) > 40) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            }
        }
    }
    // Row 29 is the last one above y = 30, and neither H nor x has a descender that would reach
    // lower.
    EXPECT_EQ(bottom, 29);  // "Hx" sits on the baseline
    EXPECT_LT(top, 22);
    EXPECT_NEAR(left, 10, 2);
}

}  // namespace
}  // namespace oxle::ui
