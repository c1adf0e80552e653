// The project panel's commands: the New Folder button, the create-folder
// command shared by the menus, and the empty-space, single-item and
// multi-item context menus.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/panels/project_panel.h"
#include "app/state/app_state.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

// The number comes from the count of folders in the whole project, not from their names or their
// parent: with three folders the next one is "Folder 4".
std::string nextFolderName(const core::Project& project) {
    std::size_t folders = 0;
    for (const core::Item& item : project.items) {
        if (std::holds_alternative<core::FolderData>(item.data)) ++folders;
    }
    return "Folder " + std::to_string(folders + 1);
}

// An empty action together with enabled = false gives a row that just shows text, as menuItems()
// does for the reason a proxy is not possible.
ui::MenuItem entry(std::string label, std::function<void()> action, bool enabled = true) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.action = std::move(action);
    item.enabled = enabled;
    return item;
}

}  // namespace

// A focused folder takes the new folder inside itself; for another focused item it becomes a
// sibling, and without one it goes to the top level. The parent is opened so that the new row is
// listed when its name editor starts.
void ProjectPanel::newFolder() {
    core::ObjectId parent;
    if (const core::Item* focused = app.project.item(app.focusedItem)) {
        parent = std::holds_alternative<core::FolderData>(focused->data) ? focused->id : focused->parent;
    }
    const core::ObjectId folder = app.createFolder(nextFolderName(app.project), parent);
    if (parent.value != 0) openFolders.insert(parent);
    app.focusedItem = folder;
    app.selectedItems = {folder};
    startRename(folder);
}

core::ObjectId ProjectPanel::createFolder(core::ObjectId parent, const std::vector<core::ObjectId>& items) {
    // Named before the folder is created, since afterwards it would be counted itself and the
    // number would be one too high.
    const std::string name = nextFolderName(app.project);
    app.beginTransaction(items.empty() ? "New Folder" : "Move to New Folder");
    const core::ObjectId folder = app.createFolder(name, parent);
    if (!items.empty()) app.moveItems(items, folder);
    // Closed before startRename(), so the name typed later is not part of this transaction.
    app.endTransaction();
    if (parent.value != 0) openFolders.insert(parent);
    // Opened as well, so the items just moved remain visible.
    if (!items.empty()) openFolders.insert(folder);
    app.focusedItem = folder;
    app.selectedItems = {folder};
    startRename(folder);
    return folder;
}

