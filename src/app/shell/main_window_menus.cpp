// The menu bar's rows by title, the row kinds they share, and the File,
// Edit and Composition menus.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <variant>

#include "app/shell/developer_menu.h"
#include "app/shell/main_window.h"
#include "app/shell/menu_rows.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/state/project_library.h"
#include "app/state/shortcuts.h"
#include "render/cache/disk_cache.h"
#include "ui/theme.h"

namespace oxle::app {

namespace menus {

ui::MenuItem separator() { return ui::menuSeparator(); }

ui::MenuItem submenu(std::string label, std::vector<ui::MenuItem> rows) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.submenu = std::move(rows);
    return item;
}

// Disabled and without an action, so the row serves as a line of text in the menu.
ui::MenuItem information(std::string label) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.enabled = false;
    return item;
}

ui::MenuItem plain(std::string label, std::string_view shortcutId, std::function<void()> action, bool enabled) {
    ui::MenuItem item;
    item.label = std::move(label);
    // Here the id supplies nothing but the key text shown in the row. An empty id leaves that text
    // out, which is how rows without a shortcut are made.
    if (!shortcutId.empty()) item.detail = shortcutLabel(shortcutId);
    item.action = std::move(action);
    item.enabled = enabled;
    return item;
}

// The checked mark is fixed when the row is built. An action that flips a setting should therefore
// read the live value, as the callers below do, and not rely on the mark.
ui::MenuItem switchRow(std::string label, bool checked, std::function<void()> action, bool enabled) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.action = std::move(action);
    item.checked = checked;
    item.switchStyle = true;
    item.enabled = enabled;
    return item;
}

ui::MenuItem radio(std::string label, bool checked, std::function<void()> action) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.action = std::move(action);
    item.checked = checked;
    item.radio = true;
    return item;
}

// Counts in units of kGiB with one decimal: one and a half of them print as "1.5 GB", and a few
// megabytes print as "0.0 GB".
std::string gigabytes(std::uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
    return text;
}

std::string autosaveLabel(const std::string& displayName) {
    // "Demo 2026-05-03 14-07-22" is cut to its last 19 characters and becomes "2026-05-03
    // 14:07:22". Names shorter than 19 come back unchanged. The offsets match those in
    // autosaveTimeText, but here the seconds are kept, which tells apart autosaves made within the
    // same minute.
    const std::string stamp = displayName.size() >= 20 ? displayName.substr(displayName.size() - 19) : displayName;
    if (stamp.size() != 19) return displayName;
    return stamp.substr(0, 10) + "  " + stamp.substr(11, 2) + ":" + stamp.substr(14, 2) + ":" + stamp.substr(17, 2);
}

std::string proxyUsageText(std::uint64_t bytes, std::int32_t limitGB) {
    char text[96];
    // From one kGiB upwards the amount has a decimal; below that it is given in whole megabytes,
    // since small amounts would all read 0.0 or 0.1. The division drops the remainder, so 700.9 MB
    // reads as 700 MB.
    if (bytes >= kGiB) {
        std::snprintf(text, sizeof text, "Proxies use %.1f of %d GB (all projects)",
                      static_cast<double>(bytes) / static_cast<double>(kGiB), limitGB);
    } else {
        // The cast makes the argument fit %llu on platforms where std::uint64_t is a different
        // type.
        std::snprintf(text, sizeof text, "Proxies use %llu MB of %d GB (all projects)",
                      static_cast<unsigned long long>(bytes / kMiB), limitGB);
    }
    return text;
}

}  // namespace menus

