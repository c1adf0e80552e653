// One OpenFX plug-in run as a picture effect of the effect registry: an
// OpenFX instance per scene effect, made lazily and released when idle, the
// padding from the plug-in's region of definition, and each frame rendered
// in CPU memory (rows packed, bottom row first, display-encoded and
// premultiplied) with the source at other times and other input layers read
// back on demand. Whatever fails passes the picture through unchanged.
//
// The compute device has no Metal device and no shared IOSurface memory:
// the Metal context answers "unavailable", so a plug-in that declares Metal
// renders in CPU memory, and the zero-copy path turns itself off at its
// readiness probe.
//
// Thread rule: an adapter belongs to the thread of the renderer that owns
// it; every plug-in call runs with the loaded plug-in's mutex held. The
// temporal offsets, the queue of plug-in edits and the published visibility
// have mutexes of their own, taken inside the plug-in's.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/eval/scene.h"
#include "effects/cpu_bridge.h"
#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/texture_pool.h"
#include "ofx/describe.h"
#include "ofx/host.h"
#include "ofx/param_values.h"

namespace oxle::ofx {

struct OverlayView;

std::unique_ptr<effects::Effect> makeOfxEffect(gpu::Context& context, const PluginInfo& info);

// Seconds (ascending) of the frames the scene effect's instance asked for
// at its latest frame; empty when none are known.
std::vector<double> temporalOffsets(const core::SceneEffect& effect);

// The Metal context of the host. Handles are untyped pointers; a buffer
// handle carries one reference.
namespace metal {
void* bindDevice(void* device);
bool available();
void* queue();
void* newBuffer(std::uint64_t bytes);
void* contents(void* buffer);
std::uint64_t length(void* buffer);
void release(void* buffer);
// Waits for all work committed to the queue; false when Metal is unavailable.
bool finish();
}  // namespace metal

// Binds the Metal device underneath the context's device, when it has one.
void bindMetalDevice(gpu::Context& context);

// One block of memory seen both as a device texture and as a Metal buffer.
class SharedGpuBuffer {
public:
    // None when n is 0 or the device cannot share memory with Metal.
    static std::unique_ptr<SharedGpuBuffer> create(gpu::Context& context, std::uint64_t bytes);
    ~SharedGpuBuffer();
    SharedGpuBuffer(const SharedGpuBuffer&) = delete;
    SharedGpuBuffer& operator=(const SharedGpuBuffer&) = delete;

    bool beginAccess();
    bool endAccess();

    gpu::Texture texture;
    std::uint64_t size = 0;
    std::uint64_t allocSize = 0;
    void* metalBuffer = nullptr;
    bool accessing = false;

private:
    SharedGpuBuffer() = default;
};

namespace detail {

// The device feature zero-copy needs.
inline constexpr std::string_view kSharedMemoryFeature = "SharedTextureMemoryIOSurface";
// The most offsets the frames-needed action adds in one frame.
inline constexpr std::size_t kMaxFramesNeeded = 128;
// The largest padding the adapter asks for.
inline constexpr int kMaxPadding = 2048;

// Padding in texture pixels for a region of definition (canonical
// coordinates) of a w by h picture at scale s: 0 to 2048.
int paddingFromRegion(double x1, double y1, double x2, double y2, int w, int h, double s);
// Where a cw by ch picture lies, centred, in a W by H texture; a spare odd
// row goes below the content.
effects::PixelRect contentRect(int width, int height, int contentWidth, int contentHeight);
// The part of the texture a region of definition covers at scale s; the
// content rectangle when it covers nothing, the whole texture when a value
// is not finite or the content is empty.
effects::PixelRect renderWindowFor(const double region[4], double s, int width, int height,
                                   const effects::PixelRect& content);
// The key of an "@time:" input: its offset in thousandths of a frame; false
// when the name is not such an input.
bool otherTimeKey(const std::string& name, double rate, std::int64_t* key);
// Offsets in frames rounded to three decimals, halves away from zero.
double roundOffset(double frames);
// Adds the offsets of the frame ranges (pairs of values) around frame time t,
// up to 128 offsets in all.
void addFramesNeeded(const std::vector<double>& ranges, double t, std::set<double>& asked);
// The bytes a shared slot allocates for n: a sixteenth more, in whole 64 KiB.
std::uint64_t shareAllocation(std::uint64_t bytes);
// Zero-copy was turned off for the rest of the run.
bool zeroCopyBroken();
// Stores the instance's offsets in frames, as a frame of a temporal plug-in does.
void setTemporal(std::uint64_t id, const std::set<double>& offsets);

class OfxEffect : public effects::Effect {
public:
    struct Instance {
        std::unique_ptr<detail::Effect> effect;
        bool created = false;
        bool failed = false;
        std::map<std::string, std::vector<double>> lastDoubles;
        std::map<std::string, std::vector<std::int32_t>> lastInts;
        std::map<std::string, std::string> lastTexts;
        std::map<std::string, std::int32_t> pendingWrites;
        std::unique_ptr<PropertySet> overlayProperties;
        bool overlayFailed = false;
        int valuesWidth = 0;
        int valuesHeight = 0;
        double lastUsed = 0;
    };

    struct Other {
        gpu::Texture texture;
        std::vector<float> pixels;
        void* metalCopy = nullptr;
        std::string metalKind;
        void* shared = nullptr;
        std::vector<std::uint8_t> narrow;  // `pixels` at the plug-in's depth, when it is not float
    };

