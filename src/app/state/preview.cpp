/*
 * Keeps finished frames of the active composition in a memory-bounded cache and turns them into
 * textures for display. A frame is found by a key made of composition, resolution level, frame
 * number and a hash of its evaluated scene, so an edit that changes the scene misses the old entry
 * without any clearing. The hashes are memoised until the project or the active composition
 * changes. The cache budget follows the free memory of the machine. Without a GPU there is no
 * render thread, so its users test for it first.
 */
#include "app/state/preview.h"

#include "app/state/app_state.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_hash.h"
#include "gpu/textures.h"
#include "render/cache/preview_range.h"

#include <algorithm>
#include <cmath>

namespace oxle::app {

namespace {

// XORed into the scene hash by key, one constant for each display switch, so that frames drawn
// with and without it are cached side by side.
constexpr std::uint64_t kGridVariant = 0x7a3c9e51d2b4f681ULL;
constexpr std::uint64_t kProxyVariant = 0x51d2b4f6817a3c9eULL;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr double kBudgetInterval = 0.25;
// Indexed by resolution level, 0 to 3; compView clamps the level to this range.
constexpr std::array<double, 4> kLevelScales{1.0, 0.5, 1.0 / 3.0, 0.25};

// The installed memory of the machine, read on first need and kept.
std::uint64_t processInstalledBytes() {
    static const std::uint64_t bytes = platform::memoryStatus().totalBytes;
    return bytes;
}

// Rounds up, so that a side of 1081 at half scale gives 541 and loses no edge pixels, and never
// falls below 1.
std::int32_t scaledSide(std::int32_t side, double scale) {
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(side * scale)));
}

}  // namespace

Preview::Preview(AppState& owner, PreviewHooks hooks) : app(owner), hooks_(std::move(hooks)) {
    // Must come before setBudget, because configuredBudget reads installed_.
    installed_ = hooks_.memory ? hooks_.memory().totalBytes : processInstalledBytes();
    frames.setBudget(configuredBudget());
    if (app.gpu) renderThread = std::make_unique<render::RenderThread>(*app.gpu, hooks_.render);
}

Preview::~Preview() = default;

platform::MemoryStatus Preview::memoryNow() const {
    return hooks_.memory ? hooks_.memory() : platform::memoryStatus();
}

std::uint64_t Preview::configuredBudget() const { return render::previewBudget(installed_, ramReserved); }

void Preview::updateBudget(double now) {
    if (now - lastBudgetUpdate < kBudgetInterval) return;
    lastBudgetUpdate = now;
    const platform::MemoryStatus status = memoryNow();
    std::uint64_t budget = configuredBudget();
    if (status.totalBytes != 0) {
        // One GiB is left to the rest of the system. What the cache holds is already gone from the
        // available memory, so it is added back: 2 GiB used and 3 GiB available allow 4 GiB. A
        // total of 0 counts as no reading and leaves the configured budget.
        const std::uint64_t spare = status.availableBytes > kGiB ? status.availableBytes - kGiB : 0;
        budget = std::min(budget, frames.used() + spare);
    }
    frames.setBudget(budget);
}

void Preview::setEnabled(bool on) {
    if (on == enabled) return;
    app.playing = false;  // playback never runs on across a mode change
    enabled = on;
    if (on) {
        // Textures are moved to the retired list instead of being released on the spot; the
        // members are then reset to empty.
        if (shownTexture) retiredTextures.push_back(std::move(shownTexture));
        shownTexture = {};
        shownImage = {};
        shownKey = {};
        return;
    }
    purge(false);
    if (liveTexture) retiredTextures.push_back(std::move(liveTexture));
    liveTexture = {};
    liveShown = {};
    liveInfo = {};
}

// With all false the picture on screen stays while the frames and hashes behind it go. With all
// true the picture, the application's render caches and the render thread's footage go too.
void Preview::purge(bool all) {
    frames.clear();
    hashMemo.clear();
    // No change serial is expected to equal -1, so the next checkMemo starts afresh.
    memoSerial = -1;
    shownKey = {};
    ramRuns.clear();
    ramFrames.clear();
    cachedFraction = 0;
    liveHash = 0;
    liveRequest = 0;
    if (all) {
        shownImage = {};
        liveShown = {};
        liveInfo = {};
    }
    if (renderThread) renderThread->dropQueued();
    if (all) {
        app.clearRenderCaches();
        if (renderThread) renderThread->clearFootage();
    }
}

void Preview::checkMemo() {
    const auto serial = static_cast<std::int64_t>(app.changeSerial());
    if (serial == memoSerial && app.activeComp.value == memoComp) return;
    hashMemo.clear();
    memoSerial = serial;
    memoComp = app.activeComp.value;
}

