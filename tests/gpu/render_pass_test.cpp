// The device's instanced-quad render pass: coverage, draw-order blending,
// the depth test with and without writes, discard, load operations, the
// same picture on one thread and on many, and recording errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "gpu/device.h"
#include "support/counting_allocator.h"

namespace oxle::gpu {
namespace {

// One quad per instance: a pixel rectangle at a depth with a premultiplied
// colour; fragments left of `cutX` are discarded.
struct Rect {
    // The shader functions read this struct straight out of the storage buffer, so the C++ layout
    // is the buffer layout. The two pads fill the scalars up to eight floats, which puts the
    // colour at byte 32.
    float x0, y0, x1, y1;
    float depth, cutX, pad0, pad1;
    Float4 color;
};

// Two triangles that share the diagonal from (-1, -1) to (1, 1): those two corners appear in both.
// The sign of each coordinate is all that the vertex function uses.
constexpr float kCorners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};

// Fixture with a device whose errors collect in a list, so that a test can check both that
// something was refused and that nothing else was. The pipelines it builds keep a pointer to the
// fixture and must not run after it is gone.
struct RenderPass : ::testing::Test {
    RenderPass() {
        DeviceDescriptor d;
        // The message arrives as a view; emplace_back builds a string from it, so the text stays
        // readable after the callback returns.
        d.uncapturedError = [this](ErrorType, std::string_view m) { errors.emplace_back(m); };
        device = Instance::create({}).requestAdapter(nullptr).requestDevice(d, nullptr);
        queue = device.getQueue();
    }

    RenderPipeline pipeline(BlendMode blend, bool depth, bool depthWrite,
                            TextureFormat format = TextureFormat::RGBA32Float) {
        RenderPipelineDescriptor p;
        p.colorFormat = format;
        p.label = "test-quads";
        // Width and height are read when the function runs, not when the pipeline is made. A test
        // that wants another size has to set it before it creates targets and draws, or the
        // rectangles would be scaled for the wrong target.
        p.vertex = [this](const DrawGroups& g, std::uint32_t v, std::uint32_t i) {
            const Rect& r = g.group().as<const Rect>(0)[i];
            const float x = kCorners[v][0] < 0 ? r.x0 : r.x1, y = kCorners[v][1] < 0 ? r.y0 : r.y1;
            // Pixels become clip coordinates with y turned over: in a 40 by 30 target x = 20 gives
            // 0, y = 0 gives 1 (the top) and y = 30 gives -1. With w = 1 the depth passes through
            // undivided.
            return Float4{x / float(width) * 2 - 1, 1 - y / float(height) * 2, r.depth, 1};
        };
        p.fragment = [](const DrawGroups& g, const FragmentInput& in, FragmentOutput& out) {
            const Rect& r = g.group().as<const Rect>(0)[in.instance];
            // Returning false discards the fragment, so neither its colour nor its depth is
            // written.
            if (in.x < r.cutX) return false;
            out.color = r.color;
            return true;
        };
        p.blend = blend;
        if (depth) {
            p.depthFormat = TextureFormat::Depth32Float;
            p.depthCompare = CompareFunction::Less;
            p.depthWrite = depthWrite;
        }
        return device.createRenderPipeline(p);
    }

    // Draws the rectangles with the pipeline into `color` (and `depth`),
    // clearing both first when asked.
    void draw(const RenderPipeline& p, const std::vector<Rect>& rects, const Texture& color, const Texture& depth,
              bool clear) {
        // The buffer holds one Rect per instance and is made for this draw alone. Its group index
        // 0 and binding 0 must match what the pipeline's two functions read.
        const Buffer b = device.createBuffer({"rects", rects.size() * sizeof(Rect), BufferUsage::Storage | 8});
        queue.writeBuffer(b, 0, rects.data(), rects.size() * sizeof(Rect));
        const BindGroupEntry entries[] = {bufferEntry(0, b)};
        const BindGroup group = device.createBindGroup({"rects", entries});
        CommandEncoder e = device.createCommandEncoder();
        RenderPassDescriptor d;
        d.color = color;
        d.colorLoad = clear ? LoadOp::Clear : LoadOp::Load;
        // An empty texture here means a pass without a depth attachment; the pipeline must then
        // have been made without depth as well.
        d.depth = depth;
        d.depthLoad = clear ? LoadOp::Clear : LoadOp::Load;
        // The qualified name is needed: inside the fixture plain RenderPass means the fixture
        // itself.
        gpu::RenderPass pass = e.beginRenderPass(d);
        pass.setPipeline(p);
        pass.setBindGroup(0, group);
        pass.draw(kQuadVertices, std::uint32_t(rects.size()));
        pass.end();
        queue.submit(e.finish());
    }

