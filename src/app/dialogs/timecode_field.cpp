/*
 * Edits a frame count through four parts that are never stored: each use splits `count` at the
 * nominal rate, changes one part and joins the parts again. Typed digits wait in `typed` until
 * commit() writes them into the active part, so code that moves `part` or reads `count` to change
 * it commits first. Typing, arrow keys and drags all end in store(), which reports a count only
 * when it differs. set() bypasses store() and therefore reports nothing.
 */
#include "app/dialogs/timecode_field.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

// The step exceeds the width by 10 px, which leaves room for the colon that paint() draws after
// each of the first three parts.
constexpr float kPartStep = 56;
constexpr float kPartWidth = 46;
constexpr float kPartInset = 8;
constexpr float kDragThreshold = 3;
constexpr double kPixelsPerStep = 8;
// Five digits at most, so the strtoll calls on `typed` can't overflow.
constexpr std::size_t kMaxDigits = 5;

bool isSeparator(char c) { return c == ' ' || c == ',' || c == '.' || c == ':' || c == ';'; }

}  // namespace

TimecodeField::TimecodeField(core::FrameRate r, std::int64_t frames, std::function<void(std::int64_t)> change)
    : rate(r), count(std::max<std::int64_t>(frames, 1)), onChange(std::move(change)) {}

// Pending digits belonged to the old count and would otherwise be committed into the new one.
void TimecodeField::set(core::FrameRate r, std::int64_t frames) {
    rate = r;
    count = std::max<std::int64_t>(frames, 1);
    typed.clear();
}

// `count` is updated before the callback runs, so a callback that reads the field sees the new
// value. Joining to the same count stays silent, which keeps a drag from reporting on every mouse
// move.
void TimecodeField::store(std::int64_t joined) {
    if (joined == count) return;
    count = joined;
    if (onChange) onChange(count);
}

void TimecodeField::setPart(int i, std::int64_t value) {
    const std::int64_t n = nominalRate(rate);
    std::array<std::int64_t, 4> parts = splitTimecode(count, n);
    parts[static_cast<std::size_t>(std::clamp(i, 0, 3))] = value;
    store(joinTimecode(parts, n));
}

// `typed` is emptied before setPart() because that may call onChange; a callback that calls
// frames() then finds nothing left to commit.
void TimecodeField::commit() {
    if (typed.empty()) return;
    const long long value = std::strtoll(typed.c_str(), nullptr, 10);
    typed.clear();
    setPart(part, value);
}

std::int64_t TimecodeField::frames() {
    commit();
    return count;
}

// Mirrors commit() and setPart() on a local copy, so a caller can read the pending value without
// triggering onChange.
std::int64_t TimecodeField::preview() const {
    if (typed.empty()) return count;
    const std::int64_t n = nominalRate(rate);
    std::array<std::int64_t, 4> parts = splitTimecode(count, n);
    parts[static_cast<std::size_t>(std::clamp(part, 0, 3))] = std::strtoll(typed.c_str(), nullptr, 10);
    return joinTimecode(parts, n);
}

void TimecodeField::dropFocus() {
    if (ui::Root* r = root(); r && r->focus() == this) r->setFocus(nullptr);
}

void TimecodeField::setEnabled(bool on) {
    if (on == enabled) return;
    // Digits typed before the change are kept, and commit() doesn't look at `enabled`.
    commit();
    enabled = on;
    if (!on) dropFocus();
}

ui::Rect TimecodeField::partRect(int i) const {
    const float left = bounds.left + kPartInset + kPartStep * static_cast<float>(i);
    return {left, bounds.top + 4, left + kPartWidth, bounds.bottom - 4};
}

