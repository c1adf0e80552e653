/*
 * Turns a scene effect's evaluated parameters into typed values and GPU resources, and runs one
 * compute pass at a time over them. The readers go through one typed lookup and fall back when it
 * finds nothing. A kernel is registered once per label and then wrapped for a context, while
 * buffers and gradient stops are created and filled through the queue, ready to be listed as binds
 * for dispatch. That call only records into the caller's encoder, whereas readTexture submits its
 * own copy and waits for the result.
 */
#include "effects/toolkit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <variant>

#include "core/model/gradient.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

// An absent param and one of another type both come back as null, so callers need a single test.
// std::get_if matches the exact alternative and converts nothing.
template <class T>
const T* paramAs(const core::SceneEffect& effect, const char* id) {
    const core::Value* v = effect.param(id);
    return v ? std::get_if<T>(v) : nullptr;
}

// Widens to 64 bits before adding, so the sum cannot wrap where size_t is 32 bits. 0 stays 0, 1
// and 16 give 16, and 17 gives 32.
std::uint64_t roundUp16(std::size_t n) { return (std::uint64_t{n} + 15) / 16 * 16; }

}  // namespace

// Tries the floating value first, then the integer that an enum param holds. A bool matches
// neither and yields the fallback.
double number(const core::SceneEffect& effect, const char* id, double fallback) {
    if (const double* d = paramAs<double>(effect, id)) return *d;
    if (const std::int64_t* e = paramAs<std::int64_t>(effect, id)) return static_cast<double>(*e);
    return fallback;
}
std::int64_t choice(const core::SceneEffect& effect, const char* id, std::int64_t fallback) {
    const std::int64_t* e = paramAs<std::int64_t>(effect, id);
    return e ? *e : fallback;
}
bool flag(const core::SceneEffect& effect, const char* id, bool fallback) {
    const bool* b = paramAs<bool>(effect, id);
    return b ? *b : fallback;
}
core::Color color(const core::SceneEffect& effect, const char* id, core::Color fallback) {
    const core::Color* c = paramAs<core::Color>(effect, id);
    return c ? *c : fallback;
}
core::Vec2 point(const core::SceneEffect& effect, const char* id, core::Vec2 fallback) {
    const core::Vec2* p = paramAs<core::Vec2>(effect, id);
    return p ? *p : fallback;
}

// The determinant is the area factor, so its root is a mean length factor: scales of 2 and 8 give
// sqrt(16) = 4. Rotation does not change it, and abs keeps a mirrored layer (negative determinant)
// from producing NaN.
double texelScale(const core::SceneEffect& e) {
    const core::Affine2& m = layerToTexture(e);
    return std::sqrt(std::abs(m.a * m.d - m.b * m.c));
}

// Must mirror the accessors in the header. The backdrop rectangle is split, its first corner in
// renderValues[1] and [2] and its second in renderLimits, and backdropRect() joins them again.
// renderFlags[1], which rectIsFrame() reads, is left as it was.
void setRenderContext(core::SceneEffect& e, const RenderContext& context) {
    e.placement = context.layerToTexture;
    e.renderPoint = context.centerTexel;
    e.renderRect = context.layerRect;
    e.renderValues[0] = context.layerRotation;
    e.renderValues[1] = context.backdropRect[0];
    e.renderValues[2] = context.backdropRect[1];
    e.renderLimits = {context.backdropRect[2], context.backdropRect[3]};
    e.renderFlags[0] = context.pictureLayer;
}

// The label alone decides whether a function is registered: a second signature with the same label
// gets the first one's function, so labels have to be unique across effects.
gpu::ComputeKernel kernel(gpu::Context& context, const KernelSignature& signature, gpu::KernelFunction run,
                          gpu::KernelRangeFunction runRange) {
    // A second thread registering the same label at once is refused as a
    // duplicate, which leaves the first registration in place; any other
    // refusal leaves the label unregistered and the device reports the kernel
    // as missing when it is made below.
    if (!gpu::findKernel(signature.label))
        gpu::registerKernel({signature.label, signature.workgroupSize, std::move(run), std::move(runRange)});
    return gpu::ComputeKernel(context, signature.bindings, signature.label);
}

