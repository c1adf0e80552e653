// The project panel: the project's items as a tree of folders with a search
// filter, a preview box describing the focused item, the Import, New Comp and
// New Folder buttons, the context menus, selection (plain, range, toggle and
// rubber band), dragging items into folders or out onto the timeline and the
// viewer, the inline rename editor and the delete key. It keeps no project
// data between turns: every paint reads the project, the focused item, the
// item selection and the active composition afresh and rebuilds the hit list
// the input handlers read.
// Thread rule: UI thread only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model/value.h"
#include "ui/dock.h"
#include "ui/menu.h"
#include "ui/theme.h"

namespace oxle::ui {
class Button;
class SearchField;
class TextField;
}  // namespace oxle::ui

namespace oxle::core {
struct Item;
}

namespace oxle::app {

class AppState;

// The detail line of the preview area for an item: size, rate and length,
// "Folder" and the like (at most 95 characters).
std::string projectItemDetail(const core::Item& item);

// The type column of a row: its text and colour (read from the active theme),
// given whether the footage is missing and its proxy state (0 none, 1 queued,
// 2 being made with its progress 0..1, 3 ready, 4 proxy file gone).
struct ProjectTypeLabel {
    std::string text;
    ui::theme::Color color = 0;
};
ProjectTypeLabel projectTypeLabel(const core::Item& item, bool missing, int proxyState, float progress);

// The text shown over an empty list; empty when the list has rows.
std::string projectEmptyText(std::size_t itemCount, std::size_t rowCount);

// Thread rule: UI thread only.
class ProjectPanel : public ui::Panel {
public:
    static constexpr float kRowHeight = 28;
    static constexpr int kMaxOpenDepth = 31;  // contents of deeper folders are never listed

    struct VisibleItem {
        const core::Item* item = nullptr;
        int depth = 0;  // 0 at the top level
    };

    // One painted row.
    struct Hit {
        core::ObjectId id;
        ui::Rect row;
        float nameRight = 0;  // right end of the clickable name
        bool folder = false;
        ui::Rect disclosure;  // the folder's arrow; all zero for other rows and while searching
    };

    explicit ProjectPanel(AppState& app);
    ~ProjectPanel() override;

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;

    // The rows in display order: every matching item flat while searching,
    // else the tree of open folders, each level its folders first.
    std::vector<VisibleItem> visibleItems() const;
    // The folder row under a point inside the list, or 0.
    core::ObjectId folderAt(ui::Point p) const;

    // The context menu for the pressed item (null for empty space), opened at
    // the event's position; nothing without a root.
    void openMenu(const ui::MouseEvent& event, const core::Item* item);
    // The entries openMenu shows for the pressed item.
    std::vector<ui::MenuItem> menuItems(const core::Item* item);
    // A new folder "Folder N" inside the parent holding the listed items, as
    // one undo step, then focused, selected and renamed; returns its id.
    core::ObjectId createFolder(core::ObjectId parent, const std::vector<core::ObjectId>& items);
    // The New Folder button: a folder next to the focused item.
    void newFolder();
    // Opens the inline name editor on the item; false when it does not exist
    // (else the result of the focus request).
    bool startRename(core::ObjectId item);

    // ---- Members, in declaration order ----

    AppState& app;
    ui::Button* importButton = nullptr;
    ui::Button* newCompButton = nullptr;
    ui::Button* newFolderButton = nullptr;
    ui::SearchField* search = nullptr;
    std::vector<Hit> hits;
    float scroll = 0;
    ui::Rect listRect;
    std::set<core::ObjectId> openFolders;
    core::ObjectId dragCandidate;
    ui::Point pressPoint;
    core::ObjectId dropFolder;
    bool listDrop = false;
    bool marqueeActive = false;
    bool marqueePending = false;
    ui::Rect marqueeRect;
    std::vector<core::ObjectId> marqueeBase;
    ui::TextField* renameEditor = nullptr;
    core::ObjectId renameTarget;
    bool closeEditor = false;

private:
    struct PreviewPicture;

    std::string query() const;
    float maxScroll() const;
    void paintPreview(ui::Painter& painter, const core::Item& item);
    void paintRows(ui::Painter& painter, const std::vector<VisibleItem>& rows, bool searching);
    void toggleFolder(core::ObjectId folder);
    void updateMarquee(ui::Point p);
    void updateDragTarget(ui::Point p);
    void finishItemDrag(ui::Point p);
    void doubleClick(const core::Item& item);
    void destroyEditor();

    std::unique_ptr<PreviewPicture> preview_;
    std::size_t lastRowCount_ = 0;
};

}  // namespace oxle::app
