// The viewer's frame provider and playback driver: the RAM frame cache keyed
// by composition, resolution level, frame and content hash, the disk cache
// with its salt, the background render thread and the intake of its results.
// The application state owns the one the program's entry makes; without one,
// the state plays through its own clock.
// Thread rule: UI thread only. The render thread and the disk-cache worker
// are reached through their own operations only.
#pragma once

#include "core/eval/scene.h"
#include "gpu/image.h"
#include "platform/memory_status.h"
#include "render/cache/disk_cache.h"
#include "render/cache/frame_cache.h"
#include "render/render_thread.h"
#include "render/view.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oxle::app {

class AppState;

// What a test puts in place of the machine; everything empty in the program.
struct PreviewHooks {
    // The memory figures; platform::memoryStatus when empty. When set, the
    // installed memory is read from it by this preview instead of once per
    // process.
    std::function<platform::MemoryStatus()> memory;
    // The free bytes of the disk cache's volume; render::volumeFreeBytes when empty.
    std::function<std::uint64_t(const std::string& folder)> freeSpace;
    // Seconds of the salt's refresh and of playback; when empty, platform::nowSeconds
    // for the salt and the application state's clock for playback.
    std::function<double()> clock;
    // Handed to the render thread.
    render::RenderThreadHooks render;
};

class Preview {
public:
    // What accompanies a live picture.
    struct LiveInfo {
        double zoom = 1;
        double panX = 0;
        double panY = 0;
        double renderScale = 1;
        std::int64_t frame = -1;  // current when it was requested
        bool complete = true;
        core::SceneCamera camera;  // of the rendered frame
    };
    // A key of `failedKeys`: when its render came back incomplete.
    struct Failure {
        double time = 0;
        std::uint64_t flag = 0;
    };
    using FrameRange = std::pair<std::int64_t, std::int64_t>;  // [first, end)

    explicit Preview(AppState& app, PreviewHooks hooks = {});
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;
    virtual ~Preview();

    // What the viewer shows of playback and caching: 0 nothing, 1 filling the
    // cache before playback, 2 real time, 3 below real time, 4 rendering
    // ahead, 5 the range fully cached.
    struct Status {
        std::int32_t code = 0;
        double fps = 0;
        float progress = 0;
    };
    struct LiveResult {
        gpu::Image image;
        LiveInfo info;
    };

    // One turn of the main loop in frame-cache mode, with its time in seconds
    // of the monotonic clock.
    virtual void tick(double now);

    // ---- Pictures and playback (preview_playback.cpp) ----

    // The picture of the current frame in frame-cache mode; null when none.
    gpu::Image image(const core::SceneFrame& frame);
    // The level to render at while the user drags, for a view of `pixels` at `level`.
    std::int32_t adaptiveResolution(std::int32_t level, double pixels) const;
    // An interactive picture in the viewer's own view (frame cache off).
    LiveResult liveImage(const core::SceneFrame& frame, const render::View& view, double zoom, double panX, double panY,
                         double renderScale);
    void noteLiveFrameShown(double time);
    Status status() const;
    // Hands the textures replaced since the last present back for reuse.
    void afterPresent();
    void noteInput(double time) { lastInput = time; }
    // Renders frames around `from` ahead of time; the number of jobs queued.
    std::uint64_t cacheAhead(std::int64_t from, std::uint64_t most, bool force);
    void start();
    void stop();
    void startAudio();
    // Rebuilds the runs of cached frames, evaluating unmemoised frames within `budgetMs`.
    void updateRuns(double budgetMs);
    // The clock of the preview and the play clock.
    double now() const;

    // ---- Budgets ----

    // The RAM budget from the installed memory and `ramReserved`.
    std::uint64_t configuredBudget() const;
    std::uint64_t installedBytes() const { return installed_; }
    // Lowers the budget to what the machine can spare now; at most every 0.25 s.
    void updateBudget(double now);

    // ---- Mode and maintenance ----

    void setEnabled(bool on);
    // Empties the RAM cache and what depends on it; with `all` also the shown
    // and live pictures and the render caches. The disk cache stays.
    void purge(bool all);

    // ---- Keys, views and pictures ----