    // Takes the size the fixture has at the time of the call, so colour and depth targets made
    // after one another match unless a test changes the size in between.
    Texture target(TextureFormat f = TextureFormat::RGBA32Float) {
        const std::uint64_t usage = f == TextureFormat::Depth32Float
                                        ? TextureUsage::RenderAttachment | TextureUsage::TextureBinding
                                        : TextureUsage::RenderAttachment | 31;
        return device.createTexture({"target", width, height, f, usage});
    }

    std::uint32_t width = 40, height = 30;
    Device device;
    Queue queue;
    std::vector<std::string> errors;
};

// The cut lies far to the left of any target used here, so nothing is discarded unless a test sets
// cutX itself.
Rect rect(float x0, float y0, float x1, float y1, Float4 color, float depth = 0.5f) {
    return {x0, y0, x1, y1, depth, -1e9f, 0, 0, color};
}

TEST_F(RenderPass, CoversPixelCentresOnceAndBlendsInDrawOrder) {
    const Texture color = target();
    // Half-covering quads: the shared diagonal of a quad's two triangles must
    // not be blended twice, and the second quad goes over the first.
    draw(pipeline(BlendMode::PremultipliedOver, false, false),
         {rect(2, 2, 20.5f, 12.5f, {0.5f, 0, 0, 0.5f}), rect(10, 5, 30, 25, {0, 0, 0.25f, 0.5f})}, color, {}, true);
    // The streamed part is evaluated only when the check fails, which means that the list has a
    // first entry by then.
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The expected coverage is worked out per pixel centre, with the left and top edges
            // inside and the right and bottom edges outside. The centre of pixel 20 is 20.5,
            // exactly on the first quad's right edge, so that pixel is not covered while pixel 19
            // is.
            const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
            const bool a = cx >= 2 && cx < 20.5f && cy >= 2 && cy < 12.5f,
                       b = cx >= 10 && cx < 30 && cy >= 5 && cy < 25;
            Float4 want{};
            if (a) want = {0.5f, 0, 0, 0.5f};
            // Source plus destination times one minus the source alpha. Where both quads lie the
            // result is {0.25, 0, 0.25, 0.75}. All of these are exact in binary, which is why the
            // comparison below needs no tolerance.
            if (b) want = Float4{0, 0, 0.25f, 0.5f} + want * 0.5f;
            ASSERT_EQ(color.load(x, y), want) << x << ", " << y;
        }
    }
}

TEST_F(RenderPass, DepthLessKeepsTheNearerAndTheEarlierAtATie) {
    const Texture color = target(), depth = target(TextureFormat::Depth32Float);
    const Float4 red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    draw(pipeline(BlendMode::Replace, true, true),
         {rect(0, 0, 20, 30, red, 0.3f), rect(0, 0, 40, 30, green, 0.6f), rect(0, 0, 10, 30, blue, 0.3f)}, color, depth,
         true);
    EXPECT_EQ(color.load(5, 5), red);     // the tie at 0.3: the earlier stays
    EXPECT_EQ(color.load(15, 5), red);    // the farther green is hidden
    EXPECT_EQ(color.load(30, 5), green);  // nothing nearer there
    EXPECT_EQ(depth.load(30, 5).x, 0.6f);
    // A pass without depth writes tests against the stored depth but leaves it.
    draw(pipeline(BlendMode::Replace, true, false), {rect(0, 0, 40, 30, blue, 0.4f)}, color, depth, false);
    // Blue at 0.4 loses to the stored 0.3 here but passes against the 0.6 at x = 30.
    EXPECT_EQ(color.load(5, 5), red);
    EXPECT_EQ(color.load(30, 5), blue);
    EXPECT_EQ(depth.load(30, 5).x, 0.6f);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RenderPass, DiscardAndLoadOperations) {
    const Texture color = target();
    // Written directly into the texture before the pass, so the pixel survives only if the pass
    // loads the old contents and the quad discards there.
    color.store(1, 1, {0.25f, 0.25f, 0.25f, 1});
    Rect r = rect(0, 0, 40, 30, {0, 1, 0, 1});
    r.cutX = 20;
    draw(pipeline(BlendMode::Replace, false, false), {r}, color, {}, false);
    EXPECT_EQ(color.load(1, 1), (Float4{0.25f, 0.25f, 0.25f, 1}));  // loaded and discarded over
    EXPECT_EQ(color.load(25, 1), (Float4{0, 1, 0, 1}));
    draw(pipeline(BlendMode::Replace, false, false), {r}, color, {}, true);
    EXPECT_EQ(color.load(1, 1), Float4{});  // cleared to transparent
}

