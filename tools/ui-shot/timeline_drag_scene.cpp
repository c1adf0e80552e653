// The timeline mid-gesture over the fixture project: above, the solid's
// position key dragged with snapping onto the marker at 3 s (the snap line
// shows); below, the title's in point being trimmed.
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

// Paints two timelines caught in the middle of a mouse gesture, one above the other. Each half
// builds its own fixture state and docks a timeline in its part of a root as large as the scene,
// so event and sheet coordinates agree. The first paint comes before the hit lists are read;
// pointer events then start the gesture, and a second paint shows it. No button release is sent,
// which leaves the drag open for that last paint.
void paintKeyDrag(ui::Painter& p, float width, float height, const ui::Rect& frame) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.setFrame(20);
    ui::Root root;
    app::TimelinePanel* timeline = dockTimeline(root, state, width, height, frame);
    timeline->expandedLayers.insert(fixture.solid.value);
    timeline->openGroups.insert(std::to_string(fixture.solid.value) + ":Transform");
    root.paint(p, 1);
    for (const app::TimelinePanel::KeyHit& hit : timeline->keyHits) {
        // Takes the first position key that isn't at time zero.
        if (hit.key.path != "transform.position" || hit.key.t.ticks == 0) continue;
        const float x = hit.hit.centerX(), y = hit.hit.centerY();
        const float target = timeline->xOfFrame(89);  // a frame short of the marker at 3 s
        root.dispatch(pointer(platform::EventKind::MouseDown, x, y));
        // The pointer passes the halfway point first, so the drag arrives in two moves instead of
        // one jump.
        root.dispatch(pointer(platform::EventKind::MouseMove, (x + target) / 2, y));
        root.dispatch(pointer(platform::EventKind::MouseMove, target, y));
        break;
    }
    root.paint(p, 1);
}

void paintTrim(ui::Painter& p, float width, float height, const ui::Rect& frame) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.setFrame(75);
    state.tallTimeline = true;
    ui::Root root;
    app::TimelinePanel* timeline = dockTimeline(root, state, width, height, frame);
    root.paint(p, 1);
    for (const app::TimelinePanel::LayerRow& row : timeline->layerRows) {
        if (row.id != fixture.text) continue;
        // Eight pixels below the bar's middle, and the press lands two pixels inside its left
        // edge, where the in point is grabbed.
        const float y = row.bar.centerY() + 8;
        root.dispatch(pointer(platform::EventKind::MouseDown, row.bar.left + 2, y));
        root.dispatch(pointer(platform::EventKind::MouseMove, timeline->xOfFrame(20), y));
        // The last move decides what is shown: the in point goes by way of frame 20 and ends at
        // frame 41.
        root.dispatch(pointer(platform::EventKind::MouseMove, timeline->xOfFrame(41), y));
        break;
    }
    root.paint(p, 1);
}

void paintTimelineDrag(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    // Leaves 8 pixels at the top, between the halves and at the bottom. At a height of 760 each
    // half is 368, giving 8 to 376 and 384 to 752.
    const float half = (height - 24) / 2;
    paintKeyDrag(p, width, height, {8, 8, width - 8, 8 + half});
    paintTrim(p, width, height, {8, 16 + half, width - 8, height - 8});
}

}  // namespace

std::vector<Scene> timelineDragScenes() {
    return {{"timeline-drag", "a key drag snapping to a marker, and a layer's in point being trimmed", 1400, 760,
             paintTimelineDrag}};
}

}  // namespace oxle::uishot
