/*
 * Implements the WebGPU-style device on the CPU: textures and buffers are plain memory, and
 * compute kernels and quads run on the calling thread and the thread pool. Encoders validate each
 * command as it is recorded and store it in a command list; the first error is kept, reported when
 * the encoder finishes, and stops the whole list from running. Submitting takes the queue lock and
 * executes the commands in order before it returns, then hands the list back to the device's pool.
 * Handles share ownership of their state, so recorded commands keep their textures and buffers
 * alive. Memory of large textures is recycled through a bin that the textures share with the
 * device.
 */
#include "gpu/device.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <variant>

#include <sys/mman.h>

#include "gpu/kernel.h"
#include "base/parallel.h"

namespace oxle::gpu {
namespace {

// Large textures ask for huge pages before their first touch: kernels that
// write turned (column by column) touch a new page with every texel
// otherwise.
void adviseHugePages(std::byte* data, std::size_t size) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // From two huge pages upward, at least one whole aligned page lies inside the block wherever
    // it starts.
    if (size < 2 * kHugePage) return;
    // The start is rounded up and the end down, so the advice covers whole huge pages of this
    // block and no neighbouring memory. A block from 3 MiB to 11 MiB is advised from 4 MiB to 10
    // MiB.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    // Only a hint: where the system refuses, the texture works as before.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Texel memory of destroyed textures, kept for the next texture of the same
// byte size. Safe on any thread (textures die wherever their last handle is
// dropped).
class TexelBin {
public:
    using Clock = std::chrono::steady_clock;
    // Blocks below this size come from the allocator cheaply enough.
    static constexpr std::size_t kLeastBytes = std::size_t{1} << 20;
    // Both limits hold at once: give drops the oldest blocks until the count and the total size
    // fit.
    static constexpr std::size_t kMostBlocks = 6;
    static constexpr std::size_t kMostBytes = std::size_t{192} << 20;
    // Age is checked when take, give or release is called; no timer runs, so an idle program keeps
    // its blocks until someone calls release.
    static constexpr double kKeepSeconds = 2;

    // Returns a block of exactly the asked size, or null when the caller has to allocate. The
    // block still holds the texels of its former texture.
    std::unique_ptr<std::byte[]> take(std::size_t size) {
        if (size < kLeastBytes) return nullptr;
        std::unique_ptr<std::byte[]> found;
        // Declared outside the locked scope so that the expired blocks are freed after the lock is
        // released; freeing large blocks can be slow.
        std::vector<Block> dropped;
        {
            std::lock_guard lock(mutex_);
            dropOlderThan(kKeepSeconds, dropped);
            // Searches from the newest block, whose memory is the likeliest to be still in the
            // caches.
            for (std::size_t i = blocks_.size(); i-- > 0;) {
                if (blocks_[i].size != size) continue;
                found = std::move(blocks_[i].bytes);
                bytes_ -= size;
                // Erasing keeps the order of the others, which dropOlderThan depends on.
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        return found;
    }

    void give(std::unique_ptr<std::byte[]> bytes, std::size_t size) {
        // A block larger than the whole budget would push out all others and then itself. Refused
        // memory is freed when the parameter goes out of scope.
        if (size < kLeastBytes || size > kMostBytes) return;
        std::vector<Block> dropped;  // freed outside the lock
        std::lock_guard lock(mutex_);
        dropOlderThan(kKeepSeconds, dropped);
        blocks_.push_back({std::move(bytes), size, Clock::now()});
        bytes_ += size;
        // Stops at the latest when the new block is alone, since that one fits both limits. With
        // five blocks of 32 MiB and a new one of 48 MiB the total is 208 MiB, so the oldest goes
        // and 176 MiB stay.
        while (blocks_.size() > kMostBlocks || bytes_ > kMostBytes) {
            bytes_ -= blocks_.front().size;
            dropped.push_back(std::move(blocks_.front()));
            blocks_.erase(blocks_.begin());
        }
    }

    // Returns the number of bytes given up. With 0 seconds every block qualifies, as the cutoff is
    // then the present moment.
    std::size_t release(double idleSeconds) {
        std::vector<Block> dropped;
        {
            std::lock_guard lock(mutex_);
            dropOlderThan(idleSeconds, dropped);
        }
        std::size_t freed = 0;
        for (const Block& b : dropped) freed += b.size;
        return freed;
    }

private:
    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t size = 0;
        Clock::time_point freed;
    };

    // Moves the blocks idle for `seconds` or longer into `out`; oldest first.
    void dropOlderThan(double seconds, std::vector<Block>& out) {
        // The cast is needed because a duration in double seconds does not convert to the clock's
        // integer ticks by itself.
        const Clock::time_point cutoff =
            Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        // Blocks are appended with the time of their return, so the first one young enough ends
        // the search.
        while (!blocks_.empty() && blocks_.front().freed <= cutoff) {
            bytes_ -= blocks_.front().size;
            out.push_back(std::move(blocks_.front()));
            blocks_.erase(blocks_.begin());
        }
    }

    std::mutex mutex_;
    std::vector<Block> blocks_;  // oldest first
    // The sum of the sizes in blocks_; each place that adds or removes a block has to adjust it
    // under the same lock.
    std::size_t bytes_ = 0;
};

// Clears large textures on the pool, a band of rows at a time.
void clearTexels(std::byte* data, std::size_t size) {
    constexpr std::size_t kBand = std::size_t{1} << 20;
    // Below 4 MiB one memset on the calling thread is used and the pool is left alone.
    if (size < 4 * kBand) {
        std::memset(data, 0, size);
        return;
    }
    // Rounded up so that a partial band at the end counts: 4.5 MiB make five bands, and the
    // minimum below cuts the last one to half a megabyte.
    const auto bands = static_cast<std::int64_t>((size + kBand - 1) / kBand);
    base::parallelFor({0, bands}, 1, [&](base::IndexRange r) {
        const std::size_t from = static_cast<std::size_t>(r.begin) * kBand;
        const std::size_t to = std::min(size, static_cast<std::size_t>(r.end) * kBand);
        std::memset(data + from, 0, to - from);
    });
}

}  // namespace

// The shared state behind a Texture handle. Its texels are either owned through bytes, with bin
// set, or borrowed, with bytes and bin null.
struct TextureState {
    TextureDescriptor desc;
    // Bytes from one row to the next; textureState sets it to the width times the texel size, so
    // rows follow each other without gaps.
    std::size_t pitch = 0;
    std::unique_ptr<std::byte[]> bytes;
    std::byte* texels = nullptr;         // `bytes`, or the borrowed memory
    std::shared_ptr<const void> keeper;  // keeps borrowed memory alive
    std::shared_ptr<TexelBin> bin;       // where `bytes` go when the texture dies

    TextureState() = default;
    TextureState(const TextureState&) = delete;
    TextureState& operator=(const TextureState&) = delete;
    ~TextureState() {
        // The size must be the one createTexture asked the bin for, since blocks are matched by
        // exact size. Borrowed memory has neither bin nor bytes and is left to its keeper.
        if (bin && bytes) bin->give(std::move(bytes), pitch * desc.height);
    }
};

// The shared state behind a Buffer handle. Mapping is just a flag and a range here: the mapped
// pointer leads straight into bytes, and no copy is made.
struct BufferState {
    BufferDescriptor desc;
    std::unique_ptr<std::byte[]> bytes;
    // Mutable so that isMapped can lock it on a const state.
    mutable std::mutex mapMutex;
    bool mapped = false;
    // The mapped range, counted from the start of the buffer; meaningful only while mapped is set.
    std::uint64_t mapOffset = 0;
    std::uint64_t mapSize = 0;

