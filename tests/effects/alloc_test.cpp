// Counts heap allocations: a warm texture pool hands out its textures, and
// the effect kernels run their dispatches, without allocating.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "effects/fast_box_blur.h"
#include "effects/gaussian_blur.h"
#include "effects/glow.h"
#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/texture_pool.h"
#include "effects_fixture.h"
#include "support/counting_allocator.h"

namespace oxle::effects {
namespace {

using oxle::testing::allocationCount;
using testing::testContext;

// Heap allocations of ten frames after three warm-up frames.
template <class F>
long allocationsOfWarmFrames(F&& frame) {
    // The first frames take the allocations that happen once, on first use. If something still
    // grew after the third frame, it would show up in the result.
    for (int i = 0; i < 3; ++i) frame();
    // The counter keeps running across tests, so only the difference between two readings means
    // anything.
    const long before = allocationCount();
    for (int i = 0; i < 10; ++i) frame();
    return allocationCount() - before;
}

// The counter itself: std::stable_sort takes its buffer with the nothrow
// new, which must be counted and freed by the same allocator.
TEST(EffectAllocations, NothrowAllocationsAreCountedAndFreedAlike) {
    // The multiplier scatters the values, starting 0, 919, 838, 757, so the sort has real work to
    // do while the input stays the same on every run.
    std::vector<int> values(4096);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>((i * 7919) % 1000);
    long counted = 0;
    {
        // The counting object lives only in this block, and its count is read right after the
        // sort, so neither the vector's own allocation nor the checks below are included.
        oxle::testing::ThreadAllocations allocations;
        std::stable_sort(values.begin(), values.end());
        counted = allocations.count();
    }
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // How many buffers the sort asks for is up to the standard library, so the test demands at
    // least one and no exact number.
    EXPECT_GE(counted, 1);
}

TEST(EffectAllocations, WarmPoolAllocatesNothing) {
    TexturePool pool(testContext());
    // These rounds fill the pool. The slots and sizes must equal those in the measured loop,
    // because a different size would call for a new texture there.
    for (int i = 0; i < 2; ++i) {
        pool.get(0, 64, 32);
        pool.get(3, 16, 16);
    }
    const long before = allocationCount();
    for (int i = 0; i < 50; ++i) {
        pool.get(0, 64, 32);
        pool.get(3, 16, 16);
        // Releasing runs inside the measured loop on purpose of the check: the two textures in use
        // must survive it, or the next round would have to make them again and the count would
        // rise.
        pool.releaseUnusedSince(0);
    }
    EXPECT_EQ(allocationCount() - before, 0);
}

// The kernels through the device with bind groups and records made once.
TEST(EffectAllocations, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    const DisplayConvert convert(ctx);  // registers "display-convert"
    Registry registry(ctx);
    {
        // Encoding one mix makes the kernel's name known to the device, which the pipeline created
        // further down relies on. One texel is enough, as the result is never read.
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        const gpu::Texture one = gpu::createWorkTexture(ctx, 1, 1, "one");
        registry.encodeMix(e, {}, one, one, one, {});  // registers "effect-mix"
        ctx.queue().submit(e.finish());
    }
    // Two channels grow with x and y, so a texel read from the wrong place gives a different
    // colour in the check at the end.
    const gpu::Texture a = testing::filledTexture(300, 170, [](int x, int y) {
        return gpu::Float4{0.5f, float(x) / 300, float(y) / 170, 0.7f};
    });
    const gpu::Texture b = gpu::createWorkTexture(ctx, 300, 170, "b");
    const gpu::Texture c = gpu::createWorkTexture(ctx, 300, 170, "c");
    const DisplayConvertParams dp{1, 1, 0, 0, {5, 5, 100, 100}};
    const MixParams mp{0.5f, 1, 0, 1};
    // The buffer sizes are written as numbers, so they must grow with the records: 32 bytes for
    // the conversion record and 16 for the mix record, whose four fields take four bytes each.
    const gpu::Buffer dpb =
        ctx.device().createBuffer({"dp", 32, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    const gpu::Buffer mpb =
        ctx.device().createBuffer({"mp", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    ctx.queue().writeBuffer(dpb, 0, &dp, sizeof dp);
    ctx.queue().writeBuffer(mpb, 0, &mp, sizeof mp);
    const gpu::ComputePipeline convertPipe = ctx.device().createComputePipeline({"dc", "display-convert"});
    const gpu::ComputePipeline mixPipe = ctx.device().createComputePipeline({"mix", "effect-mix"});
    // Stops the test here, since the dispatches below need both pipelines.
    ASSERT_TRUE(convertPipe.valid());
    ASSERT_TRUE(mixPipe.valid());
    const gpu::BindGroupEntry ce[] = {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, dpb)};
    // The mix reads texture b, which the conversion has just written, and takes the source texture
    // twice, at bindings 0 and 2. Its result goes to a texture of its own, so b still holds the
    // converted image when it is checked.
    const gpu::BindGroupEntry me[] = {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::textureEntry(2, a),
                                      gpu::textureEntry(3, c), gpu::bufferEntry(4, mpb)};
    const gpu::BindGroup cg = ctx.device().createBindGroup({"dc", ce});
    const gpu::BindGroup mg = ctx.device().createBindGroup({"mix", me});
    // Pipelines, bind groups and buffers are made outside this lambda. What remains is encoding,
    // dispatching and submitting, and that is the work that must not allocate.
    auto frame = [&] {
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = e.beginComputePass();
        pass.setPipeline(convertPipe);
        pass.setBindGroup(0, cg);
        // The counts are the texture size divided by 16 and rounded up: 300 / 16 = 18.75 gives 19
        // and 170 / 16 = 10.6 gives 11.
        pass.dispatchWorkgroups(19, 11);
        pass.setPipeline(mixPipe);
        pass.setBindGroup(0, mg);
        pass.dispatchWorkgroups(19, 11);
        pass.end();
        ctx.queue().submit(e.finish());
    };
    EXPECT_EQ(allocationsOfWarmFrames(frame), 0);
    // The image is turned upside down, so source row 5 of 170 lands in row 169 - 5 = 164. The
    // check also proves that the dispatches did run and did not merely avoid allocating.
    EXPECT_EQ(b.load(5, 164), convertTexel(1, a.load(5, 5)));  // flipped, inside the kept rectangle
}

// The blur kernels with their records made once: the Gaussian row pass (its
// workgroup memory is a local array), the fill and a vertical Fast Box pass.
TEST(EffectAllocations, WarmBlurKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    // Both objects are made for the kernels they register and are not called afterwards; the
    // pipelines below find the kernels by name.
    const auto blur = makeGaussianBlur(ctx);  // registers the Gaussian kernels
    const auto box = makeFastBoxBlur(ctx);    // and the box kernel
    const gpu::Texture a = testing::filledTexture(300, 170, [](int x, int y) {
        return gpu::Float4{0.5f, float(x) / 300, float(y) / 170, 0.7f};
    });
    const gpu::Texture b = gpu::createWorkTexture(ctx, 300, 170, "b");
    const gpu::Texture c = gpu::createWorkTexture(ctx, 300, 170, "c");
    GaussianParams gp;
    gp.radius = 9;
    gp.step = 2;
    gp.origin = -2;
    gp.cols = 300;
    const BlurFillParams fp{2, 1, 1, 0};
    const BoxParams bp{3.5f, 0, 1, 0};
    // A radius of 9 needs 2 * 9 + 1 = 19 taps. Equal weights of 1/19 add up to 1, so the blur
    // keeps the overall brightness. Changing the radius means changing this count too.
    const std::vector<float> weights(19, 1.0f / 19);
    // Makes a buffer and fills it at once. CopyDst is added to every usage because the write needs
    // it.
    const auto buffer = [&](const void* data, std::uint64_t size, std::uint64_t usage) {
        const gpu::Buffer buf = ctx.device().createBuffer({"record", size, usage | gpu::BufferUsage::CopyDst});
        ctx.queue().writeBuffer(buf, 0, data, size);
        return buf;
    };
    const gpu::Buffer gpb = buffer(&gp, sizeof gp, gpu::BufferUsage::Uniform);
    const gpu::Buffer fpb = buffer(&fp, sizeof fp, gpu::BufferUsage::Uniform);
    const gpu::Buffer bpb = buffer(&bp, sizeof bp, gpu::BufferUsage::Uniform);
    // The size is in bytes: 19 floats of 4 bytes make 76.
    const gpu::Buffer wb = buffer(weights.data(), weights.size() * 4, gpu::BufferUsage::Storage);
    const gpu::ComputePipeline gaussPipe = ctx.device().createComputePipeline({"g", "blur-gaussian"});
    const gpu::ComputePipeline fillPipe = ctx.device().createComputePipeline({"f", "blur-fill"});
    const gpu::ComputePipeline boxPipe = ctx.device().createComputePipeline({"b", "blur-box"});
    ASSERT_TRUE(gaussPipe.valid() && fillPipe.valid() && boxPipe.valid());
    const gpu::BindGroupEntry ge[] = {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, gpb),
                                      gpu::bufferEntry(3, wb)};
    // The fill reads what the Gaussian pass wrote to b, so the Gaussian dispatch has to come first
    // in the pass.
    const gpu::BindGroupEntry fe[] = {gpu::textureEntry(0, b), gpu::textureEntry(1, c), gpu::bufferEntry(2, fpb)};
    const gpu::BindGroupEntry be[] = {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::bufferEntry(2, bpb)};
    const gpu::BindGroup gg = ctx.device().createBindGroup({"g", ge});
    const gpu::BindGroup fg = ctx.device().createBindGroup({"f", fe});
    const gpu::BindGroup bg = ctx.device().createBindGroup({"b", be});
    auto frame = [&] {
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = e.beginComputePass();
        pass.setPipeline(gaussPipe);
        pass.setBindGroup(0, gg);
        // The group counts depend on the kernel. The row pass gets 170 in the second count, one
        // for each texel row; the fill gets 300 x 170 divided by 16 and rounded up; the vertical
        // box pass gets a single group down, as it runs along whole columns.
        pass.dispatchWorkgroups(2, 170);
        pass.setPipeline(fillPipe);
        pass.setBindGroup(0, fg);
        pass.dispatchWorkgroups(19, 11);
        pass.setPipeline(boxPipe);
        pass.setBindGroup(0, bg);
        pass.dispatchWorkgroups(5, 1);
        pass.end();
        ctx.queue().submit(e.finish());
    };
    EXPECT_EQ(allocationsOfWarmFrames(frame), 0);
    // The box pass writes c last, over the fill's result, so this reads the box blur. The source
    // alpha is 0.7 everywhere and (100, 100) is far from the edges, so averaging must leave it
    // near 0.7.
    EXPECT_GT(c.load(100, 100).w, 0.6f);
}

// The glow's kernels with their records made once: both blur passes, a
// combine from a smaller level, the reduction, the extraction, the
// composite and the dither, and the fused blur-and-screen, blur pair and
// composite.
TEST(EffectAllocations, WarmGlowKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    const Glow glow(ctx);  // registers the glow kernels
    const gpu::Texture a = testing::filledTexture(300, 170, [](int x, int y) {
        return gpu::Float4{0.5f, float(x) / 300, float(y) / 170, 0.7f};
    });
    const gpu::Texture b = gpu::createWorkTexture(ctx, 300, 170, "b");
    const gpu::Texture c = gpu::createWorkTexture(ctx, 300, 170, "c");
    const gpu::Texture d = gpu::createWorkTexture(ctx, 300, 170, "d");
    // Half of 300 x 170 in each direction, the target of the reduction and the smaller level that
    // the combine reads.
    const gpu::Texture small = gpu::createWorkTexture(ctx, 150, 85, "small");
    const auto buffer = [&](const void* data, std::uint64_t size, std::uint64_t usage) {
        const gpu::Buffer buf = ctx.device().createBuffer({"record", size, usage | gpu::BufferUsage::CopyDst});
        ctx.queue().writeBuffer(buf, 0, data, size);
        return buf;
    };
    // One record serves the extraction, both composites and the dither, so its size has to match
    // the textures bound to them.
    Glow::Params params;
    params.W = 300;
    params.H = 170;
    params.deband = 1;
    params.shadowOn = 1;
    params.debandAmp = 0.03f;
    std::vector<float> weights;
    // This must run before the weight buffer is made, because that buffer takes its size from the
    // filled vector. The same 12 and 13 are passed to the blur passes below, and they have to
    // agree with the weights.
    Glow::tapWeights(12, 13, weights);
    const Glow::Pass horizontal = Glow::passUniform(13, 1, 0, 12, {0, 0, 0, 0});
    const Glow::Pass vertical = Glow::passUniform(13, 0, 0, 12, {0, 0, 0, 0});
    const Glow::Pass smaller = Glow::passUniform(2, 0, 2, 0, {1, 1, 1, 1});
    const gpu::Buffer pb = buffer(&params, sizeof params, gpu::BufferUsage::Uniform);
    const gpu::Buffer hb = buffer(&horizontal, sizeof horizontal, gpu::BufferUsage::Uniform);
    const gpu::Buffer vb = buffer(&vertical, sizeof vertical, gpu::BufferUsage::Uniform);
    const gpu::Buffer sb = buffer(&smaller, sizeof smaller, gpu::BufferUsage::Uniform);
    // The transposed passes use the same weights as the plain ones and differ in the second and
    // third arguments, so they can share one weight buffer.
    const Glow::Pass transposedIn = Glow::passUniform(13, 3, 1, 12, {0, 0, 0, 0});
    const gpu::Buffer tb = buffer(&transposedIn, sizeof transposedIn, gpu::BufferUsage::Uniform);
    const Glow::Pass transposedOut = Glow::passUniform(13, 2, 2, 12, {0, 0, 0, 0});
    const gpu::Buffer ob = buffer(&transposedOut, sizeof transposedOut, gpu::BufferUsage::Uniform);
    const gpu::Buffer wb = buffer(weights.data(), weights.size() * 4, gpu::BufferUsage::Storage);
    const std::uint32_t zero[2] = {0, 0};
    const gpu::Buffer gb = buffer(zero, sizeof zero, gpu::BufferUsage::Storage);  // the blurs' workgroup counters
    // The label serves both as the name of the registered kernel and as the debug label, so it
    // must match the registration exactly. x and y are the workgroup counts of the dispatch.
    struct Step {
        const char* label;
        std::vector<gpu::BindGroupEntry> entries;
        std::uint32_t x, y;
    };
    // The steps run in this order within each frame, and later ones read textures that earlier
    // ones wrote: the reduction fills the small level before the combine reads it, and the row
    // blur fills c before the column blur reads it. The small level takes 10 x 6 groups, as 150 /
    // 16 and 85 / 16 round up to those. The screened column pass swaps the usual 19 x 11 to 11 x
    // 19, since its temporary is transposed.
    const std::vector<Step> steps = {
        {"glow-extract",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, a), gpu::textureEntry(2, b), gpu::bufferEntry(3, pb),
          gpu::bufferEntry(4, vb)},
         19,
         11},
        {"glow-down", {gpu::textureEntry(0, b), gpu::textureEntry(1, small)}, 10, 6},
        {"glow-blur",
         {gpu::textureEntry(0, b), gpu::textureEntry(1, c), gpu::bufferEntry(2, hb), gpu::bufferEntry(3, wb),
          gpu::bufferEntry(4, gb)},
         19,
         11},
        {"glow-blur",
         {gpu::textureEntry(0, c), gpu::textureEntry(1, b), gpu::bufferEntry(2, vb), gpu::bufferEntry(3, wb),
          gpu::bufferEntry(4, gb)},
         19,
         11},
        {"glow-combine",
         {gpu::textureEntry(0, b), gpu::textureEntry(1, small), gpu::textureEntry(2, c), gpu::bufferEntry(3, sb)},
         19,
         11},
        {"glow-comp",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::textureEntry(2, b), gpu::textureEntry(3, b),
          gpu::textureEntry(4, c), gpu::bufferEntry(5, pb)},
         19,
         11},
        {"glow-deband",
         {gpu::textureEntry(0, b), gpu::textureEntry(1, c), gpu::textureEntry(2, a), gpu::bufferEntry(3, pb)},
         19,
         11},
        // The column pass from a transposed temporary, screened onto a sum,
        // and the composite with the first level's screen folded in.
        {"glow-blur-screen",
         {gpu::textureEntry(0, c), gpu::textureEntry(1, a), gpu::textureEntry(2, b), gpu::bufferEntry(3, tb),
          gpu::bufferEntry(4, wb), gpu::bufferEntry(5, gb)},
         11,
         19},
        {"glow-comp-up",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::textureEntry(2, small), gpu::textureEntry(3, b),
          gpu::textureEntry(4, b), gpu::textureEntry(5, c), gpu::bufferEntry(6, pb)},
         19,
         11},
        // A blur's column pass screened onto a sum beside the next blur's
        // row pass into a second temporary.
        {"glow-blur-pair",
         {gpu::textureEntry(0, c), gpu::textureEntry(1, a), gpu::textureEntry(2, b), gpu::bufferEntry(3, tb),
          gpu::bufferEntry(4, wb), gpu::textureEntry(5, a), gpu::textureEntry(6, d), gpu::bufferEntry(7, ob),
          gpu::bufferEntry(8, wb), gpu::bufferEntry(9, gb)},
         11,
         30},
    };
    std::vector<gpu::ComputePipeline> pipes;
    std::vector<gpu::BindGroup> groups;
    // Pipelines and groups are stored in the order of the steps, so one index selects all three in
    // the frame. The label in the assertion names the kernel that failed to build.
    for (const Step& step : steps) {
        pipes.push_back(ctx.device().createComputePipeline({step.label, step.label}));
        ASSERT_TRUE(pipes.back().valid()) << step.label;
        groups.push_back(ctx.device().createBindGroup({step.label, step.entries}));
    }
    auto frame = [&] {
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = e.beginComputePass();
        // Walking ready-made vectors by index needs no memory of its own, so any allocation
        // counted here comes from the encoder, the pass, the queue or a kernel.
        for (std::size_t i = 0; i < steps.size(); ++i) {
            pass.setPipeline(pipes[i]);
            pass.setBindGroup(0, groups[i]);
            pass.dispatchWorkgroups(steps[i].x, steps[i].y);
        }
        pass.end();
        ctx.queue().submit(e.finish());
    };
    EXPECT_EQ(allocationsOfWarmFrames(frame), 0);
}

}  // namespace
}  // namespace oxle::effects
