/*
 * Paints the command list with its key chips and turns the key press after a chip click into a
 * stored chord. Each paint rebuilds `hits` from the rows it draws, and a mouse press is matched
 * against those rectangles, so clicks refer to what was last painted. A click on a chip sets the
 * recording id and slot; the next key goes through onKey to recordKey, which ends the recording
 * and hands the changed chord list to setShortcutKeys. Scrolling relies on the content height the
 * last paint measured.
 */
#include "app/dialogs/shortcuts_dialog.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "app/dialogs/dialog_areas.h"
#include "app/state/shortcuts.h"
#include "base/ascii.h"
#include "ui/button.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

using platform::Key;

constexpr float kShortcutRowHeight = 30;
constexpr float kHeadingHeight = 32;
constexpr float kChipGap = 6;
constexpr float kResetRoom = 26;
// Mask for the modifier bits kept in a chord: 15 keeps the lowest four bits, so a higher bit can't
// make two otherwise equal presses differ.
constexpr std::uint32_t kMatchedBits = 15;
constexpr std::string_view kRecordingText = "Press keys\u2026";

bool inside(const ui::Rect& r, ui::Point p) { return ui::rectContains(r, p); }

}  // namespace

ShortcutsDialog::ShortcutsDialog() {
    title = "Keyboard Shortcuts";
    size = {640, 640};
    search = add<ui::SearchField>();
    search->placeholder = "Search";
    search->searchStyle = true;
    // A new filter can shorten the list below the old offset, so the results start at the top.
    search->onChange = [this](const std::string&) { scroll = 0; };
    resetAll = add<ui::Button>();
    resetAll->label = "Reset to Defaults";
    resetAll->style = ui::ButtonStyle::Flat;
    // A recording under way is dropped as well, since its slot counts into the chord list from
    // before the reset.
    resetAll->onClick = [this] {
        resetAllShortcuts();
        stopRecording();
        message = "All shortcuts are back to their defaults";
    };
    done = add<ui::Button>();
    done->label = "Done";
    done->style = ui::ButtonStyle::Accent;
    done->onClick = [this] { close(); };
}

// The list starts 10 below the search field (which ends at 54) and stops 16 above the 32 high
// buttons. It reaches 8 past the content on both sides.
ui::Rect ShortcutsDialog::listRect() const {
    const ui::Rect r = content();
    return {r.left - 8, r.top + 64, r.right + 8, r.bottom - 48};
}

void ShortcutsDialog::record(const std::string& id, std::int32_t slot) {
    recordingId = id;
    recordingSlot = slot;
    message.clear();
    // With the focus left in the search field, paint() would end the recording at once.
    if (ui::Root* r = root()) r->setFocus(nullptr);
}

// The empty id is what marks the idle state; slot -1 alone can't, because it also stands for the
// "+" chip.
void ShortcutsDialog::stopRecording() {
    recordingId.clear();
    recordingSlot = -1;
}

void ShortcutsDialog::layout() {
    const ui::Rect r = content();
    search->setBounds({r.left, r.top + 24, r.right, r.top + 54});
    resetAll->setBounds({r.left, r.bottom - 32, r.left + resetAll->preferredWidth(), r.bottom});
    done->setBounds({r.right - 96, r.bottom - 32, r.right, r.bottom});
}

// Recording is tested before `add`, so a "+" chip that records shows the prompt instead of its
// icon.
ui::Rect ShortcutsDialog::paintChip(ui::Painter& painter, float right, float y, const std::string& text, bool add,
                                    bool recording) {
    const ui::theme::Colors& c = ui::theme::colors();
    const std::string_view shown = recording ? kRecordingText : std::string_view(text);
    // An idle "+" chip is 22 wide, a square with the chip's height of 22; the others fit their
    // text plus 18, but are at least 40 wide.
    const float width = add && !recording ? 22.0f : std::max(painter.measure(shown, ui::Font::Mono) + 18.0f, 40.0f);
    const ui::Rect chip{right - width, y + 4, right, y + 26};
    const bool hot = inside(chip, pointer);
    painter.fillRRect(chip, 5, hot || recording ? c.controlHover : c.control);
    if (recording) {
        painter.strokeRRect(chip, 5, c.accent, 1.5f);
        painter.text(shown, chip, ui::Font::Mono, c.accent, ui::Align::Center);
    } else if (add) {
        painter.icon(ui::Icon::Plus, chip, hot ? c.text : c.text3, 10);
    } else {
        painter.text(shown, chip, ui::Font::Mono, c.value, ui::Align::Center);
    }
    return chip;
}

