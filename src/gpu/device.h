// The compute device: a WebGPU-shaped device that runs on the CPU. Textures
// and buffers are host memory, compute kernels are C++ functions registered
// by label (see kernel.h), command encoders record copies, dispatches and
// quad draws and the queue runs them in recording order on submit.
//
// Handles (Instance, Adapter, Device, Queue, Texture, Buffer, ComputePipeline)
// are reference-counted like WebGPU's: copies refer to the same object, a
// default-constructed handle is null. A const handle still refers to a
// mutable object, as with WebGPU.
//
// Thread rule: every call is safe on any thread. Queue submissions and queue
// writes are serialised by the device (the queue lock), so work submitted by
// one thread is complete before another submission starts; kernels inside one
// submission run on the parallelFor pool.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "gpu/texel.h"

namespace oxle::gpu {

// Usage flags, with WebGPU's bit values.
struct TextureUsage {
    static constexpr std::uint64_t CopySrc = 1;
    static constexpr std::uint64_t CopyDst = 2;
    static constexpr std::uint64_t TextureBinding = 4;
    static constexpr std::uint64_t StorageBinding = 8;
    static constexpr std::uint64_t RenderAttachment = 16;
};
struct BufferUsage {
    static constexpr std::uint64_t MapRead = 1;
    static constexpr std::uint64_t MapWrite = 2;
    static constexpr std::uint64_t CopySrc = 4;
    static constexpr std::uint64_t CopyDst = 8;
    static constexpr std::uint64_t Index = 16;
    static constexpr std::uint64_t Vertex = 32;
    static constexpr std::uint64_t Uniform = 64;
    static constexpr std::uint64_t Storage = 128;
    static constexpr std::uint64_t Indirect = 256;
};

// Rows of a texture-to-buffer or buffer-to-texture copy start at multiples of
// this many bytes.
constexpr std::uint32_t kCopyBytesPerRowAlignment = 256;
constexpr std::uint64_t kWholeSize = ~std::uint64_t{0};
constexpr int kMaxBindGroups = 4;
constexpr int kMaxBindingsPerBindGroup = 16;

enum class BackendType { Undefined, Null, WebGPU, D3D11, D3D12, Metal, Vulkan, OpenGL, OpenGLES, Cpu };
enum class ErrorType { Validation, OutOfMemory, Internal };
enum class DeviceLostReason { Destroyed, Unknown };

// The limits the device supports; the values are this device's own.
struct Limits {
    std::uint32_t maxTextureDimension2D = 16384;
    std::uint32_t maxBindGroups = kMaxBindGroups;
    std::uint32_t maxBindingsPerBindGroup = kMaxBindingsPerBindGroup;
    std::uint32_t maxStorageBuffersPerShaderStage = kMaxBindingsPerBindGroup;
    std::uint32_t maxStorageTexturesPerShaderStage = kMaxBindingsPerBindGroup;
    std::uint32_t maxUniformBuffersPerShaderStage = kMaxBindingsPerBindGroup;
    std::uint64_t maxUniformBufferBindingSize = 65536;
    std::uint64_t maxStorageBufferBindingSize = std::uint64_t{1} << 31;
    std::uint64_t maxBufferSize = std::uint64_t{1} << 32;
    std::uint32_t minUniformBufferOffsetAlignment = 256;
    std::uint32_t minStorageBufferOffsetAlignment = 256;
    std::uint32_t maxComputeWorkgroupStorageSize = 32768;
    std::uint32_t maxComputeInvocationsPerWorkgroup = 1024;
    std::uint32_t maxComputeWorkgroupSizeX = 1024;
    std::uint32_t maxComputeWorkgroupSizeY = 1024;
    std::uint32_t maxComputeWorkgroupSizeZ = 64;
    std::uint32_t maxComputeWorkgroupsPerDimension = 65535;
};

struct TextureDescriptor {
    std::string label;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    TextureFormat format = TextureFormat::RGBA32Float;
    std::uint64_t usage = 0;
    // False where the caller writes every texel before any is read: the
    // texels then start unspecified (memory of a texture freed earlier is
    // handed on as it is) instead of zero.
    bool zeroed = true;
};

struct TextureState;
class Texture {
public:
    Texture() = default;
    explicit operator bool() const { return state_ != nullptr; }
    friend bool operator==(const Texture& a, const Texture& b) { return a.state_ == b.state_; }
    // Whether this is the texture's only handle (no copy, picture or bind
    // group holds it elsewhere), so that its owner may write it over.
    bool soleHandle() const { return state_ != nullptr && state_.use_count() == 1; }

