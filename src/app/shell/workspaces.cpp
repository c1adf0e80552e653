// The four workspaces of the main window: the fixed arrangements built from
// the panel columns, showing and hiding a column, the reset and developer
// mode, which adds the plug-in console to the last column.
#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/top_bar.h"
#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "ui/button.h"
#include "ui/dock.h"

namespace oxle::app {
namespace {

// Each column's share of the row's width, by column.
constexpr std::array<float, 4> kColumnShares = {0.18f, 0.13f, 0.135f, 0.13f};
// Together with the four column shares (0.575) this makes 1. buildLayout() adds the share of each
// column left out, so the sum stays 1.
constexpr float kViewerShare = 0.425f;
// The viewer's group goes into the row before this column.
constexpr std::size_t kViewerColumn = 2;
// The timeline's part of the split between the upper row and the timeline; the upper row gets the
// rest.
constexpr float kTimelineShare = 0.38f;
constexpr float kSpaceTimelineShare = 0.25f;
constexpr float kCutTimelineShare = 0.45f;

// Panel ids as the dock knows them. kEffects also marks the last column in applyWorkspace() and is
// the tab that the console joins in the Custom workspace.
const char* const kConsole = "pluginConsole";
const char* const kEffects = "effects";
const char* const kEffectControls = "effectControls";

// The tab to show first in a group of these ids: Effect Controls when it is
// there, else the first.
std::int32_t activeOf(const std::vector<std::string>& ids) {
    // For {"project", "effectControls"} this gives 1, for {"curves", "textAnimator"} 0. An empty
    // list also gives 0.
    const auto it = std::find(ids.begin(), ids.end(), kEffectControls);
    return it == ids.end() ? 0 : static_cast<std::int32_t>(it - ids.begin());
}

}  // namespace

// The reverse of the share calculation: how wide the full row must be for the viewer to get
// viewerWidth. A viewer of 850 needs 850 / 0.425 = 2000 plus four gaps.
float MainWindow::standardRowWidth(float viewerWidth) {
    // Five groups side by side, the dock's gap between each two.
    constexpr auto kGroups = static_cast<float>(kColumnShares.size() + 1);
    return viewerWidth / kViewerShare + ui::kSplitGap * (kGroups - 1);
}

// Chooses by the developer flag at each call. Both tables are static, so a returned reference
// outlives a mode change, and they have the same number of columns, which keeps kColumnShares and
// kViewerColumn valid for both.
const std::vector<std::vector<std::string>>& MainWindow::panelColumns() {
    if (ScriptPanel::developerMode) {
        static const std::vector<std::vector<std::string>> developer = {
            {"project", kEffectControls}, {"colorGrade"}, {"curves", "textAnimator"}, {kEffects, kConsole}};
        return developer;
    }
    static const std::vector<std::vector<std::string>> plain = {
        {"project", kEffectControls}, {"colorGrade"}, {"curves", "textAnimator"}, {kEffects}};
    return plain;
}

// Switches to a workspace and sets up its dock. `workspace` has to be set before buildLayout(),
// which reads it to choose the timeline's share.
void MainWindow::applyWorkspace(std::int32_t index) {
    workspace = index;
    topBar->workspaceTabs->selected = index;
    dock->editable = index == kCustom;
    state.viewerFlagA = index == kSpace;  // the viewer's 3D space view
    state.compactTimeline = index == kCut;

    std::set<std::string> shown;
    for (const std::vector<std::string>& column : panelColumns()) {
        const bool all = index == kStandard || index == kCustom;
        // Standard and Custom start with all columns, 3D Space keeps only the project column, and
        // Cut keeps the project and effects columns. A kept column comes with all its tabs.
        if (all || column.front() == "project" || (index == kCut && column.front() == kEffects)) {
            shown.insert(column.begin(), column.end());
        }
    }

    // Custom restores its saved arrangement; when there is none, or it doesn't load, the full set
    // of columns is built. The next line stores that first arrangement as the starting point for
    // Custom.
    if (index != kCustom || customDock.empty() || !dock->loadLayout(customDock)) buildLayout(shown);
    if (index == kCustom && customDock.empty()) customDock = dock->saveLayout();
    if (ViewerPanel* v = viewer()) v->fitPending = true;
}

// Builds the row of columns with the viewer among them, then puts the timeline under it. Ids that
// are in no column have no effect. In 3D Space only the project column stays, so the viewer grows
// to 0.425 + 0.13 + 0.135 + 0.13 = 0.82.
void MainWindow::buildLayout(const std::set<std::string>& ids) {
    std::vector<std::pair<std::unique_ptr<ui::DockArea::Node>, float>> row;
    float viewerShare = kViewerShare;
    std::size_t viewerAt = 0;
    const std::vector<std::vector<std::string>>& columns = panelColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::vector<std::string> taken;
        for (const std::string& id : columns[i]) {
            if (ids.contains(id)) taken.push_back(id);
        }
        // Counts only the columns kept so far: if column 1 was left out, the viewer goes to
        // position 1, not 2.
        if (i == kViewerColumn) viewerAt = row.size();
        const float share = i < kColumnShares.size() ? kColumnShares[i] : 0;
        if (taken.empty()) {
            viewerShare += share;
        } else {
            row.emplace_back(dock->tabs(taken, activeOf(taken)), share);
        }
    }
    row.insert(row.begin() + static_cast<std::ptrdiff_t>(viewerAt), {dock->tabs({"viewer"}, 0), viewerShare});

