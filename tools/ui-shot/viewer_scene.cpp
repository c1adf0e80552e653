// The viewer panel side by side: without a composition, and with the panel
// kit's fixture project fitted between the header band and the bottom bar;
// and the fixture rendered through the preview on the compute device, with
// the guides, the focused text layer's box and the floating cards; and the
// fixture in the 3D space view with the renderer popover open; and the
// fixture at 800 % through the magnifier; and a selected layer's handles, at
// rest and while a point handle is dragged.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/viewer/renderer_popover.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/scene_eval.h"
#include "fixture_project.h"
#include "gpu/context.h"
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

    // The fitted project rendered through the preview, as the panel shows it.
    app::AppState fitted;
    fitted.newProject();
    app::kit::buildFixtureProject(fitted);
    startLive(fitted);
    p.save();
    p.translate(column + 12, 0);
    paintLive(p, fitted, column, height);
    p.restore();
}

gpu::Context* computeDevice() {
    static const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, nullptr);
    return context.get();
}

}  // namespace

void paintLive(ui::Painter& p, app::AppState& state, float width, float height,
               const std::function<void(ui::Root&, app::ViewerPanel&)>& before,
               const std::function<void(app::ViewerPanel&)>& setup) {
    const float density = static_cast<float>(p.deviceMatrix().xx);
    ui::Root root;
    auto owned = std::make_unique<app::ViewerPanel>(state);
    app::ViewerPanel* viewer = owned.get();
    viewer->environment.density = [density] { return density; };
    root.setContent(std::move(owned));
    root.setSize(width, height);
    root.content()->setBounds({0, 0, width, height});
    if (setup) setup(*viewer);
    // Passes on a scratch canvas until the render of the current frame is in.
    for (int pass = 0; pass < 400; ++pass) {
        ui::Canvas scratch(static_cast<int>(width * density), static_cast<int>(height * density));
        root.paint(scratch.context(), density);
        if (viewer->picture && viewer->picture.frame == state.currentFrame && state.preview->liveInfo.complete) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (before) before(root, *viewer);
    p.save();
    p.clipRRect({0, 0, width, height}, 10);
    root.paint(p, 1);
    p.restore();
    state.preview.reset();
}

void startLive(app::AppState& state) {
    state.gpu = computeDevice();
    state.preview = std::make_unique<app::Preview>(state);
    state.preview->diskCache = false;
}

namespace {

void paintRendered(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    startLive(state);
    state.setFrame(20);        // the title fading in
    state.viewerFlagB = true;  // the guides
    state.focusedLayer = fixture.text;
    state.selectedLayers = {fixture.text, fixture.null};
    paintLive(p, state, width, height);
}

void paintSpace(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    // The space view shows 3D layers only.
    for (const core::ObjectId id : {fixture.solid, fixture.text}) {
        state.mutateLayer(state.activeComp, id, [](core::Layer& l) { return l.threeD = true; });
    }
    startLive(state);
    state.setFrame(40);
    state.viewerFlagA = true;  // the space view
    state.focusedLayer = fixture.light;
    state.selectedLayers = {fixture.light};
    paintLive(p, state, width, height, [&state](ui::Root& root, app::ViewerPanel& viewer) {
        auto popover = std::make_unique<app::RendererPopover>(state);
        popover->place(viewer.rendererRect, root.content()->bounds);
        root.openPopup(std::move(popover), false);
    });
}

// The fixture at 800 % in composition-pixels mode, the title's corner and
// the solid's edge in view half a pixel off the screen's grid: every
// composition pixel a flat square whose edges blend over one screen pixel.
void paintMagnified(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    app::kit::buildFixtureProject(state);
    startLive(state);
    state.setFrame(40);
    state.compPixels = true;
    paintLive(p, state, width, height, {}, [](app::ViewerPanel& viewer) {
        viewer.fitPending = false;
        viewer.zoom = 8;
        viewer.pan = {-8 * 118 + 0.5, -8 * 62 + 0.5};
    });
}

// The fixture's solid selected with a spin blur and a zoom blur whose
// centres are point handles, the zoom blur's the viewer focus; on the right
// the same with the zoom blur's centre being dragged.
void paintHandles(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 12) / 2;
    for (int i = 0; i < 2; ++i) {
        app::AppState state;
        state.newProject();
        const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
        const core::ObjectId spin = state.addEffect(state.activeComp, fixture.solid, "oxle.spinBlur");
        const core::ObjectId zoom = state.addEffect(state.activeComp, fixture.solid, "oxle.zoomBlur");
        state.setValue({state.activeComp, fixture.solid, spin, "spin.angle"}, 2.0, core::Time{});
        const core::SceneFrame scene = core::evaluate(state.project, state.activeComp, state.time());
        for (const core::SceneLayer& layer : scene.layers) {
            if (layer.id != fixture.solid) continue;
            const core::Vec2 o = layer.origin, s = layer.size;
            state.setValue({state.activeComp, fixture.solid, spin, "spin.center"},
                           core::Vec2{o.x + s.x * 0.25, o.y + s.y * 0.3}, core::Time{});
            state.setValue({state.activeComp, fixture.solid, zoom, "zoomBlur.center"},
                           core::Vec2{o.x + s.x * 0.7, o.y + s.y * 0.65}, core::Time{});
        }
        state.selectLayer(fixture.solid, false, false);
        startLive(state);
        p.save();
        p.translate(i * (column + 12), 0);
        paintLive(p, state, column, height, [i](ui::Root&, app::ViewerPanel& viewer) {
            if (i == 0) return;
            for (const app::ViewerPanel::PointHandle& h : viewer.pointHandles()) {
                if (!h.focused) continue;
                const float x = static_cast<float>(h.view.x), y = static_cast<float>(h.view.y);
                viewer.onMouseDown(ui::MouseEvent{x, y, 1});
                viewer.onMouseMove(ui::MouseEvent{x + 36, y - 22, 0});
            }
        });
        p.restore();
    }
}

}  // namespace

std::vector<Scene> viewerScenes() {
    return {
        {"viewer-empty", "the viewer panel without a composition, and with the fixture project fitted", 1340, 440,
         paintViewers},
        {"viewer", "the fixture rendered through the preview: guides, the focused text layer, the status card", 960,
         560, paintRendered},
        {"viewer-space", "the fixture in the space view: grid, camera frustum, light, renderer popover", 960, 640,
         paintSpace},
        {"viewer-magnified", "the fixture at 800 %: composition pixels as flat squares with one-pixel soft edges", 960,
         560, paintMagnified},
        {"viewer-handles", "a selected layer's box, corners, anchor and point handles (one dimmed); the same mid-drag",
         1340, 520, paintHandles}};
}

}  // namespace oxle::uishot
