// Shaping of text styles: lines split at line feeds, segments of one look
// (font, style, size, tracking, shift) inside each line, runs of one
// direction, script and face inside each segment shaped with HarfBuzz, the
// runs of a line placed in visual order (bidi levels resolved over the whole
// line, base direction left to right), then tracking, tabular digits,
// vertical layout and alignment. A style with font morphs is shaped in its
// own font and in each morph's font, and its glyph outlines are blended
// from one to the next (morphLocked, with the contour pairing of
// text_morph.h).
#include "render/text/font_library.h"

#include "base/c_handle.h"
#include "base/check.h"
#include "core/model/char_styles.h"
#include "render/text/text_morph.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace oxle::render {

namespace {

// Once exceeded, the whole cache is dropped; texts already handed out live on through their shared
// pointers.
constexpr std::size_t kShapedCacheLimit = 512;
constexpr double kSmallestSize = 0.1;
constexpr std::string_view kDigits = "0123456789";

// Six decimals decide when two numbers count as the same key: sizes 12 and 12.0000001 share one.
// The buffer has room for the largest double, which needs 309 digits before the point.
void appendNumber(std::string& out, double v) {
    char buf[512];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (ec == std::errc()) out.append(buf, end);
}

void appendOffset(std::string& out, std::uint64_t v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec == std::errc()) out.append(buf, end);
}

