/*
 * Runs an OpenFX plug-in as an effect of the host: it brings the input texture to memory, leads
 * the plug-in through its actions and writes the result back to the output texture. encode does
 * this for one frame, while padding asks beforehand how far the result reaches past the layer.
 * Both take the plug-in's lock first and get their instance, one per effect id, from instanceFor.
 * Frames at other times work over several passes: the offsets a plug-in asks for are published
 * through setTemporal, read by temporalOffsets, and come back as inputs whose names carry the
 * time. When a step fails, encode copies the input unchanged and leaves lastFailed_ set.
 */
#include "ofx/effect_adapter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "ofx/loading.h"

namespace oxle::ofx {

namespace {

constexpr double kIdleSeconds = 25;
// Times in frames that are closer than this count as the same frame.
constexpr double kSameFrame = 1e-6;
// Slack in pixels that absorbs rounding errors in renderWindowFor.
constexpr double kEdge = 1e-6;
// Four float components of 4 bytes.
constexpr std::int32_t kBytesPerPixel = 16;
constexpr std::uint64_t kShareRow = 65536;
constexpr std::uint64_t kProbeBytes = 65536;
constexpr std::string_view kTimePrefix = "@time:";
const std::string kCpu = "CPU";
const std::string kMetal = "Metal";

// Guards gTemporal, which all effects of the process share.
std::mutex gTemporalMutex;
std::map<std::uint64_t, std::set<double>> gTemporal;
// Nothing in this code clears it again, so one failure ends zero-copy for the whole process.
std::atomic<bool> gZeroCopyBroken{false};

void zeroCopyOff() { gZeroCopyBroken = true; }

// At least 1, because temporalOffsets divides by it.
double frameRate(const core::SceneEffect& effect) { return std::max(effect.frameRate, 1.0); }

// Float pictures to a narrower depth (1 or 2 bytes a component) and back;
// values are clamped to 0..1 on the way down.
void narrowPixels(const float* from, std::size_t count, int bytes, std::vector<std::uint8_t>& to) {
    to.resize(count * static_cast<std::size_t>(bytes));
    const double top = bytes == 1 ? 255.0 : 65535.0;
    for (std::size_t i = 0; i < count; ++i) {
        // Infinities and values that are not numbers become 0, since clamping and rounding them
        // would give no usable integer. At one byte 0.5 becomes 127.5 and is rounded to 128.
        const double v = std::isfinite(from[i]) ? std::clamp(static_cast<double>(from[i]), 0.0, 1.0) : 0.0;
        const auto q = static_cast<std::uint16_t>(std::lround(v * top));
        if (bytes == 1) {
            to[i] = static_cast<std::uint8_t>(q);
        } else {
            // Copied as bytes because the target is a byte vector, not an array of 16-bit values.
            std::memcpy(&to[i * 2], &q, 2);
        }
    }
}

// The size of the target decides how many values are read, so it must be set beforehand and the
// source must hold that many. A byte of 128 comes back as about 0.502.
void widenPixels(const std::vector<std::uint8_t>& from, int bytes, std::vector<float>& to) {
    const double top = bytes == 1 ? 255.0 : 65535.0;
    for (std::size_t i = 0; i < to.size(); ++i) {
        std::uint16_t q = 0;
        if (bytes == 1) {
            q = from[i];
        } else {
            std::memcpy(&q, &from[i * 2], 2);
        }
        to[i] = static_cast<float>(q / top);
    }
}
// The layer time in frames, the unit plug-ins count in: 2 seconds at 25 frames a second is 50.
double frameTime(const core::SceneEffect& effect) { return effect.layerTime * frameRate(effect); }

// The Metal context: this machine has no Metal device, so no queue is ever
// made and every operation answers as Metal being unavailable.
std::atomic<void*> gBoundDevice{nullptr};

}  // namespace

namespace metal {

void* bindDevice(void* device) {
    void* none = nullptr;
    // Only the first device is kept; later ones leave the stored pointer alone, yet each call
    // returns what it was given.
    if (device) gBoundDevice.compare_exchange_strong(none, device);
    return device;
}
bool available() { return queue() != nullptr; }
void* queue() { return nullptr; }
void* newBuffer(std::uint64_t) { return nullptr; }
void* contents(void*) { return nullptr; }
std::uint64_t length(void*) { return 0; }
void release(void*) {}
bool finish() { return available(); }

}  // namespace metal

// The compute device runs on no Metal device, so there is nothing to bind.
void bindMetalDevice(gpu::Context&) {}

std::unique_ptr<SharedGpuBuffer> SharedGpuBuffer::create(gpu::Context& context, std::uint64_t bytes) {
    if (bytes == 0) return nullptr;
    if (!context.device().hasFeature(detail::kSharedMemoryFeature)) return nullptr;
    // A device with the feature would also need a Metal device underneath,
    // which no device here has.
    return nullptr;
}

SharedGpuBuffer::~SharedGpuBuffer() {
    if (accessing) endAccess();
    metal::release(metalBuffer);
}

bool SharedGpuBuffer::beginAccess() {
    if (accessing) return true;
    return false;
}

bool SharedGpuBuffer::endAccess() {
    if (!accessing) return true;
    accessing = false;
    return false;
}

std::unique_ptr<effects::Effect> makeOfxEffect(gpu::Context& context, const PluginInfo& info) {
    return std::make_unique<detail::OfxEffect>(context, info);
}

// The offsets from the effect's last finished frame, turned from frames to seconds: -1 frame at 25
// a second is -0.04. An effect that has not rendered yet has none.
std::vector<double> temporalOffsets(const core::SceneEffect& effect) {
    std::vector<double> seconds;
    const std::lock_guard lock(gTemporalMutex);
    const auto found = gTemporal.find(effect.id.value);
    if (found == gTemporal.end()) return seconds;
    for (const double frames : found->second) seconds.push_back(frames / frameRate(effect));
    return seconds;
}

namespace detail {

bool zeroCopyBroken() { return gZeroCopyBroken; }

void setTemporal(std::uint64_t id, const std::set<double>& offsets) {
    const std::lock_guard lock(gTemporalMutex);
    // Replaces the old set instead of adding to it, so offsets no longer asked for disappear.
    gTemporal[id] = offsets;
}

// The farthest overhang on any of the four sides, in pixels. The region is in unscaled units, the
// picture is w by h pixels. With w 100, h 50 and s 0.5 the picture spans 200 by 100 units, so a
// region from -10 to 215 across reaches 15 too far and gives 7.5, rounded up to 8, before the cap.
int paddingFromRegion(double x1, double y1, double x2, double y2, int w, int h, double s) {
    double reach = 0;
    // A value that is not a number never wins.
    for (const double v : {-x1, -y1, x2 - w / s, y2 - h / s})
        if (v > reach) reach = v;
    // An endless region says nothing about a useful margin, so it gets none.
    if (std::isinf(reach)) return 0;
    return static_cast<int>(std::min(std::ceil(reach * s), static_cast<double>(kMaxPadding)));
}

// Centres the layer in the padded picture. When the space left over is odd, x gets the smaller
// half and y the larger: 5 spare pixels give x = 2 but y = 3.
effects::PixelRect contentRect(int width, int height, int contentWidth, int contentHeight) {
    const int cw = std::min(width, contentWidth);
    const int ch = std::min(height, contentHeight);
    return {(width - cw) / 2, (height - ch) - (height - ch) / 2, cw, ch};
}

// The whole pixels that cover the region, cut to the picture. An empty result falls back to the
// content, or to the whole picture when there is no content either.
effects::PixelRect renderWindowFor(const double region[4], double s, int width, int height,
                                   const effects::PixelRect& content) {
    const effects::PixelRect whole{0, 0, width, height};
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(region[i])) return whole;
    const auto clampTo = [](double v, int high) {
        // Clamped while still a double, so a huge value cannot overflow the conversion to int.
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(high)));
    };
    // A left edge that comes out as 9.9999999 must start at pixel 10, not 9. The slack is added
    // before floor and, for the same reason, taken away before ceil.
    const int x0 = clampTo(std::floor(region[0] * s + kEdge), width);
    const int y0 = clampTo(std::floor(region[1] * s + kEdge), height);
    const int xe = clampTo(std::ceil(region[2] * s - kEdge), width);
    const int ye = clampTo(std::ceil(region[3] * s - kEdge), height);
    if (xe > x0 && ye > y0) return {x0, y0, xe - x0, ye - y0};
    return content.width >= 1 ? content : whole;
}

