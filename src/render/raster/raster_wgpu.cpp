/*
 * Builds the rasterizer's compute kernels and owns the buffers they share, in one slot per frame
 * binding number. A flat layer's picture becomes a card, a mip chain in a buffer of its own;
 * shared() copies the frame's cards into one store, patches the level table to point there and
 * uploads texel and environment data whose version changed. group() then binds whatever buffers
 * the slots hold at that moment, so it has to run after shared(), which may replace them. On the
 * output side keep() holds a finished picture and present() scales it into a new texture. Failures
 * come back as false, null or an empty optional, and the cached keys and versions are set only
 * after success, so the next call tries again.
 */
#include "render/raster/raster_wgpu.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/textures.h"
#include "ox3d/raster_work.h"
#include "render/raster/raster_frame_kernels.h"
#include "render/raster/raster_render_state.h"

namespace oxle::render {
namespace {

// Level 0 counts too: a side of 65536 halves to 1 in 16 steps, which makes 17 levels.
constexpr std::size_t kMaxCardLevels = 17;
constexpr std::uint64_t kCardParamBytes = 32;
constexpr std::uint64_t kPresentParamBytes = 16;
// At or below this alpha a card texel is stored as zeros, because dividing the colour by it would
// blow up or divide by zero.
constexpr float kAlphaFloor = 1e-6f;
// In source pixels. Rounding in the scaled edges can leave a sliver of overlap with a neighbouring
// pixel; slivers up to this size are skipped.
constexpr float kOverlapFloor = 1e-6f;

// The card kernel's record: this level's size, the previous level's size
// and first texel, this level's first texel, the mode (0 the picture, 1 the
// previous level) and a zero word.
struct CardParams {
    std::uint32_t width, height;
    std::uint32_t prevWidth, prevHeight;
    std::uint32_t prevOffset, offset;
    std::uint32_t mode, pad;
};
static_assert(sizeof(CardParams) == kCardParamBytes);

// All four are pixel counts. present() keeps each target side between 1 and the source side, so
// the kernel's scale factors are finite and at least 1.
struct PresentParams {
    std::uint32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};
static_assert(sizeof(PresentParams) == kPresentParamBytes);

// The first value goes into the low 16 bits and the second into the high 16; readCardTexel relies
// on this order.
std::uint32_t packHalves(float a, float b) {
    return std::uint32_t{gpu::floatToHalf(a)} | std::uint32_t{gpu::floatToHalf(b)} << 16;
}

// Reverses the two packHalves calls of one texel: word 0 holds red and green, word 1 blue and
// alpha.
gpu::Float4 readCardTexel(const std::uint32_t* texel) {
    return {gpu::halfToFloat(static_cast<std::uint16_t>(texel[0] & 0xffff)),
            gpu::halfToFloat(static_cast<std::uint16_t>(texel[0] >> 16)),
            gpu::halfToFloat(static_cast<std::uint16_t>(texel[1] & 0xffff)),
            gpu::halfToFloat(static_cast<std::uint16_t>(texel[1] >> 16))};
}

// Binding 0 the record, 1 the picture, 2 the card's buffer. Each invocation
// writes one texel of the level; mode 1 reads the previous level, which an
// earlier submission finished.
void cardKernel(const gpu::Workgroup& wg) {
    const CardParams& p = *wg.buffer<const CardParams>(0);
    const gpu::Texture& picture = wg.texture(1);
    std::uint32_t* store = wg.buffer<std::uint32_t>(2);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::uint32_t x = inv.global.x, y = inv.global.y;
        // The dispatch is rounded up to whole groups of 16, so a level 20 texels wide runs 32
        // invocations a row. Without this return the surplus ones would write over the next row or
        // the next level.
        if (x >= p.width || y >= p.height) return;
        gpu::Float4 c;
        if (p.mode == 0) {
            c = picture.load(x, y);
        } else {
            const std::uint32_t lastX = p.prevWidth - 1, lastY = p.prevHeight - 1;
            for (std::uint32_t dy = 0; dy < 2; ++dy) {
                for (std::uint32_t dx = 0; dx < 2; ++dx) {
                    // The clamp acts only when the previous level is one texel wide or high. The
                    // same texel is then read twice, so there are still four samples and the
                    // factor 0.25 stays right.
                    const std::uint32_t sx = std::min(2 * x + dx, lastX), sy = std::min(2 * y + dy, lastY);
                    const gpu::Float4 t =
                        readCardTexel(store + 2 * (std::size_t{p.prevOffset} + sy * p.prevWidth + sx));
                    // Stored colour is straight, so each sample is weighted by its alpha before
                    // summing; otherwise clear texels would darken the edges. One opaque red texel
                    // and three clear ones sum to (1, 0, 0, 1), which becomes (0.25, 0, 0, 0.25)
                    // and is stored as full red with alpha 0.25.
                    c = c + gpu::Float4{t.x * t.w, t.y * t.w, t.z * t.w, t.w};
                }
            }
            c = c * 0.25f;
        }
        std::uint32_t* out = store + 2 * (std::size_t{p.offset} + y * p.width + x);
        if (c.w > kAlphaFloor) {
            // Both modes arrive here with premultiplied colour, the picture's own in mode 0 and
            // the weighted mean in mode 1, so one division gives straight colour for either.
            out[0] = packHalves(c.x / c.w, c.y / c.w);
            out[1] = packHalves(c.z / c.w, std::clamp(c.w, 0.0f, 1.0f));
        } else {
            out[0] = out[1] = 0;
        }
    });
}

