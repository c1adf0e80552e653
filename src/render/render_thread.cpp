/*
 * Draws frames on a worker thread that owns its own Renderer, and hands the pictures back through
 * a result list the caller polls or waits on. Callers put jobs, footage warm-ups and clear
 * requests into a mutex-guarded Shared block; the worker takes them out, works with the mutex
 * released, and locks again to store the result. A job counts as outstanding from submission until
 * results() hands its result over, whether it was drawn or dropped. A worker stuck in foreign code
 * can be detached and replaced, and the generation number tells the old one to end.
 */
#include "render/render_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "effects/texture_pool.h"
#include "gpu/textures.h"
#include "platform/call_watch.h"
#include "render/renderer.h"

namespace oxle::render {
namespace {

// Housekeeping runs at most this often, and an idle worker wakes this often for it.
constexpr double kHousekeepingSeconds = 2;
constexpr auto kIdleWake = std::chrono::seconds(2);
constexpr double kIdleSeconds = 1;
constexpr double kIdleSecondsUnderPressure = 0.1;
// The limit for both ways back into the spare list: recycle() and the worker's own reuse after a
// queued job.
constexpr std::size_t kMaxSpareTextures = 4;
// The recorder's throttle switches on above the first and off below the second.
constexpr double kThrottleOnMs = 60;
constexpr double kThrottleOffMs = 40;
constexpr const char* kFrameLabel = "render-thread frame";

// The timing-log file named by OXLE_3D_TIMING; empty when unset.
const std::string& timingPath() {
    // The environment is read on the first call and kept, so a later change of the variable has no
    // effect.
    static const std::string path = [] {
        const char* value = std::getenv("OXLE_3D_TIMING");
        return std::string(value ? value : "");
    }();
    return path;
}

// Appends one line; a file that cannot be opened is skipped.
void logTiming(const RenderThread::Job& job, double drawMs, double copyMs, double flushMs) {
    const std::string& path = timingPath();
    if (path.empty()) return;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return;
    std::fprintf(file, "frame %lld %dx%d%s: draw %.1f, cache copy %.1f, flush %.1f ms\n",
                 static_cast<long long>(job.frameNumber), job.view.width, job.view.height, job.show ? " show" : "",
                 drawMs, copyMs, flushMs);
    std::fclose(file);
}

std::string sizeText(const View& view) { return std::to_string(view.width) + "x" + std::to_string(view.height); }

}  // namespace

// Two thresholds keep the throttle from flickering: a frame of 65 ms turns it on, 50 ms then
// leaves it on, and 39 ms turns it off. Starting from off, the same 50 ms leaves it off.
bool throttleAfter(bool throttled, double ms) {
    if (!throttled) return ms > kThrottleOnMs;
    return !(ms < kThrottleOffMs);
}

// Held by shared_ptr from both the RenderThread and its worker, so a detached worker that wakes up
// late still finds it alive. The mutex guards the fields declared after it; the hooks are const
// and are called without it too.
struct RenderThread::Shared {
    Shared(gpu::Context& c, RenderThreadHooks h) : context(c), hooks(std::move(h)) {}

    // Called both with the mutex held and from the drawing worker without it, so a clock hook must
    // not call back into the RenderThread, where the mutex would deadlock, and must bear calls
    // from several threads.
    double now() const { return hooks.clock ? hooks.clock() : effects::nowSeconds(); }
    void note(std::string_view text) const {
        if (hooks.note) hooks.note(text);
    }
    Result droppedResult(const Job& job) const;
    // Renders the job on a worker (called without the lock) and builds its
    // result; `texture` is the spare to draw into, or null.
    Result render(Renderer& renderer, Job& job, gpu::Texture& texture, bool& throttled);

