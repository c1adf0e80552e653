// The preview's pictures and playback: the shown picture of the current
// frame from the RAM cache, the disk cache or a show job (coarser while the
// user drags), live pictures of the viewer's own view, rendering ahead,
// frame-cache playback on the sound or wall clock, the runs of cached frames
// and the status the viewer shows.
#include "app/state/app_state.h"
#include "app/state/engines.h"
#include "app/state/play_clock.h"
#include "app/state/preview.h"

#include "audio/player.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_hash.h"
#include "gpu/textures.h"
#include "platform/clock.h"
#include "platform/session_log.h"
#include "render/cache/preview_range.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <thread>

namespace oxle::app {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kLiveSeed = 0x9e3779b97f4a7c15ULL;
// Render time in milliseconds that adaptiveResolution aims to stay within while the user drags.
constexpr double kTargetMs = 25;
constexpr double kResubmitSeconds = 0.15;
// Only when the average render is shorter than this does the UI thread wait for a result in the
// same turn.
constexpr double kWaitBelowMs = 12;
constexpr int kDiskWaits = 20;
constexpr int kResultWaits = 3;
constexpr double kAwaitLimit = 5;
constexpr double kWatchdogInterval = 2;
constexpr double kWatchdogAge = 15;
// In seconds, like now(): cacheAhead gives up stepping over cached frames after 4 ms.
constexpr double kScanStop = 0.004;
constexpr std::uint64_t kScanDiskRequests = 12;
constexpr std::uint64_t kPlaybackGiB = std::uint64_t{1} << 30;

// Half as long again as the average plus a margin, capped at 14 ms: a 4 ms render is given 7 ms.
double resultWaitMs(double ms) { return std::min(14.0, 1.5 * ms + 1); }

// Works on the bit pattern, so even the smallest change of a value changes the hash.
std::uint64_t mixBits(std::uint64_t value, double x) { return (value ^ std::bit_cast<std::uint64_t>(x)) * kFnvPrime; }

// Fills what every job needs. Callers add `keepCopy`, or `live` with its frame number and
// placement, before handing it over.
render::RenderThread::Job makeJob(std::uint64_t id, const render::FrameKey& key, core::SceneFrame scene,
                                  const render::View& view) {
    render::RenderThread::Job job;
    job.request = id;
    job.key = key;
    job.scene = std::move(scene);
    job.view = view;
    return job;
}

}  // namespace

// Everything timed against clockStart, awaitSince or lastInput has to come from this one clock, or
// the differences mean nothing.
double Preview::now() const {
    if (hooks_.clock) return hooks_.clock();
    return app.clockNow();
}

// ---- Shown pictures ----

bool Preview::showCached(const render::FrameKey& wanted) {
    if (!app.gpu) return false;
    const std::shared_ptr<const render::CachedFrame> frame = frames.find(wanted);
    if (!frame) return false;
    // The old texture may still be in the picture on screen, so it waits in the retired list until
    // afterPresent.
    if (shownTexture) retiredTextures.push_back(std::move(shownTexture));
    // From here the picture comes from the RAM frame and no longer from a render thread texture.
    shownTexture = {};
    shownImage = uploadFrame(frame);
    shownKey = wanted;
    shownScale = compView(-1).resolution;
    shownComplete = true;
    return true;
}

// To be called once the frame is presented, when nothing drawn still reads the retired textures.
// Without a render thread they are simply released.
void Preview::afterPresent() {
    for (gpu::Texture& texture : retiredTextures) {
        if (renderThread) renderThread->recycle(std::move(texture));
    }
    retiredTextures.clear();
}

// Goes from the base level towards coarser ones until the estimated render time fits kTargetMs. It
// needs a drag or an open `depth`, and a measured msPerMegapixel; otherwise the base level stands.
std::int32_t Preview::adaptiveResolution(std::int32_t level, double pixels) const {
    const std::int32_t base = std::clamp(level, 0, 3);
    if (!app.adaptiveResolution || !(app.mouseHeld || app.depth > 0) || msPerMegapixel <= 0) return base;
    // Base 0 tries levels 0, 1 and 2, base 2 tries only itself, and base 3 tries none; when
    // nothing fits the answer is 3.
    for (std::int32_t candidate = base; candidate <= base + 2 && candidate < 3; ++candidate) {
        const double ratio = compView(candidate).resolution / compView(base).resolution;
        // The ratio is squared because cost follows area: at 10 ms per megapixel, 8 megapixels
        // take 80 ms, and a candidate at half the resolution takes 20 ms, which fits.
        if (msPerMegapixel * pixels * ratio * ratio / 1'000'000.0 <= kTargetMs) return candidate;
    }
    return 3;
}

