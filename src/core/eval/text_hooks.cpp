/*
 * Builds a text layer's style from its properties and measures or lays out that style through the
 * installed callable. The callable is copied while its mutex is held and run after release, so a
 * replacement made meanwhile affects only later calls. For the string and number fields,
 * textStyleAt keeps the TextStyle default unless the property exists and holds the expected type.
 * The two largest-value helpers take the style's own runs into account, so they need a style whose
 * runs are already filled in.
 */
#include "core/eval/text_hooks.h"

#include "core/model/char_styles.h"
#include "core/eval/property_eval.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

namespace oxle::core {

namespace {

std::mutex gMeasurerMutex;
TextMeasurer gMeasurer;
std::mutex gLayoutMutex;
GlyphLayout gLayout;

// Measures one line per pass and stops after the one without a newline, so an empty text counts as
// one line and a trailing newline adds another. At size 100 without tracking, "abc\nde" gives
// widths 165 and 110, hence width 165 and 2 lines.
TextMetrics estimateText(const TextStyle& style) {
    constexpr double kAdvance = 0.55;  // of the size, per byte
    TextMetrics m;
    m.lines = 0;
    std::string_view rest = style.text;
    while (true) {
        const std::size_t lineEnd = rest.find('\n');
        // On the last line find returns npos, which the minimum turns into the number of bytes
        // left.
        const auto n = static_cast<double>(std::min(lineEnd, rest.size()));
        // Tracking is in thousandths of the size and applies to the n - 1 gaps between bytes; the
        // maximum keeps an empty line from getting a negative gap.
        const double width = style.size * n * kAdvance + style.size * (style.tracking * std::max(n - 1, 0.0) / 1000);
        m.width = std::max(m.width, width);
        ++m.lines;
        if (lineEnd == std::string_view::npos) break;
        rest.remove_prefix(lineEnd + 1);
    }
    m.ascent = 0.8 * style.size;
    m.descent = 0.2 * style.size;
    m.lineHeight = style.size * 1.2 * style.lineSpacing / 100;
    return m;
}

}  // namespace

void setTextMeasurer(TextMeasurer measurer) {
    const std::lock_guard lock(gMeasurerMutex);
    gMeasurer = std::move(measurer);
}

void setGlyphLayout(GlyphLayout layout) {
    const std::lock_guard lock(gLayoutMutex);
    gLayout = std::move(layout);
}

TextMetrics measureText(const TextStyle& style) {
    TextMeasurer measurer;
    {
        const std::lock_guard lock(gMeasurerMutex);
        measurer = gMeasurer;
    }
    return measurer ? measurer(style) : estimateText(style);
}

std::vector<GlyphBox> layoutGlyphs(const TextStyle& style) {
    GlyphLayout layout;
    {
        const std::lock_guard lock(gLayoutMutex);
        layout = gLayout;
    }
    return layout ? layout(style) : std::vector<GlyphBox>{};
}

TextStyle textStyleAt(const Layer& layer, Time t) {
    TextStyle style;
    auto value = [&](std::string_view id) -> std::optional<Value> {
        const Property* p = layer.contentsProperty(id);
        if (p == nullptr) return std::nullopt;
        return scopedValue(*p, t);
    };
    auto readString = [&](std::string_view id, std::string& into) {
        const auto v = value(id);
        if (const auto* s = v ? std::get_if<std::string>(&*v) : nullptr) into = *s;
    };
    auto readNumber = [&](std::string_view id, double& into) {
        const auto v = value(id);
        if (const auto* d = v ? std::get_if<double>(&*v) : nullptr) into = *d;
    };
    readString("text.source", style.text);
    readString("text.font", style.font);
    readString("text.style", style.style);
    readNumber("text.size", style.size);
    readNumber("text.tracking", style.tracking);
    readNumber("text.lineSpacing", style.lineSpacing);
    const auto align = value("text.align");
    const auto* index = align ? std::get_if<std::int64_t>(&*align) : nullptr;
    style.align = index != nullptr ? *index : 1;

    style.charStyles = layer.charStyles;
    // Must follow the reading of text.source, because the runs are tidied against that text's
    // length in bytes.
    tidyCharStyles(style.charStyles, style.text.size());
    return style;
}

double largestTextSize(const TextStyle& style) {
    double largest = style.size;
    for (const StyleRun& run : style.charStyles) {
        if (run.charStyle.size) largest = std::max(largest, *run.charStyle.size);
    }
    return largest;
}

double largestBaselineShift(const TextStyle& style) {
    double largest = 0;
    for (const StyleRun& run : style.charStyles) {
        if (run.charStyle.baselineShift) largest = std::max(largest, std::abs(*run.charStyle.baselineShift));
    }
    return largest;
}

}  // namespace oxle::core
