// The main window answering the application state's hooks, over the panel
// kit's fixture project with the live preview: "mainWindow.hooks" shows the
// restore-autosave question over Standard with an extension panel that the
// open-by-name hook placed right of the viewer. The window is built over a
// home folder of its own, so no user layout file or extension is read.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/overlay.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/viewer/viewer_panel.h"
#include "fixture_project.h"
#include "scene_home.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/dock.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

namespace fs = std::filesystem;
using ui::Painter;

constexpr float kWindowWidth = 1440;
constexpr float kWindowHeight = 900;

app::ExtensionManifest clockExtension() {
    app::ExtensionManifest m;
    m.id = "clock";
    m.name = "Clock";
    m.version = "1.0";
    return m;
}

// The main window over the fixture at the size, once the viewer shows its
// frame; `arrange` then opens or sets what the scene shows.
void paintMainWindowWith(Painter& p, float width, float height,
                         const std::function<void(app::AppState&, app::MainWindow&, ui::Root&)>& arrange) {
    const SceneHome home("ui-shot-hooks");
    const float density = static_cast<float>(p.deviceMatrix().xx);
    app::ScriptPanel::developerMode = false;
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    startLive(state);
    state.setFrame(36);
    state.focusedLayer = fixture.solid;
    state.selectedLayers = {fixture.solid};

    ui::Root root;
    auto owned = std::make_unique<app::MainWindow>(state);
    app::MainWindow* window = owned.get();
    window->viewer()->environment.density = [density] { return density; };
    root.setContent(std::move(owned));
    root.overlay = [window](Painter& painter) { window->paintOverlay(painter); };
    root.setSize(width, height);
    window->setBounds({0, 0, width, height});
    state.statusText.clear();
    for (int pass = 0; pass < 400; ++pass) {
        ui::Canvas scratch(static_cast<int>(width * density), static_cast<int>(height * density));
        root.paint(scratch.context(), density);
        const app::ViewerPanel* viewer = window->viewer();
        if (viewer->picture && viewer->picture.frame == state.currentFrame && state.preview->liveInfo.complete) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (arrange) arrange(state, *window, root);
    ui::Canvas scratch(static_cast<int>(width * density), static_cast<int>(height * density));
    root.paint(scratch.context(), density);  // lays out what arrange opened
    p.save();
    p.clipRect({0, 0, width, height});
    root.paint(p, 1);
    p.restore();
    root.setContent(nullptr);
    state.preview.reset();
    app::ScriptPanel::developerMode = false;
}

// The first point down the timeline's rows that holds the layer.
core::Vec2 rowOf(const app::AppState& state, const app::MainWindow& window, core::ObjectId layer) {
    const ui::Panel& timeline = *window.dockPanel("timeline");
    for (float y = timeline.bounds.top; y < timeline.bounds.bottom; y += 2) {
        const core::Vec2 p{timeline.bounds.left + 160, y};
        if (state.layerAtPointHook(p) == layer) return p;
    }
    return {timeline.bounds.left + 160, timeline.bounds.top + 80};
}

// An effect dragged onto the Solid's row, a linked whip from the effect
// controls to the viewer, a project item dragged over the colour corrector
// and, with `render`, the render card with a voice isolation running;
// otherwise the status line.
void arrangeOverlay(app::AppState& state, app::MainWindow& window, ui::Root& root, bool render) {
    app::kit::FixtureProject fixture;
    for (const core::Layer& layer : state.project.comp(state.activeComp)->layers) {
        if (layer.name == "Solid") fixture.solid = layer.id;
        if (layer.name == "Title") fixture.text = layer.id;
    }
    state.draggingEffect = true;
    state.dragEffectLabel = "Gaussian Blur";
    state.dragEffectPos = rowOf(state, window, fixture.solid);
    app::AppState::ExprWhip& whip = state.whip;
    whip.active = true;
    whip.source = {state.activeComp, fixture.solid, {}, "transform.opacity"};
    whip.target = {state.activeComp, fixture.text, {}, "transform.opacity"};
    whip.startX = 200;
    whip.startY = 250;
    whip.x = 620;
    whip.y = 300;
    whip.link = "thisComp.layer(\"Title\").transform.opacity";
    state.draggingItem = true;
    state.dragItemName = "clip.mov";
    const ui::Rect grade = window.dockPanel("colorGrade")->bounds;
    state.dragItemPos = {grade.left + 10, grade.top + 380};
    state.statusText.clear();
    if (!render) state.say("Saved \"Fixture.oxle\"");  // a render hides the status line
    app::AppState* s = &state;
    app::MainWindow* w = &window;
    root.overlay = [s, w, render](Painter& painter) {
        s->whip.passStamp = static_cast<std::uint64_t>(s->paintPass);  // the pass the rows just painted
        w->paintOverlay(painter);
        if (!render) return;
        app::OverlayBottom bottom;
        bottom.rendering = true;
        bottom.renderLabel = "Rendering frame 42 of 120";
        bottom.renderFraction = 0.35;
        bottom.isolations = {{"voice.wav", 0.42}};
        paintOverlayBottom(painter, w->bounds, bottom);
    };
}

}  // namespace

std::vector<Scene> mainWindowHookScenes() {
    return {
        {"mainWindow.hooks",
         "the restore-autosave question over Standard, an extension panel placed right of the viewer", kWindowWidth,
         kWindowHeight,
         [](Painter& p, float width, float height) {
             paintMainWindowWith(p, width, height, [](app::AppState& state, app::MainWindow& window, ui::Root&) {
                 window.addExtension(clockExtension());
                 state.showPanelHook("ext:clock");
                 state.newerAutosaveHook("/Projects/Autosaves/Film 2026-05-03 14-07-55.oxle");
             });
         }},
        {"overlay",
         "the overlay over Standard: an effect dragged onto a row, a linked pick whip, a project item outside the "
         "timeline and the viewer, the render card with a voice isolation",
         kWindowWidth, kWindowHeight,
         [](Painter& p, float width, float height) {
             paintMainWindowWith(p, width, height, [](app::AppState& state, app::MainWindow& window, ui::Root& root) {
                 arrangeOverlay(state, window, root, true);
             });
         }},
        {"overlay.status", "the overlay over Standard with the status line", kWindowWidth, kWindowHeight,
         [](Painter& p, float width, float height) {
             paintMainWindowWith(p, width, height, [](app::AppState& state, app::MainWindow& window, ui::Root& root) {
                 arrangeOverlay(state, window, root, false);
             });
         }},
    };
}

}  // namespace oxle::uishot