// Tries the sources from cheapest to dearest: the picture already shown, RAM, disk, then a show
// job. If none answers in time, the last shown picture is returned, which can belong to another
// frame or be null.
gpu::Image Preview::image(const core::SceneFrame& scene) {
    const std::int64_t f = app.currentFrame;
    // Has to precede the write to hashMemo below, or a stale memo would be emptied together with
    // the fresh hash.
    checkMemo();
    const std::uint64_t h = core::frameHash(scene);
    hashMemo[f] = h;
    const render::FrameKey wanted = key(f, h);
    // Takes in finished renders first, so a picture that has just arrived isn't requested again.
    collect(now());
    if (shownImage && shownKey == wanted && shownComplete) return shownImage;
    if (showCached(wanted)) return shownImage;
    if (!renderThread) return shownImage;

    // showCached also fails without a GPU context while the frame is in RAM; the disk isn't asked
    // in that case.
    if (disk && !frames.contains(wanted)) {
        const std::uint64_t s = diskSalt();
        if (disk->requested(wanted, s) || disk->request(wanted, s)) {
            // Blocks for about 40 ms at most, in steps of 2 ms, leaving early once the frame is in
            // RAM or the load is no longer pending.
            for (int wait = 0; wait < kDiskWaits; ++wait) {
                if (frames.contains(wanted) || !disk->requested(wanted, s)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                collectDisk();
            }
            // The load may have finished after the last collection in the loop, so it is collected
            // once more before deciding.
            collectDisk();
            if (showCached(wanted)) return shownImage;
            if (disk->requested(wanted, s)) return shownImage;  // there on a later request
        }
    }

    // During one drag a frame is shown coarse the first time and at the full
    // level when the playhead comes back to it.
    const std::int32_t base = std::clamp(app.resolutionLevel, 0, 3);
    const render::View baseView = compView(base);
    const auto serial = static_cast<std::int64_t>(app.changeSerial());
    // The record of coarse frames is valid for one drag over an unchanged project; releasing the
    // mouse or an edit starts it afresh.
    if (!app.mouseHeld || coarseSerial != serial) {
        coarseShown.clear();
        coarsePending = -1;
        coarseSerial = serial;
    }
    std::int32_t level = adaptiveResolution(base, double(baseView.width) * double(baseView.height));
    if (level != app.resolutionLevel && app.depth == 0) {
        // A frame counts as seen coarse only once another is asked for. With a coarse level in
        // force, dragging over 10, 10, 11, 10 gives coarse, coarse, coarse, full.
        if (f != coarsePending && coarsePending >= 0) coarseShown.insert(coarsePending);
        if (coarseShown.contains(f)) {
            level = app.resolutionLevel;
            coarsePending = -1;
        } else {
            coarsePending = f;
        }
    }

    // The coarse key differs from `wanted` in its level only, so a coarse picture can't be
    // mistaken for the full one.
    const render::FrameKey target =
        level == app.resolutionLevel ? wanted : render::FrameKey{app.activeComp.value, level, f, wanted.hash};
    if (target != wanted && shownImage && shownKey == target && shownComplete) return shownImage;

    const double t = now();
    // The target is on screen but incomplete, so it is rendered again, at intervals of
    // kResubmitSeconds and with no other show job outstanding.
    const bool refine = shownKey == target && !shownComplete;
    const auto [showPending, cachePending] = renderThread->outstanding(target);
    // A pending show or cache job for this key will answer anyway, so no second one is sent.
    if (!showPending && !cachePending &&
        (!refine || (!renderThread->showOutstanding() && t - lastRefineJob >= kResubmitSeconds))) {
        if (refine) lastRefineJob = t;
        render::RenderThread::Job job = makeJob(nextJobId++, target, scene, compView(level));
        // Only the picture at the full level may enter the RAM cache, and only while there is room
        // for it.
        job.keepCopy = target == wanted && keepable();
        renderThread->show(std::move(job));
    }

    // Asked again because a show job may just have been sent. If only a cache job will answer, its
    // own average time sets the wait.
    const auto [showNow, cacheNow] = renderThread->outstanding(target);
    const double ms = cacheNow && !showNow ? cacheMs : showMs;
    // With fast renders a short wait shows the right frame in this turn instead of the next. At 4
    // ms that is up to three waits of 7 ms.
    if (ms < kWaitBelowMs) {
        for (int wait = 0; wait < kResultWaits; ++wait) {
            const auto [s, c] = renderThread->outstanding(target);
            if (!s && !c) break;
            if (!renderThread->waitResult(resultWaitMs(ms))) break;
            collect(now());
        }
    }
    if (shownImage && shownKey == wanted) return shownImage;
    // A show job has set the shown picture itself, while a cache job's result lies in RAM and
    // still has to be fetched from there.
    showCached(wanted);
    return shownImage;
}

// ---- Live pictures ----

Preview::LiveResult Preview::liveImage(const core::SceneFrame& scene, const render::View& view, double zoom,
                                       double panX, double panY, double renderScale) {
    if (!renderThread) return {liveShown, liveInfo};
    warmAhead(app.currentFrame);

    // The request hash covers everything that changes the picture: scene, zoom, pan, scale, view
    // size, background and proxies. An equal hash means the picture at hand can be reused.
    std::uint64_t request = (core::frameHash(scene) ^ std::bit_cast<std::uint64_t>(zoom) ^ kLiveSeed) * kFnvPrime;
    for (const double value : {panX, panY, renderScale, double(view.width), double(view.height),
                               view.drawBackground ? 1.0 : 0.0, view.useProxies ? 1.0 : 0.0}) {
        request = mixBits(request, value);
    }
    // Keeps the hash from being 0, the initial value of liveHash and liveRequest.
    request |= 1;

    const double t = now();
    collect(t);
    // Sends the request hash in the key's frame field; collect copies it to liveHash, which is how
    // an answer is matched to its question.
    const auto send = [&] {
        render::RenderThread::Job job =
            makeJob(nextJobId++,
                    render::FrameKey{app.activeComp.value, app.resolutionLevel, static_cast<std::int64_t>(request), 0},
                    scene, view);
        job.live = true;
        job.frameNumber = app.currentFrame;
        job.placement = {zoom, panX, panY, renderScale};
        renderThread->show(std::move(job));
        liveRequest = request;
        lastLiveJob = t;
    };
    const auto answer = [&] {
        LiveResult result{liveShown, liveInfo};
        // Frames with the same content share a hash: if frame 20 looks like frame 10, the picture
        // made for 10 is reported as 20.
        if (liveHash == request) result.info.frame = app.currentFrame;
        return result;
    };

    if (request == liveHash && liveShown) {
        // An incomplete picture is asked for again, never more often than this.
        if (!liveInfo.complete && !renderThread->showOutstanding() && t - lastLiveJob >= kResubmitSeconds) send();
        return answer();
    }
    // The same request is sent again only when no show job is outstanding any more; otherwise its
    // answer is still to come.
    if (request != liveRequest || !renderThread->showOutstanding()) send();
    // Ends as soon as the wanted picture is in. When renders are slow the previous picture is
    // returned at once.
    for (int wait = 0; wait < kResultWaits && liveHash != request && showMs < kWaitBelowMs; ++wait) {
        if (!renderThread->waitResult(resultWaitMs(showMs))) break;
        collect(now());
    }
    return answer();
}

// Keeps the times of the last second, from which status works out the live frame rate.
void Preview::noteLiveFrameShown(double time) {
    liveFrameTimes.push_back(time);
    while (!liveFrameTimes.empty() && liveFrameTimes.front() < time - 1) liveFrameTimes.pop_front();
}

Preview::Status Preview::status() const {
    Status s;
    const double t = now();
    if (enabled && app.playing) {
        if (prerolling) {
            s.code = 1;
            s.progress = static_cast<float>(cachedFraction);
            return s;
        }
        // A stall marks playback as below real time for one second.
        s.code = t - lastStall < 1 ? 3 : 2;
        if (frameTimes.size() >= 2) {
            const double span = frameTimes.back() - frameTimes.front();
            // Counts intervals, not frames: 25 times spread over 0.96 s are 24 intervals, so 25
            // fps.
            s.fps = span > 0 ? double(frameTimes.size() - 1) / span : 0;
        }
        return s;
    }
    if (enabled) {
        // Code 4 needs a cache result within the last half second; it fades by itself when
        // rendering ahead stops.
        s.code = cachedFraction >= 1 ? 5 : (t - lastIdleResult < 0.5 ? 4 : 0);
        s.progress = static_cast<float>(cachedFraction);
        return s;
    }
    if (app.playing && liveFrameTimes.size() >= 2) {
        const core::FrameRate rate = app.frameRate();
        const double r = double(rate.num) / double(rate.den);
        // Measured up to now once nothing came for two frame durations, so the figure falls.
        const double end = t - liveFrameTimes.back() < 2 / std::max(r, 1.0) ? liveFrameTimes.back() : t;
        const double span = end - liveFrameTimes.front();
        s.fps = span > 0 ? double(liveFrameTimes.size() - 1) / span : 0;
        // Allows 5 percent of jitter: at 30 fps, 28.5 still counts as real time.
        s.code = s.fps >= 0.95 * r ? 2 : 3;
    }
    return s;
}

// ---- Rendering ahead ----

std::uint64_t Preview::cacheAhead(std::int64_t from, std::uint64_t most, bool force) {
    if (!renderThread || !app.project.comp(app.activeComp)) return 0;
    // After an edit the queued jobs would render outdated content, and a render that failed before
    // may now succeed, so both are dropped.
    if (app.changeSerial() != cacheAheadSerial) {
        cacheAheadSerial = app.changeSerial();
        renderThread->dropQueued();
        failedKeys.clear();
    }
    if (renderThread->cacheOutstanding() >= most || app.depth > 0 || !keepable()) return 0;

    const auto [a, b] = app.playing ? FrameRange{playStart, playEnd} : range();
    const std::int64_t n = std::max<std::int64_t>(1, b - a);
    const render::View view = compView(-1);
    const std::uint64_t frameBytes = 4 * std::uint64_t(view.width) * std::uint64_t(view.height);
    const std::uint64_t s = disk ? diskSalt() : 0;
    const double t0 = now();
    std::uint64_t diskRequests = 0;
    std::uint64_t queued = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        // The remainder of a negative number is negative in C++, hence the second modulo. With a =
        // 10, n = 5 and from = 8, (-2) % 5 is -2, plus 5 is 3, giving frame 13.
        const std::int64_t frame = a + ((from - a + i) % n + n) % n;
        if (renderThread->cacheOutstanding() >= most) break;
        if (cached(frame)) {
            // The time is checked on cached frames, so a long cached stretch can't hold up the UI
            // thread.
            if (now() - t0 > kScanStop) break;
            continue;
        }
        const render::FrameKey k = key(frame, hashOf(frame));
        const auto [showPending, cachePending] = renderThread->outstanding(k);
        if (showPending || cachePending) continue;
        // Loading is preferred to rendering, for up to kScanDiskRequests frames a scan. Frames
        // asked for aren't in frames.used() yet, so the budget test adds them.
        if (disk && diskRequests < kScanDiskRequests &&
            (force || frames.used() + (diskRequests + 1) * frameBytes <= frames.budget()) &&
            (disk->requested(k, s) || disk->request(k, s))) {
            ++diskRequests;
            continue;
        }
        // Reached when the limits above kept the frame out: a load still pending will deliver it,
        // so it isn't rendered as well.
        if (disk && disk->requested(k, s)) continue;
        // An incomplete render is retried after a second at the earliest, so that one frame can't
        // occupy the render thread continuously.
        if (const auto failed = failedKeys.find(k);
            failed != failedKeys.end() && now() - failed->second.time < 1 && failed->second.flag == 0) {
            continue;
        }
        // Reserves room for the jobs already outstanding as well as this one. It ends the scan,
        // since every later frame costs the same.
        if (!force && frames.used() + frameBytes * (renderThread->cacheOutstanding() + 1) > frames.budget()) break;

        core::SceneFrame scene = core::evaluate(app.project, app.activeComp, app.frameTime(frame));
        app.showRigAtRest(scene);
        render::RenderThread::Job job = makeJob(nextJobId++, k, std::move(scene), view);
        job.keepCopy = true;
        renderThread->queue(std::move(job));
        // Lets the render thread know early which videos this stretch needs.
        warmAhead(frame);
        ++queued;
    }
    return queued;
}

