// What the list dialogs share about their scroll areas: the row and wheel
// sizes, the faint lines that edge an area and the clamp of its offset.
// Thread rule: UI thread only (painting); the clamp is a pure function.
#pragma once

#include "ui/geometry.h"

namespace oxle::ui {
class Painter;
}

namespace oxle::app {

constexpr float kListRowHeight = 26;  // a row of a dialog's list
constexpr float kWheelStep = 40;      // pixels per wheel step

// The two areas of a list dialog inside its content rectangle: the list
// from 8 left of the content to `listRight` from its left, the text from 16
// right of the list to 8 right of the content; both from `top` below the
// content's top to 48 above its bottom.
struct ListDialogAreas {
    ui::Rect list;
    ui::Rect text;
};
ListDialogAreas listDialogAreas(const ui::Rect& content, float top, float listRight);

// A 1-pixel line in the faint outline colour just above the area's top edge
// and one just below its bottom edge.
void paintAreaEdges(ui::Painter& painter, const ui::Rect& area);

// The offset kept within 0 .. max(0, content - visible).
float clampScroll(float offset, float content, float visible);

}  // namespace oxle::app
