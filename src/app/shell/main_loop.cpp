/*
 * Runs the window's turns: run() repeats turn() until a turn has read the quit flag as set, and
 * begin() must come first because it sets the clocks, counters and window size that the turns
 * compare against. Within a turn, plug-in messages and edits and the window's events change the
 * application state first, then the journal records the result, and tick, renderStep and picture()
 * turn it into one presented image. The turn and picture() record the longest times in shared
 * maxima, which statistics() reads and clears about once a second. picture() also sets the
 * schedule that the next turn's tick time is snapped to.
 */
#include "app/shell/main_loop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <variant>

#include "app/dialogs/update_check.h"
#include "app/shell/startup.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "ofx/loading.h"
#include "ofx/param_values.h"
#include "oxp/console.h"
#include "oxp/shadow_copies.h"
#include "platform/event.h"
#include "platform/memory_status.h"
#include "platform/session_log.h"
#include "platform/termination.h"
#include "render/view.h"
#include "ui/canvas.h"
#include "ui/root.h"

namespace oxle::app {

namespace {

constexpr double kReleaseEvery = 2;      // seconds between idle-memory releases
constexpr double kStatisticsEvery = 1;   // seconds of one statistics period
constexpr double kRebuildLookEvery = 2;  // seconds between looks for rebuilt libraries
constexpr double kSlowTurnMs = 120;      // a turn period above this is slow
// For a 30 fps composition the limit is 18 pictures a second.
constexpr double kSlowShownShare = 0.6;  // playback showing less than this share of the rate is slow
constexpr double kSlowRenderMs = 100;    // an edit rendering slower than this per picture is slow
constexpr double kSnapSeconds = 0.004;   // a tick this close to the scheduled frame time takes it
constexpr double kSleepAbove = 0.0005;   // seconds; shorter waits are not slept
constexpr double kLowestRate = 30;       // Hz; the paced period is never longer than its inverse
// Includes the closing zero, so a longer line is cut at 799 characters.
constexpr std::size_t kSlowLineBytes = 800;
constexpr double kMegabyte = 1'048'576;
// Dialog results with this id join the turn's imports; other ids go to AppState::onFileChosen.
constexpr std::int32_t kImportDialog = 1;

double msSince(double start, double end) { return (end - start) * 1000; }

// The text up to its first line break.
std::string firstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

std::string shownName(const std::string& plugin) { return plugin.empty() ? std::string("Plug-in") : plugin; }

}  // namespace

// The defaults can be replaced one by one; the loop skips a source that is set to an empty
// function.
TurnSources::TurnSources()
    : openFxMessages(&ofx::takePluginMessages),
      nativeMessages(&oxp::takeMessages),
      changedLibraries(&oxp::changedLibraries),
      pluginEdits(&ofx::takePluginEdits) {}

// The arguments must match the format in order and type, since a variadic call does not convert
// them to fit. The "auto " prefix joins the level, so level 2 chosen automatically reads
// "resolution auto 2".
std::string slowLine(const SlowFacts& f) {
    std::array<char, kSlowLineBytes> line{};
    std::snprintf(line.data(), line.size(),
                  "slow: %s%s, shown %.1f/s (comp %.2f fps), live pictures %.1f/s, render %.0f ms/picture (cache %.0f "
                  "ms), window loop max %.0f ms (tick %.0f, paint %.0f, present %.0f); cache %s, resolution %s%d, "
                  "adaptive %s, viewer renders %dx%d; %d layers (%d 3D, %d lights, %d 3D shapes, %d particles, %d "
                  "models, %d with effects); memory: RAM %.0f MB, GPU %.0f of %.0f MB, GPU spilled to RAM %.0f MB",
                  f.playing ? "playing" : "still", f.editing ? ", editing" : "", f.shownPerSecond, f.compRate,
                  f.livePerSecond, f.renderMs, f.cacheMs, f.turnMax, f.tickMax, f.paintMax, f.presentMax,
                  f.cacheOn ? "on" : "off", f.autoResolution ? "auto " : "", f.resolution, f.adaptive ? "on" : "off",
                  f.viewWidth, f.viewHeight, f.layers, f.threeD, f.lights, f.shapes3D, f.particles, f.models,
                  f.withEffects, f.ramMB, f.gpuMB, f.gpuBudgetMB, f.gpuSpilledMB);
    return line.data();
}

// Only references are kept, so the state, the root and the host must outlive the loop.
MainLoop::MainLoop(AppState& state, ui::Root& root, TurnHost& host) : state_(state), root_(root), host_(host) {}

// Without these baselines the first turn's period would be measured from zero and logged as slow,
// and the journal could take earlier steps for new ones.
void MainLoop::begin() {
    const double now = host_.now();
    previousMark = now;
    lastStatistics = now;
    scheduled = now;
    stepCount = state_.stepsDone;
    undoCount = state_.stepsUndone;
    changeSerial = state_.changeSerial();
    projectPath = state_.projectPath;
    // The size is kept from here on and read again only on a Resize event.
    host_.pixelSize(&pixelWidth, &pixelHeight);
}

void MainLoop::run() {
    while (turn()) {}
}

bool MainLoop::turn() {
    ++turns;
    // Idle memory, at most every two seconds.
    if (const double now = host_.now(); !released || now - lastRelease >= kReleaseEvery) {
        state_.releaseIdleMemory();
        lastRelease = now;
        released = true;
    }
    // Periods run from mark to mark, so one covers the whole previous turn with its pacing sleep,
    // plus this turn's memory release.
    const double mark = host_.now();
    turnMax = std::max(turnMax, msSince(previousMark, mark));
    // Runs before this turn's tick and paint, so those maxima come from finished turns only.
    if (mark - lastStatistics >= kStatisticsEvery) statistics(mark);
    handOn();
    platform::diag::heartbeat();
    openFxMessages();
    nativeMessages();
    rebuiltLibraries(host_.now());
    // Comes before journal(), so a step made from plug-in edits can be logged in the same turn.
    pluginEdits();

    float density = host_.pixelDensity();
    // Written as a negation so that NaN is caught as well as zero and negative values; the density
    // is a divisor below.
    if (!(density > 0)) density = 1;
    const float width = static_cast<float>(pixelWidth) / density;
    const float height = static_cast<float>(pixelHeight) / density;
    // Compared every turn because the density can change without a Resize event. 2880 pixels at
    // density 2 make 1440 units.
    if (root_.width() != width || root_.height() != height) root_.setSize(width, height);

    std::vector<std::string> imports;
    events(imports);
    // Files from all of this turn's events go into one import call.
    if (!imports.empty()) state_.import(imports);
    // Checked before the quit flag is read, so a quit that quitKeepingWork grants at once makes
    // this the last turn.
    if (platform::takeTermination()) {
        platform::diag::log("SIGTERM: the system asked Oxle Zenthary to end");
        state_.quitKeepingWork();
    }
    // A quit granted from here on ends the loop one turn later.
    const bool quit = state_.quitRequested;
    if (state_.perIterationHook) state_.perIterationHook();
    journal();

    const double tickStart = host_.now();
    double tickTime = tickStart;
    // Snapping hides small wake-up errors, so paced ticks advance evenly. With 10.000 scheduled, a
    // tick at 10.003 is given 10.000, while one at 10.006 keeps its own time.
    if (host_.mailbox() && std::abs(scheduled - tickStart) < kSnapSeconds) tickTime = scheduled;
    lastTickTime = tickTime;
    state_.tick(tickTime);
    tickUpdates(state_, root_);
    tickMax = std::max(tickMax, msSince(tickStart, host_.now()));

    state_.renderStep();
    picture();
    // Set to this turn's start, not its end, so the next period includes everything done since.
    previousMark = mark;
    return !quit;
}

// The caller waits until at least a second has passed, so elapsed is never zero in the divisions
// here.
void MainLoop::statistics(double mark) {
    const double elapsed = mark - lastStatistics;
    const core::CompData* comp = state_.project.comp(state_.activeComp);
    // Stands in when there is no active composition or its rate is not positive; 30000/1001 gives
    // 29.97.
    double rate = 30;
    if (comp && comp->frameRate.num > 0 && comp->frameRate.den > 0) {
        rate = static_cast<double>(comp->frameRate.num) / comp->frameRate.den;
    }
    const std::int64_t shown = shownCounter ? shownCounter() : 0;
    // The counter is a running total: going from 100 to 124 in 1.2 seconds is 20 a second.
    const double shownPerSecond = static_cast<double>(shown - lastShown) / elapsed;
    const Preview* preview = state_.preview.get();
    const std::int64_t pictures = preview ? static_cast<std::int64_t>(preview->liveResults) : 0;
    const bool editing = state_.depth > 0;
    const double renderMs = preview ? preview->showMs : 0;
    // Any one of three causes is enough: a long turn, playback falling behind, or slow rendering
    // while a transaction is open. At 24 fps, playback counts as slow below 14.4 pictures a
    // second.
    const bool slow = turnMax > kSlowTurnMs || (state_.playing && shownPerSecond < kSlowShownShare * rate) ||
                      (editing && renderMs > kSlowRenderMs);
    // The home screen is never reported, and the line limit holds for the loop's whole life, not
    // per second.
    if (!state_.home && slowLines < kSlowLineLimit && slow) {
        SlowFacts f;
        f.playing = state_.playing;
        f.editing = editing;
        f.shownPerSecond = shownPerSecond;
        f.compRate = rate;
        f.livePerSecond = static_cast<double>(pictures - lastPictures) / elapsed;
        f.renderMs = renderMs;
        f.cacheMs = preview ? preview->cacheMs : 0;
        f.turnMax = turnMax;
        f.tickMax = tickMax;
        f.paintMax = paintMax;
        f.presentMax = presentMax;
        f.cacheOn = preview && preview->enabled;
        f.autoResolution = state_.autoResolution;
        f.resolution = state_.resolutionLevel;
        f.adaptive = state_.adaptiveResolution;
        // Without a preview or a composition the reported view size stays 1x1.
        if (preview && comp) {
            const render::View view = preview->compView(-1);
            f.viewWidth = std::max(view.width, 1);
            f.viewHeight = std::max(view.height, 1);
        }
        if (comp) {
            for (const core::Layer& layer : comp->layers) {
                // The counts overlap: a light with its 3D switch on and one effect adds to layers,
                // threeD, lights and withEffects.
                ++f.layers;
                f.threeD += layer.threeD ? 1 : 0;
                f.lights += layer.kind == core::LayerKind::Light ? 1 : 0;
                f.shapes3D += layer.kind == core::LayerKind::Primitive ? 1 : 0;
                f.particles += layer.kind == core::LayerKind::Particles ? 1 : 0;
                f.models += layer.kind == core::LayerKind::Model ? 1 : 0;
                f.withEffects += layer.effects.empty() ? 0 : 1;
            }
        }
        const platform::ProcessMemory memory =
            state_.processMemoryHook ? state_.processMemoryHook() : platform::processMemory();
        f.ramMB = static_cast<double>(memory.residentBytes) / kMegabyte;
        f.gpuMB = static_cast<double>(memory.gpuBytes) / kMegabyte;
        f.gpuBudgetMB = static_cast<double>(memory.gpuBudgetBytes) / kMegabyte;
        f.gpuSpilledMB = static_cast<double>(memory.gpuSpilledBytes) / kMegabyte;
        platform::diag::log(slowLine(f));
        ++slowLines;
    }
    // The baselines move on even when no line was logged, so each period measures only itself.
    lastShown = shown;
    lastPictures = pictures;
    lastStatistics = mark;
    turnMax = tickMax = paintMax = presentMax = 0;
}

void MainLoop::handOn() {
    if (pendingPackage.empty() && pendingLayerSet.empty()) return;
    // Turns are counted only while a file is pending, and the count then stays at the limit, so a
    // file set later is handed on at the next turn.
    handOnTurns = std::min(handOnTurns + 1, kHandOnTurn);
    if (handOnTurns < kHandOnTurn) return;
    // Both names are emptied before a hook runs, so each file is handed on once.
    const std::string package = std::exchange(pendingPackage, {});
    const std::string layerSet = std::exchange(pendingLayerSet, {});
    // A file whose hook is not set is dropped.
    if (!package.empty() && state_.installPackageHook) state_.installPackageHook(package);
    if (!layerSet.empty() && state_.layerSetImportHook) state_.layerSetImportHook(layerSet);
}

void MainLoop::openFxMessages() {
    if (!sources.openFxMessages) return;
    for (const oxp::PluginMessage& message : sources.openFxMessages()) {
        platform::diag::log("OFX " + message.plugin + " " + message.level + ": " + message.text);
        // Every message is logged, but one with key 0 that is not an Error is not shown to the
        // user.
        if (message.key != 0 || message.level == "Error") state_.say(shownName(message.plugin) + ": " + message.text);
    }
}

void MainLoop::nativeMessages() {
    if (!sources.nativeMessages) return;
    for (const oxp::PluginMessage& message : sources.nativeMessages()) {
        platform::diag::log("plug-in " + message.plugin + " " + message.level + ": " + message.text);
        // Here the level alone decides, and the user sees only the first line; the log has the
        // full text.
        if (message.level != "Message") state_.say(shownName(message.plugin) + ": " + firstLine(message.text));
    }
}

void MainLoop::rebuiltLibraries(double now) {
    // The first call always looks, whatever the clock says.
    if (looked && now - lastRebuildLook <= kRebuildLookEvery) return;
    looked = true;
    lastRebuildLook = now;
    if (!sources.changedLibraries) return;
    for (const std::string& path : sources.changedLibraries()) {
        // insert reports false for a path already in the set, so a library rebuilt several times
        // is announced once.
        if (announced.insert(path).second) {
            state_.say(fileName(path) + " was built again - restart Oxle Zenthary to load it");
        }
    }
}

void MainLoop::pluginEdits() {
    if (!sources.pluginEdits) return;
    const std::vector<ofx::PluginEdit> edits = sources.pluginEdits();
    if (edits.empty()) return;
    // Targets are gathered first, so no value is set while the project's items and layers are
    // being walked.
    std::vector<std::pair<core::PropertyRef, core::Value>> targets;
    for (const ofx::PluginEdit& edit : edits) {
        for (const core::Item& item : state_.project.items) {
            const auto* comp = std::get_if<core::CompData>(&item.data);
            if (!comp) continue;
            for (const core::Layer& layer : comp->layers) {
                for (const core::EffectInstance& effect : layer.effects) {
                    // The search goes on after a match, so every effect carrying this id receives
                    // the value.
                    if (effect.id == edit.instance) {
                        targets.emplace_back(core::PropertyRef{item.id, layer.id, effect.id, edit.param}, edit.value);
                    }
                }
            }
        }
    }
    // Edits whose effect is no longer in the project leave no targets; returning here avoids
    // opening a transaction with nothing in it.
    if (targets.empty()) return;
    // Into the newest step when it can be re-opened; inside an open
    // transaction the nested one keeps the outer name.
    if (!state_.continueLastTransaction()) state_.beginTransaction("Plug-in Change");
    const core::Time now = state_.time();
    for (auto& [ref, value] : targets) state_.setValue(ref, std::move(value), now);
    // Closes whichever transaction was opened above, the continued or the new one.
    state_.endTransaction();
}

void MainLoop::events(std::vector<std::string>& imports) {
    platform::Event event;
    while (host_.poll(event)) {
        switch (event.kind) {
            case platform::EventKind::Quit: state_.requestQuit(); break;
            case platform::EventKind::Resize:
                host_.pixelSize(&pixelWidth, &pixelHeight);
                host_.configure(pixelWidth, pixelHeight);
                // Skips the rest of the loop body, so a resize does not count as input for the
                // preview.
                continue;
            case platform::EventKind::FileDrop: {
                const std::string& path = event.path;
                // A field under the drop point gets the first chance at the file, whatever its
                // extension.
                if (state_.dropOnField(event.x, event.y, path)) break;
                const bool package = endsWithExtension(path, ".oxlex") || endsWithExtension(path, ".oxp");
                if (endsWithExtension(path, ".oxle")) {
                    state_.openPath(path, std::string());
                } else if (package && state_.installPackageHook) {
                    state_.installPackageHook(path);
                } else if (endsWithExtension(path, ".oxlayers") && state_.layerSetImportHook) {
                    state_.layerSetImportHook(path);
                } else {
                    // Also takes packages and layer sets whose hook is not set.
                    imports.push_back(path);
                }
                break;
            }
            case platform::EventKind::DialogResult:
                if (event.dialogId == kImportDialog) {
                    imports.push_back(event.path);
                } else {
                    state_.onFileChosen(event.dialogId, event.path);
                }
                break;
            case platform::EventKind::FocusGained: state_.requestMissingCheck(false); break;
            default: root_.dispatch(event); break;
        }
        // Runs after the dispatch, so widgets handling the press still see mouseHeld as it was
        // before.
        if (event.kind == platform::EventKind::MouseDown) state_.mouseHeld = true;
        if (event.kind == platform::EventKind::MouseUp) state_.mouseHeld = false;
        if (state_.preview) state_.preview->noteInput(host_.now());
    }
}

void MainLoop::journal() {
    // A smaller serial or another path is taken as a different project: the journal starts afresh,
    // and the counters are taken over so that its existing steps are not logged as new.
    if (state_.changeSerial() < changeSerial || state_.projectPath != projectPath) {
        state_.journalReset();
        stepCount = state_.stepsDone;
        undoCount = state_.stepsUndone;
    }
    projectPath = state_.projectPath;
    changeSerial = state_.changeSerial();
    // While a transaction is open the counters stay behind on purpose, so its step is still
    // noticed in the first turn after it closes.
    if (state_.depth > 0 || (state_.stepsDone == stepCount && state_.stepsUndone == undoCount)) return;
    // One line a turn: when several steps happened, only the newest is named.
    if (state_.stepsDone > stepCount) {
        const std::string name = state_.undoSteps.empty() ? std::string() : state_.undoSteps.back().name;
        platform::diag::log("edit: " + name);
        state_.journalStep(name);
    } else if (state_.stepsUndone > undoCount) {
        // An undone step is the next one to redo, so the redo name tells what was undone.
        const std::string name = state_.redoName();
        if (!name.empty()) {
            platform::diag::log("undo: " + name);
            state_.journalStep("Undo " + name);
        }
    }
    stepCount = state_.stepsDone;
    undoCount = state_.stepsUndone;
}

void MainLoop::picture() {
    TurnImage image;
    // Without an image the turn ends unpainted, unpaced and without afterPresent.
    if (!host_.acquire(image)) return;
    // Emptied only once there is an image to paint, so a turn without one keeps the list that
    // dropped files are matched to.
    state_.dropFields.clear();
    ++state_.paintPass;
    float density = host_.pixelDensity();
    if (!(density > 0)) density = 1;
    const double paintStart = host_.now();
    {
        // The enclosing braces end the canvas before present(), which expects painting to be over.
        ui::Canvas canvas(image.pixels, image.width, image.height, image.rowBytes);
        if (canvas.ok()) root_.paint(canvas.context(), density);
    }
    const double presentStart = host_.now();
    paintMax = std::max(paintMax, msSince(paintStart, presentStart));
    host_.present();
    presentMax = std::max(presentMax, msSince(presentStart, host_.now()));
    // Mailbox presents do not wait for the display, so without this sleep the loop would run as
    // fast as it can.
    if (host_.mailbox()) {
        // 60 Hz gives 16.7 ms; 24 Hz is raised to 30 and gives 33.3 ms.
        const double period = 1.0 / std::max(static_cast<double>(host_.refreshRate()), kLowestRate);
        const double now = host_.now();
        // Normally one period is added: from 10.000 at 60 Hz to 10.0167, leaving 11.7 ms to sleep
        // at 10.005. After a stall until 11.000 the schedule jumps to 10.983, so at most one
        // period is caught up instead of a burst of unpaced turns.
        scheduled = std::max(scheduled + period, now - period);
        const double left = scheduled - now;
        if (left > kSleepAbove) host_.sleep(static_cast<std::int64_t>(left * 1e6));
    }
    if (state_.preview) state_.preview->afterPresent();
}

}  // namespace oxle::app
