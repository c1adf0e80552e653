/*
 * Runs motion tracking and automatic cutting as jobs that are started on the UI thread and
 * finished by a tick. startTrack copies what the worker needs into a TrackJob, runTrack follows
 * the region and sets done, and tickTrack joins the thread and merges the samples into the
 * effect's track data. Auto Cut starts no thread here: beginAutoCut asks for the footage analysis,
 * and tickAutoCut polls for it, then splits and marks the layer. Both jobs hold ids and the
 * project generation, not model pointers, so the ticks look everything up again and drop a result
 * meant for another project.
 */
#include "app/state/analysis_engines.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/analysis_jobs.h"
#include "analysis/cut_detection.h"
#include "analysis/region_tracker.h"
#include "analysis/track_data.h"
#include "app/state/app_state.h"
#include "core/eval/property_eval.h"
#include "core/model/captions.h"
#include "media/video_reader.h"
#include "platform/session_log.h"

namespace oxle::app {

namespace {

constexpr std::string_view kTrackerEffect = "oxle.tracker";
constexpr std::string_view kAutoCutEffect = "oxle.autoCut";
// Backward tracking decodes this many frames forwards at a time and steps
// through them in reverse, so that a movie is not sought frame by frame.
constexpr std::int64_t kBackwardChunk = 16;
// A shot shorter than this is taken for a flash, not a cut.
constexpr std::int64_t kLeastShotFrames = 6;
// The composition frames looked at for the source frames a layer shows.
constexpr std::int64_t kMostLayerFrames = 200'000;

// Settings arrive as a variant. A double or a 64-bit integer is taken as a number; any other type
// gives the fallback.
double settingNumber(const core::Value& v, double fallback) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return fallback;
}

// The composition frames of the layer's active span, calling fn(time, source frame).
template <class F>
void forEachLayerFrame(const core::Project& project, const core::CompData& comp, const core::Layer& layer, F&& fn) {
    // timeToFrame rounds down, so a layer that starts between two frames yields a first frame
    // lying before its in point; the test inside the loop skips that one.
    const std::int64_t first = std::max<std::int64_t>(timeToFrame(layer.in, comp.frameRate), 0);
    std::int64_t end = timeToFrame(std::min(layer.out, comp.duration), comp.frameRate);
    // Bounds the walk on very long layers: at 30 frames a second, 200,000 frames are about 111
    // minutes.
    end = std::min(end, first + kMostLayerFrames);
    for (std::int64_t f = first; f < end; ++f) {
        const core::Time t = frameToTime(f, comp.frameRate);
        if (t < layer.in || t >= layer.out) continue;
        // On a retimed layer the source frames may repeat, jump or run backwards from one call to
        // the next, so callers must not expect them to rise.
        fn(t, sourceFrameOf(project, layer, t));
    }
}

}  // namespace

// ---- Motion tracking ----

struct AnalysisEngines::TrackJob {
    // Ids instead of pointers, since the layer or the effect may be deleted while the worker runs;
    // tickTrack resolves them again before writing.
    core::ObjectId comp;
    core::ObjectId layer;
    core::ObjectId effect;
    // The project generation at the start; tickTrack drops the result when the application's has
    // changed since.
    std::uint64_t generation = 0;
    std::string path;
    std::string name;
    std::int64_t from = 0;   // the source frame the track starts at
    std::int64_t first = 0;  // the source frames the layer shows
    std::int64_t last = 0;
    std::int32_t direction = 1;
    core::track::RegionTracker::Options options;
    core::track::Sample initial;

    // Set by the UI thread and polled by the worker before each step, so a cancel takes effect
    // between frames, not in the middle of one.
    std::atomic<bool> cancel{false};
    // Stored last with release ordering; the acquire load in tickTrack then makes the samples and
    // the error visible to the UI thread.
    std::atomic<bool> done{false};
    std::atomic<double> progress{0};
    // Written by the worker, read once done is set.
    std::vector<std::pair<std::int64_t, core::track::Sample>> samples;
    std::string error;
    // Must be joined before the job is destroyed: the destructor of a joinable std::thread ends
    // the program.
    std::thread worker;
};

