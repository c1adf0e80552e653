// The Developer menu: developer mode, the guides and the SDK beside the
// executable, the plug-in console and managers, installing plug-ins and
// extensions, the extension panels' switches and uninstall rows, and the
// package, script and log folders. Paths are captured when the menu is
// built; developer mode and a panel's placement are read when a row is
// chosen.
#include "app/shell/developer_menu.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/scripting/extensions.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/menu_rows.h"
#include "app/state/app_state.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "ui/dock.h"

namespace oxle::app::menus {
namespace {

namespace fs = std::filesystem;

// Opens the package file dialog (request 14) with one filter.
void openPackageDialog(MainWindow& w, const std::string& filterName, const std::string& pattern) {
    // Without a window there is nothing to show the dialog, so the row does nothing.
    if (!w.state.window) return;
    // The call sends the request and reads no result. The number is what tells requests apart: the
    // script dialog opens through the same method as 12.
    w.state.window->openFileDialog(14, false, {platform::FileFilter{filterName, pattern}});
}

ui::MenuItem folderRow(MainWindow& w, std::string label, std::string folder) {
    // The row captures its own copy of the folder text, since the action runs long after this
    // function has returned.
    return plain(std::move(label), {}, [&w, folder] {
        std::error_code ignored;
        // Creating the folder first lets the row work before anything has been installed. A
        // failure is dropped, and the folder is requested anyway.
        fs::create_directories(folder, ignored);
        w.state.showFolder(folder);
    });
}

// Takes a placed panel's group out of the dock and keeps the new Custom
// arrangement; in Custom, starts placing an unplaced one.
void togglePanel(MainWindow& w, ScriptPanel* panel) {
    if (w.dock->groupOf(panel)) {
        // The order matters: the dock must lose the group before its layout is copied to
        // customDock, and that copy must be fresh before saveLayout, because the layout file is
        // written from customDock and not from the dock. Saving earlier would bring the panel back
        // at the next start.
        w.dock->removeGroup(panel);
        w.customDock = w.dock->saveLayout();
        w.saveLayout();
    } else if (w.workspace == MainWindow::kCustom) {
        // Nothing is saved on this path; it only starts the placing. An unplaced panel in another
        // workspace is left as it is.
        w.placeExtension(panel);
    }
}

// Both the switches and the uninstall rows come from one list of panels. An id without a panel, or
// with a panel of another type, fails the cast and gets no row. The rows keep bare panel pointers,
// so they must not be used after a panel is destroyed.
std::vector<ui::MenuItem> extensionsMenu(MainWindow& w) {
    std::vector<ScriptPanel*> panels;
    for (const std::string& id : w.extensionIds)
        if (auto* panel = dynamic_cast<ScriptPanel*>(w.dockPanel(id))) panels.push_back(panel);
    const bool custom = w.workspace == MainWindow::kCustom;

    std::vector<ui::MenuItem> rows;
    if (!custom && !panels.empty()) rows.push_back(information("Extensions live in the Custom workspace"));
    for (ScriptPanel* panel : panels) {
        MainWindow* window = &w;
        // The switch shows on only for a docked panel in the Custom workspace; elsewhere it shows
        // off, whatever the dock holds.
        rows.push_back(switchRow(
            panel->title, custom && w.dock->groupOf(panel) != nullptr, [window, panel] { togglePanel(*window, panel); },
            custom));
    }
    if (panels.empty()) rows.push_back(information("No extensions installed"));
    rows.push_back(separator());
    rows.push_back(
        plain("Install Extension\u2026", {}, [&w] { openPackageDialog(w, "Oxle Zenthary extensions", "oxlex"); }));

    std::vector<ui::MenuItem> uninstall;
    for (ScriptPanel* panel : panels) {
        // A panel without a manifest path gets a switch but no uninstall row. With three panels,
        // one of them without a path, the menu has three switches and two uninstall rows.
        if (panel->manifest.path.empty()) continue;
        uninstall.push_back(plain(panel->title, {}, [&w, panel] { w.uninstallExtension(panel); }));
    }
    // Keeps the submenu from opening empty, also when panels exist but none has a path.
    if (uninstall.empty()) uninstall.push_back(information("No installed extensions"));
    rows.push_back(submenu("Uninstall", std::move(uninstall)));
    return rows;
}

}  // namespace

std::string guidePath(const std::string& developerFolder, const std::string& name) {
    // The folder must end in a slash, because the parts are simply joined: "developer/" and "OFX
    // Plug-in Guide" give "developer/Guides/OFX Plug-in Guide.pdf".
    const std::string pdf = developerFolder + "Guides/" + name + ".pdf";
    std::error_code error;
    const fs::file_status status = fs::status(pdf, error);
    // A missing file and an unreadable status both lead to the ".html" path. That path is not
    // checked, so a result does not prove that a guide exists.
    if (error || !fs::exists(status)) return developerFolder + "Guides/" + name + ".html";
    return pdf;
}

std::vector<ui::MenuItem> developerMenu(MainWindow& w) {
    const std::string developer = platform::executableDir() + "developer/";

    std::vector<ui::MenuItem> resources;
    for (const char* name : {"Native Plug-in Guide", "OFX Plug-in Guide", "Scripts and Extensions Guide"}) {
        // The choice between the two formats is made here, so a PDF added later is picked up only
        // when the menu is built again.
        const std::string guide = guidePath(developer, name);
        resources.push_back(plain(name, {}, [&w, guide] { w.state.openFile(guide); }));
    }
    resources.push_back(separator());
    resources.push_back(plain("Open SDK and Examples", {}, [&w, developer] { w.state.showFolder(developer); }));

    std::vector<ui::MenuItem> rows;
    // The action negates the flag as it stands at the click, so it still flips the mode if that
    // changed after the menu was built.
    rows.push_back(switchRow("Developer Mode", ScriptPanel::developerMode,
                             [&w] { w.setDeveloperMode(!ScriptPanel::developerMode); }));
    rows.push_back(submenu("Developer Resources", std::move(resources)));
    rows.push_back(separator());
    rows.push_back(plain("Plug-in Console", {}, [&w] { w.showPluginConsole(); }));
    rows.push_back(separator());
    rows.push_back(
        plain("Plug-ins\u2026", {}, [&w] { AppState::callHook(w.state.showPanelHook, std::string("@plugins")); }));
    rows.push_back(plain("OFX Plug-ins\u2026", {},
                         [&w] { AppState::callHook(w.state.showPanelHook, std::string("@ofxplugins")); }));
    rows.push_back(plain("Install Plug-in\u2026", {}, [&w] { openPackageDialog(w, "Oxle Zenthary plug-ins", "oxp"); }));
    rows.push_back(submenu("Extensions", extensionsMenu(w)));
    rows.push_back(
        submenu("Plug-in Folders", {folderRow(w, "Installed", platform::prefDir() + "Plug-ins/"),
                                    folderRow(w, "In Development", platform::oxleDocumentsDir() + "Plug-ins/")}));
    rows.push_back(submenu("Extension Folders", {folderRow(w, "Installed", installedExtensionsDir()),
                                                 folderRow(w, "In Development", extensionsDir())}));
    // Not a folderRow, because writeScriptTypes already creates the folder and also refreshes the
    // typings, which should be in place before the folder is shown.
    rows.push_back(plain("Open Scripts Folder", {}, [&w] {
        w.state.writeScriptTypes();
        w.state.showFolder(w.state.scriptsDir());
    }));
    rows.push_back(separator());
    rows.push_back(plain("Show Log Files", {}, [&w] { w.state.showFolder(platform::diag::logDir()); }));
    return rows;
}

}  // namespace oxle::app::menus