    std::uint32_t width() const;
    std::uint32_t height() const;
    TextureFormat format() const;
    std::uint64_t usage() const;
    const std::string& label() const;
    // Bytes from one stored row to the next (width x texel size; no padding).
    std::size_t rowPitch() const;
    // The stored texels, row by row from the top. Kernels write through these;
    // a row past the last one is a fault of the kernel and stops the program.
    std::byte* data() const;
    template <class T>
    T* row(std::uint32_t y) const {
        OXLE_CHECK(y < height(), "texture row out of range");
        return reinterpret_cast<T*>(data() + y * rowPitch());
    }
    // A shader's textureLoad and textureStore: a read outside the texture gives
    // zero, a write outside it is dropped.
    Float4 load(std::int64_t x, std::int64_t y) const;
    void store(std::int64_t x, std::int64_t y, Float4 value) const;

private:
    friend class Device;
    explicit Texture(std::shared_ptr<TextureState> s) : state_(std::move(s)) {}
    std::shared_ptr<TextureState> state_;
};

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    std::uint64_t usage = 0;
    bool mappedAtCreation = false;
};

enum class MapMode { Read = 1, Write = 2 };
enum class MapAsyncStatus { Success, Error, Aborted };
enum class BufferMapState { Unmapped, Mapped };

struct BufferState;
class Buffer {
public:
    Buffer() = default;
    explicit operator bool() const { return state_ != nullptr; }
    friend bool operator==(const Buffer& a, const Buffer& b) { return a.state_ == b.state_; }

    std::uint64_t size() const;
    std::uint64_t usage() const;
    const std::string& label() const;
    // The buffer's bytes, for kernels that bind it (uniform or storage).
    std::byte* data() const;
    template <class T>
    T* as(std::uint64_t offset = 0) const {
        return reinterpret_cast<T*>(data() + offset);
    }

    // Maps a range for the CPU. Work submitted before is already complete on
    // this device, so the callback runs before mapAsync returns: Success, or
    // Error with a message (wrong usage, bad range, already mapped).
    void mapAsync(MapMode mode, std::uint64_t offset, std::uint64_t size,
                  const std::function<void(MapAsyncStatus, std::string_view)>& callback) const;
    // The mapped bytes of a range inside the mapped range; null when it is not.
    const std::byte* getConstMappedRange(std::uint64_t offset = 0, std::uint64_t size = kWholeSize) const;
    std::byte* getMappedRange(std::uint64_t offset = 0, std::uint64_t size = kWholeSize) const;
    void unmap() const;
    BufferMapState mapState() const;

private:
    friend class Device;
    explicit Buffer(std::shared_ptr<BufferState> s) : state_(std::move(s)) {}
    std::shared_ptr<BufferState> state_;
};

// One entry of a bind group: a buffer range or a texture (its whole view).
struct BindGroupEntry {
    std::uint32_t binding = 0;
    Buffer buffer;
    std::uint64_t offset = 0;
    std::uint64_t size = kWholeSize;
    Texture texture;
};

inline BindGroupEntry textureEntry(std::uint32_t binding, Texture texture) {
    BindGroupEntry e;
    e.binding = binding;
    e.texture = std::move(texture);
    return e;
}
inline BindGroupEntry bufferEntry(std::uint32_t binding, Buffer buffer, std::uint64_t offset = 0,
                                  std::uint64_t size = kWholeSize) {
    BindGroupEntry e;
    e.binding = binding;
    e.buffer = std::move(buffer);
    e.offset = offset;
    e.size = size;
    return e;
}

// The resources a dispatch sees, by binding number. A plain value: making one
// allocates nothing.
struct BindGroup {
    std::array<BindGroupEntry, kMaxBindingsPerBindGroup> entries{};
    std::uint32_t usedMask = 0;  // bit b set when binding b holds something