// Reads the time from an input's name as a key in thousandths of a frame: "@time:-0.04" at 25
// frames a second gives -1000. Whole numbers match exactly where two doubles might differ in their
// last digits. Text after the number is ignored.
bool otherTimeKey(const std::string& name, double rate, std::int64_t* key) {
    if (!name.starts_with(kTimePrefix)) return false;
    const char* number = name.c_str() + kTimePrefix.size();
    char* end = nullptr;
    const double seconds = std::strtod(number, &end);
    // strtod leaves end at the start when it finds no number.
    if (end == number || !std::isfinite(seconds)) return false;
    *key = std::llround(seconds * std::max(rate, 1.0) * 1000);
    return true;
}

// Rounds to thousandths of a frame, the same grid as the keys of otherTimeKey, so an offset times
// 1000 finds its entry in others_.
double roundOffset(double frames) { return std::round(frames * 1000) / 1000; }

void addFramesNeeded(const std::vector<double>& ranges, double t, std::set<double>& asked) {
    // Ranges come in pairs with the ends in either order; a last value without a partner is
    // ignored. At t = 10 the range 8 to 11 adds -2, -1 and 1.
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
        const double a = ranges[i], b = ranges[i + 1];
        for (double f = std::ceil(std::min(a, b)); f <= std::max(a, b); f += 1) {
            if (asked.size() >= kMaxFramesNeeded) break;
            // The current frame is the source itself and needs no fetching.
            if (std::abs(f - t) <= kSameFrame) continue;
            asked.insert(roundOffset(f - t));
        }
    }
}

std::uint64_t shareAllocation(std::uint64_t bytes) {
    // Adds a sixteenth and rounds up to a full step, so a slightly larger picture can still use
    // the same memory: 100000 bytes become 106250 and then 131072.
    return (bytes + bytes / 16 + kShareRow - 1) / kShareRow * kShareRow;
}

OfxEffect::OfxEffect(gpu::Context& context, PluginInfo info)
    : info_(std::move(info)), ctx_(context), bridge_(context), otherBridge_(context) {
    // The pointers lead into info_.params, so that vector must not change while the effect lives.
    // It reads info_ because the argument has already been moved from.
    for (const ParamInfo& param : info_.params) params_[param.name] = &param;
    bindMetalDevice(context);
}

