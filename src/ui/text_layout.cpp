#include "ui/text_layout.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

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

// A layout's key: the resolved typeface (kept alive by the layout's runs, so
// its address is not reused while the entry lives), the size and the text.
struct LayoutKey {
    const void* face = nullptr;
    float size = 0;
    std::string_view text;  // owned by the entry's string when stored
    bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
    std::size_t operator()(const LayoutKey& k) const {
        std::uint32_t sizeBits = 0;
        const float size = k.size + 0.0f;  // -0 and 0 alike
        std::memcpy(&sizeBits, &size, sizeof sizeBits);
        std::size_t h = std::hash<std::string_view>()(k.text);
        h ^= std::hash<const void*>()(k.face) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h ^= std::hash<std::uint32_t>()(sizeBits) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        return h;
    }
};

struct KeptLayout {
    Typeface face;  // holds the key's address
    std::string text;
    std::vector<TextRun> runs;
};

// Two generations: a layout used in the current one stays; when the current
// one is full it becomes the previous one, and a layout found there moves
// back. So what every frame paints is never dropped, and the rest goes.
struct LayoutCache {
    static constexpr std::size_t kPerGeneration = 2048;
    using Map = std::unordered_map<LayoutKey, std::unique_ptr<KeptLayout>, LayoutKeyHash>;
    Map current, previous;
};

}  // namespace

const std::vector<TextRun>& keptLayout(std::string_view text, const SizedFont& font) {
    thread_local LayoutCache cache;
    const Typeface face = resolvedTypeface(font.typeface);
    const LayoutKey key{face.get(), font.size, text};
    if (auto it = cache.current.find(key); it != cache.current.end()) return it->second->runs;
    std::unique_ptr<KeptLayout> kept;
    if (auto it = cache.previous.find(key); it != cache.previous.end()) {
        kept = std::move(it->second);
        cache.previous.erase(it);
    } else {
        kept = std::make_unique<KeptLayout>(KeptLayout{face, std::string(text), layoutText(text, font)});
    }
    if (cache.current.size() >= LayoutCache::kPerGeneration) {
        cache.previous = std::move(cache.current);
        cache.current.clear();
    }
    const LayoutKey stored{face.get(), font.size, kept->text};
    return cache.current.emplace(stored, std::move(kept)).first->second->runs;
}

std::vector<TextRun> layoutText(std::string_view text, const SizedFont& font) {
    if (base::isValidUtf8(text)) return layoutValid(text, font);
    return layoutValid(base::repairUtf8(text), font);
}

float measureText(std::string_view text, Font role) { return widthOf(keptLayout(text, font(role))); }

std::vector<float> prefixWidths(std::string_view text, Font role) {
    std::vector<float> widths(text.size() + 1, 0.0f);
    std::size_t byte = 0;
    // One glyph per character, invalid bytes one U+FFFD each, as layoutText
    // lays them out; unshaped text makes a prefix measure what the same
    // characters measure inside the whole.
    for (const TextRun& run : keptLayout(text, font(role))) {
        for (std::size_t j = 0; j < run.glyphs.size() && byte < text.size(); ++j) {
            const std::size_t length = std::max<std::size_t>(1, base::utf8CharLength(text, byte));
            const float end = run.x + (j + 1 < run.glyphs.size() ? run.offsets[j + 1] : run.width);
            for (std::size_t k = 1; k < length; ++k) widths[byte + k] = widths[byte];
            byte += length;
            widths[byte] = end;
        }
    }
    return widths;
}

std::string elideText(std::string_view text, Font role, float maxWidth) {
    const SizedFont f = font(role);
    std::string s = base::isValidUtf8(text) ? std::string(text) : base::repairUtf8(text);
    if (widthOf(keptLayout(s, f)) <= maxWidth) return s;
    // Every prefix with "…" after it is laid out as its characters are inside
    // the text with "…" after it: the same typeface and advance per
    // character, the ellipsis joining the prefix's last run when it shares
    // its typeface. So one layout gives each candidate's width, summed in the
    // order its own layout would sum it, and the longest that fits is found
    // walking back from the end.
    s += kEllipsis;
    const std::vector<TextRun>& runs = keptLayout(s, f);
    s.resize(s.size() - kEllipsis.size());
    const TextRun& last = runs.back();
    const Typeface& ellipsisFace = last.font.typeface;
    const float ellipsis = glyphAdvance(last.font, last.glyphs.back());
    std::size_t end = s.size();
    for (std::size_t r = runs.size(); r-- > 0;) {
        const TextRun& run = runs[r];
        const bool joins = run.font.typeface == ellipsisFace;
        const std::size_t count = &run == &last ? run.glyphs.size() - 1 : run.glyphs.size();
        for (std::size_t j = count; j-- > 0;) {
            const float upTo = j + 1 < run.glyphs.size() ? run.offsets[j + 1] : run.width;
            const float width = joins ? run.x + (upTo + ellipsis) : (run.x + upTo) + ellipsis;
            if (width <= maxWidth) {
                s.resize(end);
                return s + std::string(kEllipsis);
            }
            end = base::lastCharStart(std::string_view(s).substr(0, end));
        }
    }
    return std::string(kEllipsis);
}

}  // namespace oxle::ui
