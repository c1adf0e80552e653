// The main window over the panel kit's fixture project, with the live
// preview on the compute device: "mainWindow" is one sheet of the start
// page, the four workspaces at 1440 x 900 (Custom in developer mode, with
// the console), a new-layer button's tip, and the top bar alone at 900 and
// 2560 px. The single windows are also scenes of their own, for a closer
// look. Every window is built over a home folder of its own, so no user
// layout file or extension is read; the logos come from the build's
// assets/brand/.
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
#include "app/shell/top_bar.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/viewer/viewer_panel.h"
#include "fixture_project.h"
#include "scene_home.h"
#include "scenes.h"
#include "ui/button.h"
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
constexpr float kBarHeight = 52;
constexpr float kGap = 24;

// The build folder (ui-shot lives in build/tools/ui-shot/), where assets/ is.
std::string buildFolder() {
    std::error_code error;
    const fs::path exe = fs::canonical("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path().parent_path().parent_path().string() + "/";
}

// What one window shows.
struct Look {
    std::int32_t workspace = 0;
    bool home = false;
    bool developer = false;
    bool tip = false;  // the pointer over the Text button
};

Look look(std::int32_t workspace, bool home = false, bool developer = false, bool tip = false) {
    Look l;
    l.workspace = workspace;
    l.home = home;
    l.developer = developer;
    l.tip = tip;
    return l;
}

// The main window at width x height drawn at (x, y), or only its top bar
// when `barOnly`.
void paintWindow(Painter& p, float x, float y, float width, float height, const Look& shown, bool barOnly = false) {
    const SceneHome home("ui-shot-window");
    const float density = static_cast<float>(p.deviceMatrix().xx);
    app::ScriptPanel::developerMode = false;
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    startLive(state);
    state.executableFolder = buildFolder();
    state.setFrame(36);
    state.focusedLayer = fixture.text;
    state.selectedLayers = {fixture.text};

    ui::Root root;
    auto owned = std::make_unique<app::MainWindow>(state);
    app::MainWindow* window = owned.get();
    window->viewer()->environment.density = [density] { return density; };
    root.setContent(std::move(owned));
    root.overlay = [window](Painter& painter) { window->topBar->paintTip(painter, window->bounds); };
    if (shown.developer) window->setDeveloperMode(true);
    window->applyWorkspace(shown.workspace);
    state.statusText.clear();
    state.home = shown.home;
    root.setSize(width, height);
    window->setBounds({0, 0, width, height});

    // Passes on a scratch canvas until the viewer shows the current frame.
    for (int pass = 0; pass < 400; ++pass) {
        ui::Canvas scratch(static_cast<int>(width * density), static_cast<int>(height * density));
        root.paint(scratch.context(), density);
        const app::ViewerPanel* viewer = window->viewer();
        if (shown.home || barOnly ||
            (viewer->picture && viewer->picture.frame == state.currentFrame && state.preview->liveInfo.complete)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (shown.tip) {
        const ui::Button* text = window->topBar->newLayerButtons.front().first;
        root.dispatch(pointer(platform::EventKind::MouseMove, (text->bounds.left + text->bounds.right) / 2 + 4,
                              (text->bounds.top + text->bounds.bottom) / 2));
    }

    p.save();
    p.translate(x, y);
    const float shownHeight = barOnly ? kBarHeight : height;
    p.clipRRect({0, 0, width, shownHeight}, barOnly ? 0 : 10);
    root.paint(p, 1);
    p.restore();
    state.preview.reset();
    app::ScriptPanel::developerMode = false;
}

void paintSheet(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().panel);
    const float right = kWindowWidth + kGap;
    const float row = kWindowHeight + kGap;
    paintWindow(p, 0, 0, kWindowWidth, kWindowHeight, look(0, true));
    paintWindow(p, right, 0, kWindowWidth, kWindowHeight, look(0, false, false, true));
    paintWindow(p, 0, row, kWindowWidth, kWindowHeight, look(1));
    paintWindow(p, right, row, kWindowWidth, kWindowHeight, look(2));
    paintWindow(p, 0, 2 * row, kWindowWidth, kWindowHeight, look(3, false, true));
    paintWindow(p, right, 2 * row, 900, kWindowHeight, look(0), true);
    paintWindow(p, 0, 3 * row, 2560, kWindowHeight, look(0), true);
}

Scene window(const std::string& name, const std::string& description, const Look& shown) {
    return {name, description, kWindowWidth, kWindowHeight,
            [shown](Painter& p, float width, float height) { paintWindow(p, 0, 0, width, height, shown); }};
}

Scene bars() {
    return {"mainWindowBars", "the top bar at 900 and 2560 px", 2560, 2 * kBarHeight + kGap,
            [](Painter& p, float width, float height) {
                p.fillRect({0, 0, width, height}, ui::theme::colors().panel);
                paintWindow(p, 0, 0, 900, kWindowHeight, look(0), true);
                paintWindow(p, 0, kBarHeight + kGap, 2560, kWindowHeight, look(0), true);
            }};
}

}  // namespace

std::vector<Scene> mainWindowScenes() {
    return {
        {"mainWindow",
         "the main window: the start page, the four workspaces (Custom in developer mode), a tip, the bar at 900 "
         "and 2560 px",
         2 * kWindowWidth + kGap, 3 * (kWindowHeight + kGap) + kBarHeight, paintSheet},
        window("mainWindowHome", "the main window on the start page", look(0, true)),
        window("mainWindowStandard", "the Standard workspace with the Text button's tip", look(0, false, false, true)),
        window("mainWindowSpace", "the 3D Space workspace", look(1)),
        window("mainWindowCut", "the Cut workspace", look(2)),
        window("mainWindowCustom", "the Custom workspace in developer mode", look(3, false, true)),
        bars(),
    };
}

}  // namespace oxle::uishot