OfxEffect::~OfxEffect() {
    freeStaging();
    if (!plugin_) return;
    const std::unique_lock lock = lockUnlessOff(*plugin_);
    // Without the lock the plug-in must not be called any more, so its instances are dropped
    // without the destroy action.
    if (!lock.owns_lock()) return;
    // Only instances whose create action succeeded get the matching destroy action.
    for (auto& [id, instance] : instances_)
        if (instance.created && instance.effect)
            callAction(*plugin_, "OfxActionDestroyInstance", instance.effect.get(), nullptr, nullptr);
}

// Loads the binary on first use. A failed load is remembered and not tried again, and a plug-in
// that crashed later also reads as missing, although plugin_ stays set.
LoadedPlugin* OfxEffect::plugin() const {
    if (!plugin_) {
        if (loadFailed_) return nullptr;
        plugin_ = loadPlugin(info_.binary, info_.index);
        if (!plugin_) {
            loadFailed_ = true;
            return nullptr;
        }
    }
    return plugin_->crashed ? nullptr : plugin_;
}

// Finds or makes the instance of an effect; the callers hold the plug-in's lock. The order
// matters: the descriptor is copied, size and scale are set and the parameter values filled in
// before the create action, which may read them.
OfxEffect::Instance* OfxEffect::instanceFor(const core::SceneEffect& effect, int width, int height,
                                            double scale) const {
    Instance& instance = instances_[effect.id.value];
    instance.lastUsed = effects::nowSeconds();
    // A failed creation is not repeated each frame. The mark goes away only when the idle instance
    // is erased.
    if (instance.failed) return nullptr;
    if (!instance.effect) {
        instance.effect = std::make_unique<detail::Effect>();
        instance.effect->copyFrom(*plugin_->contextDescriptor);
    }
    // Runs on every call, not only for a new instance, because size, scale and frame rate may have
    // changed since.
    prepareInstance(*instance.effect, *plugin_, width, height, scale, effect.frameRate);
    instance.effect->instanceKey = effect.id.value;
    if (instance.created) return &instance;

    setValues(instance, effect, width, height, scale, false, false);
    const int status = callAction(*plugin_, "OfxActionCreateInstance", instance.effect.get(), nullptr, nullptr);
    if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
        instance.failed = true;
        return nullptr;
    }
    instance.created = true;
    // The plug-in finds the host's own values already filled in. What it changes is dropped
    // together with out, so pictures keep the host's format.
    PropertySet out;
    out.set("OfxImageEffectPropFrameRate", {frameRate(effect)});
    out.set("OfxImageEffectPropPreMultiplication", {std::string("OfxImageAlphaPremultiplied")});
    out.set("OfxImageClipPropContinuousSamples", {0});
    out.set("OfxImageEffectFrameVarying", {0});
    for (const auto& clip : instance.effect->clips) {
        out.set("OfxImageClipPropComponents_" + clip->name, {std::string("OfxImageComponentRGBA")});
        out.set("OfxImageClipPropDepth_" + clip->name, {plugin_->pixelDepth});
        out.set("OfxImageClipPropPAR_" + clip->name, {1.0});
    }
    callAction(*plugin_, "OfxImageEffectActionGetClipPreferences", instance.effect.get(), nullptr, &out);
    recordVisibility(instance, effect);
    return &instance;
}

