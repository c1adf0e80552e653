// The menu bar's menus open in the main window over the panel kit's fixture
// project: "menus" is one sheet of bands, each the top of a 1440 px window
// with one menu open under its title and one of its submenus open (File
// with Autosave, Edit with Preferences and Accent, Composition with
// Preview, View with Resolution, Tools with Scripts, Window, Developer with
// Extensions), and the Layer rows as the timeline's context menu shows them.
// Each window is built over a home folder of its own, so no user layout file
// or extension is read.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/top_bar.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "fixture_project.h"
#include "scene_home.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

namespace fs = std::filesystem;
using ui::Painter;

constexpr float kWindowWidth = 1440;
constexpr float kWindowHeight = 900;
constexpr float kBand = 560;
constexpr float kGap = 16;

// One band: the menu with the title open (or, for "Layer", the rows as a
// context menu over the timeline), then the submenus along `path`.
struct Band {
    std::string title;
    std::vector<std::string> path;
};

int rowIndex(const ui::Menu& menu, const std::string& label) {
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        if (menu.items[i].label == label) return static_cast<int>(i);
    }
    return -1;
}

void paintBand(Painter& p, float y, const Band& band) {
    const SceneHome home("ui-shot-menus");
    app::ScriptPanel::developerMode = false;
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    startLive(state);
    state.setFrame(36);
    state.focusedLayer = fixture.text;
    state.selectedLayers = {fixture.text};
    state.undoSteps.back().name = "Change Value";
    const fs::path scripts = state.scriptsDir();
    fs::create_directories(scripts);
    for (const char* name : {"Stagger Layers.js", "Centre Anchors.js"}) {
        if (FILE* f = std::fopen((scripts / name).c_str(), "w")) std::fclose(f);
    }

    ui::Root root;
    auto owned = std::make_unique<app::MainWindow>(state);
    app::MainWindow* window = owned.get();
    root.setContent(std::move(owned));
    root.setSize(kWindowWidth, kWindowHeight);
    window->setBounds({0, 0, kWindowWidth, kWindowHeight});
    ui::Canvas scratch(static_cast<int>(kWindowWidth), static_cast<int>(kWindowHeight));
    root.paint(scratch.context(), 1);

    const std::vector<std::string>& titles = app::TopBar::menuTitles();
    ui::Menu* menu = nullptr;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (titles[i] == band.title) window->topBar->openMenu(static_cast<int>(i));
    }
    if (band.title == "Layer") {
        auto rows = std::make_unique<ui::Menu>(window->menuItems("Layer"));
        rows->placeAt({520, 40}, window->bounds);
        root.openPopup(std::move(rows), false);
    }
    if (!root.popups().empty()) menu = dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    for (const std::string& label : band.path) {
        if (!menu) break;
        const int index = rowIndex(*menu, label);
        menu->hover = index;
        menu->openSubmenu(index);
        menu = menu->openSubmenuMenu();
    }

    p.save();
    p.translate(0, y);
    p.clipRRect({0, 0, kWindowWidth, kBand}, 10);
    root.paint(p, 1);
    p.restore();
    state.preview.reset();
}

const std::vector<Band>& bands() {
    static const std::vector<Band> list = {
        {"File", {"Autosave"}},
        {"Edit", {"Preferences", "Accent"}},
        {"Composition", {"Preview"}},
        {"View", {"Resolution"}},
        {"Layer", {}},
        {"Tools", {"Scripts"}},
        {"Window", {}},
        {"Developer", {"Extensions"}},
    };
    return list;
}

void paintMenus(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().panel);
    float y = 0;
    for (const Band& band : bands()) {
        paintBand(p, y, band);
        y += kBand + kGap;
    }
}

}  // namespace

std::vector<Scene> menusScenes() {
    return {{"menus",
             "the menu bar's menus open in the main window: File, Edit, Composition, View, Layer, Tools, Window and "
             "Developer with a submenu each",
             kWindowWidth, static_cast<float>(bands().size()) * (kBand + kGap) - kGap, paintMenus}};
}

}  // namespace oxle::uishot
