// The composition settings dialog: name, size, frame rate, a fixed or
// automatic duration and the background colour of one composition, applied
// as one undo step and kept as the defaults of the next new composition.
// Opened for a composition that AppState::newComp has just made, closing it
// without applying takes that composition back.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/value.h"
#include "ui/dialog.h"

namespace oxle::ui {
class Button;
class SearchField;
class Segmented;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;
class TimecodeField;

// The frame rate a text stands for: a number read as strtod reads it, above
// 0 and up to 1000; within 0.006 of a 1001-based rate that exact fraction,
// within 1e-6 of a whole number that number over 1, else thousandths.
std::optional<core::FrameRate> parseRate(const std::string& text);
// The rate as the rate field shows it: "25", "29.97", "23.976", "12.5".
std::string rateText(core::FrameRate rate);

// Thread rule: UI thread only.
class CompSettingsDialog : public ui::Dialog {
public:
    // Built for the active composition; takes over the application state's
    // pending new composition when it is that one.
    explicit CompSettingsDialog(AppState& app);
    // Undoes a fresh composition that was never applied.
    ~CompSettingsDialog() override;
    CompSettingsDialog(const CompSettingsDialog&) = delete;
    CompSettingsDialog& operator=(const CompSettingsDialog&) = delete;

    // Validates, writes the settings as one undo step and closes.
    void apply();
    // The size presets (0) or the rate presets (1) below the anchor.
    void openMenu(int which, const ui::Rect& anchor);
    void setAuto(bool on);
    // Follows a changed rate text in the duration field.
    void rateChanged();

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;

    AppState& app;
    core::ObjectId compId;
    ui::SearchField* nameField = nullptr;
    ui::SearchField* widthField = nullptr;
    ui::SearchField* heightField = nullptr;
    ui::SearchField* rateField = nullptr;
    TimecodeField* durationField = nullptr;
    std::int64_t durationFrames = 150;
    core::FrameRate durationRate;
    ui::Button* sizePresetsButton = nullptr;
    ui::Button* ratePresetsButton = nullptr;
    ui::Button* cancelButton = nullptr;
    ui::Button* okButton = nullptr;
    ui::Segmented* durationMode = nullptr;
    bool autoDuration = false;
    core::Color background{0, 0, 0, 1};
    ui::Rect swatchRect;
    std::string error;
    bool freshComp = false;
    bool applied = false;
};

}  // namespace oxle::app