// Binding 0 the record, 1 the kept picture (rows bottom-up), 2 the target
// texture (rows top-down). Each target pixel is the area-weighted mean of
// the source pixels it covers.
void presentKernel(const gpu::Workgroup& wg) {
    const PresentParams& p = *wg.buffer<const PresentParams>(0);
    const gpu::Float4* source = wg.buffer<const gpu::Float4>(1);
    const gpu::Texture& target = wg.texture(2);
    // Source pixels per target pixel. From 5 to 2 pixels it is 2.5, and target pixel 1 covers 2.5
    // to 5: half of source pixel 2 and all of pixels 3 and 4.
    const float rx = static_cast<float>(p.sourceWidth) / static_cast<float>(p.targetWidth);
    const float ry = static_cast<float>(p.sourceHeight) / static_cast<float>(p.targetHeight);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::uint32_t x = inv.global.x, y = inv.global.y;
        if (x >= p.targetWidth || y >= p.targetHeight) return;
        const float x0 = static_cast<float>(x) * rx, x1 = static_cast<float>(x + 1) * rx;
        const float y0 = static_cast<float>(y) * ry, y1 = static_cast<float>(y + 1) * ry;
        // Rounding can push the scaled end past the last source pixel, and the minimum keeps the
        // loop inside the buffer.
        const auto sxEnd = std::min<std::int64_t>(p.sourceWidth, static_cast<std::int64_t>(std::ceil(x1)));
        const auto syEnd = std::min<std::int64_t>(p.sourceHeight, static_cast<std::int64_t>(std::ceil(y1)));
        gpu::Float4 sum;
        for (auto sy = static_cast<std::int64_t>(std::floor(y0)); sy < syEnd; ++sy) {
            const float oy = std::min(y1, static_cast<float>(sy + 1)) - std::max(y0, static_cast<float>(sy));
            if (oy <= kOverlapFloor) continue;
            // Flips the picture: with four source rows, sy 0 at the top of the target reads row 3,
            // the last one stored.
            const gpu::Float4* row = source + (p.sourceHeight - 1 - sy) * std::int64_t{p.sourceWidth};
            for (auto sx = static_cast<std::int64_t>(std::floor(x0)); sx < sxEnd; ++sx) {
                const float ox = std::min(x1, static_cast<float>(sx + 1)) - std::max(x0, static_cast<float>(sx));
                if (ox <= kOverlapFloor) continue;
                sum = sum + row[sx] * (ox * oy);
            }
        }
        // The weights of a target pixel add up to its area in source pixels, rx times ry, so this
        // division turns the sum into a mean.
        target.store(x, y, sum * (1.0f / (rx * ry)));
    });
}

