/*
 * Runs two single-line editors on one LineEdit model, with shared helpers for keys, measuring,
 * scrolling and the caret. Keys go through editKey, whose result tells the search box whether to
 * report a change, while the inline field holds its text back until finish. Pointer positions
 * become text offsets through the scroll that the last paint stored, so hit testing and painting
 * must use the same left edge and font. Callbacks run from local copies, and the order of the
 * steps around them matters.
 */
#include "ui/text_field.h"

#include <algorithm>
#include <utility>

#include "platform/clipboard.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::ui {
namespace {

constexpr float kCaretWidth = 1.5f;
constexpr float kCaretHalfHeight = 7;
// Wider than the caret, so a caret scrolled to the right end of the room is still drawn whole.
constexpr float kScrollMargin = 2;

enum class EditKey { Ignored, Handled, Edited };

// The caret, deletion and clipboard keys both fields share. Edited means the
// key erased text (Delete, Backspace, Command+X); a paste goes through the
// field's onText, which reports for itself.
EditKey editKey(LineEdit& edit, const KeyEvent& event, Widget& field) {
    using platform::Key;
    const bool shift = (event.mods & platform::kModShift) != 0;
    const bool option = (event.mods & platform::kModOption) != 0;
    const bool command = (event.mods & platform::kModCommand) != 0;
    // Kept to tell a real deletion from one that found nothing to erase: the latter counts as
    // Handled, so SearchField does not report an unchanged text.
    const std::string before = edit.text;
    switch (event.key) {
        case Key::Delete: edit.del(option); return edit.text != before ? EditKey::Edited : EditKey::Handled;
        case Key::Backspace: edit.backspace(option); return edit.text != before ? EditKey::Edited : EditKey::Handled;
        case Key::Left:
            // Command is tested first and wins over Option: with both held the caret goes to the
            // end of the line, not by a word step.
            if (command) {
                edit.home(shift);
            } else {
                edit.left(shift, option);
            }
            return EditKey::Handled;
        case Key::Right:
            if (command) {
                edit.end(shift);
            } else {
                edit.right(shift, option);
            }
            return EditKey::Handled;
        case Key::Home: edit.home(shift); return EditKey::Handled;
        case Key::End: edit.end(shift); return EditKey::Handled;
        default: break;
    }
    if (commandLetter(event, 'A')) {
        edit.selectAll();
        return EditKey::Handled;
    }
    if (commandLetter(event, 'C') || commandLetter(event, 'X')) {
        // With nothing selected the key is still consumed, and the clipboard keeps what it had.
        if (!edit.hasSelection()) return EditKey::Handled;
        // Cut shares this copy step, which must come before eraseSelection while the selected text
        // still exists.
        platform::setClipboardText(edit.selectedText());
        if (commandLetter(event, 'C')) return EditKey::Handled;
        edit.eraseSelection();
        return EditKey::Edited;
    }
    if (commandLetter(event, 'V')) {
        const std::string pasted = oneLine(platform::clipboardText());
        if (!pasted.empty()) field.onText(pasted);
        return EditKey::Handled;
    }
    return EditKey::Ignored;
}

// Width of the text before byte offset `end`; an offset past the text measures all of it.
float widthOf(const LineEdit& edit, std::size_t end, Font role) {
    return measureText(std::string_view(edit.text).substr(0, std::min<std::size_t>(end, edit.text.size())), role);
}

void paintCaret(Painter& p, float x, float midY) {
    p.fillRect({x, midY - kCaretHalfHeight, x + kCaretWidth, midY + kCaretHalfHeight}, theme::colors().value);
}

}  // namespace

bool commandLetter(const KeyEvent& event, char letter) {
    return (event.mods & platform::kModCommand) != 0 &&
           static_cast<int>(event.key) == static_cast<int>(platform::Key::A) + (letter - 'A');
}

// With width 100, text 250 and scroll 0, a caret at 180 lies past 98, so the offset becomes 180 -
// 100 + 2 = 82 and the caret shows at 98. Moving it back to 50 lowers the offset to 50, which puts
// the caret at the left edge.
float scrollToCaret(float scroll, float caretX, float fullWidth, float width) {
    if (fullWidth <= width - kScrollMargin) return 0;
    float s = scroll;
    if (caretX - s > width - kScrollMargin) s = caretX - width + kScrollMargin;
    s = std::min(s, caretX);
    // The upper limit pulls the text back after a deletion: at width 100, text cut to 120 allows
    // at most 22, so no wide gap stays at the right.
    return s < 0 ? 0 : std::min(fullWidth - width + kScrollMargin, s);
}

void setTextInput(const Widget& widget, bool on) {
    Root* r = widget.root();
    if (!r || !r->platformWindow) return;
    if (on) {
        r->platformWindow->startTextInput();
    } else {
        r->platformWindow->stopTextInput();
    }
}

// --- SearchField -----------------------------------------------------------

