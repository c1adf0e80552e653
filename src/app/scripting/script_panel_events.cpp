// The app events of an extension panel: each turn the application state is
// compared with what the panel saw last, and every difference goes to the
// script's listeners as one event; then, in developer mode, a saved main
// file of a development folder reloads the panel.
#include "app/scripting/script_panel.h"
#include "app/state/app_state.h"
#include "app/state/exporter.h"
#include "platform/clock.h"
#include "render/export/sequence_exporter.h"
#include "ui/theme.h"

#include <system_error>

namespace oxle::app {
namespace {

using nlohmann::json;

// Ticks over a fixed count per second: 352,800,000 ticks give 0.5.
double seconds(const AppState& state) { return static_cast<double>(state.time().ticks) / 705'600'000.0; }

// Each selected key as layer/effect/match name:ticks; - the composition is left out.
std::string keySignature(const AppState::KeySelection& keys) {
    // A key on layer 3, effect 0, name "x" at 100 ticks adds "3/0/x:100;". The text follows the
    // container's order, so equal selections compare equal without the keys being kept.
    std::string text;
    for (const auto& [ref, time] : keys) {
        text += std::to_string(ref.layer.value) + "/" + std::to_string(ref.effect.value) + "/" + ref.name + ":" +
                std::to_string(time.ticks) + ";";
    }
    return text;
}

json idList(const std::vector<core::ObjectId>& ids) {
    json list = json::array();
    for (const core::ObjectId id : ids) list.push_back(id.value);
    return list;
}

}  // namespace

void ScriptPanel::dispatch(const std::string& event, const json& args) {
    callScript("__oxle_dispatch", {event, args.dump()}, manifest.name);
}

// Each seen value is stored before its event is dispatched. A listener that changes the same state
// therefore makes a new difference, which the next turn reports; storing it afterwards would
// swallow that change.
void ScriptPanel::watchApp() {
    if (!running()) return;
    if (state.activeComp != seenComp) {
        seenComp = state.activeComp;
        // An id of 0 means no composition and goes out as null: comp 7 gives [7], none gives
        // [null].
        dispatch("compChanged", json::array({seenComp.value ? json(seenComp.value) : json()}));
        dirty = true;
    }
    if (const std::vector<core::ObjectId> selection = state.selection(); selection != seenSelection) {
        seenSelection = selection;
        dispatch("selectionChanged", json::array({idList(selection)}));
        dirty = true;
    }
    // While a transaction is open, the changes wait. `seenChanges` stays behind, so a drag of
    // thirty edits ends in one projectChanged once the depth is back to 0.
    if (state.depth <= 0 && state.changeSerial() != seenChanges) {
        seenChanges = state.changeSerial();
        dispatch("projectChanged", json::array());
        dirty = true;
    }
    if (state.currentFrame != seenFrame) {
        seenFrame = state.currentFrame;
        dispatch("timeChanged", json::array({seconds(state)}));
    }
    if (state.projectPath != seenProjectPath) {
        // A new path takes over the saved serial too; otherwise the next turn would report the
        // same step again as a save.
        seenProjectPath = state.projectPath;
        seenSaved = state.savedSerial;
        dispatch("projectOpened", json::array({seenProjectPath}));
        dirty = true;
    } else if (state.savedSerial != seenSaved) {
        // The serial is noted even when unsaved changes keep the event back, so it isn't compared
        // again later.
        seenSaved = state.savedSerial;
        if (!state.unsaved()) dispatch("projectSaved", json::array({seenProjectPath}));
    }
    if (state.playing != seenPlaying) {
        seenPlaying = state.playing;
        dispatch(seenPlaying ? "playbackStarted" : "playbackStopped", json::array({seconds(state)}));
    }
    if (state.rendering() != seenRendering) {
        seenRendering = state.rendering();
        if (seenRendering) {
            json started = json::object();
            started["comp"] = state.activeComp.value;
            started["file"] = state.renderOutputPath;
            dispatch("exportStarted", json::array({started}));
        } else if (state.exporter) {
            const render::SequenceExporter* job = state.exporter->job();
            const std::string message = job ? job->message() : std::string();
            // Success needs a job that finished and left no message. With no job, `ok` is false
            // and the error is an empty text; null stands for success.
            const bool ok = job && job->finished() && message.empty();
            json finished = json::object();
            finished["ok"] = ok;
            finished["file"] = state.renderOutputPath;
            finished["error"] = ok ? json() : json(message);
            dispatch("exportFinished", json::array({finished}));
        }
    }
    if (state.keySelectionGetHook) {
        if (std::string signature = keySignature(state.keySelectionGetHook()); signature != seenKeySignature) {
            seenKeySignature = std::move(signature);
            dispatch("keySelectionChanged", json::array());
            dirty = true;
        }
    }
    if (ui::theme::isLight() != seenLight) {
        seenLight = ui::theme::isLight();
        json theme = json::object();
        theme["light"] = seenLight;
        dispatch("themeChanged", json::array({theme}));
        dirty = true;
    }
    // Last, so a reload comes after this turn's events have gone to the running script.
    watchMainFile();
}

void ScriptPanel::watchMainFile() {
    if (!developerMode || !manifest.path.empty()) return;
    const double now = platform::nowSeconds();
    // Limits the look at the disk to about once a second, however often the panel is polled.
    if (now - lastDevCheck <= 1) return;
    lastDevCheck = now;
    std::error_code unreadable;
    const std::filesystem::file_time_type written =
        std::filesystem::last_write_time(std::filesystem::path(manifest.dir) / manifest.main, unreadable);
    // The error code keeps a missing file from throwing; such a check is passed over and the next
    // one tries again. Any different time counts, so putting back an older file reloads as well.
    if (!unreadable && written != mainTime) reload();
}

}  // namespace oxle::app
