// The timeline panel docked alone, so that it paints its own header with the
// composition tabs: the fixture project with a second composition's tab, a
// selected layer and the pointer over a toolbar button; below it the same
// in compact mode, a narrower panel with a wide time area.
#include <memory>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "fixture_project.h"
#include "scenes.h"
#include "timeline_dock.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

// The fixture with a second composition open, the solid selected and the
// null parented to the camera, its title layer's rename aside.
void prepare(app::AppState& state, const app::kit::FixtureProject& fixture) {
    const core::ObjectId other = state.createComp("Logo Reveal", 1920, 1080, core::FrameRate{25, 1},
                                                  app::kit::fixtureSeconds(6), core::Color{}, 2, false);
    state.openComp(other, false, core::Time{});
    state.openComp(fixture.comp, false, core::Time{});
    state.setFrame(37);
    state.selectLayer(fixture.solid, false, false);
    state.setLayersParent(fixture.comp, {fixture.null}, fixture.camera, core::Time{});
    state.setLayersBlendMode(fixture.comp, {fixture.shape}, core::BlendMode::Screen);
    state.mutateLayer(fixture.comp, fixture.text, [](core::Layer& l) { return l.threeD = true; });
    state.mutateLayer(fixture.comp, fixture.shape, [](core::Layer& l) { return !(l.visible = false); });
}

void paintTimelines(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float half = (height - 24) / 2;
    for (int i = 0; i < 2; ++i) {
        app::AppState state;
        state.newProject();
        const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
        prepare(state, fixture);
        state.compactTimeline = i == 1;
        const float right = i == 0 ? width - 8 : width * 0.62f;
        const ui::Rect frame{8, 8 + i * (half + 8), right, 8 + i * (half + 8) + half};
        ui::Root root;
        dockTimeline(root, state, width, height, frame);
        // Hover the Undo button of the normal panel and the Mode field of the compact one's neighbour row.
        root.paint(p, 1);
        if (i == 0) {
            auto* timeline =
                dynamic_cast<app::TimelinePanel*>(static_cast<ui::DockArea*>(root.content())->panel("timeline"));
            const ui::Rect undo = timeline->toolButtons.at(5).rect;
            root.dispatch(pointer(platform::EventKind::MouseMove, undo.centerX(), undo.centerY()));
            root.paint(p, 1);
        }
    }
}

}  // namespace

std::vector<Scene> timelineScenes() {
    return {{"timeline", "the timeline of the fixture: tabs, toolbar, rows, a selected layer; normal and compact", 1400,
             640, paintTimelines}};
}

}  // namespace oxle::uishot
