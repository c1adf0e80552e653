// The View, Layer, Tools and Window menus.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs/update_check.h"
#include "app/state/shortcuts.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/menu_rows.h"
#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "app/viewer/viewer_panel.h"
#include "core/model/layer_kinds.h"
#include "core/model/retime.h"
#include "ui/dock.h"

namespace oxle::app::menus {
namespace {

// Builds the rows of four menus from the window's state at the moment of the call. Check marks,
// labels and enabled flags are settled while a row is made; the actions run later, reach the
// window by reference and mostly read the active comp and focused layer again. The window must
// therefore outlive the rows. The Layer menu leans on the helpers above it for text splitting,
// retiming and effect removal, and those that make several edits group them in one transaction.
constexpr const char* kLevelNames[] = {"Full", "Half", "Third", "Quarter"};
// The position of a name is the workspace index that windowMenu hands to applyWorkspace, so
// reordering the names changes what each row applies.
constexpr const char* kWorkspaceRows[] = {"Workspace: Standard", "Workspace: 3D Space", "Workspace: Cut",
                                          "Workspace: Custom"};

// At most one of the five resolution rows is checked. With auto off and level 2 it is "Third";
// with auto on it is "Auto", whatever level is stored.
std::vector<ui::MenuItem> resolutionMenu(MainWindow& w) {
    const AppState& s = w.state;
    std::vector<ui::MenuItem> rows;
    ui::MenuItem autoRow = plain("Auto", {}, [&w] { w.state.autoResolution = true; });
    autoRow.checked = s.autoResolution;
    rows.push_back(std::move(autoRow));
    for (std::int32_t level = 0; level < 4; ++level) {
        ui::MenuItem row = plain(kLevelNames[level], {}, [&w, level] {
            // Auto has to be cleared with the level, since every level row stays unchecked while
            // it is on. Choosing Auto leaves the stored level alone.
            w.state.autoResolution = false;
            w.state.resolutionLevel = level;
        });
        row.checked = !s.autoResolution && s.resolutionLevel == level;
        rows.push_back(std::move(row));
    }
    rows.push_back(separator());
    rows.push_back(switchRow("Adaptive Resolution", s.adaptiveResolution,
                             [&w] { w.state.adaptiveResolution = !w.state.adaptiveResolution; }));
    return rows;
}

// ---- Layer ----

// The largest word and letter counts over the selected text layers.
struct TextCounts {
    std::int64_t words = 0;
    std::int64_t letters = 0;
};

// Takes each maximum on its own, so the two counts may come from different layers: one with 1 word
// and 9 letters beside one with 2 words and 4 letters gives 2 and 9. Ids that don't resolve and
// layers of other kinds are skipped. A selection without text gives 0 and 0, and layerMenu then
// leaves out the split rows.
TextCounts textCounts(const AppState& s, const std::vector<core::ObjectId>& selection) {
    TextCounts counts;
    for (const core::ObjectId id : selection) {
        const core::Layer* layer = s.project.layer(s.activeComp, id);
        if (!layer || layer->kind != core::LayerKind::Text) continue;
        counts.words = std::max(counts.words, core::Document::textPieces(*layer, false));
        counts.letters = std::max(counts.letters, core::Document::textPieces(*layer, true));
    }
    return counts;
}

// Splits the selected text layers, then makes the new layers the selection and focuses the first
// of them.
void splitTextRow(MainWindow& w, bool letters) {
    AppState& s = w.state;
    const std::vector<core::ObjectId> made = s.splitText(s.activeComp, s.selection(), letters);
    // Must come before made.front(), which is undefined on an empty vector. It also keeps the old
    // selection and focus when nothing was split.
    if (made.empty()) return;
    s.selectedLayers = made;
    s.focusedLayer = made.front();
}

void removeAllEffects(MainWindow& w) {
    AppState& s = w.state;
    const core::Layer* layer = s.project.layer(s.activeComp, s.focusedLayer);
    if (!layer) return;
    std::vector<core::ObjectId> effects;
    // The ids are copied first so that the removing loop does not walk the layer's own effect list
    // while removeEffect changes it.
    for (const core::EffectInstance& effect : layer->effects) effects.push_back(effect.id);
    const core::ObjectId comp = s.activeComp;
    const core::ObjectId id = s.focusedLayer;
    // Groups the removals, so that they form one undo step and not one for each effect.
    s.beginTransaction("Remove All Effects");
    for (const core::ObjectId effect : effects) s.removeEffect(comp, id, effect);
    s.endTransaction();
}

// Flips a retime switch from the layer's value when chosen; one undo step.
void flipRetime(MainWindow& w, core::ObjectId effect, const char* name, bool reverse) {
    AppState& s = w.state;
    const core::Layer* layer = s.project.layer(s.activeComp, s.focusedLayer);
    if (!layer) return;
    const core::RetimeSettings now = core::retimeOf(*layer);
    // The flag chooses which setting is read, while the name chooses which one is written. Callers
    // must pair them: true with "time.reverse", false with "time.freeze". A mixed pair would set
    // one switch from the other's value.
    const bool on = reverse ? now.reverse : now.freeze;
    s.setValue({s.activeComp, s.focusedLayer, effect, name}, core::Value{!on}, s.time());
}

// The layer reference serves only to build the rows. The actions keep the effect id by value and
// look up the focused layer when chosen.
std::vector<ui::MenuItem> retimeMenu(MainWindow& w, const core::Layer& layer, core::ObjectId effect) {
    const core::RetimeSettings retime = core::retimeOf(layer);
    std::vector<ui::MenuItem> rows;
    // Sound layers get no Freeze row; Reverse and Reset Speed are offered for them too.
    if (!core::isSoundLayer(w.state.project, layer)) {
        rows.push_back(
            switchRow("Freeze", retime.freeze, [&w, effect] { flipRetime(w, effect, "time.freeze", false); }));
    }
    ui::MenuItem reverse =
        switchRow("Reverse", retime.reverse, [&w, effect] { flipRetime(w, effect, "time.reverse", true); });
    // A switch row takes no command id, so its shortcut text is filled in by hand.
    reverse.detail = shortcutLabel("layer.reverse");
    rows.push_back(std::move(reverse));
    rows.push_back(plain("Reset Speed", {}, [&w, effect] {
        AppState& s = w.state;
        const core::ObjectId comp = s.activeComp;
        const core::ObjectId id = s.focusedLayer;
        // Speed and curve are reset together; without the transaction, undo could bring back one
        // and leave the other reset.
        s.beginTransaction("Reset Speed");
        s.setValue({comp, id, effect, "time.speed"}, core::Value{100.0}, s.time());
        s.setValue({comp, id, effect, "time.curve"}, core::Value{std::int64_t{0}}, s.time());
        s.endTransaction();
    }));
    return rows;
}

}  // namespace

std::vector<ui::MenuItem> viewMenu(MainWindow& w) {
    const AppState& s = w.state;
    std::vector<ui::MenuItem> rows;
    rows.push_back(plain("Fit Composition in Viewer", "view.fit", [&w] {
        // The cast gives null when the dock has no such panel or it is of another type, and the
        // row then does nothing.
        if (auto* viewer = dynamic_cast<ViewerPanel*>(w.dock->panel("viewer"))) viewer->fit();
    }));
    rows.push_back(switchRow("Show Frame Rate", s.showFrameRate, [&w] {
        // The flip comes before saveLayout, so the save sees the new value. The other switches
        // here that save keep the same order.
        w.state.showFrameRate = !w.state.showFrameRate;
        w.saveLayout();
    }));
    rows.push_back(switchRow("Show Physics Joints", s.showJoints, [&w] {
        w.state.showJoints = !w.state.showJoints;
        w.saveLayout();
    }));
    rows.push_back(separator());
    rows.push_back(submenu("Resolution", resolutionMenu(w)));
    rows.push_back(switchRow("Zoom Shows Comp Pixels", s.compPixels, [&w] {
        w.state.compPixels = !w.state.compPixels;
        // Read after the flip, so the message describes the mode just entered.
        w.state.say(w.state.compPixels
                        ? "Zoomed in, the viewer shows the comp's own pixels, as the video will have them"
                        : "Zoomed in, the viewer renders sharp at screen size (finer than the video)");
        w.saveLayout();
    }));
    rows.push_back(switchRow("Use Proxies", s.useProxies, [&w] {
        w.state.useProxies = !w.state.useProxies;
        w.state.say(w.state.useProxies
                        ? "The viewer shows proxies where a video has one (export always uses the originals)"
                        : "The viewer shows the original videos");
        w.saveLayout();
    }));
    return rows;
}

// Rows are held back in two ways. Those that create layers need an open comp and most others a
// focused layer, or they are shown disabled; rows that make sense only for some layers are left
// out altogether. The layer pointer is used only while building, and no action captures it.
std::vector<ui::MenuItem> layerMenu(MainWindow& w) {
    AppState& s = w.state;
    TimelinePanel* timeline = w.timeline();
    const bool compOpen = s.project.comp(s.activeComp) != nullptr;
    const core::Layer* layer = s.project.layer(s.activeComp, s.focusedLayer);
    // Guards each use of the layer pointer below, directly or through compLayer, which includes
    // it.
    const bool focused = layer != nullptr;
    const std::vector<core::ObjectId> selection = s.selection();

    std::vector<ui::MenuItem> rows;
    rows.push_back(plain(
        "New Solid", "layer.newSolid", [&w] { w.state.newSolid(); }, compOpen));
    rows.push_back(plain(
        "New Adjustment Layer", "layer.newAdjustment", [&w] { w.state.newAdjustmentLayer(); }, compOpen));
    rows.push_back(plain(
        "New Camera", "layer.newCamera", [&w] { w.state.newCamera(); }, compOpen));
    rows.push_back(plain(
        "New Light", "layer.newLight", [&w] { w.state.newLight(); }, compOpen));
    rows.push_back(plain(
        "New 3D Model…", {}, [&w] { w.state.newModel(); }, compOpen));
    rows.push_back(separator());

    ui::MenuItem rename = plain(
        "Rename", {},
        [&w, timeline] {
            // The timeline may be null, in which case choosing the row does nothing.
            if (timeline) timeline->startRename(w.state.focusedLayer);
        },
        focused);
    rename.detail = "Enter";
    rows.push_back(std::move(rename));
    rows.push_back(plain(
        "Pre-compose", "layer.precompose", [&w] { w.state.precomposeSelected(); }, focused));
    const bool compLayer = focused && layer->kind == core::LayerKind::Comp;
    if (compLayer) rows.push_back(plain("Dissolve Pre-comp", {}, [&w] { w.state.dissolveSelectedPrecomp(); }));
    // A link value of 0 means not linked, so the unlink row here and the link row below never
    // appear together.
    if (focused && layer->link.value != 0) {
        rows.push_back(plain("Unlink Picture and Sound", {},
                             [&w] { w.state.unlinkLayer(w.state.activeComp, w.state.focusedLayer); }));
    }
    // Linking needs exactly two selected layers. Their ids are copied now, so the row links this
    // pair even if the selection changes while the menu is open.
    if (focused && layer->link.value == 0 && selection.size() == 2) {
        const core::ObjectId a = selection[0];
        const core::ObjectId b = selection[1];
        rows.push_back(plain("Link Layers", {}, [&w, a, b] { w.state.linkLayers(w.state.activeComp, a, b); }));
    }
    rows.push_back(plain(
        "Split Layer", "layer.split", [&w] { w.state.splitSelected(); }, focused));
    if (focused && layer->retimeEffect()) {
        rows.push_back(submenu("Retime", retimeMenu(w, *layer, layer->retimeEffect()->id)));
    }
    if (focused) {
        const TextCounts counts = textCounts(s, selection);
        // The split rows appear once a selected text layer has a letter. A layer of 1 word and 5
        // letters disables the words row and enables the letters row. As the count is above 0
        // here, "!= 1" means two or more.
        if (counts.letters > 0) {
            rows.push_back(plain(
                "Split into Words", {}, [&w] { splitTextRow(w, false); }, counts.words > 1));
            rows.push_back(plain(
                "Split into Letters", {}, [&w] { splitTextRow(w, true); }, counts.letters != 1));
        }
    }
    rows.push_back(plain(
        "Trim In Point to Current Time", {}, [&w] { w.state.trimSelected(true); }, focused));
    rows.push_back(plain(
        "Trim Out Point to Current Time", {}, [&w] { w.state.trimSelected(false); }, focused));
    if (compLayer) {
        const core::ObjectId source = layer->source;
        const core::Time start = layer->start;
        rows.push_back(plain("Open Pre-comp", {}, [&w, source, start] {
            // Turns the current time into the pre-comp's own time by taking off the layer's start:
            // at 500 ticks, a layer starting at 200 opens its comp at 300. Before the layer's
            // start the result is negative.
            w.state.openComp(source, true, core::Time{w.state.time().ticks - start.ticks});
        }));
    }
    // Cameras, lights and pre-comps get no adjustment switch.
    if (focused && !core::isCameraOrLight(layer->kind) && !compLayer) {
        // Read from the layer when chosen, so a second activation with the
        // menu still open puts the first value back, as the switch shows.
        rows.push_back(switchRow("Adjustment Layer", layer->adjustment, [&w] {
            AppState& st = w.state;
            if (const core::Layer* now = st.project.layer(st.activeComp, st.focusedLayer)) {
                st.setLayerAdjustment(st.activeComp, st.focusedLayer, !now->adjustment);
            }
        }));
    }
    if (focused) {
        // The label and the action share this captured value, so a row reading "Hide Layer" always
        // hides, even if visibility changes while the menu is open.
        const bool visible = layer->visible;
        rows.push_back(plain(visible ? "Hide Layer" : "Show Layer", {}, [&w, visible] {
            w.state.setLayerVisible(w.state.activeComp, w.state.focusedLayer, !visible);
        }));
    }
    // Lower indices lie further forward: from index 2, forward moves to 1 and backward to 3. Index
    // 0 disables the forward row, and -1 stands for no focused layer.
    const std::int32_t index = focused ? s.project.layerIndex(s.activeComp, s.focusedLayer) : -1;
    rows.push_back(plain(
        "Bring Layer Forward", {},
        [&w, index] { w.state.moveLayer(w.state.activeComp, w.state.focusedLayer, index - 1); }, focused && index > 0));
    rows.push_back(plain(
        "Send Layer Backward", {},
        [&w, index] { w.state.moveLayer(w.state.activeComp, w.state.focusedLayer, index + 1); }, focused));
    rows.push_back(plain(
        "Remove All Effects", "effect.removeAll", [&w] { removeAllEffects(w); }, focused));
    rows.push_back(separator());
    rows.push_back(plain(
        "Delete Layer", "edit.delete", [&w] { w.state.deleteSelectedLayer(); }, focused));
    return rows;
}

std::vector<ui::MenuItem> toolsMenu(MainWindow& w) {
    AppState& s = w.state;
    std::vector<ui::MenuItem> scripts;
    for (const std::string& file : s.scriptFiles()) {
        // The label is the file name without its folder and last extension, so "tools/fade.in.js"
        // reads "fade.in". The action copies the full path, because the loop's list is gone by the
        // time it runs.
        scripts.push_back(
            plain(std::filesystem::path(file).stem().string(), {}, [&w, file] { w.state.runScript(file); }));
    }
    // The separator is added only below actual scripts, so the menu never starts with one.
    if (!scripts.empty()) scripts.push_back(separator());
    scripts.push_back(plain("Run Script File…", {}, [&w] { w.state.showRunScriptDialog(); }));
    scripts.push_back(plain("Open Scripts Folder", {}, [&w] {
        w.state.writeScriptTypes();
        w.state.showFolder(w.state.scriptsDir());
    }));

    std::vector<ui::MenuItem> extensions;
    for (const std::string& id : w.extensionIds) {
        auto* panel = dynamic_cast<ScriptPanel*>(w.dock->panel(id));
        // Skips ids whose panel is absent, is no ScriptPanel or has no commands, so no extension
        // gets an empty submenu.
        if (!panel || panel->commands.empty()) continue;
        std::vector<ui::MenuItem> commands;
        for (const ScriptPanel::Command& command : panel->commands) {
            // A copy for the action to keep, as the loop's reference points into the panel's
            // command list. The panel itself is held as a raw pointer and must outlive the row.
            std::string commandId = command.id;
            commands.push_back(plain(command.name, panel->commandShortcutId(commandId),
                                     [panel, commandId] { panel->runCommand(commandId); }));
        }
        extensions.push_back(submenu(panel->title, std::move(commands)));
    }
    // A disabled row fills the submenu when no extension offers a command.
    if (extensions.empty()) extensions.push_back(information("No extension commands"));

    std::vector<ui::MenuItem> rows;
    rows.push_back(submenu("Scripts", std::move(scripts)));
    rows.push_back(submenu("Extension Commands", std::move(extensions)));
    rows.push_back(separator());
    rows.push_back(
        plain("Expression Reference…", {}, [&w] { AppState::callHook(w.state.showPanelHook, "@expressions"); }));
    rows.push_back(plain("Check for Updates…", {}, [&w] { checkForUpdates(w.state, true); }));
    rows.push_back(
        plain("Third-Party Licenses…", {}, [&w] { AppState::callHook(w.state.showPanelHook, "@licenses"); }));
    return rows;
}

// Makes one switch for each panel column, then the workspace rows. A column's label joins its
// panel titles, such as "Effects / Presets".
std::vector<ui::MenuItem> windowMenu(MainWindow& w) {
    std::vector<ui::MenuItem> rows;
    for (const std::vector<std::string>& column : MainWindow::panelColumns()) {
        std::string label;
        for (const std::string& id : column) {
            const ui::Panel* panel = w.dock->panel(id);
            if (!label.empty()) label += " / ";
            // Falls back to the id where the dock has no panel for it.
            label += panel ? panel->title : id;
        }
        // The first panel stands for the whole column, both for the check mark and for the toggle.
        // A column must not be empty, or front() is undefined.
        std::string first = column.front();
        rows.push_back(
            switchRow(label, w.panelShown(first), [&w, first] { w.setPanelShown(first, !w.panelShown(first)); }));
    }
    rows.push_back(separator());
    // The bound must match the length of kWorkspaceRows.
    for (std::int32_t index = 0; index < 4; ++index) {
        ui::MenuItem row = plain(kWorkspaceRows[index], {}, [&w, index] {
            // Applied before saving, so that the saved layout is the one just chosen.
            w.applyWorkspace(index);
            w.saveLayout();
        });
        row.checked = w.workspace == index;
        rows.push_back(std::move(row));
    }
    rows.push_back(plain("Reset Workspace", {}, [&w] { w.resetWorkspace(); }));
    return rows;
}

}  // namespace oxle::app::menus