// An unset override and one set to the value it would inherit count as different.
template <typename T>
bool sameSetting(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// What decides shaping at one byte offset.
struct Look {
    std::string font;
    std::string style;
    // Kept as the style gives it; usableSize() is applied only when a face is measured or shaped.
    double size = 0;
    double tracking = 0;
    double shift = 0;

    bool operator==(const Look&) const = default;
};

// Takes an offset into the whole text, not into the line. Each override falls back to the text's
// own setting, except the baseline shift, which falls back to 0.
Look lookAt(const core::TextStyle& style, std::uint64_t offset) {
    const core::CharStyle cs = core::charStyleAt(style.charStyles, offset);
    Look look{cs.font.value_or(style.font), cs.style.value_or(style.style), cs.size.value_or(style.size),
              cs.tracking.value_or(style.tracking), cs.baselineShift.value_or(0)};
    return look;
}

// A size that shaping can use: at least 0.1 pixel, and a finite number.
double usableSize(double size) { return std::isfinite(size) ? std::max(size, kSmallestSize) : kSmallestSize; }

// One stretch of a segment with a single level, script and face. glyphs, positions and clusters
// run in parallel, in the left-to-right order HarfBuzz returns even for right-to-left text. The
// run shares ownership of its face, because a fallback face found during analysis has no other
// owner here once shapeSegment returns.
struct Run {
    std::shared_ptr<const Typeface> face;
    double size = 0;
    UBiDiLevel level = 0;
    double advance = 0;  // pixels, the run's glyphs together
    std::vector<std::uint32_t> glyphs;
    std::vector<std::pair<double, double>> positions;  // from the run's own start until placed on the line
    std::vector<std::uint32_t> clusters;               // byte offsets into the segment's text
    std::uint64_t segmentStart = 0;                    // within the line
    double tracking = 0;                               // pixels
    double shift = 0;
};

// Gathers the shaped runs of one line in logical order; `placeInVisualOrder`
// then moves each run to its place along the line.
struct Collector {
    std::vector<Run> runs;
    double penAdvance = 0;
    // shapeLocked sets these three before each segment, and shapeSegment copies them into every
    // run it makes, so placeRuns can still tell segments apart after reordering. penAdvance, by
    // contrast, grows over the whole line and excludes tracking and digit widening.
    std::uint64_t segmentStart = 0;
    double tracking = 0;
    double shift = 0;
};

// One line while it is being built. begin and end are byte offsets into the whole text, without
// the line feed or a carriage return before it. ascent counts upwards as a positive number.
// Glyphs, path and stops are relative to the line's own start until shapeLocked adds the alignment
// offset and, for glyphs and path, the baseline.
struct Line {
    Outline path;
    double width = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::vector<std::pair<std::uint64_t, double>> stops;
    std::vector<Glyph> glyphs;
    double baseline = 0;
};

using BufferPtr = base::CHandle<hb_buffer_t, hb_buffer_destroy>;
using BidiPtr = base::CHandle<UBiDi, ubidi_close>;

// One character of a segment and what its runs are made of.
struct Char {
    char32_t c = 0;
    std::uint32_t byte = 0;  // offset in the segment
    UBiDiLevel level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    // Not owned: the `keep` list passed to analyse() holds the face while these records are in
    // use.
    const Typeface* face = nullptr;
};

// Tells which characters must take the face of the one before them. If an accent went to another
// face than its letter, the two would fall into separate runs and HarfBuzz could not position one
// on the other.
bool joinsPrevious(char32_t c, hb_unicode_funcs_t* uf) {
    // The two joiners are format characters, which the category test below would miss.
    if (c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
    const hb_unicode_general_category_t gc = hb_unicode_general_category(uf, c);
    return gc == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || gc == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           gc == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

// Calls `f(c, byte)` for each character of UTF-8 text and the byte it starts
// at; a broken sequence is U+FFFD.
template <typename F>
void forEachCharacter(std::string_view text, F&& f) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // U8_NEXT itself moves i past the character, so the loop header has no step, and `start` must
    // be saved beforehand.
    for (std::int32_t i = 0; i < length;) {
        const auto start = static_cast<std::uint32_t>(i);
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        f(static_cast<char32_t>(c < 0 ? 0xFFFD : c), start);
    }
}

// The bidi level of every byte of a line (base level 0, left to right), all
// bytes of a character at its level; all 0 when ICU cannot resolve them.
std::vector<UBiDiLevel> lineLevels(std::string_view text) {
    // These zeros are also the answer on each early return, so a failure leaves the line in plain
    // left-to-right order.
    std::vector<UBiDiLevel> levels(text.size(), 0);
    std::u16string utf16;
    std::vector<std::uint32_t> byteAt;  // per UTF-16 unit, the byte its character starts at
    forEachCharacter(text, [&](char32_t c, std::uint32_t start) {
        if (c <= 0xFFFF) {
            utf16.push_back(static_cast<char16_t>(c));
            byteAt.push_back(start);
        } else {
            utf16.push_back(static_cast<char16_t>(U16_LEAD(c)));
            utf16.push_back(static_cast<char16_t>(U16_TRAIL(c)));
            // A character above U+FFFF takes two units, and both point to its first byte; byteAt
            // must stay as long as utf16.
            byteAt.insert(byteAt.end(), 2, start);
        }
    });
    BidiPtr bidi(ubidi_open());
    if (!bidi.get() || utf16.empty()) return levels;
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(utf16.data()), static_cast<std::int32_t>(utf16.size()), 0,
                  nullptr, &status);
    const UBiDiLevel* resolved = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
    if (U_FAILURE(status) || !resolved) return levels;
    for (std::size_t u = 0; u < utf16.size(); ++u) {
        // Each unit covers the bytes up to the next unit's start. For a Latin letter followed by a
        // two-byte Hebrew one, byteAt is {0, 1}: unit 0 fills byte 0 with level 0 and unit 1 fills
        // bytes 1 and 2 with level 1. The first half of a surrogate pair covers nothing, and the
        // second half fills all four bytes.
        const std::size_t end = u + 1 < utf16.size() ? byteAt[u + 1] : text.size();
        std::fill(levels.begin() + byteAt[u], levels.begin() + static_cast<std::ptrdiff_t>(end), resolved[u]);
    }
    return levels;
}

// Splits a segment into characters with their bidi level (from `levels`, one
// per byte of the segment), script and face, falling back per character to a
// face that has it.
std::vector<Char> analyse(FontLibrary& library, std::string_view text, std::span<const UBiDiLevel> levels,
                          const std::shared_ptr<const Typeface>& requested,
                          std::vector<std::shared_ptr<const Typeface>>& keep) {
    std::vector<Char> chars;
    forEachCharacter(text, [&chars](char32_t c, std::uint32_t start) { chars.push_back({c, start}); });

    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    hb_script_t current = HB_SCRIPT_COMMON;
    const Typeface* fallback = nullptr;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        Char& ch = chars[k];
        ch.level = ch.byte < levels.size() ? levels[ch.byte] : 0;
        const hb_script_t script = hb_unicode_script(uf, ch.c);
        // Spaces, punctuation and marks have no script of their own and take the one before them,
        // so they do not break a run.
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) {
            // `current` stays common until the first real script appears, so this backfill runs
            // once per segment. In "(abc" the bracket becomes Latin when the "a" is reached.
            if (current == HB_SCRIPT_COMMON) {
                for (std::size_t j = 0; j < k; ++j)
                    if (chars[j].script == HB_SCRIPT_COMMON) chars[j].script = script;
            }
            current = script;
        }
        ch.script = current;

        // Comes before the glyph test, so a mark follows its base character even into a face that
        // lacks the mark.
        if (k > 0 && joinsPrevious(ch.c, uf)) {
            ch.face = chars[k - 1].face;
        } else if (ch.c < 0x20 || !requested || requested->glyphFor(ch.c) != 0) {
            ch.face = requested.get();
        } else if (fallback && fallback->glyphFor(ch.c) != 0) {
            ch.face = fallback;
        } else if (auto other = library.fallbackLocked(ch.c, requested->style())) {
            fallback = other.get();
            // `keep` takes over ownership while `fallback` stays a plain pointer to the same face;
            // the pointer is read before the move empties `other`.
            keep.push_back(std::move(other));
            ch.face = fallback;
        } else {
            // No face has the character: the requested one then draws its glyph 0.
            ch.face = requested.get();
        }
    }
    return chars;
}

