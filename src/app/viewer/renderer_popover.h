// The renderer popover: a card opened from the viewer's renderer button with
// the active composition's renderer settings that apply to its engine as
// property rows, and the switch between the camera view and the 3D space
// view. Rows are rebuilt every pass, so the card follows the engine at once.
// Thread rule: UI thread only.
#pragma once

#include <string>
#include <vector>

#include "app/rows/row_painter.h"
#include "ui/widget.h"

namespace oxle::ui {
class Segmented;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

// The renderer button's label for the state: "3D Renderer" while a
// composition is active, else "Renderer".
std::string rendererLabel(const AppState& state);

class RendererPopover : public ui::Widget {
public:
    static constexpr float kWidth = 300;
    static constexpr float kHeight = 322;

    explicit RendererPopover(AppState& state);

    // Places the card against the anchor (the button) inside `area` (the
    // root content's bounds): below it when it fits, else above, kept 6 px
    // inside both sides.
    void place(const ui::Rect& anchor, const ui::Rect& area);
    // The height the card's content needs with the rows shown now.
    float contentHeight() const;

    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onHover(bool inside) override;

    AppState& app;
    PropertyUi rows;
    ui::Point hover{-1e9f, -1e9f};
    std::vector<PropertyUi::Row> painted;  // the rows of the last pass
    ui::Segmented* viewSwitch = nullptr;   // a child
    bool opensBelow = true;

private:
    // The renderer settings shown now, in list order.
    std::vector<core::PropertyRef> shownRows() const;
};

}  // namespace oxle::app
