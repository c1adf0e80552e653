// The timeline's menus over the fixture project, one panel each, stacked: the Mode
// menu of the solid, its Track Matte menu with the camera and the null
// listed but disabled, and a marker's menu with its "Color" submenu of
// swatches.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "fixture_project.h"
#include "scenes.h"
#include "timeline_dock.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

// Paints three timelines in stacked bands, each with a different menu open. For each band a fresh
// fixture state and root are built and painted once on a scratch canvas, then the callback opens
// its menu and the result is painted into the band. The callbacks look up rows and markers in
// lists they read from the panel, so they have to run after the scratch paint. They work in the
// root's own coordinates, as the band offset is applied only to the final paint.
void paintWithMenu(ui::Painter& p, float y, float width, float height,
                   const std::function<void(app::TimelinePanel&, ui::Root&, const app::kit::FixtureProject&)>& open) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    // The solid gets its blend mode before the timeline is built, so the Mode menu opens on a
    // layer set to Screen.
    state.setLayersBlendMode(fixture.comp, {fixture.solid}, core::BlendMode::Screen);
    ui::Root root;
    app::TimelinePanel* timeline = dockTimeline(root, state, width, height, {0, 0, width, height});
    ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
    root.paint(scratch.context(), 1);
    open(*timeline, root, fixture);
    p.save();
    p.translate(0, y);
    p.clipRRect({0, 0, width, height}, 10);
    root.paint(p, 1);
    p.restore();
}

// The result points into the panel's own row list, so use it at once and don't keep it across a
// change to that list. It is null if the layer has no row, and the callers then open no menu.
const app::TimelinePanel::LayerRow* rowOf(const app::TimelinePanel& timeline, core::ObjectId id) {
    for (const auto& row : timeline.layerRows) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

void paintTimelineMenus(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    // Three bands and two gaps of 12 fill the height: at 1704 a band is 560 high, and they start
    // at 0, 572 and 1144.
    const float band = (height - 24) / 3;
    paintWithMenu(p, 0, width, band, [](app::TimelinePanel& t, ui::Root&, const app::kit::FixtureProject& f) {
        if (const auto* row = rowOf(t, f.solid)) t.openLayerMenu(*row, 0);
    });
    paintWithMenu(p, band + 12, width, band, [](app::TimelinePanel& t, ui::Root&, const app::kit::FixtureProject& f) {
        if (const auto* row = rowOf(t, f.solid)) t.openLayerMenu(*row, 1);
    });
    paintWithMenu(p, 2 * (band + 12), width, band,
                  [](app::TimelinePanel& t, ui::Root& root, const app::kit::FixtureProject&) {
                      // Without a marker the band simply shows the timeline with no menu.
                      if (t.markerHits.empty()) return;
                      const ui::Rect head = t.markerHits.front().first;
                      ui::MouseEvent e;
                      e.x = head.centerX();
                      e.y = head.centerY();
                      e.button = 3;
                      t.openContextMenu(e);
                      // The submenu can be opened only once the context menu is up, so an empty
                      // popup list ends the step here.
                      if (root.popups().empty()) return;
                      if (auto* menu = dynamic_cast<ui::Menu*>(root.popups().back().widget.get())) {
                          menu->openSubmenu(0);
                      }
                  });
}

}  // namespace

std::vector<Scene> timelineMenusScenes() {
    return {{"timeline-menus", "the Mode menu, the Track Matte menu with a disabled camera, a marker's Color submenu",
             1400, 1704, paintTimelineMenus}};
}

}  // namespace oxle::uishot
