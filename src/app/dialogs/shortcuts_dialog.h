// The keyboard shortcuts dialog: every command of the shortcut table by
// category, filtered by a search; a click on a chord chip (or the "+" chip)
// records the next key press as that chord, and each change goes to the
// table, and so to shortcuts.json, at once.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialog.h"

namespace oxle::ui {
class Button;
class SearchField;
}  // namespace oxle::ui

namespace oxle::app {

// Thread rule: UI thread only.
class ShortcutsDialog : public ui::Dialog {
public:
    // One clickable area of the last paint.
    struct Hit {
        ui::Rect rect;
        std::string id;
        std::int32_t slot = -1;  // the chord's index; -1 for the "+" chip and the reset icon
        bool add = false;
        bool reset = false;
    };

    ShortcutsDialog();

    ui::Rect listRect() const;
    // Records the next key press as the command's chord at the slot (-1:
    // a further chord), with the keyboard focus taken from every widget.
    void record(const std::string& id, std::int32_t slot);

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;

    float scroll = 0;
    float contentHeight = 0;  // measured by the last paint
    std::vector<Hit> hits;    // rebuilt by every paint
    ui::Point pointer{-1e9f, -1e9f};
    std::string recordingId;  // empty while no chord is recorded
    std::int32_t recordingSlot = -1;
    std::string message;
    ui::SearchField* search = nullptr;
    ui::Button* resetAll = nullptr;
    ui::Button* done = nullptr;

private:
    void stopRecording();
    void recordKey(const ui::KeyEvent& event);
    // Paints one chip with its right edge at x and returns its rectangle.
    ui::Rect paintChip(ui::Painter& painter, float right, float y, const std::string& text, bool add, bool recording);
};

}  // namespace oxle::app
