// Character style runs: per-character overrides of a text layer's font,
// face, size, tracking, baseline shift and colour, stored as runs over byte
// ranges of its UTF-8 text. These functions read one character's style, edit
// a range, bring a list into its normal form and move the runs along after
// the text itself was edited. Normal form: runs ascending by `begin`, not
// overlapping, non-empty, each setting at least one attribute, and no two
// touching runs with equal styles. Pure functions; safe on any thread.
#pragma once

#include "core/model/project.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace oxle::core {

// The length to pass to `tidyCharStyles` when runs are not cut at any length.
constexpr std::uint64_t kNoTextLimit = std::numeric_limits<std::uint64_t>::max();

// True when the style sets at least one attribute.
bool setsAnything(const CharStyle& style);

// The style of the first run with begin <= i < end, or the empty style.
CharStyle charStyleAt(const std::vector<StyleRun>& runs, std::uint64_t i);

// Applies `edit` to the style of every byte in [a, b), also where no run
// covered it yet, and leaves the list in normal form (no length limit).
// Nothing happens when a >= b.
void changeCharStyle(std::vector<StyleRun>& runs, std::uint64_t a, std::uint64_t b,
                     const std::function<void(CharStyle&)>& edit);

// Brings an ordered, non-overlapping list into normal form, cutting runs at
// `length`. It neither sorts nor resolves overlaps.
void tidyCharStyles(std::vector<StyleRun>& runs, std::uint64_t length = kNoTextLimit);

// After the text changed from `oldText` to `newText`, moves and cuts the runs
// so they cover the same characters, gives the inserted characters the style
// of the text they replace or follow, and tidies to the new length. Run
// boundaries stay on the first byte of a character.
void remapCharStyles(std::vector<StyleRun>& runs, std::string_view oldText, std::string_view newText);

}  // namespace oxle::core