    struct Share {
        std::unique_ptr<SharedGpuBuffer> buffer;
        void* metal = nullptr;
    };

    OfxEffect(gpu::Context& context, PluginInfo info);
    ~OfxEffect() override;
    OfxEffect(const OfxEffect&) = delete;
    OfxEffect& operator=(const OfxEffect&) = delete;

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& input,
                const gpu::Texture& output, const effects::InputMap& inputs) override;
    void releaseUnusedSince(double cutoff) override;

    // The ready instance for the scene effect, or null; the caller holds the
    // plug-in's mutex.
    Instance* instanceFor(const core::SceneEffect& effect, int width, int height, double scale) const;
    void freeStaging();

    bool render(Instance& instance, RenderPictures& pictures, int width, int height, double scale, double time,
                void* metalQueue, bool metal);
    bool renderMetal(Instance& instance, int width, int height, double scale, double time);
    std::function<void*(double)> fetcher(const std::string& kind, double time);
    std::function<void*(const std::string&)> clipFetcher(const std::string& kind);
    void* provide(Other& other, const std::string& kind, bool content);
    void releaseOthers();
    void releaseClips();

    bool ensureShare(Share& share, std::uint64_t bytes);
    bool packShared(const gpu::Texture& texture, effects::PixelRect rect, Share& fill, Share* clear);
    bool resultFromShare();
    bool zeroCopyReady();

    // Hands the scene effect's values to the instance for a width by height
    // texture at the scale. notify: announce changes to the plug-in and
    // queue the values it sets in reply; silent: neither compare nor record.
    // The caller holds the plug-in's mutex.
    void setValues(Instance& instance, const core::SceneEffect& effect, int width, int height, double scale,
                   bool notify, bool silent) const;
    // The values the plug-in set since its written marks were cleared, as
    // project values; clears the marks and keeps each value in force while
    // the project catches up.
    std::vector<PluginEdit> takeWritten(Instance& instance, const core::SceneEffect& effect, int width, int height,
                                        double scale, double xOff, double yOff) const;
    // Publishes the instance's parameter visibility and menus.
    void recordVisibility(const Instance& instance, const core::SceneEffect& effect) const;

    // The plug-in's overlay interact entry point, or null (not loaded,
    // turned off, or no overlay).
    OfxPluginEntryPoint* overlayEntry() const;
    // The instance with its interact ready for an interact action, with the
    // action's in-arguments filled and the canonical-to-view transform; null
    // when the instance or its interact cannot be had. The caller holds the
    // plug-in's mutex.
    Instance* overlayInstance(const core::SceneEffect& effect, const OverlayView& view, OfxPluginEntryPoint* entry,
                              PropertySet& in, std::array<double, 6>& transform);
    // The loaded plug-in, or null; loaded on first use.
    LoadedPlugin* loadedPlugin() const { return plugin(); }

    std::size_t instanceCount() const { return instances_.size(); }
    // The latest frame passed its picture through because something failed
    // (the plug-in did not load or crashed, refused its instance, or its
    // render failed); false after a rendered or identity frame.
    bool lastFrameFailed() const { return lastFailed_; }
    std::uint64_t stagingBytes() const;

private:
    LoadedPlugin* plugin() const;
    void passThrough(gpu::CommandEncoder& encoder, const gpu::Texture& input, const gpu::Texture& output) const;
    bool download(const gpu::Texture& input);
    // The picture the plug-in names as its result through the identity
    // action (the input, an other-time frame or an input clip), or none
    // when it is to be rendered.
    std::optional<gpu::Texture> identity(LoadedPlugin& loaded, detail::Effect& fx, double time, double scale,
                                         const gpu::Texture& input);
    // Records the frame's asked offsets and releases its pictures.
    void endFrame(const core::SceneEffect& effect);
    // The source pixels as the plug-in reads them: float, or converted to
    // its depth.
    void* pluginSource();

    std::unique_ptr<PropertySet> overlayProperties_;
    effects::PixelRect content_;
    effects::PixelRect window_;
    std::map<std::int64_t, Other> others_;
    std::set<double> asked_;
    bool missing_ = false;
    std::map<std::string, Other> clips_;
    Share sharedIn_;
    Share sharedOut_;
    std::vector<Share> shares_;
    std::size_t nextShare_ = 0;
    bool zeroCopy_ = false;
    bool zeroCopyFailed_ = false;
    std::unique_ptr<effects::DisplayConvert> convert_;
    std::unique_ptr<effects::TexturePool> pool_;
    void* metalSource_ = nullptr;
    void* metalOutput_ = nullptr;
    std::uint64_t metalCapacity_ = 0;
    PluginInfo info_;
    std::map<std::string, const ParamInfo*> params_;
    gpu::Context& ctx_;
    effects::CpuBridge bridge_;
    effects::CpuBridge otherBridge_;
    mutable LoadedPlugin* plugin_ = nullptr;
    mutable bool loadFailed_ = false;
    mutable std::map<std::uint64_t, Instance> instances_;
    std::vector<float> repack_;
    std::vector<float> output_;
    const float* source_ = nullptr;
    std::uint64_t sourceBytes_ = 0;
    std::vector<std::uint8_t> narrowSource_;  // the source at the plug-in's depth, when it is not float
    std::vector<std::uint8_t> narrowOutput_;  // the result at that depth
    bool lastFailed_ = false;
};

}  // namespace detail
}  // namespace oxle::ofx