// Asks the plug-in for its region at the layer's size without padding. Whatever goes wrong gives
// 0, and so does an answer other than OK, since the proposed region then stands.
int OfxEffect::padding(const core::SceneEffect& effect, double scale) const {
    LoadedPlugin* loaded = plugin();
    if (!loaded) return 0;
    const std::unique_lock lock = lockUnlessOff(*loaded);
    if (!lock.owns_lock()) return 0;
    const int w = std::max(1, static_cast<int>(std::ceil(effect.layerSize.x * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(effect.layerSize.y * scale)));
    Instance* instance = instanceFor(effect, w, h, scale);
    if (!instance) return 0;
    setValues(*instance, effect, w, h, scale, false, true);
    PropertySet in;
    in.set("OfxPropTime", {frameTime(effect)});
    in.set("OfxImageEffectPropRenderScale", {scale, scale});
    PropertySet out;
    // Computed from the rounded-up pixel size, so a plug-in that returns the proposal unchanged
    // reaches nowhere past the picture.
    const double proposed[4] = {0, 0, w / scale, h / scale};
    out.set("OfxImageEffectPropRegionOfDefinition", {proposed[0], proposed[1], proposed[2], proposed[3]});
    if (callAction(*loaded, "OfxImageEffectActionGetRegionOfDefinition", instance->effect.get(), &in, &out) !=
        kOfxStatOK)
        return 0;
    // The proposal is also the fallback for a single missing number.
    const auto value = [&](int i) { return out.num("OfxImageEffectPropRegionOfDefinition", i, proposed[i]); };
    return paddingFromRegion(value(0), value(1), value(2), value(3), w, h, scale);
}

void OfxEffect::passThrough(gpu::CommandEncoder& encoder, const gpu::Texture& input, const gpu::Texture& output) const {
    encoder.copyTextureToTexture({input}, {output}, {input.width(), input.height()});
}

// Brings the content rectangle to memory, without the padding, as tightly packed rows. If the rows
// are already tight, source_ points into the mapped memory, which then has to stay mapped until
// endFrame releases it.
bool OfxEffect::download(const gpu::Texture& input) {
    const effects::MappedPixels mapped =
        bridge_.read(input, content_, effects::Display::LinearToDisplayPremultiplied, true);
    if (!mapped.data) return false;
    // Counted in floats, as the stride is: a content 100 pixels wide has rows of 400.
    const auto row = static_cast<std::size_t>(content_.width) * 4;
    source_ = mapped.data;
    sourceBytes_ = row * 4 * static_cast<std::size_t>(content_.height);
    if (static_cast<std::size_t>(mapped.stride) != row) {
        repack_.resize(row * static_cast<std::size_t>(content_.height));
        for (int y = 0; y < content_.height; ++y)
            std::memcpy(repack_.data() + y * row, mapped.data + static_cast<std::size_t>(y) * mapped.stride,
                        row * sizeof(float));
        source_ = repack_.data();
        // The copy is complete, so the mapping can go early.
        bridge_.release();
    }
    return true;
}

void OfxEffect::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& input, const gpu::Texture& output, const effects::InputMap& inputs) {
    const auto width = static_cast<int>(input.width());
    const auto height = static_cast<int>(input.height());
    // Set first so that every early return below counts as a failure; only the identity and the
    // finished render clear it.
    lastFailed_ = true;
    LoadedPlugin* loaded = plugin();
    if (!loaded) return passThrough(encoder, input, output);
    const std::unique_lock lock = lockUnlessOff(*loaded);
    if (!lock.owns_lock()) return passThrough(encoder, input, output);
    Instance* instance = instanceFor(effect, width, height, scale);
    if (!instance) return passThrough(encoder, input, output);

    // Must be set before download and provide, which both cut out this rectangle.
    content_ = contentRect(width, height, static_cast<int>(std::ceil(effect.layerSize.x * scale)),
                           static_cast<int>(std::ceil(effect.layerSize.y * scale)));
    source_ = nullptr;
    sourceBytes_ = 0;
    narrowSource_.clear();
    // Metal memory and zero-copy slots hold float pictures only.
    const int depth = depthBytes(loaded->pixelDepth);
    const bool wide = depth == 4;
    const bool zeroCopy = wide && info_.metal && !gZeroCopyBroken && zeroCopyReady() && !gZeroCopyBroken &&
                          content_.width >= 1 && content_.height >= 1;
    // Nothing has been rendered yet, so a failed read can still fall back to the plain copy.
    if (!zeroCopy && !download(input)) return passThrough(encoder, input, output);

    setValues(*instance, effect, width, height, scale, true, false);
    const double t = frameTime(effect);
    others_.clear();
    asked_.clear();
    missing_ = false;
    for (const auto& [name, texture] : inputs) {
        std::int64_t key = 0;
        // These inputs are the frames asked for in an earlier pass, keyed by their offset from the
        // current time.
        if (otherTimeKey(name, effect.frameRate, &key)) others_[key] = Other{texture, {}, nullptr, {}, nullptr, {}};
    }
    clips_.clear();
    for (const ClipInfo& clip : info_.clips) {
        const auto found = inputs.find(clipMatchName(info_.id, clip.name));
        if (found != inputs.end()) clips_[clip.name] = Other{found->second, {}, nullptr, {}, nullptr, {}};
    }
    // Tells the plug-in for each extra clip whether a picture is there this time, before any
    // action that might fetch it.
    detail::Effect& fx = *instance->effect;
    for (const auto& clip : fx.clips)
        if (!clip->output && clip->name != "Source")
            clip->properties.set("OfxImageClipPropConnected", {clips_.contains(clip->name) ? 1 : 0});

    if (info_.temporal) {
        PropertySet in;
        in.set("OfxPropTime", {t});
        PropertySet out;
        // The default is the current frame alone, which addFramesNeeded skips, so a plug-in that
        // changes nothing asks for nothing.
        out.set("OfxImageClipPropFrameRange_Source", {t, t});
        if (callAction(*loaded, "OfxImageEffectActionGetFramesNeeded", &fx, &in, &out) == kOfxStatOK) {
            const int n = out.dimension("OfxImageClipPropFrameRange_Source");
            std::vector<double> ranges;
            for (int i = 0; i < n; ++i) ranges.push_back(out.num("OfxImageClipPropFrameRange_Source", i, 0));
            addFramesNeeded(ranges, t, asked_);
        }
    }

    // The content rectangle in unscaled units. If the plug-in gives no region of its own, it turns
    // back into the content below.
    double region[4] = {content_.x / scale, content_.y / scale, (content_.x + content_.width) / scale,
                        (content_.y + content_.height) / scale};
    {
        PropertySet in;
        in.set("OfxPropTime", {t});
        in.set("OfxImageEffectPropRenderScale", {scale, scale});
        PropertySet out;
        out.set("OfxImageEffectPropRegionOfDefinition", {region[0], region[1], region[2], region[3]});
        // The plug-in may look at its source during this action, but gets no output and no other
        // frames.
        RenderPictures look{width, height, scale, pluginSource(), nullptr, kCpu, t, {}, {}, content_, {}};
        look.depth = loaded->pixelDepth;
        fx.pictures = &look;
        const int status = callAction(*loaded, "OfxImageEffectActionGetRegionOfDefinition", &fx, &in, &out);
        // look lives on this stack frame, so the pointer must be cleared before the block ends.
        fx.pictures = nullptr;
        if (status == kOfxStatOK)
            for (int i = 0; i < 4; ++i) region[i] = out.num("OfxImageEffectPropRegionOfDefinition", i, region[i]);
    }
    window_ = renderWindowFor(region, scale, width, height, content_);

    // Asked before the render: when the plug-in would change nothing, a texture copy replaces all
    // the work.
    if (const std::optional<gpu::Texture> same = identity(*loaded, fx, t, scale, input)) {
        // The texture in same is a handle of its own, so endFrame may clear the maps it came from
        // before the copy is recorded.
        endFrame(effect);
        encoder.copyTextureToTexture({*same}, {output}, {input.width(), input.height()});
        lastFailed_ = false;
        return;
    }

    bool ok = false;
    bool rendered = false;
    if (zeroCopy) {
        // The input share holds the content and the output share only the render window.
        const std::uint64_t bytes = std::uint64_t(window_.width) * window_.height * kBytesPerPixel;
        if (bytes != 0 && ensureShare(sharedIn_, std::uint64_t(content_.width) * content_.height * kBytesPerPixel) &&
            ensureShare(sharedOut_, bytes) && packShared(input, content_, sharedIn_, &sharedOut_)) {
            zeroCopy_ = true;
            zeroCopyFailed_ = false;
            // Slots are handed out again from the first one in each frame.
            nextShare_ = 0;
            RenderPictures pictures{width,
                                    height,
                                    scale,
                                    sharedIn_.metal,
                                    sharedOut_.metal,
                                    kMetal,
                                    t,
                                    fetcher(kMetal, t),
                                    clipFetcher(kMetal),
                                    content_,
                                    window_};
            const bool done = render(*instance, pictures, width, height, scale, t, metal::queue(), true);
            ok = done && metal::finish() && !zeroCopyFailed_;
            zeroCopy_ = false;
            // These pointers belong to slots that the next frame reuses. Clearing them also makes
            // provide read the pixels anew if the CPU render follows.
            for (auto& [key, other] : others_) other.shared = nullptr;
            for (auto& [name, other] : clips_) other.shared = nullptr;
            rendered = ok;
        }
        // Nothing renders the shared memory back on this device, so a
        // zero-copy frame always continues below with its own download.
        if (!rendered && !download(input)) {
            releaseOthers();
            releaseClips();
            return passThrough(encoder, input, output);
        }
    }
    if (!rendered) {
        // Zeroed each time, so pixels the plug-in does not write stay transparent instead of
        // showing an older frame. It holds only the render window, four floats a pixel.
        output_.assign(static_cast<std::size_t>(window_.width) * window_.height * 4, 0.0f);
        if (wide && info_.metal && metal::available()) ok = renderMetal(*instance, width, height, scale, t);
        // Also the second try after a failed Metal render.
        if (!ok) {
            // The plug-in writes its own depth here, and widenPixels turns it into floats
            // afterwards.
            if (!wide) narrowOutput_.assign(output_.size() * static_cast<std::size_t>(depth), 0);
            RenderPictures pictures{width,
                                    height,
                                    scale,
                                    pluginSource(),
                                    wide ? static_cast<void*>(output_.data()) : narrowOutput_.data(),
                                    kCpu,
                                    t,
                                    fetcher(kCpu, t),
                                    clipFetcher(kCpu),
                                    content_,
                                    window_};
            pictures.depth = loaded->pixelDepth;
            ok = render(*instance, pictures, width, height, scale, t, nullptr, false);
            if (ok && !wide) widenPixels(narrowOutput_, depth, output_);
        }
    }

    // Runs whether or not the render worked, because the mapping and the fetched pictures must be
    // let go either way.
    endFrame(effect);
    if (!ok) return passThrough(encoder, input, output);
    lastFailed_ = false;
    // A zero-copy result would come back through the shared memory; that
    // path cannot be reached here, so every result is CPU memory.
    bridge_.write(encoder, output_.data(), window_.width * 4, window_, effects::Display::DisplayPremultipliedToLinear,
                  true, output);
}