    bool isMapped() const {
        std::lock_guard lock(mapMutex);
        return mapped;
    }
};

namespace {

// The one list that both the adapter and the device answer from, so a feature the adapter offers
// is one the device has.
const std::vector<std::string>& deviceFeatures() {
    // Queue work is serialised by the device itself; float textures can be
    // filtered and blended by kernels that want to.
    static const std::vector<std::string> features = {"ImplicitDeviceSynchronization", "Float32Filterable",
                                                      "Float32Blendable"};
    return features;
}

// Exact, case-sensitive comparison with each name in turn.
bool hasName(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A snapshot of the pass state at the moment of the dispatch, so later changes of pipeline or
// groups do not reach back to it. An index of -1 marks a group that was not set.
struct DispatchCommand {
    ComputePipeline pipeline;
    std::array<std::int32_t, kMaxBindGroups> groups{-1, -1, -1, -1};  // indices into CommandList::groups
    UInt3 count;
};
// The copy commands hold ranges that were checked at recording; execution does not check them
// again.
struct TextureCopy {
    TexelCopyTextureInfo source, destination;
    Extent2D size;
};
struct TextureToBuffer {
    TexelCopyTextureInfo source;
    TexelCopyBufferInfo destination;
    Extent2D size;
};
struct BufferToTexture {
    TexelCopyBufferInfo source;
    TexelCopyTextureInfo destination;
    Extent2D size;
};
struct BufferCopy {
    Buffer source;
    std::uint64_t sourceOffset = 0;
    Buffer destination;
    std::uint64_t destinationOffset = 0;
    std::uint64_t size = 0;
};
// The load operations of a render pass's targets.
struct ClearCommand {
    // Each target has its own flag, so one can be cleared while the other is loaded.
    Texture color;
    bool clearColor = false;
    Float4 colorValue;
    Texture depth;
    bool clearDepth = false;
    float depthValue = 1;
};
// Carries its own target handles because the pass drops its references when it ends, long before
// the list runs.
struct DrawCommand {
    RenderPipeline pipeline;
    std::array<std::int32_t, kMaxBindGroups> groups{-1, -1, -1, -1};  // indices into CommandList::groups
    std::uint32_t instances = 0;
    Texture color, depth;
};
using Command =
    std::variant<DispatchCommand, TextureCopy, TextureToBuffer, BufferToTexture, BufferCopy, ClearCommand, DrawCommand>;

}  // namespace

// What an encoder records: the commands, the bind groups they refer to, and the state of the open
// pass. It moves from the encoder to the command buffer and after submission back to the device's
// pool.
struct CommandList {
    std::vector<Command> commands;
    std::vector<BindGroup> groups;
    std::string error;  // the first validation error; the list then runs nothing
    // Together with inRenderPass, decides which recording calls are allowed; a list with either
    // still set at finish is an error.
    bool inPass = false;
    ComputePipeline pipeline;
    // The groups in force for the next dispatch or draw, as indices into groups. Compute and
    // render passes share them, and each pass starts with none.
    std::array<std::int32_t, kMaxBindGroups> passGroups{-1, -1, -1, -1};
    // The open render pass: its targets and its pipeline.
    bool inRenderPass = false;
    // Compared with the pipeline's formats when one is set, and copied into each draw.
    Texture renderColor, renderDepth;
    RenderPipeline renderPipeline;
    mutable std::vector<float> drawScratch;  // the corners of a draw's instances, reused

    // Empties the list for its next use. Clearing the vectors drops the handles, so a pooled list
    // keeps no texture or buffer alive, while their capacity stays; drawScratch is left alone for
    // the same reuse.
    void reset() {
        commands.clear();
        groups.clear();
        error.clear();
        inPass = false;
        pipeline = {};
        passGroups = {-1, -1, -1, -1};
        inRenderPass = false;
        renderColor = {};
        renderDepth = {};
        renderPipeline = {};
    }
};

// Shared by the device, its queues, encoders and unsubmitted command buffers, so it lives until
// the last of them is gone. Each mutex guards its own part.
struct DeviceState {
    Limits limits;
    // Guards the callbacks and the lost flag.
    std::mutex callbackMutex;
    ErrorCallback uncapturedError;
    DeviceLostCallback deviceLost;
    bool lost = false;

    std::mutex queueMutex;  // one submission or queue write at a time

    std::mutex poolMutex;
    // Reset lists waiting for the next encoder, so that recording a frame does not have to grow
    // its vectors anew.
    std::vector<std::unique_ptr<CommandList>> pool;

    // Shared with each texture made from it, because a texture may outlive the device and still
    // needs somewhere to return its memory.
    std::shared_ptr<TexelBin> texels = std::make_shared<TexelBin>();

    // Callbacks run one at a time with the lock held. A callback must therefore not report an
    // error or destroy the device itself, as both take this lock again.
    void report(ErrorType type, std::string_view message) {
        std::lock_guard lock(callbackMutex);
        if (uncapturedError) uncapturedError(type, message);
    }

    std::unique_ptr<CommandList> takeList() {
        {
            std::lock_guard lock(poolMutex);
            if (!pool.empty()) {
                // The most recently returned list is taken first; with an empty pool a new one is
                // made outside the lock.
                auto list = std::move(pool.back());
                pool.pop_back();
                return list;
            }
        }
        return std::make_unique<CommandList>();
    }

