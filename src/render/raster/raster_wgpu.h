// The 3D engine's rasterizer on the compute device: its kernels (C++
// functions in the device's catalogue, 16 x 16 workgroups, labelled "ox3d "
// and a name), the bindings they share, the buffers they read and write
// (grown on demand, never shrunk), the store of flat-layer cards with their
// mip chains, the per-frame upload of texel and environment data, and the
// hand-over of a finished picture to the 2D renderer as a texture.
//
// Bindings keep their numbers here as names; a bind group holds a kernel's
// bindings in slots 0, 1, 2 ... in the order of the kernel's list, and the
// kernel functions read them by that slot (slotOf).
//
// Thread rule: one thread at a time uses an object (the thread of its 3D
// engine); it may be constructed on another thread that hands it over. All
// device work goes through the context's queue.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/context.h"
#include "gpu/kernel.h"

namespace ox3d {
struct RasterWork;
}

namespace oxle::render {

// The type a kernel's buffer binding has in its layout.
enum class BufferBinding { Uniform, Storage, ReadOnlyStorage };

struct Binding {
    int number = 0;
    BufferBinding type = BufferBinding::ReadOnlyStorage;
};

inline constexpr gpu::UInt3 kRasterWorkgroup{16, 16, 1};

// The frame bindings every frame kernel shares; group() fills each from the
// buffer of the same number.
inline constexpr int kParamBinding = 0;   // the parameter block, 336 bytes
inline constexpr int kSceneBinding = 1;   // the packed scene
inline constexpr int kTexelBinding = 2;   // RGBA8 texels of every texture level
inline constexpr int kEnvBinding = 3;     // environment levels, four floats a texel
inline constexpr int kShadowBinding = 4;  // every shadow map of the frame
inline constexpr int kCardBinding = 13;   // the card store, two words a texel
inline constexpr int kFrameBindings = 14;

// Binding-number lists of the visibility, shade, resolve and fade compose
// kernels: binding 0 is uniform, 5 to 10 are read-write storage, every other
// number is read-only storage (frameBindingType).
inline constexpr std::array<int, 7> kVisBindings{0, 1, 2, 5, 6, 8, 13};
inline constexpr std::array<int, 9> kShadeBindings{0, 1, 2, 3, 4, 5, 6, 7, 13};
inline constexpr std::array<int, 5> kResolveBindings{0, 7, 8, 9, 10};
inline constexpr std::array<int, 6> kComposeBindings{0, 1, 9, 10, 11, 12};

// The other kernels' tables of (binding number, type).
namespace binding_tables {
using enum BufferBinding;
inline constexpr std::array<Binding, 3> kCocmaxB{{{0, Uniform}, {10, Storage}, {14, Storage}}};
inline constexpr std::array<Binding, 3> kDilateB{{{0, Uniform}, {14, ReadOnlyStorage}, {15, Storage}}};
inline constexpr std::array<Binding, 5> kDownB{
    {{14, ReadOnlyStorage}, {15, ReadOnlyStorage}, {16, Storage}, {17, Storage}, {18, Uniform}}};
inline constexpr std::array<Binding, 6> kGatherB{
    {{0, Uniform}, {14, ReadOnlyStorage}, {15, ReadOnlyStorage}, {16, ReadOnlyStorage}, {17, Storage}, {18, Uniform}}};
inline constexpr std::array<Binding, 9> kComposeB{{{0, Uniform},
                                                   {9, Storage},
                                                   {10, Storage},
                                                   {14, ReadOnlyStorage},
                                                   {15, ReadOnlyStorage},
                                                   {16, ReadOnlyStorage},
                                                   {17, ReadOnlyStorage},
                                                   {18, Uniform},
                                                   {19, Storage}}};
inline constexpr std::array<Binding, 4> kSmoothB{{{0, Uniform}, {10, Storage}, {14, ReadOnlyStorage}, {15, Storage}}};
inline constexpr std::array<Binding, 9> kShadowB{{{0, Uniform},
                                                  {1, ReadOnlyStorage},
                                                  {2, ReadOnlyStorage},
                                                  {13, ReadOnlyStorage},
                                                  {20, ReadOnlyStorage},
                                                  {21, ReadOnlyStorage},
                                                  {22, ReadOnlyStorage},
                                                  {23, Storage},
                                                  {24, Uniform}}};
inline constexpr std::array<Binding, 10> kTransB{{{0, Uniform},
                                                  {1, ReadOnlyStorage},
                                                  {2, ReadOnlyStorage},
                                                  {3, ReadOnlyStorage},
                                                  {4, ReadOnlyStorage},
                                                  {5, Storage},
                                                  {6, Storage},
                                                  {7, Storage},
                                                  {8, Storage},
                                                  {13, ReadOnlyStorage}}};
inline constexpr std::array<Binding, 5> kEmitB{
    {{0, Uniform}, {1, ReadOnlyStorage}, {5, Storage}, {7, Storage}, {25, Storage}}};
inline constexpr std::array<Binding, 4> kBloomB{
    {{60, Uniform}, {61, ReadOnlyStorage}, {62, ReadOnlyStorage}, {63, Storage}}};
inline constexpr std::array<Binding, 3> kLensDepthB{{{14, ReadOnlyStorage}, {15, Storage}, {18, Uniform}}};
}  // namespace binding_tables
using binding_tables::kBloomB;
using binding_tables::kCocmaxB;
using binding_tables::kComposeB;
using binding_tables::kDilateB;
using binding_tables::kDownB;
using binding_tables::kEmitB;
using binding_tables::kGatherB;
using binding_tables::kLensDepthB;
using binding_tables::kShadowB;
using binding_tables::kSmoothB;
using binding_tables::kTransB;

// The type of a frame binding in the number lists above.
constexpr BufferBinding frameBindingType(int number) {
    if (number == kParamBinding) return BufferBinding::Uniform;
    if (number >= 5 && number <= 10) return BufferBinding::Storage;
    return BufferBinding::ReadOnlyStorage;
}

// The slot of a binding number in a kernel's list, for the kernel functions;
// a number the list lacks does not compile.
template <std::size_t N>
consteval std::uint32_t slotOf(const std::array<int, N>& list, int number) {
    for (std::size_t i = 0; i < N; ++i)
        if (list[i] == number) return static_cast<std::uint32_t>(i);
    throw std::logic_error("the binding is not in the kernel's list");
}
template <std::size_t N>
consteval std::uint32_t slotOf(const std::array<Binding, N>& table, int number) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].number == number) return static_cast<std::uint32_t>(i);
    throw std::logic_error("the binding is not in the kernel's table");
}

