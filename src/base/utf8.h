// UTF-8 checks: validation, repair of invalid bytes to U+FFFD, and stepping
// over characters.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oxle::base {

// Whether the byte is a continuation byte (10xxxxxx), which never starts a
// character.
constexpr bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Length of the well-formed character starting at byte i (1 to 4), or 0 when
// the bytes there are not one: a bad lead byte, a missing or bad
// continuation byte, an overlong form, a surrogate or a value above U+10FFFF.
std::size_t utf8CharLength(std::string_view text, std::size_t i);

bool isValidUtf8(std::string_view text);

// A copy in which every byte that does not belong to a well-formed character
// becomes U+FFFD; well-formed characters are kept.
std::string repairUtf8(std::string_view text);

// The code point at byte i of well-formed text; i moves past it.
char32_t nextCodePoint(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of code point cp (at most U+10FFFF) to out.
void appendUtf8(std::string& out, char32_t cp);

// Byte offset where the last character of well-formed text starts (0 when
// empty).
std::size_t lastCharStart(std::string_view text);

}  // namespace oxle::base