// The object's own kernels, registered once per process.
bool registerOwnKernels() {
    // A label already in the catalogue is left alone.
    for (const auto& [label, run] : {std::pair{kCardKernel, &cardKernel}, std::pair{kPresentKernel, &presentKernel}}) {
        if (!gpu::findKernel(label)) gpu::registerKernel({std::string(label), kRasterWorkgroup, run});
    }
    return true;
}

// Workgroups needed to cover n pixels, rounded up: 16 gives 1, 17 gives 2. The kernels discard the
// invocations beyond the edge.
std::uint32_t groups16(std::uint32_t n) { return (n + 15) / 16; }

}  // namespace

RasterWgpu::RasterWgpu(gpu::Context& context) : context_(context) {
    // The static local makes the registration run once, on the first construction, even if two
    // threads construct objects together. It has to precede the pipeline creation below, which
    // finds kernels by label.
    static const bool registered = registerOwnKernels();
    (void)registered;
    // Has to come before the loop below: makeKernel looks each label up in the catalogue and gives
    // no pipeline for one it does not find.
    registerRasterFrameKernels();
    log_ = std::getenv("OXLE_NATIVE_RASTER_LOG") != nullptr;
    const gpu::Limits& limits = context_.device().limits();
    maxStorageBinding = limits.maxStorageBufferBindingSize;
    maxBufferSize = limits.maxBufferSize;

    // The depth-of-field and shadow kernels first, then the four that take
    // their layouts from the frame bindings' rule.
    bool built = true;
    // Transparent, EmissionSource, Bloom and LensDepth are left out. Their first use builds them,
    // and a failure there does not affect ready_.
    for (const RasterKernel id :
         {RasterKernel::DofCocmax, RasterKernel::DofDilate, RasterKernel::DofDown, RasterKernel::DofGather,
          RasterKernel::DofCompose, RasterKernel::DofSmooth, RasterKernel::Shadow, RasterKernel::Visibility,
          RasterKernel::Shade, RasterKernel::Resolve, RasterKernel::FadeCompose}) {
        // The call stands left of the && so that it runs for each kernel; with built first, one
        // failure would skip building the rest.
        built = static_cast<bool>(kernel(id).pipeline) && built;
    }

    frame_[kParamBinding] =
        newBuffer("ox3d parameters", ox3d::kParamBlockBytes, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    if (frame_[kParamBinding]) frameCapacity_[kParamBinding] = ox3d::kParamBlockBytes;

    gpu::ComputePipelineDescriptor card;
    card.label = std::string(kCardKernel);
    card.kernel = card.label;
    cardPipeline_ = context_.device().createComputePipeline(card);
    // An invalid pipeline is replaced by a null one, so that the later tests need only ask whether
    // there is a pipeline.
    if (!cardPipeline_.valid()) cardPipeline_ = {};
    cardParams_ =
        newBuffer("ox3d card parameters", kCardParamBytes, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    // The present pipeline is not part of this; without it present() returns null while the object
    // still counts as ready.
    ready_ = built && cardPipeline_ && frame_[kParamBinding] && cardParams_;

    // Called only for its side effect of creating the present pipeline now. Nothing is kept yet,
    // so it returns a null texture.
    present(0, 0);

    if (log_) {
        std::fprintf(
            stderr, "[native raster] limits: storage binding %llu MB, buffer %llu MB, storage buffers per stage %u\n",
            static_cast<unsigned long long>(limits.maxStorageBufferBindingSize >> 20),
            static_cast<unsigned long long>(limits.maxBufferSize >> 20), limits.maxStorageBuffersPerShaderStage);
    }
}

RasterWgpu::~RasterWgpu() = default;

// The order of the table fixes the slots: entry i becomes slot i, which is where bind() puts the
// buffer and where the kernel function reads it.
std::unique_ptr<RasterWgpu::Kernel> RasterWgpu::makeKernel(std::string_view name, std::span<const Binding> table) {
    auto k = std::make_unique<Kernel>();
    for (const Binding& b : table) {
        k->bindings.push_back(b.number);
        k->layout.push_back(b.type);
    }
    // A label without a function is a kernel that could not be built; asking
    // the device for it would only report what is known already.
    if (!gpu::findKernel(name)) return k;
    gpu::ComputePipelineDescriptor d;
    d.label = std::string(name);
    d.kernel = d.label;
    const auto start = std::chrono::steady_clock::now();
    gpu::ComputePipeline pipeline = context_.device().createComputePipeline(d);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (log_) std::fprintf(stderr, "[native raster] compiled %s: %.0f ms\n", d.label.c_str(), took.count());
    if (pipeline.valid()) k->pipeline = pipeline;
    return k;
}

// The enum value indexes both kernels_ and kRasterKernels, so the two orders must agree. A kernel
// whose pipeline failed is stored as well and is not tried again; callers have to test its
// pipeline.
const RasterWgpu::Kernel& RasterWgpu::kernel(RasterKernel id) {
    const auto i = static_cast<std::size_t>(id);
    if (!kernels_[i]) {
        const RasterKernelSpec& spec = kRasterKernels[i];
        std::vector<Binding> table(spec.table.begin(), spec.table.end());
        // A spec fills either its table or its number list. For a number list the types come from
        // frameBindingType, and the list's order gives the slots.
        for (const int n : spec.numbers) table.push_back({n, frameBindingType(n)});
        kernels_[i] = makeKernel(spec.label, table);
    }
    return *kernels_[i];
}

// A size above the device limit gives a null buffer without asking the device.
gpu::Buffer RasterWgpu::newBuffer(std::string_view label, std::uint64_t size, std::uint64_t usage) const {
    if (size > maxBufferSize) return {};
    gpu::BufferDescriptor d;
    d.label = std::string(label);
    d.size = size;
    d.usage = usage;
    return context_.device().createBuffer(d);
}

// Growing does not carry the old contents over, so a caller has to write everything it needs after
// a growth.
gpu::Buffer RasterWgpu::ensure(gpu::Buffer& buffer, std::uint64_t& capacity, std::uint64_t bytes, std::uint64_t usage) {
    // Zero bytes still give 16, because a kernel's binding needs a buffer even when there is no
    // data; 17 bytes give 32.
    const std::uint64_t needed = std::max<std::uint64_t>(16, (bytes + 15) / 16 * 16);
    if (buffer && capacity >= needed) return buffer;
    gpu::Buffer grown = newBuffer("ox3d work", needed, usage);
    if (!grown) return {};
    buffer = grown;
    capacity = needed;
    return buffer;
}

// The pairs may come in any order. Their count must equal the kernel's, each number must be known
// and none may repeat, which together means that each slot is filled exactly once.
std::optional<gpu::BindGroup> RasterWgpu::bind(const Kernel& kernel,
                                               std::span<const std::pair<int, gpu::Buffer>> buffers) {
    const std::size_t n = kernel.bindings.size();
    if (n > gpu::kMaxBindingsPerBindGroup || buffers.size() != n) return std::nullopt;
    std::array<gpu::BindGroupEntry, gpu::kMaxBindingsPerBindGroup> entries{};
    std::uint32_t given = 0;
    for (const auto& [number, buffer] : buffers) {
        const auto at = std::find(kernel.bindings.begin(), kernel.bindings.end(), number);
        if (at == kernel.bindings.end() || !buffer) return std::nullopt;
        const auto slot = static_cast<std::uint32_t>(at - kernel.bindings.begin());
        const std::uint64_t needs =
            kernel.layout[slot] == BufferBinding::Uniform ? gpu::BufferUsage::Uniform : gpu::BufferUsage::Storage;
        // The bit test catches a number given twice; the usage test refuses, for example, a
        // storage buffer without uniform usage in a uniform slot.
        if ((given & (1u << slot)) || !(buffer.usage() & needs)) return std::nullopt;
        given |= 1u << slot;
        entries[slot] = gpu::bufferEntry(slot, buffer);
    }
    gpu::BindGroup group = context_.device().createBindGroup({"ox3d", {entries.data(), n}});
    // A slot that was filled but is absent from the mask was not accepted by the device, and the
    // group would be incomplete.
    if (group.usedMask != given) return std::nullopt;
    return group;
}

// Serves only kernels whose numbers lie below kFrameBindings. The depth-of-field kernels, for
// instance, use 14 and above and need bind() with their own buffers. A slot with no buffer yet
// makes bind() fail.
std::optional<gpu::BindGroup> RasterWgpu::group(const Kernel& kernel) {
    std::vector<std::pair<int, gpu::Buffer>> buffers;
    buffers.reserve(kernel.bindings.size());
    for (const std::int32_t number : kernel.bindings) {
        if (number < 0 || number >= kFrameBindings) return std::nullopt;
        buffers.emplace_back(number, frame_[static_cast<std::size_t>(number)]);
    }
    std::optional<gpu::BindGroup> g = bind(kernel, buffers);
    // The parameter buffer is bound as the block the kernels read.
    const auto param = std::find(kernel.bindings.begin(), kernel.bindings.end(), kParamBinding);
    if (g && param != kernel.bindings.end())
        g->entries[static_cast<std::size_t>(param - kernel.bindings.begin())].size = ox3d::kParamBlockBytes;
    return g;
}

// The new card is built completely in a local and stored under its key only at the end, so each
// early return leaves an earlier card usable.
bool RasterWgpu::uploadCard(std::uint64_t key, const gpu::Texture& picture, int& levels) {
    if (!ready_ || !picture) return false;
    std::vector<std::array<std::uint32_t, 2>> sizes{{picture.width(), picture.height()}};
    // Halves each side, rounding down but not below 1, until both are 1. A 4 x 2 picture gives 4 x
    // 2, 2 x 1 and 1 x 1, with first texels 0, 8 and 10 and 11 texels in all.
    while ((sizes.back()[0] > 1 || sizes.back()[1] > 1) && sizes.size() < kMaxCardLevels) {
        sizes.push_back({std::max(1u, sizes.back()[0] / 2), std::max(1u, sizes.back()[1] / 2)});
    }
    Card card;
    for (const auto& s : sizes) {
        card.levelOffsets.push_back(static_cast<std::int32_t>(card.texelCount));
        card.texelCount += std::uint64_t{s[0]} * s[1];
    }
    // A texel takes 8 bytes, two words of two half floats. The whole chain is bound at once, so it
    // has to fit one storage binding.
    if (8 * card.texelCount > maxStorageBinding) return false;
    // CopySrc is there for assembleStore, which copies the card into the store.
    card.buffer = newBuffer("ox3d card", std::max<std::uint64_t>(16, 8 * card.texelCount),
                            gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst);
    if (!card.buffer) return false;
    // One group serves all levels: the kernel reads the previous level and writes the next in the
    // same buffer, told apart by the offsets in the record.
    const gpu::BindGroupEntry entries[] = {gpu::bufferEntry(0, cardParams_, 0, kCardParamBytes),
                                           gpu::textureEntry(1, picture), gpu::bufferEntry(2, card.buffer)};
    const gpu::BindGroup group = context_.device().createBindGroup({"ox3d card", entries});
    // One bit for each of the three bindings; a missing bit means that an entry was not taken, for
    // example because the picture lacks texture-binding usage.
    if (group.usedMask != 0b111) return false;

    const gpu::Queue& queue = context_.queue();
    // Each level has its own submission because all of them share cardParams_. With a single
    // submission for the chain, every dispatch would see the record written last. It also finishes
    // a level before the next one reads it.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Zeroed, so level 0 runs in mode 0 and reads the picture; the later levels set mode 1.
        CardParams p{};
        p.width = sizes[i][0];
        p.height = sizes[i][1];
        if (i > 0) {
            p.prevWidth = sizes[i - 1][0];
            p.prevHeight = sizes[i - 1][1];
            p.prevOffset = static_cast<std::uint32_t>(card.levelOffsets[i - 1]);
            p.mode = 1;
        }
        p.offset = static_cast<std::uint32_t>(card.levelOffsets[i]);
        queue.writeBuffer(cardParams_, 0, &p, sizeof p);
        gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
        gpu::ComputePass pass = encoder.beginComputePass();
        pass.setPipeline(cardPipeline_);
        pass.setBindGroup(0, group);
        pass.dispatchWorkgroups(groups16(p.width), groups16(p.height), 1);
        pass.end();
        queue.submit(encoder.finish());
    }

    levels = static_cast<int>(sizes.size());
    if (log_) {
        std::fprintf(stderr, "[native raster] card %llu: %ux%u, %d levels\n", static_cast<unsigned long long>(key),
                     picture.width(), picture.height(), levels);
    }
    cards_[key] = std::move(card);
    // The store may hold the texels of an older card under this key. An empty list makes the next
    // shared() with cards assemble it anew, even if the keys are the same as before.
    storeKeys_.clear();
    return true;
}

void RasterWgpu::dropCard(std::uint64_t key) {
    cards_.erase(key);
    storeKeys_.clear();
}

// The pointer stays valid while other cards come and go, since map entries do not move. dropCard
// of this key ends it, and a new upload under the key changes the card it points to.
const RasterWgpu::Card* RasterWgpu::card(std::uint64_t key) const {
    const auto it = cards_.find(key);
    return it == cards_.end() ? nullptr : &it->second;
}

// Lays the frame's cards end to end in the store and notes each one's first texel in placement_.
// On failure storeKeys_ stays empty, so the next frame with cards starts again.
bool RasterWgpu::assembleStore(std::span<const std::pair<std::int32_t, std::uint64_t>> cards) {
    // Until the store is whole again no frame may take the old placement.
    storeKeys_.clear();
    placement_.clear();
    std::vector<std::pair<const Card*, std::int32_t>> placed;
    std::uint64_t total = 0;
    for (const auto& pair : cards) {
        const auto it = cards_.find(pair.second);
        if (it == cards_.end()) return false;
        // Two textures may show the same card; its texels are stored once and both use that place.
        if (placement_.contains(pair.second)) continue;
        placement_[pair.second] = static_cast<std::int32_t>(total);
        placed.emplace_back(&it->second, static_cast<std::int32_t>(total));
        total += it->second.texelCount;
        if (8 * total > maxStorageBinding) return false;
    }
    gpu::Buffer& store = frame_[kCardBinding];
    if (!ensure(store, frameCapacity_[kCardBinding], 8 * total,
                gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst)) {
        return false;
    }
    // Each card's texels, not its whole buffer: a one-texel card's buffer
    // has the 16-byte minimum, more than its place in the store.
    gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
    for (const auto& [card, at] : placed)
        encoder.copyBufferToBuffer(card->buffer, 0, store, 8 * std::uint64_t(at), 8 * card->texelCount);
    context_.queue().submit(encoder.finish());
    // Takes the keys as given, repeats included, because shared() compares them with the next
    // frame's list position by position.
    for (const auto& pair : cards) storeKeys_.push_back(pair.second);
    return true;
}

// Fills a frame binding unless it already holds this version. The version alone decides, so
// changed data under an old number is not uploaded. kept changes only after the writes, so a
// failed buffer is tried again.
bool RasterWgpu::upload(int binding, const void* data, std::uint64_t bytes, std::uint64_t version,
                        std::uint64_t& kept) {
    const auto b = static_cast<std::size_t>(binding);
    if (frame_[b] && version == kept) return true;
    if (!ensure(frame_[b], frameCapacity_[b], bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst))
        return false;
    // Queue writes go in multiples of 4 bytes. Of 10 bytes the first 8 are written directly, then
    // the last 2 with two zero bytes behind them; the rounding in ensure() leaves room for that.
    const std::uint64_t whole = bytes / 4 * 4;
    context_.queue().writeBuffer(frame_[b], 0, data, whole);
    if (whole < bytes) {
        std::uint8_t tail[4] = {};
        std::memcpy(tail, static_cast<const std::uint8_t*>(data) + whole, bytes - whole);
        context_.queue().writeBuffer(frame_[b], whole, tail, sizeof tail);
    }
    kept = version;
    return true;
}

bool RasterWgpu::shared(std::span<const std::pair<std::int32_t, std::uint64_t>> cards,
                        std::span<const std::int32_t> texInfo, std::vector<std::int32_t>& levels,
                        const std::vector<std::uint8_t>* texels, std::uint64_t texelVersion,
                        const std::vector<float>* environment, std::uint64_t environmentVersion) {
    // Only the keys and their order count. Other texture indices with the same keys do not need a
    // new store, because placement_ goes by key.
    const bool same = cards.size() == storeKeys_.size() &&
                      std::equal(cards.begin(), cards.end(), storeKeys_.begin(),
                                 [](const auto& pair, std::uint64_t key) { return pair.second == key; });
    if (log_) {
        for (const auto& pair : cards) {
            std::fprintf(stderr, "[native raster] frame uses card %llu%s\n",
                         static_cast<unsigned long long>(pair.second), same ? "" : " (store rebuilt)");
        }
    }
    if (!same && !assembleStore(cards)) return false;
    // A frame without cards does not assemble a store, yet kernels that list this binding still
    // need a buffer there. If one exists this changes nothing.
    if (!ensure(frame_[kCardBinding], frameCapacity_[kCardBinding], 16,
                gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst)) {
        return false;
    }

    // Runs even when the store was reused, because the caller's level table does not yet contain
    // the places in the store.
    for (const auto& [texture, key] : cards) {
        // The key is sure to be present: assembleStore has just checked it, or it matched
        // storeKeys_, which is cleared whenever a card is replaced or dropped.
        const Card& card = cards_.at(key);
        const std::int64_t info = std::int64_t{texture} * 4;
        if (texture < 0 || info + 4 > static_cast<std::int64_t>(texInfo.size())) return false;
        // Each texture has four integers in texInfo, here its first row in the level table and its
        // number of levels. Level rows are four integers as well.
        const std::int64_t first = texInfo[static_cast<std::size_t>(info)];
        // The smaller of the two counts, so that neither the card's offsets nor the texture's own
        // rows are overrun.
        const std::int64_t count = std::min<std::int64_t>(texInfo[static_cast<std::size_t>(info) + 1],
                                                          static_cast<std::int64_t>(card.levelOffsets.size()));
        if (count > 0 && (first < 0 || (first + count) * 4 > static_cast<std::int64_t>(levels.size()))) return false;
        for (std::int64_t i = 0; i < count; ++i) {
            // Only the row's first integer, the level's first texel, is changed. A 4 x 2 card
            // placed at texel 100 gets 100, 108 and 110 in its three rows.
            levels[static_cast<std::size_t>((first + i) * 4)] =
                placement_.at(key) + card.levelOffsets[static_cast<std::size_t>(i)];
        }
    }

    // Rounded up like the padded tail in upload(), so the limit is tested against the bytes really
    // written.
    const std::uint64_t texelBytes = texels ? (texels->size() + 3) / 4 * 4 : 0;
    if (texelBytes > maxStorageBinding) return false;
    if (!upload(kTexelBinding, texels ? texels->data() : nullptr, texels ? texels->size() : 0, texelVersion,
                texelVersion_)) {
        return false;
    }
    const std::uint64_t envBytes = environment ? environment->size() * sizeof(float) : 0;
    if (envBytes > maxStorageBinding) return false;
    return upload(kEnvBinding, environment ? environment->data() : nullptr, envBytes, environmentVersion,
                  environmentVersion_);
}

// The old picture is released before anything is checked, so after a refusal present() returns
// null rather than an outdated picture.
bool RasterWgpu::keep(gpu::Buffer picture, int width, int height) {
    kept_ = {};
    keptWidth_ = keptHeight_ = 0;
    if (!picture) return true;
    if (width <= 0 || height <= 0 ||
        picture.size() / 16 / static_cast<std::uint64_t>(width) < static_cast<std::uint64_t>(height)) {
        return false;
    }
    kept_ = std::move(picture);
    keptWidth_ = width;
    keptHeight_ = height;
    return true;
}

gpu::Texture RasterWgpu::present(int width, int height) {
    // The pipeline is tried once per object. After a failure each call returns null without asking
    // the device again.
    if (!presentTried_) {
        presentTried_ = true;
        gpu::ComputePipelineDescriptor d;
        d.label = std::string(kPresentKernel);
        d.kernel = d.label;
        presentPipeline_ = context_.device().createComputePipeline(d);
        if (!presentPipeline_.valid()) presentPipeline_ = {};
    }
    if (!presentPipeline_ || !kept_ || keptWidth_ <= 0 || keptHeight_ <= 0 || width <= 0 || height <= 0) return {};
    // Never enlarges, and each side is capped on its own: an 800 x 600 picture with limits of 400
    // x 1000 becomes 400 x 600.
    const int tw = std::min(keptWidth_, width), th = std::min(keptHeight_, height);
    gpu::Texture target = gpu::createTexture(
        context_, tw, th, gpu::TextureFormat::RGBA32Float,
        gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::StorageBinding,
        "ox3d present");
    // The target and its parameters are new on each call, so a texture handed out earlier is not
    // overwritten by a later present().
    gpu::Buffer params =
        newBuffer("ox3d present parameters", kPresentParamBytes, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    if (!target || !params) return {};
    const PresentParams p{static_cast<std::uint32_t>(keptWidth_), static_cast<std::uint32_t>(keptHeight_),
                          static_cast<std::uint32_t>(tw), static_cast<std::uint32_t>(th)};
    context_.queue().writeBuffer(params, 0, &p, sizeof p);
    const gpu::BindGroupEntry entries[] = {gpu::bufferEntry(0, params), gpu::bufferEntry(1, kept_),
                                           gpu::textureEntry(2, target)};
    const gpu::BindGroup group = context_.device().createBindGroup({"ox3d present", entries});
    if (group.usedMask != 0b111) return {};
    gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(presentPipeline_);
    pass.setBindGroup(0, group);
    pass.dispatchWorkgroups(groups16(static_cast<std::uint32_t>(tw)), groups16(static_cast<std::uint32_t>(th)), 1);
    pass.end();
    context_.queue().submit(encoder.finish());
    return target;
}

// Refers to the slot itself, so a buffer that replaces this one later shows through a reference
// still held; copy the handle to keep the current buffer.
const gpu::Buffer& RasterWgpu::frameBuffer(int binding) const {
    OXLE_CHECK(binding >= 0 && binding < kFrameBindings, "frame binding out of range");
    return frame_[static_cast<std::size_t>(binding)];
}

}  // namespace oxle::render