TEST_F(RenderPass, ManyThreadsDrawWhatOneThreadDraws) {
    width = 300;
    height = 200;
    std::vector<Rect> rects;
    std::uint32_t h = 12345;
    const auto next = [&] {
        // A fixed seed and unsigned arithmetic that wraps modulo 2^32 give the same sequence on
        // every run. The shift keeps the upper 24 bits, which a float holds exactly, so the result
        // is at least 0 and stays below 1.
        h = h * 1664525u + 1013904223u;
        return float(h >> 8) / float(1 << 24);
    };
    for (int i = 0; i < 40000; ++i) {  // more than one batch of instances
        // Positions start at -10 and reach past the right and bottom edges, so some quads are
        // clipped or miss the target altogether.
        const float x = next() * 320 - 10, y = next() * 220 - 10, s = 1 + next() * 12;
        // Halving the whole colour gives alpha 0.5 with no channel above it, a valid premultiplied
        // colour. As the quads are translucent, two overlapping ones blended in the wrong order
        // would change the picture.
        rects.push_back(rect(x, y, x + s, y + s, Float4{next(), next(), next(), 1} * 0.5f, next()));
    }
    const RenderPipeline p = pipeline(BlendMode::PremultipliedOver, true, true, TextureFormat::RGBA16Float);
    const Texture many = target(TextureFormat::RGBA16Float), manyDepth = target(TextureFormat::Depth32Float);
    const Texture one = target(TextureFormat::RGBA16Float), oneDepth = target(TextureFormat::Depth32Float);
    draw(p, rects, many, manyDepth, true);
    {
        // The scope object lives until the closing brace, so it covers the second draw and not the
        // first.
        base::SerialScope serial;
        draw(p, rects, one, oneDepth, true);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        // Comparing bytes is stricter than comparing colours, as even a differing sign of zero
        // would show. One pitch serves both textures because they have the same size and format.
        ASSERT_EQ(0, std::memcmp(many.row<std::byte>(y), one.row<std::byte>(y), many.rowPitch())) << y;
        ASSERT_EQ(0, std::memcmp(manyDepth.row<std::byte>(y), oneDepth.row<std::byte>(y), manyDepth.rowPitch()));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(RenderPass, WarmDrawsAllocateNothing) {
    std::vector<Rect> rects;
    // The quads stay inside the 40 by 30 target: the largest left edge is 36, plus 4 makes 40, and
    // the largest top edge is 22, plus 3 makes 25.
    for (int i = 0; i < 20000; ++i)
        rects.push_back(
            rect(float(i % 37), float(i % 23), float(i % 37) + 4, float(i % 23) + 3, {0.1f, 0.1f, 0.1f, 0.1f}));
    const Buffer b = device.createBuffer({"rects", rects.size() * sizeof(Rect), BufferUsage::Storage | 8});
    queue.writeBuffer(b, 0, rects.data(), rects.size() * sizeof(Rect));
    const BindGroupEntry entries[] = {bufferEntry(0, b)};
    const BindGroup group = device.createBindGroup({"rects", entries});
    // All quads share depth 0.5. With depth writes on, the strict Less would turn away each later
    // quad where it overlaps an earlier one.
    const RenderPipeline p = pipeline(BlendMode::PremultipliedOver, true, false);
    const Texture color = target(), depth = target(TextureFormat::Depth32Float);
    RenderPassDescriptor d;
    d.color = color;
    d.depth = depth;
    const auto frame = [&] {
        CommandEncoder e = device.createCommandEncoder();
        gpu::RenderPass pass = e.beginRenderPass(d);
        pass.setPipeline(p);
        pass.setBindGroup(0, group);
        pass.draw(kQuadVertices, std::uint32_t(rects.size()));
        pass.end();
        queue.submit(e.finish());
    };
    for (int i = 0; i < 3; ++i) frame();
    const long before = oxle::testing::allocationCount();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(oxle::testing::allocationCount() - before, 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RenderPass, RefusesWhatItCannotDraw) {
    RenderPipelineDescriptor none;
    none.label = "no-functions";
    EXPECT_FALSE(device.createRenderPipeline(none));
    // Each refusal must add exactly one message, so the expected count climbs from 1 to 3 through
    // this test. These checks are fatal because the lines after them index the list.
    ASSERT_EQ(errors.size(), 1u);

    const Texture color = target();
    const Texture smallDepth =
        device.createTexture({"depth", 4, 4, TextureFormat::Depth32Float, TextureUsage::RenderAttachment});
    CommandEncoder e = device.createCommandEncoder();
    RenderPassDescriptor d;
    d.color = color;
    d.depth = smallDepth;
    gpu::RenderPass pass = e.beginRenderPass(d);
    pass.end();
    queue.submit(e.finish());
    // Read only after the submit, so the count includes whatever ending the pass, finishing and
    // submitting might report for the refused pass.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("size"), std::string::npos) << errors[1];

    CommandEncoder e2 = device.createCommandEncoder();
    RenderPassDescriptor plain;
    plain.color = color;
    gpu::RenderPass pass2 = e2.beginRenderPass(plain);
    pass2.setPipeline(pipeline(BlendMode::Replace, false, false));
    // Three vertices make one triangle, not the two triangles of a quad.
    pass2.draw(3, 1);
    pass2.end();
    queue.submit(e2.finish());
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[2].find("six vertices"), std::string::npos) << errors[2];
}

}  // namespace
}  // namespace oxle::gpu