// The frame kernels, in the order of kRasterKernels.
enum class RasterKernel {
    Visibility,
    Shade,
    Resolve,
    FadeCompose,
    DofCocmax,
    DofDilate,
    DofDown,
    DofGather,
    DofCompose,
    DofSmooth,
    Shadow,
    Transparent,
    EmissionSource,
    Bloom,
    LensDepth,
};
inline constexpr int kRasterKernelCount = 15;

// A frame kernel's label and its bindings: a number list (types by
// frameBindingType) or a table.
struct RasterKernelSpec {
    std::string_view label;
    std::span<const int> numbers;
    std::span<const Binding> table;
    bool atConstruction = true;  // otherwise built by its first use
};
inline constexpr std::array<RasterKernelSpec, kRasterKernelCount> kRasterKernels{{
    {"ox3d visibility", kVisBindings, {}},
    {"ox3d shade", kShadeBindings, {}},
    {"ox3d resolve", kResolveBindings, {}},
    {"ox3d fade compose", kComposeBindings, {}},
    {"ox3d dof cocmax", {}, kCocmaxB},
    {"ox3d dof dilate", {}, kDilateB},
    {"ox3d dof down", {}, kDownB},
    {"ox3d dof gather", {}, kGatherB},
    {"ox3d dof compose", {}, kComposeB},
    {"ox3d dof smooth", {}, kSmoothB},
    {"ox3d shadow", {}, kShadowB},
    {"ox3d transparent", {}, kTransB, false},
    {"ox3d emission source", {}, kEmitB, false},
    {"ox3d bloom", {}, kBloomB, false},
    {"ox3d lens depth", {}, kLensDepthB, false},
}};

// The kernels of the object itself: a card's mip chain into its buffer, and
// the kept picture scaled into a texture.
inline constexpr std::string_view kCardKernel = "ox3d card";
inline constexpr std::string_view kPresentKernel = "ox3d present";

class RasterWgpu {
public:
    struct Kernel {
        std::vector<std::int32_t> bindings;  // binding numbers in layout order: slot i holds bindings[i]
        std::vector<BufferBinding> layout;   // the type of each
        gpu::ComputePipeline pipeline;       // null: the kernel could not be built
    };

    // One flat layer's picture: every mip level, a texel two words of half
    // floats (red and green, then blue and alpha), straight linear colour.
    struct Card {
        gpu::Buffer buffer;
        std::vector<std::int32_t> levelOffsets;  // first texel of each level
        std::uint64_t texelCount = 0;            // all levels together
    };

    struct ShadowMapGpu {
        gpu::Buffer buffer;
        std::uint64_t floats = 0;
        std::uint64_t lastUsed = 0;  // the frame counter
    };