gpu::Buffer uniformBuffer(gpu::Context& context, const void* data, std::size_t length) {
    gpu::Buffer b = context.device().createBuffer(
        {"effect-uniform", roundUp16(length), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (b && data && length > 0) context.queue().writeBuffer(b, 0, data, length);
    return b;
}

gpu::Buffer storageBuffer(gpu::Context& context, const void* data, std::size_t length) {
    // The minimum of 16 means an empty list still yields a buffer that can be bound; 20 bytes ask
    // for 32.
    gpu::Buffer b = context.device().createBuffer({"effect-storage", std::max<std::uint64_t>(roundUp16(length), 16),
                                                   gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    if (b && data && length > 0) context.queue().writeBuffer(b, 0, data, length);
    return b;
}

Bind gradientStops(gpu::Context& context, const core::SceneEffect& effect, const char* gradientId,
                   const char* spaceId) {
    const std::string* text = paramAs<std::string>(effect, gradientId);
    const std::vector<core::GradientStop> stops = core::parseGradient(text ? std::string_view(*text) : "");
    GradientStops g;
    // Stops past the capacity of the fixed arrays are dropped, and count tells the shader how many
    // entries are in use.
    const std::size_t n = std::min(stops.size(), core::kMaxGradientStops);
    g.count = static_cast<std::int32_t>(n);
    const std::int64_t space = spaceId ? choice(effect, spaceId, 0) : 0;
    // A stored enum outside 0 to 3 is pulled to the nearest end, so the kernel never receives an
    // unknown space.
    g.space = static_cast<std::int32_t>(std::clamp<std::int64_t>(space, 0, 3));
    for (std::size_t i = 0; i < n; ++i) {
        const core::Color& c = stops[i].color;
        g.color[i] = {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                      static_cast<float>(c.a)};
        // Each position takes a whole four-float slot because array elements in a uniform block
        // are 16 bytes apart.
        g.pos[i] = {static_cast<float>(stops[i].pos), 0, 0, 0};
    }
    gpu::Buffer b = context.device().createBuffer(
        {"gradient-stops", sizeof(GradientStops), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (b) context.queue().writeBuffer(b, 0, &g, sizeof g);
    return Bind(std::move(b), sizeof(GradientStops));
}

void dispatch(gpu::Context& context, gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel,
              std::initializer_list<Bind> binds, std::uint32_t countX, std::uint32_t countY) {
    // The explicit span selects the other overload. It points into the initializer list, which
    // lives until this call returns.
    dispatch(context, encoder, kernel, std::span<const Bind>(binds.begin(), binds.size()), countX, countY);
}

void dispatch(gpu::Context& context, gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel,
              std::span<const Bind> binds, std::uint32_t countX, std::uint32_t countY) {
    if (countX == 0 || countY == 0 || !kernel.pipeline) return;
    std::array<gpu::BindGroupEntry, gpu::kMaxBindingsPerBindGroup> entries{};
    std::uint32_t n = 0;
    for (const Bind& b : binds) {
        // Binds beyond the device's limit per group are left out instead of overrunning the array.
        if (n == entries.size()) break;
        // The position in the list is the binding number, so the order has to match the kernel's
        // signature. A bind that has a buffer is entered as a buffer even if it also has a
        // texture.
        entries[n] = b.buffer ? gpu::bufferEntry(n, b.buffer) : gpu::textureEntry(n, b.texture);
        ++n;
    }
    const gpu::BindGroup group = context.device().createBindGroup({"effect", {entries.data(), n}});
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(kernel.pipeline);
    pass.setBindGroup(0, group);
    pass.dispatchWorkgroups(countX, countY, 1);
    pass.end();
}

std::vector<float> readTexture(gpu::Context& context, const gpu::Texture& texture) {
    const std::uint32_t w = texture ? texture.width() : 0, h = texture ? texture.height() : 0;
    std::vector<float> out(std::size_t{w} * h * 4, 0.0f);
    if (out.empty()) return out;
    const std::uint32_t rowBytes = w * 16;
    // Rows in the staging buffer are padded to the copy alignment. With an alignment of 256, a
    // width of 100 needs 1600 bytes but is given 1792.
    const std::uint32_t pitch = copyRowPitch(w);
    const std::uint64_t size = std::uint64_t{pitch} * h;
    gpu::Buffer staging =
        context.device().createBuffer({"effect-readback", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    if (!staging) return out;
    gpu::CommandEncoder e = context.device().createCommandEncoder();
    gpu::TexelCopyBufferInfo dst;
    dst.buffer = staging;
    dst.layout = {0, pitch, h};
    e.copyTextureToBuffer({texture}, dst, {w, h});
    context.queue().submit(e.finish());
    // Set by the callback through a reference and read straight after mapAsync, so this relies on
    // the callback having run by the time that call returns.
    bool mapped = false;
    staging.mapAsync(gpu::MapMode::Read, 0, size,
                     [&](gpu::MapAsyncStatus s, std::string_view) { mapped = s == gpu::MapAsyncStatus::Success; });
    const std::byte* data = mapped ? staging.getConstMappedRange(0, size) : nullptr;
    if (data) {
        // Copies row by row to leave out the padding, as the result is tightly packed.
        for (std::uint32_t y = 0; y < h; ++y)
            std::memcpy(out.data() + std::size_t{y} * w * 4, data + std::size_t{y} * pitch, rowBytes);
    }
    if (mapped) staging.unmap();
    return out;
}

// Rows go in tightly packed at width x 16 bytes, without the padding a buffer copy needs. Values
// beyond width x height x 4 are ignored.
void writeTexture(gpu::Context& context, const gpu::Texture& texture, const std::vector<float>& pixels) {
    if (!texture) return;
    const std::uint32_t w = texture.width(), h = texture.height();
    if (pixels.size() < std::size_t{w} * h * 4) return;  // too few values: the texture is left as it was
    context.queue().writeTexture({texture}, pixels.data(), std::size_t{w} * h * 16, {0, w * 16, h}, {w, h});
}

}  // namespace oxle::effects
