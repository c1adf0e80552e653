/*
 * Turns prompt points and mask runs into compact texts and back, and picks the run that serves a
 * frame. Both decoders cut the text with eachSegment and read frame numbers with leadingInteger;
 * malformed pieces are skipped rather than reported, so a damaged text yields fewer entries, not
 * an error. Order matters in the run list, since lookup searches it from the end and lets later
 * runs win over earlier ones.
 */
#include "ai/mask_texts.h"

#include "ai/mask_store.h"

#include <charconv>
#include <limits>
#include <locale>
#include <sstream>

namespace oxle::core::aimask {
namespace {

// A number in the "%.6g" form of the C locale.
void appendNumber(std::string& out, double v) {
    // Six significant digits need far less than 64 characters, whatever the exponent. The text is
    // rounded, so 0.123456789 is written as 0.123457 and does not read back as the identical
    // double.
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    if (ec == std::errc{}) out.append(text, end);
}

// The leading decimal integer: optional white space and sign, 0 without
// digits, held at the limits when it does not fit.
std::int64_t leadingInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::uint64_t v = 0;
    bool over = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(s[i] - '0');
        // Keeps v * 10 + digit at or below 2^63, so the unsigned sum cannot wrap. The value 2^63
        // itself is let through because it is the magnitude of the lowest negative number; the
        // returns below hold it at the limit for either sign.
        if (v > (static_cast<std::uint64_t>(kMax) + 1 - digit) / 10) over = true;
        if (!over) v = v * 10 + digit;
    }
    if (negative)
        return over || v > static_cast<std::uint64_t>(kMax) ? std::numeric_limits<std::int64_t>::min()
                                                            : -static_cast<std::int64_t>(v);
    return over || v > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
}

// Calls f for each non-empty piece between separators, so "a||b" gives a and b. Without a further
// separator, end becomes the text size and start then passes it, which ends the loop.
template <typename F>
void eachSegment(std::string_view text, char separator, F&& f) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) f(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

std::string encodePrompts(const Prompts& prompts) {
    std::string out;
    for (const auto& [frame, points] : prompts) {
        // A frame without points leaves no trace in the text, so it is absent after decoding.
        if (points.empty()) continue;
        if (!out.empty()) out += '|';
        out += std::to_string(frame);
        out += ':';
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i > 0) out += ' ';
            appendNumber(out, points[i].x);
            out += ' ';
            appendNumber(out, points[i].y);
            out += ' ';
            out += std::to_string(points[i].label);
        }
    }
    return out;
}

Prompts decodePrompts(std::string_view text) {
    Prompts prompts;
    eachSegment(text, '|', [&](std::string_view segment) {
        const std::size_t colon = segment.find(':');
        if (colon == std::string_view::npos) return;
        std::istringstream in{std::string(segment.substr(colon + 1))};
        in.imbue(std::locale::classic());
        std::vector<Point> points;
        // Reads x, y and label triples until one fails; the points read before that are kept, and
        // a triple with a label outside 0 to 3 is passed over.
        for (;;) {
            Point p;
            if (!(in >> p.x >> p.y >> p.label)) break;
            if (p.label >= 0 && p.label <= 3) points.push_back(p);
        }
        // The number stops at the colon, so the whole segment can be passed. A repeated frame
        // replaces the points of the earlier segment.
        if (!points.empty()) prompts[leadingInteger(segment)] = std::move(points);
    });
    return prompts;
}

std::string encodeOps(const std::vector<Op>& ops) {
    std::string out;
    for (const Op& op : ops) {
        if (!out.empty()) out += ';';
        out += op.key;
        out += ',';
        out += std::to_string(op.first);
        out += ',';
        out += std::to_string(op.last);
    }
    return out;
}

std::vector<Op> decodeOps(std::string_view text) {
    std::vector<Op> ops;
    eachSegment(text, ';', [&](std::string_view segment) {
        const std::size_t c1 = segment.find(',');
        if (c1 == std::string_view::npos || c1 + 1 >= segment.size()) return;
        const std::size_t c2 = segment.find(',', c1 + 1);
        if (c2 == std::string_view::npos) return;
        Op op{std::string(segment.substr(0, c1)), leadingInteger(segment.substr(c1 + 1)),
              leadingInteger(segment.substr(c2 + 1))};
        // A reversed range such as 9,4 is stored as 4 to 9, because lookup relies on first <=
        // last.
        if (op.last < op.first) std::swap(op.first, op.last);
        if (isKey(op.key)) ops.push_back(std::move(op));
    });
    return ops;
}

std::optional<Op> lookup(const std::vector<Op>& ops, std::int64_t frame) {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        // The range is tested first, so the store and its mutex are asked only about runs that
        // cover the frame. A newer run without a stored mask here falls through to an older one.
        if (it->first <= frame && frame <= it->last && has(it->key, frame)) return *it;
    }
    return std::nullopt;
}

}  // namespace oxle::core::aimask