    // The depth of field's work buffers (raster_dof.cpp), in this order: tile
    // maxima, dilated tile maxima, half-size colour and depth, quarter-size
    // colour and depth, the gathers at full, half and quarter size, the
    // composed and the smoothed picture.
    struct DofBuffers {
        enum : std::size_t { Tiles, Dilated, HalfColour, HalfDepth, QuarterColour, QuarterDepth, GatherFull, GatherHalf,
                             GatherQuarter, Composed, Smoothed, Count };
        std::array<gpu::Buffer, Count> buffers;
        std::array<std::uint64_t, Count> capacity{};
    };

    // How bloom shows its picture: the display transform and whether the
    // picture and emission are still linear (transformed before the glow).
    struct BloomParams {
        float exposure = 1;
        std::int32_t toneMap = 0;
        std::int32_t encoding = 0;
        bool linear = false;
    };

    // A flat layer's plane for lensBlur: the reciprocal of its camera depth
    // is ix (x + 0.5) + iy (y + 0.5) + i0 at pixel centre (x, y); amount and
    // radius are in pixels of the picture; mode 0 blurs both sides of the
    // focus, 1 only behind, 2 only in front.
    struct LensBlur {
        float ix = 0, iy = 0, i0 = 0;
        float focus = 0;
        float amount = 0;
        float maxRadius = 0;
        std::int32_t mode = 0;
    };

    // Builds the kernels, the parameter buffers and the present kernel; never
    // fails, but leaves the object not ready when a frame kernel or the card
    // kernel has no pipeline. "OXLE_NATIVE_RASTER_LOG" is read here.
    explicit RasterWgpu(gpu::Context& context);
    ~RasterWgpu();
    RasterWgpu(const RasterWgpu&) = delete;
    RasterWgpu& operator=(const RasterWgpu&) = delete;

    bool ready() const { return ready_; }

    // A kernel labelled name with one layout entry per pair. A label without
    // a registered function gives a kernel without a pipeline.
    std::unique_ptr<Kernel> makeKernel(std::string_view name, std::span<const Binding> table);
    // A frame kernel; those not built at construction are built by their
    // first use and kept, with or without a pipeline.
    const Kernel& kernel(RasterKernel id);

    // The buffer, replaced by a new one of the bytes needed (rounded up to 16,
    // at least 16) when its capacity is smaller. A failed creation gives a
    // null buffer and leaves the old buffer and its capacity as they were.
    gpu::Buffer ensure(gpu::Buffer& buffer, std::uint64_t& capacity, std::uint64_t bytes, std::uint64_t usage);

    // A bind group of the kernel with each pair's buffer bound whole in its
    // number's slot. Empty unless every binding of the kernel is given once
    // with a buffer whose usage fits its type.
    std::optional<gpu::BindGroup> bind(const Kernel& kernel, std::span<const std::pair<int, gpu::Buffer>> buffers);
    // The same from the frame buffers (binding 0 as its 336 bytes); empty
    // when one is missing or the kernel names another binding.
    std::optional<gpu::BindGroup> group(const Kernel& kernel);

    // Makes the card of a flat layer's picture (a float texture with
    // texture-binding usage) and gives its level count; false, keeping any
    // earlier card under the key, when not ready, without a picture, or
    // when its levels exceed the largest storage binding or its buffer
    // cannot be made.
    bool uploadCard(std::uint64_t key, const gpu::Texture& picture, int& levels);
    void dropCard(std::uint64_t key);
    const Card* card(std::uint64_t key) const;

    // Prepares bindings 2, 3 and 13 for a frame: assembles the card store
    // for the frame's (texture index, card key) pairs when they differ from
    // the last, points each card texture's levels in the level table at its
    // place in the store, and uploads texel data and environment when their
    // versions change. False when a card is missing, a pair lies outside the
    // tables, something exceeds the largest storage binding or a buffer
    // cannot be made.
    bool shared(std::span<const std::pair<std::int32_t, std::uint64_t>> cards, std::span<const std::int32_t> texInfo,
                std::vector<std::int32_t>& levels, const std::vector<std::uint8_t>* texels, std::uint64_t texelVersion,
                const std::vector<float>* environment, std::uint64_t environmentVersion);

    // Keeps a picture of width x height pixels (four floats each, bottom row
    // first) for present; false, keeping nothing, when the buffer is smaller
    // than that. A null buffer releases the kept picture.
    bool keep(gpu::Buffer picture, int width, int height);
    // The kept picture at most width x height, averaged down and upright, as
    // an RGBA float texture; null when nothing is kept, a size is not
    // positive or the work cannot be set up.
    gpu::Texture present(int width, int height);

