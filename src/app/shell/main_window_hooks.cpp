// The functions the main window puts into the application state's hooks and
// the colour picker's eyedropper: the questions asked in dialogs, the
// timeline's key selection, the panels under a window point, the extension
// panels' turns and commands, and the open-by-name table. Each holds only a
// pointer to the window and looks panels up by id when called; the window
// empties every hook it set when it goes, so a late call does nothing.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/comp_settings_dialog.h"
#include "app/dialogs/expression_reference_dialog.h"
#include "app/dialogs/licenses_dialog.h"
#include "app/dialogs/plugin_dialogs.h"
#include "app/dialogs/project_dialogs.h"
#include "app/dialogs/shortcuts_dialog.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/main_window_hooks.h"
#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "app/viewer/viewer_panel.h"
#include "ui/color_picker.h"
#include "ui/dialog.h"
#include "ui/dock.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

// Centred in the window and handed to its root as a modal popup; false
// (the dialog dropped) without a root.
bool openDialog(MainWindow& window, std::unique_ptr<ui::Dialog> dialog) {
    ui::Root* root = window.root();
    if (!root) return false;
    dialog->centerIn(window.bounds);
    root->openPopup(std::move(dialog), true);
    return true;
}

// The widget and every widget above it are visible.
bool shown(const ui::Widget* widget) {
    for (const ui::Widget* w = widget; w; w = w->parent()) {
        if (!w->visible) return false;
    }
    return widget != nullptr;
}

