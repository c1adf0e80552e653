/*
 * Edits a UTF-8 string in which caret and anchor are byte offsets and the selection is the span
 * between them. Lines break only at newlines and are worked out afresh from the text whenever they
 * are needed, so no line table can go stale. Typing, pasting and the menu meet in insert and
 * eraseSelection; the latter reports nothing, so the caller follows it with one call to changed.
 * Painting, hit testing and vertical movement share the same row height and padding, and must keep
 * doing so for clicks to land where text is drawn.
 */
#include "ui/text_area.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "platform/clipboard.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::ui {
namespace {

constexpr float kLineHeight = 19;
constexpr float kAreaRadius = 8;
constexpr float kFocusOutline = 1.5f;
constexpr std::uint32_t kOutlineAlpha = 0x99;
constexpr std::uint32_t kSelectionAlpha = 0x88;

}  // namespace

// Ranges leave out the newline: "ab\ncd" gives 0..2 and 3..5. The result has at least one entry,
// since empty text gives 0..0 and a trailing newline adds an empty last line; callers index it on
// that basis.
std::vector<TextArea::LineRange> TextArea::lines() const {
    std::vector<LineRange> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            out.push_back({start, i});
            start = i + 1;
        }
    }
    out.push_back({start, text.size()});
    return out;
}

std::size_t TextArea::lineOf(std::size_t offset) const {
    const std::vector<LineRange> all = lines();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].end >= offset) return i;
    }
    return all.size() - 1;
}

float TextArea::preferredHeight() const {
    int rows = std::max(static_cast<int>(lines().size()), minLines);
    // The cap is applied after minLines and so overrides it. It holds only without focus, so the
    // preferred height can change when focus does.
    if (maxLinesUnfocused > 0 && !focused()) rows = std::min(rows, maxLinesUnfocused);
    return kLineHeight * static_cast<float>(rows) + 2 * padY;
}

std::size_t TextArea::snap(std::size_t offset) const {
    offset = std::min(offset, text.size());
    // Back to the start of a character; stray continuation bytes count alone.
    std::size_t start = offset;
    while (start > 0 && offset - start < 3 && start < text.size() && base::isUtf8Continuation(text[start])) --start;
    // Moves back only if the character found there really reaches past the offset. For a two-byte
    // character at 0, offset 1 becomes 0, while offset 2 is already a boundary and stays.
    if (start < offset && base::utf8CharLength(text, start) > offset - start) return start;
    return offset;
}

std::size_t TextArea::nextBoundary(std::size_t offset) const {
    if (offset >= text.size()) return text.size();
    // The floor of one byte guarantees progress, which the loop in posAt relies on to end.
    return offset + std::max<std::size_t>(1, base::utf8CharLength(text, offset));
}

std::size_t TextArea::previousBoundary(std::size_t offset) const {
    if (offset == 0) return 0;
    std::size_t start = offset - 1;
    while (start > 0 && offset - start < 4 && base::isUtf8Continuation(text[start])) --start;
    // Accepts the start found only if its character ends exactly at the offset: after "a" and a
    // three-byte character, offset 4 gives 1. In malformed text it steps back a single byte
    // instead.
    return base::utf8CharLength(text, start) == offset - start ? start : offset - 1;
}

float TextArea::widthTo(const LineRange& line, std::size_t offset) const {
    const std::size_t end = std::clamp(offset, line.start, line.end);
    return measureText(std::string_view(text).substr(line.start, end - line.start), font);
}