// Shapes one segment of a line into the collector, run by run in logical
// order. Lines are never wrapped.
void shapeSegment(FontLibrary& library, std::string_view text, std::span<const UBiDiLevel> levels,
                  const std::shared_ptr<const Typeface>& requested, double size, bool tabular, Collector& collector,
                  hb_buffer_t* buffer) {
    // Begins with the requested face, so the search for a run's owner further down covers it as
    // well as the fallbacks. The list ends with this call; the runs keep their own shares.
    std::vector<std::shared_ptr<const Typeface>> keep{requested};
    const std::vector<Char> chars = analyse(library, text, levels, requested, keep);
    // Turns tabular figures on and kerning off, since kerning would move digits out of their
    // columns. Faces without such figures are evened out later in placeRuns.
    const hb_feature_t tabularFeatures[2] = {
        {HB_TAG('t', 'n', 'u', 'm'), 1, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
    std::size_t k = 0;
    while (k < chars.size()) {
        std::size_t j = k + 1;
        // A run extends as long as level, script and face all stay the same, because HarfBuzz
        // takes one of each per call.
        while (j < chars.size() && chars[j].level == chars[k].level && chars[j].script == chars[k].script &&
               chars[j].face == chars[k].face)
            ++j;
        const std::uint32_t from = chars[k].byte;
        const std::uint32_t to = j < chars.size() ? chars[j].byte : static_cast<std::uint32_t>(text.size());
        const Typeface* face = chars[k].face;
        // Advanced before the check below, otherwise a run without a face would repeat forever.
        // From here on k lies past the run, so its last character, j - 1, speaks for it.
        k = j;
        if (!face) continue;

        hb_buffer_clear_contents(buffer);
        // Passes the whole segment and marks the run inside it. HarfBuzz then sees the
        // neighbouring letters, which Arabic joining needs, and its clusters count from the
        // segment's start: a run from byte 5 begins with cluster 5, not 0.
        hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), from, static_cast<int>(to - from));
        // Odd bidi levels run right to left.
        hb_buffer_set_direction(buffer, (chars[j - 1].level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, chars[j - 1].script);
        hb_buffer_set_language(buffer, hb_language_get_default());
        hb_shape(face->hbFont(), buffer, tabular ? tabularFeatures : nullptr, tabular ? 2 : 0);

        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        Run run;
        for (const auto& owned : keep)
            if (owned.get() == face) run.face = owned;
        run.size = size;
        run.level = chars[j - 1].level;
        run.segmentStart = collector.segmentStart;
        run.tracking = collector.tracking;
        run.shift = collector.shift;
        run.glyphs.reserve(count);
        // Turns font units into pixels: at size 20 with 1000 units per em, an advance of 500
        // becomes 10 pixels.
        const double scale = size / face->unitsPerEm();
        double pen = 0;
        for (unsigned g = 0; g < count; ++g) {
            // After shaping, `codepoint` holds a glyph number and no longer a character.
            run.glyphs.push_back(infos[g].codepoint);
            run.clusters.push_back(infos[g].cluster);
            // HarfBuzz counts y upwards and the outlines here count it downwards, hence the minus
            // sign.
            run.positions.emplace_back(pen + pos[g].x_offset * scale, -pos[g].y_offset * scale);
            pen += pos[g].x_advance * scale;
        }
        run.advance = pen;
        collector.penAdvance += pen;
        collector.runs.push_back(std::move(run));
    }
}

// Puts a line's runs in visual order by the bidi rule L2 over their levels
// (each run is of one level, and HarfBuzz has already ordered the glyphs
// inside it) and moves each run's glyphs to its place along the line.
void placeInVisualOrder(Collector& collector) {
    std::vector<Run>& runs = collector.runs;
    if (runs.empty()) return;
    std::vector<UBiDiLevel> levels;
    levels.reserve(runs.size());
    for (const Run& r : runs) levels.push_back(r.level);
    std::vector<std::int32_t> logicalAt(runs.size());
    // Fills logicalAt with the logical run for each visual place: levels 0, 1, 1, 0 give 0, 2, 1,
    // 3, so the two right-to-left runs swap.
    ubidi_reorderVisual(levels.data(), static_cast<std::int32_t>(runs.size()), logicalAt.data());
    std::vector<Run> visual;
    visual.reserve(runs.size());
    double pen = 0;
    for (const std::int32_t logical : logicalAt) {
        Run& r = runs[static_cast<std::size_t>(logical)];
        // Positions still count from the run's own start, so this must happen exactly once per
        // run. Tracking is not part of the advance; placeRuns adds it in the order established
        // here.
        for (auto& position : r.positions) position.first += pen;
        pen += r.advance;
        visual.push_back(std::move(r));
    }
    runs = std::move(visual);
}

// Places the collected runs of a line: tracking, digit widening, outlines,
// caret stops and the line width.
void placeRuns(const core::TextStyle& style, const Collector& collector, std::int32_t lineNumber, Line& line) {
    // Both sums run on across all runs, from left to right, so the runs must already be in visual
    // order.
    double trackingSum = 0;
    double wideningSum = 0;
    double lastTracking = 0;
    bool anyGlyph = false;
    for (const Run& run : collector.runs) {
        // The widest digit of the run's face at its size. Without tabular digits it stays 0, which
        // switches off the widening below.
        double cell = 0;
        if (style.tabularDigits) {
            for (char d : kDigits)
                cell = std::max(cell, run.face->advance(run.face->glyphFor(static_cast<char32_t>(d)), run.size));
        }
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            // Turns a cluster into an offset in the whole text: line start 10, segment start 4 and
            // cluster 2 make 16.
            const std::uint64_t index = line.begin + run.segmentStart + run.clusters[i];
            const double advance = run.face->advance(run.glyphs[i], run.size);
            double w = 0;
            if (cell > 0 && index < style.text.size() && style.text[index] >= '0' && style.text[index] <= '9') {
                // A narrow digit is centred in its cell. With a cell of 12 and an advance of 10, w
                // is 2: this digit moves right by 1 and what follows by 2. A digit already as wide
                // as the cell gets 0.
                w = std::max(cell - advance, 0.0);
                wideningSum += w;
            }
            Glyph glyph;
            glyph.x = static_cast<float>(run.positions[i].first + trackingSum + wideningSum - w / 2);
            // y grows downwards, so a positive shift raises the glyph.
            glyph.y = static_cast<float>(run.positions[i].second - run.shift);
            glyph.advance = static_cast<float>(advance);
            glyph.index = index;
            glyph.line = lineNumber;
            glyph.path = run.face->glyphOutline(run.glyphs[i], run.size);
            // A glyph without an outline, such as a space, still gets a glyph entry and a caret
            // stop.
            if (!glyph.path.empty()) appendOutline(line.path, glyph.path, glyph.x, glyph.y);
            line.stops.emplace_back(index, glyph.x);
            trackingSum += run.tracking;
            lastTracking = run.tracking;
            anyGlyph = true;
            line.glyphs.push_back(std::move(glyph));
        }
    }
    // Tracking belongs between glyphs, so the amount after the last one is taken back: three
    // glyphs tracked by 2 pixels gain 4, not 6. The last run's own value is subtracted, because
    // runs may differ.
    if (anyGlyph) trackingSum -= lastTracking;
    // Strong negative tracking could push the sum below zero.
    line.width = std::max(trackingSum + collector.penAdvance + wideningSum, 0.0);
    // The stop after the last character, at the line's right edge.
    line.stops.emplace_back(line.end, line.width);
    // Right-to-left runs deliver their offsets in falling order, so the stops are sorted by byte.
    // Stability matters for std::unique, which keeps the first of equal offsets: where several
    // glyphs share a cluster, the leftmost placed one gives the caret position.
    std::stable_sort(line.stops.begin(), line.stops.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    line.stops.erase(std::unique(line.stops.begin(), line.stops.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     line.stops.end());
}

// The text morph's caches hold at most this many entries per map between
// clears.
constexpr std::size_t kMorphCacheLimit = 4096;
// Well inside the range of float, so the later conversion of the clamped size stays finite.
constexpr double kLargestMorphSize = 1e30;
constexpr std::uint64_t kOutlineHashStart = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kOutlineHashPrime = 0x100000001b3ULL;

// An outline as a cache key: an FNV-1a hash of its point bytes and then its
// verb bytes, ":" and the point count.
std::string outlineKey(const Outline& outline) {
    std::uint64_t hash = kOutlineHashStart;
    auto add = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= kOutlineHashPrime;
        }
    };
    // Coordinates are hashed one by one, not as whole structures, so padding bytes could never
    // enter the key.
    for (const OutlinePoint& p : outline.points) {
        add(&p.x, sizeof p.x);
        add(&p.y, sizeof p.y);
    }
    add(outline.verbs.data(), outline.verbs.size() * sizeof(OutlineVerb));
    std::string key;
    appendOffset(key, hash);
    key += ':';
    appendOffset(key, outline.points.size());
    return key;
}