namespace {

using TrackJob = AnalysisEngines::TrackJob;

// Follows the region from job.from through the frames `next` hands out (each
// its frame number and picture, false when there are no more) until the
// tracker loses it or the job is cancelled.
template <class Next>
void trackPass(TrackJob& job, const core::track::Gray& start, Next&& next, std::int64_t& tracked, std::int64_t total) {
    // Each pass makes its own tracker from the start picture and job.initial, so when tracking
    // both ways the backward pass doesn't inherit where the forward one ended.
    core::track::RegionTracker tracker;
    tracker.options = job.options;
    tracker.start(start, job.initial);
    std::int64_t frame = 0;
    core::track::Gray picture;
    // The cancel flag is tested first, so that no further picture is decoded once the user has
    // stopped.
    while (!job.cancel.load(std::memory_order_relaxed) && next(frame, picture)) {
        const core::track::Sample sample = tracker.step(picture);
        // The sample that reports the loss is not stored; the pass keeps what came before it.
        if (!sample.valid) break;
        job.samples.emplace_back(frame, sample);
        ++tracked;
        // `tracked` runs on across both passes, so progress doesn't fall back to zero when the
        // backward one begins. The divisor is held at 1 or more for a layer that shows a single
        // source frame.
        job.progress.store(static_cast<double>(tracked) / static_cast<double>(std::max<std::int64_t>(total, 1)),
                           std::memory_order_relaxed);
    }
}

// The worker's whole run: read the start picture, track forwards, then backwards, as the direction
// asks. It touches only the job, and every way out sets done, without which tickTrack would wait
// forever.
void runTrack(TrackJob& job) {
    std::string error;
    const std::unique_ptr<media::VideoReader> reader = media::VideoReader::open(job.path, &error);
    media::Image decoded;
    const auto picture = [&](std::int64_t frame, core::track::Gray& out) {
        // A reader that failed to open is caught here too, so the first call below reports both an
        // unopened file and an unreadable start frame.
        if (!reader || !reader->frame(frame, decoded)) return false;
        out = ai::lumaPicture(decoded);
        return core::track::wellFormed(out);
    };
    core::track::Gray start;
    if (!picture(job.from, start)) {
        job.error = "the footage couldn't be read";
        job.done.store(true, std::memory_order_release);
        return;
    }
    // The start itself is sample 0, so the list is one longer than the number of frames followed;
    // tickTrack subtracts it again.
    job.samples.emplace_back(job.from, job.initial);

    const bool forward = job.direction == 1 || job.direction == 2;
    const bool backward = job.direction == 0 || job.direction == 2;
    // The frames to follow, without the start frame. With first 0, last 100 and from 40, forwards
    // gives 60, backwards 40 and both ways 100.
    const std::int64_t total = (forward ? job.last - job.from : 0) + (backward ? job.from - job.first : 0);
    std::int64_t tracked = 0;
    if (forward) {
        std::int64_t at = job.from;
        trackPass(
            job, start,
            [&](std::int64_t& frame, core::track::Gray& out) {
                // The start picture has already gone to the tracker, so the frames handed out are
                // from + 1 up to and including last.
                if (at >= job.last) return false;
                frame = ++at;
                return picture(frame, out);
            },
            tracked, total);
    }
    if (backward) {
        // Chunks of frames decoded in order, handed out last first.
        std::vector<core::track::Gray> chunk;
        // Starting at job.from makes the first step back fall below chunkFirst, which fills the
        // first chunk.
        std::int64_t chunkFirst = job.from;
        std::int64_t at = job.from;
        trackPass(
            job, start,
            [&](std::int64_t& frame, core::track::Gray& out) {
                if (at <= job.first) return false;
                --at;
                if (at < chunkFirst) {
                    // From frame 40 with first 0, the chunks are 24 to 39, then 8 to 23, then 0 to
                    // 7, the last one cut short by job.first.
                    chunkFirst = std::max(job.first, at - kBackwardChunk + 1);
                    chunk.assign(static_cast<std::size_t>(at - chunkFirst + 1), {});
                    for (std::int64_t f = chunkFirst; f <= at; ++f) {
                        // Cancelling is tested for each frame of the chunk as well, since decoding
                        // up to 16 pictures would otherwise delay the stop.
                        if (job.cancel.load(std::memory_order_relaxed) ||
                            !picture(f, chunk[static_cast<std::size_t>(f - chunkFirst)])) {
                            return false;
                        }
                    }
                }
                frame = at;
                // `at` only falls, so each picture is handed out once and can be moved instead of
                // copied.
                out = std::move(chunk[static_cast<std::size_t>(at - chunkFirst)]);
                return true;
            },
            tracked, total);
    }
    // Must stay the last write to the job: from here on the UI thread may read the samples and
    // destroy the job after joining.
    job.done.store(true, std::memory_order_release);
}

}  // namespace

