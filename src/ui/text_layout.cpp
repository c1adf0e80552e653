#include "ui/text_layout.h"

#include <algorithm>

#include "base/utf8.h"

namespace oxle::ui {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void addGlyph(TextRun& run, std::uint32_t glyph) {
    run.glyphs.push_back(glyph);
    run.offsets.push_back(run.width);
    run.width += glyphAdvance(run.font, glyph);
}

std::vector<TextRun> layoutValid(std::string_view text, const SizedFont& font) {
    std::vector<TextRun> runs;
    if (text.empty()) return runs;
    const Typeface role = resolvedTypeface(font.typeface);
    if (isAscii(text)) {
        TextRun run{{role, font.size}, {}, {}, 0, 0};
        for (char c : text) addGlyph(run, glyphIndex(role, static_cast<unsigned char>(c)));
        runs.push_back(std::move(run));
        return runs;
    }
    float x = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = base::nextCodePoint(text, i);
        Typeface face = role;
        if (!hasGlyph(role, cp)) {
            if (Typeface fallback = fallbackTypeface(role, cp)) face = std::move(fallback);
        }
        if (runs.empty() || runs.back().font.typeface != face) {
            if (!runs.empty()) x += runs.back().width;
            runs.push_back({{face, font.size}, {}, {}, x, 0});
        }
        addGlyph(runs.back(), glyphIndex(face, cp));
    }
    return runs;
}

float widthOf(const std::vector<TextRun>& runs) {
    float w = 0;
    for (const TextRun& run : runs) w += run.width;
    return w;
}

float measureValid(std::string_view text, const SizedFont& font) { return widthOf(layoutValid(text, font)); }

}  // namespace

std::vector<TextRun> layoutText(std::string_view text, const SizedFont& font) {
    if (base::isValidUtf8(text)) return layoutValid(text, font);
    return layoutValid(base::repairUtf8(text), font);
}

float measureText(std::string_view text, Font role) { return widthOf(layoutText(text, font(role))); }

std::string elideText(std::string_view text, Font role, float maxWidth) {
    const SizedFont f = font(role);
    std::string s = base::isValidUtf8(text) ? std::string(text) : base::repairUtf8(text);
    if (measureValid(s, f) <= maxWidth) return s;
    while (!s.empty()) {
        if (measureValid(s + std::string(kEllipsis), f) <= maxWidth) break;
        s.resize(base::lastCharStart(s));
    }
    return s + std::string(kEllipsis);
}

}  // namespace oxle::ui