// The source in the plug-in's own depth. The narrow copy is made on first use and shared by all
// actions of the frame; endFrame clears it, so the next frame does not see old pixels.
void* OfxEffect::pluginSource() {
    const int depth = depthBytes(plugin_->pixelDepth);
    if (depth == 4 || !source_) return const_cast<float*>(source_);
    if (narrowSource_.empty()) narrowPixels(source_, sourceBytes_ / sizeof(float), depth, narrowSource_);
    return narrowSource_.data();
}

void OfxEffect::endFrame(const core::SceneEffect& effect) {
    if (info_.temporal) {
        // Publishes the offsets even when pictures were missing, since this is how the missing
        // ones get requested.
        setTemporal(effect.id.value, asked_);
        if (missing_) effects::markFrameIncomplete();
    }
    bridge_.release();
    source_ = nullptr;
    narrowSource_.clear();
    releaseOthers();
    releaseClips();
}

// Gives the texture that can stand in for the result, or nothing when the plug-in has to render.
// The preset answer is an empty clip name and the current time.
std::optional<gpu::Texture> OfxEffect::identity(LoadedPlugin& loaded, detail::Effect& fx, double time, double scale,
                                                const gpu::Texture& input) {
    PropertySet in;
    in.set("OfxPropTime", {time});
    in.set("OfxImageEffectPropFieldToRender", {std::string("OfxFieldNone")});
    in.set("OfxImageEffectPropRenderWindow",
           {window_.x, window_.y, window_.x + window_.width, window_.y + window_.height});
    in.set("OfxImageEffectPropRenderScale", {scale, scale});
    PropertySet out;
    out.set("OfxPropName", {std::string()});
    out.set("OfxPropTime", {time});
    RenderPictures look{static_cast<std::int32_t>(input.width()),
                        static_cast<std::int32_t>(input.height()),
                        scale,
                        pluginSource(),
                        nullptr,
                        kCpu,
                        time,
                        {},
                        {},
                        content_,
                        {}};
    look.depth = loaded.pixelDepth;
    fx.pictures = &look;
    const int status = callAction(loaded, "OfxImageEffectActionIsIdentity", &fx, &in, &out);
    fx.pictures = nullptr;
    if (status != kOfxStatOK) return std::nullopt;
    // A plug-in that names no clip means its source, as a filter's identity is.
    std::string clip = out.str("OfxPropName", 0);
    if (clip.empty()) clip = "Source";
    // encode copies an area of the input's size, so a texture of another size cannot stand in.
    const auto fits = [&](const gpu::Texture& t) { return t.width() == input.width() && t.height() == input.height(); };
    if (clip == "Source") {
        const double at = out.num("OfxPropTime", 0, time);
        if (!std::isfinite(at) || std::abs(at - time) <= kSameFrame) return input;
        // The source at another time, as the fetcher hands it out; until the
        // frame arrives the picture of this time stands in.
        const double offset = roundOffset(at - time);
        // At time 50 an answer of 49 gives the offset -1 and the key -1000. Noting the offset
        // makes the frame available for a later pass.
        asked_.insert(offset);
        const auto found = others_.find(std::llround(offset * 1000));
        if (found != others_.end() && fits(found->second.texture)) return found->second.texture;
        missing_ = true;
        return input;
    }
    const auto found = clips_.find(clip);
    if (found != clips_.end() && fits(found->second.texture)) return found->second.texture;
    return std::nullopt;
}