    void giveBack(std::unique_ptr<CommandList> list) {
        constexpr std::size_t kPooledLists = 64;
        // Resetting comes before the lock: dropping the last handle to a texture frees it or
        // returns its memory to the bin, work that should not hold up other encoders.
        list->reset();
        std::lock_guard lock(poolMutex);
        // A list beyond the limit is not stored and is freed with the parameter.
        if (pool.size() < kPooledLists) {
            if (pool.capacity() < kPooledLists) pool.reserve(kPooledLists);
            pool.push_back(std::move(list));
        }
    }
};

// ---------------------------------------------------------------- textures

std::uint32_t Texture::width() const { return state_->desc.width; }
std::uint32_t Texture::height() const { return state_->desc.height; }
TextureFormat Texture::format() const { return state_->desc.format; }
std::uint64_t Texture::usage() const { return state_->desc.usage; }
const std::string& Texture::label() const { return state_->desc.label; }
std::size_t Texture::rowPitch() const { return state_->pitch; }
std::byte* Texture::data() const { return state_->texels; }

// Coordinates are signed so that kernels can read past the edges, for example at x = -1; such
// reads give a default Float4.
Float4 Texture::load(std::int64_t x, std::int64_t y) const {
    const TextureState& s = *state_;
    if (x < 0 || y < 0 || x >= s.desc.width || y >= s.desc.height) return {};
    const auto bpp = static_cast<std::size_t>(bytesPerTexel(s.desc.format));
    return decodeTexel(s.desc.format,
                       s.texels + static_cast<std::size_t>(y) * s.pitch + static_cast<std::size_t>(x) * bpp);
}

// The counterpart of load: a write outside the texture is dropped. The method is const because the
// handle does not change, just the memory behind it.
void Texture::store(std::int64_t x, std::int64_t y, Float4 value) const {
    const TextureState& s = *state_;
    if (x < 0 || y < 0 || x >= s.desc.width || y >= s.desc.height) return;
    const auto bpp = static_cast<std::size_t>(bytesPerTexel(s.desc.format));
    encodeTexel(s.desc.format, value,
                s.texels + static_cast<std::size_t>(y) * s.pitch + static_cast<std::size_t>(x) * bpp);
}

// ----------------------------------------------------------------- buffers

std::uint64_t Buffer::size() const { return state_->desc.size; }
std::uint64_t Buffer::usage() const { return state_->desc.usage; }
const std::string& Buffer::label() const { return state_->desc.label; }
std::byte* Buffer::data() const { return state_->bytes.get(); }

// Despite the name the mapping is complete, and the callback has run, when this returns. The
// callback may be empty; success is then visible through mapState.
void Buffer::mapAsync(MapMode mode, std::uint64_t offset, std::uint64_t size,
                      const std::function<void(MapAsyncStatus, std::string_view)>& callback) const {
    BufferState& s = *state_;
    const std::uint64_t needed = mode == MapMode::Read ? BufferUsage::MapRead : BufferUsage::MapWrite;
    // Whole size means the rest from the offset: 100 bytes mapped from 64 give 36. An offset past
    // the end gives 0 here and is refused by the range test below.
    if (size == kWholeSize) size = offset <= s.desc.size ? s.desc.size - offset : 0;
    const char* problem = nullptr;
    {
        std::lock_guard lock(s.mapMutex);
        if (!(s.desc.usage & needed)) {
            problem = "The buffer's usage does not allow this mapping.";
        } else if (offset % 8 != 0 || size % 4 != 0 || offset > s.desc.size || size > s.desc.size - offset) {
            // The offset is compared with the size first, so the subtraction in the last part of
            // the test cannot wrap below zero.
            problem = "The mapped range is outside the buffer or badly aligned.";
        } else if (s.mapped) {
            problem = "The buffer is already mapped.";
        } else {
            s.mapped = true;
            s.mapOffset = offset;
            s.mapSize = size;
        }
    }
    // Called after the lock is released, so the callback can ask for the mapped range or unmap the
    // buffer, which take the same mutex.
    if (callback) callback(problem ? MapAsyncStatus::Error : MapAsyncStatus::Success, problem ? problem : "");
}

// Null when the buffer is not mapped or the range leaves the mapped one. The offset counts from
// the start of the buffer, not of the mapping.
std::byte* Buffer::getMappedRange(std::uint64_t offset, std::uint64_t size) const {
    BufferState& s = *state_;
    std::lock_guard lock(s.mapMutex);
    if (!s.mapped) return nullptr;
    // Whole size runs to the end of the mapping: with 36 bytes mapped from 64, an offset of 80
    // gives 20 bytes.
    if (size == kWholeSize) size = offset <= s.mapOffset + s.mapSize ? s.mapOffset + s.mapSize - offset : 0;
    if (offset < s.mapOffset || offset + size > s.mapOffset + s.mapSize) return nullptr;
    return s.bytes.get() + offset;
}

const std::byte* Buffer::getConstMappedRange(std::uint64_t offset, std::uint64_t size) const {
    return getMappedRange(offset, size);
}

void Buffer::unmap() const {
    std::lock_guard lock(state_->mapMutex);
    // Nothing has to be written back, as the mapped pointer was the buffer's own memory. Copies
    // that use the buffer can be submitted again from here on.
    state_->mapped = false;
}

BufferMapState Buffer::mapState() const {
    return state_->isMapped() ? BufferMapState::Mapped : BufferMapState::Unmapped;
}

// The bytes a kernel sees for a binding. A binding that is unused or holds a texture gives an
// empty span; an index past the limit stops at the check.
std::span<std::byte> BindGroup::bytes(std::uint32_t binding) const {
    OXLE_CHECK(binding < kMaxBindingsPerBindGroup, "binding index out of range");
    const BindGroupEntry& e = entries[binding];
    if (!e.buffer) return {};
    // Whole size means from the offset to the end: a 256-byte buffer bound at 64 gives 192 bytes.
    // createBindGroup has made sure the offset is within the buffer.
    const std::uint64_t size = e.size == kWholeSize ? e.buffer.size() - e.offset : e.size;
    return {e.buffer.data() + e.offset, static_cast<std::size_t>(size)};
}

const std::string& ComputePipeline::label() const {
    // A static text, because the method returns a reference and a default handle has no label to
    // refer to.
    static const std::string none;
    return label_ ? *label_ : none;
}

// -------------------------------------------------------------- recording

namespace {

bool textureRegionFits(const TexelCopyTextureInfo& t, Extent2D size) {
    // The sums are made in 64 bits, since origin plus size could wrap in 32 and seem to fit. In a
    // texture 100 wide, 40 texels from x = 60 fit and 41 do not. Textures have a single mip level.
    return t.mipLevel == 0 && std::uint64_t{t.origin.x} + size.width <= t.texture.width() &&
           std::uint64_t{t.origin.y} + size.height <= t.texture.height();
}

// Checks one side of a buffer copy; null when it is sound.
const char* checkBufferLayout(const TexelCopyBufferInfo& b, const Texture& t, Extent2D size) {
    // First, because the last test asks the buffer for its size.
    if (!b.buffer) return "A copy names no buffer.";
    const auto bpp = static_cast<std::uint64_t>(bytesPerTexel(t.format()));
    const std::uint64_t rowBytes = bpp * size.width;
    if (b.layout.bytesPerRow % kCopyBytesPerRowAlignment != 0)
        return "The copy's bytes per row are not a multiple of 256.";
    if (b.layout.bytesPerRow < rowBytes) return "The copy's bytes per row are fewer than one row of texels.";
    // Zero rows per image means the value was left out.
    if (b.layout.rowsPerImage != 0 && b.layout.rowsPerImage < size.height)
        return "The copy's rows per image are fewer than its height.";
    if (b.layout.offset % bpp != 0) return "The copy's buffer offset is not a multiple of the texel size.";
    // The last row counts without its padding. Three rows of 400 bytes at a pitch of 512 need 2 *
    // 512 + 400 = 1424 bytes, not 1536.
    if (size.height > 0 &&
        b.layout.offset + std::uint64_t{b.layout.bytesPerRow} * (size.height - 1) + rowBytes > b.buffer.size()) {
        return "The copy runs past the end of the buffer.";
    }
    return nullptr;
}

}  // namespace

PooledCommands::~PooledCommands() {
    // An encoder or command buffer dropped without being submitted returns its list here. After a
    // move the list is null and there is nothing to return.
    if (list) device->giveBack(std::move(list));
}
PooledCommands::PooledCommands(PooledCommands&& o) noexcept = default;
PooledCommands& PooledCommands::operator=(PooledCommands&& o) noexcept {
    if (this != &o) {
        // The old list has to go back before device is replaced, as it belongs to the old device's
        // pool; plain assignment of the pointer would delete it instead.
        if (list) device->giveBack(std::move(list));
        device = std::move(o.device);
        list = std::move(o.list);
    }
    return *this;
}

void CommandEncoder::fail(std::string message) {
    // Later errors are often consequences of the first, so that one is kept. Recording goes on,
    // but the list will not run.
    if (list().error.empty()) list().error = std::move(message);
}

ComputePass CommandEncoder::beginComputePass() {
    if (list().inPass) fail("A compute pass was begun while another was open.");
    list().inPass = true;
    // Pipeline and groups do not carry over from an earlier pass; each pass has to set its own.
    list().pipeline = {};
    list().passGroups = {-1, -1, -1, -1};
    return ComputePass(this);
}

void ComputePass::setPipeline(const ComputePipeline& pipeline) {
    CommandList& l = *encoder_->commands_.list;
    // An empty handle and a pipeline whose kernel was not found are different cases: the second
    // still has a label to name in the message.
    if (!pipeline) {
        encoder_->fail("A compute pass was given no pipeline.");
    } else if (!pipeline.valid()) {
        encoder_->fail("The compute pipeline \"" + pipeline.label() + "\" is invalid.");
    }
    // Stored even after an error. The list can no longer run, so an invalid pipeline recorded by a
    // dispatch does not reach execution.
    l.pipeline = pipeline;
}

void CommandEncoder::setPassGroup(std::uint32_t index, const BindGroup& group) {
    if (index >= kMaxBindGroups) {
        fail("The bind group index is beyond the device's limit.");
        return;
    }
    // Appended and not replaced, because earlier commands refer to groups by index. Setting A,
    // dispatching, then setting B at the same slot gives the list A, B; the first dispatch keeps
    // index 0 and the next one records 1.
    list().groups.push_back(group);
    list().passGroups[index] = static_cast<std::int32_t>(list().groups.size() - 1);
}

void ComputePass::setBindGroup(std::uint32_t index, const BindGroup& group) { encoder_->setPassGroup(index, group); }

void ComputePass::dispatchWorkgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    CommandList& l = *encoder_->commands_.list;
    // The default limits are those requestDevice gives each device, so the encoder can test
    // against them directly.
    const Limits limits;
    if (!l.inPass) {
        encoder_->fail("A dispatch was recorded outside a compute pass.");
        return;
    }
    if (!l.pipeline) {
        encoder_->fail("A dispatch was recorded without a pipeline.");
        return;
    }
    if (x > limits.maxComputeWorkgroupsPerDimension || y > limits.maxComputeWorkgroupsPerDimension ||
        z > limits.maxComputeWorkgroupsPerDimension) {
        encoder_->fail("A dispatch exceeds the device's workgroup count limit.");
        return;
    }
    if (x == 0 || y == 0 || z == 0) return;  // a valid dispatch that runs nothing
    // Copies pipeline and group indices into the command; the groups themselves stay in the list.
    l.commands.emplace_back(DispatchCommand{l.pipeline, l.passGroups, UInt3{x, y, z}});
}

void ComputePass::end() {
    CommandList& l = *encoder_->commands_.list;
    if (!l.inPass) encoder_->fail("A compute pass was ended twice.");
    // Pipeline and groups stay set here; beginning the next pass clears them.
    l.inPass = false;
}

RenderPass CommandEncoder::beginRenderPass(const RenderPassDescriptor& d) {
    CommandList& l = list();
    if (l.inPass || l.inRenderPass) fail("A render pass was begun while another pass was open.");
    // Set even when the pass is refused, so that the draws and the end that follow are handled as
    // parts of an open pass.
    l.inRenderPass = true;
    l.passGroups = {-1, -1, -1, -1};
    l.renderPipeline = {};
    l.renderColor = d.color;
    l.renderDepth = d.depth;
    // The targets are checked before the load operations, so no clear is recorded for a target
    // that cannot be drawn to.
    if (!d.color || !(d.color.usage() & TextureUsage::RenderAttachment) ||
        d.color.format() == TextureFormat::Depth32Float) {
        fail("A render pass needs a colour target with render-attachment usage.");
    } else if (d.depth && (d.depth.format() != TextureFormat::Depth32Float ||
                           !(d.depth.usage() & TextureUsage::RenderAttachment) || d.depth.width() != d.color.width() ||
                           d.depth.height() != d.color.height())) {
        fail("A render pass's depth target must be a Depth32Float render attachment of the colour target's size.");
    } else if (d.colorLoad == LoadOp::Clear || (d.depth && d.depthLoad == LoadOp::Clear)) {
        // One command clears both targets. Being recorded at the start, it runs before the draws
        // of the pass, and a pass without draws still clears.
        l.commands.emplace_back(ClearCommand{d.color, d.colorLoad == LoadOp::Clear, d.clearColor, d.depth,
                                             d.depth && d.depthLoad == LoadOp::Clear, d.clearDepth});
    }
    return RenderPass(this);
}

void RenderPass::setPipeline(const RenderPipeline& pipeline) {
    CommandList& l = *encoder_->commands_.list;
    // The pass and the pipeline must agree on the colour format, and on depth either both have it
    // or neither does.
    if (!pipeline) {
        encoder_->fail("A render pass was given no pipeline.");
    } else if (l.renderColor && pipeline.descriptor().colorFormat != l.renderColor.format()) {
        encoder_->fail("The render pipeline \"" + pipeline.descriptor().label +
                       "\" draws another colour format than the pass's target.");
    } else if ((pipeline.descriptor().depthFormat == TextureFormat::Depth32Float) != static_cast<bool>(l.renderDepth)) {
        encoder_->fail("The render pipeline \"" + pipeline.descriptor().label +
                       "\" and the pass disagree on a depth target.");
    }
    l.renderPipeline = pipeline;
}

void RenderPass::setBindGroup(std::uint32_t index, const BindGroup& group) { encoder_->setPassGroup(index, group); }

void RenderPass::draw(std::uint32_t vertexCount, std::uint32_t instanceCount) {
    CommandList& l = *encoder_->commands_.list;
    if (!l.inRenderPass) {
        encoder_->fail("A draw was recorded outside a render pass.");
        return;
    }
    if (!l.renderPipeline) {
        encoder_->fail("A draw was recorded without a pipeline.");
        return;
    }
    // drawQuads rasterises quads and nothing else, so any other vertex count is refused here
    // instead of being drawn wrongly.
    if (vertexCount != kQuadVertices) {
        encoder_->fail("This device draws only quads of six vertices per instance.");
        return;
    }
    // No instances is valid and records nothing; the pass's clear still stands.
    if (instanceCount == 0) return;
    l.commands.emplace_back(DrawCommand{l.renderPipeline, l.passGroups, instanceCount, l.renderColor, l.renderDepth});
}

void RenderPass::end() {
    CommandList& l = *encoder_->commands_.list;
    if (!l.inRenderPass) encoder_->fail("A render pass was ended twice.");
    l.inRenderPass = false;
    // Releases the pass's hold on its targets; the recorded commands have handles of their own.
    l.renderColor = {};
    l.renderDepth = {};
    l.renderPipeline = {};
}

// Everything is checked while recording, null handles first because the later tests ask the
// textures for their usage, format and size. A refused copy records nothing but the error.
void CommandEncoder::copyTextureToTexture(const TexelCopyTextureInfo& source, const TexelCopyTextureInfo& destination,
                                          Extent2D size) {
    if (list().inPass) return fail("A copy was recorded inside a compute pass.");
    if (!source.texture || !destination.texture) return fail("A texture copy names no texture.");
    if (!(source.texture.usage() & TextureUsage::CopySrc))
        return fail("The copy's source texture lacks copy-source usage.");
    if (!(destination.texture.usage() & TextureUsage::CopyDst)) {
        return fail("The copy's destination texture lacks copy-destination usage.");
    }
    // Execution copies raw bytes with one texel size for both sides, so formats are not converted.
    if (source.texture.format() != destination.texture.format())
        return fail("A texture copy between different formats.");
    // Rows are copied with memcpy and possibly on several threads, neither of which allows source
    // and destination to overlap.
    if (source.texture == destination.texture) return fail("A texture copy within one texture.");
    if (!textureRegionFits(source, size) || !textureRegionFits(destination, size)) {
        return fail("A texture copy reaches outside a texture.");
    }
    list().commands.emplace_back(TextureCopy{source, destination, size});
}

void CommandEncoder::copyTextureToBuffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                         Extent2D size) {
    if (list().inPass) return fail("A copy was recorded inside a compute pass.");
    if (!source.texture) return fail("A texture copy names no texture.");
    if (!(source.texture.usage() & TextureUsage::CopySrc))
        return fail("The copy's source texture lacks copy-source usage.");
    if (!textureRegionFits(source, size)) return fail("A texture copy reaches outside a texture.");
    // Also refuses a missing buffer, so the usage test after it has one to ask.
    if (const char* problem = checkBufferLayout(destination, source.texture, size)) return fail(problem);
    if (!(destination.buffer.usage() & BufferUsage::CopyDst))
        return fail("The copy's buffer lacks copy-destination usage.");
    list().commands.emplace_back(TextureToBuffer{source, destination, size});
}

void CommandEncoder::copyBufferToTexture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                                         Extent2D size) {
    if (list().inPass) return fail("A copy was recorded inside a compute pass.");
    if (!destination.texture) return fail("A texture copy names no texture.");
    if (!(destination.texture.usage() & TextureUsage::CopyDst)) {
        return fail("The copy's destination texture lacks copy-destination usage.");
    }
    if (!textureRegionFits(destination, size)) return fail("A texture copy reaches outside a texture.");
    // The same layout rules as for the other direction, this time with the destination's texel
    // size, since the buffer's rows are taken as that format.
    if (const char* problem = checkBufferLayout(source, destination.texture, size)) return fail(problem);
    if (!(source.buffer.usage() & BufferUsage::CopySrc)) return fail("The copy's buffer lacks copy-source usage.");
    list().commands.emplace_back(BufferToTexture{source, destination, size});
}

