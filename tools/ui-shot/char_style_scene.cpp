// The character style rows of a text layer: on the left its marked
// characters with a mixed size, an overridden font and tracking, the Size
// box under the pointer; on the right an unmarked layer with the hint line
// and dashes.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/char_style_rows.h"
#include "app/state/app_state.h"
#include "core/model/project.h"
#include "platform/event.h"
#include "scenes.h"
#include "ui/root.h"

namespace oxle::uishot {
namespace {

using ui::Painter;

// One panel: a caption above a host of one layer's rows.
void paintPanel(Painter& p, app::AppState& state, core::ObjectId layer, float x, float width, float height,
                const std::string& caption, float hoverY) {
    ui::Root root;
    auto owned = std::make_unique<app::CharStyleHost>(state);
    app::CharStyleHost& host = *owned;
    host.layer = layer;
    host.valueX = 150;
    root.setContent(std::move(owned));
    root.setSize(width, height);
    host.bounds = {0, 36, width, height - 8};
    root.dispatch(pointer(platform::EventKind::MouseMove, host.valueX + 20, hoverY));
    paintHost(p, root, x, width, height, caption);
}

void paintCharStyle(Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const core::ObjectId comp = state.activeComp;
    const core::ObjectId plain = state.addTextLayer(comp, "Subtitle", "Plain words", 48, 0);
    const core::ObjectId title = state.addTextLayer(comp, "Title", "Big Title", 48, 0);
    core::CharStyle serif;
    serif.font = "DejaVu Serif";
    serif.tracking = 25;
    core::CharStyle big = serif;
    big.size = 72;
    state.setCharStyles(comp, title, {{0, 3, big}, {3, 5, serif}}, "Style");
    state.charSelection.layer = title.value;
    state.charSelection.ranges = {{0, 5}};  // "Big T": one font, two sizes
    const float half = width / 2 - 8;
    paintPanel(p, state, title, 0, half, height, "Marked: mixed size, overridden font and tracking", 36 + 2 * 22 + 11);
    paintPanel(p, state, plain, half + 16, half, height, "Not marked: the hint and dashes", -100);
}

}  // namespace

std::vector<Scene> charStyleScenes() {
    return {
        {"charstyle", "character style rows: marked characters with a mixed size and overrides; an unmarked layer", 760,
         220, paintCharStyle},
    };
}

}  // namespace oxle::uishot