std::size_t TextArea::posAt(Point p) const {
    const std::vector<LineRange> all = lines();
    const float row = (p.y - bounds.top - padY) / kLineHeight;
    const int last = static_cast<int>(all.size()) - 1;
    // Points above or below the text fall on the first or last line, and a row that is not finite
    // on the first. A point 45 below the top padding gives 45 / 19 = 2.4, so row 2.
    const int index = std::isfinite(row) ? static_cast<int>(std::clamp(row, 0.0f, static_cast<float>(last))) : 0;
    const LineRange& line = all[static_cast<std::size_t>(index)];
    const float x = p.x - bounds.left - padX;
    std::size_t best = line.start;
    float bestDistance = std::fabs(x);
    const std::vector<float> widths =
        prefixWidths(std::string_view(text).substr(line.start, line.end - line.start), font);
    // Picks the character boundary nearest to x; a tie keeps the earlier one. With boundaries at
    // 0, 8 and 16, x = 5 picks the one at 8. Holding b to the line's end keeps the index inside
    // the measured widths.
    for (std::size_t b = line.start; b < line.end;) {
        b = std::min(nextBoundary(b), line.end);
        const float distance = std::fabs(widths[b - line.start] - x);
        if (distance < bestDistance) {
            best = b;
            bestDistance = distance;
        }
    }
    return best;
}

void TextArea::setText(const std::string& s) {
    // Ignored while focused, so a value pushed from outside cannot replace what is being typed.
    // onChange is not called for text set here.
    if (focused() || s == text) return;
    text = s;
    caret = snap(caret);
    anchor = snap(anchor);
}

void TextArea::selectRange(std::size_t newAnchor, std::size_t newCaret) {
    anchor = snap(newAnchor);
    caret = snap(newCaret);
}

std::string TextArea::selectedText() const { return text.substr(selectionStart(), selectionEnd() - selectionStart()); }

bool TextArea::eraseSelection() {
    const std::size_t start = selectionStart(), end = selectionEnd();
    if (start == end) return false;
    text.erase(start, end - start);
    caret = anchor = start;
    return true;
}

void TextArea::insert(std::string_view s) {
    eraseSelection();
    // string::insert throws for a position past the end, hence the clamp.
    const std::size_t at = std::min(caret, text.size());
    text.insert(at, s);
    caret = anchor = at + s.size();
    changed();
}

void TextArea::paste(std::string_view s) {
    std::string clean;
    clean.reserve(s.size());
    // Turns a tab into one space, CR and CRLF into one newline, and drops other bytes below 0x20.
    // The unsigned cast matters: where char is signed, bytes of non-ASCII characters are negative
    // and would be dropped as well.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        if (ch == '\t') {
            clean += ' ';
        } else if (ch == '\r') {
            clean += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else if (ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) {
            clean += ch;
        }
    }
    // If nothing survives the filter, the selection is left alone rather than erased.
    if (!clean.empty()) insert(clean);
}

void TextArea::changed() {
    if (onChange) {
        // Calls a copy, so the callback may assign a new onChange while it runs.
        const auto report = onChange;
        report(text);
    }
}

void TextArea::copySelection() const {
    if (caret != anchor) platform::setClipboardText(selectedText());
}

void TextArea::cutSelection() {
    if (caret == anchor) return;
    platform::setClipboardText(selectedText());
    eraseSelection();
    changed();
}

void TextArea::openMenu(Point p) {
    Root* r = root();
    if (!r || !r->content()) return;
    const bool hasSelection = caret != anchor;
    // Pressing a menu row takes the focus from this area, as Root::mouseDown does for any press
    // off the focus widget, so each action asks for it back first. The actions hold a bare this:
    // the area must still exist when one runs.
    const auto focusFirst = [this] {
        if (!focused()) requestFocus();
    };
    std::vector<MenuItem> rows(5);
    rows[0].label = "Cut";
    rows[0].detail = "Ctrl+X";
    rows[0].enabled = hasSelection;
    rows[0].action = [this, focusFirst] {
        focusFirst();
        cutSelection();
    };
    rows[1].label = "Copy";
    rows[1].detail = "Ctrl+C";
    rows[1].enabled = hasSelection;
    rows[1].action = [this, focusFirst] {
        focusFirst();
        copySelection();
    };
    rows[2].label = "Paste";
    rows[2].detail = "Ctrl+V";
    rows[2].enabled = !platform::clipboardText().empty();
    rows[2].action = [this, focusFirst] {
        focusFirst();
        paste(platform::clipboardText());
    };
    rows[3].separator = true;
    rows[4].label = "Select All";
    rows[4].detail = "Ctrl+A";
    rows[4].enabled = !text.empty();
    rows[4].action = [this, focusFirst] {
        focusFirst();
        caret = text.size();
        anchor = 0;
    };
    auto menu = std::make_unique<Menu>(std::move(rows));
    menu->placeAt(p, r->content()->bounds);
    // Not modal, so a press outside closes the menu.
    r->openPopup(std::move(menu), false);
}

