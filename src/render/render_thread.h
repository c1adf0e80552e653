// The preview's background render thread: one worker with its own renderer
// draws the frame wanted on screen (a single show slot, which a newer show job
// replaces until it starts) before the cache-ahead jobs queued behind it, and
// hands back results with the rendered texture or a copy of the pixels in
// main memory. Between jobs it releases idle memory every 2 seconds, warms
// upcoming video clips and clears footage caches on request.
//
// A worker stuck inside plug-in code that never returns (platform/call_watch.h)
// is left behind: `replaceStuckWorker` starts a new one in its place, and the
// destructor does not wait for it.
//
// Thread rule: the public operations are safe on any thread. One mutex guards
// all state; the worker holds it only to pick work and post results, and
// renders, reads back, warms and clears without it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/eval/scene.h"
#include "gpu/context.h"
#include "render/cache/frame_cache.h"
#include "render/video_prefetch.h"
#include "render/view.h"

namespace oxle::render {

class Renderer;

// What a test puts into the worker before it starts; everything empty in the
// program.
struct RenderThreadHooks {
    // Seconds of the bookkeeping, the housekeeping and the job timings;
    // effects::nowSeconds when empty.
    std::function<double()> clock;
    // Called on the worker with its renderer before its first turn.
    std::function<void(Renderer&)> prepare;
    // Told, on the worker and without the lock, each thing it does:
    // "housekeeping 1" or "housekeeping 0.1", "warm N" (clips),
    // "clear footage", "job show R" or "job queued R" (the request),
    // "texture new WxH" or "texture spare WxH", "throttle on", "throttle off".
    std::function<void(std::string_view)> note;
};

// The recorder's throttle after a job that took `ms`: switched on above 60 ms,
// off below 40 ms, otherwise kept.
bool throttleAfter(bool throttled, double ms);

class RenderThread {
public:
    // One render request.
    struct Job {
        std::uint64_t request = 0;  // the caller's own number, returned in the result
        FrameKey key;
        core::SceneFrame scene;
        View view;
        bool show = false;  // set by show and queue
        bool keepCopy = false;
        bool live = false;  // the caller's mark for an interactive view
        std::int64_t frameNumber = -1;
        std::array<double, 4> placement{1, 0, 0, 1};  // carried to the result unchanged
        std::uint64_t seq = 0;                        // given by show and queue
    };

    // One answer to a job.
    struct Result {
        std::uint64_t request = 0;
        std::uint64_t seq = 0;
        bool dropped = false;  // replaced or dropped, never rendered
        FrameKey key;
        bool show = false;
        bool keepCopy = false;
        bool live = false;
        std::int64_t frameNumber = -1;
        View view;
        std::array<double, 4> placement{1, 0, 0, 1};
        core::SceneCamera camera;  // a default camera in a dropped result
        // The picture of a rendered show job (a work texture of the view
        // size); null otherwise.
        gpu::Texture texture;
        // For a job with keepCopy whose frame was complete and read back.
        std::shared_ptr<const CachedFrame> copy;
        bool complete = false;
        double ms = 0;  // from the start of drawing until the job's work was done
    };

    // A job from show or queue until its result is collected.
    struct Pending {
        FrameKey key;
        bool show = false;
        double since = 0;  // seconds of the clock when handed in
    };

    // The pending job handed in first; all zero when nothing is pending.
    struct Oldest {
        double age = 0;
        std::uint64_t seq = 0;
        FrameKey key;
        bool show = false;
    };

    // Starts the worker.
    explicit RenderThread(gpu::Context& context, RenderThreadHooks hooks = {});
    // Stops the worker after its current job; queued jobs give no results. A
    // worker stuck inside plug-in code is not waited for.
    ~RenderThread();
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;

    // Makes the job the show job; one still waiting becomes a dropped result.
    void show(Job job);
    // Appends a cache-ahead job.
    void queue(Job job);
    // Every queued job, in order, becomes a dropped result.
    void dropQueued();
    // The results not yet collected, in the order they arose; their jobs stop
    // being pending.
    std::vector<Result> results();
    // Whether a pending show job, and whether a pending cache-ahead job, has
    // the key.
    std::pair<bool, bool> outstanding(const FrameKey& key) const;
    std::uint64_t cacheOutstanding() const;
    bool showOutstanding() const;
    // The pending job with the earliest hand-in time, the lower sequence
    // number on equal times.
    Oldest oldest() const;
    // Waits up to `ms` milliseconds for a result; whether one is waiting.
    bool waitResult(double ms);
    // Hands a displayed texture back for reuse; kept while fewer than 4
    // spares are held, a null texture ignored.
    void recycle(gpu::Texture texture);
    // Has the worker clear its renderer's footage caches.
    void clearFootage();
    // Replaces the clips to warm; an empty list is ignored.
    void warm(std::vector<core::UpcomingVideo> videos);
    // The worker renderer's video-prefetch counters after its latest job.
    VideoPrefetch::Stats prefetchStats() const;
    // When the worker is stuck inside plug-in code that does not return,
    // leaves it behind and starts a new one with a renderer of its own; the
    // job the stuck one was drawing comes back dropped. True when it did.
    bool replaceStuckWorker();

private:
    // Everything the workers touch. Each worker holds it too, so one left
    // behind that comes back after all finds it intact, sees that it was
    // replaced and ends.
    struct Shared;
    static void run(std::shared_ptr<Shared> shared, std::uint64_t generation);

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace oxle::render