// Chooses between three menus: empty space, two or more selected items, and a single item. The
// actions run later, when the project or the selection may have changed, so they capture ids and
// copied lists and not the pressed pointer.
std::vector<ui::MenuItem> ProjectPanel::menuItems(const core::Item* pressed) {
    std::vector<ui::MenuItem> rows;
    if (!pressed) {
        rows.push_back(entry("New Folder", [this] { createFolder({}, {}); }));
        rows.push_back(entry("Import…", [this] { app.showImportDialog(); }));
        if (!app.missingFootage().empty()) {
            rows.push_back(ui::menuSeparator());
            rows.push_back(entry("Relink Missing Footage…", [this] { app.showRelinkDialog({}); }));
        }
        return rows;
    }

    const std::vector<core::ObjectId> selection = app.itemSelection();
    // The size of the selection decides, not the pressed item; onMouseDown() has already made sure
    // that a right-pressed row is part of the selection.
    if (selection.size() >= 2) {
        std::size_t videos = 0;
        std::vector<core::ObjectId> proxyable;
        for (const core::ObjectId id : selection) {
            if (!app.proxyPossibleFor(id)) continue;
            const std::int32_t state = app.proxyState(id).state;
            // Skips items whose proxy is queued, being made or ready; state 0 (none) and 4 (file
            // gone) go on. With one still image that cannot have a proxy, one ready video and
            // three videos without proxies, the entry reads "(3 videos)".
            if (state == 1 || state == 2 || state == 3) continue;
            proxyable.push_back(id);
            ++videos;
        }
        rows.push_back(entry(
            "Create Proxies (" + std::to_string(videos) + (videos == 1 ? " video)" : " videos)"),
            [this, proxyable] {
                for (const core::ObjectId id : proxyable) app.createProxy(id);
            },
            videos > 0));
        // The new folder is created where the pressed item lives, even if the other selected items
        // have other parents. The parent id is copied now, while pressed is known to be valid.
        rows.push_back(entry("Move to New Folder",
                             [this, selection, parent = pressed->parent] { createFolder(parent, selection); }));
        rows.push_back(ui::menuSeparator());
        rows.push_back(entry("Delete " + std::to_string(selection.size()) + " Items",
                             [this, selection] { app.deleteItems(selection); }));
        return rows;
    }

    const core::ObjectId id = pressed->id;
    if (const auto* footage = std::get_if<core::FootageData>(&pressed->data)) {
        if (app.footageMissing(id)) {
            rows.push_back(entry("Relink…", [this, id] { app.showRelinkDialog(id); }));
            rows.push_back(entry("Relink to File…", [this, id] { app.showRelinkToFileDialog(id); }));
        }
        rows.push_back(entry("Replace Footage…", [this, id] { app.showReplaceFootageDialog(id); }));
        rows.push_back(ui::menuSeparator());
        // Proxy entries are for footage with a picture; audio-only footage gets none.
        if (footage->video && !footage->audioOnly) {
            const std::int32_t state = app.proxyState(id).state;
            if (state == 1 || state == 2) rows.push_back(entry("Cancel Proxy", [this, id] { app.cancelProxy(id); }));
            // A ready proxy (3) matches neither this test nor the one above, so it offers neither
            // Cancel nor Create.
            if (state == 0 || state == 4) {
                std::string reason;
                // When no proxy is possible, the Create entry stays but is greyed out, and the
                // reason follows as a row of its own.
                const bool possible = app.proxyPossibleFor(id, &reason);
                rows.push_back(entry(
                    "Create Proxy", [this, id] { app.createProxy(id); }, possible));
                if (!possible) rows.push_back(entry(reason, {}, false));
            }
            // Depends on the proxy recorded in the footage, not on the state, so a proxy whose
            // file is gone (4) can be removed as well as made again.
            if (!footage->proxy.empty()) rows.push_back(entry("Remove Proxy", [this, id] { app.detachProxy(id); }));
            rows.push_back(ui::menuSeparator());
        }
    }
    ui::MenuItem rename = entry("Rename", [this, id] { startRename(id); });
    // Display text for the key that onKey() handles; changing one means changing the other.
    rename.detail = "Enter";
    rows.push_back(std::move(rename));
    // A pressed folder receives the new folder inside it, any other item beside it.
    const core::ObjectId folderParent =
        std::holds_alternative<core::FolderData>(pressed->data) ? pressed->id : pressed->parent;
    rows.push_back(entry("New Folder", [this, folderParent] { createFolder(folderParent, {}); }));
    if (pressed->parent.value != 0) {
        rows.push_back(entry("Move to Top Level", [this, id] { app.moveItems({id}, {}); }));
    }
    rows.push_back(ui::menuSeparator());
    rows.push_back(entry("Delete", [this, id] { app.deleteItem(id); }));
    return rows;
}

void ProjectPanel::openMenu(const ui::MouseEvent& event, const core::Item* item) {
    ui::Root* r = root();
    if (!r) return;
    // The entries are built before the popup opens and the menu is placed before it is handed
    // over, since the move leaves this pointer empty. Without a content widget, the whole root is
    // the area to fit into.
    auto menu = std::make_unique<ui::Menu>(menuItems(item));
    const ui::Widget* content = r->content();
    const ui::Rect area = content ? content->bounds : ui::Rect{0, 0, r->width(), r->height()};
    menu->placeAt({event.x, event.y}, area);
    r->openPopup(std::move(menu), false);
}

}  // namespace oxle::app