// The style a morph leads to: the morph's font and style everywhere, without
// morphs; the runs keep every override but font and style.
core::TextStyle morphTarget(const core::TextStyle& style, const core::TextStyle::Morph& morph) {
    core::TextStyle target = style;
    target.font = morph.font;
    target.style = morph.style;
    // Ends the recursion: shapeLocked sends a style with morphs to morphLocked, which shapes these
    // targets through shapeLocked again.
    target.morphs.clear();
    // An override of font or style would otherwise win over the morph's font in lookAt().
    for (core::StyleRun& run : target.charStyles) {
        run.charStyle.font.reset();
        run.charStyle.style.reset();
    }
    return target;
}

// One glyph on its way through the morphs: its current contours in glyph
// space (the first `baseCount` numbered like the base glyph's), position and
// advance.
struct MorphGlyph {
    std::vector<std::vector<OutlinePoint>> contours;
    // Contours from this index on were grown by an earlier morph. They have no entry in a plan and
    // shrink away during later morphs.
    std::size_t baseCount = 0;
    float x = 0;
    float y = 0;
    float advance = 0;
};

OutlinePoint centroidOf(const std::vector<OutlinePoint>& points) {
    double x = 0, y = 0;
    for (const OutlinePoint& p : points) {
        x += p.x;
        y += p.y;
    }
    // At least 1, so an empty contour gives the origin instead of 0 / 0.
    const auto n = static_cast<double>(std::max<std::size_t>(points.size(), 1));
    return {static_cast<float>(x / n), static_cast<float>(y / n)};
}

// Moves every point of a contour by t towards its own centroid.
void shrink(std::vector<OutlinePoint>& points, float t) {
    // Taken before any point moves, so all of them head for the same place. At t = 0.25 three
    // quarters of the extent remain; at t = 1 the contour is a single point.
    const OutlinePoint c = centroidOf(points);
    for (OutlinePoint& p : points) p = {p.x + (c.x - p.x) * t, p.y + (c.y - p.y) * t};
}