void CommandEncoder::copyBufferToBuffer(const Buffer& source, std::uint64_t sourceOffset, const Buffer& destination,
                                        std::uint64_t destinationOffset, std::uint64_t size) {
    if (list().inPass) return fail("A copy was recorded inside a compute pass.");
    if (!source || !destination) return fail("A buffer copy names no buffer.");
    if (!(source.usage() & BufferUsage::CopySrc) || !(destination.usage() & BufferUsage::CopyDst)) {
        return fail("A buffer copy lacks copy usage on one of its buffers.");
    }
    if (sourceOffset % 4 || destinationOffset % 4 || size % 4) return fail("A buffer copy is not aligned to 4 bytes.");
    // Each offset is compared before it is subtracted, and no sum is formed, so very large offsets
    // and sizes cannot wrap and pass.
    if (sourceOffset > source.size() || size > source.size() - sourceOffset || destinationOffset > destination.size() ||
        size > destination.size() - destinationOffset) {
        return fail("A buffer copy reaches outside a buffer.");
    }
    // The bytes are moved with memcpy, whose ranges must not overlap.
    if (source == destination) return fail("A buffer copy within one buffer.");
    list().commands.emplace_back(BufferCopy{source, sourceOffset, destination, destinationOffset, size});
}

// Moves the list out of the encoder. A second call finds none and returns an empty command buffer,
// which submit reports.
CommandBuffer CommandEncoder::finish() {
    CommandBuffer out;
    if (!commands_.list) return out;
    if (list().inPass || list().inRenderPass) fail("A command encoder was finished with a pass open.");
    // The error is reported once, here. The list keeps it, and submit then skips the list without
    // another message.
    if (!list().error.empty()) commands_.device->report(ErrorType::Validation, list().error);
    out.commands_ = std::move(commands_);
    return out;
}