// ---- Playback ----

void Preview::start() {
    if (!app.project.comp(app.activeComp)) return;
    // Kept so that tick can tell when the work area is changed during playback.
    std::tie(workSeenStart, workSeenEnd) = app.workFrames();
    const render::PreviewRange r = render::previewRange(workSeenStart, workSeenEnd, app.currentFrame, app.frameCount());
    playStart = r.start;
    playEnd = r.end;
    if (app.currentFrame < playStart) app.currentFrame = playStart;
    else if (app.currentFrame >= playEnd) app.currentFrame = playEnd - 1;

    app.playing = true;
    clockStart = now();
    clockFrames = 0;
    singleStep = false;
    frameTimes.clear();
    lastStall = -10;
    // When the cache is to be filled first, tick starts the sound once that is done.
    prerolling = cacheBeforePlayback && cachedFraction < 1;
    if (!prerolling) startAudio();

    // What follows only informs the user; playback has already begun.
    if (frames.budget() == 0) return;
    const render::View view = compView(-1);
    // Four bytes a pixel, in double to avoid overflow: 300 frames of 1920x1080 need 2,488,320,000
    // bytes, shown as 2.3 GB.
    const double needs = double(view.width) * double(playEnd - playStart) * double(view.height) * 4;
    if (needs <= 0.95 * double(frames.budget())) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "The work area needs %.1f GB at this resolution, %.1f GB of RAM are free for it: shorten it or "
                  "use a lower resolution",
                  needs / double(kPlaybackGiB), double(frames.budget()) / double(kPlaybackGiB));
    app.say(text);
}

