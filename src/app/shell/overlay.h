// What the main window draws above every panel: the texts, rectangles and
// the status line's opacity come from these small functions, which the
// painting (MainWindow::paintOverlay) and the tests share.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/geometry.h"

namespace oxle::ui {
class Painter;
}

namespace oxle::app {

class AppState;

// Running voice isolations: file name and fraction done.
using Isolations = std::vector<std::pair<std::string, double>>;

// The effect drag card's label: the effect's name, and "  →  " with the
// name of the active composition's layer under the drag point.
std::string effectDragText(const AppState& state);

struct WhipLook {
    bool validTarget = false;  // a target of this paint pass, a layer, not the source
    bool linked = false;       // a valid target with a link expression
    std::string label;         // the expression when linked, else the error; newlines as blanks
};
WhipLook whipLook(const AppState& state);
// The whip's label card below and right of the end point, at most 560 px
// wide, and its text shortened with an ellipsis to fit.
struct LabelCard {
    ui::Rect rect;
    std::string text;
};
LabelCard whipCard(const ui::Painter& painter, const std::string& label, ui::Point end);

// The item drag card's label with its suffix, and whether it is drawn
// muted (not over the timeline's rows or the viewer).
struct ItemDragLook {
    std::string label;
    bool muted = false;
};
ItemDragLook itemDragLook(const AppState& state);

// A fraction done as a whole percentage, cut toward zero.
std::int32_t percentOf(double fraction);
// The render card's right-hand text: "Esc to cancel", or the last
// isolation's progress while isolations run.
std::string renderCardNote(const Isolations& isolations);
// The notice of running isolations (empty without any), before shortening.
std::string isolationNotice(const Isolations& isolations);
// The lines of the notice at the window's bottom: the text wrapped to the
// width (60 % of the window's) as dialogs wrap, so a reason at its end
// shows; at most six, the last shortened when more would follow. UI thread
// only: the last text's lines are kept, and the reference lasts until the
// next call.
const std::vector<std::string>& noticeLines(const std::string& text, float width);
// The status line's opacity at an age in seconds: 1 until 3.6 s, then
// fading to 0 at 4 s.
float statusOpacity(double age);
// The render card, 380 x 60, centred near the bottom of the window.
ui::Rect renderCardRect(const ui::Rect& window);

// The bottom of the window: the render card, else the isolation notice,
// else the status line.
struct OverlayBottom {
    bool rendering = false;
    std::string renderLabel;
    double renderFraction = 0;  // clamped to 0..1 when drawn
    Isolations isolations;
    std::string status;
    double statusAge = 0;  // seconds since the status was said
};
void paintOverlayBottom(ui::Painter& painter, const ui::Rect& window, const OverlayBottom& bottom);

}  // namespace oxle::app