// --------------------------------------------------------------- execution

namespace {

// Copies `rows` rows of `rowBytes` bytes between two pitched memories, spread
// over the pool when the copy is large.
void copyRows(std::byte* dst, std::size_t dstPitch, const std::byte* src, std::size_t srcPitch, std::size_t rowBytes,
              std::size_t rows) {
    constexpr std::size_t kBytesPerChunk = 256 * 1024;
    // Rows per chunk, aiming at 256 KiB: rows of 7680 bytes give 34. The inner maximum avoids a
    // division by zero for an empty row, the outer one gives at least one row when a row is longer
    // than a chunk.
    const auto grain =
        static_cast<std::int64_t>(std::max<std::size_t>(1, kBytesPerChunk / std::max<std::size_t>(rowBytes, 1)));
    base::parallelFor({0, static_cast<std::int64_t>(rows)}, grain, [&](base::IndexRange r) {
        for (std::int64_t y = r.begin; y < r.end; ++y) {
            std::memcpy(dst + static_cast<std::size_t>(y) * dstPitch, src + static_cast<std::size_t>(y) * srcPitch,
                        rowBytes);
        }
    });
}

// The address of the copy's first texel; the origin was checked at recording.
std::byte* texelAt(const TexelCopyTextureInfo& t) {
    const auto bpp = static_cast<std::size_t>(bytesPerTexel(t.texture.format()));
    return t.texture.data() + t.origin.y * t.texture.rowPitch() + t.origin.x * bpp;
}

// Stands in for groups that were not set, so a kernel can follow each group pointer and finds
// empty bindings instead of null.
const BindGroup& emptyGroup() {
    static const BindGroup group;
    return group;
}

void run(const DispatchCommand& d, const CommandList& list) {
    // Recording refused every dispatch that could break these; one that
    // arrives here anyway would run a kernel over memory it does not own.
    OXLE_CHECK(d.pipeline.valid(), "a dispatch without a kernel reached the queue");
    const std::uint32_t maxCount = Limits{}.maxComputeWorkgroupsPerDimension;
    OXLE_CHECK(d.count.x >= 1 && d.count.y >= 1 && d.count.z >= 1 && d.count.x <= maxCount && d.count.y <= maxCount &&
                   d.count.z <= maxCount,
               "dispatch workgroup count out of range");
    // Only the upper end is tested, as -1 is the valid mark of an unset group.
    for (const std::int32_t g : d.groups) {
        OXLE_CHECK(g < static_cast<std::int32_t>(list.groups.size()), "bind group index out of range");
    }
    const KernelDefinition& k = *d.pipeline.kernel();
    // What all workgroups of the dispatch have in common; the id is filled in for each one below.
    Workgroup base;
    base.count = d.count;
    base.size = k.workgroupSize;
    for (int g = 0; g < kMaxBindGroups; ++g) {
        base.groups[static_cast<std::size_t>(g)] =
            d.groups[static_cast<std::size_t>(g)] < 0
                ? &emptyGroup()
                : &list.groups[static_cast<std::size_t>(d.groups[static_cast<std::size_t>(g)])];
    }
    // Widened before multiplying, since three 32-bit counts can have a product beyond 32 bits.
    const std::int64_t total = std::int64_t{d.count.x} * d.count.y * d.count.z;
    // Several chunks a thread, so that uneven workgroups even out.
    constexpr std::int64_t kChunksPerThread = 8;
    // 1000 workgroups on 4 threads give 1000 / 32 = 31 a chunk. A dispatch smaller than the number
    // of chunks would give 0, which the maximum raises to 1.
    const std::int64_t grain = std::max<std::int64_t>(1, total / (base::parallelThreadCount() * kChunksPerThread));
    base::parallelFor({0, total}, grain, [&](base::IndexRange r) {
        // A kernel with a range function takes the whole chunk in one call and works out the ids
        // from the linear indices itself.
        if (k.runRange) {
            k.runRange(base, r.begin, r.end);
            return;
        }
        // A copy for each chunk, because chunks run at the same time and each needs its own id.
        Workgroup wg = base;
        for (std::int64_t i = r.begin; i < r.end; ++i) {
            wg.id = workgroupId(d.count, i);
            k.run(wg);
        }
    });
}

// Both textures have the same format, so one texel size serves both sides; their row pitches may
// differ.
void run(const TextureCopy& c, const CommandList&) {
    const auto bpp = static_cast<std::size_t>(bytesPerTexel(c.source.texture.format()));
    copyRows(texelAt(c.destination), c.destination.texture.rowPitch(), texelAt(c.source), c.source.texture.rowPitch(),
             c.size.width * bpp, c.size.height);
}

void run(const TextureToBuffer& c, const CommandList&) {
    const auto bpp = static_cast<std::size_t>(bytesPerTexel(c.source.texture.format()));
    // The buffer side uses the pitch of the layout. The padding after each row is not written.
    copyRows(c.destination.buffer.data() + c.destination.layout.offset, c.destination.layout.bytesPerRow,
             texelAt(c.source), c.source.texture.rowPitch(), c.size.width * bpp, c.size.height);
}

void run(const BufferToTexture& c, const CommandList&) {
    const auto bpp = static_cast<std::size_t>(bytesPerTexel(c.destination.texture.format()));
    copyRows(texelAt(c.destination), c.destination.texture.rowPitch(), c.source.buffer.data() + c.source.layout.offset,
             c.source.layout.bytesPerRow, c.size.width * bpp, c.size.height);
}

void run(const BufferCopy& c, const CommandList&) {
    // Source and destination are different buffers, as recording made sure.
    std::memcpy(c.destination.data() + c.destinationOffset, c.source.data() + c.sourceOffset, c.size);
}

void run(const ClearCommand& c, const CommandList&) {
    if (c.clearColor) {
        const Texture& t = c.color;
        const auto bpp = static_cast<std::size_t>(bytesPerTexel(t.format()));
        // The colour is encoded once and its bytes repeated for each texel. The array has room for
        // the 16 bytes of four 32-bit floats.
        std::array<std::byte, 16> texel{};
        encodeTexel(t.format(), c.colorValue, texel.data());
        for (std::uint32_t y = 0; y < t.height(); ++y) {
            std::byte* row = t.data() + y * t.rowPitch();
            for (std::uint32_t x = 0; x < t.width(); ++x) std::memcpy(row + x * bpp, texel.data(), bpp);
        }
    }
    if (c.clearDepth) {
        const Texture& t = c.depth;
        auto* d = reinterpret_cast<float*>(t.data());
        // The rows have no gaps, so the depth values form one run of width times height floats.
        std::fill(d, d + std::size_t{t.width()} * t.height(), c.depthValue);
    }
}

void run(const DrawCommand& c, const CommandList& list) {
    DrawGroups groups;
    for (int g = 0; g < kMaxBindGroups; ++g) {
        const std::int32_t index = c.groups[static_cast<std::size_t>(g)];
        OXLE_CHECK(index < static_cast<std::int32_t>(list.groups.size()), "bind group index out of range");
        // Unset slots point to the shared empty group, as for dispatches.
        groups.groups[static_cast<std::size_t>(g)] =
            index < 0 ? &emptyGroup() : &list.groups[static_cast<std::size_t>(index)];
    }
    // The queue lock is held while a list runs, so its scratch is ours alone.
    drawQuads(c.pipeline, groups, c.instances, c.color, c.depth, list.drawScratch);
}

// Looks at the commands that copy to or from a buffer. The compile-time branches are needed
// because each command type has different members.
bool usesMappedBuffer(const Command& command) {
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, TextureToBuffer>)
                return c.destination.buffer.mapState() == BufferMapState::Mapped;
            if constexpr (std::is_same_v<T, BufferToTexture>)
                return c.source.buffer.mapState() == BufferMapState::Mapped;
            if constexpr (std::is_same_v<T, BufferCopy>) {
                return c.source.mapState() == BufferMapState::Mapped ||
                       c.destination.mapState() == BufferMapState::Mapped;
            }
            return false;
        },
        command);
}

}  // namespace

