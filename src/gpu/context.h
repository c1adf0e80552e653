// The one compute device of the process with its queue, window surface and
// shader cache, shared by the UI, the renderers, the effects and the plug-in
// hosts. It also reads pictures back to the CPU.
//
// Thread rule: safe on any thread. Everything but the surface is fixed once
// create returns; device work (textures, buffers, command encoders,
// submissions) needs no lock of the context, and the surface belongs to the
// UI thread (the swap chain). A thread that paces its work to the queue holds
// a ThrottleScope for the context.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/device.h"
#include "gpu/image.h"
#include "gpu/shader_cache.h"
#include "gpu/surface.h"

namespace oxle::gpu {

// What a window offers to make a surface from: its presenter (not owned; it
// must outlive the context).
struct SurfaceSource {
    Presenter* presenter = nullptr;
};

// The optional device features asked for, in this order, when the adapter has them.
inline constexpr std::string_view kOptionalFeatures[] = {"BufferMapExtendedUsages",
                                                         "DawnLoadResolveTexture",
                                                         "DawnPartialLoadResolveTexture",
                                                         "DawnTexelCopyBufferRowAlignment",
                                                         "DualSourceBlending",
                                                         "FramebufferFetch",
                                                         "ImplicitDeviceSynchronization",
                                                         "MSAARenderToSingleSampled",
                                                         "ShaderF16",
                                                         "TextureCompressionBC",
                                                         "TextureFormatsTier1",
                                                         "TimestampQuery",
                                                         "TransientAttachments",
                                                         "Unorm16TextureFormats",
                                                         "RenderPassRenderArea",
                                                         "Float32Blendable",
                                                         "Float32Filterable",
                                                         "SharedBufferMemoryD3D12Resource",
                                                         "SharedFenceDXGISharedHandle",
                                                         "SharedTextureMemoryIOSurface",
                                                         "SharedFenceMTLSharedEvent"};

// Toggle names separated by commas; empty items are skipped.
std::vector<std::string> parseToggleList(std::string_view text);
// The text naming a backend: "Direct3D 11", "Direct3D 12", "Metal",
// "Vulkan", or "other" (this CPU device among them).
std::string backendNameOf(BackendType type);

class Context {
    struct Passkey {};

public:
    explicit Context(Passkey) {}
    // Stores the folder the next create opens as its shader cache; empty means
    // no cache.
    static void setShaderCacheDir(std::string folder);
    // Null with a message in error on failure. A null source makes a context
    // without a surface.
    static std::unique_ptr<Context> create(const SurfaceSource* source, std::string* error);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const Instance& instance() const { return instance_; }
    const Device& device() const { return device_; }
    const Queue& queue() const { return queue_; }
    // The window surface; null for a context made without one.
    Surface* surface() const { return surface_.get(); }
    TextureFormat surfaceFormat() const { return surfaceFormat_; }
    bool mailboxSupported() const { return mailboxSupported_; }
    // Null when no cache folder was set or the cache is switched off.
    ShaderCache* shaderCache() const { return shaderCache_.get(); }
    const std::string& adapterName() const { return adapterName_; }
    const std::string& backendName() const { return backendName_; }
    // The optional features the device was made with, and the toggles it was given.
    const std::vector<std::string>& features() const { return features_; }
    const std::vector<std::string>& instanceToggles() const { return instanceToggles_; }
    const std::vector<std::string>& enabledToggles() const { return enabledToggles_; }
    const std::vector<std::string>& disabledToggles() const { return disabledToggles_; }

    // Set by the application while process memory runs short, read by the
    // render thread to free idle memory sooner; the context never reads it.
    void setMemoryPressure(bool pressed) { memoryPressure_.store(pressed); }
    bool memoryPressure() const { return memoryPressure_.load(); }

    // On a thread throttled for this context (see ThrottleScope), waits until
    // the queue has finished the work submitted so far; elsewhere returns at
    // once. Called where a thread hands its pictures on: before presenting,
    // before a readback and when a ThrottleScope ends.
    void waitIfThrottled() const;

    // Reads the whole image back as packed rows of 8-bit RGBA in sRGB,
    // premultiplied when asked. False for a null image (the output untouched).
    bool readPixels(const Image& image, std::vector<std::uint8_t>& out, bool premultiplied);
    // The same for any colour type; bytesPerPixel must be that type's.
    bool readAs(const Image& image, ColorType type, int bytesPerPixel, bool premultiplied,
                std::vector<std::uint8_t>& out);
    // Unpremultiplied 16-bit RGBA in sRGB, 4 values a pixel; a half-float read
    // converted with halfToUnorm16 when the direct read fails.
    bool readPixels16(const Image& image, std::vector<std::uint16_t>& out);

private:
    std::atomic<bool> memoryPressure_{false};
    Instance instance_;
    Adapter adapter_;
    Device device_;
    Queue queue_;
    std::unique_ptr<Surface> surface_;
    TextureFormat surfaceFormat_ = TextureFormat::BGRA8Unorm;
    std::unique_ptr<ShaderCache> shaderCache_;
    std::string adapterName_;
    std::string backendName_;
    bool mailboxSupported_ = false;
    std::vector<std::string> features_;
    std::vector<std::string> instanceToggles_;
    std::vector<std::string> enabledToggles_;
    std::vector<std::string> disabledToggles_;
};

// A half float turned into a 16-bit unorm value: clamped to 0..1, where
// infinities and NaN count as 65504 with their sign.
std::uint16_t halfToUnorm16(std::uint16_t half);

// Lets the calling thread throttle its work on a context for the scope's
// lifetime: while throttled, the thread's waitIfThrottled waits for the
// queue. The render thread holds one for its whole loop and switches the
// throttle by its own measure of frame time. Leaving the scope waits as
// waitIfThrottled does. One a thread at a time.
class ThrottleScope {
public:
    ThrottleScope(Context& context, bool throttle);
    ~ThrottleScope();
    ThrottleScope(const ThrottleScope&) = delete;
    ThrottleScope& operator=(const ThrottleScope&) = delete;

    // Acts on the calling thread, only while it holds a ThrottleScope; a
    // thread without one is never throttled.
    static void setThrottle(bool throttle);
    static bool throttled();

private:
    Context& context_;
};

}  // namespace oxle::gpu
