// The curve animator side by side: the Standard tab with the out handle
// being dragged; the User tab with a chosen preset and the name row open;
// the empty User tab with its hint, narrow; and a very narrow Standard tab
// with the short readout and tiles without curve icons. The scene never
// reads or writes the user's preset file: it sets the lists itself.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/curve_animator_panel.h"
#include "app/state/app_state.h"
#include "platform/event.h"
#include "scenes.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

using Panel = app::CurveAnimatorPanel;
constexpr float kCaption = 32;

void paintCurves(ui::Painter& p, app::AppState& state, float x, float width, float height, const std::string& caption,
                 const std::function<void(ui::Root&, Panel&)>& before) {
    ui::Root root;
    auto owned = std::make_unique<Panel>(state);
    Panel* panel = owned.get();
    panel->userPresets.clear();
    root.setContent(std::move(owned));
    root.setSize(width, height);
    panel->setBounds({0, kCaption, width, height});
    root.setFocus(panel);
    if (before) before(root, *panel);
    paintHost(p, root, x, width, height, caption);
}

std::vector<Panel::Preset> somePresets() {
    return {{"Snappy", 0.2, 0.9, 0.3, 1}, {"Overshoot", 0.3, 1.13, 0.6, 1}, {"Slow start", 0.8, 0, 0.9, 0.4}};
}

void paintAll(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    app::AppState state;
    state.newProject();
    state.easeHook = [](core::EaseHandle, core::EaseHandle) { return 0; };
    const float wide = 320, narrow = 150, tiny = 110;
    float x = 0;

    paintCurves(p, state, x, wide, height, "Standard: the out handle dragged", [](ui::Root& root, Panel& panel) {
        const ui::Point from = panel.toPx(panel.easeOut);
        const ui::Point to = panel.toPx({0.12, 0.86});
        root.dispatch(pointer(platform::EventKind::MouseDown, from.x, from.y));
        root.dispatch(pointer(platform::EventKind::MouseMove, to.x, to.y));
    });
    x += wide + 12;

    paintCurves(p, state, x, wide, height, "User: a preset chosen, renaming", [](ui::Root& root, Panel& panel) {
        panel.userPresets = somePresets();
        panel.tabs->onChange(1);
        const ui::Rect tile = panel.tiles[1].rect;
        root.dispatch(pointer(platform::EventKind::MouseDown, tile.centerX(), tile.centerY()));
        root.dispatch(pointer(platform::EventKind::MouseUp, tile.centerX(), tile.centerY()));
        panel.startNaming(Panel::Naming::Rename);
        panel.nameField->edit.text = "Overshoot soft";
        panel.nameField->edit.caret = panel.nameField->edit.anchor = panel.nameField->edit.text.size();
    });
    x += wide + 12;

    paintCurves(p, state, x, narrow, height, "User, empty", [](ui::Root&, Panel& panel) { panel.tabs->onChange(1); });
    x += narrow + 12;

    paintCurves(p, state, x, tiny, height, "Narrow", [](ui::Root&, Panel& panel) {
        panel.easeOut = {0.256, 0.1};
        panel.easeIn = {0.75, 0.95};
        panel.standardSelected = -1;
    });
}

}  // namespace

std::vector<Scene> curveAnimatorScenes() {
    return {{"curves",
             "the curve animator: a handle dragged; the User tab renaming a chosen preset; the empty User tab; narrow",
             936, 620, paintAll}};
}

}  // namespace oxle::uishot
