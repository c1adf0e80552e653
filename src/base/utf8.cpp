/*
 * Checks, repairs, decodes and encodes UTF-8 one character at a time. utf8CharLength is the single
 * judge of what is well formed: validation, repair and decoding all step by the length it returns
 * and treat 0 as a bad byte.
 */
#include "base/utf8.h"

namespace oxle::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::size_t utf8CharLength(std::string_view text, std::size_t i) {
    if (i >= text.size()) return 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;  // a continuation byte, C0, C1 or F5..FF
    }
    // Must come before the loop, which reads the continuation bytes without checking the end.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!isUtf8Continuation(text[i + k])) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (byte(k) & 0x3F);
    }
    // The smallest value that needs each length, indexed by length. E0 80 AF decodes to 0x2F,
    // below 0x800, and is refused.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length]) return 0;           // overlong
    if (value >= 0xD800 && value <= 0xDFFF) return 0;  // surrogate
    if (value > 0x10FFFF) return 0;
    return length;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8CharLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8CharLength(text, i);
        if (n == 0) {
            out += kReplacement;
            // Skips one byte only, so the next is judged afresh: E2 82 41 becomes two replacements
            // and "A".
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Needs i below the text's size, since the lead byte is read before any check. A malformed byte
// yields U+FFFD and moves i by one, in step with repairUtf8.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = utf8CharLength(text, i);
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    char32_t value = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < n; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    return value;
}

// Steps back over continuation bytes to the nearest byte that isn't one, or to 0 if there is none.
std::size_t lastCharStart(std::string_view text) {
    std::size_t i = text.size();
    while (i > 0) {
        --i;
        if (!isUtf8Continuation(text[i])) break;
    }
    return i;
}

void appendUtf8(std::string& out, char32_t cp) {
    const auto byte = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | (cp >> 6));
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | (cp >> 12));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | (cp >> 18));
        byte(0x80 | ((cp >> 12) & 0x3F));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
}

}  // namespace oxle::base