    // Renders one frame (raster_render.cpp): colour (W x H x 4 floats,
    // premultiplied, display-transformed, bottom row first) and depth (W x H
    // view depths, 1e30 where nothing half opaque is) when given; without a
    // colour output the picture is kept for present. False when the frame
    // could not be rendered or read back; the caller renders it on the CPU.
    bool render(const ox3d::RasterWork& work, float* colour, float* depth);
    // Encodes the depth of field of a linear picture (W x H, four floats a
    // pixel) and its depth (W x H) into the open pass, reading the parameter
    // block params; the result is display-transformed. Gives the buffer of
    // the result (the smoothed picture, or the composed one when
    // "OX3D_DOF_NOSMOOTH" is set), which the next call on the same buffers
    // overwrites; null when a buffer or bind group cannot be made.
    gpu::Buffer depthOfField(gpu::ComputePass& pass, const gpu::Buffer& params, const gpu::Buffer& picture,
                             const gpu::Buffer& depth, int width, int height, DofBuffers& buffers);
    // The picture (W x H, four floats, as shown) with the glow of the
    // emission buffer's groups screened over it, as a new buffer; null when
    // the bloom kernel is missing, a side is at most 1 pixel, there is no
    // group or no emission. A missing gain counts as 1.
    gpu::Buffer bloom(const gpu::Buffer& picture, const gpu::Buffer& emission, std::span<const float> radii,
                      std::span<const float> gains, int width, int height, const BloomParams& params);
    // Blurs the first W x H texels of source (premultiplied linear float
    // work textures) by the depth of the lens's plane into destination;
    // false when not ready, W is not a multiple of 16, a texture is missing
    // or smaller, or the work cannot be set up. Does not wait for the GPU.
    bool lensBlur(const gpu::Texture& source, int width, int height, const LensBlur& lens,
                  const gpu::Texture& destination);

    // Milliseconds of the last render call.
    double lastMilliseconds() const { return lastMs_; }

    // The buffer of a frame binding (0 to 13); null until made.
    const gpu::Buffer& frameBuffer(int binding) const;

    // The device's largest storage binding and buffer, copied at
    // construction; every size check reads these.
    std::uint64_t maxStorageBinding = 0;
    std::uint64_t maxBufferSize = 0;
    // Counts the frames rendered; shadow maps are stamped with it.
    std::uint64_t frameCounter = 0;

private:
    bool shadowMaps(const ox3d::RasterWork& work);
    void renderBands(const ox3d::RasterWork& work, std::int32_t r0, std::int32_t r1, const gpu::BindGroup* trans,
                     const gpu::BindGroup* emit);
    gpu::Buffer newBuffer(std::string_view label, std::uint64_t size, std::uint64_t usage) const;
    bool assembleStore(std::span<const std::pair<std::int32_t, std::uint64_t>> cards);
    bool upload(int binding, const void* data, std::uint64_t bytes, std::uint64_t version, std::uint64_t& kept);

    gpu::Context& context_;
    bool ready_ = false;
    bool log_ = false;
    std::array<std::unique_ptr<Kernel>, kRasterKernelCount> kernels_;

    std::unordered_map<std::uint64_t, ShadowMapGpu> shadowMaps_;
    std::vector<std::pair<std::uint64_t, std::int32_t>> combinedShadows_;

    bool presentTried_ = false;
    gpu::ComputePipeline presentPipeline_;
    gpu::Buffer kept_;
    int keptWidth_ = 0;
    int keptHeight_ = 0;

    gpu::ComputePipeline cardPipeline_;
    gpu::Buffer cardParams_;

    std::map<std::uint64_t, Card> cards_;
    std::vector<std::uint64_t> storeKeys_;
    std::unordered_map<std::uint64_t, std::int32_t> placement_;

    std::array<gpu::Buffer, kFrameBindings> frame_;
    std::array<std::uint64_t, kFrameBindings> frameCapacity_{};

    // Frame state of render (raster_render.cpp).
    struct RenderState;
    std::unique_ptr<RenderState> render_;
    double lastMs_ = 0;

    // The depth of field of frames and of the lens blur, and the work
    // buffers of bloom and the lens blur.
    DofBuffers frameDof_, lensDof_;
    std::vector<gpu::Buffer> bloomDown_, bloomUp_;
    std::vector<std::uint64_t> bloomDownCapacity_, bloomUpCapacity_;
    std::array<gpu::Buffer, 2> bloomAccum_;
    std::array<std::uint64_t, 2> bloomAccumCapacity_{};
    gpu::Buffer bloomOut_;
    std::uint64_t bloomOutCapacity_ = 0;
    gpu::Buffer lensParams_, lensColour_, lensDepth_;
    std::uint64_t lensColourCapacity_ = 0, lensDepthCapacity_ = 0;

    std::uint64_t texelVersion_ = ~std::uint64_t{0};
    std::uint64_t environmentVersion_ = ~std::uint64_t{0};
};

}  // namespace oxle::render