// One render between its begin and end actions. Only the status of the render itself counts, and
// the end action is sent even after a failure so that the two stay paired.
bool OfxEffect::render(Instance& instance, RenderPictures& pictures, int width, int height, double scale, double time,
                       void* metalQueue, bool metal) {
    detail::Effect& fx = *instance.effect;
    fx.pictures = &pictures;
    fx.time = time;
    PropertySet sequence;
    sequence.set("OfxImageEffectPropFrameRange", {time, time});
    sequence.set("OfxImageEffectPropFrameStep", {1.0});
    sequence.set("OfxPropIsInteractive", {0});
    sequence.set("OfxImageEffectPropRenderScale", {scale, scale});
    sequence.set("OfxImageEffectPropSequentialRenderStatus", {0});
    sequence.set("OfxImageEffectPropInteractiveRenderStatus", {0});
    sequence.set("OfxImageEffectPropCudaEnabled", {0});
    sequence.set("OfxImageEffectPropOpenCLEnabled", {0});
    sequence.set("OfxImageEffectPropMetalEnabled", {metal ? 1 : 0});
    if (metal) sequence.set("OfxImageEffectPropMetalCommandQueue", {metalQueue});
    callAction(*plugin_, "OfxImageEffectActionBeginSequenceRender", &fx, &sequence, nullptr);

    const effects::PixelRect& w = pictures.renderWindow;
    // An empty window means the whole picture.
    const bool whole = w.width < 1 || w.height < 1;
    PropertySet args;
    args.set("OfxPropTime", {time});
    args.set("OfxImageEffectPropFieldToRender", {std::string("OfxFieldNone")});
    // The plug-in gets corners, not sizes: x 5 with a width of 100 becomes 5 to 105.
    args.set("OfxImageEffectPropRenderWindow",
             {whole ? 0 : w.x, whole ? 0 : w.y, whole ? width : w.x + w.width, whole ? height : w.y + w.height});
    args.set("OfxImageEffectPropRenderScale", {scale, scale});
    args.set("OfxImageEffectPropSequentialRenderStatus", {0});
    args.set("OfxImageEffectPropInteractiveRenderStatus", {0});
    args.set("OfxImageEffectPropRenderQualityDraft", {0});
    args.set("OfxImageEffectPropCudaEnabled", {0});
    args.set("OfxImageEffectPropCudaStream", {static_cast<void*>(nullptr)});
    args.set("OfxImageEffectPropOpenCLEnabled", {0});
    args.set("OfxImageEffectPropOpenCLCommandQueue", {static_cast<void*>(nullptr)});
    args.set("OfxImageEffectPropMetalEnabled", {metal ? 1 : 0});
    args.set("OfxImageEffectPropMetalCommandQueue", {metal ? metalQueue : nullptr});
    args.set("OfxImageEffectPropOpenGLEnabled", {0});
    args.set("OfxImageEffectPropNoSpatialAwareness", {std::string("false")});
    args.set("OfxImageEffectPropThumbnailRender", {0});
    const int status = callAction(*plugin_, "OfxImageEffectActionRender", &fx, &args, nullptr);
    callAction(*plugin_, "OfxImageEffectActionEndSequenceRender", &fx, &sequence, nullptr);
    // Cleared only after the end action; pictures belongs to the caller and is gone soon after.
    fx.pictures = nullptr;
    return status == kOfxStatOK;
}