void Queue::submit(std::span<CommandBuffer> buffers) const {
    // Held for the whole batch, so submissions and queue writes from several threads do not mix.
    // Errors are reported with it held, so an error callback must not use the queue.
    std::lock_guard lock(device_->queueMutex);
    for (CommandBuffer& b : buffers) {
        // Empty after an earlier submission or for an unfinished encoder. The other command
        // buffers of the batch still run.
        if (!b.commands_.list) {
            device_->report(ErrorType::Validation, "A command buffer was submitted twice or was never finished.");
            continue;
        }
        CommandList& list = *b.commands_.list;
        if (list.error.empty()) {
            bool mapped = false;
            // The whole list is checked before its first command runs, so a refused list leaves no
            // partial result.
            for (const Command& c : list.commands) mapped = mapped || usesMappedBuffer(c);
            if (mapped) {
                device_->report(ErrorType::Validation, "A submitted command uses a buffer that is mapped.");
            } else {
                for (const Command& c : list.commands) std::visit([&](const auto& cmd) { run(cmd, list); }, c);
            }
        }
        // Returns the list to the pool and leaves the caller's command buffer empty, which is how
        // a second submission is noticed.
        b.commands_ = {};
    }
}

void Queue::submit(CommandBuffer&& commands) const {
    // Moved into a local so that the commands are used up even though the other overload works on
    // a span.
    CommandBuffer b = std::move(commands);
    submit(std::span<CommandBuffer>(&b, 1));
}

// The bytes are copied before this returns, so the caller may reuse its data at once. Commands
// recorded earlier but submitted later see the new contents.
void Queue::writeBuffer(const Buffer& buffer, std::uint64_t offset, const void* data, std::uint64_t size) const {
    if (!buffer || !(buffer.usage() & BufferUsage::CopyDst)) {
        device_->report(ErrorType::Validation, "A queue write names a buffer without copy-destination usage.");
        return;
    }
    if (offset % 4 || size % 4 || offset > buffer.size() || size > buffer.size() - offset) {
        device_->report(ErrorType::Validation,
                        "A queue write reaches outside its buffer or is not aligned to 4 bytes.");
        return;
    }
    // Comes before the copy, so a null data pointer with size 0 does not reach memcpy.
    if (size == 0) return;
    std::lock_guard lock(device_->queueMutex);
    std::memcpy(buffer.data() + offset, data, size);
}

