/*
 * Edits a single text with a caret and an anchor, both byte offsets into UTF-8; the selection is
 * what lies between them, in either direction. Offsets are snapped to the start of a character
 * before they move or cut anything, so no edit splits one. Typing and deleting first remove the
 * selection, and moves without shift bring the anchor to the caret. Two free functions help around
 * it: oneLine flattens text that has line breaks, and nearestBoundary turns a horizontal position
 * into an offset.
 */
#include "ui/line_edit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/utf8.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

// Every byte of a non-ASCII character counts as a word byte, so word scans stop only beside ASCII
// characters and never inside a longer one. The dot counts too, which keeps 1.25 a single word.
bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c >= 0x80;
}

std::size_t previousBoundary(const std::string& text, std::size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && base::isUtf8Continuation(text[i])) --i;
    return i;
}

std::size_t nextBoundary(const std::string& text, std::size_t i) {
    if (i >= text.size()) return text.size();
    ++i;
    while (i < text.size() && base::isUtf8Continuation(text[i])) ++i;
    return i;
}

// Back over separators, then over word characters.
std::size_t previousWordStart(const std::string& text, std::size_t i) {
    while (i > 0 && !isWordByte(static_cast<unsigned char>(text[i - 1]))) --i;
    while (i > 0 && isWordByte(static_cast<unsigned char>(text[i - 1]))) --i;
    return i;
}

// Forward over separators, then over word characters.
std::size_t nextWordEnd(const std::string& text, std::size_t i) {
    while (i < text.size() && !isWordByte(static_cast<unsigned char>(text[i]))) ++i;
    while (i < text.size() && isWordByte(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

}  // namespace

// Clamps to the text, then backs up to a character's start: in a text of one two-byte character, 1
// becomes 0 and 2 stays, being the end.
std::size_t LineEdit::boundary(std::size_t i) const {
    i = std::min(i, text.size());
    while (i > 0 && i < text.size() && base::isUtf8Continuation(text[i])) --i;
    return i;
}

std::size_t LineEdit::selectionStart() const { return boundary(static_cast<std::size_t>(std::min(caret, anchor))); }

std::size_t LineEdit::selectionEnd() const { return boundary(static_cast<std::size_t>(std::max(caret, anchor))); }

void LineEdit::left(bool shift, bool word) {
    const std::size_t at = boundary(static_cast<std::size_t>(caret));
    // A plain move with a selection only collapses it to its left edge. A word move ignores the
    // selection and starts from the caret.
    if (!shift && !word && hasSelection()) {
        caret = anchor = selectionStart();
        return;
    }
    caret = word ? previousWordStart(text, at) : previousBoundary(text, at);
    if (!shift) anchor = caret;
}

void LineEdit::right(bool shift, bool word) {
    const std::size_t at = boundary(static_cast<std::size_t>(caret));
    if (!shift && !word && hasSelection()) {
        caret = anchor = selectionEnd();
        return;
    }
    caret = word ? nextWordEnd(text, at) : nextBoundary(text, at);
    if (!shift) anchor = caret;
}

void LineEdit::home(bool shift) { placeCaret(0, shift); }

void LineEdit::end(bool shift) { placeCaret(text.size(), shift); }

void LineEdit::selectAll() {
    anchor = 0;
    caret = text.size();
}

void LineEdit::backspace(bool word) {
    if (eraseSelection()) return;
    const std::size_t at = boundary(static_cast<std::size_t>(caret));
    // At the start of the text both helpers return 0, so the erase below removes nothing.
    const std::size_t start = word ? previousWordStart(text, at) : previousBoundary(text, at);
    text.erase(start, at - start);
    caret = anchor = start;
}

void LineEdit::del(bool word) {
    if (eraseSelection()) return;
    const std::size_t at = boundary(static_cast<std::size_t>(caret));
    const std::size_t stop = word ? nextWordEnd(text, at) : nextBoundary(text, at);
    text.erase(at, stop - at);
    caret = anchor = at;
}

void LineEdit::insert(std::string_view s) {
    eraseSelection();
    const std::size_t at = boundary(static_cast<std::size_t>(caret));
    text.insert(at, s);
    // Snapped again, because a piece ending in the middle of a character could join the bytes
    // after it.
    caret = anchor = boundary(at + s.size());
}

std::string LineEdit::selectedText() const {
    const std::size_t start = selectionStart();
    return text.substr(start, selectionEnd() - start);
}

bool LineEdit::eraseSelection() {
    const std::size_t start = selectionStart(), stop = selectionEnd();
    // The caret moves to the start even when nothing is selected, which leaves both offsets
    // snapped for the caller.
    caret = anchor = start;
    if (start == stop) return false;
    text.erase(start, stop - start);
    return true;
}

void LineEdit::selectWord(std::size_t i) {
    i = boundary(i);
    std::size_t start = i, stop = i;
    while (start > 0 && isWordByte(static_cast<unsigned char>(text[start - 1]))) --start;
    while (stop < text.size() && isWordByte(static_cast<unsigned char>(text[stop]))) ++stop;
    // With no word on either side, the one character at i is taken: in "a  b", offset 2 selects
    // the second space. At the end of the text that leaves an empty selection.
    if (start == stop) stop = nextBoundary(text, i);
    anchor = start;
    caret = stop;
}

void LineEdit::placeCaret(std::size_t i, bool extend) {
    caret = boundary(i);
    if (!extend) anchor = caret;
}

void LineEdit::clear() {
    text.clear();
    caret = anchor = 0;
}

// A carriage return and the line feed after it become one space, but two line feeds become two.
// The result is never longer than the input, so one reserve is enough.
std::string oneLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\r') {
            out += ' ';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (c == '\n' || c == '\t') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Compares x with the edge after each character. With origin 10 and prefix widths 8 and 16 the
// edges are 10, 18 and 26, so x = 15 gives offset 1. An empty text gives 0.
std::size_t nearestBoundary(std::string_view text, Font role, float origin, float x) {
    std::size_t best = 0;
    float bestX = origin;
    float bestDistance = std::fabs(origin - x);
    const std::vector<float> widths = prefixWidths(text, role);
    for (std::size_t b = 0; b < text.size();) {
        ++b;
        while (b < text.size() && base::isUtf8Continuation(text[b])) ++b;
        const float xb = origin + widths[b];
        const float distance = std::fabs(xb - x);
        // A tie between two edges keeps the earlier one, but a character of no width shares its
        // edge with the one before, and then the later offset wins so that the caret lands after
        // it.
        if (distance < bestDistance || (distance == bestDistance && xb == bestX)) {
            best = b;
            bestX = xb;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace oxle::ui