namespace {
constexpr float kSearchInsetIcon = 30;
// Also the width of the strip at the right edge where a click clears the text.
constexpr float kSearchInsetClear = 26;
constexpr float kSearchInset = 10;
constexpr float kSearchRadius = 9;
}  // namespace

Rect SearchField::textRect() const {
    if (searchStyle)
        return {bounds.left + kSearchInsetIcon, bounds.top, bounds.right - kSearchInsetClear, bounds.bottom};
    return {bounds.left + kSearchInset, bounds.top, bounds.right - kSearchInset, bounds.bottom};
}

std::size_t SearchField::caretAt(float x) const {
    return nearestBoundary(edit.text, Font::Body, textRect().left - scroll, x);
}

void SearchField::changed() {
    if (onChange) {
        // The copy keeps the callable alive if it replaces onChange while running. The field
        // itself must survive the call, since onMouseDown and onKey go on using it afterwards.
        const auto report = onChange;
        report(edit.text);
    }
}

void SearchField::paste(std::string_view s) {
    const std::string flat = oneLine(s);
    if (!flat.empty()) onText(flat);
}

bool SearchField::onText(const std::string& typed) {
    edit.insert(typed);
    changed();
    return true;
}

bool SearchField::onMouseDown(const MouseEvent& event) {
    // Only a single click starts a drag; after a double or triple click, pointer moves leave the
    // selected word or line as it is.
    dragging = false;
    // Same condition as the cross in paint: with no text there is no cross, and a click there
    // places the caret.
    if (searchStyle && !edit.text.empty() && event.x > bounds.right - kSearchInsetClear) {
        edit.clear();
        changed();
        requestFocus();
        return true;
    }
    const std::size_t at = caretAt(event.x);
    if (event.clicks >= 3) {
        edit.selectAll();
    } else if (event.clicks == 2) {
        edit.selectWord(at);
    } else {
        edit.placeCaret(at, (event.mods & platform::kModShift) != 0);
        dragging = true;
    }
    requestFocus();
    return true;
}

void SearchField::onMouseMove(const MouseEvent& event) {
    // Passing true extends the selection, so the anchor stays where the press put it.
    if (dragging) edit.placeCaret(caretAt(event.x), true);
}

void SearchField::onMouseUp(const MouseEvent&) { dragging = false; }

bool SearchField::onKey(const KeyEvent& event) {
    using platform::Key;
    if (!focused()) return false;
    switch (event.key) {
        case Key::Escape: {
            // The owner's callback runs first and still sees the old text; clearing, which reports
            // a change, and giving up the focus follow.
            if (onEscape) {
                const auto escape = onEscape;
                escape();
            }
            if (searchStyle) {
                edit.clear();
                changed();
            }
            edit.anchor = edit.caret;
            if (Root* r = root()) r->setFocus(nullptr);
            return true;
        }
        case Key::Enter:
        case Key::Up:
        case Key::Down: return false;
        default: break;
    }
    switch (editKey(edit, event, *this)) {
        case EditKey::Edited: changed(); return true;
        case EditKey::Handled: return true;
        case EditKey::Ignored: break;
    }
    // Other keys without Command are claimed, as their characters arrive through onText; unknown
    // Command shortcuts are passed on.
    return (event.mods & platform::kModCommand) == 0;
}

void SearchField::onFocus(bool gained) {
    if (!gained) {
        edit.anchor = edit.caret;
        dragging = false;
    }
    setTextInput(*this, gained);
}

void SearchField::paint(Painter& p) {
    const theme::Colors& c = theme::colors();
    const bool hasFocus = focused();
    p.fillRRect(bounds, kSearchRadius, c.raised);
    if (hasFocus) p.strokeRRect(bounds, kSearchRadius, theme::withAlpha(c.accent, 0xB3), 1.5f);
    if (searchStyle) {
        p.icon(Icon::Search, {bounds.left + 8, bounds.top, bounds.left + 24, bounds.bottom}, c.text3, 14);
    }
    const Rect room = textRect();
    const float midY = bounds.centerY();
    if (edit.text.empty()) {
        // Text painted from its start needs a zero scroll, or the next click would be mapped with
        // a stale offset.
        scroll = 0;
        p.text(placeholder, room, Font::Body, c.text3, Align::Left);
        if (hasFocus) paintCaret(p, room.left + 1, midY);
    } else if (hasFocus) {
        const float full = measureText(edit.text, Font::Body);
        const float at = widthOf(edit, edit.caret, Font::Body);
        scroll = scrollToCaret(scroll, at, full, room.width());
        const float x = room.left - scroll;
        p.save();
        // The 2 px of slack hold the selection's 1 px overhang and the caret: at most width - 2,
        // shifted by 1 and 1.5 wide, it ends 0.5 px past the room.
        p.clipRect({room.left - 2, room.top, room.right + 2, room.bottom});
        if (edit.hasSelection()) {
            const float x0 = x + widthOf(edit, edit.selectionStart(), Font::Body);
            const float x1 = x + widthOf(edit, edit.selectionEnd(), Font::Body);
            p.fillRect({x0 - 1, midY - 9, x1 + 1, midY + 9}, theme::withAlpha(c.accent, 0x66));
        }
        p.text(edit.text, {x, room.top, x + full + 1, room.bottom}, Font::Body, c.text, Align::Left);
        if (!edit.hasSelection()) paintCaret(p, x + at + 1, midY);
        p.restore();
    } else {
        scroll = 0;
        p.text(p.elide(edit.text, Font::Body, room.width()), room, Font::Body, c.text, Align::Left);
    }
    if (searchStyle && !edit.text.empty()) {
        p.icon(Icon::Close, {bounds.right - 24, bounds.top, bounds.right - 8, bounds.bottom}, c.text3, 12);
    }
}