void TextArea::moveVertically(int direction) {
    const std::vector<LineRange> all = lines();
    const std::size_t line = lineOf(caret);
    if (direction < 0 && line == 0) return;
    if (direction > 0 && line + 1 >= all.size()) return;
    const float x = bounds.left + padX + widthTo(all[line], caret);
    const std::size_t target = direction < 0 ? line - 1 : line + 1;
    // Aims at the middle of the target row, away from the edges where rounding could pick a
    // neighbour. The x comes from the present caret and no column is remembered, so passing
    // through a short line moves the caret left for good.
    const float y = bounds.top + padY + kLineHeight * static_cast<float>(target) + kLineHeight / 2;
    caret = posAt({x, y});
}

bool TextArea::onKey(const KeyEvent& event) {
    using platform::Key;
    // Keys can arrive without focus, because the root also offers them to the widget under the
    // pointer.
    if (!focused()) return false;
    const bool command = (event.mods & platform::kModCommand) != 0;
    const bool shift = (event.mods & platform::kModShift) != 0;
    switch (event.key) {
        case Key::Escape:
            if (Root* r = root()) r->setFocus(nullptr);
            return true;
        case Key::Enter:
            // Command with Enter leaves the area, which runs onBlur through onFocus; Enter alone
            // adds a newline.
            if (command) {
                if (Root* r = root()) r->setFocus(nullptr);
            } else {
                insert("\n");
            }
            return true;
        case Key::Delete:
        case Key::Backspace:
            // With a selection both keys remove just that; otherwise Delete takes the character
            // after the caret and Backspace the one before.
            if (!eraseSelection()) {
                if (event.key == Key::Delete && caret < text.size()) {
                    text.erase(caret, nextBoundary(caret) - caret);
                } else if (event.key == Key::Backspace && caret > 0) {
                    const std::size_t previous = previousBoundary(caret);
                    text.erase(previous, caret - previous);
                    caret = previous;
                }
            }
            anchor = caret;
            changed();
            return true;
        default: break;
    }
    if (command) {
        // Relies on the letter keys being numbered in alphabetical order without gaps.
        const int letter = static_cast<int>(event.key) - static_cast<int>(Key::A);
        switch (letter) {
            case 'A' - 'A':
                caret = text.size();
                anchor = 0;
                return true;
            case 'C' - 'A': copySelection(); return true;
            case 'X' - 'A': cutSelection(); return true;
            case 'V' - 'A': paste(platform::clipboardText()); return true;
            default: break;
        }
    }
    // Without Shift, Left and Right first collapse a selection to its edge: with 2..5 selected,
    // Left goes to 2 and Right to 5.
    const bool moving = shift || caret == anchor;
    switch (event.key) {
        case Key::Left: caret = moving ? previousBoundary(caret) : selectionStart(); break;
        case Key::Right: caret = moving ? nextBoundary(caret) : selectionEnd(); break;
        case Key::Up: moveVertically(-1); break;
        case Key::Down: moveVertically(1); break;
        case Key::Home: caret = lines()[lineOf(caret)].start; break;
        case Key::End: caret = lines()[lineOf(caret)].end; break;
        // Unknown keys are consumed unless Command is held, so typing a letter does not set off a
        // shortcut, while command combinations travel on.
        default: return !command;
    }
    if (!shift) anchor = caret;
    return true;
}

bool TextArea::onText(const std::string& typed) {
    insert(typed);
    return true;
}