void Queue::writeTexture(const TexelCopyTextureInfo& destination, const void* data, std::size_t dataSize,
                         const TexelCopyBufferLayout& layout, Extent2D size) const {
    const Texture& t = destination.texture;
    if (!t || !(t.usage() & TextureUsage::CopyDst)) {
        device_->report(ErrorType::Validation, "A queue write names a texture without copy-destination usage.");
        return;
    }
    const auto bpp = static_cast<std::size_t>(bytesPerTexel(t.format()));
    const std::size_t rowBytes = bpp * size.width;
    // Unlike recorded copies, the row pitch needs no 256-byte alignment. For a single row it is
    // not used at all: 100 four-byte texels with a pitch of 0 need just 400 bytes.
    if (!textureRegionFits(destination, size) || (size.height > 1 && layout.bytesPerRow < rowBytes) ||
        (size.height > 0 &&
         layout.offset + std::uint64_t{layout.bytesPerRow} * (size.height - 1) + rowBytes > dataSize)) {
        device_->report(ErrorType::Validation, "A texture write reaches outside its texture or its data.");
        return;
    }
    if (size.width == 0 || size.height == 0) return;
    std::lock_guard lock(device_->queueMutex);
    copyRows(texelAt(destination), t.rowPitch(), static_cast<const std::byte*>(data) + layout.offset,
             layout.bytesPerRow, rowBytes, size.height);
}

void Queue::onSubmittedWorkDone(const std::function<void()>& callback) const {
    std::lock_guard lock(device_->queueMutex);  // waits for a submission running on another thread
    // Submissions run to their end under the lock, so holding it means that earlier work is done.
    // The callback runs with the lock still held and must not submit or write through the queue.
    if (callback) callback();
}

// ------------------------------------------------------------------ device

namespace {

// Why a texture of the descriptor cannot be made; null when it can. A
// borrowed texture is only read and needs a colour format and memory.
const char* textureProblem(const TextureDescriptor& d, const Limits& limits, bool borrowed, const std::byte* texels) {
    // Zero sizes are refused first, so the other code can rely on at least one texel.
    if (d.width == 0 || d.height == 0) return "A texture needs a width and a height of at least 1.";
    if (d.width > limits.maxTextureDimension2D || d.height > limits.maxTextureDimension2D) {
        return "The texture is larger than the device's limit.";
    }
    if (d.format == TextureFormat::Undefined) return "A texture needs a format.";
    if (d.usage == 0) return "A texture needs a usage.";
    if (d.format == TextureFormat::Depth32Float && (d.usage & TextureUsage::StorageBinding)) {
        return "A depth texture cannot be a storage texture.";
    }
    // The tests below concern memory that belongs to someone else.
    if (!borrowed) return nullptr;
    if (d.format == TextureFormat::Depth32Float) return "A borrowed texture needs a colour format.";
    // Masks out the two reading usages; any bit that is left would allow a write to memory lent as
    // const.
    if ((d.usage & ~(TextureUsage::TextureBinding | TextureUsage::CopySrc)) != 0) {
        return "A borrowed texture is only read (texture binding, copy source).";
    }
    if (texels == nullptr) return "A borrowed texture needs memory.";
    return nullptr;
}

std::shared_ptr<TextureState> textureState(const TextureDescriptor& d) {
    auto s = std::make_shared<TextureState>();
    s->desc = d;
    // Rows are packed without padding, so borrowed memory must be laid out that way too. Widened
    // before multiplying.
    s->pitch = std::size_t{d.width} * static_cast<std::size_t>(bytesPerTexel(d.format));
    return s;
}

}  // namespace

// Returns an empty handle after reporting when the descriptor is wrong or memory runs out, so
// callers have to test the result.
Texture Device::createTexture(const TextureDescriptor& d) const {
    if (const char* problem = textureProblem(d, state_->limits, false, nullptr)) {
        state_->report(ErrorType::Validation, std::string(problem) + " (" + d.label + ")");
        return {};
    }
    auto s = textureState(d);
    try {
        const std::size_t size = s->pitch * d.height;
        s->bytes = state_->texels->take(size);
        if (!s->bytes) {
            // Left uninitialised on purpose: writing zeros here would touch the pages before the
            // huge-page hint below and cost time for textures that are overwritten anyway.
            s->bytes = std::make_unique_for_overwrite<std::byte[]>(size);
            // Pictures of 8-bit channels (video frames, stills) are written
            // and read along their rows; only the float pictures that
            // kernels write turned are worth the kernel's compaction of
            // fresh huge pages.
            if (bytesPerTexel(d.format) >= 8) adviseHugePages(s->bytes.get(), size);
        }
        // Needed for recycled blocks as well, which hold old texels. A texture not asked to be
        // zeroed starts with undefined contents.
        if (d.zeroed) clearTexels(s->bytes.get(), size);
        s->texels = s->bytes.get();
        // From here on the destructor returns the memory to the bin.
        s->bin = state_->texels;
    } catch (const std::bad_alloc&) {
        state_->report(ErrorType::OutOfMemory, "Out of memory for the texture \"" + d.label + "\".");
        return {};
    }
    return Texture(std::move(s));
}

std::size_t Device::releaseRecycled(double idleSeconds) const {
    // Frees idle texture memory and gives the number of bytes; 0 for an empty device handle.
    // Textures in use are not affected.
    return state_ ? state_->texels->release(idleSeconds) : 0;
}

Texture Device::borrowTexture(const TextureDescriptor& d, const std::byte* texels,
                              std::shared_ptr<const void> keeper) const {
    if (const char* problem = textureProblem(d, state_->limits, true, texels)) {
        state_->report(ErrorType::Validation, std::string(problem) + " (" + d.label + ")");
        return {};
    }
    auto s = textureState(d);
    // Nothing writes through it: its usage allows reading only.
    s->texels = const_cast<std::byte*>(texels);
    // Released together with the last handle to the texture, so the memory stays valid for
    // commands that are recorded but not yet run.
    s->keeper = std::move(keeper);
    return Texture(std::move(s));
}

Buffer Device::createBuffer(const BufferDescriptor& d) const {
    const char* problem = nullptr;
    // A mappable buffer can be nothing but one end of a copy. It can therefore not be bound to a
    // kernel, as bind groups ask for uniform or storage usage.
    if ((d.usage & BufferUsage::MapRead) && (d.usage & ~(BufferUsage::MapRead | BufferUsage::CopyDst))) {
        problem = "A buffer mapped for reading may only also be a copy destination.";
    } else if ((d.usage & BufferUsage::MapWrite) && (d.usage & ~(BufferUsage::MapWrite | BufferUsage::CopySrc))) {
        problem = "A buffer mapped for writing may only also be a copy source.";
    } else if (d.size > state_->limits.maxBufferSize) {
        problem = "The buffer is larger than the device's limit.";
    } else if (d.mappedAtCreation && d.size % 4 != 0) {
        problem = "A buffer mapped at creation needs a size that is a multiple of 4.";
    }
    if (problem) {
        state_->report(ErrorType::Validation, std::string(problem) + " (" + d.label + ")");
        return {};
    }
    auto s = std::make_shared<BufferState>();
    s->desc = d;
    try {
        // Unlike texture memory this is cleared to zero, as make_unique value-initialises the
        // array.
        s->bytes = std::make_unique<std::byte[]>(static_cast<std::size_t>(d.size));
    } catch (const std::bad_alloc&) {
        state_->report(ErrorType::OutOfMemory, "Out of memory for the buffer \"" + d.label + "\".");
        return {};
    }
    // Maps the whole buffer whatever its usage, so that it can be filled at once. It has to be
    // unmapped before a submitted copy may use it.
    if (d.mappedAtCreation) {
        s->mapped = true;
        s->mapSize = d.size;
    }
    return Buffer(std::move(s));
}