// Picks the nearest centre, so positions in the gaps or outside the field still give a part. With
// bounds.left 0 the centres lie at 31, 87, 143 and 199: x = 60 is 29 from the first and 27 from
// the second, giving 1. A tie such as x = 59 keeps the lower part.
int TimecodeField::partAt(float x) const {
    int best = 0;
    float bestDistance = 0;
    for (int i = 0; i < 4; ++i) {
        const float centre = bounds.left + kPartInset + kPartStep * static_cast<float>(i) + kPartWidth / 2;
        const float distance = std::fabs(x - centre);
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

platform::Cursor TimecodeField::cursorAt(ui::Point p) const {
    if (focused() && partAt(p.x) == part) return platform::Cursor::Text;
    return platform::Cursor::ResizeHorizontal;
}

void TimecodeField::paint(ui::Painter& p) {
    const ui::theme::Colors& c = ui::theme::colors();
    const bool hasFocus = focused();
    p.fillRRect(bounds, 9, c.raised);
    if (hasFocus) p.strokeRRect(bounds, 9, ui::theme::withAlpha(c.accent, 0xB3), 1.5f);
    const std::array<std::int64_t, 4> parts = splitTimecode(count, nominalRate(rate));
    const bool over = hovered() && hoverX >= 0;
    for (int i = 0; i < 4; ++i) {
        const ui::Rect r = partRect(i);
        const bool active = hasFocus && i == part;
        const bool showTyped = active && !typed.empty();
        if (showTyped) {
            p.fillRRect(r, 6, c.controlHover);
            p.strokeRRect(r, 6, ui::theme::withAlpha(c.accent, 0xB3), 1);
        } else if (active) {
            p.fillRRect(r, 6, ui::theme::withAlpha(c.accent, 0x66));
        } else {
            // The 5 px margin on both sides splits the 10 px gap between neighbours, so the
            // highlighted part is the one partAt() would pick there.
            const bool near = !hasFocus && over && hoverX >= r.left - 5 && hoverX < r.right + 5;
            if ((dragging && i == dragPart) || near) p.fillRRect(r, 6, c.controlHover);
        }
        char digits[32];
        // The first part is shown without padding, the others with at least two digits.
        std::snprintf(digits, sizeof digits, i == 0 ? "%lld" : "%02lld", static_cast<long long>(parts[i]));
        const std::string text = showTyped ? typed : std::string(digits);
        p.text(text, r, ui::Font::Mono, enabled ? c.text : c.textDisabled, ui::Align::Center);
        // The text is centred, so its right edge is the centre plus half the measured width; the
        // caret goes 1 px after it.
        if (showTyped) {
            const float right = r.centerX() + p.measure(text, ui::Font::Mono) / 2;
            const float midY = r.centerY();
            p.fillRect({right + 1, midY - 7, right + 2.5f, midY + 7}, c.value);
        }
        if (i < 3) p.text(":", {r.right, r.top, r.right + 10, r.bottom}, ui::Font::Mono, c.text3, ui::Align::Center);
    }
}

bool TimecodeField::onMouseDown(const ui::MouseEvent& event) {
    if (!enabled) return false;
    // Must run before `part` changes, or the digits would land in the newly clicked part, and
    // before `framesAtPress` is taken, so that a drag starts from the committed count.
    commit();
    pressed = true;
    dragging = false;
    pressX = event.x;
    part = partAt(event.x);
    dragPart = part;
    framesAtPress = count;
    requestFocus();
    return true;
}

void TimecodeField::onMouseMove(const ui::MouseEvent& event) {
    hoverX = event.x;
    if (pressed && !dragging) {
        // Below the threshold the press remains a plain click that only selects the part.
        if (std::fabs(event.x - pressX) < kDragThreshold) return;
        dragging = true;
        pressed = false;
        platform::beginEndlessDrag();
    }
    if (!dragging) return;
    const std::int64_t n = nominalRate(rate);
    // Steps are applied to the count at the press, not to the current one, so repeated moves don't
    // add up and moving back undoes the change.
    std::array<std::int64_t, 4> parts = splitTimecode(framesAtPress, n);
    // Truncation works alike in both directions: 30 px right is 3.75, so 3 steps, and 30 px left
    // is -3. Shift makes that 30.
    auto steps = static_cast<std::int64_t>(std::trunc((event.x - pressX) / kPixelsPerStep));
    if (event.mods & platform::kModShift) steps *= 10;
    parts[static_cast<std::size_t>(dragPart)] += steps;
    store(joinTimecode(parts, n));
}

void TimecodeField::onMouseUp(const ui::MouseEvent&) {
    pressed = false;
    dragging = false;
    pressX = 0;
    framesAtPress = 0;
}

bool TimecodeField::onKey(const ui::KeyEvent& event) {
    if (!enabled || !focused()) return false;
    const bool shift = (event.mods & platform::kModShift) != 0;
    switch (event.key) {
    case platform::Key::Escape:
        // The first Escape discards the digits, and one with nothing typed leaves the field.
        // Clearing them matters because losing focus would commit them.
        if (!typed.empty()) {
            typed.clear();
        } else {
            dropFocus();
        }
        return true;
    case platform::Key::Enter:
        commit();
        dropFocus();
        return true;
    case platform::Key::Backspace:
    case platform::Key::Delete:
        if (!typed.empty()) {
            typed.pop_back();
        } else {
            // With nothing typed, deleting starts a pending 0, which sets the part to 0 once
            // committed.
            typed = "0";
        }
        return true;
    case platform::Key::Left:
    case platform::Key::Right:
        commit();
        part = std::clamp(part + (event.key == platform::Key::Left ? -1 : 1), 0, 3);
        return true;
    case platform::Key::Tab:
        commit();
        part = std::clamp(part + (shift ? -1 : 1), 0, 3);
        return true;
    case platform::Key::Up:
    case platform::Key::Down: {
        // Commits first so the step adds to the number just typed: 12 typed, then Up, gives 13 to
        // setPart().
        commit();
        const std::int64_t step = (shift ? 10 : 1) * (event.key == platform::Key::Up ? 1 : -1);
        setPart(part, splitTimecode(count, nominalRate(rate))[static_cast<std::size_t>(part)] + step);
        return true;
    }
    default:
        // Other keys count as handled unless the command modifier is held.
        return (event.mods & platform::kModCommand) == 0;
    }
}

bool TimecodeField::onText(const std::string& text) {
    if (!enabled) return false;
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') {
            // A lone 0 is replaced, not extended, so 0 then 5 reads "5".
            if (typed == "0") typed.clear();
            if (typed.size() < kMaxDigits) typed.push_back(ch);
        } else if (isSeparator(ch)) {
            // A separator finishes the part and moves on, so "1:30" typed in the first part
            // commits 1 there and leaves 30 pending in the second. In the last part it commits and
            // stays.
            commit();
            part = std::min(part + 1, 3);
        }
    }
    return true;
}

void TimecodeField::onFocus(bool gained) {
    // Leaving the field by any route keeps the typed digits.
    if (!gained) commit();
    ui::setTextInput(*this, gained);
}

}  // namespace oxle::app
