// The command table of the global shortcuts. Commands of panels and dialogs
// go through the application state's hooks, each tested before it is
// called; an unset hook makes the command do nothing.
#include "app/shell/global_shortcuts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/state/shortcuts.h"
#include "core/model/retime.h"
#include "ui/widget.h"

namespace oxle::app {
namespace {

// The property solo letters.
std::optional<char> soloLetter(std::string_view id) {
    // The ids must match in full. The letter comes from the command id and not from the pressed
    // key, so the hook gets the same letter whichever key the shortcut table ties to the id.
    static const std::pair<std::string_view, char> kLetters[] = {
        {"props.anchor", 'A'},  {"props.position", 'P'}, {"props.scale", 'S'},   {"props.rotation", 'R'},
        {"props.opacity", 'T'}, {"props.animated", 'U'}, {"props.effects", 'E'},
    };
    for (const auto& entry : kLetters) {
        if (entry.first == id) return entry.second;
    }
    return std::nullopt;
}

// Flips the focused layer's playback direction through its retime effect,
// added when missing, as one step "Reverse". Layers without video or sound
// are left alone.
void reverseFocusedLayer(AppState& s) {
    const core::Layer* layer = s.project.layer(s.activeComp, s.focusedLayer);
    if (!layer || !core::canRetime(s.project, *layer)) return;
    const core::Time now = s.frameTime(s.currentFrame);
    // Stays true when the layer has no such property yet or its value is not a bool, so the first
    // use turns forward playback into reverse.
    bool reverse = true;
    if (const core::Property* current = layer->timeProperty("time.reverse")) {
        // The value is read at the playhead and written back at the same time. If it is true at
        // the current frame, false is set there.
        const core::Value value = current->valueAt(now);
        if (const bool* on = std::get_if<bool>(&value)) reverse = !*on;
    }
    // From here on only ids are used, since adding the effect changes the layer that the pointers
    // above lead into.
    const core::ObjectId comp = s.activeComp, id = s.focusedLayer;
    // Opened before retimeEffect, so that adding the effect and setting its value are undone
    // together.
    core::Document::AutoTransaction step(s, "Reverse");
    // An id of 0 means there is no effect to write to, and the value is not set.
    if (const core::ObjectId effect = s.retimeEffect(comp, id, true); effect.value != 0) {
        s.setValue({comp, id, effect, "time.reverse"}, reverse, now);
    }
}

// Moves one end of the active composition's work area.
void setWorkAreaEnd(AppState& s, bool start) {
    const core::CompData* comp = s.project.comp(s.activeComp);
    if (!comp) return;
    // Both ends are read first because setWorkArea takes the pair; the end that is not being moved
    // is passed back unchanged.
    const std::pair<core::Time, core::Time> area = core::workArea(*comp);
    if (start) {
        s.setWorkArea(s.activeComp, s.frameTime(s.currentFrame), area.second);
    } else {
        // The end is the start of the following frame, so the current frame stays inside the area.
        // At frame 24 the end is the time of frame 25; setting both ends there leaves an area one
        // frame long.
        s.setWorkArea(s.activeComp, area.first, s.frameTime(s.currentFrame + 1));
    }
}

void deleteSelection(AppState& s) {
    // A selected marker goes before the selected layer. Negative ticks mean that no marker is
    // selected; without an active composition the layer path is taken even if one is.
    if (s.selectedMarker.ticks >= 0 && s.project.comp(s.activeComp)) {
        s.removeMarker(s.activeComp, s.selectedMarker);
        // Reset only after the removal, which needs the marker's time. Without the reset, the next
        // delete would aim at the removed marker again instead of the layer.
        s.selectedMarker = core::Time{-1};
        return;
    }
    s.deleteSelectedLayer();
}

using Command = std::function<void(AppState&)>;

const std::unordered_map<std::string_view, Command>& commandTable() {
    // Built once, on the first call. The keys are views, so an id must be a literal or other text
    // that lives as long as the program. A repeated id would silently keep just one of its
    // entries. The commands capture nothing and get the state as an argument.
    static const std::unordered_map<std::string_view, Command> table = {
        {"file.quit", [](AppState& s) { s.requestQuit(); }},
        {"file.open", [](AppState& s) { s.showOpenDialog(); }},
        {"file.save", [](AppState& s) { s.save(); }},
        {"file.saveAs", [](AppState& s) { s.showSaveAsDialog(); }},
        {"file.import", [](AppState& s) { s.showImportDialog(); }},
        {"file.render", [](AppState& s) { AppState::callHook(s.showPanelHook, std::string("@render")); }},
        {"file.newProject", [](AppState& s) { AppState::callHook(s.newProjectHook); }},
        {"edit.undo", [](AppState& s) { s.undo(); }},
        {"edit.redo", [](AppState& s) { s.redo(); }},
        {"edit.cut", [](AppState& s) { s.cut(); }},
        {"edit.copy", [](AppState& s) { s.copy(); }},
        {"edit.paste", [](AppState& s) { s.paste(); }},
        {"edit.duplicate", [](AppState& s) { s.duplicate(); }},
        {"edit.selectAll", [](AppState& s) { s.selectAllLayers(); }},
        {"edit.delete", deleteSelection},
        {"edit.purge",
         [](AppState& s) {
             // The preview may be absent; the message is shown either way.
             if (s.preview) s.preview->purge(true);
             s.say("Purged all memory");
         }},
        {"comp.new", [](AppState& s) { s.newComp(); }},
        {"comp.settings", [](AppState& s) { AppState::callHook(s.showPanelHook, std::string("@compsettings")); }},
        {"comp.marker", [](AppState& s) { s.addMarkerAtPlayhead(); }},
        {"comp.workStart", [](AppState& s) { setWorkAreaEnd(s, true); }},
        {"comp.workEnd", [](AppState& s) { setWorkAreaEnd(s, false); }},
        {"layer.newText", [](AppState& s) { s.newText(true); }},
        {"layer.newSolid", [](AppState& s) { s.newSolid(); }},
        {"layer.newAdjustment", [](AppState& s) { s.newAdjustmentLayer(); }},
        {"layer.newCamera", [](AppState& s) { s.newCamera(); }},
        {"layer.newLight", [](AppState& s) { s.newLight(); }},
        {"layer.precompose", [](AppState& s) { s.precomposeSelected(); }},
        {"layer.split", [](AppState& s) { s.splitSelected(); }},
        {"layer.reverse", reverseFocusedLayer},
        {"tool.rippleCut", [](AppState& s) { s.setRippleCut(!s.rippleCutOn); }},
        {"tool.select", [](AppState& s) { s.tool = 0; }},
        {"tool.pen", [](AppState& s) { s.tool = 7; }},
        {"effect.removeAll",
         [](AppState& s) { AppState::callHook(s.panelCommandHook, std::string("effect.removeAll")); }},
        {"anim.hold", [](AppState& s) { AppState::callHook(s.panelCommandHook, std::string("anim.hold")); }},
        {"view.fit", [](AppState& s) { AppState::callHook(s.panelCommandHook, std::string("view.fit")); }},
        {"anim.easyEase",
         [](AppState& s) {
             // The 1.0 and 2.0 force floating-point division; 1 / 3 would be 0. Read as control
             // points of a cubic Bezier from (0, 0) to (1, 1), the handles give a curve that is
             // flat at both ends and reaches about 0.156 of the change after a quarter of the
             // time.
             AppState::callHook(s.easeHook, core::EaseHandle{1.0 / 3, 0}, core::EaseHandle{2.0 / 3, 1});
         }},
        {"time.play", [](AppState& s) { s.togglePlay(); }},
        {"time.prevFrame", [](AppState& s) { s.setFrame(s.currentFrame - 1); }},
        {"time.nextFrame", [](AppState& s) { s.setFrame(s.currentFrame + 1); }},
        {"time.prev10", [](AppState& s) { s.setFrame(s.currentFrame - 10); }},
        {"time.next10", [](AppState& s) { s.setFrame(s.currentFrame + 10); }},
        {"time.start", [](AppState& s) { s.setFrame(0); }},
        {"time.end", [](AppState& s) { s.setFrame(s.frameCount() - 1); }},
        {"render.cancel", [](AppState& s) { s.cancelRender(); }},
    };
    return table;
}

}  // namespace

bool runGlobalShortcut(AppState& state, const ui::KeyEvent& event) {
    // Tested before the shortcut table and the start page, so that Escape ends a running pick
    // whatever command it may be tied to.
    if (event.key == platform::Key::Escape && state.eyedropperPick) {
        state.abortEyedropper();
        state.say("");
        return true;
    }
    // Filled in by matchShortcut and used only by the property solo commands below.
    bool shiftAdded = false;
    const std::optional<std::string> id = matchShortcut(event.key, event.mods, &shiftAdded);
    if (!id) return false;
    // Must come before the other branches, which would otherwise run editing commands while the
    // start page shows. Here "comp.new" starts a new project instead of adding a composition.
    if (state.home) {
        if (*id == "comp.new" || *id == "file.newProject") {
            AppState::callHook(state.newProjectHook);
        } else if (*id == "file.open") {
            state.showOpenDialog();
        } else if (*id == "file.quit") {
            state.requestQuit();
        } else {
            return false;
        }
        return true;
    }
    // These ids are not in the command table, so they have to be caught before the lookup, which
    // would report them as unused.
    if (id->starts_with("ext.")) {
        AppState::callHook(state.extensionCommandHook, *id);
        return true;
    }
    if (const std::optional<char> letter = soloLetter(*id)) {
        AppState::callHook(state.soloPropertiesHook, *letter, shiftAdded);
        return true;
    }
    const auto& table = commandTable();
    const auto command = table.find(*id);
    // An id can match a shortcut and still have no entry here; the key press is then left unused.
    if (command == table.end()) return false;
    command->second(state);
    // The key counts as used even if the command found nothing to do, as when "layer.reverse" runs
    // without a focused layer.
    return true;
}

}  // namespace oxle::app