AnalysisEngines::AnalysisEngines(AppState& app) : app_(app) {}

AnalysisEngines::~AnalysisEngines() { stopTrackJob(); }

// Ends the track and throws its result away, unlike cancelTrack. The order matters: the flag
// shortens the wait, the join makes sure the worker has let go of the job, and only then is the
// job released. The UI thread blocks until the worker notices the flag.
void AnalysisEngines::stopTrackJob() {
    if (!track_) return;
    track_->cancel.store(true, std::memory_order_relaxed);
    if (track_->worker.joinable()) track_->worker.join();
    track_.reset();
}

void AnalysisEngines::startTrack(core::ObjectId layerId, core::ObjectId effectId, std::int32_t direction) {
    // One track at a time. track_ stays set until tickTrack has taken the result, so a finished
    // but uncollected track also refuses a new one.
    if (track_) {
        app_.say("A track is already running");
        return;
    }
    const core::CompData* comp = app_.project.comp(app_.activeComp);
    const core::Layer* layer = app_.project.layer(app_.activeComp, layerId);
    const core::FootageData* footage = layer ? core::layerFootage(app_.project, *layer) : nullptr;
    const core::EffectInstance* effect = layer ? layer->effect(effectId) : nullptr;
    // Fewer than two frames leave nothing to follow after the start frame.
    if (!comp || !footage || !footage->video || footage->frameCount() < 2 || !effect ||
        effect->effect != kTrackerEffect) {
        app_.say("The tracker follows video footage: add it to a video layer");
        return;
    }
    const core::Time now = app_.time();
    // Reads a tracker setting as it stands at the playhead, animation included; empty when the
    // effect has no such property, so that each caller picks its own default.
    const auto setting = [&](const char* id) -> std::optional<core::Value> {
        const core::PropertyRef ref{app_.activeComp, layerId, effectId, id};
        if (!core::resolve(app_.project, ref)) return std::nullopt;
        return core::propertyValue(app_.project, ref, now);
    };
    if (settingNumber(setting("tracker.method").value_or(core::Value{0.0}), 0) == 1) {
        app_.say("AI tracking needs the AI model, which isn't installed: choose the Classic method");
        return;
    }
    // The in point belongs to the layer and the out point doesn't. Outside that span there is no
    // shown frame to start from.
    if (now < layer->in || now >= layer->out) {
        app_.say("Go to a frame where " + layer->name + " shows its footage, then track");
        return;
    }

    auto job = std::make_shared<TrackJob>();
    job->comp = app_.activeComp;
    job->layer = layerId;
    job->effect = effectId;
    job->generation = app_.projectGeneration;
    job->path = footage->path;
    job->name = layer->name;
    job->direction = std::clamp(direction, 0, 2);
    job->from = sourceFrameOf(app_.project, *layer, now);
    // Begins the range at the start frame, so first <= from <= last holds even if the walk below
    // doesn't visit it. The minimum and maximum are needed because a retimed layer may show its
    // frames out of order.
    job->first = job->last = job->from;
    forEachLayerFrame(app_.project, *comp, *layer, [&](core::Time, std::int64_t frame) {
        job->first = std::min(job->first, frame);
        job->last = std::max(job->last, frame);
    });

    const core::Value mode = setting("tracker.mode").value_or(core::Value{0.0});
    job->options.mode = settingNumber(mode, 0) == 1 ? 1 : 0;
    if (const std::optional<core::Value> size = setting("tracker.size")) {
        if (const core::Vec2* v = std::get_if<core::Vec2>(&*size)) job->options.size = *v;
    }
    // Holds the tracked region at 4 or more on each side, whatever the setting says, and the
    // search distance below at 1 or more.
    job->options.size.x = std::max(job->options.size.x, 4.0);
    job->options.size.y = std::max(job->options.size.y, 4.0);
    job->options.search = std::max(settingNumber(setting("tracker.search").value_or(core::Value{60.0}), 60), 1.0);

    // The start: this frame's tracked sample, or the track point.
    std::string data;
    if (const std::optional<core::Value> text = setting("tracker.data")) {
        if (const std::string* s = std::get_if<std::string>(&*text)) data = *s;
    }
    // A frame tracked before carries on from its stored sample, so a track can be extended from
    // its end without moving the track point. Only an untracked frame starts at the point.
    if (const std::optional<core::track::Sample> tracked = core::track::sampleAt(data, job->from)) {
        job->initial = *tracked;
    } else if (const std::optional<core::Value> centre = setting("tracker.center")) {
        if (const core::Vec2* v = std::get_if<core::Vec2>(&*centre)) job->initial.position = *v;
    }
    // The start counts as a full match, because tickTrack stores it like the tracked samples.
    job->initial.valid = true;
    job->initial.confidence = 1;

    // The thread holds a plain reference. That works because moving the shared_ptr leaves the job
    // where it is, and both tickTrack and stopTrackJob join the thread before letting the job go.
    TrackJob& running = *job;
    job->worker = std::thread([&running] { runTrack(running); });
    track_ = std::move(job);
    platform::diag::log("tracking " + track_->path + " from frame " + std::to_string(track_->from));
    app_.say("Tracking " + track_->name + "\u2026");
}