ComputePipeline Device::createComputePipeline(const ComputePipelineDescriptor& d) const {
    ComputePipeline p;
    p.made_ = true;
    p.label_ = std::make_shared<const std::string>(d.label);
    // Kernels have a single entry point, so any name but "main" counts as not found.
    p.kernel_ = d.entryPoint == "main" ? findKernel(d.kernel) : nullptr;
    // The pipeline is returned all the same, made but not valid; setPipeline on a compute pass
    // then reports it by its label.
    if (!p.kernel_) {
        state_->report(ErrorType::Validation, "No compute kernel is registered as \"" + d.kernel + "\" (pipeline \"" +
                                                  d.label + "\", entry point \"" + d.entryPoint + "\").");
    }
    return p;
}

// The first entry that breaks a rule discards the whole group, and the caller gets an empty one.
BindGroup Device::createBindGroup(const BindGroupDescriptor& d) const {
    BindGroup g;
    for (const BindGroupEntry& e : d.entries) {
        const char* problem = nullptr;
        // Must be the first test: the number is used below as a shift and as an index into the
        // entries.
        if (e.binding >= kMaxBindingsPerBindGroup) {
            problem = "A binding number is beyond the device's limit.";
        } else if (static_cast<bool>(e.buffer) == static_cast<bool>(e.texture)) {
            problem = "A bind group entry needs exactly one of a buffer and a texture.";
        } else if (g.usedMask & (1u << e.binding)) {
            problem = "A binding number is used twice.";
        } else if (e.texture && !(e.texture.usage() & (TextureUsage::TextureBinding | TextureUsage::StorageBinding))) {
            problem = "A bound texture lacks texture-binding and storage-binding usage.";
        } else if (e.buffer && !(e.buffer.usage() & (BufferUsage::Uniform | BufferUsage::Storage))) {
            problem = "A bound buffer lacks uniform and storage usage.";
        } else if (e.buffer &&
                   (e.offset > e.buffer.size() || (e.size != kWholeSize && e.size > e.buffer.size() - e.offset))) {
            problem = "A bound buffer range reaches outside its buffer.";
        }
        if (problem) {
            state_->report(ErrorType::Validation, std::string(problem) + " (" + std::string(d.label) + ")");
            return {};
        }
        g.entries[e.binding] = e;
        // One bit for each binding in use: bindings 0 and 3 give 1 + 8 = 9, and a second entry for
        // 3 finds its bit set.
        g.usedMask |= 1u << e.binding;
    }
    return g;
}

RenderPipeline Device::createRenderPipeline(const RenderPipelineDescriptor& d) const {
    const char* problem = nullptr;
    if (!d.vertex || !d.fragment) {
        problem = "A render pipeline needs a vertex and a fragment function.";
    } else if (d.depthFormat != TextureFormat::Undefined && d.depthFormat != TextureFormat::Depth32Float) {
        problem = "A render pipeline's depth format must be Depth32Float.";
    } else if (d.colorFormat == TextureFormat::Undefined || d.colorFormat == TextureFormat::Depth32Float) {
        problem = "A render pipeline needs a colour format.";
    }
    if (problem) {
        state_->report(ErrorType::Validation, std::string(problem) + " (" + d.label + ")");
        return {};
    }
    RenderPipeline p;
    // The descriptor is copied once into shared constant memory, so copies of the handle, one in
    // each recorded draw, stay cheap.
    p.desc_ = std::make_shared<const RenderPipelineDescriptor>(d);
    return p;
}

CommandEncoder Device::createCommandEncoder() const {
    CommandEncoder e;
    // The device goes in with the list, because the list needs its pool to return to when the
    // encoder is dropped.
    e.commands_.device = state_;
    e.commands_.list = state_->takeList();
    return e;
}

Queue Device::getQueue() const {
    Queue q;
    // Queues hold no state of their own; all queues of a device share its one lock.
    q.device_ = state_;
    return q;
}

const Limits& Device::limits() const { return state_->limits; }
bool Device::hasFeature(std::string_view name) const { return hasName(deviceFeatures(), name); }
const std::vector<std::string>& Device::features() const { return deviceFeatures(); }

void Device::destroy() const {
    std::lock_guard lock(state_->callbackMutex);
    // A second call does nothing, so the callback hears of the loss once. It runs with the
    // callback lock held and must not report errors from inside.
    if (state_->lost) return;
    state_->lost = true;
    if (state_->deviceLost) state_->deviceLost(DeviceLostReason::Destroyed, "The device was destroyed.");
}

void Device::reportError(ErrorType type, std::string_view message) const { state_->report(type, message); }

// ------------------------------------------------------ adapter, instance

AdapterInfo Adapter::info() const {
    AdapterInfo info;
    info.vendor = "Oxle";
    info.device = "CPU compute device";
    info.description = std::to_string(base::parallelThreadCount()) + " threads";
    // backendNameOf has no case for this type and names it "other".
    info.backendType = BackendType::Cpu;
    return info;
}

const std::vector<std::string>& Adapter::features() const { return deviceFeatures(); }
bool Adapter::hasFeature(std::string_view name) const { return hasName(deviceFeatures(), name); }

// Returns an empty device when a feature or limit cannot be met, with the first reason in message
// if the caller gave one.
Device Adapter::requestDevice(const DeviceDescriptor& d, std::string* message) const {
    for (const std::string& f : d.requiredFeatures) {
        if (!hasFeature(f)) {
            if (message) *message = "The adapter lacks the feature " + f + ".";
            return {};
        }
    }
    const Limits have;
    const Limits& want = d.requiredLimits;
    // A request may ask for less than the adapter has but not for more. Asking for exactly the
    // adapter's limits, as the context does, passes.
    if (want.maxTextureDimension2D > have.maxTextureDimension2D || want.maxBufferSize > have.maxBufferSize ||
        want.maxStorageBufferBindingSize > have.maxStorageBufferBindingSize ||
        want.maxComputeWorkgroupStorageSize > have.maxComputeWorkgroupStorageSize ||
        want.maxComputeInvocationsPerWorkgroup > have.maxComputeInvocationsPerWorkgroup ||
        want.maxBindGroups > have.maxBindGroups || want.maxBindingsPerBindGroup > have.maxBindingsPerBindGroup) {
        if (message) *message = "A required limit is beyond what the adapter supports.";
        return {};
    }
    Device device;
    device.state_ = std::make_shared<DeviceState>();
    // The device gets the full limits even when less was asked for, so they match the default
    // limits the encoders test against.
    device.state_->limits = have;
    device.state_->uncapturedError = d.uncapturedError;
    device.state_->deviceLost = d.deviceLost;
    return device;
}

Instance Instance::create(std::vector<std::string> toggles) {
    Instance i;
    i.toggles_ = std::move(toggles);
    // Sets a made instance apart from a default handle; creation has no failing case here.
    i.made_ = true;
    return i;
}

// The message parameter stays unnamed because there is one adapter and asking for it cannot fail.
Adapter Instance::requestAdapter(std::string*) const {
    Adapter a;
    a.made_ = true;
    return a;
}

}  // namespace oxle::gpu
