// Byte ranges of UTF-8 text as the character selection keeps them, and the
// stepping between characters and words that its gestures use. Pure
// functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace oxle::app {

using CharRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The offset after the character at i: the next offset whose byte is not a
// continuation byte, at most the length; the length at or past the end.
std::int64_t nextChar(std::string_view text, std::int64_t i);
// The start of the character before i; 0 at the start.
std::int64_t prevChar(std::string_view text, std::int64_t i);
// 1 for space, tab and newline, 0 for every other byte and past the end.
int charClass(std::string_view text, std::int64_t i);
// Sorted by (begin, end), empty ranges dropped, touching and overlapping
// ranges merged.
void tidyRanges(CharRanges& ranges);

}  // namespace oxle::app