// Only raises the flag and doesn't wait. The worker then finishes in its usual way, and tickTrack
// writes the samples gathered so far.
void AnalysisEngines::cancelTrack() {
    if (track_) track_->cancel.store(true, std::memory_order_relaxed);
}

void AnalysisEngines::clearTrack(core::ObjectId layer, core::ObjectId effect) {
    const core::PropertyRef ref{app_.activeComp, layer, effect, "tracker.data"};
    if (!core::resolve(app_.project, ref)) return;
    // A track running for this effect has to be stopped first, or its end would write new samples
    // over the cleared data. A track of another effect goes on.
    if (track_ && track_->effect == effect) stopTrackJob();
    {
        core::Document::AutoTransaction step(app_, "Clear Track");
        app_.setValue(ref, core::Value{std::string()}, app_.time());
    }
    app_.say("Track cleared");
}

bool AnalysisEngines::trackRunning(core::ObjectId effect) const { return track_ && track_->effect == effect; }

double AnalysisEngines::trackProgress() const {
    return track_ ? std::clamp(track_->progress.load(std::memory_order_relaxed), 0.0, 1.0) : 0.0;
}

void AnalysisEngines::releaseTrackResult() { stopTrackJob(); }

// Called every turn; does nothing until the worker is done. The result is then checked against the
// present project before anything is written.
void AnalysisEngines::tickTrack() {
    if (!track_ || !track_->done.load(std::memory_order_acquire)) return;
    // Taking the job out of track_ first means every return below leaves the engine ready for the
    // next track.
    const std::shared_ptr<TrackJob> job = std::move(track_);
    track_.reset();
    if (job->worker.joinable()) job->worker.join();
    // The ids came from a project that has since been replaced and could name something else in
    // this one, so the result is dropped without a message.
    if (job->generation != app_.projectGeneration) return;
    if (!job->error.empty()) {
        app_.say("Tracking failed: " + job->error);
        return;
    }
    const core::PropertyRef ref{job->comp, job->layer, job->effect, "tracker.data"};
    if (!core::resolve(app_.project, ref)) return;
    const std::int64_t tracked = static_cast<std::int64_t>(job->samples.size()) - 1;
    // Only the start sample is there, so the earlier track data is left as it was and no undo step
    // is made.
    if (tracked < 1) {
        app_.say("Nothing to follow there: move the track box onto detail that moves");
        return;
    }

    const core::Value old = core::propertyValue(app_.project, ref, app_.time());
    const std::string* oldText = std::get_if<std::string>(&old);
    // The new samples are laid over the old ones, so tracking forwards and later backwards from
    // the same frame builds one track. Frames this run didn't reach keep their earlier samples.
    core::track::Data data = core::track::decode(oldText ? *oldText : std::string());
    for (const auto& [frame, sample] : job->samples) {
        // Samples are indexed by source frame. With 50 stored and frame 59 arriving, the list
        // grows to 60 and the frames between hold default samples until they are written.
        if (frame >= static_cast<std::int64_t>(data.samples.size())) data.samples.resize(frame + 1);
        data.samples[static_cast<std::size_t>(frame)] = sample;
    }
    // Set by the first track only; later runs extend the data without moving its reference frame.
    if (data.refFrame < 0) data.refFrame = job->from;
    {
        core::Document::AutoTransaction step(app_, "Track Motion");
        app_.setValue(ref, core::Value{core::track::encode(data)}, app_.time());
    }
    const std::string frames = std::to_string(tracked) + (tracked == 1 ? " frame" : " frames");
    app_.say(job->cancel.load(std::memory_order_relaxed) ? "Tracking stopped: " + frames + " tracked"
                                                         : "Tracked " + frames + " of " + job->name);
}

