#include "render/raster/raster_wgpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gpu/textures.h"
#include "ox3d/raster_work.h"
#include "support/scoped_env.h"

namespace oxle::render {
namespace {

// Made on the first call and kept until the process ends, so buffers and textures from the helpers
// below belong to the same device as every rasterizer here.
gpu::Context& context() {
    static std::unique_ptr<gpu::Context> c = [] {
        std::string error;
        auto made = gpu::Context::create(nullptr, &error);
        if (!made) ADD_FAILURE() << error;
        return made;
    }();
    return *c;
}

// Stand-ins for the frame kernels this program does not have: each runs
// nothing, which is enough to make the rasterizer ready.
void registerFrameKernels() {
    for (const RasterKernelSpec& spec : kRasterKernels) {
        if (spec.atConstruction && !gpu::findKernel(spec.label))
            gpu::registerKernel({std::string(spec.label), kRasterWorkgroup, [](const gpu::Workgroup&) {}});
    }
}

class RasterWgpuTest : public ::testing::Test {
protected:
    void SetUp() override { registerFrameKernels(); }
};

// Goes straight to the device, so a limit lowered on a RasterWgpu does not affect buffers made
// here.
gpu::Buffer buffer(std::uint64_t size, std::uint64_t usage) {
    return context().device().createBuffer({"test", size, usage});
}

// A work texture of w x h pixels from a function of (x, y), rows from the top.
template <class F>
gpu::Texture picture(int w, int h, F&& f) {
    gpu::Texture t = gpu::createWorkTexture(context(), w, h, "test picture");
    std::vector<float> px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const gpu::Float4 c = f(x, y);
            px.insert(px.end(), {c.x, c.y, c.z, c.w});
        }
    }
    // The size is in bytes, four per float, and a row of w pixels takes 16 w bytes with no
    // padding.
    context().queue().writeTexture({t}, px.data(), px.size() * 4, {0, static_cast<std::uint32_t>(w) * 16, 0},
                                   {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
    return t;
}

// A stored card texel as four floats.
gpu::Float4 cardTexel(const std::uint32_t* words) {
    // Two 32-bit words hold four half floats, the low half of each word first: red and green in
    // the first word, blue and alpha in the second.
    return {gpu::halfToFloat(static_cast<std::uint16_t>(words[0] & 0xffff)),
            gpu::halfToFloat(static_cast<std::uint16_t>(words[0] >> 16)),
            gpu::halfToFloat(static_cast<std::uint16_t>(words[1] & 0xffff)),
            gpu::halfToFloat(static_cast<std::uint16_t>(words[1] >> 16))};
}

// The tolerance is absolute and applies to each channel separately, so a failure names the channel
// that is off.
void expectNear(gpu::Float4 a, gpu::Float4 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// Defined first: the construction registers the real kernels, which the
// stand-ins then leave alone (ctest runs each test alone).
TEST(RasterWgpuKernels, ConstructionRegistersEveryKernel) {
    if (gpu::findKernel("ox3d dof cocmax")) GTEST_SKIP() << "the stand-in kernels are registered in this process";
    RasterWgpu raster(context());
    EXPECT_TRUE(raster.ready());
    // A pipeline is the evidence that a label was registered: makeKernel returns a kernel without
    // one for a label the registry lacks, as the group test below shows.
    for (const RasterKernel id : {RasterKernel::DofCocmax, RasterKernel::DofSmooth, RasterKernel::Bloom,
                                  RasterKernel::LensDepth}) {
        EXPECT_TRUE(raster.kernel(id).pipeline) << kRasterKernels[static_cast<std::size_t>(id)].label;
    }
}

TEST_F(RasterWgpuTest, KernelsKeepTheirTablesAndFirstUseKernelsWait) {
    RasterWgpu raster(context());
    ASSERT_TRUE(raster.ready());
    // The limits start as the device's own. They are plain writable members, which the refusal
    // tests below rely on.
    EXPECT_EQ(raster.maxStorageBinding, context().device().limits().maxStorageBufferBindingSize);
    EXPECT_EQ(raster.maxBufferSize, context().device().limits().maxBufferSize);

    const RasterWgpu::Kernel& shade = raster.kernel(RasterKernel::Shade);
    EXPECT_TRUE(shade.pipeline);
    // A kernel keeps its table as two lists in the same order, binding numbers and buffer kinds.
    // The position in them is the slot.
    EXPECT_EQ(shade.bindings, std::vector<std::int32_t>(kShadeBindings.begin(), kShadeBindings.end()));
    using B = BufferBinding;
    const std::vector<B> rule{B::Uniform,         B::ReadOnlyStorage, B::ReadOnlyStorage,
                              B::ReadOnlyStorage, B::ReadOnlyStorage, B::Storage,
                              B::Storage,         B::Storage,         B::ReadOnlyStorage};
    EXPECT_EQ(shade.layout, rule);
    const RasterWgpu::Kernel& down = raster.kernel(RasterKernel::DofDown);
    EXPECT_EQ(down.bindings, (std::vector<std::int32_t>{14, 15, 16, 17, 18}));
    // The uniform comes last in this table and first in Shade's, so code must not assume a fixed
    // slot for it.
    EXPECT_EQ(down.layout.back(), B::Uniform);

    // The bloom kernel is built on first use and kept.
    const RasterWgpu::Kernel& bloom = raster.kernel(RasterKernel::Bloom);
    EXPECT_TRUE(bloom.pipeline);
    EXPECT_EQ(bloom.bindings.size(), kBloomB.size());
    // Comparing addresses shows that the second request returns the same object, so the reference
    // taken above still refers to the kept kernel.
    EXPECT_EQ(&raster.kernel(RasterKernel::Bloom), &bloom);
    EXPECT_TRUE(raster.kernel(RasterKernel::Transparent).pipeline);

    // slotOf turns a binding number into its position in a table, at compile time: 13 is the
    // seventh entry of kVisBindings, hence slot 6.
    static_assert(slotOf(kVisBindings, 13) == 6);
    static_assert(slotOf(kBloomB, 63) == 3);
    static_assert(slotOf(kShadowB, 24) == 8);
}

// A kernel that copies its uniform word (binding 60) into its storage
// buffer (binding 63), each found by its slot.
constexpr std::array<Binding, 2> kCopyTable{{{60, BufferBinding::Uniform}, {63, BufferBinding::Storage}}};

TEST_F(RasterWgpuTest, BindPutsEachBufferInItsNumbersSlotForTheKernel) {
    const auto& table = kCopyTable;
    // Registration outlasts the test, so a repeated run in one process must not register the label
    // again.
    if (!gpu::findKernel("ox3d test copy")) {
        gpu::registerKernel({"ox3d test copy", kRasterWorkgroup, [](const gpu::Workgroup& wg) {
                                 // The lambda captures nothing and therefore names the table at
                                 // namespace scope, not the local reference.
                                 const std::uint32_t value = *wg.buffer<const std::uint32_t>(slotOf(kCopyTable, 60));
                                 std::uint32_t* out = wg.buffer<std::uint32_t>(slotOf(kCopyTable, 63));
                                 gpu::forEachInvocation(wg, [&](const gpu::Invocation& i) {
                                     // The storage buffer has room for four words, so only the
                                     // first four invocations of the first row write. With the
                                     // uniform at 40 they store 40, 41, 42 and 43.
                                     if (i.global.x < 4 && i.global.y == 0) out[i.global.x] = value + i.global.x;
                                 });
                             }});
    }
    RasterWgpu raster(context());
    const auto kernel = raster.makeKernel("ox3d test copy", table);
    ASSERT_TRUE(kernel->pipeline);
    const gpu::Buffer uniform = buffer(16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
    const gpu::Buffer storage = buffer(16, gpu::BufferUsage::Storage);
    const std::uint32_t word = 40;
    context().queue().writeBuffer(uniform, 0, &word, 4);

    // Given in the opposite order to the table, so the slots checked below come out right only if
    // bind goes by number and not by position.
    const std::pair<int, gpu::Buffer> given[] = {{63, storage}, {60, uniform}};
    const std::optional<gpu::BindGroup> group = raster.bind(*kernel, given);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->buffer(0), uniform);
    EXPECT_EQ(group->buffer(1), storage);
    gpu::CommandEncoder encoder = context().device().createCommandEncoder();
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(kernel->pipeline);
    pass.setBindGroup(0, *group);
    pass.dispatchWorkgroups(1, 1, 1);
    pass.end();
    context().queue().submit(encoder.finish());
    // The fourth word, 40 + 3, shows that the kernel read the uniform and wrote the storage
    // buffer. It is read right after submit, with no wait in between.
    EXPECT_EQ(storage.as<std::uint32_t>()[3], 43u);

    struct Case {
        const char* what;
        std::vector<std::pair<int, gpu::Buffer>> buffers;
    };
    // Each case departs from the working pair of 60 and 63 in one way. Only the first has too few
    // entries; the others have two, so counting them would not be enough to refuse them.
    const Case refused[] = {
        {"a binding missing", {{60, uniform}}},
        {"a number the kernel lacks", {{60, uniform}, {62, storage}}},
        {"a number given twice", {{60, uniform}, {60, uniform}}},
        {"a null buffer", {{60, uniform}, {63, gpu::Buffer{}}}},
        {"a storage slot without storage usage", {{60, uniform}, {63, uniform}}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(raster.bind(*kernel, c.buffers));
    }
}

TEST_F(RasterWgpuTest, GroupBindsTheFrameBuffersOnceTheyExist) {
    RasterWgpu raster(context());
    // Bindings 2, 3 and 13 come from shared; the scene buffer is the frame's.
    EXPECT_FALSE(raster.group(raster.kernel(RasterKernel::Visibility)));
    const std::array<Binding, 4> table{{{0, BufferBinding::Uniform},
                                        {2, BufferBinding::ReadOnlyStorage},
                                        {3, BufferBinding::ReadOnlyStorage},
                                        {13, BufferBinding::ReadOnlyStorage}}};
    // The label is not registered, so there is no pipeline, yet the kernel still carries its
    // table. That is all group needs, which lets the test bind frame buffers without running
    // anything.
    const auto kernel = raster.makeKernel("ox3d test shared", table);
    EXPECT_FALSE(kernel->pipeline);
    // The table is fine, but no frame has been set up yet, so the buffers behind 2, 3 and 13 are
    // missing.
    EXPECT_FALSE(raster.group(*kernel));
    std::vector<std::int32_t> levels;
    // No cards, texels or environment are given; the call still makes the buffers that these
    // bindings need.
    ASSERT_TRUE(raster.shared({}, {}, levels, nullptr, 1, nullptr, 1));
    const std::optional<gpu::BindGroup> g = raster.group(*kernel);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->buffer(0), raster.frameBuffer(kParamBinding));
    EXPECT_EQ(g->bytes(0).size(), ox3d::kParamBlockBytes);
    EXPECT_EQ(g->buffer(3), raster.frameBuffer(kCardBinding));
    // 14 is not among the numbers group can supply, so it refuses even now that the frame buffers
    // exist.
    const std::array<Binding, 1> beyond{{{14, BufferBinding::ReadOnlyStorage}}};
    EXPECT_FALSE(raster.group(*raster.makeKernel("ox3d test beyond", beyond)));
}

TEST_F(RasterWgpuTest, EnsureRoundsUpToSixteenAndNeverShrinks) {
    RasterWgpu raster(context());
    gpu::Buffer b;
    std::uint64_t capacity = 0;
    const std::uint64_t usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst;
    // A request for nothing still yields 16 bytes, so the result can be bound. Capacity is updated
    // together with the buffer.
    EXPECT_EQ(raster.ensure(b, capacity, 0, usage).size(), 16u);
    EXPECT_EQ(capacity, 16u);
    const gpu::Buffer first = b;
    // A request that fits returns the same buffer. One byte more, 17, rounds up to 32 and replaces
    // it.
    EXPECT_EQ(raster.ensure(b, capacity, 16, usage), first);
    EXPECT_EQ(raster.ensure(b, capacity, 17, usage).size(), 32u);
    EXPECT_EQ(capacity, 32u);
    EXPECT_EQ(b.usage(), usage);
    const gpu::Buffer grown = b;
    // A smaller request keeps the larger buffer, so bind groups made with it need not be rebuilt.
    EXPECT_EQ(raster.ensure(b, capacity, 5, usage), grown);
    EXPECT_EQ(capacity, 32u);

    // A buffer that cannot be made: null, and the old one stays.
    raster.maxBufferSize = 64;
    EXPECT_FALSE(raster.ensure(b, capacity, 65, usage));
    EXPECT_EQ(b, grown);
    EXPECT_EQ(capacity, 32u);
    raster.maxBufferSize = context().device().limits().maxBufferSize;
    EXPECT_FALSE(raster.ensure(b, capacity, raster.maxBufferSize + 1, usage));  // the device refuses it too
    EXPECT_EQ(b, grown);
}

TEST_F(RasterWgpuTest, CardLevelsHalveDownToOneTexel) {
    RasterWgpu raster(context());
    int levels = 0;
    ASSERT_TRUE(raster.uploadCard(1, picture(1, 1, [](int, int) { return gpu::Float4{1, 0, 0, 1}; }), levels));
    EXPECT_EQ(levels, 1);
    // One texel takes 8 bytes, but the buffer does not go below 16; texelCount still tells the
    // true number.
    EXPECT_EQ(raster.card(1)->buffer.size(), 16u);
    EXPECT_EQ(raster.card(1)->texelCount, 1u);

    ASSERT_TRUE(raster.uploadCard(2, picture(1000, 1, [](int, int) { return gpu::Float4{0, 0, 0, 0}; }), levels));
    EXPECT_EQ(levels, 10);
    // Offsets count texels from the start of the card. The widths 1000, 500, 250, 125, 62, 31, 15,
    // 7, 3 and 1 halve rounding down, and their running sums end at 1994.
    const std::vector<std::int32_t> offsets{0, 1000, 1500, 1750, 1875, 1937, 1968, 1983, 1990, 1993};
    EXPECT_EQ(raster.card(2)->levelOffsets, offsets);
    EXPECT_EQ(raster.card(2)->texelCount, 1994u);
    EXPECT_EQ(raster.card(2)->buffer.size(), 8u * 1994u);

    ASSERT_TRUE(raster.uploadCard(3, picture(2, 5, [](int, int) { return gpu::Float4{}; }), levels));
    EXPECT_EQ(raster.card(3)->levelOffsets, (std::vector<std::int32_t>{0, 10, 12}));  // 2 x 5, 1 x 2, 1 x 1
}

TEST_F(RasterWgpuTest, CardLevelsAveragePremultipliedAndStoreStraightColour) {
    constexpr int w = 5, h = 3;
    auto colour = [](int x, int y) {
        // Alpha is 0 where x + y divides by 3 and otherwise a quarter to one, so the blocks mix
        // transparent and partly covered pixels: (0, 0) has 0, (1, 0) has 0.5, (1, 1) has 1.
        const float a = (x + y) % 3 == 0 ? 0.0f : 0.25f * static_cast<float>((x + 2 * y) % 4 + 1);
        // Premultiplied, as the picture holds it.
        return gpu::Float4{0.1f * static_cast<float>(x) * a, 0.2f * static_cast<float>(y) * a, 0.5f * a, a};
    };
    RasterWgpu raster(context());
    int levels = 0;
    ASSERT_TRUE(raster.uploadCard(9, picture(w, h, colour), levels));
    ASSERT_EQ(levels, 3);  // 5 x 3, 2 x 1, 1 x 1
    const RasterWgpu::Card& card = *raster.card(9);
    const std::uint32_t* words = card.buffer.as<const std::uint32_t>();

    // The reference: straight colour rounded to halves, each level the mean
    // of the previous level's premultiplied 2 x 2 blocks, clamped at edges.
    auto stored = [](gpu::Float4 c) {
        // Colour cannot be recovered by division when alpha is practically zero, so such a texel
        // is stored as zeros.
        if (c.w <= 1e-6f) return gpu::Float4{};
        auto half = [](float v) { return gpu::halfToFloat(gpu::floatToHalf(v)); };
        return gpu::Float4{half(c.x / c.w), half(c.y / c.w), half(c.z / c.w), half(std::min(c.w, 1.0f))};
    };
    std::vector<gpu::Float4> previous;
    int pw = 0, ph = 0;
    for (int level = 0, lw = w, lh = h; level < levels; ++level, lw = std::max(1, lw / 2), lh = std::max(1, lh / 2)) {
        SCOPED_TRACE(level);
        std::vector<gpu::Float4> current;
        for (int y = 0; y < lh; ++y) {
            for (int x = 0; x < lw; ++x) {
                gpu::Float4 c;
                if (level == 0) {
                    c = colour(x, y);
                } else {
                    for (int k = 0; k < 4; ++k) {
                        // k walks the 2 x 2 block. The clamp matters at the last level, where a
                        // height of 1 makes the single row count twice. Going from 5 x 3 to 2 x 1,
                        // the last column and row are not read.
                        const int sx = std::min(2 * x + k % 2, pw - 1), sy = std::min(2 * y + k / 2, ph - 1);
                        const gpu::Float4 t = previous[static_cast<std::size_t>(sy * pw + sx)];
                        // Stored colours are straight, so they are weighted by alpha again. The
                        // first block has alphas 0, 0.5, 0.75 and 1 with mean 0.5625; its blue
                        // sums to 0.28125 and divides back to 0.5. A plain mean of the stored
                        // blues would give 0.375.
                        c = c + gpu::Float4{t.x * t.w, t.y * t.w, t.z * t.w, t.w} * 0.25f;
                    }
                }
                current.push_back(stored(c));
                // An offset counts texels, and each texel is two words, hence the factor of 2 in
                // the read below.
                const auto at =
                    static_cast<std::size_t>(card.levelOffsets[static_cast<std::size_t>(level)] + y * lw + x);
                expectNear(cardTexel(words + 2 * at), current.back(), 2e-3f);
            }
        }
        // The next level is computed from the reference itself, not from the card, so an error in
        // one level of the card cannot carry over into the expected values.
        previous = current;
        pw = lw;
        ph = lh;
    }
    // A texel without alpha is four zeros.
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
}

TEST_F(RasterWgpuTest, CardRefusalsKeepTheEarlierCard) {
    RasterWgpu raster(context());
    int levels = 0;
    ASSERT_TRUE(raster.uploadCard(5, picture(2, 2, [](int, int) { return gpu::Float4{1, 1, 1, 1}; }), levels));
    const gpu::Buffer earlier = raster.card(5)->buffer;
    const gpu::Texture bigger = picture(4, 4, [](int, int) { return gpu::Float4{1, 1, 1, 1}; });  // 21 texels

    // One limit is lowered at a time, each to a byte below the 168 bytes that 21 texels need, so
    // each check has to refuse by itself.
    raster.maxStorageBinding = 8 * 21 - 1;
    EXPECT_FALSE(raster.uploadCard(5, bigger, levels));
    raster.maxStorageBinding = 8 * 21;
    raster.maxBufferSize = 8 * 21 - 1;
    EXPECT_FALSE(raster.uploadCard(5, bigger, levels));
    // Both limits now allow the bigger card, so this refusal is due to the null texture alone. 168
    // is not a multiple of 16, and the upload below succeeds at exactly this limit, so a card's
    // size is not rounded up the way ensure does it.
    raster.maxBufferSize = 8 * 21;
    EXPECT_FALSE(raster.uploadCard(5, gpu::Texture{}, levels));
    EXPECT_EQ(raster.card(5)->buffer, earlier);
    // A refused upload leaves the caller's level count alone: it is still the 2 of the 2 x 2 card.
    EXPECT_EQ(levels, 2);

    ASSERT_TRUE(raster.uploadCard(5, bigger, levels));
    EXPECT_EQ(levels, 3);
    EXPECT_EQ(raster.card(5)->texelCount, 21u);
}

// Three cards of 5, 1 and 4 texels.
struct StoreFixture {
    // Constructed along with the fixture, so a test must call registerFrameKernels before it
    // declares a StoreFixture.
    RasterWgpu raster{context()};
    // The cards are red, green and blue, so the colour of a texel in the store tells which card
    // was copied there.
    StoreFixture() {
        int levels = 0;
        EXPECT_TRUE(raster.uploadCard(10, picture(2, 2, [](int, int) { return gpu::Float4{0.5f, 0, 0, 1}; }), levels));
        EXPECT_TRUE(raster.uploadCard(11, picture(1, 1, [](int, int) { return gpu::Float4{0, 0.5f, 0, 1}; }), levels));
        EXPECT_TRUE(raster.uploadCard(12, picture(3, 1, [](int, int) { return gpu::Float4{0, 0, 0.5f, 1}; }), levels));
    }
    // Texture 0 is card 10 (levels 0 and 1), texture 1 card 11 (level 2),
    // texture 2 card 10 again (levels 3 and 4), texture 3 card 12 (5 and 6).
    const std::vector<std::int32_t> texInfo{0, 2, 2, 0, 2, 1, 2, 0, 3, 2, 2, 0, 5, 2, 2, 0};
    // Four integers per level, seven levels in all. The -1 marks entries that a frame did not
    // write, which is how the tests see that textures it does not name stay untouched.
    std::vector<std::int32_t> levels = std::vector<std::int32_t>(7 * 4, -1);
    // The first integer of each level entry is its texel offset in the store; the other three are
    // not checked.
    std::vector<std::int32_t> offsets() const {
        std::vector<std::int32_t> o;
        for (std::size_t i = 0; i < levels.size(); i += 4) o.push_back(levels[i]);
        return o;
    }
    gpu::Float4 storeTexel(std::size_t at) const {
        return cardTexel(raster.frameBuffer(kCardBinding).as<const std::uint32_t>() + 2 * at);
    }
    // Each pair is a texture number and a card key. Texels and environment are null at a constant
    // version, so only the cards decide the outcome.
    bool frame(std::initializer_list<std::pair<std::int32_t, std::uint64_t>> cards) {
        return raster.shared(std::vector(cards), texInfo, levels, nullptr, 1, nullptr, 1);
    }
};

TEST(RasterWgpuStore, OneCardNamedTwiceIsPlacedOnce) {
    registerFrameKernels();
    StoreFixture f;
    // The one-texel card last, where the store ends: its place is 8 bytes
    // though its own buffer holds 16.
    ASSERT_TRUE(f.frame({{0, 10}, {2, 10}, {1, 11}}));
    // Card 10 takes texels 0 to 4, and textures 0 and 2 both point there. Card 11 follows at 5,
    // and texture 3 is not named, so its levels keep -1.
    EXPECT_EQ(f.offsets(), (std::vector<std::int32_t>{0, 4, 5, 0, 4, -1, -1}));
    // Six texels of 8 bytes. Placing card 10 twice would need eleven.
    EXPECT_EQ(f.raster.frameBuffer(kCardBinding).size(), 48u);
    expectNear(f.storeTexel(0), {0.5f, 0, 0, 1}, 1e-3f);
    expectNear(f.storeTexel(4), {0.5f, 0, 0, 1}, 1e-3f);
    expectNear(f.storeTexel(5), {0, 0.5f, 0, 1}, 1e-3f);
}

TEST(RasterWgpuStore, AnotherOrderRebuildsTheStore) {
    registerFrameKernels();
    StoreFixture f;
    ASSERT_TRUE(f.frame({{0, 10}, {3, 12}}));
    // Card 12 starts after the five texels of card 10, and its second level lies three texels
    // further on, at 8.
    EXPECT_EQ(f.offsets(), (std::vector<std::int32_t>{0, 4, -1, -1, -1, 5, 8}));
    ASSERT_TRUE(f.frame({{3, 12}, {0, 10}}));
    // Now card 12 comes first, with levels at 0 and 3, and card 10 starts at 4 with its second
    // level at 8. Offsets kept from the earlier order would read the wrong card.
    EXPECT_EQ(f.offsets(), (std::vector<std::int32_t>{4, 8, -1, -1, -1, 0, 3}));
    expectNear(f.storeTexel(0), {0, 0, 0.5f, 1}, 1e-3f);
    expectNear(f.storeTexel(4), {0.5f, 0, 0, 1}, 1e-3f);
    // The same order again keeps the store and rewrites the levels alike.
    std::fill(f.levels.begin(), f.levels.end(), -1);
    ASSERT_TRUE(f.frame({{3, 12}, {0, 10}}));
    EXPECT_EQ(f.offsets(), (std::vector<std::int32_t>{4, 8, -1, -1, -1, 0, 3}));
}

TEST(RasterWgpuStore, MissingCardsAndBadPairsFailTheFrame) {
    registerFrameKernels();
    StoreFixture f;
    ASSERT_TRUE(f.frame({{0, 10}, {1, 11}}));
    f.raster.dropCard(11);
    EXPECT_EQ(f.raster.card(11), nullptr);
    // The request equals the frame that just succeeded, so the store built for it must not be
    // reused once one of its cards has been dropped.
    EXPECT_FALSE(f.frame({{0, 10}, {1, 11}}));
    EXPECT_FALSE(f.frame({{0, 10}, {1, 99}}));
    // A failed assembly leaves no store a later frame could take as whole.
    EXPECT_TRUE(f.frame({{0, 10}}));
    // texInfo describes four textures, so the numbers run from 0 to 3.
    EXPECT_FALSE(f.frame({{4, 10}}));   // no such texture
    EXPECT_FALSE(f.frame({{-1, 10}}));  // likewise
    // Four entries remain, for levels 0 to 3, while texture 3 needs levels 5 and 6. The frame must
    // fail instead of writing past the end.
    f.levels.resize(4 * 4);             // texture 3's levels lie past the table
    EXPECT_FALSE(f.frame({{3, 12}}));
}

TEST(RasterWgpuStore, LimitsAndFailedBuffersFailTheFrame) {
    registerFrameKernels();
    StoreFixture f;
    // Cards 10 and 12 fit singly; together they make nine texels, or 72 bytes, one more than
    // allowed. The limit applies to the assembled store.
    f.raster.maxStorageBinding = 8 * 9 - 1;
    EXPECT_FALSE(f.frame({{0, 10}, {3, 12}}));
    f.raster.maxStorageBinding = 8 * 9;
    f.raster.maxBufferSize = 8 * 9 - 1;
    EXPECT_FALSE(f.frame({{0, 10}, {3, 12}}));
    // The store is rounded up to a multiple of 16, so its 72 bytes need a buffer of 80.
    f.raster.maxBufferSize = 8 * 9 + 8;
    EXPECT_TRUE(f.frame({{0, 10}, {3, 12}}));
}

TEST_F(RasterWgpuTest, TexelsAndEnvironmentUploadByVersion) {
    RasterWgpu raster(context());
    std::vector<std::int32_t> levels;
    // Fills the buffer with ones first, so that bytes the next upload fails to clear would show.
    const std::vector<std::uint8_t> full(8, 0xff);
    ASSERT_TRUE(raster.shared({}, {}, levels, &full, 1, nullptr, 1));
    // This pointer is used again after later uploads. That works because their five bytes fit the
    // buffer already made, so it is not replaced.
    const std::uint8_t* bytes = raster.frameBuffer(kTexelBinding).as<const std::uint8_t>();
    const std::vector<std::uint8_t> five{1, 2, 3, 4, 5};
    ASSERT_TRUE(raster.shared({}, {}, levels, &five, 2, nullptr, 1));
    // Five bytes are written as eight, padded with zeros to a whole number of words, so no 0xff is
    // left behind them.
    const std::uint8_t expected[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);

    // An equal version uploads nothing.
    const std::vector<std::uint8_t> other{9, 9, 9, 9, 9};
    ASSERT_TRUE(raster.shared({}, {}, levels, &other, 2, nullptr, 1));
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);

    const std::vector<float> env{1, 2, 3, 4};
    ASSERT_TRUE(raster.shared({}, {}, levels, &other, 2, &env, 7));
    const float* floats = raster.frameBuffer(kEnvBinding).as<const float>();
    EXPECT_EQ(floats[3], 4.0f);
    const std::vector<float> env2{5, 6, 7, 8};
    ASSERT_TRUE(raster.shared({}, {}, levels, &other, 2, &env2, 7));
    // The data differs but the version is still 7, so the old values stay. A caller that changes
    // the environment must also change its version.
    EXPECT_EQ(floats[3], 4.0f);
    ASSERT_TRUE(raster.shared({}, {}, levels, &other, 2, &env2, 8));
    EXPECT_EQ(raster.frameBuffer(kEnvBinding).as<const float>()[3], 8.0f);

    // Larger than the largest storage binding: the frame fails.
    raster.maxStorageBinding = 15;
    const std::vector<float> big(4, 0);
    // The texels keep version 2, so the 16 bytes of environment are what exceeds the limit of 15.
    EXPECT_FALSE(raster.shared({}, {}, levels, &other, 2, &big, 9));
    const std::vector<std::uint8_t> many(17, 0);
    EXPECT_FALSE(raster.shared({}, {}, levels, &many, 3, nullptr, 9));
}

TEST_F(RasterWgpuTest, FirstFrameMakesEveryBufferOrFails) {
    RasterWgpu raster(context());
    std::vector<std::int32_t> levels;
    // A failed buffer fails the frame.
    raster.maxBufferSize = 8;
    // Even with no data each buffer needs 16 bytes, so a limit of 8 makes the first frame fail.
    // The same object succeeds below once the limit is raised.
    EXPECT_FALSE(raster.shared({}, {}, levels, nullptr, 0, nullptr, 0));
    raster.maxBufferSize = 1 << 20;
    ASSERT_TRUE(raster.shared({}, {}, levels, nullptr, 0, nullptr, 0));
    EXPECT_EQ(raster.frameBuffer(kTexelBinding).size(), 16u);
    EXPECT_EQ(raster.frameBuffer(kEnvBinding).size(), 16u);
    EXPECT_EQ(raster.frameBuffer(kCardBinding).size(), 16u);
}

// A kept picture of w x h whose pixel in column x and row r counted from the
// bottom holds (x, r, x + r, 1).
gpu::Buffer keptPicture(int w, int h) {
    gpu::Buffer b = buffer(16 * static_cast<std::uint64_t>(w * h), gpu::BufferUsage::Storage);
    auto* px = b.as<gpu::Float4>();
    // The channels grow linearly across the picture, so the mean over a block equals the value at
    // its middle, which gives the tests simple expected numbers.
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            px[r * w + x] = {static_cast<float>(x), static_cast<float>(r), static_cast<float>(x + r), 1};
    return b;
}

TEST_F(RasterWgpuTest, PresentAveragesDownAndTurnsTheRowsUpright) {
    RasterWgpu raster(context());
    EXPECT_FALSE(raster.present(100, 50));  // nothing kept
    ASSERT_TRUE(raster.keep(keptPicture(200, 100), 200, 100));
    EXPECT_FALSE(raster.present(0, 50));
    EXPECT_FALSE(raster.present(100, -1));

    const gpu::Texture half = raster.present(100, 50);
    ASSERT_TRUE(half);
    ASSERT_EQ(half.width(), 100u);
    ASSERT_EQ(half.height(), 50u);
    for (int y : {0, 1, 25, 49}) {
        for (int x : {0, 7, 99}) {
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            // Columns 2x and 2x + 1; rows from the top 2y and 2y + 1, which
            // are rows 99 - 2y and 98 - 2y from the bottom.
            const float cx = 2.0f * static_cast<float>(x) + 0.5f, cr = 98.5f - 2.0f * static_cast<float>(y);
            expectNear(half.load(x, y), {cx, cr, cx + cr, 1}, 1e-4f);
        }
    }

    // A target larger than the kept picture gives the picture's own size. The cap applies to each
    // axis separately: 150 x 300 below becomes 150 x 100.
    const gpu::Texture whole = raster.present(400, 300);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.width(), 200u);
    EXPECT_EQ(whole.height(), 100u);
    expectNear(whole.load(3, 0), {3, 99, 102, 1}, 1e-5f);
    const gpu::Texture narrow = raster.present(150, 300);
    EXPECT_EQ(narrow.width(), 150u);
    EXPECT_EQ(narrow.height(), 100u);

    // Keeping nothing is a valid call that returns true and forgets the earlier picture.
    EXPECT_TRUE(raster.keep({}, 0, 0));
    EXPECT_FALSE(raster.present(100, 50));
}

TEST_F(RasterWgpuTest, PresentMatchesAPlainOverlapLoop) {
    // Sizes that do not divide evenly, so target pixels cover fractions of source pixels: 7/3
    // across and 5/2 down.
    constexpr int sw = 7, sh = 5, tw = 3, th = 2;
    RasterWgpu raster(context());
    ASSERT_TRUE(raster.keep(keptPicture(sw, sh), sw, sh));
    const gpu::Texture t = raster.present(tw, th);
    ASSERT_TRUE(t);
    const double rx = double(sw) / tw, ry = double(sh) / th;
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            double sum[3] = {};
            for (int sy = 0; sy < sh; ++sy) {
                // The length that source row sy shares with target row y. Target row 0 spans 0 to
                // 2.5, so it takes rows 0 and 1 whole and half of row 2.
                const double oy = std::min(ry * (y + 1), sy + 1.0) - std::max(ry * y, double(sy));
                for (int sx = 0; sx < sw; ++sx) {
                    const double ox = std::min(rx * (x + 1), sx + 1.0) - std::max(rx * x, double(sx));
                    // Tested per axis, because two negative lengths would multiply to a positive
                    // weight for a pixel that does not overlap at all.
                    if (ox <= 0 || oy <= 0) continue;
                    // sy counts from the top, but the kept picture stores its rows from the
                    // bottom.
                    const int r = sh - 1 - sy;
                    sum[0] += ox * oy * sx;
                    sum[1] += ox * oy * r;
                    sum[2] += ox * oy * (sx + r);
                }
            }
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            const gpu::Float4 got = t.load(x, y);
            // The weights of one target pixel add up to its area in source pixels, rx x ry, so
            // dividing by that gives the mean.
            EXPECT_NEAR(got.x, sum[0] / (rx * ry), 1e-4);
            EXPECT_NEAR(got.y, sum[1] / (rx * ry), 1e-4);
            EXPECT_NEAR(got.z, sum[2] / (rx * ry), 1e-4);
            EXPECT_NEAR(got.w, 1.0, 1e-5);
        }
    }
}

