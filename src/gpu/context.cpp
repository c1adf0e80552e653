/*
 * Brings up the GPU objects in dependency order (instance, optional surface, adapter, device,
 * queue) and takes them down again, and converts images into CPU pixel rows. The cache folder is
 * process-wide state behind a mutex and has to be set before the context is created, because
 * creation reads it once. Throttling is kept per thread: a scope object fills a thread-local
 * record, and the wait compares that record with its own context. Readback goes through one
 * routine that copies the texture to a staging buffer, decodes each texel to straight sRGB and
 * encodes it in the requested type; the 8-bit and 16-bit readers are wrappers around it.
 */
#include "gpu/context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace oxle::gpu {
namespace {

// Guards gCacheDir, which may be set on one thread while another creates a context.
std::mutex gCacheDirMutex;
std::string gCacheDir;

// The context the calling thread's ThrottleScope belongs to, and its throttle.
struct ThreadState {
    // Null while the thread holds no scope; waitIfThrottled then matches no context and returns at
    // once.
    const Context* context = nullptr;
    bool throttle = false;
};
thread_local ThreadState tThread;

// An unset variable gives an empty list, the same as one set to an empty text.
std::vector<std::string> togglesFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? parseToggleList(value) : std::vector<std::string>{};
}

// The sRGB transfer curve: linear near black, a power curve above. Callers pass no negative value,
// for which the linear part would give a negative result.
float srgbEncode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

std::uint16_t toUnorm16(float v) {
    // Written as a negated comparison so that NaN also ends here as 0.
    if (!(v > 0)) return 0;
    if (v >= 1) return 65535;
    // Rounds to nearest, halves upward: 0.5 gives 32767.5 and so 32768.
    return static_cast<std::uint16_t>(std::lround(v * 65535.0f));
}

// One texel of the image as straight sRGB-encoded colour and its alpha.
Float4 toStraightSrgb(Float4 c, bool linearSource, bool premultipliedSource) {
    // NaN becomes 0 first, since std::clamp would let it through and it would spread into every
    // later product.
    auto clean = [](float v) { return std::isnan(v) ? 0.0f : v; };
    c = {clean(c.x), clean(c.y), clean(c.z), std::clamp(clean(c.w), 0.0f, 1.0f)};
    if (premultipliedSource) {
        // At zero alpha the colour cannot be recovered, so it becomes black instead of a division
        // by zero.
        const float inv = c.w > 0 ? 1.0f / c.w : 0.0f;
        c = {c.x * inv, c.y * inv, c.z * inv, c.w};
    }
    // Encoding comes after the division by alpha: the curve is not linear, so encoding
    // premultiplied values would give other colours.
    if (linearSource)
        c = {srgbEncode(std::max(c.x, 0.0f)), srgbEncode(std::max(c.y, 0.0f)), srgbEncode(std::max(c.z, 0.0f)), c.w};
    return c;
}

}  // namespace

std::vector<std::string> parseToggleList(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A missing comma gives npos, which the minimum turns into the end of the text, so the
        // last item needs no case of its own. For "a,,b" the items end at 1, 2 and 4, and the
        // middle one is empty and skipped.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) out.emplace_back(text.substr(start, comma - start));
        // After the last item this is one past the text size, which ends the loop; an empty text
        // also runs one harmless turn.
        start = comma + 1;
    }
    return out;
}

std::string backendNameOf(BackendType type) {
    switch (type) {
        case BackendType::D3D11: return "Direct3D 11";
        case BackendType::D3D12: return "Direct3D 12";
        case BackendType::Metal: return "Metal";
        case BackendType::Vulkan: return "Vulkan";
        default: return "other";
    }
}

std::uint16_t halfToUnorm16(std::uint16_t half) {
    constexpr float kLargestHalf = 65504.0f;
    const bool negative = half & 0x8000u;
    // Exponent 31 marks infinity and NaN. With the clamp below, positive ones give 65535 and
    // negative ones 0, so no NaN reaches lround.
    float v = ((half >> 10) & 0x1fu) == 31 ? (negative ? -kLargestHalf : kLargestHalf) : halfToFloat(half);
    v = std::clamp(v, 0.0f, 1.0f);
    return static_cast<std::uint16_t>(std::lround(v * 65535.0f));
}

void Context::setShaderCacheDir(std::string folder) {
    std::lock_guard lock(gCacheDirMutex);
    gCacheDir = std::move(folder);
}