    // The plain content hash of the active composition at the frame.
    std::uint64_t hashOf(std::int64_t frame);
    render::FrameKey key(std::int64_t frame, std::uint64_t hash) const;
    bool cached(std::int64_t frame);
    // Whether any frame of the active composition at the level is in RAM.
    bool hasFrames(std::int32_t level) const;
    FrameRange range() const;
    // Whether one frame at the current level may go into the RAM cache now.
    bool keepable() const;
    // The render view at a level; a negative level means the state's own.
    render::View compView(std::int32_t level) const;
    // The frame as a mipmapped image reading its pixels; null without a GPU
    // context or when no texture can be made.
    gpu::Image uploadFrame(const std::shared_ptr<const render::CachedFrame>& frame) const;

    // ---- The disk cache ----

    std::uint64_t diskSalt();
    void ensureDisk();
    void setDiskCache(bool on, std::int32_t gigabytes);
    void purgeDisk();
    bool fromDisk(const render::FrameKey& key);
    void collectDisk();

    // ---- Render results ----

    void collect(double now);
    // A worker stuck inside a plug-in that never returns is lost: another
    // draws in its place, and the frame it held is asked for again. Once a
    // turn, in either mode.
    void keepRenderThreadGoing();
    // Tells the render thread which videos playback needs in the next second.
    void warmAhead(std::int64_t frame);
    // Shows a rendered texture as the frame-cache picture.
    void showTexture(gpu::Texture texture, double scale);

    // ---- Members, in this order ----

    bool enabled = false;
    bool cacheIdle = true;
    bool cacheBeforePlayback = false;
    std::int32_t ramReserved = 0;
    bool diskCache = true;
    std::int32_t diskCacheGB = 50;
    std::int64_t lastWarmed = -1;
    std::unique_ptr<render::DiskCache> disk;
    std::uint64_t saltBase = 0;
    std::uint64_t salt = 0;
    std::int64_t saltSerial = -1;
    double saltTime = -10;
    std::vector<FrameRange> diskRuns;
    std::uint64_t diskStores = 0;
    std::uint64_t diskLoads = 0;
    std::uint64_t diskMisses = 0;
    AppState& app;
    std::unique_ptr<render::RenderThread> renderThread;
    std::uint64_t nextJobId = 1;
    render::FrameCache frames;
    std::uint64_t cacheAheadSerial = ~std::uint64_t{0};
    double watchdogTime = 0;
    std::uint64_t watchdogReported = 0;
    bool shownComplete = true;
    double showMs = 10;
    double msPerMegapixel = 0;
    std::set<std::int64_t> coarseShown;
    std::int64_t coarsePending = -1;
    std::int64_t coarseSerial = -1;
    double lastRefineJob = -10;
    double lastLiveJob = -10;
    std::map<render::FrameKey, Failure> failedKeys;
    std::int64_t memoSerial = -1;
    std::uint64_t memoComp = 0;
    std::unordered_map<std::int64_t, std::uint64_t> hashMemo;
    render::FrameKey shownKey;
    gpu::Image shownImage;
    double shownScale = 1.0;
    gpu::Texture shownTexture;
    std::vector<gpu::Texture> retiredTextures;
    gpu::Image liveShown;
    LiveInfo liveInfo;
    std::uint64_t liveHash = 0;
    std::uint64_t liveRequest = 0;
    gpu::Texture liveTexture;
    std::int64_t awaitedFrame = -1;
    double awaitSince = 0;
    std::int64_t playStart = 0;
    std::int64_t playEnd = 1;
    std::int64_t workSeenStart = 0;
    std::int64_t workSeenEnd = 0;
    double clockStart = 0;
    std::int64_t clockFrames = 0;
    bool singleStep = false;
    bool prerolling = false;
    std::deque<double> frameTimes;
    std::deque<double> liveFrameTimes;
    double lastStall = -10;
    double cacheMs = 50;
    double lastInput = 0;
    double lastIdleResult = -10;
    double lastBudgetUpdate = -10;
    std::uint64_t runsComp = 0;
    std::int32_t runsLevel = -1;
    std::vector<std::pair<std::int64_t, std::int64_t>> ramFrames;
    std::vector<FrameRange> ramRuns;
    double cachedFraction = 0;
    std::uint64_t liveResults = 0;

private:
    // Shows the RAM cache's frame of the key; false when it has none or there is no GPU context.
    bool showCached(const render::FrameKey& key);
    platform::MemoryStatus memoryNow() const;
    // The memo emptied when the state's (change serial, composition) moved on.
    void checkMemo();
    std::uint64_t installationSalt() const;
    std::string diskFolder() const;

    PreviewHooks hooks_;
    std::uint64_t installed_ = 0;
};

// The RAM cost of one frame of the view: its pixel bytes and the entry's overhead.
std::uint64_t frameCost(const render::View& view);

}  // namespace oxle::app