bool TextArea::onMouseDown(const MouseEvent& event) {
    // Must come before dragging is set below, since onFocus clears it.
    if (!focused()) requestFocus();
    const Point p{event.x, event.y};
    const std::size_t pos = posAt(p);
    if (event.button == 3) {
        // A press inside the selection keeps it, so Cut and Copy in the menu act on it.
        if (pos < selectionStart() || pos > selectionEnd()) caret = anchor = pos;
        openMenu(p);
        return true;
    }
    if (event.clicks >= 2) {
        caret = text.size();
        anchor = 0;
        return true;
    }
    caret = pos;
    // With Shift the anchor stays, so the press extends the selection. Returning true makes the
    // root capture this area, and the drag goes on outside its bounds.
    if (!(event.mods & platform::kModShift)) anchor = pos;
    dragging = true;
    return true;
}

void TextArea::onMouseMove(const MouseEvent& event) {
    if (dragging) caret = posAt({event.x, event.y});
}

void TextArea::onMouseUp(const MouseEvent&) { dragging = false; }

void TextArea::onFocus(bool gained) {
    dragging = false;
    Root* r = root();
    platform::Window* window = r ? r->platformWindow : nullptr;
    if (gained) {
        if (window) window->startTextInput();
        return;
    }
    if (window) window->stopTextInput();
    // Runs last, when text input has already stopped, and through a copy so that the callback may
    // replace onBlur.
    if (onBlur) {
        const auto report = onBlur;
        report();
    }
}

void TextArea::paint(Painter& p) {
    const theme::Colors& c = theme::colors();
    const bool hasFocus = focused();
    p.fillRRect(bounds, kAreaRadius, hasFocus ? c.panel : c.raised);
    if (hasFocus) p.strokeRRect(bounds, kAreaRadius, theme::withAlpha(c.accentHover, kOutlineAlpha), kFocusOutline);
    p.save();
    p.clipRect({bounds.left + 4, bounds.top + 2, bounds.right - 4, bounds.bottom - 2});
    const std::vector<LineRange> all = lines();
    const std::size_t selStart = selectionStart(), selEnd = selectionEnd();
    const float textLeft = bounds.left + padX;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const LineRange& line = all[i];
        const float y = bounds.top + padY + kLineHeight * static_cast<float>(i);
        if (hasFocus && selStart != selEnd && line.end >= selStart && line.start < selEnd) {
            const float x0 = textLeft + widthTo(line, std::max(selStart, line.start)) - 1;
            float x1 = textLeft + widthTo(line, std::min(selEnd, line.end)) + 1;
            // The extra width stands for a selected newline and makes a selected empty line
            // visible.
            if (selEnd > line.end) x1 += 5;
            p.fillRect({x0, y + 1, x1, y + 18}, theme::withAlpha(c.accent, kSelectionAlpha));
        }
        p.text(std::string_view(text).substr(line.start, line.end - line.start),
               {textLeft, y, bounds.right - padX, y + kLineHeight}, font, c.text, Align::Left);
    }
    // Marks, at the bottom right, that there are more lines than preferredHeight allows for
    // without focus.
    if (!hasFocus && maxLinesUnfocused > 0 && all.size() > static_cast<std::size_t>(maxLinesUnfocused)) {
        p.text("\xE2\x80\xA6",
               {bounds.right - 26, bounds.bottom - padY - kLineHeight, bounds.right - 6, bounds.bottom - padY}, font,
               c.text3, Align::Right);
    }
    // The caret shows only when nothing is selected. Right after a newline lineOf puts it at the
    // start of the next row.
    if (hasFocus && selStart == selEnd) {
        const std::size_t line = lineOf(caret);
        const float x = textLeft + widthTo(all[line], caret);
        const float y = bounds.top + padY + kLineHeight * static_cast<float>(line);
        p.fillRect({x, y + 2, x + 1.5f, y + 17}, c.value);
    }
    p.restore();
}

}  // namespace oxle::ui
