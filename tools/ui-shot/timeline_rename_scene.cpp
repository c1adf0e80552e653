// The timeline with the path layer's name being edited in place over the fixture
// project, and keys of the solid and the title selected.
#include <memory>
#include <string>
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

void paintTimelineRename(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.setFrame(44);
    state.selectLayer(fixture.shape, false, false);
    ui::Root root;
    app::TimelinePanel* timeline = dockTimeline(root, state, width, height, {8, 8, width - 8, height - 8});
    timeline->expandedLayers.insert(fixture.solid.value);
    timeline->openGroups.insert(std::to_string(fixture.solid.value) + ":Transform");
    timeline->keySelection = {{fixture.solid, {}, "transform.position", core::Time{}},
                              {fixture.solid, {}, "transform.position", app::kit::fixtureSeconds(2)},
                              {fixture.text, {}, "transform.opacity", app::kit::fixtureSeconds(1)}};
    timeline->startRename(fixture.shape);
    root.paint(p, 1);
    platform::Event typed;
    typed.kind = platform::EventKind::Text;
    typed.text = "Path Outline";  // replaces the whole name, which starts selected
    root.dispatch(typed);
    root.paint(p, 1);
}

}  // namespace

std::vector<Scene> timelineRenameScenes() {
    return {{"timeline-rename", "a layer's name edited in place, with keys of two layers selected", 1400, 420,
             paintTimelineRename}};
}

}  // namespace oxle::uishot