std::unique_ptr<Context> Context::create(const SurfaceSource* source, std::string* error) {
    // Returning from here also destroys the half-built context, so the destructor has to cope with
    // members that were not yet made.
    auto fail = [&](std::string message) -> std::unique_ptr<Context> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    auto c = std::make_unique<Context>(Passkey{});
    c->instanceToggles_ = togglesFromEnvironment("OXLE_DAWN_INSTANCE");
    c->enabledToggles_ = togglesFromEnvironment("OXLE_DAWN_ENABLE");
    c->disabledToggles_ = togglesFromEnvironment("OXLE_DAWN_DISABLE");

    c->instance_ = Instance::create(c->instanceToggles_);
    if (!c->instance_) return fail("WebGPU instance creation failed");
    if (source) {
        if (!source->presenter) return fail("Could not create a GPU surface for the window");
        c->surface_ = std::make_unique<Surface>(*source->presenter);
    }
    std::string message;
    c->adapter_ = c->instance_.requestAdapter(&message);
    if (!c->adapter_) return fail("No suitable GPU found. " + message);
    const AdapterInfo info = c->adapter_.info();
    c->adapterName_ = info.device;
    c->backendName_ = backendNameOf(info.backendType);
    for (std::string_view f : kOptionalFeatures) {
        if (c->adapter_.hasFeature(f)) c->features_.emplace_back(f);
    }

    DeviceDescriptor d;
    d.requiredFeatures = c->features_;
    d.requiredLimits = c->adapter_.limits();
    d.enabledToggles = c->enabledToggles_;
    d.disabledToggles = c->disabledToggles_;
    {
        constexpr std::uint64_t kShaderCacheLimit = 536870912;  // 512 MiB
        std::lock_guard lock(gCacheDirMutex);
        const char* off = std::getenv("OXLE_SHADER_CACHE");
        // A value starting with 0 switches the cache off; unset or any other value leaves it on.
        // The lock is held while the folder is read.
        if (!gCacheDir.empty() && !(off && off[0] == '0')) {
            c->shaderCache_ = std::make_unique<ShaderCache>(gCacheDir, kShaderCacheLimit);
        }
    }
    d.deviceLost = [](DeviceLostReason reason, std::string_view text) {
        // Destroying the device is the ordinary end of a context and is not worth a message.
        if (reason == DeviceLostReason::Destroyed) return;
        // The text is a view without a guaranteed terminator, so its length is passed along.
        std::fprintf(stderr, "GPU device lost: %.*s\n", static_cast<int>(text.size()), text.data());
    };
    d.uncapturedError = [](ErrorType, std::string_view text) {
        std::fprintf(stderr, "WebGPU error: %.*s\n", static_cast<int>(text.size()), text.data());
    };
    c->device_ = c->adapter_.requestDevice(d, &message);
    if (!c->device_) return fail("Could not create the GPU device. " + message);
    c->queue_ = c->device_.getQueue();

    if (c->surface_) {
        const SurfaceCapabilities caps = c->surface_->getCapabilities();
        // Must come before the choice below, which falls back to the first format.
        if (caps.formats.empty()) return fail("The window surface reports no formats");
        const bool bgra =
            std::find(caps.formats.begin(), caps.formats.end(), TextureFormat::BGRA8Unorm) != caps.formats.end();
        c->surfaceFormat_ = bgra ? TextureFormat::BGRA8Unorm : caps.formats.front();
        c->mailboxSupported_ = std::find(caps.presentModes.begin(), caps.presentModes.end(), PresentMode::Mailbox) !=
                               caps.presentModes.end();
    }
    return c;
}

Context::~Context() {
    // The users of the device go first, then the queue and the device, and last the adapter and
    // instance they came from. The device may be null here when create failed early.
    shaderCache_.reset();
    surface_.reset();
    queue_ = {};
    if (device_) device_.destroy();
    device_ = {};
    adapter_ = {};
    instance_ = {};
}

void Context::waitIfThrottled() const {
    // The empty callback is enough: the call itself takes the queue lock and so returns after a
    // submission running on another thread.
    if (tThread.context == this && tThread.throttle) queue_.onSubmittedWorkDone([] {});
}