// ---- The automatic cut ----

struct AnalysisEngines::CutJob {
    // What tickAutoCut needs to find the layer again; the path is also the key under which the
    // analysis is asked for and polled.
    core::ObjectId comp;
    core::ObjectId layer;
    std::uint64_t generation = 0;
    std::string path;
    std::string name;
};

void AnalysisEngines::runAutoCut(core::ObjectId layerId) {
    if (cut_) {
        app_.say("Auto Cut is already looking for cuts");
        return;
    }
    const core::Layer* layer = app_.project.layer(app_.activeComp, layerId);
    if (!layer || !core::hasAutoCutControls(app_.project, *layer)) {
        app_.say("Auto Cut works on video layers only");
        return;
    }
    const core::ObjectId comp = app_.activeComp;
    // A retimed layer is cut only after the user agrees. Without a hook to ask through, the cut
    // starts at once.
    if (layer->retimeEffect() && app_.confirmActionHook) {
        // The composition is captured by id, because another tab may be active by the time the
        // user answers.
        AppState::callHook(app_.confirmActionHook, "Cut the retimed layer?",
                           std::vector<std::string>{"The cuts follow the layer's retimed timing."}, std::string("Cut"),
                           std::function<void()>([this, comp, layerId] { beginAutoCut(comp, layerId); }));
        return;
    }
    beginAutoCut(comp, layerId);
}

void AnalysisEngines::beginAutoCut(core::ObjectId comp, core::ObjectId layerId) {
    // Tested again, as is the layer, since another cut may have started or the layer may have gone
    // while the question was open.
    if (cut_) return;
    const core::Layer* layer = app_.project.layer(comp, layerId);
    const core::FootageData* footage = layer ? core::layerFootage(app_.project, *layer) : nullptr;
    if (!footage) return;
    auto job = std::make_unique<CutJob>();
    job->comp = comp;
    job->layer = layerId;
    job->generation = app_.projectGeneration;
    job->path = footage->path;
    job->name = layer->name;
    ai::analyse(job->path, false);
    cut_ = std::move(job);
    app_.say("Looking for cuts in " + cut_->name + "\u2026");
}