// --- TextField -------------------------------------------------------------

namespace {
constexpr float kFieldInset = 6;
constexpr float kFieldRadius = 6;
}  // namespace

TextField::TextField(std::string text, std::function<void(const std::string&)> commit, std::function<void()> cancel)
    : onCommit(std::move(commit)), onCancel(std::move(cancel)) {
    edit.text = std::move(text);
    // Measured on edit.text because the parameter has been moved from.
    edit.caret = edit.text.size();
    edit.anchor = 0;
}

std::size_t TextField::indexAt(float x) const {
    // The left edge and font must match those in paint, or clicks land beside the character shown.
    return nearestBoundary(edit.text, Font::BodyMedium, bounds.left + kFieldInset - scroll, x);
}

void TextField::paste(std::string_view s) {
    const std::string flat = oneLine(s);
    if (!flat.empty()) onText(flat);
}

bool TextField::onText(const std::string& typed) {
    if (!done) edit.insert(typed);
    return true;
}

// The callbacks may delete the field: they run last, from copies.
void TextField::finish(bool commit) {
    // Set before the callback: if that takes the focus away, onFocus sees it and does not finish a
    // second time.
    done = true;
    if (commit) {
        const auto report = onCommit;
        const std::string text = edit.text;
        if (report) report(text);
    } else {
        const auto report = onCancel;
        if (report) report();
    }
}

bool TextField::onMouseDown(const MouseEvent& event) {
    if (done) return true;
    const std::size_t at = indexAt(event.x);
    if (event.clicks >= 2) {
        edit.selectWord(at);
    } else {
        edit.placeCaret(at, (event.mods & platform::kModShift) != 0);
        dragging = true;
    }
    return true;
}

void TextField::onMouseMove(const MouseEvent& event) {
    if (dragging && !done) edit.placeCaret(indexAt(event.x), true);
}

void TextField::onMouseUp(const MouseEvent&) { dragging = false; }

bool TextField::onKey(const KeyEvent& event) {
    if (done) return true;
    if (event.key == platform::Key::Escape || event.key == platform::Key::Enter) {
        // The field may be gone after this call, so return without touching a member.
        finish(event.key == platform::Key::Enter);
        return true;
    }
    // Edited and Handled are treated alike, since the text is only reported on commit.
    if (editKey(edit, event, *this) != EditKey::Ignored) return true;
    return (event.mods & platform::kModCommand) == 0;
}

void TextField::onFocus(bool gained) {
    // Must precede finish, whose callback may delete the field that this call still needs.
    setTextInput(*this, gained);
    if (!gained && !done) finish(true);
}

void TextField::paint(Painter& p) {
    const theme::Colors& c = theme::colors();
    p.fillRRect(bounds, kFieldRadius, c.panel);
    p.strokeRRect(bounds, kFieldRadius, c.accent, 1.5f);
    const float width = bounds.width() - 2 * kFieldInset;
    const float full = measureText(edit.text, Font::BodyMedium);
    const float at = widthOf(edit, edit.caret, Font::BodyMedium);
    scroll = scrollToCaret(scroll, at, full, width);
    const float x = bounds.left + kFieldInset - scroll;
    const float midY = bounds.centerY();
    p.save();
    // Wider than the text room, so scrolled text runs on into the inset and stops 2 px short of
    // the border's edge.
    p.clipRect({bounds.left + 2, bounds.top, bounds.right - 2, bounds.bottom});
    if (edit.hasSelection()) {
        const float x0 = x + widthOf(edit, edit.selectionStart(), Font::BodyMedium);
        const float x1 = x + widthOf(edit, edit.selectionEnd(), Font::BodyMedium);
        p.fillRect({x0 - 1, bounds.top + 4, x1 + 1, bounds.bottom - 4}, theme::withAlpha(c.accent, 0x88));
    }
    p.text(edit.text, {x, bounds.top, x + full + 1, bounds.bottom}, Font::BodyMedium, c.text, Align::Left);
    if (!edit.hasSelection()) paintCaret(p, x + at, midY);
    p.restore();
}

}  // namespace oxle::ui
