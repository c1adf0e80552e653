/*
 * Works out the geometry that list dialogs share, edges their areas with lines and limits their
 * scroll offsets, keeping no state.
 */
#include "app/dialogs/dialog_areas.h"

#include <algorithm>

#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {

ListDialogAreas listDialogAreas(const ui::Rect& content, float top, float listRight) {
    const float topEdge = content.top + top;
    const float bottomEdge = content.bottom - 48;
    return {{content.left - 8, topEdge, content.left + listRight, bottomEdge},
            {content.left + listRight + 16, topEdge, content.right + 8, bottomEdge}};
}

void paintAreaEdges(ui::Painter& painter, const ui::Rect& area) {
    const ui::theme::Color line = ui::theme::colors().hairline;
    painter.fillRect({area.left, area.top - 1, area.right, area.top}, line);
    painter.fillRect({area.left, area.bottom, area.right, area.bottom + 1}, line);
}

// Content 500 in 200 visible turns an offset of 400 into 300. Content shorter than the area gives
// 0, since the max keeps the upper bound from falling below the lower.
float clampScroll(float offset, float content, float visible) {
    return std::clamp(offset, 0.0f, std::max(0.0f, content - visible));
}

}  // namespace oxle::app