    // A binding number past the limit is a fault of the kernel that asks.
    const Texture& texture(std::uint32_t binding) const {
        OXLE_CHECK(binding < kMaxBindingsPerBindGroup, "binding index out of range");
        return entries[binding].texture;
    }
    const Buffer& buffer(std::uint32_t binding) const {
        OXLE_CHECK(binding < kMaxBindingsPerBindGroup, "binding index out of range");
        return entries[binding].buffer;
    }
    // The bound range of a buffer binding.
    std::span<std::byte> bytes(std::uint32_t binding) const;
    template <class T>
    T* as(std::uint32_t binding) const {
        return reinterpret_cast<T*>(bytes(binding).data());
    }
};

struct BindGroupDescriptor {
    std::string_view label;
    std::span<const BindGroupEntry> entries;
};

struct KernelDefinition;
class ComputePipeline {
public:
    ComputePipeline() = default;
    explicit operator bool() const { return made_; }
    // False for the error object that an unknown kernel label yields.
    bool valid() const { return kernel_ != nullptr; }
    const KernelDefinition* kernel() const { return kernel_; }
    const std::string& label() const;

private:
    friend class Device;
    std::shared_ptr<const std::string> label_;
    const KernelDefinition* kernel_ = nullptr;
    bool made_ = false;
};

struct ComputePipelineDescriptor {
    std::string label;
    std::string kernel;  // the registered kernel's label
    std::string entryPoint = "main";
};

struct Origin2D {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};
struct Extent2D {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct TexelCopyTextureInfo {
    TexelCopyTextureInfo(Texture t = {}, std::uint32_t mip = 0, Origin2D at = {})
        : texture(std::move(t)), mipLevel(mip), origin(at) {}
    Texture texture;
    std::uint32_t mipLevel = 0;
    Origin2D origin;
};
struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::uint32_t bytesPerRow = 0;
    std::uint32_t rowsPerImage = 0;
};
struct TexelCopyBufferInfo {
    TexelCopyBufferLayout layout;
    Buffer buffer;
};

// Render pipelines, the least the drawing callers need: instanced quads of
// six vertices (two triangles) per instance, a vertex and a fragment function
// of C++ standing for the shader's entry points, fragment discard, a depth
// test of "less" with writes on or off, and premultiplied "over" blending.
// Instances are drawn in index order and their fragments blended in that
// order, so the result does not depend on the number of threads.

// The bind groups a draw's functions see.
struct DrawGroups {
    std::array<const BindGroup*, kMaxBindGroups> groups{};  // never null while a function runs
    const BindGroup& group(std::uint32_t index = 0) const {
        OXLE_CHECK(index < kMaxBindGroups, "bind group index out of range");
        return *groups[index];
    }
};

// One fragment: the pixel centre in target pixels (x right, y down), the
// depth interpolated from the vertices, and the instance it belongs to.
struct FragmentInput {
    float x = 0, y = 0, z = 0;
    std::uint32_t instance = 0;
};
// What a fragment writes: its colour, and its depth (the interpolated depth
// unless the function sets another).
struct FragmentOutput {
    Float4 color;
    float depth = 0;
};

// The clip-space position (x, y, z, w) of corner `vertex` (0 .. 5) of an
// instance; a vertex with w <= 0 drops its triangle.
using VertexFunction = std::function<Float4(const DrawGroups&, std::uint32_t vertex, std::uint32_t instance)>;
// Fills the output; false discards the fragment.
using FragmentFunction = std::function<bool(const DrawGroups&, const FragmentInput&, FragmentOutput&)>;

enum class BlendMode { Replace, PremultipliedOver };  // over: src + dst x (1 - src alpha), colour and alpha
enum class CompareFunction { Always, Less };

struct RenderPipelineDescriptor {
    std::string label;
    VertexFunction vertex;
    FragmentFunction fragment;
    TextureFormat colorFormat = TextureFormat::RGBA16Float;
    BlendMode blend = BlendMode::Replace;
    TextureFormat depthFormat = TextureFormat::Undefined;  // Depth32Float, or Undefined for no depth target
    CompareFunction depthCompare = CompareFunction::Always;
    bool depthWrite = false;
};

class RenderPipeline {
public:
    RenderPipeline() = default;
    explicit operator bool() const { return desc_ != nullptr; }
    // What the pipeline was made from; only for a pipeline that is not null.
    const RenderPipelineDescriptor& descriptor() const { return *desc_; }

private:
    friend class Device;
    std::shared_ptr<const RenderPipelineDescriptor> desc_;
};