// Copies the source into a Metal buffer, renders, and copies the result into output_, which must
// already have its size. On false, encode goes on with the CPU.
bool OfxEffect::renderMetal(Instance& instance, int width, int height, double scale, double time) {
    const std::uint64_t needed = std::uint64_t(width) * height * kBytesPerPixel;
    // The buffers only grow, and they are sized for the full picture, so content and window fit as
    // well.
    if (metalCapacity_ < needed) {
        metal::release(metalSource_);
        metal::release(metalOutput_);
        // Zero until both buffers exist, so a failed allocation is tried again next time.
        metalCapacity_ = 0;
        metalSource_ = metal::newBuffer(needed);
        metalOutput_ = metal::newBuffer(needed);
        if (!metalSource_ || !metalOutput_) {
            metal::release(metalSource_);
            metal::release(metalOutput_);
            metalSource_ = metalOutput_ = nullptr;
            return false;
        }
        metalCapacity_ = needed;
    }
    if (void* to = metal::contents(metalSource_); to && source_) std::memcpy(to, source_, sourceBytes_);
    RenderPictures pictures{
        width,    height, scale, metalSource_, metalOutput_, kMetal, time, fetcher(kMetal, time), clipFetcher(kMetal),
        content_, window_};
    bool ok = render(instance, pictures, width, height, scale, time, metal::queue(), true);
    // finish comes first in the expression, so it also waits after a failed render, before the
    // buffers are read or used again.
    ok = metal::finish() && ok;
    const void* from = metal::contents(metalOutput_);
    ok = ok && from;
    if (ok) std::memcpy(output_.data(), from, output_.size() * sizeof(float));
    return ok;
}

// Serves the source at other times during a render. Every request is noted in asked_, found or
// not. A frame that is not there yet marks the picture as incomplete and gives the plug-in null.
std::function<void*(double)> OfxEffect::fetcher(const std::string& kind, double time) {
    return [this, kind, time](double asked) -> void* {
        const double offset = roundOffset(asked - time);
        asked_.insert(offset);
        const auto found = others_.find(std::llround(offset * 1000));
        if (found == others_.end()) {
            missing_ = true;
            return nullptr;
        }
        return provide(found->second, kind, true);
    };
}

// Unlike a missing frame, a clip without a picture is not marked as missing: it is simply not
// connected.
std::function<void*(const std::string&)> OfxEffect::clipFetcher(const std::string& kind) {
    return [this, kind](const std::string& clip) -> void* {
        const auto found = clips_.find(clip);
        return found == clips_.end() ? nullptr : provide(found->second, kind, false);
    };
}

// Hands out one texture in the memory the plug-in works in. Each form is made on the first request
// and kept in other, so repeated requests within a frame return the same pointer.
void* OfxEffect::provide(Other& other, const std::string& kind, bool content) {
    const auto width = static_cast<int>(other.texture.width());
    const auto height = static_cast<int>(other.texture.height());
    // Other frames of the source are cut to the same content rectangle as the source, if it lies
    // within them; clips are always given whole.
    const bool fits = content && content_.width >= 1 && content_.x + content_.width <= width &&
                      content_.y + content_.height <= height;
    const effects::PixelRect rect = fits ? content_ : effects::PixelRect{0, 0, width, height};
    if (zeroCopy_ && kind == kMetal) {
        if (other.shared) return other.shared;
        if (nextShare_ >= shares_.size()) shares_.resize(nextShare_ + 1);
        // Taken after the resize, which may move the slots.
        Share& slot = shares_[nextShare_];
        if (!ensureShare(slot, std::uint64_t(rect.width) * rect.height * kBytesPerPixel) ||
            !packShared(other.texture, rect, slot, nullptr)) {
            zeroCopyFailed_ = true;
            return nullptr;
        }
        // Counted only after success, so a slot that failed is offered again.
        ++nextShare_;
        other.shared = slot.metal;
        return other.shared;
    }
    // Reads through a second bridge, because bridge_ may still hold the source mapped at this
    // point.
    if (other.pixels.empty() &&
        !otherBridge_.readCopy(other.texture, rect, effects::Display::LinearToDisplayPremultiplied, true, other.pixels))
        return nullptr;
    if (kind == kCpu) {
        const int depth = depthBytes(plugin_->pixelDepth);
        if (depth == 4) return other.pixels.data();
        if (other.narrow.empty()) narrowPixels(other.pixels.data(), other.pixels.size(), depth, other.narrow);
        return other.narrow.data();
    }
    if (kind == kMetal && !other.metalCopy) {
        other.metalCopy = metal::newBuffer(other.pixels.size() * sizeof(float));
        if (void* to = metal::contents(other.metalCopy))
            std::memcpy(to, other.pixels.data(), other.pixels.size() * sizeof(float));
    }
    other.metalKind = kind;
    return other.metalCopy;
}

