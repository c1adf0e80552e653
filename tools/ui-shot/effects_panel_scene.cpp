// The effects browser side by side: the catalogue by category with one
// group closed and an effect selected; a search for "blur" that opens every
// group; and a narrow panel with the short hint.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/effects_panel.h"
#include "app/state/app_state.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

constexpr float kCaption = 32;

void paintBrowser(ui::Painter& p, app::AppState& state, float x, float width, float height, const std::string& caption,
                  const std::function<void(ui::Root&, app::EffectsPanel&)>& before) {
    ui::Root root;
    auto owned = std::make_unique<app::EffectsPanel>(state);
    app::EffectsPanel* panel = owned.get();
    root.setContent(std::move(owned));
    root.setSize(width, height);
    panel->setBounds({0, kCaption, width, height});
    root.setFocus(panel);
    // One pass lays out the rows the gestures below aim at.
    ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
    root.paint(scratch.context(), 1);
    if (before) before(root, *panel);
    paintHost(p, root, x, width, height, caption);
}

// A click on a row of the last pass, then a pass for the next gesture.
void clickRow(ui::Root& root, const app::EffectsPanel& panel, std::size_t index) {
    if (index >= panel.hits.size()) return;
    const ui::Rect r = panel.hits[index].row;
    root.dispatch(pointer(platform::EventKind::MouseDown, r.centerX(), r.centerY()));
    root.dispatch(pointer(platform::EventKind::MouseUp, r.centerX(), r.centerY()));
    ui::Canvas scratch(static_cast<int>(root.width()), static_cast<int>(root.height()));
    root.paint(scratch.context(), 1);
}

void type(ui::Root& root, app::EffectsPanel& panel, const std::string& text) {
    root.setFocus(panel.search);
    platform::Event e;
    e.kind = platform::EventKind::Text;
    e.text = text;
    root.dispatch(e);
}

void paintEffects(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    app::AppState state;
    state.newProject();
    const float narrow = 260;
    const float column = (width - narrow - 2 * 12) / 2;

    paintBrowser(p, state, 0, column, height, "A group closed, an effect selected",
                 [](ui::Root& root, app::EffectsPanel& panel) {
                     clickRow(root, panel, 0);  // closes the first category
                     clickRow(root, panel, 2);  // selects the second category's first effect
                 });
    paintBrowser(p, state, column + 12, column, height, "Searching \"blur\"",
                 [](ui::Root& root, app::EffectsPanel& panel) {
                     clickRow(root, panel, 0);  // closed, yet the search shows it open
                     type(root, panel, "blur");
                 });
    paintBrowser(p, state, 2 * (column + 12), narrow, height, "Narrow: the short hint", {});
}

}  // namespace

std::vector<Scene> effectsPanelScenes() {
    return {{"effects", "the effects browser: by category with a closed group and a selection, a search, narrow", 980,
             560, paintEffects}};
}

}  // namespace oxle::uishot
