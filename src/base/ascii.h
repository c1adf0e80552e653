// Locale-free ASCII helpers for names, extensions and keywords. Bytes outside
// A-Z are kept as they are, so UTF-8 text stays intact.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace oxle::base {

constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A copy with the ASCII letters in lower case.
std::string lowerAscii(std::string_view text);
// A copy with the ASCII letters in upper case.
std::string upperAscii(std::string_view text);

// Whether a and b are equal when ASCII letters are compared without case.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// Whether text starts or ends with affix, ASCII letters compared without case.
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix);

}  // namespace oxle::base