float towards(float from, float to, float t) { return from + (to - from) * t; }
double towards(double from, double to, double t) { return from + (to - from) * t; }

struct MorphMetrics {
    double width = 0;
    double ascent = 0;
    double descent = 0;
    double lineHeight = 0;
};

}  // namespace

// Compares the five settings lookAt() reads. A setting that starts to affect shaping has to be
// added here, in Look and in shapingKey.
bool sameShape(const core::CharStyle& a, const core::CharStyle& b) {
    return sameSetting(a.font, b.font) && sameSetting(a.style, b.style) && sameSetting(a.size, b.size) &&
           sameSetting(a.tracking, b.tracking) && sameSetting(a.baselineShift, b.baselineShift);
}

// Builds the key of the shaped-text cache. Whatever can change the result of shapeLocked has to go
// in, or a style would be answered with the text of another.
std::string shapingKey(const core::TextStyle& style) {
    // A separator between fields keeps font "ab" with style "c" apart from font "a" with style
    // "bc".
    constexpr char kField = '\x1f';
    std::string key;
    key.reserve(style.text.size() + style.font.size() + style.style.size() + 96);
    key += style.text;
    key += kField;
    key += style.font;
    key += kField;
    key += style.style;
    key += kField;
    appendNumber(key, style.size);
    key += kField;
    appendNumber(key, style.tracking);
    key += kField;
    appendNumber(key, style.lineSpacing);
    key += kField;
    key += std::to_string(style.align);
    if (style.tabularDigits) {
        key += kField;
        key += 'T';
    }
    key += '\x1b';
    key += style.widestText;
    // Morphs are written in their own order because they are applied one after another; swapping
    // two changes the result. Each distinct progress makes a cache entry of its own.
    for (const core::TextStyle::Morph& m : style.morphs) {
        key += '\x1c';
        key += m.font;
        key += kField;
        key += m.style;
        key += kField;
        appendNumber(key, m.progress);
    }
    const core::CharStyle none;
    for (const core::StyleRun& run : style.charStyles) {
        const core::CharStyle& cs = run.charStyle;
        // A run that overrides nothing relevant is left out, so such a text shares the entry of
        // the same text without the run.
        if (sameShape(cs, none)) continue;
        key += '\x1e';
        appendOffset(key, run.begin);
        key += '-';
        appendOffset(key, run.end);
        key += kField;
        // Marks an unset override, so that it differs from one set to an empty name.
        key += cs.font ? *cs.font : std::string("\x1d");
        key += kField;
        key += cs.style ? *cs.style : std::string("\x1d");
        for (const auto& v : {cs.size, cs.tracking, cs.baselineShift}) {
            key += kField;
            // A lone "-" cannot be mistaken for a number, which always has digits.
            if (v) appendNumber(key, *v);
            else key += '-';
        }
    }
    return key;
}

// Contours are kept per outline and sampling step, plans per pair of outlines, step and both
// advances. The entries are shared pointers, so clearing a map leaves alone what a running morph
// holds.
struct FontLibrary::MorphCache {
    std::map<std::string, std::shared_ptr<const std::vector<morph::Contour>>> contours;
    std::map<std::string, std::shared_ptr<const morph::Plan>> plans;
};

// Takes the mutex itself. The cache is created by the first real blend; before that both counts
// are 0.
FontLibrary::MorphCounts FontLibrary::morphCounts() {
    std::lock_guard lock(mutex_);
    if (!morph_) return {};
    return {morph_->contours.size(), morph_->plans.size()};
}

