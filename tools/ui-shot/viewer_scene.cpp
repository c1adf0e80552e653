// The viewer panel side by side: without a composition, and with the panel
// kit's fixture project fitted between the header band and the bottom bar;
// and the fixture rendered through the preview on the compute device, with
// the guides, the focused text layer's box and the floating cards.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/preview.h"
#include "app/viewer_panel.h"
#include "gpu/context.h"
#include "fixture_project.h"
#include "scenes.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

void paintViewer(ui::Painter& p, app::AppState& state, float x, float width, float height) {
    ui::Root root;
    root.setContent(std::make_unique<app::ViewerPanel>(state));
    root.setSize(width, height);
    root.content()->setBounds({0, 0, width, height});
    p.save();
    p.translate(x, 0);
    p.clipRRect({0, 0, width, height}, 10);
    root.paint(p, 1);
    p.restore();
}

void paintViewers(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 12) / 2;
    app::AppState empty;
    empty.newProject();
    empty.activeComp = {};
    paintViewer(p, empty, 0, column, height);

    app::AppState fitted;
    fitted.newProject();
    app::kit::buildFixtureProject(fitted);
    paintViewer(p, fitted, column + 12, column, height);
}

gpu::Context* computeDevice() {
    static const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, nullptr);
    return context.get();
}

void paintRendered(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.gpu = computeDevice();
    state.preview = std::make_unique<app::Preview>(state);
    state.preview->diskCache = false;
    state.setFrame(20);        // the title fading in
    state.viewerFlagB = true;  // the guides
    state.focusedLayer = fixture.text;
    state.selectedLayers = {fixture.text, fixture.null};

    const float density = static_cast<float>(p.deviceMatrix().xx);
    ui::Root root;
    auto owned = std::make_unique<app::ViewerPanel>(state);
    app::ViewerPanel* viewer = owned.get();
    viewer->environment.density = [density] { return density; };
    root.setContent(std::move(owned));
    root.setSize(width, height);
    root.content()->setBounds({0, 0, width, height});
    // Passes on a scratch canvas until the render of the current frame is in.
    for (int pass = 0; pass < 400; ++pass) {
        ui::Canvas scratch(static_cast<int>(width * density), static_cast<int>(height * density));
        root.paint(scratch.context(), density);
        if (viewer->picture && viewer->picture.frame == state.currentFrame && state.preview->liveInfo.complete) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    p.save();
    p.clipRRect({0, 0, width, height}, 10);
    root.paint(p, 1);
    p.restore();
    state.preview.reset();
}

}  // namespace

std::vector<Scene> viewerScenes() {
    return {{"viewer-empty", "the viewer panel without a composition, and with the fixture project fitted", 1340, 440,
             paintViewers},
            {"viewer", "the fixture rendered through the preview: guides, the focused text layer, the status card",
             960, 560, paintRendered}};
}

}  // namespace oxle::uishot