std::uint64_t Preview::hashOf(std::int64_t frame) {
    // Must run before the lookup, or a hash from before an edit could be returned.
    checkMemo();
    if (const auto found = hashMemo.find(frame); found != hashMemo.end()) return found->second;
    core::SceneFrame scene = core::evaluate(app.project, app.activeComp, app.frameTime(frame));
    // Applied before hashing, so the hash describes the scene in the state this call leaves it in.
    app.showRigAtRest(scene);
    const std::uint64_t hash = core::frameHash(scene);
    hashMemo.emplace(frame, hash);
    return hash;
}

render::FrameKey Preview::key(std::int64_t frame, std::uint64_t hash) const {
    // The variants go into the key and not into the memo, so flipping a switch needs no new
    // evaluation, and flipping it back finds the earlier frames again.
    if (app.transparencyGrid) hash ^= kGridVariant;
    if (app.useProxies) hash ^= kProxyVariant;
    return {app.activeComp.value, app.resolutionLevel, frame, hash};
}

// Not a plain lookup: a frame without a memoised hash has its whole scene evaluated first.
bool Preview::cached(std::int64_t frame) {
    return frames.contains(key(frame, hashOf(frame)));
}

bool Preview::hasFrames(std::int32_t level) const { return !frames.framesOf(app.activeComp.value, level).empty(); }

Preview::FrameRange Preview::range() const {
    const auto [workStart, workEnd] = app.workFrames();
    const render::PreviewRange r = render::previewRange(workStart, workEnd, app.currentFrame, app.frameCount());
    return {r.start, r.end};
}

render::View Preview::compView(std::int32_t level) const {
    // A negative level asks for the application's current one. For a 1920 by 1080 composition,
    // level 3 gives 480 by 270; without a composition the view stays 1 by 1.
    if (level < 0) level = std::max(app.resolutionLevel, 0);
    const double scale = kLevelScales[static_cast<std::size_t>(std::clamp(level, 0, 3))];
    render::View view;
    view.width = 1;
    view.height = 1;
    if (const core::CompData* comp = app.project.comp(app.activeComp)) {
        view.width = scaledSide(comp->width, scale);
        view.height = scaledSide(comp->height, scale);
    }
    view.transform = {scale, 0, 0, scale, 0, 0};
    view.resolution = scale;
    view.drawBackground = !app.transparencyGrid;
    view.interactive = true;
    view.useProxies = app.useProxies;
    return view;
}

std::uint64_t frameCost(const render::View& view) {
    // Four bytes a pixel, so 1920 by 1080 costs 8,294,400 bytes plus the entry overhead. The sides
    // are widened first to keep the product from overflowing 32 bits.
    return 4 * std::uint64_t(view.width) * std::uint64_t(view.height) + render::kFrameEntryOverhead;
}

bool Preview::keepable() const { return app.depth == 0 && frameCost(compView(-1)) <= frames.budget(); }

gpu::Image Preview::uploadFrame(const std::shared_ptr<const render::CachedFrame>& frame) const {
    // A pixel buffer shorter than its stated size is refused, since the upload would read past its
    // end. Failures return an empty image.
    if (!app.gpu || !frame || frame->width < 1 || frame->height < 1 ||
        frame->pixels.size() < std::size_t(frame->width) * std::size_t(frame->height) * 4) {
        return {};
    }
    gpu::TextureDescriptor d;
    d.label = "cached frame";
    d.width = static_cast<std::uint32_t>(frame->width);
    d.height = static_cast<std::uint32_t>(frame->height);
    d.format = gpu::TextureFormat::RGBA8Unorm;
    d.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc;
    const gpu::Texture texture =
        app.gpu->device().borrowTexture(d, reinterpret_cast<const std::byte*>(frame->pixels.data()), frame);
    if (!texture) return {};
    return gpu::withMipmaps(*app.gpu, gpu::wrapAsImage(*app.gpu, texture));
}

void Preview::showTexture(gpu::Texture texture, double scale) {
    // The old texture is retired first; the assignment below would otherwise drop it.
    if (shownTexture) retiredTextures.push_back(std::move(shownTexture));
    shownTexture = std::move(texture);
    shownImage = app.gpu ? gpu::wrapAsImage(*app.gpu, shownTexture) : gpu::Image{};
    shownScale = scale;
}

void Preview::warmAhead(std::int64_t frame) {
    // At most one request for each new playhead frame, however often the turn calls this.
    if (!app.playing || frame == lastWarmed) return;
    lastWarmed = frame;
    if (!renderThread) return;
    const core::Time from = app.frameTime(frame);
    const core::Time to{from.ticks + 705'600'000};
    renderThread->warm(core::upcomingVideos(app.project, app.activeComp, from, to));
}

}  // namespace oxle::app
