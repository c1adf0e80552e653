/*
 * Paints each line as a row 22 high from the top of the bounds down, then the tips over the rows
 * and the child widgets last, outside the clip. The row painting runs between beginFrame and
 * endFrame, and the mouse handlers only store the pointer position in rows.mouse.
 */
#include "app/rows/row_host.h"

#include "app/state/app_state.h"
#include "ui/painter.h"

namespace oxle::app {

// Popups opened from the rows find their root through this pointer.
RowHost::RowHost(AppState& s) : state(s) { rows.host = this; }

void RowHost::paint(ui::Painter& painter) {
    ++state.paintPass;
    state.dropFields.clear();
    painted.clear();
    painter.save();
    painter.clipRect(bounds);
    rows.beginFrame();
    float top = bounds.top;
    for (const Line& line : lines) {
        const ui::Rect rect{bounds.left, top, bounds.right, top + 22};
        // Set for one row only and cleared right after it, so it does not carry over to the next
        // line.
        rows.unavailable = line.unavailable;
        painted.push_back(rows.paint(painter, state, line.ref, rect, line.indent, bounds.left + line.valueX, line.nav,
                                     line.z ? &*line.z : nullptr));
        rows.unavailable = false;
        top += 22;
    }
    for (const auto& tip : hostTips) rows.tips.push_back(tip);
    rows.paintTips(painter, bounds);
    rows.endFrame(state);
    painter.restore();
    paintChildren(painter);
}

void RowHost::onMouseMove(const ui::MouseEvent& e) { rows.mouse = {e.x, e.y}; }

void RowHost::onHover(bool in) {
    // A point far outside the rows, so none of them still counts as under the pointer.
    if (!in) rows.mouse = {-1e9f, -1e9f};
}

}  // namespace oxle::app
