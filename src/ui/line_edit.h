// The editing core of the single-line fields: a UTF-8 string with a caret
// and a selection anchor (byte offsets kept on character boundaries), the
// caret and deletion rules, and the flattening of pasted text to one line.
// Thread rule: plain values and pure functions; the widgets that use them
// are UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/fonts.h"

namespace oxle::ui {

// After every operation both offsets lie on character boundaries. Word
// characters are ASCII letters and digits, '_', '.' and every byte from 0x80
// up, so any non-ASCII character belongs to a word.
struct LineEdit {
    std::string text;
    std::uint64_t caret = 0;   // the moving end of the selection
    std::uint64_t anchor = 0;  // the fixed end

    std::size_t selectionStart() const;
    std::size_t selectionEnd() const;
    bool hasSelection() const { return caret != anchor; }

    // Without Shift a selection collapses to its start (end) unless `word`;
    // otherwise the caret moves a character, or with `word` to the start of
    // the previous (end of the next) word.
    void left(bool shift, bool word);
    void right(bool shift, bool word);
    void home(bool shift);
    void end(bool shift);
    void selectAll();
    void backspace(bool word);
    void del(bool word);
    // Replaces the selection with s; both offsets end after it.
    void insert(std::string_view s);
    std::string selectedText() const;
    // False when the selection was empty.
    bool eraseSelection();
    // The word around offset i; on a separator, that one character.
    void selectWord(std::size_t i);
    // Puts the caret at i (moved back to a boundary), the anchor too unless
    // `extend`.
    void placeCaret(std::size_t i, bool extend);
    // Empty text and both offsets at 0.
    void clear();

    // i clamped to the text and moved back to the start of its character.
    std::size_t boundary(std::size_t i) const;
};

// Carriage return plus line feed, a lone carriage return, a line feed and a
// tab each become one space; everything else is copied.
std::string oneLine(std::string_view s);

// The character boundary of `text` whose x (origin plus the width of the
// text before it in the font role) lies nearest to x; of two positions at the
// same distance the earlier wins, of boundaries at the same position the last.
std::size_t nearestBoundary(std::string_view text, Font role, float origin, float x);

}  // namespace oxle::ui