namespace {
// Frees the Metal copies. The shared pointers are left alone, since the slots in shares_ own that
// memory.
void releaseAll(std::map<std::int64_t, OfxEffect::Other>& others) {
    for (auto& [key, other] : others)
        if (other.metalCopy && other.metalKind == "Metal") metal::release(other.metalCopy);
    others.clear();
}
void releaseAll(std::map<std::string, OfxEffect::Other>& others) {
    for (auto& [key, other] : others)
        if (other.metalCopy && other.metalKind == "Metal") metal::release(other.metalCopy);
    others.clear();
}
}  // namespace

void OfxEffect::releaseOthers() { releaseAll(others_); }
void OfxEffect::releaseClips() { releaseAll(clips_); }

// Decided once for the whole process, with the context of whichever effect asks first. A setting
// that begins with 0 turns zero-copy off; otherwise a small trial allocation decides.
bool OfxEffect::zeroCopyReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [this] {
        const char* setting = std::getenv("OXLE_OFX_ZERO_COPY");
        if ((setting && setting[0] == '0') || !metal::available()) return zeroCopyOff();
        if (!SharedGpuBuffer::create(ctx_, kProbeBytes)) return zeroCopyOff();
        ready = true;
    });
    return ready;
}

bool OfxEffect::ensureShare(Share& share, std::uint64_t bytes) {
    if (share.buffer && share.buffer->size >= bytes) return true;
    // Lets the old buffer go before the larger one is made, so the two never take up memory
    // together.
    share = Share{};
    std::unique_ptr<SharedGpuBuffer> buffer = SharedGpuBuffer::create(ctx_, shareAllocation(bytes));
    if (!buffer) {
        zeroCopyOff();
        return false;
    }
    // Borrowed from the buffer and thus valid only as long as it lives; it is read before the
    // pointer is moved away.
    share.metal = buffer->metalBuffer;
    share.buffer = std::move(buffer);
    return true;
}

bool OfxEffect::packShared(const gpu::Texture& texture, effects::PixelRect rect, Share& fill, Share* clear) {
    if (!convert_) convert_ = std::make_unique<effects::DisplayConvert>(ctx_);
    if (!pool_) pool_ = std::make_unique<effects::TexturePool>(ctx_);
    // A rectangle outside the texture refuses only this call and leaves zero-copy as it is.
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 ||
        rect.x + rect.width > static_cast<int>(texture.width()) ||
        rect.y + rect.height > static_cast<int>(texture.height()))
        return false;
    // No slot can hold memory on this device, so a valid rectangle never
    // reaches the pack kernel; what could not be packed turns zero-copy off.
    if (!fill.buffer || (clear && !clear->buffer)) {
        zeroCopyOff();
        return false;
    }
    if (!fill.buffer->beginAccess() || (clear && !clear->buffer->beginAccess())) {
        fill.buffer->endAccess();
        zeroCopyOff();
        return false;
    }
    const bool ended = fill.buffer->endAccess() && (!clear || clear->buffer->endAccess());
    if (!ended) zeroCopyOff();
    return ended;
}

bool OfxEffect::resultFromShare() {
    void* data = metal::contents(sharedOut_.metal);
    const std::uint64_t bytes = output_.size() * sizeof(float);
    if (!data || metal::length(sharedOut_.metal) < bytes) return false;
    std::memcpy(output_.data(), data, bytes);
    return true;
}

// Called by the destructor and for an idle effect. Pointers and capacity are reset, so a second
// call does no harm and a later render allocates anew.
void OfxEffect::freeStaging() {
    sharedIn_ = Share{};
    sharedOut_ = Share{};
    shares_.clear();
    // A cutoff in the future makes everything in the pool count as unused.
    if (pool_) pool_->releaseUnusedSince(effects::nowSeconds() + 1);
    metal::release(metalSource_);
    metal::release(metalOutput_);
    metalSource_ = metalOutput_ = nullptr;
    metalCapacity_ = 0;
}

std::uint64_t OfxEffect::stagingBytes() const {
    // Capacity and not size, because the vectors keep their memory between frames.
    return bridge_.stagingSize() + otherBridge_.stagingSize() +
           (repack_.capacity() + output_.capacity()) * sizeof(float);
}

// Destroys instances that have been idle for a while and, once none was used recently, frees the
// buffers as well. A frame after that makes everything anew.
void OfxEffect::releaseUnusedSince(double cutoff) {
    bool recent = false;
    for (auto it = instances_.begin(); it != instances_.end();) {
        Instance& instance = it->second;
        // With a cutoff of 100, an instance used at 75 or later stays.
        if (instance.lastUsed >= cutoff - kIdleSeconds) {
            recent = true;
            ++it;
            continue;
        }
        // An instance with an open overlay stays alive however long it is idle, but it does not
        // keep the buffers.
        if (instance.overlayProperties) {
            ++it;
            continue;
        }
        if (instance.created && plugin_) {
            const std::unique_lock lock = lockUnlessOff(*plugin_);
            if (lock.owns_lock())
                callAction(*plugin_, "OfxActionDestroyInstance", instance.effect.get(), nullptr, nullptr);
        }
        // Erased even without the lock, since a plug-in that is off can no longer be told.
        it = instances_.erase(it);
    }
    if (recent) return;
    freeStaging();
    bridge_.freeStaging();
    otherBridge_.freeStaging();
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<float>().swap(repack_);
    std::vector<float>().swap(output_);
}

}  // namespace detail
}  // namespace oxle::ofx