void Preview::stop() {
    app.playing = false;
    prerolling = false;
    if (app.player) app.player->stop();
}

void Preview::startAudio() {
    // Returning while sound plays is what lets tick call this every turn.
    if (!app.player || !app.player->hasOutput() || !app.project.comp(app.activeComp) || app.player->playing()) return;
    // Marks the plan as current, so tick replaces it only after a later change.
    app.playPlanSerial = app.changeSerial();
    app.player->start(activeMixPlan(app), core::toSeconds(app.time()), frameSeconds(app, playStart),
                      frameSeconds(app, playEnd));
}

// Housekeeping comes first, in either state, so the decisions below see the current budget and the
// latest results. Then the turn goes one way: idle caching, filling before playback, waiting for a
// frame, or advancing.
void Preview::tick(double t) {
    const std::int64_t before = app.currentFrame;
    updateBudget(t);
    ensureDisk();
    collect(t);
    if (renderThread && t - watchdogTime > kWatchdogInterval) {
        watchdogTime = t;
        const render::RenderThread::Oldest oldest = renderThread->oldest();
        // A job is reported once, by its `seq`, though the check runs every two seconds.
        if (oldest.age > kWatchdogAge && oldest.seq != watchdogReported) {
            watchdogReported = oldest.seq;
            platform::diag::log(std::string("render thread: ") + (oldest.show ? "viewer" : "cache") +
                                " job for frame " + std::to_string(oldest.key.frame) + " unanswered for " +
                                std::to_string(static_cast<std::int64_t>(oldest.age)) + " s");
        }
    }
    if (!app.project.comp(app.activeComp)) return;
    const bool sounding = app.player && app.player->playing();

    if (!app.playing) {
        prerolling = false;
        awaitedFrame = -1;
        if (sounding) app.player->stop();
        // Rendering ahead waits for half a second without input and for other heavy work to
        // finish. Two jobs at most are outstanding, so a show job isn't held up by a long queue.
        if (cacheIdle && t - lastInput > 0.5 && app.depth == 0 && !app.rendering() &&
            !app.engines().aiFramesRunning()) {
            cacheAhead(app.currentFrame, 2, false);
        } else if (renderThread && (t - lastInput <= 0.5 || app.depth > 0)) {
            // The user is active again: queued cache jobs are given up in favour of the picture
            // wanted now.
            renderThread->dropQueued();
        }
        updateRuns(3);
        return;
    }

    const auto work = app.workFrames();
    if (work.first != workSeenStart || work.second != workSeenEnd) {
        std::tie(workSeenStart, workSeenEnd) = work;
        const render::FollowedWorkArea followed =
            render::followWorkArea(work.first, work.second, app.currentFrame, app.frameCount());
        playStart = followed.start;
        playEnd = followed.end;
        // The playhead had to move, so the clock restarts here; otherwise the time elapsed so far
        // would be applied to the new position.
        if (followed.frame != app.currentFrame) {
            app.currentFrame = followed.frame;
            clockStart = t;
            clockFrames = 0;
        }
        if (sounding) app.player->setLoop(frameSeconds(app, playStart), frameSeconds(app, playEnd));
    }

    if (prerolling) {
        cacheAhead(playStart, 3, false);
        updateRuns(30);
        const core::CompData* comp = app.project.comp(app.activeComp);
        // The composition's full size, whatever the level in use.
        const std::uint64_t fullFrame = 4 * std::uint64_t(comp->width) * std::uint64_t(comp->height);
        // Running out of RAM ends the filling too, or a range larger than the budget would never
        // start to play. The clock restarts so that the time spent filling isn't skipped over.
        if (cachedFraction >= 1 || frames.used() + fullFrame > frames.budget()) {
            prerolling = false;
            clockStart = t;
            clockFrames = 0;
            startAudio();
        }
        return;
    }

    // Playback stands at a frame that wasn't cached. It goes on when the frame is in RAM or shown,
    // when no job will deliver it, or after kAwaitLimit seconds.
    if (awaitedFrame >= 0) {
        const render::FrameKey awaited = key(awaitedFrame, hashOf(awaitedFrame));
        bool ends = frames.contains(awaited) || (shownImage && shownKey == awaited);
        if (!ends && renderThread && !renderThread->showOutstanding()) {
            const auto [showPending, cachePending] = renderThread->outstanding(awaited);
            ends = !showPending && !cachePending;  // nothing will render it
        }
        if (!ends) {
            if (t - awaitSince <= kAwaitLimit) {
                updateRuns(2);
                return;
            }
            platform::diag::log("preview: frame " + std::to_string(awaitedFrame) +
                                " not rendered after 5 s, playback goes on");
        }
        awaitedFrame = -1;
        // The time spent waiting is discarded, and singleStep holds the next advance to one frame,
        // so playback doesn't jump to catch up.
        clockStart = t;
        clockFrames = 0;
        singleStep = true;
        lastStall = t;
    }

    const core::FrameRate rate = app.frameRate();
    // While sound plays it is the master clock and the picture follows it; the wall clock is used
    // only without sound.
    if (sounding) {
        if (app.changeSerial() != app.playPlanSerial) {
            app.playPlanSerial = app.changeSerial();
            app.player->setPlan(activeMixPlan(app));
        }
        // The position is read a little after the turn began, so the difference is taken off to
        // get the sound's time at `t`.
        const double soundTime = app.player->position() + t - now();
        app.currentFrame = render::soundClockFrame(app.currentFrame, soundFrame(soundTime, rate), playStart, playEnd);
    } else {
        // Frames due since clockStart less those already advanced: at 25 fps, 0.21 s make 5
        // frames, and with 3 done k is 2.
        std::int64_t k =
            static_cast<std::int64_t>(std::floor((t - clockStart) * double(rate.num) / double(rate.den))) - clockFrames;
        if (singleStep) k = std::min<std::int64_t>(k, 1);
        if (k >= 1) {
            // Given a test for cached frames, the step says where to go and whether it stopped at
            // a frame that has to be awaited.
            const render::PlaybackStep step = render::advancePlayback(
                app.currentFrame, k, playStart, playEnd, [this](std::int64_t frame) { return cached(frame); });
            app.currentFrame = step.frame;
            if (step.stopped) {
                awaitedFrame = step.frame;
                awaitSince = t;
                clockStart = t;
                lastStall = t;
                clockFrames = 0;
                singleStep = true;
            } else if (singleStep) {
                // The first frame after a stall is done; normal pace is counted from this moment.
                clockStart = t;
                clockFrames = 0;
                singleStep = false;
            } else {
                // Adds the frames due, not the distance moved, so a wrap at the range's end
                // doesn't upset the count.
                clockFrames += k;
            }
        }
    }

    if (app.currentFrame != before) {
        frameTimes.push_back(t);
        while (!frameTimes.empty() && frameTimes.front() < t - 1) frameTimes.pop_front();
    }
    // Forced, so that playback keeps asking for the next frames even when the RAM budget is used
    // up.
    cacheAhead(app.currentFrame + 1, 2, true);
    updateRuns(2);
    startAudio();
}