// Shapes the text in its own font, then lets each morph in turn pull the current points, positions
// and metrics towards its target by its progress. Plans always start from the base glyphs, whose
// contours keep their point counts throughout, so a plan also fits contours that earlier morphs
// have moved. Runs with the mutex held.
std::shared_ptr<const ShapedText> FontLibrary::morphLocked(const core::TextStyle& style) {
    core::TextStyle plain = style;
    plain.morphs.clear();
    const std::shared_ptr<const ShapedText> base = shapeLocked(plain);

    bool any = false;
    std::optional<std::size_t> lastComplete;
    bool partialAfter = false;
    for (std::size_t m = 0; m < style.morphs.size(); ++m) {
        const double p = style.morphs[m].progress;
        if (p > 0) any = true;
        // A finished morph overrides the ones before it, so earlier partial ones no longer count.
        // Progress 0.5, 1, 0 yields the second font outright, while 1, 0.5 needs a blend.
        if (p >= 1) {
            lastComplete = m;
            partialAfter = false;
        } else if (p > 0) {
            partialAfter = true;
        }
    }
    // Also taken when every progress is zero, negative or NaN.
    if (!any) return base;
    // Complete with nothing partial after it: simply the last complete font.
    if (lastComplete && !partialAfter) return shapeLocked(morphTarget(style, style.morphs[*lastComplete]));

    if (!morph_) morph_ = std::make_shared<MorphCache>();
    MorphCache& cache = *morph_;
    // Cleared only here, before references into the maps are taken; within one call they may grow
    // past the limit.
    if (cache.contours.size() > kMorphCacheLimit) cache.contours.clear();
    if (cache.plans.size() > kMorphCacheLimit) cache.plans.clear();
    // The size as the pairing and the sampling step can use it (shaping takes
    // a NaN size as its smallest).
    const double textSize =
        std::clamp(std::isnan(style.size) ? kSmallestSize : style.size, -kLargestMorphSize, kLargestMorphSize);
    const auto size = static_cast<float>(textSize);
    // Size 300 samples every 2 units; from size 30 down the step stays at 0.2.
    const auto step = static_cast<float>(std::max(0.2, textSize / 150));
    std::string stepSuffix(1, '\x1f');
    appendNumber(stepSuffix, step);

    // The sampled contours of an outline, sampled once per step while cached.
    auto contoursOf = [&](const std::string& outline, const Outline& path) {
        // A reference into the map, null when the key is new, so assigning to it below fills the
        // cache. References into a std::map stay valid when other entries are added.
        std::shared_ptr<const std::vector<morph::Contour>>& entry = cache.contours[outline + stepSuffix];
        if (!entry) entry = std::make_shared<const std::vector<morph::Contour>>(morph::contours(path, step));
        return entry;
    };

    const std::vector<Glyph>& baseGlyphs = base->glyphs;
    std::vector<std::string> baseKeys;
    std::vector<std::shared_ptr<const std::vector<morph::Contour>>> baseContours;
    std::vector<MorphGlyph> work(baseGlyphs.size());
    baseKeys.reserve(baseGlyphs.size());
    baseContours.reserve(baseGlyphs.size());
    for (std::size_t i = 0; i < baseGlyphs.size(); ++i) {
        const Glyph& g = baseGlyphs[i];
        baseKeys.push_back(outlineKey(g.path));
        baseContours.push_back(contoursOf(baseKeys.back(), g.path));
        MorphGlyph& w = work[i];
        for (const morph::Contour& c : *baseContours.back()) w.contours.push_back(c.points);
        // Fixed before any morph adds contours; plan targets are indexed by these first ones.
        w.baseCount = w.contours.size();
        w.x = g.x;
        w.y = g.y;
        w.advance = g.advance;
    }
    MorphMetrics metrics{base->width, base->ascent, base->descent, base->lineHeight};

    for (const core::TextStyle::Morph& m : style.morphs) {
        // Written this way round so that a NaN progress is skipped too.
        if (!(m.progress > 0)) continue;
        // A progress above 1 counts as 1, so nothing overshoots the target.
        const double tt = std::min(m.progress, 1.0);
        const auto t = static_cast<float>(tt);
        const std::shared_ptr<const ShapedText> target = shapeLocked(morphTarget(style, m));
        std::unordered_map<std::uint64_t, std::size_t> byIndex;
        // Glyphs of both fonts are matched by the byte they stand for. try_emplace keeps the first
        // glyph where several share a byte.
        for (std::size_t j = 0; j < target->glyphs.size(); ++j) byIndex.try_emplace(target->glyphs[j].index, j);

        for (std::size_t i = 0; i < baseGlyphs.size(); ++i) {
            MorphGlyph& w = work[i];
            const auto found = byIndex.find(baseGlyphs[i].index);
            // The target has no glyph beginning at this byte, for instance because its font joins
            // "fi" into one ligature and the "i" has none of its own. The base glyph then fades
            // into its centre.
            if (found == byIndex.end()) {
                for (auto& contour : w.contours) shrink(contour, t);
                continue;
            }
            const Glyph& tg = target->glyphs[found->second];
            const std::string targetKey = outlineKey(tg.path);
            std::string planKey = baseKeys[i];
            planKey += '\x1e';
            planKey += targetKey;
            planKey += stepSuffix;
            planKey += '\x1f';
            // The advances are part of the key because plan() measures horizontal place relative
            // to them.
            appendNumber(planKey, baseGlyphs[i].advance);
            planKey += '\x1f';
            appendNumber(planKey, tg.advance);
            std::shared_ptr<const morph::Plan>& planEntry = cache.plans[planKey];
            if (!planEntry) {
                const auto targetContours = contoursOf(targetKey, tg.path);
                planEntry = std::make_shared<const morph::Plan>(
                    morph::plan(*baseContours[i], *targetContours, baseGlyphs[i].advance, tg.advance, size));
            }
            // A copy of the pointer, which holds the plan independently of the map entry.
            const std::shared_ptr<const morph::Plan> plan = planEntry;

            for (std::size_t k = 0; k < w.contours.size(); ++k) {
                std::vector<OutlinePoint>& contour = w.contours[k];
                // Left over from an earlier morph; when this morph completes, the contour has
                // shrunk to a point.
                if (k >= w.baseCount) {
                    shrink(contour, t);
                    continue;
                }
                const std::vector<OutlinePoint>& to = plan->targets[k];
                // Guards the indexing below: the loop runs over the contour's points and reads the
                // same index in the plan.
                OXLE_CHECK(to.size() == contour.size(), "morph plan: target points do not match the base contour");
                for (std::size_t q = 0; q < contour.size(); ++q)
                    contour[q] = {towards(contour[q].x, to[q].x, t), towards(contour[q].y, to[q].y, t)};
            }
            // New contours grow out of their centroid, at t = 0.25 to a quarter of their size.
            // They are appended after the loop above, which would otherwise shrink them at once.
            for (const morph::Contour& added : plan->added) {
                std::vector<OutlinePoint> grown;
                grown.reserve(added.points.size());
                const OutlinePoint c = added.centroid;
                for (const OutlinePoint& p : added.points)
                    grown.push_back({c.x + (p.x - c.x) * t, c.y + (p.y - c.y) * t});
                w.contours.push_back(std::move(grown));
            }
            w.x = towards(w.x, tg.x, t);
            w.y = towards(w.y, tg.y, t);
            w.advance = towards(w.advance, tg.advance, t);
        }
        // Metrics are blended in double with the unrounded progress; the points use its float
        // copy.
        metrics.width = towards(metrics.width, target->width, tt);
        metrics.ascent = towards(metrics.ascent, target->ascent, tt);
        metrics.descent = towards(metrics.descent, target->descent, tt);
        metrics.lineHeight = towards(metrics.lineHeight, target->lineHeight, tt);
    }

    auto result = std::make_shared<ShapedText>();
    result->glyphs.reserve(work.size());
    std::size_t verbs = 0, points = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
        const MorphGlyph& w = work[i];
        Glyph glyph;
        glyph.path = morph::build(w.contours);
        glyph.x = w.x;
        glyph.y = w.y;
        glyph.advance = w.advance;
        // Index and line come from the base text, so there is one result glyph per base glyph,
        // however many the target has.
        glyph.index = baseGlyphs[i].index;
        glyph.line = baseGlyphs[i].line;
        verbs += glyph.path.verbs.size();
        points += glyph.path.points.size();
        result->glyphs.push_back(std::move(glyph));
    }
    result->outline.verbs.reserve(verbs);
    result->outline.points.reserve(points);
    for (const Glyph& glyph : result->glyphs) appendOutline(result->outline, glyph.path, glyph.x, glyph.y);
    result->width = metrics.width;
    result->ascent = metrics.ascent;
    result->descent = metrics.descent;
    result->lineHeight = metrics.lineHeight;
    result->lineCount = base->lineCount;
    // Line count and caret stops are taken over from the base text without blending.
    result->carets = base->carets;
    return result;
}

