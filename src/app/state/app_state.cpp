/*
 * Holds the application's frame arithmetic, its status line and desktop calls, and the turn that
 * drives its background work. tick runs once a turn: it brings the playhead back into range, lets
 * the engines, proxies, autosave and marker analysis advance or deliver their results, closes tabs
 * whose composition is gone, and ends with the preview or the play clock. Frame and time
 * conversions pass through `usable`, so a broken rate acts as 30/1 in all of them. Finished marker
 * work is taken over from its thread only after `done` is seen and the thread joined.
 */
#include "app/state/app_state.h"

#include "analysis/marker_picking.h"
#include "app/state/engines.h"
#include "app/state/exporter.h"
#include "app/state/preview.h"
#include "audio/clip_library.h"
#include "audio/mix_plan.h"
#include "audio/player.h"
#include "core/model/captions.h"
#include "core/model/retime.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/session_log.h"
#include "render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace oxle::app {

std::map<std::string, std::shared_ptr<const audio::MarkerAnalysis>> gMarkerCache;
std::mutex gMarkerCacheMutex;

namespace {

constexpr core::FrameRate kNoCompRate{30, 1};

// Keeps a zero or negative rate out of the conversions, where it would divide by zero or break
// floorDiv's condition that d is positive.
core::FrameRate usable(core::FrameRate rate) { return rate.num > 0 && rate.den > 0 ? rate : kNoCompRate; }

// The products of the conversions are taken in 128 bits, where ticks x rate
// and frames x 705,600,000 x den always fit; only a result beyond the
// 64-bit range is held at its end.
__extension__ typedef __int128 Wide;

std::int64_t heldTo64(Wide v) {
    constexpr Wide kLow = std::numeric_limits<std::int64_t>::min();
    constexpr Wide kHigh = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(v < kLow ? kLow : v > kHigh ? kHigh : v);
}

// Division rounding toward minus infinity; d > 0.
Wide floorDiv(Wide n, Wide d) {
    // C++ division drops the fraction toward zero, so a negative quotient with a remainder needs
    // one less: -7 / 2 gives -3 and becomes -4.
    const Wide q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

// An auto-marker setting of the effect instance at time t, or its default.
double markerSetting(const core::EffectInstance* effect, std::string_view name, double fallback, core::Time t) {
    if (!effect) return fallback;
    const core::Property* property = effect->param(name);
    if (!property) return fallback;
    const core::Value value = property->valueAt(t);
    // Switches become 1 or 0, so finishMarkerJob can read switches and numbers through one
    // function and test a switch with > 0.5.
    if (const bool* b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
    if (const double* d = std::get_if<double>(&value)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return fallback;
}

}  // namespace

std::string displayPath(const std::string& path) { return path; }

// Multiplies before dividing to keep the full precision. At 30/1 frame 1 is 23,520,000 ticks, at
// 30000/1001 it is 23,543,520.
core::Time frameToTime(std::int64_t frame, core::FrameRate rate) {
    rate = usable(rate);
    return core::Time{heldTo64(Wide{frame} * rate.den * core::kTicksPerSecond / rate.num)};
}

// Rounding down makes a frame own every tick up to the next one: at 30/1, tick 23,519,999 is still
// frame 0, and tick -1 is frame -1, not 0.
std::int64_t timeToFrame(core::Time time, core::FrameRate rate) {
    rate = usable(rate);
    return heldTo64(floorDiv(Wide{time.ticks} * rate.num, Wide{rate.den} * core::kTicksPerSecond));
}

std::pair<std::int32_t, std::int32_t> thumbnailSize(std::int32_t width, std::int32_t height) {
    constexpr std::int64_t kWidth = 400;
    constexpr std::int64_t kHeight = 225;
    const std::int64_t w = std::max<std::int64_t>(width, 1);
    const std::int64_t h = std::max<std::int64_t>(height, 1);
    // Rounded half up: (2 x a + b) / (2 x b) is round(a / b) for positive a, b.
    std::int64_t outW = kWidth;
    std::int64_t outH = kHeight;
    // Compares the aspects by cross-multiplying, without fractions. A picture no wider than
    // 400:225 fills the height: 1080 x 1920 becomes 127 x 225. A wider one fills the width: 2000 x
    // 500 becomes 400 x 100.
    if (kHeight * w <= kWidth * h) {
        outW = (2 * kHeight * w + h) / (2 * h);
    } else {
        outH = (2 * kWidth * h + w) / (2 * w);
    }
    // Extreme shapes would round to nothing: 10000 x 1 gives a height of 0, raised to 1 here.
    return {static_cast<std::int32_t>(std::max<std::int64_t>(outW, 1)),
            static_cast<std::int32_t>(std::max<std::int64_t>(outH, 1))};
}

AppState::AppState() : engines_(std::make_unique<Engines>()) {
    audioLibrary = std::make_unique<audio::Library>();
    player = std::make_unique<audio::Player>();
}

AppState::~AppState() {
    // A running analysis writes into its job; it must end before the job goes.
    if (markerJob && markerJob->worker.joinable()) markerJob->worker.join();
}

// ---- Time and frames ----

core::FrameRate AppState::frameRate() const {
    const core::CompData* comp = project.comp(activeComp);
    return comp ? usable(comp->frameRate) : kNoCompRate;
}

std::int64_t AppState::frameCount() const {
    const core::CompData* comp = project.comp(activeComp);
    if (!comp) return 1;
    // At least one frame even for an empty composition, which setFrame and tick rely on: their
    // clamp to frameCount() - 1 needs an upper end of 0 or more.
    return std::max<std::int64_t>(timeToFrame(comp->duration, comp->frameRate), 1);
}

core::Time AppState::time() const { return frameTime(currentFrame); }

core::Time AppState::frameTime(std::int64_t frame) const { return frameToTime(frame, frameRate()); }

void AppState::setFrame(std::int64_t frame) { currentFrame = std::clamp<std::int64_t>(frame, 0, frameCount() - 1); }

std::pair<std::int64_t, std::int64_t> AppState::workFrames() const {
    const core::CompData* comp = project.comp(activeComp);
    if (!comp) return {0, 1};
    const auto [in, out] = core::workArea(*comp);
    const std::int64_t start = timeToFrame(in, comp->frameRate);
    // An in and out point within the same frame still give one frame: both in frame 12 make the
    // range 12 to 13.
    std::int64_t end = std::max(timeToFrame(out, comp->frameRate), start + 1);
    end = std::min(end, frameCount());
    return {start, end};
}

// ---- Status, export and changes ----

void AppState::say(const std::string& text) {
    platform::diag::log("status: " + text);
    statusText = text;
    statusTime = platform::nowSeconds();
}

namespace {

using DesktopService = bool (*)(const std::string& path, std::string* error);

// Hands the path to the service; when it can't take it, says `failed`, the
// path and why.
bool handToDesktop(AppState& state, DesktopService service, const std::string& path, const char* failed) {
    std::string why;
    if (service(path, &why)) return true;
    state.say(failed + path + ": " + why);
    return false;
}

}  // namespace

bool AppState::showFolder(const std::string& folder) {
    return handToDesktop(*this, platform::openFolder, folder, "Can't open the folder ");
}

bool AppState::openFile(const std::string& file) {
    return handToDesktop(*this, platform::openWithDefaultApp, file, "Can't open ");
}

bool AppState::revealFile(const std::string& file) {
    return handToDesktop(*this, platform::revealFile, file, "Can't show ");
}

bool AppState::openWebPage(const std::string& address) {
    return handToDesktop(*this, platform::openUrl, address, "Can't open ");
}

bool AppState::rendering() const { return exporter && exporter->running(); }

// Compares serials and not contents, so a change counts as unsaved work until savedSerial catches
// up with it.
bool AppState::unsaved() const { return changeSerial() != savedSerial; }

void AppState::applyMonitorVolume() {
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (player) player->setGain(muted ? 0.0f : volume * volume);
}

void AppState::setEngines(std::unique_ptr<Engines> engines) {
    // engines_ is set from the constructor on and null is replaced here, so tick and engines() can
    // use it without a test.
    engines_ = engines ? std::move(engines) : std::make_unique<Engines>();
}

// ---- The turn ----

void AppState::tick(double now) {
    playhead = time();
    // The composition may have been shortened, or another one activated, since the last turn.
    if (currentFrame >= frameCount()) currentFrame = std::clamp<std::int64_t>(currentFrame, 0, frameCount() - 1);
    tickScrubAudio();

    engines_->tickMaskTrack();
    tickProxies();
    engines_->tickAiFrames();
    engines_->tickAutoCut();
    checkMissingFootage();

    if (!notice.empty()) {
        // The text is taken out before it is said, and the explicit clear is needed because a
        // moved-from string may hold anything. Each notice is thus said once.
        const std::string text = std::move(notice);
        notice.clear();
        say(text);
    }

    engines_->tickTrack();

    // The autosave timer runs only while there is something to save; it is
    // held, not restarted, while a gesture, an export or the start page
    // keeps the project from being written.
    if (autosaveTimerStart == 0) autosaveTimerStart = now;
    if (autosave && !home && !projectPath.empty() && !rendering() && depth < 1) {
        if (changeSerial() == autosaveSerial) {
            // While nothing has changed the start keeps moving along, so the wait counts from
            // about the first change: with 5 minutes set, an edit at second 100 is saved at about
            // second 400.
            autosaveTimerStart = now;
        } else if (now - autosaveTimerStart >= autosaveMinutes * 60.0) {
            autosaveSnapshot(now);
        }
    }

    finishMarkerJob();

    engines_->tickVoiceover();
    engines_->tickCaptions();

    // A copy, because closeComp erases from openTabs while this loop runs.
    const std::vector<core::ObjectId> tabs = openTabs;
    for (const core::ObjectId comp : tabs) {
        if (!project.comp(comp)) closeComp(comp);
    }

    if (preview) preview->keepRenderThreadGoing();
    if (preview && preview->enabled) {
        // An enabled preview takes over here, and the plain play clock is left out for this turn.
        preview->tick(now);
        return;
    }
    tickPlayClock(now);
}

// Takes over a finished analysis: the hits are picked with the effect's present settings, turned
// into markers on the layer's composition and counted for the status line. Returns at once while
// the worker is still running.
void AppState::finishMarkerJob() {
    if (!markerJob || !markerJob->done.load(std::memory_order_acquire)) return;
    // Emptying markerJob first means that no return below leaves a finished job behind to be
    // handled again.
    const std::shared_ptr<MarkerJob> job = std::move(markerJob);
    markerJob.reset();
    if (job->worker.joinable()) job->worker.join();
    if (!job->analysis) {
        say("Auto Marker: " + job->error);
        return;
    }
    const core::Layer* layer = project.layer(job->comp, job->layer);
    // The layer was deleted during the analysis, so there is nothing to mark and nothing is said.
    if (!layer) return;

    const core::Time now = time();
    const core::EffectInstance* effect = core::soundAiEffect(*layer, "oxle.autoMarker", job->effect, false);
    // Indexed by hit kind, 1 to 6; slot 0 stays off.
    std::array<bool, 7> kinds{};
    kinds[1] = markerSetting(effect, "markers.kick", 1, now) > 0.5;
    kinds[2] = markerSetting(effect, "markers.snare", 1, now) > 0.5;
    kinds[3] = markerSetting(effect, "markers.hihat", 0, now) > 0.5;
    kinds[4] = markerSetting(effect, "markers.bass", 0, now) > 0.5;
    kinds[5] = markerSetting(effect, "markers.beats", 0, now) > 0.5;
    kinds[6] = markerSetting(effect, "markers.drops", 1, now) > 0.5;
    const double sensitivity = markerSetting(effect, "markers.sensitivity", 50, now);
    const double spacing = markerSetting(effect, "markers.spacing", 4, now);

    const core::CompData* comp = project.comp(job->comp);
    double fps = 30;
    if (comp && comp->frameRate.den != 0) {
        fps = static_cast<double>(comp->frameRate.num) / static_cast<double>(comp->frameRate.den);
    }
    // Held at 1 or more because it divides the spacing on the next line, which turns frames into
    // seconds: 4 frames at 30 a second are about 0.13 s. The sensitivity goes from 0..100 to 0..1.
    fps = std::max(fps, 1.0);
    const std::vector<audio::Hit> hits = audio::pickMarkers(*job->analysis, kinds, sensitivity / 100, spacing / fps);

    std::vector<core::Marker> markers;
    for (const audio::Hit& hit : hits) {
        if (!comp || hit.kind < 1 || hit.kind > 6) continue;
        // Hits are in the sound's own time. One that has no composition time on this layer, or
        // falls past the composition's end, is left out.
        const std::optional<core::Time> at = core::compTimeOfSource(project, *layer, hit.time);
        if (!at || at->ticks > comp->duration.ticks) continue;
        // Moved back to the start of the frame it falls in, so that markers sit exactly on frames.
        const core::Time snapped = frameToTime(timeToFrame(*at, comp->frameRate), comp->frameRate);
        markers.push_back(core::Marker{snapped, audio::markerKindColor(hit.kind), job->layer, hit.kind});
    }
    // Also called with an empty list, so a run that finds nothing doesn't skip the replacement.
    replaceAutoMarkers(job->comp, job->layer, std::move(markers));
    // What was placed: one marker a frame stays, and a marker placed by hand
    // keeps its frame.
    std::array<std::int64_t, 7> counts{};
    bool found = false;
    // Looked up again after the edit, and counted from the markers really there instead of from
    // the hits.
    if (const core::CompData* placed = project.comp(job->comp)) {
        for (const core::Marker& m : placed->markers) {
            if (m.source != job->layer || m.kind < 1 || m.kind > 6) continue;
            ++counts[static_cast<std::size_t>(m.kind)];
            found = true;
        }
    }
    if (!found) {
        say("Auto Marker: nothing found with these settings");
        return;
    }
    std::string text;
    for (std::int32_t kind = 1; kind <= 6; ++kind) {
        const std::int64_t count = counts[static_cast<std::size_t>(kind)];
        if (count == 0) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + audio::markerKindName(kind);
    }
    // Rounded to a whole number, so 127.6 shows as 128; a tempo of 0 or less is left out.
    if (job->analysis->bpm > 0) text += " (" + std::to_string(std::llround(job->analysis->bpm)) + " BPM)";
    say("Auto Marker: " + text);
}

// ---- Tabs ----

void AppState::closeComp(core::ObjectId comp) {
    const auto it = std::find(openTabs.begin(), openTabs.end(), comp);
    if (it == openTabs.end()) return;
    // The position has to be noted before the erase, which makes the iterator useless.
    const std::size_t index = static_cast<std::size_t>(it - openTabs.begin());
    openTabs.erase(it);
    std::erase(parentComps, comp);
    // Closing a tab in the background leaves the active composition and the playback alone.
    if (comp != activeComp) return;
    if (openTabs.empty()) {
        playing = false;
        activeComp = {};
        focusedLayer = {};
        return;
    }
    // The tab that moved into its place, or the last one, opened afresh.
    openComp(openTabs[std::min(index, openTabs.size() - 1)], false, core::Time{});
}

}  // namespace oxle::app