    gpu::Context& context;
    const RenderThreadHooks hooks;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable resultsReady;
    std::condition_variable workerEnded;
    // A single slot, not a queue: a newer show job pushes out one that has not started.
    std::optional<Job> showJob;
    std::deque<Job> jobs;
    std::vector<core::UpcomingVideo> warmList;
    std::vector<Result> done;
    std::vector<gpu::Texture> spareTextures;
    // Keyed by sequence number; entries are added by show() and queue() and removed only in
    // results().
    std::map<std::uint64_t, Pending> pending;
    std::uint64_t nextSeq = 1;
    bool clearRequested = false;
    bool stop = false;
    VideoPrefetch::Stats prefetch;
    // The worker of this generation is the one that works; an older one
    // that comes back ends. `drawing` is the dropped result of the job the
    // current worker draws, for when it is left behind.
    std::uint64_t generation = 1;
    std::optional<Result> drawing;
    bool ended = false;  // the current worker has ended
};

RenderThread::RenderThread(gpu::Context& context, RenderThreadHooks hooks)
    : shared_(std::make_shared<Shared>(context, std::move(hooks))) {
    // The thread gets its own copy of the shared_ptr, and starts only once the shared block is
    // complete.
    worker_ = std::thread(run, shared_, shared_->generation);
}

RenderThread::~RenderThread() {
    constexpr auto kLook = std::chrono::milliseconds(100);
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.stop = true;
    s.wake.notify_all();
    // Looks every 100 ms whether the worker is stuck, since a plain join could then wait forever.
    // The lock is released for the look so the worker can go on and report its end.
    while (!s.workerEnded.wait_for(lock, kLook, [&] { return s.ended; })) {
        lock.unlock();
        const bool stuck = platform::stuckInForeignCode(worker_.get_id());
        lock.lock();
        if (stuck) {
            // The destructor of a joinable std::thread would terminate the program, so a worker
            // that cannot be joined has to be detached.
            worker_.detach();
            return;
        }
    }
    lock.unlock();
    worker_.join();
}

// Copies what identifies the job but no picture. It serves as the answer for jobs that are never
// drawn and as the starting point of a drawn job's result.
RenderThread::Result RenderThread::Shared::droppedResult(const Job& job) const {
    Result r;
    r.request = job.request;
    r.seq = job.seq;
    r.dropped = true;
    r.key = job.key;
    r.show = job.show;
    r.keepCopy = job.keepCopy;
    r.live = job.live;
    r.frameNumber = job.frameNumber;
    r.view = job.view;
    r.placement = job.placement;
    return r;
}

void RenderThread::show(Job job) {
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        job.show = true;
        job.seq = s.nextSeq++;
        s.pending[job.seq] = {job.key, true, s.now()};
        // The replaced job still gets a result, otherwise its pending entry would never be erased.
        // A show job the worker has already taken is not affected.
        if (s.showJob) s.done.push_back(s.droppedResult(*s.showJob));
        s.showJob = std::move(job);
    }
    s.wake.notify_all();
    s.resultsReady.notify_all();
}

void RenderThread::queue(Job job) {
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        job.show = false;
        job.seq = s.nextSeq++;
        s.pending[job.seq] = {job.key, false, s.now()};
        s.jobs.push_back(std::move(job));
    }
    s.wake.notify_all();
}

// Touches only the waiting queued jobs; the show job and the job being drawn carry on.
void RenderThread::dropQueued() {
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        if (s.jobs.empty()) return;
        for (const Job& job : s.jobs) s.done.push_back(s.droppedResult(job));
        s.jobs.clear();
    }
    s.resultsReady.notify_all();
}

std::vector<RenderThread::Result> RenderThread::results() {
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    std::vector<Result> out = std::move(s.done);
    // A moved-from vector has no promised contents, so it is emptied explicitly before the worker
    // adds to it again.
    s.done.clear();
    for (const Result& r : out) s.pending.erase(r.seq);
    return out;
}

std::pair<bool, bool> RenderThread::outstanding(const FrameKey& key) const {
    const Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    std::pair<bool, bool> found{false, false};
    for (const auto& [seq, p] : s.pending) {
        // The scan goes on after a match because one key can be pending both as a show job (first)
        // and as a queued one (second).
        if (p.key != key) continue;
        (p.show ? found.first : found.second) = true;
    }
    return found;
}

std::uint64_t RenderThread::cacheOutstanding() const {
    const Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    return static_cast<std::uint64_t>(
        std::count_if(s.pending.begin(), s.pending.end(), [](const auto& entry) { return !entry.second.show; }));
}

bool RenderThread::showOutstanding() const {
    const Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    return std::any_of(s.pending.begin(), s.pending.end(), [](const auto& entry) { return entry.second.show; });
}

RenderThread::Oldest RenderThread::oldest() const {
    const Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    const auto first = s.pending.end();
    auto best = first;
    // The map is in sequence order, so a strict comparison keeps the lower
    // sequence number on equal times.
    for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
        if (best == first || it->second.since < best->second.since) best = it;
    }
    if (best == first) return {};
    // The age is in seconds on the same clock that stamped the entry, and it includes time a
    // finished result has lain uncollected.
    return {s.now() - best->second.since, best->first, best->second.key, best->second.show};
}