enum class LoadOp { Clear, Load };

// Corners a draw gives each instance: two triangles, (0, 1, 2) and (3, 4, 5).
constexpr std::uint32_t kQuadVertices = 6;

// One colour target and an optional depth target; both are stored at the end.
struct RenderPassDescriptor {
    Texture color;
    LoadOp colorLoad = LoadOp::Clear;
    Float4 clearColor;
    Texture depth;
    LoadOp depthLoad = LoadOp::Clear;
    float clearDepth = 1;
};

// Runs `instances` instances of a quad pipeline into the targets at once:
// what a recorded draw does when its command buffer is submitted. `scratch`
// holds the transformed corners between the two stages and is reused.
void drawQuads(const RenderPipeline& pipeline, const DrawGroups& groups, std::uint32_t instances, const Texture& color,
               const Texture& depth, std::vector<float>& scratch);

class CommandBuffer;
class CommandEncoder;
struct DeviceState;
struct CommandList;

// Command storage on loan from a device's pool; it goes back when dropped.
struct PooledCommands {
    PooledCommands() = default;
    ~PooledCommands();
    PooledCommands(PooledCommands&&) noexcept;
    PooledCommands& operator=(PooledCommands&&) noexcept;
    std::shared_ptr<DeviceState> device;
    std::unique_ptr<CommandList> list;
};

class ComputePass {
public:
    void setPipeline(const ComputePipeline& pipeline);
    void setBindGroup(std::uint32_t index, const BindGroup& group);
    void dispatchWorkgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
    void end();

private:
    friend class CommandEncoder;
    explicit ComputePass(CommandEncoder* encoder) : encoder_(encoder) {}
    CommandEncoder* encoder_;
};

class RenderPass {
public:
    void setPipeline(const RenderPipeline& pipeline);
    void setBindGroup(std::uint32_t index, const BindGroup& group);
    // Only quads are drawn: vertexCount must be 6.
    void draw(std::uint32_t vertexCount, std::uint32_t instanceCount = 1);
    void end();

private:
    friend class CommandEncoder;
    explicit RenderPass(CommandEncoder* encoder) : encoder_(encoder) {}
    CommandEncoder* encoder_;
};

// Records copies, compute passes and render passes; finish hands them over as one command
// buffer. Not copyable; one thread records into an encoder at a time. Its
// command storage comes from the device's pool, so a warm encoder allocates
// nothing.
class CommandEncoder {
public:
    explicit operator bool() const { return commands_.list != nullptr; }

    ComputePass beginComputePass();
    // Fails for a colour target without render-attachment usage, or a depth
    // target that is not Depth32Float or differs from it in size.
    RenderPass beginRenderPass(const RenderPassDescriptor& descriptor);
    void copyTextureToTexture(const TexelCopyTextureInfo& source, const TexelCopyTextureInfo& destination,
                              Extent2D size);
    void copyTextureToBuffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination, Extent2D size);
    void copyBufferToTexture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination, Extent2D size);
    void copyBufferToBuffer(const Buffer& source, std::uint64_t sourceOffset, const Buffer& destination,
                            std::uint64_t destinationOffset, std::uint64_t size);
    // Validation failures of the recorded commands are reported here, through
    // the device's error callback; such a command buffer runs nothing.
    CommandBuffer finish();

private:
    friend class Device;
    friend class ComputePass;
    friend class RenderPass;
    void fail(std::string message);
    // Sets a bind group of the open pass.
    void setPassGroup(std::uint32_t index, const BindGroup& group);
    CommandList& list() { return *commands_.list; }
    PooledCommands commands_;
};

class CommandBuffer {
public:
    explicit operator bool() const { return commands_.list != nullptr; }

private:
    friend class CommandEncoder;
    friend class Queue;
    PooledCommands commands_;
};

class Queue {
public:
    Queue() = default;
    explicit operator bool() const { return device_ != nullptr; }
    // Runs the command buffers in order; returns when all their work is done.
    void submit(std::span<CommandBuffer> commands) const;
    void submit(CommandBuffer&& commands) const;
    void writeBuffer(const Buffer& buffer, std::uint64_t offset, const void* data, std::uint64_t size) const;
    void writeTexture(const TexelCopyTextureInfo& destination, const void* data, std::size_t dataSize,
                      const TexelCopyBufferLayout& layout, Extent2D size) const;
    // All submitted work is done when a submit returns: the callback runs at once.
    void onSubmittedWorkDone(const std::function<void()>& callback) const;

private:
    friend class Device;
    std::shared_ptr<DeviceState> device_;
};