void ShortcutsDialog::paint(ui::Painter& painter) {
    // Typing in the search ends a recording, as a press anywhere else does.
    if (!recordingId.empty() && search->focused()) stopRecording();
    ui::Dialog::paint(painter);
    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect r = content();
    painter.text("Click a key to change it, then press the new one. Esc cancels, Backspace removes it.",
                 {r.left, r.top, r.right, r.top + 18}, ui::Font::Small, c.text3, ui::Align::Left);
    const ui::Rect list = listRect();
    paintAreaEdges(painter, list);

    hits.clear();
    const std::string filter = base::lowerAscii(search->edit.text);
    painter.save();
    painter.clipRect(list);
    float y = list.top - scroll;
    // Empty at first, so the first shown row gets a heading. Later rows get one when their
    // category differs from the row shown before, so the table has to keep a category's commands
    // together or its heading repeats.
    std::optional<std::string_view> heading;
    for (const ShortcutDef& def : shortcutDefs()) {
        const std::vector<Chord>& chords = shortcutKeys(def.id);
        if (!filter.empty()) {
            // The label, the category and the chord texts are all searched, so a command can be
            // found by its key too. Both sides are lowered, which makes ASCII letters match in
            // either case.
            const auto holds = [&filter](std::string_view text) {
                return base::lowerAscii(text).find(filter) != std::string::npos;
            };
            const bool shown = holds(def.label) || holds(def.category) ||
                               std::any_of(chords.begin(), chords.end(),
                                           [&holds](const Chord& chord) { return holds(chordLabel(chord)); });
            if (!shown) continue;
        }
        if (heading != def.category) {
            painter.text(def.category, {list.left + 10, y + 8, list.right - 10, y + 32}, ui::Font::BodyMedium, c.text,
                         ui::Align::Left);
            heading = def.category;
            y += kHeadingHeight;
        }
        if (pointer.x >= list.left && pointer.x < list.right && pointer.y >= y && pointer.y < y + kShortcutRowHeight) {
            painter.fillRRect({list.left + 2, y + 1, list.right - 2, y + 29}, 6, c.hoverTint);
        }
        const float labelWidth = list.width() / 2;
        painter.text(painter.elide(def.label, ui::Font::Body, labelWidth),
                     {list.left + 18, y, list.left + 18 + labelWidth, y + kShortcutRowHeight}, ui::Font::Body, c.text2,
                     ui::Align::Left);

        const std::string id(def.id);
        // The row is laid out from the right: reset icon, "+" chip, then the chords.
        float x = list.right - 10;
        if (shortcutChanged(def.id)) {
            const ui::Rect box = ui::paintResetButton(painter, x - 22, y, kShortcutRowHeight, pointer);
            hits.push_back({box, id, -1, false, true});
        }
        // This room is taken even without a reset icon, so the chips don't jump when a command
        // first differs from its default.
        x -= kResetRoom;
        const bool recordingHere = recordingId == def.id;
        const ui::Rect addChip = paintChip(painter, x, y, {}, true, recordingHere && recordingSlot < 0);
        hits.push_back({addChip, id, -1, true, false});
        x = addChip.left - kChipGap;
        // Runs from the last chord to the first, so that chord 0 ends up leftmost. The signed
        // index starts at -1 for a command without chords, which skips the loop.
        for (auto i = static_cast<std::int32_t>(chords.size()) - 1; i >= 0; --i) {
            const ui::Rect chip = paintChip(painter, x, y, chordLabel(chords[static_cast<std::size_t>(i)]), false,
                                            recordingHere && recordingSlot == i);
            hits.push_back({chip, id, i, false, false});
            x = chip.left - kChipGap;
        }
        y += kShortcutRowHeight;
    }
    // Adding the scroll back makes the height independent of the offset: two headings and ten rows
    // give 64 + 300 + 8 = 372. It is known only after the rows are drawn, so a corrected scroll
    // shows in the next paint.
    contentHeight = y + scroll - list.top + 8;
    scroll = clampScroll(scroll, contentHeight, list.height());
    painter.restore();

    if (!message.empty()) {
        // The 120 are the Done button's 96 and a gap of 12 at each end of the message.
        const float width = r.width() - resetAll->preferredWidth() - 120;
        painter.text(painter.elide(message, ui::Font::Small, width),
                     {resetAll->bounds.right + 12, r.bottom - 32, done->bounds.left - 12, r.bottom}, ui::Font::Small,
                     c.text3, ui::Align::Left);
    }
}