bool Context::readAs(const Image& image, ColorType type, int bpp, bool premultiplied, std::vector<std::uint8_t>& out) {
    if (!image || bpp != bytesPerPixel(type)) return false;
    waitIfThrottled();
    const Texture& t = image.texture;
    const std::uint32_t w = t.width(), h = t.height();
    const std::uint32_t texelBytes = static_cast<std::uint32_t>(bytesPerTexel(t.format()));
    // Rounds the row up to the copy alignment. With 256, a row of 100 four-byte texels is 400
    // bytes and gets a pitch of 512.
    const std::uint32_t pitch =
        (w * texelBytes + kCopyBytesPerRowAlignment - 1) / kCopyBytesPerRowAlignment * kCopyBytesPerRowAlignment;
    Buffer staging =
        device_.createBuffer({"readback", std::uint64_t{pitch} * h, BufferUsage::MapRead | BufferUsage::CopyDst});
    if (!staging) return false;
    CommandEncoder encoder = device_.createCommandEncoder();
    encoder.copyTextureToBuffer({t, 0, {}}, {{0, pitch, h}, staging}, {w, h});
    queue_.submit(encoder.finish());
    // Filled in by the callback, which this device runs before mapAsync returns, so it can be
    // tested right after the call.
    bool mapped = false;
    staging.mapAsync(MapMode::Read, 0, kWholeSize,
                     [&](MapAsyncStatus s, std::string_view) { mapped = s == MapAsyncStatus::Success; });
    if (!mapped) return false;
    const std::byte* src = staging.getConstMappedRange();

    const bool linear = image.colorSpace && image.colorSpace->transfer == ColorSpace::Transfer::Linear;
    // Resized only once the mapping has succeeded, so a false return leaves the caller's data as
    // it was. The result has no row padding.
    out.resize(std::size_t{w} * h * static_cast<std::size_t>(bpp));
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::byte* row = src + std::size_t{y} * pitch;
        std::uint8_t* dst = out.data() + std::size_t{y} * w * static_cast<std::size_t>(bpp);
        for (std::uint32_t x = 0; x < w; ++x) {
            Float4 c =
                toStraightSrgb(decodeTexel(t.format(), row + std::size_t{x} * texelBytes), linear, image.premultiplied);
            // Premultiplies the already encoded colour, so the stored product is in sRGB and not
            // in linear light.
            if (premultiplied) c = {c.x * c.w, c.y * c.w, c.z * c.w, c.w};
            const float v[4] = {c.x, c.y, c.z, c.w};
            std::uint8_t* p = dst + std::size_t{x} * static_cast<std::size_t>(bpp);
            switch (type) {
                case ColorType::RGBA8888:
                    for (int i = 0; i < 4; ++i) p[i] = toUnorm8(v[i]);
                    break;
                case ColorType::BGRA8888:
                    p[0] = toUnorm8(v[2]), p[1] = toUnorm8(v[1]), p[2] = toUnorm8(v[0]), p[3] = toUnorm8(v[3]);
                    break;
                case ColorType::R16G16B16A16_unorm:
                    for (int i = 0; i < 4; ++i) {
                        const std::uint16_t u = toUnorm16(v[i]);
                        // Copied bytewise because the output is a byte array, which cannot be
                        // written through a 16-bit pointer.
                        std::memcpy(p + 2 * i, &u, 2);
                    }
                    break;
                case ColorType::RGBA_F16:
                    for (int i = 0; i < 4; ++i) {
                        const std::uint16_t u = floatToHalf(v[i]);
                        std::memcpy(p + 2 * i, &u, 2);
                    }
                    break;
                case ColorType::RGBA_F32: std::memcpy(p, v, 16); break;
            }
        }
    }
    staging.unmap();
    return true;
}

bool Context::readPixels(const Image& image, std::vector<std::uint8_t>& out, bool premultiplied) {
    return readAs(image, ColorType::RGBA8888, 4, premultiplied, out);
}

bool Context::readPixels16(const Image& image, std::vector<std::uint16_t>& out) {
    std::vector<std::uint8_t> bytes;
    // Eight bytes a pixel in both reads, so the vector of 16-bit values gets half as many elements
    // as there are bytes.
    if (readAs(image, ColorType::R16G16B16A16_unorm, 8, false, bytes)) {
        out.resize(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return true;
    }
    if (readAs(image, ColorType::RGBA_F16, 8, false, bytes)) {
        out.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint16_t h;
            std::memcpy(&h, bytes.data() + 2 * i, 2);
            out[i] = halfToUnorm16(h);
        }
        return true;
    }
    return false;
}

// Overwrites the record of the calling thread, so a second scope on the same thread would replace
// the first and clear it on leaving.
ThrottleScope::ThrottleScope(Context& c, bool throttle) : context_(c) { tThread = {&c, throttle}; }

ThrottleScope::~ThrottleScope() {
    // Has to wait before the record is cleared, since the wait looks the throttle up there. The
    // scope must therefore end on the thread that made it.
    context_.waitIfThrottled();
    tThread = {};
}

void ThrottleScope::setThrottle(bool throttle) {
    if (tThread.context) tThread.throttle = throttle;
}

bool ThrottleScope::throttled() { return tThread.throttle; }

}  // namespace oxle::gpu
