// A monospaced stand-in for the font library shared by the text layer tests:
// every character (a byte that does not continue a UTF-8 sequence) is 10
// pixels wide, lines are 20 pixels apart, ink reaches 8 above the baseline
// and a pixel in from each side; spaces have no ink.
#pragma once

#include "core/eval/text_hooks.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace oxle::core::text_fixture {

constexpr double kAdvance = 10;
constexpr double kLineGap = 20;
constexpr double kInk = 8;

// UTF-8 continuation bytes have the form 10xxxxxx, so the top two bits alone tell them from the
// first byte of a character.
inline bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Walks the bytes with a pen position. A character, space included, yields one box and moves the
// pen 10 to the right; a line break yields no box and puts the pen back at x 0, one line lower.
// For "a\nb" both boxes have x 0, with baselines 0 and 20.
inline std::vector<GlyphBox> monoGlyphs(const TextStyle& style) {
    std::vector<GlyphBox> glyphs;
    double x = 0;
    double baseline = 0;
    for (std::size_t i = 0; i < style.text.size(); ++i) {
        const char c = style.text[i];
        if (c == '\n') {
            x = 0;
            baseline += kLineGap;
            continue;
        }
        if (!startsCharacter(c)) continue;
        GlyphBox g;
        // A byte offset into the text, not a character count: in "éa" the second box has index 2.
        g.index = static_cast<std::int64_t>(i);
        g.x = x;
        g.advance = kAdvance;
        g.baseline = baseline;
        g.inked = c != ' ';
        if (g.inked) {
            g.left = x + 1;
            g.right = x + kAdvance - 1;
            g.top = baseline - kInk;
            g.bottom = baseline;
        }
        glyphs.push_back(g);
        x += kAdvance;
    }
    return glyphs;
}

// Has to count characters the way monoGlyphs does, or width and boxes would disagree: "ab\ncde"
// gives two lines and a width of 30. Empty text is still one line, of width 0.
inline TextMetrics monoMetrics(const TextStyle& style) {
    TextMetrics m;
    m.ascent = kInk;
    m.descent = 2;
    m.lineHeight = kLineGap;
    m.lines = 1;
    std::int32_t column = 0;
    std::int32_t widest = 0;
    for (const char c : style.text) {
        if (c == '\n') {
            ++m.lines;
            column = 0;
        } else if (startsCharacter(c)) {
            widest = std::max(widest, ++column);
        }
    }
    m.width = widest * kAdvance;
    return m;
}

// Installs the stand-in for the test's duration.
class MonoText : public ::testing::Test {
protected:
    void SetUp() override {
        setGlyphLayout(monoGlyphs);
        setTextMeasurer(monoMetrics);
    }
    // The hooks outlive the fixture object, so one left installed would reach later tests in the
    // same process. An empty function brings the built-in fallback back.
    void TearDown() override {
        setGlyphLayout({});
        setTextMeasurer({});
    }
};

inline Layer textLayer(std::uint64_t id, std::string text, std::vector<EffectInstance> effects = {}) {
    Layer layer;
    layer.id = ObjectId{id};
    layer.kind = LayerKind::Text;
    layer.in = Time{0};
    layer.out = Time{10 * scene_fixture::kSecond};
    // The alignment has to be a std::int64_t: textStyleAt does not accept a double there and uses
    // its default instead.
    layer.contents = {scene_fixture::property("text.source", Value{std::move(text)}),
                      scene_fixture::property("text.align", Value{std::int64_t{0}})};
    layer.effects = std::move(effects);
    return layer;
}

inline Project projectWith(std::vector<Layer> layers) {
    CompData comp;
    comp.width = 1920;
    comp.height = 1080;
    comp.layers = std::move(layers);
    Project project;
    project.items.push_back(Item{scene_fixture::kComp, "Comp", ObjectId{}, comp});
    return project;
}

// The cast cuts toward zero, so a time between two ticks lands on the one nearer zero.
inline Time seconds(double s) {
    return Time{static_cast<std::int64_t>(s * static_cast<double>(scene_fixture::kSecond))};
}

}  // namespace oxle::core::text_fixture