TEST_F(RasterWgpuTest, PresentRefusesWhatItCannotRead) {
    RasterWgpu raster(context());
    // 5 x 4 pixels need 320 bytes, and the buffer holds 256. A refused picture is not kept, so the
    // present that follows has nothing to show.
    EXPECT_FALSE(raster.keep(keptPicture(4, 4), 5, 4));  // the buffer is too small
    EXPECT_FALSE(raster.present(4, 4));
    ASSERT_TRUE(raster.keep(keptPicture(4, 4), 4, 4));
    raster.maxBufferSize = 8;  // its parameter buffer cannot be made
    EXPECT_FALSE(raster.present(4, 4));
    raster.maxBufferSize = 1 << 20;
    // The failed attempt did not drop the kept picture, so presenting works again once the limit
    // is raised.
    EXPECT_TRUE(raster.present(4, 4));
}

TEST_F(RasterWgpuTest, LogLinesUnderTheSwitch) {
    // The switch and the capture are both in place before the rasterizer is constructed, since
    // some of the lines looked for below come from its construction.
    testing::ScopedEnv env({{"OXLE_NATIVE_RASTER_LOG", "1"}});
    ::testing::internal::CaptureStderr();
    RasterWgpu raster(context());
    int levels = 0;
    raster.uploadCard(7, picture(4, 2, [](int, int) { return gpu::Float4{1, 1, 1, 1}; }), levels);
    const std::vector<std::int32_t> texInfo{0, 3, 2, 0};
    std::vector<std::int32_t> table(3 * 4, 0);
    const std::pair<std::int32_t, std::uint64_t> cards[] = {{0, 7}};
    // Two identical frames: the first has to assemble the store, the second finds it ready, and
    // the log must tell them apart.
    raster.shared(cards, texInfo, table, nullptr, 1, nullptr, 1);
    raster.shared(cards, texInfo, table, nullptr, 1, nullptr, 1);
    const std::string out = ::testing::internal::GetCapturedStderr();
    const gpu::Limits& l = context().device().limits();
    // Shifting by 20 gives whole megabytes, rounded down, so the text matches only if the log
    // rounds in the same way.
    const std::string limits = "[native raster] limits: storage binding " +
                               std::to_string(l.maxStorageBufferBindingSize >> 20) + " MB, buffer " +
                               std::to_string(l.maxBufferSize >> 20) + " MB, storage buffers per stage " +
                               std::to_string(l.maxStorageBuffersPerShaderStage) + "\n";
    EXPECT_NE(out.find(limits), std::string::npos) << out;
    // Only the start of the line is compared, as what follows the colon is not fixed by the test.
    EXPECT_NE(out.find("[native raster] compiled ox3d dof cocmax: "), std::string::npos) << out;
    EXPECT_NE(out.find("[native raster] card 7: 4x2, 3 levels\n"), std::string::npos) << out;
    // Searched as one string, so the two frame lines must be adjacent and in this order, and only
    // the first may mention a rebuild.
    EXPECT_NE(out.find("[native raster] frame uses card 7 (store rebuilt)\n[native raster] frame uses card 7\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace oxle::render