using ErrorCallback = std::function<void(ErrorType, std::string_view message)>;
using DeviceLostCallback = std::function<void(DeviceLostReason, std::string_view message)>;

struct DeviceDescriptor {
    std::string label;
    std::vector<std::string> requiredFeatures;
    Limits requiredLimits;
    std::vector<std::string> enabledToggles;
    std::vector<std::string> disabledToggles;
    ErrorCallback uncapturedError;
    DeviceLostCallback deviceLost;
};

class Device {
public:
    Device() = default;
    explicit operator bool() const { return state_ != nullptr; }

    // Invalid descriptors (zero or oversized dimensions, no format, impossible
    // usage combinations) and failed allocations report an error and give a
    // null handle. New textures and buffers read as zero.
    Texture createTexture(const TextureDescriptor& descriptor) const;
    // A texture over texels it does not own, rows of width x texel size bytes
    // from the top, which `keeper` keeps alive as long as the texture lives.
    // It is only read: its usage may hold TextureBinding and CopySrc alone.
    // Bad descriptors report an error and give a null handle.
    Texture borrowTexture(const TextureDescriptor& descriptor, const std::byte* texels,
                          std::shared_ptr<const void> keeper) const;
    // The texel memory of large textures goes back to the device when they
    // are destroyed, and a new texture of the same byte size takes it again
    // (cleared unless its descriptor says otherwise), so frames that make and
    // drop textures of one size do not map fresh memory every time. A few
    // blocks are kept, each for a couple of seconds at most; this frees the
    // ones idle for `idleSeconds` or longer now and gives the bytes freed.
    std::size_t releaseRecycled(double idleSeconds) const;
    Buffer createBuffer(const BufferDescriptor& descriptor) const;
    // Looks the kernel up by label; an unknown label reports an error and gives
    // an error pipeline (dispatches with it run nothing).
    ComputePipeline createComputePipeline(const ComputePipelineDescriptor& descriptor) const;
    // Reports an error and gives a null pipeline without both functions, or
    // with a depth format other than Depth32Float and Undefined.
    RenderPipeline createRenderPipeline(const RenderPipelineDescriptor& descriptor) const;
    // Fails (an error report and an empty group) for a binding number beyond
    // the limit or an entry with neither or both of a buffer and a texture.
    BindGroup createBindGroup(const BindGroupDescriptor& descriptor) const;
    CommandEncoder createCommandEncoder() const;
    Queue getQueue() const;

    const Limits& limits() const;
    bool hasFeature(std::string_view name) const;
    const std::vector<std::string>& features() const;
    // Calls the lost callback with reason Destroyed; nothing else changes.
    void destroy() const;
    // Reports an error through the uncaptured-error callback.
    void reportError(ErrorType type, std::string_view message) const;

private:
    friend class Adapter;
    std::shared_ptr<DeviceState> state_;
};

struct AdapterInfo {
    std::string vendor;
    std::string device;
    std::string description;
    BackendType backendType = BackendType::Undefined;
};

class Adapter {
public:
    Adapter() = default;
    explicit operator bool() const { return made_; }
    AdapterInfo info() const;
    Limits limits() const { return Limits{}; }
    // The optional features this device has (WebGPU/Dawn feature names).
    const std::vector<std::string>& features() const;
    bool hasFeature(std::string_view name) const;
    // Gives a null device with a message when a required feature is missing or
    // a required limit exceeds what the adapter supports.
    Device requestDevice(const DeviceDescriptor& descriptor, std::string* message) const;

private:
    friend class Instance;
    bool made_ = false;
};

class Instance {
public:
    Instance() = default;
    explicit operator bool() const { return made_; }
    static Instance create(std::vector<std::string> toggles);
    const std::vector<std::string>& toggles() const { return toggles_; }
    // The CPU adapter; there is always exactly one.
    Adapter requestAdapter(std::string* message) const;
    // Nothing is ever pending on this device; kept for the shape of the calls.
    void processEvents() const {}

private:
    std::vector<std::string> toggles_;
    bool made_ = false;
};

}  // namespace oxle::gpu
