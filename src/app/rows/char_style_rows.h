// The character style rows of a text layer: six rows (font, style, size,
// colour, tracking and baseline shift) that show the style of the characters
// marked in the viewer and change it. Immediate mode like the property rows:
// each paint pass rebuilds the hit list, and the host forwards its left-button
// presses, moves and releases. Every gesture is one undo step named after its
// field. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/rows/selected_edit.h"
#include "core/model/project.h"
#include "core/model/text_records.h"
#include "ui/geometry.h"
#include "ui/widget.h"

namespace oxle::ui {
class Painter;
class TextField;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

class CharStyleUi {
public:
    enum class Field : std::int32_t { Font, Style, Size, Color, Tracking, BaselineShift };
    static constexpr std::int32_t kFieldCount = 6;

    // The hit record of one painted value box, in host coordinates.
    struct Row {
        core::ObjectId layer;
        Field field = Field::Font;
        ui::Rect rect;
    };

    // The layer's own text style at the current time and its text colour.
    struct Base {
        core::TextStyle style;
        core::Color color{1, 1, 1, 1};
    };

    // What a field shows for the marked characters: `value`, `text` or
    // `color` of the first character read.
    struct Shown {
        bool has = false;         // some marked character was read
        bool mixed = false;       // two read characters differ
        bool overridden = false;  // some read character sets the attribute itself
        double value = 0;
        std::string text;
        core::Color color{0, 0, 0, 1};
    };

    static std::string_view label(Field field);
    // The name of the undo step a gesture on the field makes.
    static std::string_view undoName(Field field);

    std::vector<Row> rows;       // this pass's hit records
    ui::Widget* host = nullptr;  // paints the rows, adopts the typing field
    ui::Point mouse{-1e9f, -1e9f};

    // The press on a number row, armed until it becomes a drag.
    bool pressed = false;
    bool dragging = false;
    Row pressRow;
    float pressX = 0;
    std::vector<core::StyleRun> pressRuns;  // the layer's runs at the press

    // The typing field, a child of the host while open.
    ui::TextField* editor = nullptr;
    Row editRow;
    bool editFinished = false;

    // The font families and a family's styles; empty: the process-wide font library's.
    std::function<std::vector<std::string>()> familiesOf;
    selected_edit::StylesOf stylesOf;

    // Removes a finished typing field and empties the hit list.
    void beginFrame();
    // Paints the rows of one layer into `area` from its top; returns the height used.
    float paint(ui::Painter& painter, AppState& state, core::ObjectId layer, const ui::Rect& area, float rowHeight,
                float indent, float valueX);
    // True when the press hit a row of this pass.
    bool mouseDown(AppState& state, const ui::MouseEvent& event);
    void mouseMove(AppState& state, const ui::MouseEvent& event);
    void mouseUp(AppState& state);
    // Clears the styling of the marked characters, or of the whole text when
    // the layer is not the marked one, as "Reset Character Styling".
    void reset(AppState& state, core::ObjectId layer);

    void startEdit(AppState& state, const Row& row);
    void openFontPicker(AppState& state, const Row& row);
    void openStyleMenu(AppState& state, const Row& row);
    void openColorPicker(AppState& state, const Row& row);

    // Only for a text layer of the active composition.
    static std::optional<Base> baseOf(const AppState& state, core::ObjectId layer);
    // Empty unless the layer is the marked one with at least one range.
    static Shown shownOf(const AppState& state, core::ObjectId layer, Field field);
    static bool active(const AppState& state, core::ObjectId layer);

private:
    bool under(const ui::Rect& box) const;
    // stylesOf, else the font library's.
    selected_edit::StylesOf styles() const;
};

// A plain host of one layer's character style rows for the tests and
// ui-shot: paints them from its top and forwards the mouse.
class CharStyleHost : public ui::Widget {
public:
    explicit CharStyleHost(AppState& state);

    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onHover(bool in) override;

    AppState& state;
    CharStyleUi ui;
    core::ObjectId layer;
    float indent = 16;
    float valueX = 200;  // counted from the host's left edge
    float used = 0;      // the height of the last paint
};

}  // namespace oxle::app