bool RenderThread::waitResult(double ms) {
    Shared& s = *shared_;
    // NaN and negative waits are none; a huge one is capped far beyond any use.
    const double micros = ms > 0 ? std::min(ms * 1000.0, 1e15) : 0.0;
    // A wait of 2.5 ms becomes 2500 microseconds. The cap of 1e15 microseconds is 1e18
    // nanoseconds, which still fits a 64-bit nanosecond clock. With a wait of zero the predicate
    // is still checked, so the call works as a poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(std::int64_t(micros));
    std::unique_lock lock(s.mutex);
    return s.resultsReady.wait_until(lock, deadline, [&] { return !s.done.empty(); });
}

void RenderThread::recycle(gpu::Texture texture) {
    if (!texture) return;
    Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    if (s.spareTextures.size() < kMaxSpareTextures) s.spareTextures.push_back(std::move(texture));
}

void RenderThread::clearFootage() {
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        s.clearRequested = true;
    }
    s.wake.notify_all();
}

void RenderThread::warm(std::vector<core::UpcomingVideo> videos) {
    // An empty list leaves an earlier one waiting, while a non-empty one replaces it rather than
    // adding to it.
    if (videos.empty()) return;
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        s.warmList = std::move(videos);
    }
    s.wake.notify_all();
}

VideoPrefetch::Stats RenderThread::prefetchStats() const {
    const Shared& s = *shared_;
    std::lock_guard lock(s.mutex);
    return s.prefetch;
}

// Reads and reassigns worker_, which the mutex does not protect against the unlocked look here, so
// calls must not overlap each other or the destructor. Waiting jobs stay in the shared block for
// the new worker.
bool RenderThread::replaceStuckWorker() {
    if (!platform::stuckInForeignCode(worker_.get_id())) return false;
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        if (s.stop) return false;
        ++s.generation;
        // The stuck job is answered as dropped here, because the old worker discards its own
        // result once it sees the newer generation.
        if (s.drawing) s.done.push_back(std::move(*s.drawing));
        s.drawing.reset();
        s.ended = false;
        // Must come before the assignment: assigning to a std::thread that is still joinable
        // terminates the program.
        worker_.detach();
        worker_ = std::thread(run, shared_, s.generation);
    }
    s.note("worker replaced");
    s.resultsReady.notify_all();
    return true;
}

RenderThread::Result RenderThread::Shared::render(Renderer& renderer, Job& job, gpu::Texture& texture,
                                                  bool& throttled) {
    Result result = droppedResult(job);
    result.dropped = false;
    result.camera = job.scene.camera;
    const double start = now();
    note(std::string(texture ? "texture spare " : "texture new ") + sizeText(job.view));
    if (!texture) texture = gpu::createWorkTexture(context, job.view.width, job.view.height, kFrameLabel);
    const gpu::PaintSurface surface = gpu::wrapAsSurface(context, texture);
    // Without a surface nothing is drawn, yet the result still goes back, so the job does not stay
    // pending.
    if (surface) {
        renderer.renderInto(surface, job.scene, job.view);
        const double t1 = now();
        result.complete = renderer.frameComplete();
        // An incomplete frame is never copied, so it cannot reach a cache through the result.
        if (job.keepCopy && result.complete) {
            // The context's read converts the float picture to premultiplied
            // RGBA8 in sRGB, the form the frame caches keep.
            auto frame = std::make_shared<CachedFrame>();
            if (context.readPixels(gpu::wrapAsImage(context, texture), frame->pixels, true)) {
                frame->width = static_cast<std::int32_t>(texture.width());
                frame->height = static_cast<std::int32_t>(texture.height());
                result.copy = std::move(frame);
            }
        }
        const double t2 = now();
        // What was drawn is already on the device; a throttled worker waits
        // here for the queue, which paces it to the device.
        context.waitIfThrottled();
        // Only a show job hands out its texture; a queued job's texture stays with the worker,
        // which can reuse it.
        if (job.show) result.texture = texture;
        logTiming(job, (t1 - start) * 1000.0, (t2 - t1) * 1000.0, (now() - t2) * 1000.0);
    }
    // Includes creating the texture, the copy and any throttle wait, so all of these count towards
    // the throttle decision.
    result.ms = (now() - start) * 1000.0;
    const bool throttle = throttleAfter(throttled, result.ms);
    if (throttle != throttled) note(throttle ? "throttle on" : "throttle off");
    throttled = throttle;
    gpu::ThrottleScope::setThrottle(throttled);
    return result;
}

