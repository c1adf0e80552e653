// The root widget of the program's window: the top bar, the dock with every
// panel (extension panels included) and the start page. It keeps the
// current workspace, the Custom dock layout and the extension panel ids,
// arranges the dock for the four workspaces and fills the dock's hooks.
// Thread rule: UI thread only; the hooks it installs are called on the UI
// thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/scripting/extensions.h"
#include "ui/menu.h"
#include "ui/widget.h"

namespace oxle::ui {
class DockArea;
class Panel;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;
class ScriptPanel;
class StartPage;
class TimelinePanel;
class TopBar;
class ViewerPanel;

// Thread rule: UI thread only.
class MainWindow : public ui::Widget {
public:
    // The workspaces by index: "Standard", "3D Space", "Cut", "Custom".
    static constexpr std::int32_t kStandard = 0;
    static constexpr std::int32_t kSpace = 1;
    static constexpr std::int32_t kCut = 2;
    static constexpr std::int32_t kCustom = 3;

    explicit MainWindow(AppState& state);
    ~MainWindow() override;

    // Creates and registers the panel of one extension without placing it;
    // the dock owns it.
    ScriptPanel* addExtension(ExtensionManifest manifest);
    // In the Custom workspace, lets the user click where the panel goes;
    // elsewhere nothing.
    void placeExtension(ui::Panel* panel);
    // Panels of the dock by id, looked up each time; null when missing.
    TimelinePanel* timeline() const;
    ViewerPanel* viewer() const;
    ui::Panel* dockPanel(std::string_view id) const;
    // Turns the before / after switch of the colour corrector off, then
    // opens the render dialog when there is a root and a composition.
    void showRenderDialog();
    // Opens a dialog by its "@" name or shows a dock panel by its id.
    void openByName(const std::string& name);

    // ---- Installing packages (package_install.cpp) ----

    // Every package path arrives here: ".oxp" files go to askInstallPlugin,
    // others are checked as extensions and asked about; the copy happens on
    // confirmation. Nothing without a root.
    void askInstallExtension(const std::string& path);
    void askInstallPlugin(const std::string& path);
    // Asks whether to remove the panel's extension, then takes its group out
    // of the layout and deletes its package file.
    void uninstallExtension(ScriptPanel* panel);

    // ---- Workspaces ----

    // The columns of panel ids beside the viewer; the developer-mode list
    // (with the console after the effects browser) while developer mode is on.
    static const std::vector<std::vector<std::string>>& panelColumns();
    // Arranges the dock for the workspace (0 to 3) and makes it current.
    // Callers acting for the user save the layout file after it.
    void applyWorkspace(std::int32_t index);
    // Replaces the dock's layout by the fixed arrangement of the given
    // column panels with the viewer and the timeline.
    void buildLayout(const std::set<std::string>& ids);
    // Shows or hides the column holding the panel, then saves the layout file.
    void setPanelShown(const std::string& id, bool show);
    // The dock has the panel and it is placed.
    bool panelShown(std::string_view id) const;
    void resetWorkspace();
    void setDeveloperMode(bool on);
    // Developer mode on, the console placed and in front.
    void showPluginConsole();

    // ---- The layout file and the menus ----

    // Writes the layout file; nothing until the program entry has loaded it
    // (layoutReady).
    void saveLayout();
    // Reads the layout file and applies it (layout_file.cpp); a missing or
    // unreadable file changes nothing.
    void loadLayout();
    // Fills the application state's hooks and the colour picker's eyedropper,
    // and empties them again (main_window_hooks.cpp).
    void installHooks();
    void clearHooks();
    // The rows of the menu with the title.
    std::vector<ui::MenuItem> menuItems(const std::string& title);

    // What floats above every panel: the dock's placing targets, the top
    // bar's tip, the drag labels, the pick whip and the bottom notices
    // (overlay.cpp). The root's overlay.
    void paintOverlay(ui::Painter& painter);

    // The smallest window at which every control stays in reach: the top
    // bar's new-layer buttons clear of the workspace tabs, the viewer of the
    // Standard arrangement (the most crowded fixed one) wide enough for its
    // whole bottom bar, and the tallest dialogs with room around them.
    ui::Size minimumSize() const;
    // The dock row of the Standard arrangement that gives the viewer this
    // width.
    static float standardRowWidth(float viewerWidth);

    void layout() override;
    void paint(ui::Painter& painter) override;

    bool layoutReady = false;
    AppState& state;
    TopBar* topBar = nullptr;
    ui::DockArea* dock = nullptr;
    StartPage* startPage = nullptr;
    bool homeShown = false;
    std::int32_t workspace = kStandard;
    std::string customDock;
    std::vector<std::string> extensionIds;
};

// The layout file's text holds the developer-mode switch, exactly as the
// layout file writes it; false for a missing or unreadable file or a folder.
bool layoutFileSaysDeveloperMode(const std::string& path);
// The layout file in the preferences folder.
std::string layoutFilePath();

}  // namespace oxle::app