// ---- Cached runs ----

void Preview::updateRuns(double budgetMs) {
    const std::uint64_t comp = app.activeComp.value;
    const std::int32_t level = app.resolutionLevel;
    // Earlier answers hold for one composition at one level only.
    if (runsComp != comp || runsLevel != level) {
        runsComp = comp;
        runsLevel = level;
        ramFrames.clear();
    }
    // Must run before hashMemo.contains is consulted, or hashes from before an edit would count as
    // current.
    checkMemo();
    const double t0 = now();
    const auto withinBudget = [&] { return (now() - t0) * 1000.0 < budgetMs; };
    const std::int64_t count = app.frameCount();
    std::vector<char> flags(static_cast<std::size_t>(count), 0);

    // Frames past the budget keep the previous answer.
    const auto previouslyHeld = [this](std::int64_t p) {
        // The binary search relies on ramFrames being in ascending order of frame.
        const auto it =
            std::lower_bound(ramFrames.begin(), ramFrames.end(), std::pair<std::int64_t, std::int64_t>{p, 0},
                             [](const auto& x, const auto& y) { return x.first < y.first; });
        return it != ramFrames.end() && it->first == p;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> held;
    const std::vector<std::pair<std::int64_t, std::uint64_t>> entries = frames.framesOf(comp, level);
    for (std::size_t i = 0; i < entries.size();) {
        const std::int64_t p = entries[i].first;
        std::size_t j = i;
        while (j < entries.size() && entries[j].first == p) ++j;
        if (p >= 0 && p < count) {
            bool flag = false;
            // A memoised hash costs next to nothing and is used even past the budget.
            if (hashMemo.contains(p) || withinBudget()) {
                const std::uint64_t wanted = key(p, hashOf(p)).hash;
                // One frame can have several entries from different states of the project; it
                // counts as held if one of them has the current hash.
                for (std::size_t e = i; e < j; ++e) flag = flag || entries[e].second == wanted;
            } else {
                flag = previouslyHeld(p);
            }
            if (flag) {
                flags[static_cast<std::size_t>(p)] = 1;
                held.emplace_back(p, 1);
            }
        }
        i = j;
    }
    ramFrames = std::move(held);

    diskRuns.clear();
    if (disk) {
        for (const auto& [p, hash] : disk->framesOf(comp, level, diskSalt())) {
            // Frames already in RAM are left out, so the disk runs don't overlap the RAM runs.
            if (p < 0 || p >= count || flags[static_cast<std::size_t>(p)]) continue;
            if (!hashMemo.contains(p) && !withinBudget()) continue;
            if (hash != key(p, hashOf(p)).hash) continue;
            if (!diskRuns.empty() && diskRuns.back().second == p) ++diskRuns.back().second;
            else diskRuns.emplace_back(p, p + 1);
        }
    }

    ramRuns.clear();
    // Joins neighbouring frames into half-open runs: frames 3, 4, 5 and 9 become [3, 6) and [9,
    // 10).
    for (std::int64_t p = 0; p < count; ++p) {
        if (!flags[static_cast<std::size_t>(p)]) continue;
        if (!ramRuns.empty() && ramRuns.back().second == p) ++ramRuns.back().second;
        else ramRuns.emplace_back(p, p + 1);
    }

    const auto [a, b] = app.playing ? FrameRange{playStart, playEnd} : range();
    // An empty range counts as not cached and avoids a division by zero.
    if (b <= a) {
        cachedFraction = 0;
        return;
    }
    std::int64_t flagged = 0;
    // Counts frames in RAM only, those on disk not included. The whole range is the divisor: 45
    // held of 60 give 0.75.
    for (std::int64_t p = std::max<std::int64_t>(a, 0); p < std::min(count, b); ++p) {
        flagged += flags[static_cast<std::size_t>(p)];
    }
    cachedFraction = double(flagged) / double(b - a);
}

}  // namespace oxle::app
