// The project panel's input: presses (folders, selection, the rubber band,
// double clicks, the context menu), moves (the rubber band and item drags
// with their drop target), releases (moving into folders, dropping onto the
// timeline or the viewer), the wheel, the keys and the inline rename editor.
#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "app/panels/project_panel.h"
#include "app/state/app_state.h"
#include "app/state/shortcuts.h"
#include "ui/root.h"
#include "ui/text_field.h"

namespace oxle::app {
namespace {

constexpr float kMarqueeStart = 4;  // pixels the pointer must travel before a pending rubber band starts
constexpr float kDragStart = 5;     // pixels before a press on a name starts an item drag
constexpr float kProjectWheelStep = 40;
constexpr int kLeft = 1;
constexpr int kRight = 3;

// A linear search over a vector rather than a set, so selections keep the order in which items
// were added; the focus rules below read their front and back.
bool contains(const std::vector<core::ObjectId>& ids, core::ObjectId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The comparisons are strict: rectangles that share just an edge do not overlap, so
// updateMarquee() grows its band before asking.
bool overlaps(const ui::Rect& a, const ui::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

float distance(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// erase() returns how many ids it removed; 0 means the folder was closed, so it is inserted
// instead.
void ProjectPanel::toggleFolder(core::ObjectId folder) {
    if (!openFolders.erase(folder)) openFolders.insert(folder);
}

// Anything that is neither a folder nor a composition becomes a layer, provided the active
// composition exists. The focused layer stays as it was when addLayer() returns id 0.
void ProjectPanel::doubleClick(const core::Item& item) {
    if (std::holds_alternative<core::FolderData>(item.data)) {
        toggleFolder(item.id);
    } else if (std::holds_alternative<core::CompData>(item.data)) {
        app.openComp(item.id, false, core::Time{});
    } else if (app.project.comp(app.activeComp)) {
        const core::ObjectId layer = app.addLayer(app.activeComp, item.id, 0);
        if (layer.value != 0) app.focusedLayer = layer;
    }
}

// Works on the hit list of the last paint, so a row is known by its id and the item is looked up
// again. The selection is settled before a menu opens, because menuItems() builds its entries from
// it. Drags and most bands are merely prepared here; onMouseMove() starts them once the pointer
// has travelled far enough.
bool ProjectPanel::onMouseDown(const ui::MouseEvent& event) {
    requestFocus();  // commits an open rename
    const ui::Point p{event.x, event.y};
    const bool shift = (event.mods & platform::kModShift) != 0;
    const bool command = (event.mods & platform::kModCommand) != 0;

    int hitIndex = -1;
    // The list is tested before the rows, so the part of a row that reaches past the list's edge
    // cannot be pressed.
    if (ui::rectContains(listRect, p)) {
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (ui::rectContains(hits[i].row, p)) {
                hitIndex = static_cast<int>(i);
                break;
            }
        }
    }
    if (hitIndex < 0) {
        if (!ui::rectContains(listRect, p)) return false;
        if (event.button == kLeft) {
            // With a modifier the band adds to the current selection; without one it starts from
            // nothing, so a plain click on empty space clears selection and focus. No travel is
            // needed here, since there is no row click to confuse it with.
            if (shift || command) {
                marqueeBase = app.itemSelection();
            } else {
                marqueeBase.clear();
                app.focusedItem = {};
                app.selectedItems.clear();
            }
            marqueeActive = true;
            marqueePending = false;
            marqueeRect = {p.x, p.y, p.x, p.y};
            pressPoint = p;
            return true;
        }
        if (event.button == kRight) {
            openMenu(event, nullptr);
            return true;
        }
        return false;
    }

    const Hit hit = hits[static_cast<std::size_t>(hitIndex)];
    // Null when the item has left the project since the last paint, hence the checks on item
    // further down.
    const core::Item* item = app.project.item(hit.id);
    // The arrow is handled before the selection rules, so opening a folder leaves selection and
    // focus alone. The click count is not looked at: each press on the arrow toggles.
    if (event.button == kLeft && hit.folder && ui::rectContains(hit.disclosure, p)) {
        toggleFolder(hit.id);
        return true;
    }
    // A right press inside the selection keeps all of it, so the menu can act on several items. On
    // an unselected row the code falls through, selects by the rules below and then opens the
    // menu.
    if (event.button == kRight && app.isItemSelected(hit.id)) {
        app.focusedItem = hit.id;
        if (item) openMenu(event, item);
        return true;
    }

    const auto rowIndex = [this](core::ObjectId id) {
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (hits[i].id == id) return static_cast<int>(i);
        }
        // The item has no painted row, for example because its folder is closed or the search
        // filters it out.
        return -1;
    };
    // The focused item is the anchor and is not moved, so further shift presses measure from the
    // same row. With the anchor at row 2, a press on row 5 selects rows 2 to 5, and a following
    // one on row 3 selects 2 to 3. Holding command as well adds the range to the current
    // selection.
    if (shift && app.focusedItem.value != 0) {
        std::vector<core::ObjectId> base = command ? app.itemSelection() : std::vector<core::ObjectId>{};
        const int anchor = rowIndex(app.focusedItem);
        if (anchor >= 0) {
            for (int i = std::min(anchor, hitIndex); i <= std::max(anchor, hitIndex); ++i) {
                const core::ObjectId id = hits[static_cast<std::size_t>(i)].id;
                if (!contains(base, id)) base.push_back(id);
            }
        }
        app.selectedItems = std::move(base);
    } else if (command) {
        std::vector<core::ObjectId> selection = app.itemSelection();
        if (!contains(selection, hit.id)) {
            selection.push_back(hit.id);
            app.focusedItem = hit.id;
        } else {
            std::erase(selection, hit.id);
            // Focus moves to the item added last among those left, so it does not stay on a
            // deselected row.
            app.focusedItem = selection.empty() ? core::ObjectId{} : selection.back();
        }
        app.selectedItems = std::move(selection);
        // A press that took the row out of the selection ends here, before it can prepare a drag
        // or count as a double click.
        if (!app.isItemSelected(hit.id)) return true;
    } else {
        app.focusedItem = hit.id;
        app.selectedItems = {hit.id};
    }

    if (event.button == kRight && item) {
        openMenu(event, item);
        return true;
    }
    // The name's right end divides the row: a press on the name may become an item drag, a press
    // beyond it a rubber band.
    const bool onName = p.x <= hit.nameRight;
    dragCandidate = event.button == kLeft && !shift && !command && onName && item ? hit.id : core::ObjectId{};
    pressPoint = p;
    if (event.button == kLeft && !onName && event.clicks <= 1) {
        // Pending, not active, so a plain click beside the name still selects its row. The base
        // may be empty because the band starts inside the pressed row and picks it up again.
        marqueePending = true;
        marqueeBase = shift || command ? app.itemSelection() : std::vector<core::ObjectId>{};
    }
    if (event.clicks >= 2 && item) {
        // Cleared first, so moving with the button still held after a double click does not start
        // a drag.
        dragCandidate = {};
        doubleClick(*item);
    }
    return true;
}

// Rebuilds the selection from marqueeBase on each move instead of adding to the last result, so
// rows drop out again when the band shrinks. The corners are sorted: a press at (100, 80) with the
// pointer at (40, 120) gives left 40, top 80, right 100, bottom 120.
void ProjectPanel::updateMarquee(ui::Point p) {
    marqueeRect = {std::min(pressPoint.x, p.x), std::min(pressPoint.y, p.y), std::max(pressPoint.x, p.x),
                   std::max(pressPoint.y, p.y)};
    // Half a pixel more on each side makes a row count when the band merely touches its edge.
    const ui::Rect grown = marqueeRect.outset(0.5f);
    std::vector<core::ObjectId> selection = marqueeBase;
    core::ObjectId first;
    for (const Hit& hit : hits) {
        // The band may be dragged past the list, so rows must also overlap the list itself to be
        // taken.
        if (!overlaps(hit.row, grown) || !overlaps(hit.row, listRect)) continue;
        if (first.value == 0) first = hit.id;
        if (!contains(selection, hit.id)) selection.push_back(hit.id);
    }
    app.selectedItems = selection;
    // Focus goes to the first row under the band, else to the front of the kept base, else to
    // nothing.
    app.focusedItem = first.value != 0 ? first : selection.empty() ? core::ObjectId{} : selection.front();
}

// Expects dropFolder and listDrop to be cleared by the caller, since the early returns leave them
// as they are. Over a row that is no folder, the target is the parent of that row's item; over
// bare list space it is 0, the top level.
void ProjectPanel::updateDragTarget(ui::Point p) {
    if (!ui::rectContains(listRect, p) || !query().empty()) return;
    core::ObjectId target = folderAt(p);
    if (target.value == 0) {
        for (const Hit& hit : hits) {
            if (!ui::rectContains(hit.row, p)) continue;
            if (const core::Item* under = app.project.item(hit.id)) target = under->parent;
            break;
        }
    }
    const core::Item* dragged = app.project.item(app.dragItem);
    // Dropping an item on itself or into the parent it already has would change nothing, so no
    // target is marked.
    if (!dragged || target == dragged->id || target == dragged->parent) return;
    if (target.value != 0) {
        dropFolder = target;
    } else {
        // A dropFolder of 0 already means "no target", so the top level needs its own flag.
        listDrop = true;
    }
}

void ProjectPanel::onMouseMove(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    // Falls through to updateMarquee() below, so the band selects in the same move that starts it.
    if (marqueePending && distance(p, pressPoint) > kMarqueeStart) {
        marqueeActive = true;
        marqueePending = false;
    }
    if (marqueeActive) {
        updateMarquee(p);
        return;
    }
    if (dragCandidate.value == 0) return;
    // Checked just until the drag has begun; bringing the pointer back to the press point does not
    // end it.
    if (!app.draggingItem && distance(p, pressPoint) > kDragStart) {
        if (const core::Item* candidate = app.project.item(dragCandidate)) {
            app.dragItem = candidate->id;
            app.dragItemName = candidate->name;
            app.draggingItem = true;
        }
    }
    app.dragItemPos = {p.x, p.y};
    // The target is worked out anew for each move, so one the pointer has left cannot receive the
    // drop.
    dropFolder = {};
    listDrop = false;
    if (app.draggingItem) updateDragTarget(p);
}

// Uses the target found by the last move. A release inside the list without a target does nothing;
// outside the list the dragged item goes to dropItem() with the pointer position. A folder that
// received items is opened so that they stay in view.
void ProjectPanel::finishItemDrag(ui::Point p) {
    if (dropFolder.value != 0 || listDrop) {
        const std::vector<core::ObjectId> moving =
            app.isItemSelected(app.dragItem) ? app.itemSelection() : std::vector<core::ObjectId>{app.dragItem};
        const core::ObjectId folder = listDrop ? core::ObjectId{} : dropFolder;
        if (app.moveItems(moving, folder) > 0 && folder.value != 0) openFolders.insert(folder);
    } else if (!ui::rectContains(listRect, p)) {
        app.dropItem(app.dragItem, p.x, p.y);
    }
}

void ProjectPanel::onMouseUp(const ui::MouseEvent& event) {
    marqueeActive = false;
    marqueePending = false;
    // Must run before the resets below, as it reads dragItem, dropFolder and listDrop.
    if (app.draggingItem) finishItemDrag({event.x, event.y});
    app.dragItem = {};
    app.dragItemName.clear();
    app.dragItemDetail.clear();
    app.dragItemPos = {};
    app.draggingItem = false;
    dragCandidate = {};
    dropFolder = {};
    listDrop = false;
}

bool ProjectPanel::onWheel(const ui::MouseEvent& event) {
    // A positive wheel value scrolls towards the top: from 100, one step gives 60. std::clamp
    // requires that maxScroll() is not below 0.
    scroll = std::clamp(scroll - kProjectWheelStep * event.wheel, 0.0f, maxScroll());
    return true;
}

bool ProjectPanel::onKey(const ui::KeyEvent& event) {
    ui::Root* r = root();
    // Keys typed while the rename editor or the search field has the focus are not handled here.
    if (!r || r->focus() != this) return false;
    if (event.key == platform::Key::Enter && event.mods == 0) {
        if (app.itemSelection().size() != 1) return false;
        startRename(app.focusedItem);
        return true;
    }
    if (shortcutMatches("edit.delete", event.key, event.mods & 0xFu)) {
        // Copied before the delete, so the return value tells whether there was anything to
        // delete, whatever deleteItems() does to the selection.
        const std::vector<core::ObjectId> selection = app.itemSelection();
        app.deleteItems(selection);
        return !selection.empty();
    }
    return false;
}

void ProjectPanel::destroyEditor() {
    if (!renameEditor) return;
    // Asked while the editor still exists. If the focus has already gone elsewhere, it is not
    // taken back.
    const bool hadFocus = renameEditor->focused();
    std::unique_ptr<ui::Widget> owned = release(renameEditor);
    renameEditor = nullptr;
    owned.reset();
    // Keys go back to the list, so Return and Delete keep working after a rename.
    if (hadFocus) requestFocus();
}

bool ProjectPanel::startRename(core::ObjectId id) {
    const core::Item* item = app.project.item(id);
    if (!item) return false;
    // One editor at most is open. closeEditor is cleared after the old one is gone, so a request
    // it raised cannot close the new one.
    destroyEditor();
    renameTarget = id;
    closeEditor = false;
    auto editor = std::make_unique<ui::TextField>(
        item->name,
        [this, id](const std::string& text) {
            // An empty text leaves the old name. The callbacks just raise closeEditor, because
            // destroying the editor here would destroy the object whose callback is still running.
            if (!text.empty()) app.renameItem(id, text);
            closeEditor = true;
        },
        [this] { closeEditor = true; });
    // Taken before the move, which empties the unique_ptr; the raw pointer does not own the
    // editor.
    renameEditor = editor.get();
    adopt(std::move(editor));
    renameEditor->setBounds({-1000, -1000, -990, -990});
    renameEditor->requestFocus();
    return renameEditor->focused();
}

}  // namespace oxle::app