// The left and top edges count and the right and bottom ones do not, so a point on a shared border
// belongs to one panel: with panels from 0 to 100 and from 100 to 200, x = 100 is held by the
// second.
bool holds(const ui::Rect& r, core::Vec2 p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The panel when the dock has it, it is visible and holds the point.
ui::Panel* panelAt(const MainWindow& window, const char* id, core::Vec2 p) {
    // Bounds alone would not do: the window gives the dock its bounds even while the start page
    // hides it. shown() walks up through the parents and so rejects a panel whose dock is hidden.
    ui::Panel* panel = window.dockPanel(id);
    return panel && shown(panel) && holds(panel->bounds, p) ? panel : nullptr;
}

ui::Point pointOf(core::Vec2 p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// The restore-autosave question for the autosave file.
void askRestore(MainWindow& window, const std::string& path) {
    if (!window.root()) return;
    AppState& state = window.state;
    std::vector<std::string> lines = {
        "This project has an autosave from " + autosaveTimeText(path) + " that is newer than its",
        "last save - Oxle Zenthary may have closed unexpectedly.",
        "Restore keeps the saved file until you save; Cancel opens the saved file.",
    };
    // The dialog outlives this call, so the path is copied into the answer, while the state is
    // held by reference and has to outlive the dialog.
    openDialog(window, std::make_unique<ConfirmDialog>("Restore Autosave?", std::move(lines), "Restore",
                                                       [&state, path] { state.restoreAutosave(path); }));
}

void askConfirm(MainWindow& window, const std::string& title, const std::vector<std::string>& lines,
                const std::string& label, const std::function<void(bool)>& answer) {
    // Without a root nobody can be asked, yet the caller still gets an answer: false, the same as
    // a cancel, given before this function returns. The result of openDialog is ignored below, so
    // this check is what covers that case.
    if (!window.root()) {
        if (answer) answer(false);
        return;
    }
    // Both outcomes get their own copy of the answer, because the caller's reference may be gone
    // when the user clicks. Each tests it first, as calling an empty std::function throws.
    auto dialog = std::make_unique<ConfirmDialog>(title, lines, label, [answer] {
        if (answer) answer(true);
    });
    dialog->onCancel = [answer] {
        if (answer) answer(false);
    };
    openDialog(window, std::move(dialog));
}

void askText(MainWindow& window, const std::string& title, const std::string& text, const std::string& placeholder,
             const std::string& label, const std::function<void(std::optional<std::string>)>& answer) {
    // nullopt means that no text was given, by cancel or for want of a root. It stays distinct
    // from a string that happens to be empty, so receivers must test the optional before reading
    // it.
    if (!window.root()) {
        if (answer) answer(std::nullopt);
        return;
    }
    auto dialog = std::make_unique<NameDialog>(
        title, text, label,
        [answer](const std::string& field) {
            if (answer) answer(field);
            return std::string();
        },
        placeholder);
    dialog->onCancel = [answer] {
        if (answer) answer(std::nullopt);
    };
    openDialog(window, std::move(dialog));
}

void runExtensionCommand(MainWindow& window, const std::string& shortcutId) {
    // Extensions are searched in the order they were registered and the first match ends the
    // search, so of two commands with the same shortcut id just the earlier one runs. Ids whose
    // panel is no longer in the dock are passed over.
    for (const std::string& id : window.extensionIds) {
        auto* panel = static_cast<ScriptPanel*>(window.dockPanel(id));
        if (!panel) continue;
        for (const ScriptPanel::Command& command : panel->commands) {
            if (panel->commandShortcutId(command.id) == shortcutId) {
                const std::string commandId = command.id;  // the command may change the list
                panel->runCommand(commandId);
                // Leaving at once also matters for the loop: after the command has run, its
                // iterator may point into a list that has changed.
                return;
            }
        }
    }
}

// Hold acts on the timeline's selected keys. The commands in the table run the action of a menu
// row instead, so that they obey the same enabled state as a click. An id that is in neither place
// does nothing.
void panelCommand(MainWindow& window, const std::string& id) {
    if (id == "anim.hold") {
        TimelinePanel* timeline = window.timeline();
        if (timeline && !timeline->keySelection.empty()) {
            timeline->setSelectedKeysInterpolation(static_cast<core::Interpolation>(1));
        }
        return;
    }
    struct Row {
        const char* command;
        const char* menu;
        const char* label;
    };
    // The labels have to equal the menu's own text letter for letter; after renaming a row in the
    // menu alone, its command would find no match and quietly do nothing. Rows inside submenus are
    // not searched.
    static const Row kRows[] = {
        {"effect.removeAll", "Layer", "Remove All Effects"},
        {"view.fit", "View", "Fit Composition in Viewer"},
    };
    for (const Row& row : kRows) {
        if (id != row.command) continue;
        // The returned list lives until the loop ends, so an action may change the project or the
        // menus without pulling its own row away. A disabled row is matched but not run.
        for (const ui::MenuItem& item : window.menuItems(row.menu)) {
            if (item.label == row.label && item.enabled && item.action) item.action();
        }
        return;
    }
}

// The first panel that holds the point settles the answer, even when it has no layer there; the
// later ones are not asked. A point over empty timeline space therefore gives whatever layerAtRow
// returns for it.
core::ObjectId layerAtPoint(const MainWindow& window, core::Vec2 p) {
    if (ui::Panel* panel = panelAt(window, "timeline", p)) {
        return static_cast<TimelinePanel*>(panel)->layerAtRow(pointOf(p));
    }
    if (ui::Panel* panel = panelAt(window, "viewer", p)) {
        return static_cast<ViewerPanel*>(panel)->layerAt(pointOf(p));
    }
    if (panelAt(window, "effectControls", p)) {
        const AppState& state = window.state;
        // Any point in the effect controls stands for the focused layer. The lookup guards against
        // a focused id that is not a layer of the active composition, in which case the empty id
        // is returned.
        return state.project.layer(state.activeComp, state.focusedLayer) ? state.focusedLayer : core::ObjectId{};
    }
    return {};
}

AppState::KeySelection flatSelection(const TimelinePanel& timeline) {
    AppState::KeySelection keys;
    // Each time is paired with its property: property A with keys at 0 and 2 and property B with a
    // key at 1 become three pairs. setFlatSelection turns such a list back into groups.
    for (const auto& [ref, times] : timeline.selectedKeys()) {
        for (const core::Time& t : times) keys.emplace_back(ref, t);
    }
    return keys;
}

void setFlatSelection(TimelinePanel& timeline, const AppState::KeySelection& keys) {
    std::vector<std::pair<core::PropertyRef, std::vector<core::Time>>> grouped;
    // Groups keep the order in which their property first appears, found by a plain search that
    // needs nothing but equality: (A, 0), (B, 1), (A, 2) becomes A with 0 and 2, then B with 1. A
    // pair given twice puts its time in the group twice.
    for (const auto& key : keys) {
        auto it = grouped.begin();
        while (it != grouped.end() && !(it->first == key.first)) ++it;
        if (it == grouped.end()) {
            grouped.emplace_back(key.first, std::vector<core::Time>{key.second});
        } else {
            it->second.push_back(key.second);
        }
    }
    timeline.setSelectedKeys(grouped);
}

// The picker's eyedropper: picks from the viewer's snapshot. Outside a
// gesture the hovering and the pick are one step "Pick Color", undone
// whole on cancel. Inside an open one (a picker of a panel that holds its
// own step) no step is opened or closed: hovering shows nothing live and
// the pick is delivered once into that gesture.
void eyedropper(MainWindow& window, const ui::ColorPicker::ColorCallback& deliver) {
    AppState& state = window.state;
    if (state.eyedropperPick) state.abortEyedropper();  // its cancel runs before a new step opens
    // The delivered colour has alpha 1 whatever was sampled. The callback is copied because
    // hovering and picking happen after this function has returned.
    auto opaque = [deliver](core::Color c) {
        if (deliver) deliver({static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1.0f});
    };
    // A depth above 0 means that a step is already open and belongs to someone else, so no cancel
    // callback is passed that could close it.
    if (state.depth > 0) {
        state.startEyedropper(opaque, "a colour", {}, false, nullptr, nullptr);
        return;
    }
    state.beginTransaction("Pick Color");
    AppState* app = &state;
    state.startEyedropper(
        [app, opaque](core::Color c) {
            // The colour goes out before the step ends, so the change it makes is part of "Pick
            // Color" and is undone with it. The depth is tested again because the step may have
            // been closed by the time the pick arrives.
            opaque(c);
            if (app->depth > 0) app->endTransaction();
        },
        "a colour", {}, false, opaque,
        [app] {
            if (app->depth > 0) app->cancelTransaction();
        });
    // When no pick is pending after the call, no later callback will close the step opened above.
    // Left open, it would keep the depth above 0 and send the next use into the nested branch.
    if (!state.eyedropperPick && state.depth > 0) state.cancelTransaction();
}

}  // namespace

std::string autosaveTimeText(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    // "Demo 2026-05-03 14-07-22" has 24 characters, so the cut starts at index 5 and leaves the
    // date and time. From there the hour sits at 11, the minute at 14 and the date in the first
    // 10; the seconds are not shown. A stem of exactly 19 needs no cut.
    if (stem.size() >= 20) stem = stem.substr(stem.size() - 19);
    if (stem.size() != 19) return stem;
    return stem.substr(11, 2) + ":" + stem.substr(14, 2) + " on " + stem.substr(0, 10);
}

// Every hook set here needs its counterpart in clearHooks, or it would keep a pointer to a window
// that is gone. Panels are looked up on each call, and where a hook returns a value, a missing
// timeline gives a neutral one: an empty list, 0 or -1.
void MainWindow::installHooks() {
    MainWindow* w = this;
    state.newerAutosaveHook = [w](const std::string& path) { askRestore(*w, path); };
    state.layoutSaveHook = [w] { w->saveLayout(); };
    state.confirmHook = [w](const std::string& title, const std::vector<std::string>& lines, const std::string& label,
                            std::function<void(bool)> answer) { askConfirm(*w, title, lines, label, answer); };
    state.promptHook = [w](const std::string& title, const std::string& text, const std::string& placeholder,
                           const std::string& label, std::function<void(std::optional<std::string>)> answer) {
        askText(*w, title, text, placeholder, label, answer);
    };
    state.perIterationHook = [w] {
        for (const std::string& id : w->extensionIds) {
            if (auto* panel = static_cast<ScriptPanel*>(w->dockPanel(id))) panel->tick();
        }
    };
    state.extensionCommandHook = [w](const std::string& id) { runExtensionCommand(*w, id); };
    state.confirmActionHook = [w](const std::string& title, const std::vector<std::string>& lines,
                                  const std::string& label, std::function<void()> action) {
        // Unlike the confirm hook, this one has no way to report a refusal, so without a root the
        // action is simply not run.
        if (!w->root()) return;
        openDialog(*w, std::make_unique<ConfirmDialog>(title, lines, label, std::move(action)));
    };
    state.askToSaveHook = [w] {
        // With no root the question cannot be shown and no dialog would ever clear the prompt
        // flag. It is reset here and the quit goes ahead.
        if (!openDialog(*w, std::make_unique<SaveChangesDialog>(w->state))) {
            w->state.savePromptOpen = false;
            w->state.quitRequested = true;
        }
    };
    state.newProjectHook = [w] {
        if (w->root()) openDialog(*w, std::make_unique<NewProjectDialog>(w->state));
    };
    state.menuItemsHook = [w](const std::string& name) { return w->menuItems(name); };
    state.panelCommandHook = [w](const std::string& id) { panelCommand(*w, id); };
    state.timelineDropIndexHook = [w](core::Vec2 p) -> std::int32_t {
        TimelinePanel* timeline = w->timeline();
        // A hidden timeline counts as none, so a drop is not given an index in a panel the user
        // cannot see.
        return timeline && shown(timeline) ? timeline->dropIndexAt(pointOf(p), nullptr) : -1;
    };
    state.overViewerHook = [w](core::Vec2 p) { return panelAt(*w, "viewer", p) != nullptr; };
    state.layerAtPointHook = [w](core::Vec2 p) { return layerAtPoint(*w, p); };
    state.selectedKeyTracksHook = [w] {
        TimelinePanel* timeline = w->timeline();
        return timeline ? timeline->selectedKeyTracks() : std::vector<AppState::KeyTrack>{};
    };
    state.deleteSelectedKeysHook = [w] {
        if (TimelinePanel* timeline = w->timeline()) timeline->deleteSelectedKeys();
    };
    state.clearKeySelectionHook = [w] {
        if (TimelinePanel* timeline = w->timeline()) timeline->keySelection.clear();
    };
    state.easeHook = [w](core::EaseHandle out, core::EaseHandle in) -> std::int32_t {
        TimelinePanel* timeline = w->timeline();
        return timeline ? timeline->applyEaseToSelectedKeys(out, in) : 0;
    };
    state.keySelectionGetHook = [w] {
        TimelinePanel* timeline = w->timeline();
        return timeline ? flatSelection(*timeline) : AppState::KeySelection{};
    };
    state.keySelectionSetHook = [w](const AppState::KeySelection& keys) {
        if (TimelinePanel* timeline = w->timeline()) setFlatSelection(*timeline, keys);
    };
    state.soloPropertiesHook = [w](char letter, bool add) {
        if (TimelinePanel* timeline = w->timeline()) timeline->soloProperties(letter, add);
    };
    // The eyedropper is one function shared by the colour pickers, not a member of the state, so
    // it has to be emptied separately in clearHooks.
    ui::ColorPicker::eyedropper() = [w](ui::ColorPicker::ColorCallback deliver) { eyedropper(*w, deliver); };
    state.showPanelHook = [w](const std::string& name) { w->openByName(name); };
}

void MainWindow::clearHooks() {
    state.newerAutosaveHook = nullptr;
    state.layoutSaveHook = nullptr;
    state.confirmHook = nullptr;
    state.promptHook = nullptr;
    state.perIterationHook = nullptr;
    state.extensionCommandHook = nullptr;
    state.confirmActionHook = nullptr;
    state.askToSaveHook = nullptr;
    state.newProjectHook = nullptr;
    state.menuItemsHook = nullptr;
    state.panelCommandHook = nullptr;
    state.timelineDropIndexHook = nullptr;
    state.overViewerHook = nullptr;
    state.layerAtPointHook = nullptr;
    state.selectedKeyTracksHook = nullptr;
    state.deleteSelectedKeysHook = nullptr;
    state.clearKeySelectionHook = nullptr;
    state.easeHook = nullptr;
    state.keySelectionGetHook = nullptr;
    state.keySelectionSetHook = nullptr;
    state.soloPropertiesHook = nullptr;
    ui::ColorPicker::eyedropper() = nullptr;
    state.showPanelHook = nullptr;
}

void MainWindow::openByName(const std::string& name) {
    using Make = std::unique_ptr<ui::Dialog> (*)(AppState&);
    struct Entry {
        const char* name;
        Make make;
    };
    // Dialogs that need at most the state are listed here; those with conditions of their own are
    // handled by the tests below. The "@" keeps these names apart from panel ids, which are tried
    // last.
    static const Entry kDialogs[] = {
        {"@plugins", [](AppState& s) -> std::unique_ptr<ui::Dialog> { return std::make_unique<PluginsDialog>(s); }},
        {"@licenses", [](AppState&) -> std::unique_ptr<ui::Dialog> { return std::make_unique<LicensesDialog>(); }},
        {"@shortcuts", [](AppState&) -> std::unique_ptr<ui::Dialog> { return std::make_unique<ShortcutsDialog>(); }},
        {"@ofxplugins", [](AppState&) -> std::unique_ptr<ui::Dialog> { return std::make_unique<OfxPluginsDialog>(); }},
        {"@expressions",
         [](AppState&) -> std::unique_ptr<ui::Dialog> { return std::make_unique<ExpressionReferenceDialog>(); }},
    };
    if (name == "@render") {
        showRenderDialog();
        return;
    }
    if (name == "@pluginconsole") {
        showPluginConsole();
        return;
    }
    if (name == "@compsettings") {
        if (root() && state.project.comp(state.activeComp))
            openDialog(*this, std::make_unique<CompSettingsDialog>(state));
        return;
    }
    for (const Entry& entry : kDialogs) {
        if (name == entry.name) {
            // A known dialog name ends the search even without a root, so it never reaches the
            // panel lookup.
            if (root()) openDialog(*this, entry.make(state));
            return;
        }
    }
    ui::Panel* panel = dock->panel(name);
    if (!panel) return;
    // addExtension registers a panel without placing it, so the first request to show one finds no
    // group. It then gets its own beside the viewer; a panel that already has a group stays where
    // it is and is brought forward.
    if (name.starts_with("ext:") && !dock->groupOf(panel)) {
        dock->insertGroup({name}, 0, dock->panel("viewer"), ui::DockArea::Side::Right);
    }
    dock->activate(panel);
}

}  // namespace oxle::app
