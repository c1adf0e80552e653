// The timeline's ruler and overlays over the fixture project: the view
// zoomed so the navigator's thumb sits inside its track, a work area, markers
// of several colours, memory and disk cache bars, the playhead, and the
// tooltip of a disabled 3D switch; beside it the monitor volume popover
// opened from the toolbar.
#include <memory>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/timeline/timeline_panel.h"
#include "app/timeline/volume_popover.h"
#include "fixture_project.h"
#include "scenes.h"
#include "timeline_dock.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

// A preview that renders nothing; the scene sets its cached runs.
class RunsPreview : public app::Preview {
public:
    explicit RunsPreview(app::AppState& app) : Preview(app, hooks()) {}
    void tick(double) override {}

private:
    static app::PreviewHooks hooks() {
        app::PreviewHooks h;
        h.memory = [] { return platform::MemoryStatus{std::uint64_t{8} << 30, std::uint64_t{4} << 30}; };
        h.freeSpace = [](const std::string&) { return std::uint64_t{100} << 30; };
        return h;
    }
};

void paintTimelineRuler(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.addMarker(fixture.comp, app::kit::fixtureSeconds(1.6), core::Color{0.9, 0.3, 0.35, 1});
    state.addMarker(fixture.comp, app::kit::fixtureSeconds(2.2), core::Color{1, 1, 1, 1});
    state.addMarker(fixture.comp, app::kit::fixtureSeconds(2.6), core::Color{0.5, 0.9, 0.4, 1});
    state.setWorkArea(fixture.comp, app::kit::fixtureSeconds(0.8), app::kit::fixtureSeconds(3.2));
    state.setFrame(52);
    state.mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) { return l.physics = true; });
    auto preview = std::make_unique<RunsPreview>(state);
    preview->ramRuns = {{24, 58}, {64, 70}};
    preview->diskRuns = {{58, 64}, {70, 96}};
    preview->enabled = true;
    state.preview = std::move(preview);

    ui::Root root;
    app::TimelinePanel* timeline = dockTimeline(root, state, width, height, {8, 8, width - 8, height - 8});
    ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
    root.paint(scratch.context(), 1);  // fits the view once; then zoom in
    timeline->viewStart = 12;
    timeline->viewEnd = 104;
    root.paint(p, 1);
    // The tooltip of the solid's 3D switch, which physics holds in 2D.
    for (const app::TimelinePanel::LayerRow& row : timeline->layerRows) {
        if (row.id != fixture.solid) continue;
        root.dispatch(pointer(platform::EventKind::MouseMove, row.threeD.centerX(), row.threeD.centerY()));
    }
    root.paint(p, 1);
    // The volume popover, opened as the toolbar's button opens it.
    const ui::Rect button = timeline->toolButtons.at(0).rect;
    auto popover = std::make_unique<app::VolumePopover>(state);
    state.volume = 0.64f;
    popover->placeBelow(button, root.content()->bounds);
    popover->paint(p);
    state.preview.reset();
}

}  // namespace

std::vector<Scene> timelineRulerScenes() {
    return {{"timeline-ruler",
             "navigator, work area, markers of several colours, both cache bars, the playhead, a tooltip and the "
             "volume popover",
             1400, 420, paintTimelineRuler}};
}

}  // namespace oxle::uishot
