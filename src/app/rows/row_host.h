// A plain host of property rows for the tests and ui-shot: it paints a list
// of rows one under the other with the host protocol of the row painter and,
// as the main loop does, raises the paint-pass number and empties the
// drop-field list right before each of its paints. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/row_painter.h"
#include "ui/widget.h"

namespace oxle::app {

class RowHost : public ui::Widget {
public:
    // One row to paint, 22 high below the one before.
    struct Line {
        core::PropertyRef ref;
        std::optional<core::PropertyRef> z;
        float indent = 52;
        float valueX = 200;  // counted from the host's left edge
        bool nav = true;
        bool unavailable = false;
    };

    explicit RowHost(AppState& state);

    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    void onMouseMove(const ui::MouseEvent& e) override;
    void onHover(bool in) override;

    AppState& state;
    PropertyUi rows;
    std::vector<Line> lines;
    // Tooltip areas the host adds after its rows.
    std::vector<std::pair<ui::Rect, std::string>> hostTips;
    // The records of the last pass, one per line.
    std::vector<PropertyUi::Row> painted;
};

}  // namespace oxle::app
