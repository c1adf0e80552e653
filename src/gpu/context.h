// The one compute device of the process with its queue, window surface,
// shader cache and drawing recorders, shared by the UI, the renderers, the
// effects and the plug-in hosts. It also reads pictures back to the CPU.
//
// Thread rule: safe on any thread. `mutex` serialises flushes of drawing
// work, readbacks and the making of recorders; device work (textures,
// buffers, command encoders, submissions) needs no lock of the context.
// Every thread that draws has its own recorder: worker threads hold a
// ThreadRecorder, every other thread uses the main recorder (the UI thread's).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/device.h"
#include "gpu/image.h"
#include "gpu/shader_cache.h"
#include "gpu/surface.h"

namespace oxle::gpu {

// What a window offers to make a surface from. The first two pointers are
// not used here; the third is the window's presenter (not owned; it must
// outlive the context).
struct SurfaceSource {
    void* unused0 = nullptr;
    void* unused1 = nullptr;
    Presenter* presenter = nullptr;
};

// A thread's drawing recorder. The drawing layer paints straight into
// device memory on this device, so a recording is always empty; recorders
// keep their place so that drawing code holds one per thread.
class Recorder {
public:
    // Frees cached resources; this device caches none for drawing.
    void freeGpuResources() {}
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

    // The calling thread's recorder when it holds a ThreadRecorder for this
    // very context, else the main recorder.
    Recorder* recorder();
    // Hands the calling thread's drawing to the queue; a throttled thread
    // waits until the queue has finished its work.
    void flushSkia(bool wait);
    void freeSkiaCaches();

    // Reads the whole image back as packed rows of 8-bit RGBA in sRGB,
    // premultiplied when asked. False for a null image (the output untouched).
    bool readPixels(const Image& image, std::vector<std::uint8_t>& out, bool premultiplied);
    // The same for any colour type; bytesPerPixel must be that type's.
    bool readAs(const Image& image, ColorType type, int bytesPerPixel, bool premultiplied,
                std::vector<std::uint8_t>& out);
    // Unpremultiplied 16-bit RGBA in sRGB, 4 values a pixel; a half-float read
    // converted with halfToUnorm16 when the direct read fails.
    bool readPixels16(const Image& image, std::vector<std::uint16_t>& out);

    std::mutex mutex;
    std::atomic<bool> memoryPressure{false};
    Instance instance;
    Adapter adapter;
    Device device;
    Queue queue;
    std::unique_ptr<Surface> surface;
    TextureFormat surfaceFormat = TextureFormat::BGRA8Unorm;
    std::unique_ptr<ShaderCache> shaderCache;
    std::unique_ptr<Recorder> mainRecorder;
    std::string adapterName;
    std::string backendName;
    bool mailboxSupported = false;
    // The optional features the device was made with, and the toggles it was given.
    std::vector<std::string> features;
    std::vector<std::string> instanceToggles;
    std::vector<std::string> enabledToggles;
    std::vector<std::string> disabledToggles;
};

// A half float turned into a 16-bit unorm value: clamped to 0..1, where
// infinities and NaN count as 65504 with their sign.
std::uint16_t halfToUnorm16(std::uint16_t half);

// Gives the calling thread its own recorder for a context, for the scope's
// lifetime. One a thread at a time.
class ThreadRecorder {
public:
    ThreadRecorder(Context& context, bool throttle);
    ~ThreadRecorder();
    ThreadRecorder(const ThreadRecorder&) = delete;
    ThreadRecorder& operator=(const ThreadRecorder&) = delete;

    // Acts on the calling thread, only when it has its own recorder.
    static void setThrottle(bool throttle);
    static bool throttled();

    Context& context;
    std::unique_ptr<Recorder> recorder;
};

}  // namespace oxle::gpu