// Locking is kept apart from the work because shapeLocked calls itself, for morph targets and for
// the widest text, with the mutex already held.
std::shared_ptr<const ShapedText> FontLibrary::shape(const core::TextStyle& style) {
    std::lock_guard lock(mutex_);
    return shapeLocked(style);
}

std::vector<CaretLine> FontLibrary::carets(const core::TextStyle& style) {
    std::lock_guard lock(mutex_);
    // Returned as a copy, so the caller does not depend on the cache entry after the mutex is
    // released.
    return shapeLocked(style)->carets;
}

// Answers from the cache or shapes anew: lines are split, each is cut into segments of one look
// and shaped, then baselines, the common width and the alignment are worked out over all lines.
// The mutex must be held.
std::shared_ptr<const ShapedText> FontLibrary::shapeLocked(const core::TextStyle& style) {
    const std::string key = shapingKey(style);
    if (const auto it = shaped_.find(key); it != shaped_.end()) return it->second;
    if (shaped_.size() > kShapedCacheLimit) shaped_.clear();
    if (!style.morphs.empty()) {
        std::shared_ptr<const ShapedText> morphed = morphLocked(style);
        shaped_[key] = morphed;
        return morphed;
    }

    const std::string& text = style.text;
    std::vector<Line> lines;
    // Runs at least once, so even an empty text has one line and front() and back() below are
    // valid. "a\n" gives two lines, the second one empty.
    for (std::size_t start = 0;;) {
        const std::size_t feed = text.find('\n', start);
        std::size_t end = feed == std::string::npos ? text.size() : feed;
        Line line;
        line.begin = start;
        if (end > start && text[end - 1] == '\r') --end;
        line.end = end;
        lines.push_back(std::move(line));
        if (feed == std::string::npos) break;
        start = feed + 1;
    }

    BufferPtr buffer(hb_buffer_create());
    for (std::size_t n = 0; n < lines.size(); ++n) {
        Line& line = lines[n];
        const std::uint64_t length = line.end - line.begin;
        // An empty line has no glyphs but still takes its height from the look at its position,
        // and one caret stop at x = 0.
        if (length == 0) {
            const Look look = lookAt(style, line.begin);
            if (const auto face = typefaceLocked(look.font, look.style)) {
                const FontMetrics m = face->metrics(usableSize(look.size));
                // The face gives its ascent in y-down terms; negated, it is a height above the
                // baseline.
                line.ascent = -m.ascent;
                line.descent = m.descent;
                line.leading = m.leading;
            }
            line.stops.emplace_back(line.end, 0.0);
            continue;
        }
        // Offsets within the line. For a line from 10 to 20, a style run from 12 to 25 adds only
        // the break 2, giving 0, 2, 10; ends on or beyond the line's borders are ignored.
        std::vector<std::uint64_t> breaks{0, length};
        for (const core::StyleRun& run : style.charStyles) {
            for (const std::uint64_t at : {run.begin, run.end})
                if (at > line.begin && at < line.end) breaks.push_back(at - line.begin);
        }
        // Style runs may touch or overlap, so breaks arrive unordered and repeated.
        std::sort(breaks.begin(), breaks.end());
        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
        // Segments: runs of breakpoint pairs that share one look.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;
        std::vector<Look> looks;
        for (std::size_t b = 0; b + 1 < breaks.size(); ++b) {
            Look look = lookAt(style, line.begin + breaks[b]);
            // Neighbouring pieces of equal look are joined, so a style run that changes nothing
            // about shaping does not cut a ligature or a kerning pair in two.
            if (!looks.empty() && look == looks.back()) {
                segments.back().second = breaks[b + 1];
            } else {
                segments.emplace_back(breaks[b], breaks[b + 1]);
                looks.push_back(std::move(look));
            }
        }

        Collector collector;
        // Resolved over the whole line before the segments are shaped, because the direction of a
        // character can depend on text in another font. Without shaping the list stays empty, and
        // the loop below leaves before reading it.
        const std::vector<UBiDiLevel> levels =
            shaping_ ? lineLevels(std::string_view(text.data() + line.begin, length)) : std::vector<UBiDiLevel>{};
        for (std::size_t s = 0; s < segments.size(); ++s) {
            const Look& look = looks[s];
            const double size = usableSize(look.size);
            const auto face = typefaceLocked(look.font, look.style);
            if (!face) continue;
            const FontMetrics m = face->metrics(size);
            // The tallest segment sets each of the line's measures. These lines run even when
            // shaping is off; baseline shifts do not enter.
            line.ascent = std::max(line.ascent, -m.ascent);
            line.descent = std::max(line.descent, m.descent);
            line.leading = std::max(line.leading, m.leading);
            if (!shaping_) continue;
            collector.segmentStart = segments[s].first;
            // Tracking is given in thousandths of the size: 50 at size 40 adds 2 pixels per glyph.
            collector.tracking = look.tracking / 1000 * look.size;
            collector.shift = look.shift;
            const std::string_view segText(text.data() + line.begin + segments[s].first,
                                           segments[s].second - segments[s].first);
            // Text and levels are cut at the same place, so byte offsets within the segment index
            // both.
            shapeSegment(*this, segText, std::span(levels).subspan(segments[s].first, segText.size()), face, size,
                         style.tabularDigits, collector, buffer.get());
        }
        // Only now are all segments of the line collected; ordering them one by one would leave
        // right-to-left text in two fonts in the wrong order.
        placeInVisualOrder(collector);
        placeRuns(style, collector, static_cast<std::int32_t>(n), line);
    }

    // Line spacing is a percentage. At 120, a descent of 5, a leading of 1 and a next ascent of 14
    // put the baselines 24 apart. The first baseline is 0.
    const double spacing = style.lineSpacing / 100;
    for (std::size_t n = 1; n < lines.size(); ++n)
        lines[n].baseline =
            lines[n - 1].baseline + spacing * (lines[n - 1].descent + lines[n - 1].leading + lines[n].ascent);

    auto shaped = std::make_shared<ShapedText>();
    for (const Line& line : lines) shaped->width = std::max(shaped->width, line.width);
    if (!style.widestText.empty()) {
        core::TextStyle widest = style;
        widest.text = style.widestText;
        // The character styles hold offsets into the original text and mean nothing in this one.
        widest.charStyles.clear();
        // Ends the recursion, since the nested call would otherwise come through here again.
        widest.widestText.clear();
        shaped->width = std::max(shaped->width, shapeLocked(widest)->width);
    }
    shaped->ascent = lines.front().ascent;
    shaped->descent = lines.back().descent;
    shaped->lineCount = static_cast<std::int32_t>(lines.size());
    // A single line reports its own spaced height, several lines their mean baseline distance:
    // three lines with the last baseline at 60 give 30.
    shaped->lineHeight = lines.size() == 1 ? spacing * (shaped->ascent + shaped->descent + lines.front().leading)
                                           : lines.back().baseline / static_cast<double>(lines.size() - 1);
    for (Line& line : lines) {
        const double slack = shaped->width - line.width;
        // A reserved width always pushes lines to the right edge, whatever the alignment.
        // Otherwise 0 is left, 2 is right and any other value centres: a line of 60 in a width of
        // 100 moves by 0, 40 or 20.
        const double offset = !style.widestText.empty() ? slack
                              : style.align == 0        ? 0.0
                              : style.align == 2        ? slack
                                                        : slack / 2;
        appendOutline(shaped->outline, line.path, static_cast<float>(offset), static_cast<float>(line.baseline));
        for (Glyph& glyph : line.glyphs) {
            glyph.x += static_cast<float>(offset);
            glyph.y += static_cast<float>(line.baseline);
            shaped->glyphs.push_back(std::move(glyph));
        }
        // Stops hold only an x, so they take the offset but not the baseline. They must be moved
        // over before the next statement hands them to the result.
        for (auto& stop : line.stops) stop.second += offset;
        shaped->carets.push_back(
            {line.begin, line.end, std::move(line.stops), line.baseline, line.ascent, line.descent});
    }
    // Stored last, after the nested call for the widest text, which may itself clear or fill the
    // cache.
    shaped_[key] = shaped;
    return shaped;
}

}  // namespace oxle::render