bool ShortcutsDialog::onMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    // Rows scrolled out of view leave hits too, so the press must first lie inside the visible
    // list.
    if (inside(listRect(), p)) {
        const auto hit = std::find_if(hits.begin(), hits.end(), [p](const Hit& h) { return inside(h.rect, p); });
        if (hit != hits.end()) {
            if (hit->reset) {
                // Copied first: the reset may change the table the hit names.
                const std::string id = hit->id;
                resetShortcut(id);
                stopRecording();
                const ShortcutDef* def = findShortcut(id);
                message = std::string(def ? def->label : std::string_view(id)) + " is back to its default";
            } else {
                record(hit->id, hit->add ? -1 : hit->slot);
            }
            return true;
        }
    }
    // Reached by a press that met no hit, inside the list or outside it.
    stopRecording();
    return true;
}

void ShortcutsDialog::onMouseMove(const ui::MouseEvent& event) { pointer = {event.x, event.y}; }

bool ShortcutsDialog::onWheel(const ui::MouseEvent& event) {
    // A positive wheel value lowers the offset and so moves towards the top.
    scroll = clampScroll(scroll - event.wheel * kWheelStep, contentHeight, listRect().height());
    return true;
}

// While a chord is recorded every key is consumed here, so Escape cancels the recording rather
// than closing the dialog. Otherwise Enter closes only when the search is empty.
bool ShortcutsDialog::onKey(const ui::KeyEvent& event) {
    if (recordingId.empty()) {
        if (event.key == Key::Escape) {
            close();
            return true;
        }
        if (event.key == Key::Enter && search->edit.text.empty()) {
            close();
            return true;
        }
        return false;
    }
    recordKey(event);
    return true;
}

void ShortcutsDialog::recordKey(const ui::KeyEvent& event) {
    // A key the platform does not name can't be a chord; keep waiting.
    if (event.key == Key::NoKey) return;
    // Copied first, because stopRecording() clears both.
    const std::string id = recordingId;
    const std::int32_t slot = recordingSlot;
    stopRecording();
    if (event.key == Key::Escape) return;
    const std::uint32_t mods = event.mods & kMatchedBits;
    std::vector<Chord> chords = shortcutKeys(id);
    // False for the "+" chip's -1 and for a slot past the end of the command's current list.
    const bool inList = slot >= 0 && static_cast<std::size_t>(slot) < chords.size();
    // Only a chord's own chip treats these keys as removal. On the "+" chip, or with a modifier
    // held, Delete and Backspace are recorded like other keys.
    if ((event.key == Key::Delete || event.key == Key::Backspace) && mods == 0 && slot >= 0) {
        if (inList) chords.erase(chords.begin() + slot);
        setShortcutKeys(id, std::move(chords));
        return;
    }
    const Chord chord{event.key, mods};
    if (inList) {
        chords[static_cast<std::size_t>(slot)] = chord;
    } else if (std::find(chords.begin(), chords.end(), chord) == chords.end()) {
        chords.push_back(chord);
    }
    const std::vector<std::string> losers = setShortcutKeys(id, std::move(chords));
    message.clear();
    // Two losers A and B give "<chord> was taken from A, B"; with none the message stays empty.
    for (std::size_t i = 0; i < losers.size(); ++i) {
        message += i == 0 ? chordLabel(chord) + " was taken from " + losers[i] : ", " + losers[i];
    }
}

}  // namespace oxle::app