bool AnalysisEngines::autoCutRunning() const { return cut_ != nullptr; }

double AnalysisEngines::autoCutProgress() const { return cut_ ? ai::analyseProgress(cut_->path) : 0.0; }

void AnalysisEngines::tickAutoCut() {
    if (!cut_) return;
    const std::shared_ptr<const ai::FootageAnalysis> analysis = ai::analysed(cut_->path);
    // No analysis yet: the job stays and the next turn asks again.
    if (!analysis) return;
    const std::unique_ptr<CutJob> job = std::move(cut_);
    if (job->generation != app_.projectGeneration) return;
    const core::CompData* comp = app_.project.comp(job->comp);
    const core::Layer* layer = app_.project.layer(job->comp, job->layer);
    const core::FootageData* footage = layer ? core::layerFootage(app_.project, *layer) : nullptr;
    if (!comp || !footage) return;

    const core::EffectInstance* effect = core::soundAiEffect(*layer, kAutoCutEffect, core::ObjectId{}, false);
    // Half sensitivity, used when the layer has no Auto Cut effect or the setting can't be read.
    // It is read when the analysis ends, so a change made meanwhile counts.
    double sensitivity = 50;
    if (effect) {
        const core::PropertyRef ref{job->comp, job->layer, effect->id, "autocut.sensitivity"};
        if (core::resolve(app_.project, ref)) {
            sensitivity = settingNumber(core::propertyValue(app_.project, ref, app_.time()), sensitivity);
        }
    }
    const std::vector<std::int64_t> shots = ai::findCuts(*analysis, sensitivity / 100, kLeastShotFrames);

    // A cut falls on the first composition frame whose source frame lies
    // past a shot's first frame that the frame before had not reached.
    std::vector<core::Time> times;
    std::optional<std::int64_t> previous;
    forEachLayerFrame(app_.project, *comp, *layer, [&](core::Time t, std::int64_t frame) {
        if (previous && frame != *previous) {
            const std::int64_t lo = std::min(*previous, frame), hi = std::max(*previous, frame);
            // The first shot start after the lower frame, which must not lie past the higher one.
            // With a shot at 48, a step from 47 to 48 cuts, and so does a jump from 46 to 50 or a
            // reversed step from 48 to 47. A jump over several shots makes one cut.
            const auto shot = std::upper_bound(shots.begin(), shots.end(), lo);
            if (shot != shots.end() && *shot <= hi) times.push_back(t);
        }
        // Empty for the layer's first frame, so a shot that begins there makes no cut.
        previous = frame;
    });
    if (times.empty()) {
        app_.say("Auto Cut: no cuts found in " + job->name + " at this sensitivity");
        return;
    }
    std::vector<core::Marker> markers;
    markers.reserve(times.size());
    // Kind 0 sets these apart from Auto Marker's kinds 1 to 6, which are the only ones
    // finishMarkerJob counts.
    for (const core::Time t : times) markers.push_back(core::Marker{t, core::Color{1, 1, 1, 1}, job->layer, 0});
    std::vector<core::ObjectId> pieces;
    {
        // The split and the markers share one transaction, so a single undo takes back both.
        core::Document::AutoTransaction step(app_, "Auto Cut");
        pieces = app_.splitLayerAt(job->comp, job->layer, times);
        app_.replaceAutoMarkers(job->comp, job->layer, std::move(markers));
    }
    // One more than the pieces splitLayerAt hands back: 3 pieces are reported as 4 shots.
    const std::size_t shotCount = pieces.size() + 1;
    platform::diag::log("auto cut: " + std::to_string(times.size()) + " cuts in " + job->path);
    app_.say("Auto Cut: " + job->name + " cut into " + std::to_string(shotCount) + " shots");
}

}  // namespace oxle::app
