/*
 * Checks how text is measured and laid out with and without installed hooks, and how a layer's
 * properties become a TextStyle. The hooks are process-wide state, so the tests that install them
 * clear them again through a scope guard, and the fallback test counts on finding none installed.
 * The style tests need no hooks: they build a layer by hand, call textStyleAt at a time and
 * compare the result, including the defaults used when a property has the wrong kind.
 */
#include "core/eval/text_hooks.h"

#include <gtest/gtest.h>

#include "support/on_scope_exit.h"

#include <atomic>
#include <thread>

namespace oxle::core {
namespace {

TextStyle styled(std::string text, double size = 100, double tracking = 0, double lineSpacing = 100) {
    TextStyle s;
    s.text = std::move(text);
    s.size = size;
    s.tracking = tracking;
    s.lineSpacing = lineSpacing;
    return s;
}

// The expected numbers follow from the size: 0.55 of it per byte, 0.8 ascent, 0.2 descent and a
// line height of 1.2 times the size, scaled by the line spacing in percent. Tracking is in
// thousandths of the size and falls between characters, so "abcd" at 50 is 4 * 55 + 3 * 5 = 235.
// The width is that of the longest line, hence 165 for "ab\ncde".
TEST(TextHooks, FallbackMeasureEstimatesFromBytes) {
    struct Case {
        const char* label;
        TextStyle style;
        TextMetrics metrics;
    };
    const Case cases[] = {
        {"two lines", styled("ab\ncde"), {165, 80, 20, 120, 2}},
        {"tracking adds per gap", styled("abcd", 100, 50), {235, 80, 20, 120, 1}},
        {"bytes, not characters", styled("\xC3\xA9\xC3\xA9"), {220, 80, 20, 120, 1}},
        {"empty text is one line", styled(""), {0, 80, 20, 120, 1}},
        {"trailing line break", styled("ab\n"), {110, 80, 20, 120, 2}},
        {"line spacing and size", styled("a", 50, 0, 200), {27.5, 40, 10, 120, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TextMetrics m = measureText(c.style);
        EXPECT_DOUBLE_EQ(m.width, c.metrics.width);
        EXPECT_DOUBLE_EQ(m.ascent, c.metrics.ascent);
        EXPECT_DOUBLE_EQ(m.descent, c.metrics.descent);
        EXPECT_DOUBLE_EQ(m.lineHeight, c.metrics.lineHeight);
        EXPECT_EQ(m.lines, c.metrics.lines);
    }
    // There is no fallback for glyph boxes: without a hook even non-empty text gives none.
    EXPECT_TRUE(layoutGlyphs(styled("abc")).empty());
}

TEST(TextHooks, InstalledHooksAnswerAndEmptyOnesFallBack) {
    const testing::OnScopeExit reset([] {
        setTextMeasurer({});
        setGlyphLayout({});
    });
    // Seven lines is an answer the fallback cannot give for "abc", so it proves that the hook was
    // asked.
    setTextMeasurer([](const TextStyle& s) { return TextMetrics{static_cast<double>(s.text.size()), 1, 2, 3, 7}; });
    setGlyphLayout([](const TextStyle&) { return std::vector<GlyphBox>{GlyphBox{}, GlyphBox{}}; });
    EXPECT_EQ(measureText(styled("abc")).lines, 7);
    EXPECT_EQ(layoutGlyphs(styled("abc")).size(), 2u);

    setTextMeasurer({});
    setGlyphLayout({});
    EXPECT_EQ(measureText(styled("abc")).lines, 1);
    EXPECT_TRUE(layoutGlyphs(styled("abc")).empty());
}

TEST(TextHooks, HooksRunOutsideTheirLock) {
    // A hook that measures again from inside itself would deadlock if the
    // lock were held while it runs; several threads call it at once.
    std::atomic<int> calls{0};
    // Declared after calls, so it is destroyed first: the measurer that refers to calls is gone
    // before the counter is.
    const testing::OnScopeExit reset([] {
        setTextMeasurer({});
        setGlyphLayout({});
    });
    // Each of the four threads enters with "outer" and once more with "inner", which makes 8
    // calls. The outer call also sets a hook, so setters have to work from inside one too; "inner"
    // returns a fixed result and ends the recursion.
    setTextMeasurer([&](const TextStyle& s) {
        ++calls;
        if (s.text == "outer") {
            setGlyphLayout({});
            return measureText(styled("inner"));
        }
        return TextMetrics{1, 0, 0, 0, 1};
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { measureText(styled("outer")); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(calls.load(), 8);
}

Property contents(const char* id, Value v) {
    Property p;
    p.match = id;
    p.value = std::move(v);
    return p;
}

TEST(TextHooks, StyleOfATextLayer) {
    Layer layer;
    layer.kind = LayerKind::Text;
    EXPECT_EQ(textStyleAt(layer, Time{}), TextStyle{});

    layer.contents = {contents("text.source", std::string("Hi\nthere")), contents("text.style", std::string("Bold")),
                      contents("text.size", std::string("big")),         contents("text.tracking", 25.0),
                      contents("text.lineSpacing", std::int64_t{150}),   contents("text.align", std::int64_t{2})};
    const TextStyle style = textStyleAt(layer, Time{});
    EXPECT_EQ(style.text, "Hi\nthere");
    EXPECT_EQ(style.font, "Arial");
    EXPECT_EQ(style.style, "Bold");
    EXPECT_EQ(style.size, 96);  // not a number: the default
    EXPECT_EQ(style.tracking, 25);
    EXPECT_EQ(style.lineSpacing, 100);  // a menu value is not a number here
    EXPECT_EQ(style.align, 2);

    // Relies on text.align being the last entry of the list above.
    layer.contents.back().value = 2.0;  // an alignment that is not a menu value
    EXPECT_EQ(textStyleAt(layer, Time{}).align, 1);
}

TEST(TextHooks, StyleReadsKeyedValuesAtTheTime) {
    Layer layer;
    layer.kind = LayerKind::Text;
    Property size = contents("text.size", 10.0);
    // Halfway between the keys 10 and 30 the size is 20; the property's own value of 10 does not
    // count once there are keys.
    size.keys = {Keyframe{Time{}, 10.0}, Keyframe{fromSeconds(1), 30.0}};
    layer.contents = {size};
    EXPECT_DOUBLE_EQ(textStyleAt(layer, fromSeconds(0.5)).size, 20);
}

TEST(TextHooks, StyleRunsAreTidiedToTheText) {
    Layer layer;
    layer.kind = LayerKind::Text;
    layer.contents = {contents("text.source", std::string("abcd"))};
    CharStyle big;
    big.size = 200;
    // Run ends are exclusive. The first run changes nothing and is dropped, the second is cut from
    // 9 to the text length 4, and the third starts past the end and is dropped.
    layer.charStyles = {{0, 1, {}}, {2, 9, big}, {5, 7, big}};
    EXPECT_EQ(textStyleAt(layer, Time{}).charStyles, (std::vector<StyleRun>{{2, 4, big}}));
}

TEST(TextHooks, LargestSizeAndBaselineShift) {
    TextStyle style = styled("abc", 40);
    EXPECT_EQ(largestTextSize(style), 40);
    EXPECT_EQ(largestBaselineShift(style), 0);
    CharStyle a;
    a.size = 60;
    a.baselineShift = -30;
    CharStyle b;
    b.size = 20;
    b.baselineShift = 12;
    CharStyle c;
    c.color = Color{1, 0, 0, 1};
    // The layer's own size of 40 competes with the runs' 60 and 20, and the third run sets no
    // size. Shifts compare by magnitude, so -30 beats 12 and is reported as 30.
    style.charStyles = {{0, 1, a}, {1, 2, b}, {2, 3, c}};
    EXPECT_EQ(largestTextSize(style), 60);
    EXPECT_EQ(largestBaselineShift(style), 30);
}

}  // namespace
}  // namespace oxle::core