    const float t = workspace == kSpace ? kSpaceTimelineShare : workspace == kCut ? kCutTimelineShare : kTimelineShare;
    // With all columns hidden the viewer is alone in the row and is used directly, without a split
    // around it.
    std::unique_ptr<ui::DockArea::Node> upper =
        row.size() == 1 ? std::move(row.front().first) : ui::DockArea::split(true, std::move(row));
    std::vector<std::pair<std::unique_ptr<ui::DockArea::Node>, float>> stack;
    stack.emplace_back(std::move(upper), 1 - t);
    stack.emplace_back(dock->tabs({"timeline"}, 0), t);
    dock->setLayout(ui::DockArea::split(false, std::move(stack)));
}

// Shows or hides the whole column that holds the id, not the single panel. Custom changes the
// present arrangement in place, while the other workspaces are rebuilt from the fixed columns.
void MainWindow::setPanelShown(const std::string& id, bool show) {
    const std::vector<std::vector<std::string>>& columns = panelColumns();
    ui::Panel* panel = dock->panel(id);
    if (workspace == kCustom) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::vector<std::string>& column = columns[i];
            if (std::find(column.begin(), column.end(), id) == column.end()) continue;
            if (!show) {
                if (panel) dock->removeGroup(panel);
                continue;
            }
            // Columns 0 and 1 go left of the viewer and the others right, as in buildLayout().
            const auto side = i < kViewerColumn ? ui::DockArea::Side::Left : ui::DockArea::Side::Right;
            dock->insertGroup(column, activeOf(column), dock->panel("viewer"), side);
            if (panel) dock->activate(panel);
        }
        if (ViewerPanel* v = viewer()) v->fitPending = true;
        // Refreshed after the change, so that applyWorkspace() brings back this arrangement on the
        // next switch to Custom.
        customDock = dock->saveLayout();
        saveLayout();
        return;
    }

    std::set<std::string> ids;
    for (const std::vector<std::string>& column : columns) {
        const bool holds = std::find(column.begin(), column.end(), id) != column.end();
        for (const std::string& other : column) {
            // Ids in the same column as `id` follow `show`, and the others stay as they are.
            // Hiding "curves" thus hides "textAnimator" too.
            if (holds ? show : panelShown(other)) ids.insert(other);
        }
    }
    buildLayout(ids);
    // The rebuild picks its own first tab for each group, so the requested panel is brought to the
    // front afterwards.
    if (show && panel) dock->activate(panel);
    if (ViewerPanel* v = viewer()) v->fitPending = true;
    saveLayout();
}

// True for a panel that sits in a group of the dock, even when another tab covers it.
bool MainWindow::panelShown(std::string_view id) const {
    const ui::Panel* panel = dock->panel(id);
    return panel && dock->groupOf(panel);
}

void MainWindow::resetWorkspace() {
    // With nothing saved, applyWorkspace() builds the full arrangement and stores it as the new
    // Custom layout.
    if (workspace == kCustom) customDock.clear();
    applyWorkspace(workspace);
    saveLayout();
}

void MainWindow::setDeveloperMode(bool on) {
    // Set first, because panelColumns() reads it during the rebuild below.
    ScriptPanel::developerMode = on;
    // In Custom only the console's tab comes or goes, so the user's arrangement stays. The other
    // workspaces are applied afresh, which also brings back the columns hidden by hand.
    if (workspace == kCustom) {
        if (ui::Panel* console = dock->panel(kConsole)) {
            if (on) {
                dock->addTab(console, dock->panel(kEffects));
            } else {
                dock->removeTab(console);
            }
        }
        customDock = dock->saveLayout();
    } else {
        applyWorkspace(workspace);
    }
    saveLayout();
    state.say(on ? "Developer Mode on: unsigned extensions and plug-ins in development load (after a restart), "
                   "Developer \u25b8 Plug-in Console"
                 : "Developer Mode off (from the next start, only signed extensions and plug-ins load)");
}

void MainWindow::showPluginConsole() {
    // The console belongs to a column only in developer mode, so the mode has to be on before the
    // panel can be shown.
    if (!ScriptPanel::developerMode) setDeveloperMode(true);
    ui::Panel* console = dock->panel(kConsole);
    if (!console) return;
    if (!panelShown(kConsole)) {
        if (workspace == kCustom && dock->addTab(console, dock->panel(kEffects))) {
            dock->activate(console);
            return;
        }
        // Reached when the console can't simply join the Effects tab, for example in 3D Space,
        // where the effects column is not shown; the whole column is then opened.
        setPanelShown(kConsole, true);
    }
    dock->activate(console);
}

}  // namespace oxle::app
