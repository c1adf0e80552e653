/*
 * Writes a property reference as text and reads it back. Both writers share one routine, and the
 * reader cuts at the first three colons, turning what lies before each into an id. It checks only
 * the shape, not whether the ids name anything.
 */
#include "expr/ref_key.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace oxle::expr {

namespace {

void appendId(std::string& out, std::uint64_t id) {
    // The largest 64-bit number has 20 digits, so the conversion can't run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, id);
    out.append(buf, r.ptr);
}

// As strtoull in base 10: white space, then an optional sign, then digits.
// A value past the range saturates; a minus sign negates in unsigned
// arithmetic, as strtoull does.
std::uint64_t readUnsigned(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(s[i] - '0');
        // Tested before multiplying, since a wrapped v could look like a valid number.
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        v = v * 10 + digit;
    }
    if (overflow) return std::numeric_limits<std::uint64_t>::max();
    // "-1" gives 2^64 - 1.
    return negative ? 0 - v : v;
}

}  // namespace

std::string refKey(const core::PropertyRef& ref) {
    std::string out;
    out.reserve(32 + ref.name.size());
    appendRefKey(out, ref);
    return out;
}

void appendRefKey(std::string& out, const core::PropertyRef& ref) {
    appendId(out, ref.comp.value);
    out += ':';
    appendId(out, ref.layer.value);
    out += ':';
    appendId(out, ref.effect.value);
    out += ':';
    // Goes last and unescaped: parseRef stops splitting after the third colon, so colons in the
    // name survive.
    out += ref.name;
}

std::optional<core::PropertyRef> parseRef(std::string_view text) {
    std::uint64_t ids[3];
    for (std::uint64_t& id : ids) {
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        id = readUnsigned(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    core::PropertyRef ref;
    ref.comp = core::ObjectId{ids[0]};
    ref.layer = core::ObjectId{ids[1]};
    ref.effect = core::ObjectId{ids[2]};
    ref.name = std::string(text);
    return ref;
}

}  // namespace oxle::expr