void RenderThread::run(std::shared_ptr<Shared> shared, std::uint64_t generation) {
    Shared& s = *shared;
    gpu::ThrottleScope recorder(s.context, false);
    auto renderer = std::make_unique<Renderer>(s.context);
    if (s.hooks.prepare) s.hooks.prepare(*renderer);
    bool throttled = false;
    std::unique_lock lock(s.mutex);
    double lastHousekeeping = 0;
    const auto hasWork = [&] { return s.clearRequested || s.showJob || !s.jobs.empty() || !s.warmList.empty(); };
    // False once this worker was left behind or is to stop.
    const auto going = [&] { return !s.stop && s.generation == generation; };
    while (true) {
        const auto idleUntil = std::chrono::steady_clock::now() + kIdleWake;
        // Returns on work, on stop or replacement, or after two seconds with nothing to do, so
        // that housekeeping below still gets its turn.
        s.wake.wait_until(lock, idleUntil, [&] { return !going() || hasWork(); });
        if (!going()) break;

        if (s.now() - lastHousekeeping >= kHousekeepingSeconds) {
            const double t = s.now();
            lock.unlock();
            const bool pressed = s.context.memoryPressure();
            s.note(pressed ? "housekeeping 0.1" : "housekeeping 1");
            renderer->releaseIdle(pressed ? kIdleSecondsUnderPressure : kIdleSeconds);
            lock.lock();
            // The lock was released, so the worker may have been stopped or replaced meanwhile;
            // the same holds after each unlocked step below.
            if (!going()) break;
            lastHousekeeping = t;
        }

        if (!s.warmList.empty()) {
            std::vector<core::UpcomingVideo> videos = std::move(s.warmList);
            s.warmList.clear();
            lock.unlock();
            s.note("warm " + std::to_string(videos.size()));
            renderer->warmVideos(videos);
            lock.lock();
            // Starts the loop again so that stop and generation are checked before more work.
            // Warm-ups come first, then clearing, then the show job, then queued jobs in order of
            // arrival.
            continue;
        }
        if (s.clearRequested) {
            s.clearRequested = false;
            lock.unlock();
            s.note("clear footage");
            renderer->clearFootageCache();
            lock.lock();
            continue;
        }

        std::optional<Job> job;
        if (s.showJob) {
            job = std::move(s.showJob);
            // Moving from an optional leaves it engaged, so without the reset the slot would look
            // full and the emptied job would be drawn next.
            s.showJob.reset();
        } else if (!s.jobs.empty()) {
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
        } else {
            continue;
        }
        gpu::Texture texture;
        const auto spare = std::find_if(s.spareTextures.begin(), s.spareTextures.end(), [&](const gpu::Texture& t) {
            // Only an exact match will do: a 1920x1080 spare is not used for a 1280x720 job.
            return std::int64_t(t.width()) == job->view.width && std::int64_t(t.height()) == job->view.height;
        });
        if (spare != s.spareTextures.end()) {
            texture = std::move(*spare);
            s.spareTextures.erase(spare);
        }
        // Stored before the lock is released, so replaceStuckWorker() can answer for this job at
        // any moment of the drawing.
        s.drawing = s.droppedResult(*job);
        lock.unlock();

        s.note(std::string(job->show ? "job show " : "job queued ") + std::to_string(job->request));
        Result result = s.render(*renderer, *job, texture, throttled);
        const VideoPrefetch::Stats stats = renderer->prefetchStats();
        const bool shown = job->show;
        // Releases the job, scene included, while the mutex is free, so callers do not wait for
        // that.
        job.reset();

        lock.lock();
        if (s.generation != generation) break;  // left behind: the job came back dropped
        s.drawing.reset();
        if (!shown && texture && s.spareTextures.size() < kMaxSpareTextures)
            s.spareTextures.push_back(std::move(texture));
        s.prefetch = stats;
        s.done.push_back(std::move(result));
        s.resultsReady.notify_all();
    }
    const bool current = s.generation == generation;
    lock.unlock();
    // The renderer is torn down before the end is announced, so the destructor's watch for a stuck
    // worker covers the teardown too.
    renderer.reset();
    if (!current) return;
    {
        std::lock_guard ended(s.mutex);
        // Checked again because the worker may have been replaced during the teardown; setting the
        // flag then would report the new worker as ended.
        if (s.generation == generation) s.ended = true;
    }
    s.workerEnded.notify_all();
}

}  // namespace oxle::render
