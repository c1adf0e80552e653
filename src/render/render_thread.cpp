#include "render/render_thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "effects/texture_pool.h"
#include "gpu/textures.h"
#include "render/renderer.h"

namespace oxle::render {
namespace {

// Housekeeping runs at most this often, and an idle worker wakes this often for it.
constexpr double kHousekeepingSeconds = 2;
constexpr auto kIdleWake = std::chrono::seconds(2);
constexpr double kIdleSeconds = 1;
constexpr double kIdleSecondsUnderPressure = 0.1;
constexpr std::size_t kMaxSpareTextures = 4;
// The recorder's throttle switches on above the first and off below the second.
constexpr double kThrottleOnMs = 60;
constexpr double kThrottleOffMs = 40;
constexpr const char* kFrameLabel = "render-thread frame";

// The timing-log file named by OXLE_3D_TIMING; empty when unset.
const std::string& timingPath() {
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

bool throttleAfter(bool throttled, double ms) {
    if (!throttled) return ms > kThrottleOnMs;
    return !(ms < kThrottleOffMs);
}

RenderThread::RenderThread(gpu::Context& context, RenderThreadHooks hooks)
    : context_(context), hooks_(std::move(hooks)) {
    worker_ = std::thread([this] { run(); });
}

RenderThread::~RenderThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

double RenderThread::now() const { return hooks_.clock ? hooks_.clock() : effects::nowSeconds(); }

void RenderThread::note(std::string_view text) const {
    if (hooks_.note) hooks_.note(text);
}

RenderThread::Result RenderThread::droppedResult(const Job& job) const {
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
    {
        std::lock_guard lock(mutex_);
        job.show = true;
        job.seq = nextSeq_++;
        pending_[job.seq] = {job.key, true, now()};
        if (showJob_) done_.push_back(droppedResult(*showJob_));
        showJob_ = std::move(job);
    }
    wake_.notify_all();
    resultsReady_.notify_all();
}

void RenderThread::queue(Job job) {
    {
        std::lock_guard lock(mutex_);
        job.show = false;
        job.seq = nextSeq_++;
        pending_[job.seq] = {job.key, false, now()};
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void RenderThread::dropQueued() {
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        for (const Job& job : jobs_) done_.push_back(droppedResult(job));
        jobs_.clear();
    }
    resultsReady_.notify_all();
}

std::vector<RenderThread::Result> RenderThread::results() {
    std::lock_guard lock(mutex_);
    std::vector<Result> out = std::move(done_);
    done_.clear();
    for (const Result& r : out) pending_.erase(r.seq);
    return out;
}

std::pair<bool, bool> RenderThread::outstanding(const FrameKey& key) const {
    std::lock_guard lock(mutex_);
    std::pair<bool, bool> found{false, false};
    for (const auto& [seq, p] : pending_) {
        if (p.key != key) continue;
        (p.show ? found.first : found.second) = true;
    }
    return found;
}

std::uint64_t RenderThread::cacheOutstanding() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::uint64_t>(
        std::count_if(pending_.begin(), pending_.end(), [](const auto& entry) { return !entry.second.show; }));
}

bool RenderThread::showOutstanding() const {
    std::lock_guard lock(mutex_);
    return std::any_of(pending_.begin(), pending_.end(), [](const auto& entry) { return entry.second.show; });
}

RenderThread::Oldest RenderThread::oldest() const {
    std::lock_guard lock(mutex_);
    const auto first = pending_.end();
    auto best = first;
    // The map is in sequence order, so a strict comparison keeps the lower
    // sequence number on equal times.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (best == first || it->second.since < best->second.since) best = it;
    }
    if (best == first) return {};
    return {now() - best->second.since, best->first, best->second.key, best->second.show};
}

bool RenderThread::waitResult(double ms) {
    // NaN and negative waits are none; a huge one is capped far beyond any use.
    const double micros = ms > 0 ? std::min(ms * 1000.0, 1e15) : 0.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(std::int64_t(micros));
    std::unique_lock lock(mutex_);
    return resultsReady_.wait_until(lock, deadline, [this] { return !done_.empty(); });
}

void RenderThread::recycle(gpu::Texture texture) {
    if (!texture) return;
    std::lock_guard lock(mutex_);
    if (spareTextures_.size() < kMaxSpareTextures) spareTextures_.push_back(std::move(texture));
}

void RenderThread::clearFootage() {
    {
        std::lock_guard lock(mutex_);
        clearRequested_ = true;
    }
    wake_.notify_all();
}

void RenderThread::warm(std::vector<core::UpcomingVideo> videos) {
    if (videos.empty()) return;
    {
        std::lock_guard lock(mutex_);
        warmList_ = std::move(videos);
    }
    wake_.notify_all();
}

VideoPrefetch::Stats RenderThread::prefetchStats() const {
    std::lock_guard lock(mutex_);
    return prefetch_;
}

RenderThread::Result RenderThread::render(Renderer& renderer, Job& job, gpu::Texture& texture) {
    Result result = droppedResult(job);
    result.dropped = false;
    result.camera = job.scene.camera;
    const double start = now();
    note(std::string(texture ? "texture spare " : "texture new ") + sizeText(job.view));
    if (!texture) texture = gpu::createWorkTexture(context_, job.view.width, job.view.height, kFrameLabel);
    const gpu::PaintSurface surface = gpu::wrapAsSurface(context_, texture);
    if (surface) {
        renderer.renderInto(surface, job.scene, job.view);
        const double t1 = now();
        result.complete = renderer.frameComplete();
        if (job.keepCopy && result.complete) {
            // The context's read converts the float picture to premultiplied
            // RGBA8 in sRGB, the form the frame caches keep.
            auto frame = std::make_shared<CachedFrame>();
            if (context_.readPixels(gpu::wrapAsImage(context_, texture), frame->pixels, true)) {
                frame->width = static_cast<std::int32_t>(texture.width());
                frame->height = static_cast<std::int32_t>(texture.height());
                result.copy = std::move(frame);
            }
        }
        const double t2 = now();
        // What was drawn is already on the device; a throttled worker waits
        // here for the queue, which paces it to the device.
        context_.waitIfThrottled();
        if (job.show) result.texture = texture;
        logTiming(job, (t1 - start) * 1000.0, (t2 - t1) * 1000.0, (now() - t2) * 1000.0);
    }
    result.ms = (now() - start) * 1000.0;
    const bool throttle = throttleAfter(throttled_, result.ms);
    if (throttle != throttled_) note(throttle ? "throttle on" : "throttle off");
    throttled_ = throttle;
    gpu::ThrottleScope::setThrottle(throttled_);
    return result;
}

void RenderThread::run() {
    gpu::ThrottleScope recorder(context_, false);
    auto renderer = std::make_unique<Renderer>(context_);
    if (hooks_.prepare) hooks_.prepare(*renderer);
    std::unique_lock lock(mutex_);
    double lastHousekeeping = 0;
    const auto hasWork = [this] { return clearRequested_ || showJob_ || !jobs_.empty() || !warmList_.empty(); };
    while (true) {
        const auto idleUntil = std::chrono::steady_clock::now() + kIdleWake;
        wake_.wait_until(lock, idleUntil, [&] { return stop_ || hasWork(); });
        if (stop_) break;

        if (now() - lastHousekeeping >= kHousekeepingSeconds) {
            const double t = now();
            lock.unlock();
            const bool pressed = context_.memoryPressure();
            note(pressed ? "housekeeping 0.1" : "housekeeping 1");
            renderer->releaseIdle(pressed ? kIdleSecondsUnderPressure : kIdleSeconds);
            lock.lock();
            if (stop_) break;
            lastHousekeeping = t;
        }

        if (!warmList_.empty()) {
            std::vector<core::UpcomingVideo> videos = std::move(warmList_);
            warmList_.clear();
            lock.unlock();
            note("warm " + std::to_string(videos.size()));
            renderer->warmVideos(videos);
            lock.lock();
            continue;
        }
        if (clearRequested_) {
            clearRequested_ = false;
            lock.unlock();
            note("clear footage");
            renderer->clearFootageCache();
            lock.lock();
            continue;
        }

        std::optional<Job> job;
        if (showJob_) {
            job = std::move(showJob_);
            showJob_.reset();
        } else if (!jobs_.empty()) {
            job = std::move(jobs_.front());
            jobs_.pop_front();
        } else {
            continue;
        }
        gpu::Texture texture;
        const auto spare = std::find_if(spareTextures_.begin(), spareTextures_.end(), [&](const gpu::Texture& t) {
            return std::int64_t(t.width()) == job->view.width && std::int64_t(t.height()) == job->view.height;
        });
        if (spare != spareTextures_.end()) {
            texture = std::move(*spare);
            spareTextures_.erase(spare);
        }
        lock.unlock();

        note(std::string(job->show ? "job show " : "job queued ") + std::to_string(job->request));
        Result result = render(*renderer, *job, texture);
        const VideoPrefetch::Stats stats = renderer->prefetchStats();
        const bool shown = job->show;
        job.reset();

        lock.lock();
        if (!shown && texture && spareTextures_.size() < kMaxSpareTextures)
            spareTextures_.push_back(std::move(texture));
        prefetch_ = stats;
        done_.push_back(std::move(result));
        resultsReady_.notify_all();
    }
    lock.unlock();
    renderer.reset();
}

}  // namespace oxle::render