namespace {

using menus::autosaveLabel;
using menus::information;
using menus::plain;
using menus::separator;
using menus::submenu;
using menus::switchRow;

// Both the disk cache sizes and the proxy storage limits.
constexpr std::int32_t kSizesGB[] = {10, 25, 50, 100, 200, 500};
constexpr std::int32_t kIntervals[] = {1, 2, 5, 10, 15, 30};
// 0 is the automatic reserve. memoryMenu treats it apart, both for its label and for whether it
// can be chosen.
constexpr std::int32_t kReservesGB[] = {0, 2, 4, 6, 8, 12, 16, 24};

std::string intervalLabel(std::int32_t minutes) {
    return "Every " + std::to_string(minutes) + (minutes == 1 ? " Minute" : " Minutes");
}

// ---- File ----

std::vector<ui::MenuItem> autosaveMenu(MainWindow& w) {
    AppState& s = w.state;
    std::vector<ui::MenuItem> rows;
    rows.push_back(switchRow("Autosave On", s.autosave, [&w] {
        w.state.autosave = !w.state.autosave;
        w.saveLayout();
    }));
    rows.push_back(separator());
    for (const std::int32_t minutes : kIntervals) {
        // The interval is captured by value, so each row keeps its own number after the loop has
        // moved on. Choosing one also turns autosave on, as an interval would have no effect
        // otherwise.
        ui::MenuItem row = plain(intervalLabel(minutes), {}, [&w, minutes] {
            w.state.autosaveMinutes = minutes;
            w.state.autosave = true;
            w.saveLayout();
        });
        // With autosave off no interval is marked, although the last one chosen is still kept in
        // the state.
        row.checked = s.autosave && s.autosaveMinutes == minutes;
        rows.push_back(std::move(row));
    }
    rows.push_back(separator());
    // The path is tested first, so the library is not asked about a project that has never been
    // saved. The folder text may be empty then, but the row that uses it is disabled.
    const bool hasAutosaves = !s.projectPath.empty() && !library::autosaves(s.projectPath).empty();
    const std::string folder = s.projectPath.empty() ? std::string() : library::autosaveDir(s.projectPath);
    rows.push_back(plain(
        "Show Autosave Folder", {}, [&w, folder] { w.state.showFolder(folder); }, hasAutosaves));
    return rows;
}

std::vector<ui::MenuItem> restoreAutosaveMenu(MainWindow& w) {
    std::vector<ui::MenuItem> rows;
    if (!w.state.projectPath.empty()) {
        for (const library::Entry& entry : library::autosaves(w.state.projectPath)) {
            // The path is copied into the row because the list of entries is gone once this
            // function returns.
            std::string path = entry.path;
            rows.push_back(plain(autosaveLabel(entry.name), {}, [&w, path] { w.state.restoreAutosave(path); }));
        }
    }
    // Covers both an unsaved project and a saved one without autosaves, so the submenu is never
    // empty.
    if (rows.empty()) rows.push_back(information("No autosaves yet"));
    return rows;
}

std::vector<ui::MenuItem> proxiesMenu(MainWindow& w) {
    AppState& s = w.state;
    std::vector<ui::MenuItem> rows;
    rows.push_back(information(menus::proxyUsageText(s.proxyBytes(), s.proxyLimitGB)));
    const bool saved = !s.projectPath.empty();
    rows.push_back(plain(
        "Create Proxies Now (Videos over 1080p)", {}, [&w] { w.state.createProxiesForHeavyClips(); }, saved));
    rows.push_back(switchRow("Create Proxies for Heavy Clips on Import", s.autoProxies, [&w] {
        w.state.autoProxies = !w.state.autoProxies;
        w.saveLayout();
    }));
    std::vector<ui::MenuItem> limits;
    for (const std::int32_t size : kSizesGB) {
        ui::MenuItem row = plain(std::to_string(size) + " GB", {}, [&w, size] {
            // The new limit has to be in the state before the storage is enforced, or the old one
            // would be applied. Lowering it thus takes effect at once and not at the next import.
            w.state.proxyLimitGB = size;
            w.saveLayout();
            w.state.enforceProxyStorage();
        });
        row.checked = s.proxyLimitGB == size;
        limits.push_back(std::move(row));
    }
    rows.push_back(submenu("Storage Limit", std::move(limits)));
    rows.push_back(separator());
    // The folder's status is read without throwing: an unreadable one leaves
    // the row disabled.
    std::string folder;
    bool folderThere = false;
    if (saved) {
        // The file name serves just to obtain a full target path, and parent_path drops it again:
        // "proxies/x.mp4" leaves "proxies". An empty target leaves the folder empty and the row
        // disabled.
        const std::string target = s.proxyTarget("x.mp4");
        if (!target.empty()) {
            folder = std::filesystem::path(target).parent_path().string();
            std::error_code error;
            folderThere = std::filesystem::is_directory(folder, error) && !error;
        }
    }
    rows.push_back(plain(
        "Show Proxies Folder", {}, [&w, folder] { w.state.showFolder(folder); }, folderThere));
    return rows;
}

// The rows are a picture of the moment: labels, counts and enabled states are worked out on each
// call, while the actions hold the window and read the state when clicked.
std::vector<ui::MenuItem> fileMenu(MainWindow& w) {
    AppState& s = w.state;
    std::vector<ui::MenuItem> rows;
    rows.push_back(plain("New Project…", "file.newProject", [&w] { AppState::callHook(w.state.newProjectHook); }));
    rows.push_back(plain("Open Project…", "file.open", [&w] { w.state.showOpenDialog(); }));
    rows.push_back(plain("Projects (Start Page)", {}, [&w] { w.state.goHome(); }));
    rows.push_back(separator());
    rows.push_back(plain("Save", "file.save", [&w] { w.state.save(); }));
    rows.push_back(plain("Save As…", "file.saveAs", [&w] { w.state.showSaveAsDialog(); }));
    rows.push_back(submenu("Autosave", autosaveMenu(w)));
    rows.push_back(submenu("Restore Autosave", restoreAutosaveMenu(w)));
    rows.push_back(separator());
    rows.push_back(plain("Import File…", "file.import", [&w] { w.state.showImportDialog(); }));
    // The row keeps the id and not the item pointer, so it acts on the item that was focused when
    // the menu was built, and holds nothing that could dangle if the project changes.
    const core::ObjectId focused = s.focusedItem;
    const core::Item* item = s.project.item(focused);
    const bool footage = item && std::holds_alternative<core::FootageData>(item->data);
    rows.push_back(plain(
        "Replace Footage…", {}, [&w, focused] { w.state.showReplaceFootageDialog(focused); }, footage));
    // Three missing files give "Relink Missing Footage (3)…"; with none the number is left out and
    // the row is disabled.
    const std::size_t missing = s.missingFootage().size();
    rows.push_back(plain(
        missing == 0 ? std::string("Relink Missing Footage…")
                     : "Relink Missing Footage (" + std::to_string(missing) + ")…",
        {}, [&w] { w.state.showRelinkDialog(core::ObjectId{}); }, missing > 0));
    rows.push_back(submenu("Proxies", proxiesMenu(w)));
    rows.push_back(separator());
    rows.push_back(plain("Render…", "file.render", [&w] { w.showRenderDialog(); }));
    rows.push_back(separator());
    rows.push_back(plain("Quit", "file.quit", [&w] { w.state.requestQuit(); }));
    return rows;
}

// ---- Edit ----

std::vector<ui::MenuItem> memoryMenu(MainWindow& w) {
    // The preview can be absent, so the values read from it fall back to off or 0. The actions
    // fetch it again when clicked and do not keep this pointer, which may no longer be valid by
    // then.
    Preview* p = w.state.preview.get();
    const bool diskOn = p && p->diskCache;
    const std::int32_t diskSize = p ? p->diskCacheGB : 0;
    const std::uint64_t diskBytes = p && p->disk ? p->disk->bytes() : 0;
    const std::uint64_t installed = p ? p->installedBytes() : 0;
    std::vector<ui::MenuItem> rows;
    rows.push_back(switchRow("Disk Cache", diskOn, [&w] {
        // setDiskCache takes the switch and the size together, so this row passes the current size
        // along unchanged, and the size rows below pass the current switch.
        if (Preview* preview = w.state.preview.get()) preview->setDiskCache(!preview->diskCache, preview->diskCacheGB);
        w.saveLayout();
    }));
    std::vector<ui::MenuItem> sizes;
    sizes.push_back(information("Uses " + menus::gigabytes(diskBytes) + " now"));
    for (const std::int32_t size : kSizesGB) {
        ui::MenuItem row = plain(
            std::to_string(size) + " GB", {},
            [&w, size] {
                if (Preview* preview = w.state.preview.get()) preview->setDiskCache(preview->diskCache, size);
                w.saveLayout();
            },
            diskOn);
        row.checked = diskSize == size;
        sizes.push_back(std::move(row));
    }
    rows.push_back(submenu("Disk Cache Size", std::move(sizes)));
    rows.push_back(separator());
    rows.push_back(information("Installed RAM: " + menus::gigabytes(installed) + " · Cache may use " +
                               menus::gigabytes(p ? p->configuredBudget() : 0)));
    for (const std::int32_t reserve : kReservesGB) {
        const std::string label = reserve == 0 ? std::string("RAM Reserved for Other Apps: Automatic")
                                               : "RAM Reserved for Other Apps: " + std::to_string(reserve) + " GB";
        // At least one kGiB must remain beyond the reserve. With 16 installed, 12 is offered
        // because 13 is below 16, while 16 is not because 17 is too much. The cast comes before
        // the multiplication, which would overflow 32 bits. Without a preview the installed amount
        // is 0 and just the automatic row can be chosen.
        const bool fits = reserve == 0 || (static_cast<std::uint64_t>(reserve) + 1) * menus::kGiB < installed;
        ui::MenuItem row = plain(
            label, {},
            [&w, reserve] {
                if (Preview* preview = w.state.preview.get()) preview->ramReserved = reserve;
                w.saveLayout();
            },
            fits);
        row.checked = p && p->ramReserved == reserve;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ui::MenuItem> preferencesMenu(MainWindow& w) {
    std::vector<ui::MenuItem> appearances;
    const std::vector<std::string>& appearanceNames = ui::theme::appearanceNames();
    for (std::size_t i = 0; i < appearanceNames.size(); ++i) {
        std::string name = appearanceNames[i];
        // The active appearance is known by its index in the list of names but is set by name, so
        // the two must come from the same list. The accents below are compared by name.
        const bool active = static_cast<int>(i) == ui::theme::appearance();
        appearances.push_back(menus::radio(name, active, [&w, name] {
            ui::theme::setAppearance(name);
            w.saveLayout();
        }));
    }
    std::vector<ui::MenuItem> accents;
    for (const std::string& name : ui::theme::accentNames()) {
        accents.push_back(menus::radio(name, name == ui::theme::accentName(), [&w, name] {
            ui::theme::setAccent(name);
            w.saveLayout();
        }));
    }
    std::vector<ui::MenuItem> rows;
    rows.push_back(submenu("Appearance", std::move(appearances)));
    rows.push_back(submenu("Accent", std::move(accents)));
    rows.push_back(switchRow("Panel Outlines", ui::theme::outlines(), [&w] {
        ui::theme::setOutlines(!ui::theme::outlines());
        w.saveLayout();
    }));
    rows.push_back(separator());
    rows.push_back(submenu("Memory (Preview Cache)", memoryMenu(w)));
    return rows;
}

std::vector<ui::MenuItem> editMenu(MainWindow& w) {
    AppState& s = w.state;
    Preview* p = s.preview.get();
    std::vector<ui::MenuItem> rows;
    // Taking back() of an empty list is undefined; the conditional below reads the last step's
    // name only when there is one.
    const bool canUndo = !s.undoSteps.empty();
    const bool canRedo = !s.redoSteps.empty();
    rows.push_back(plain(
        canUndo ? "Undo " + s.undoSteps.back().name : std::string("Undo"), "edit.undo", [&w] { w.state.undo(); },
        canUndo));
    rows.push_back(plain(
        canRedo ? "Redo " + s.redoName() : std::string("Redo"), "edit.redo", [&w] { w.state.redo(); }, canRedo));
    rows.push_back(separator());

    std::vector<ui::MenuItem> purge;
    purge.push_back(plain("All Memory", "edit.purge", [&w] {
        // The flag separates the two memory rows: true here for everything in memory, false below
        // for the image cache. The disk cache has a call and a row of its own.
        if (Preview* preview = w.state.preview.get()) preview->purge(true);
        w.state.say("Purged all memory");
    }));
    // The size in the label is the one at the time the menu was built; it does not follow the
    // cache while the menu is open.
    purge.push_back(plain("Image Cache Memory (" + menus::gigabytes(p ? p->frames.used() : 0) + ")", {}, [&w] {
        if (Preview* preview = w.state.preview.get()) preview->purge(false);
        w.state.say("Purged the image cache");
    }));
    purge.push_back(plain(
        "Disk Cache (" + menus::gigabytes(p && p->disk ? p->disk->bytes() : 0) + ")", {},
        [&w] {
            if (Preview* preview = w.state.preview.get()) preview->purgeDisk();
            w.state.say("Purged the disk cache");
        },
        p && p->diskCache));
    rows.push_back(submenu("Purge", std::move(purge)));
    rows.push_back(separator());
    // The request goes through the state's hook and ends in openByName, where "@shortcuts" selects
    // the dialog, so this menu needs no knowledge of the dialog's type.
    rows.push_back(plain("Keyboard Shortcuts…", {}, [&w] { AppState::callHook(w.state.showPanelHook, "@shortcuts"); }));
    rows.push_back(submenu("Preferences", preferencesMenu(w)));
    return rows;
}

// ---- Composition ----

std::vector<ui::MenuItem> compositionMenu(MainWindow& w) {
    AppState& s = w.state;
    Preview* p = s.preview.get();
    std::vector<ui::MenuItem> rows;
    rows.push_back(plain("New Composition", "comp.new", [&w] { w.state.newComp(); }));
    // The row is disabled without an active composition, and openByName makes the same test again,
    // because the hook can also be reached without this menu.
    rows.push_back(plain(
        "Composition Settings…", "comp.settings", [&w] { AppState::callHook(w.state.showPanelHook, "@compsettings"); },
        s.project.comp(s.activeComp) != nullptr));
    rows.push_back(separator());
    std::vector<ui::MenuItem> preview;
    preview.push_back(switchRow("Cache Frames When Idle", p && p->cacheIdle, [&w] {
        // Flips the value the preview has at the click, not the one drawn in the row. Without a
        // preview nothing is flipped, and the row was drawn as off.
        if (Preview* pv = w.state.preview.get()) pv->cacheIdle = !pv->cacheIdle;
        w.saveLayout();
    }));
    preview.push_back(switchRow("Cache Before Playback", p && p->cacheBeforePlayback, [&w] {
        if (Preview* pv = w.state.preview.get()) pv->cacheBeforePlayback = !pv->cacheBeforePlayback;
        w.saveLayout();
    }));
    rows.push_back(submenu("Preview", std::move(preview)));
    return rows;
}

}  // namespace

// Titles are matched exactly, and an unknown one gives an empty list and no error. The top bar,
// the state's menu hook and panelCommand all come through here, so a changed title has to be
// changed for each of them.
std::vector<ui::MenuItem> MainWindow::menuItems(const std::string& title) {
    if (title == "File") return fileMenu(*this);
    if (title == "Edit") return editMenu(*this);
    if (title == "Composition") return compositionMenu(*this);
    if (title == "View") return menus::viewMenu(*this);
    if (title == "Layer") return menus::layerMenu(*this);
    if (title == "Tools") return menus::toolsMenu(*this);
    if (title == "Window") return menus::windowMenu(*this);
    if (title == "Developer") return menus::developerMenu(*this);
    return {};
}

}  // namespace oxle::app
