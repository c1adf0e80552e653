// OpenFX plug-ins rendered as picture effects: the CPU path's memory layout
// and result, padding, the content rectangle and render window, frames of
// other times, failing actions, idle release, and the zero-copy stand-in.
#include "ofx/effect_adapter.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/effects_fixture.h"
#include "effects/test_pictures.h"
#include "ofx/loading.h"
#include "platform/call_watch.h"
#include "plugin_files.h"

namespace oxle::ofx {
namespace {

using effects::testing::expectNear;
using effects::testing::filledTexture;
using effects::testing::readTexels;
using effects::testing::testContext;
using effects::testing::Texels;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Filled in by the plug-in and read here through a cast, so the order and size of the fields must
// match the structure the plug-in exports.
struct RenderSeen {
    int rowBytes = 0;
    int sourceBounds[4] = {0, 0, 0, 0};
    int outputBounds[4] = {0, 0, 0, 0};
    float first[4] = {0, 0, 0, 0};
    int metalEnabled = -1;
    // Corners x1, y1, x2, y2, not a position with a width and height.
    int window[4] = {0, 0, 0, 0};
    int fetched = 0;
    void* fetchedData[2] = {nullptr, nullptr};
};

// A fresh bundle of the render plug-ins; index 0 inverts, 1 copies.
struct RenderPlugin {
    // Tests compare absolute call counts, so each RenderPlugin needs counters that no other test
    // has advanced.
    std::string path = freshBundle(OFX_RENDER_PLUGIN);

    PluginInfo info(int index, bool metal = false, bool temporal = false) const {
        PluginInfo p;
        p.binary = path;
        p.index = index;
        p.id = index == 0 ? "com.test.render.invert" : "com.test.render.actions";
        p.metal = metal;
        p.temporal = temporal;
        return p;
    }
    // RTLD_NOLOAD finds the library only if an effect has already loaded it, so the result is null
    // before that. The dlclose gives back just the reference taken here; the pointer stays good
    // while something else keeps the library loaded.
    void* symbol(const char* name) const {
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        void* found = library ? ::dlsym(library, name) : nullptr;
        if (library) ::dlclose(library);
        return found;
    }
    // Call this only once an effect has loaded the plug-in, because the pointer is dereferenced
    // without a null check.
    RenderSeen& seen() const { return *static_cast<RenderSeen*>(symbol("ofx_render_seen")); }
    // Gives -1 when the library or its counter is not there, which no expected count can equal by
    // accident.
    int count(const char* action) const {
        auto counter = reinterpret_cast<int (*)(const char*)>(symbol("ofx_render_count"));
        return counter ? counter(action) : -1;
    }
};

// Temporal offsets are kept per effect id, so tests that look at them pass an id of their own
// instead of the shared 7.
core::SceneEffect sceneEffect(double w, double h, std::uint64_t id = 7) {
    core::SceneEffect e;
    e.id.value = id;
    e.effect = "ofx.test";
    e.frameRate = 25;
    e.layerTime = 0.4;  // frame 10
    e.layerSize = {w, h};
    return e;
}

gpu::Texture fixture(int w = 8, int h = 6) {
    return filledTexture(w, h, [&](int x, int y) {
        const float a = x < w / 2 ? 1.0f : 0.5f;
        return gpu::Float4{a * float(x) / float(w), a * float(y) / float(h), a * 0.25f, a};
    });
}

// Encodes one frame into a target the size of the source, submits it and reads it back, so plug-in
// counters and seen values are current when it returns.
Texels renderThrough(effects::Effect& fx, const core::SceneEffect& e, const gpu::Texture& source,
                     const effects::InputMap& inputs = {}, double scale = 1) {
    gpu::Context& ctx = testContext();
    // Filled with 9, a value the test pictures do not contain, so a texel the effect left
    // unwritten cannot pass for a result.
    const gpu::Texture out =
        filledTexture(static_cast<int>(source.width()), static_cast<int>(source.height()), [](int, int) {
            return gpu::Float4{9, 9, 9, 9};
        });
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx.encode(enc, e, scale, source, out, inputs);
    ctx.queue().submit(enc.finish());
    return readTexels(out);
}

// Tolerance 0: a picture that is passed through must be an exact copy, which also tells it apart
// from one that went through the plug-in and its conversions.
void expectSame(const Texels& got, const Texels& wanted) {
    ASSERT_EQ(got.px.size(), wanted.px.size());
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) expectNear(got.at(x, y), wanted.at(x, y), 0);
}

TEST(OfxEffectAdapter, InvertsInDisplayEncodedPackedRowsFromTheBottomAndTheMetalTwinMatches) {
    const RenderPlugin plugin;
    const gpu::Texture source = fixture();
    const Texels in = readTexels(source);
    // Asking for Metal must change nothing here: the second round expects the same pixels, the
    // same layout and metalEnabled still 0.
    for (const bool metal : {false, true}) {
        SCOPED_TRACE(metal);
        const auto fx = makeOfxEffect(testContext(), plugin.info(0, metal));
        const Texels out = renderThrough(*fx, sceneEffect(8, 6), source);
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x) {
                // The expected value is worked out as the plug-in sees it: convert to display
                // encoding, subtract each colour from alpha, convert back. With premultiplied
                // colour an opaque texel becomes 1 - c, and one with alpha 0.5 becomes 0.5 - c.
                const gpu::Float4 e = effects::convertTexel(0, in.at(x, y));
                const gpu::Float4 inverted{e.w - e.x, e.w - e.y, e.w - e.z, e.w};
                expectNear(out.at(x, y), effects::convertTexel(2, inverted), 1e-4f);
            }
        const RenderSeen& seen = plugin.seen();
        // Eight pixels of four 4-byte floats, 128 bytes, with no gap between rows.
        EXPECT_EQ(seen.rowBytes, 8 * 16);
        const int whole[4] = {0, 0, 8, 6};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(seen.sourceBounds[i], whole[i]);
        // Texture rows count from the top and the plug-in's from the bottom, so the first pixel it
        // sees is texture row 5 of the 6.
        const gpu::Float4 bottomLeft = effects::convertTexel(0, in.at(0, 5));
        expectNear({seen.first[0], seen.first[1], seen.first[2], seen.first[3]}, bottomLeft, 1e-5f);
        EXPECT_EQ(seen.metalEnabled, 0);
    }
    // Both effects created their instance once and destroyed it with the effect.
    EXPECT_EQ(plugin.count("OfxActionCreateInstance"), 2);
    // Each effect is gone at the end of its loop round, so this count also relies on the library
    // staying loaded after them; otherwise it would be -1.
    EXPECT_EQ(plugin.count("OfxActionDestroyInstance"), 2);
}

TEST(OfxEffectAdapter, AnInvertedPictureToLookAt) {
    const RenderPlugin plugin;
    const auto fx = makeOfxEffect(testContext(), plugin.info(0));
    const gpu::Texture source = fixture(160, 90);
    const gpu::Texture out = gpu::createWorkTexture(testContext(), 160, 90, "out");
    gpu::CommandEncoder enc = testContext().device().createCommandEncoder();
    fx->encode(enc, sceneEffect(160, 90), 1, source, out, {});
    testContext().queue().submit(enc.finish());
    // This texel is opaque with red and green 0, so inverting gives 1 for both.
    const gpu::Float4 c = readTexels(out).at(0, 0);  // top left: red 0, green 0 inverted
    EXPECT_GT(c.x, 0.99f);
    EXPECT_GT(c.y, 0.99f);
    effects::testing::writeTestPicture(source, "ofx_invert_source");
    effects::testing::writeTestPicture(out, "ofx_invert_result");
}

TEST(OfxEffectAdapter, PaddingComesFromTheRegionOfDefinition) {
    const RenderPlugin plugin;
    const auto fx = makeOfxEffect(testContext(), plugin.info(1));
    // The region is in layer units and the expected padding in scaled pixels.
    struct Case {
        const char* rod;
        double w, h, scale;
        int padding;
    };
    // Padding is the largest overhang on any side, times the scale. In the first case the region
    // passes the 40 by 20 layer by 10 left, 5 below and 20 right, so 20 * 0.5 = 10. The second
    // overhangs by 5000 and is capped at 2048. A string without four numbers gives 0, and a side
    // that is infinite or NaN adds nothing while the others still count: the last case keeps its 3
    // from below.
    for (const Case c :
         {Case{"-10,-5,60,20", 40, 20, 0.5, 10}, Case{"0,0,5040,20", 40, 20, 1, 2048}, Case{"14", 40, 20, 1, 0},
          Case{"0,0,inf,20", 40, 20, 1, 0}, Case{"nan,-3,40,20", 40, 20, 1, 3}}) {
        SCOPED_TRACE(c.rod);
        const testing::ScopedEnv env{{"OFX_RENDER_ROD", c.rod}};
        EXPECT_EQ(fx->padding(sceneEffect(c.w, c.h), c.scale), c.padding);
    }
    EXPECT_EQ(detail::paddingFromRegion(kNan, kNan, kNan, kNan, 10, 10, 1), 0);
}

TEST(OfxEffectAdapter, ContentRectangleAndRenderWindow) {
    // The content is centred, and odd leftovers are split unevenly: 61 spare columns become 30
    // before and 31 after, 31 spare rows become 16 before and 15 after.
    const effects::PixelRect content = detail::contentRect(101, 51, 40, 20);
    EXPECT_EQ(content.x, 30);
    EXPECT_EQ(content.y, 16);
    EXPECT_EQ(content.width, 40);
    EXPECT_EQ(content.height, 20);
    struct Case {
        // The region is given as two corners, while the two rectangles below hold a position and a
        // size.
        double region[4];
        effects::PixelRect content;
        effects::PixelRect window;
    };
    const effects::PixelRect inside{5, 5, 20, 20};
    // The window grows outwards to whole pixels, but ignores tiny excess: x runs from 10.4 to
    // 50.0000005 and becomes 10 to 50, width 40; y runs from 5.0000005 to 30.9 and becomes 5 to
    // 31, height 26. A region wholly outside the 200 by 100 picture falls back to the content
    // rectangle, or to the whole picture if that is empty. A NaN corner gives the whole picture
    // even though there is content.
    for (const Case& c :
         {Case{{10.4, 5.0000005, 50.0000005, 30.9}, inside, {10, 5, 40, 26}},
          Case{{300, 300, 400, 400}, inside, inside}, Case{{300, 300, 400, 400}, {0, 0, 0, 0}, {0, 0, 200, 100}},
          Case{{0, 0, kNan, 4}, inside, {0, 0, 200, 100}}}) {
        const effects::PixelRect w = detail::renderWindowFor(c.region, 1, 200, 100, c.content);
        EXPECT_EQ(w.x, c.window.x);
        EXPECT_EQ(w.y, c.window.y);
        EXPECT_EQ(w.width, c.window.width);
        EXPECT_EQ(w.height, c.window.height);
    }
}

TEST(OfxEffectAdapter, TheRenderWindowIsSentAsCornersAndOnlyItIsWritten) {
    const RenderPlugin plugin;
    const auto fx = makeOfxEffect(testContext(), plugin.info(1));
    const testing::ScopedEnv env{{"OFX_RENDER_ROD", "10,20,110,70"}};
    // A flat colour, so that the window's edges are the only change across the output.
    const gpu::Texture source = filledTexture(200, 100, [](int, int) { return gpu::Float4{0.5f, 0.5f, 0.5f, 1}; });
    const Texels out = renderThrough(*fx, sceneEffect(200, 100), source);
    const int sent[4] = {10, 20, 110, 70};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plugin.seen().window[i], sent[i]);
    // Rows count from the bottom: window row 20 is texture row 79.
    expectNear(out.at(10, 79), {0.5f, 0.5f, 0.5f, 1}, 1e-4f);
    // The opposite corner: the window ends before column 110 and row 70, so its last pixel is
    // column 109, row 69, which is texture row 99 - 69 = 30.
    expectNear(out.at(109, 30), {0.5f, 0.5f, 0.5f, 1}, 1e-4f);
    // Just outside the window the output is transparent, neither the 9 it was filled with nor the
    // source.
    expectNear(out.at(9, 79), {0, 0, 0, 0}, 0);
    expectNear(out.at(10, 80), {0, 0, 0, 0}, 0);
    expectNear(out.at(110, 30), {0, 0, 0, 0}, 0);
}

TEST(OfxEffectAdapter, FramesNeededAndOtherTimeKeys) {
    std::set<double> asked;
    // Ranges come in pairs of first and last frame. Around frame 10, the range 7.5 to 12.2 covers
    // frames 8 to 12, stored as offsets; the current frame, offset 0, is left out.
    detail::addFramesNeeded({7.5, 12.2}, 10, asked);
    EXPECT_EQ(asked, (std::set<double>{-2, -1, 1, 2}));
    asked.clear();
    // These two ranges hold 302 frames, but the set stops at 128. They are taken from the start of
    // the first range, so the offsets run from -1000 to -1000 + 127 = -873.
    detail::addFramesNeeded({0, 299, 400, 401}, 1000, asked);
    ASSERT_EQ(asked.size(), 128u);
    EXPECT_EQ(*asked.begin(), -1000);
    EXPECT_EQ(*asked.rbegin(), -873);
    std::int64_t key = 0;
    // Keys are thousandths of a frame, which absorbs the rounding in the printed seconds: 0.033333
    // * 30 = 0.99999 frames becomes 1000. With a frame rate of 0 the number is taken as frames, so
    // -0.5 becomes -500.
    EXPECT_TRUE(detail::otherTimeKey("@time:+0.033333", 30, &key));
    EXPECT_EQ(key, 1000);
    EXPECT_TRUE(detail::otherTimeKey("@time:-0.500000", 0, &key));
    EXPECT_EQ(key, -500);
    EXPECT_FALSE(detail::otherTimeKey("Matte", 30, &key));
    EXPECT_FALSE(detail::otherTimeKey("@time:x", 30, &key));
}

TEST(OfxEffectAdapter, OtherTimesAreReadOnceAndMissingOnesMarkTheFrame) {
    const RenderPlugin plugin;
    const auto fx = makeOfxEffect(testContext(), plugin.info(1, false, true));
    const core::SceneEffect e = sceneEffect(8, 6, 41);
    // One frame later at 25 frames per second; there is no picture for the frame before.
    const effects::InputMap inputs{{"@time:+0.040000", fixture()}};
    {
        // Both fetches, 1.0004 frames ahead, round to key 1000 and so find the input above. The
        // range 9 to 11 around frame 10 declares offsets -1 and 1.
        const testing::ScopedEnv env{{"OFX_RENDER_FETCH", "1.0004,1.0004"}, {"OFX_RENDER_RANGE", "9,11"}};
        // Taking the mark also clears it, so one left by an earlier frame cannot reach the check
        // below.
        effects::takeFrameIncomplete();
        renderThrough(*fx, e, fixture(), inputs);
        EXPECT_EQ(plugin.seen().fetched, 2);
        EXPECT_NE(plugin.seen().fetchedData[0], nullptr);
        // The same address twice: the second fetch reuses the picture the first one read back.
        EXPECT_EQ(plugin.seen().fetchedData[0], plugin.seen().fetchedData[1]);
        // Frame 9 was declared but has no input, yet the frame counts as complete because the
        // plug-in did not fetch it.
        EXPECT_FALSE(effects::takeFrameIncomplete());
        EXPECT_EQ(temporalOffsets(e), (std::vector<double>{-0.04, 0.04}));
    }
    // Two frames back has no input, so the fetch marks the frame incomplete. The offset is
    // recorded all the same, -2 / 25 = -0.08, so that it can be supplied next time, and it
    // replaces the earlier offsets.
    const testing::ScopedEnv env{{"OFX_RENDER_FETCH", "-2"}};
    renderThrough(*fx, e, fixture(), inputs);
    EXPECT_TRUE(effects::takeFrameIncomplete());
    EXPECT_EQ(temporalOffsets(e), (std::vector<double>{-0.08}));
}

TEST(OfxEffectAdapter, TemporalOffsetsInSeconds) {
    // Offsets are stored in frames under the effect's id and divided by the frame rate when asked
    // for: -1 / 25 = -0.04. A rate of 0 returns them undivided, and an unknown id gives an empty
    // list.
    detail::setTemporal(90, {-1, 2});
    core::SceneEffect e = sceneEffect(8, 6, 90);
    EXPECT_EQ(temporalOffsets(e), (std::vector<double>{-0.04, 0.08}));
    e.frameRate = 0;
    EXPECT_EQ(temporalOffsets(e), (std::vector<double>{-1, 2}));
    EXPECT_TRUE(temporalOffsets(sceneEffect(8, 6, 91)).empty());
}

TEST(OfxEffectAdapter, AFailingRenderStillEndsTheSequenceAndPassesThrough) {
    const RenderPlugin plugin;
    const auto fx = makeOfxEffect(testContext(), plugin.info(1));
    // The plug-in's render action reports failure, but the sequence it began must still be ended
    // once.
    const testing::ScopedEnv env{{"OFX_RENDER_STATUS", "1"}};
    const gpu::Texture source = fixture();
    expectSame(renderThrough(*fx, sceneEffect(8, 6), source), readTexels(source));
    EXPECT_EQ(plugin.count("OfxImageEffectActionRender"), 1);
    EXPECT_EQ(plugin.count("OfxImageEffectActionBeginSequenceRender"), 1);
    EXPECT_EQ(plugin.count("OfxImageEffectActionEndSequenceRender"), 1);
}

// A render that never returns is stopped at the time limit: the frame is
// the layer's own picture, and so is every later one, without the plug-in.
TEST(OfxEffectAdapter, ARenderPastTheTimeLimitPassesTheLayerThrough) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer holds back the signal that stops a plug-in spinning in code it does not see";
#endif
#endif
    // The limit holds for the whole process, so it is set back to 0 below before other tests run.
    platform::setForeignCallLimit(1);
    PluginInfo info;
    info.binary = freshBundle(OFX_HANG_PLUGIN);
    info.id = "com.test.hang.spin";
    const auto fx = makeOfxEffect(testContext(), info);
    const gpu::Texture source = fixture();
    // The second frame checks that the stopped plug-in stays out of use.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        expectSame(renderThrough(*fx, sceneEffect(8, 6), source), readTexels(source));
    }
    platform::setForeignCallLimit(0);
    // Discards what the stopped plug-in left behind, so that later tests do not pick it up.
    takePluginMessages();
}

TEST(OfxEffectAdapter, ARefusedInstancePassesThroughUntilIdleRelease) {
    const RenderPlugin plugin;
    auto fx = makeOfxEffect(testContext(), plugin.info(1));
    // Release and instance counts are not part of the general effect interface, hence the cast.
    auto& adapter = static_cast<detail::OfxEffect&>(*fx);
    const gpu::Texture source = fixture();
    {
        const testing::ScopedEnv env{{"OFX_RENDER_CREATE", "1"}};
        for (int frame = 0; frame < 2; ++frame)
            expectSame(renderThrough(*fx, sceneEffect(8, 6), source), readTexels(source));
        EXPECT_EQ(fx->padding(sceneEffect(8, 6), 1), 0);
    }
    // Refused once, never asked again while the failed instance lives.
    EXPECT_EQ(plugin.count("OfxActionCreateInstance"), 1);
    // The plug-in would accept an instance by now, but the remembered refusal still keeps it from
    // rendering.
    renderThrough(*fx, sceneEffect(8, 6), source);
    EXPECT_EQ(plugin.count("OfxImageEffectActionRender"), 0);
    // Passing a time 26 seconds ahead stands in for waiting. The failed instance is dropped too,
    // which is what allows the next frame to try again.
    adapter.releaseUnusedSince(effects::nowSeconds() + 26);
    EXPECT_EQ(adapter.instanceCount(), 0u);
    EXPECT_EQ(plugin.count("OfxActionDestroyInstance"), 0);  // it was never created
    const Texels out = renderThrough(*fx, sceneEffect(8, 6), source);
    EXPECT_EQ(plugin.count("OfxActionCreateInstance"), 2);
    EXPECT_EQ(plugin.count("OfxImageEffectActionRender"), 1);
    expectNear(out.at(1, 1), readTexels(source).at(1, 1), 1e-4f);
}

TEST(OfxEffectAdapter, IdleReleaseKeepsRecentInstancesAndStaging) {
    const RenderPlugin plugin;
    auto fx = makeOfxEffect(testContext(), plugin.info(1));
    auto& adapter = static_cast<detail::OfxEffect&>(*fx);
    renderThrough(*fx, sceneEffect(8, 6), fixture());
    const double used = effects::nowSeconds();
    ASSERT_GT(adapter.stagingBytes(), 0u);
    // Ten seconds of idling is too short for release and 26 is enough, so instance and staging
    // memory survive this call and go together in the next one.
    adapter.releaseUnusedSince(used + 10);
    EXPECT_EQ(adapter.instanceCount(), 1u);
    EXPECT_GT(adapter.stagingBytes(), 0u);
    EXPECT_EQ(plugin.count("OfxActionDestroyInstance"), 0);
    adapter.releaseUnusedSince(used + 26);
    EXPECT_EQ(adapter.instanceCount(), 0u);
    EXPECT_EQ(adapter.stagingBytes(), 0u);
    EXPECT_EQ(plugin.count("OfxActionDestroyInstance"), 1);
    // Destroying the effect after its instance was released must not send the destroy action a
    // second time.
    fx.reset();
    EXPECT_EQ(plugin.count("OfxActionDestroyInstance"), 1);
}

TEST(OfxEffectAdapter, ABinaryThatDoesNotLoadIsTriedOnce) {
    const std::string path = freshBundle();
    const testing::ScopedEnv env{{"OFX_TEST_LOAD", "1"}};
    PluginInfo info;
    info.binary = path;
    info.id = "com.test.invert";
    const auto fx = makeOfxEffect(testContext(), info);
    const gpu::Texture source = fixture();
    EXPECT_EQ(fx->padding(sceneEffect(8, 6), 1), 0);
    // The padding call above made the one load attempt. Some actions reached the binary, and the
    // same number at the end proves that neither rendering nor padding tried again.
    const int actions = actionsReceived(path, 0);
    EXPECT_GT(actions, 0);
    for (int frame = 0; frame < 2; ++frame)
        expectSame(renderThrough(*fx, sceneEffect(8, 6), source), readTexels(source));
    EXPECT_EQ(fx->padding(sceneEffect(8, 6), 1), 0);
    EXPECT_EQ(actionsReceived(path, 0), actions);
}

TEST(OfxEffectAdapter, MetalAndZeroCopyAreUnavailable) {
    EXPECT_FALSE(metal::available());
    EXPECT_EQ(metal::queue(), nullptr);
    EXPECT_EQ(metal::newBuffer(64), nullptr);
    EXPECT_FALSE(metal::finish());
    int first = 0, second = 0;
    // The device comes back as it was given, and a second call does not return the first one's.
    EXPECT_EQ(metal::bindDevice(&first), &first);
    EXPECT_EQ(metal::bindDevice(&second), &second);
    EXPECT_FALSE(testContext().device().hasFeature(detail::kSharedMemoryFeature));
    EXPECT_EQ(SharedGpuBuffer::create(testContext(), 65536), nullptr);
    // Sizes are rounded up: 1 byte to 65536, and 100000 to 131072, which is twice 65536.
    EXPECT_EQ(detail::shareAllocation(1), 65536u);
    EXPECT_EQ(detail::shareAllocation(100000), 131072u);

    const RenderPlugin plugin;
    detail::OfxEffect adapter(testContext(), plugin.info(1, true));
    detail::OfxEffect::Share slot;
    // An earlier frame of a Metal plug-in in this process may have turned
    // zero-copy off already; the rectangle check itself never does.
    const bool broken = detail::zeroCopyBroken();
    // The rectangle starts left of the texture, so packing is refused. This has to run before
    // zeroCopyReady, which turns zero-copy off for the whole process.
    EXPECT_FALSE(adapter.packShared(fixture(), {-1, 0, 4, 4}, slot, nullptr));
    EXPECT_EQ(detail::zeroCopyBroken(), broken);
    EXPECT_FALSE(adapter.zeroCopyReady());
    EXPECT_TRUE(detail::zeroCopyBroken());
}

// A fresh bundle of the identity and depth plug-ins (depth_plugin.cpp).
struct DepthPlugin {
    std::string path = freshBundle(OFX_DEPTH_PLUGIN);

    // The index picks both the plug-in in the binary and its id, so it must be 0 to 3 and the
    // table must keep the binary's order.
    PluginInfo info(int index) const {
        static const char* const kIds[] = {"com.test.identity", "com.test.bytes", "com.test.shorts", "com.test.half"};
        PluginInfo p;
        p.binary = path;
        p.index = index;
        p.id = kIds[index];
        p.clips = {ClipInfo{"Mask", "Mask", true, false}};
        return p;
    }
    struct Seen {
        char depth[32];
        int rowBytes;
        int renders;
    };
    // Before the binary is loaded this returns an all-zero record instead of failing, so a test
    // can read the render count ahead of its first frame.
    const Seen& seen() const {
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        void* found = library ? ::dlsym(library, "ofx_depth_seen") : nullptr;
        if (library) ::dlclose(library);
        static const Seen kNothing{};
        return found ? *static_cast<const Seen*>(found) : kNothing;
    }
};

TEST(OfxEffectAdapter, AnIdentityAnswerPassesTheNamedPictureThroughWithoutRendering) {
    const DepthPlugin plugin;
    const gpu::Texture source = fixture();
    const gpu::Texture mask = filledTexture(8, 6, [](int, int) { return gpu::Float4{0, 0.5f, 0, 0.5f}; });
    const gpu::Texture later = filledTexture(8, 6, [](int, int) { return gpu::Float4{0, 0, 0.25f, 1}; });
    // The mask is bound under the clip's match name, and the other picture 0.04 s, one frame,
    // later.
    const effects::InputMap inputs{{clipMatchName("com.test.identity", "Mask"), mask}, {"@time:+0.04", later}};
    const auto fx = makeOfxEffect(testContext(), plugin.info(0));
    // Red is what the plug-in paints when it does render, so the output alone tells a render from
    // a pass-through.
    const Texels red = readTexels(filledTexture(8, 6, [](int, int) { return gpu::Float4{1, 0, 0, 1}; }));
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> env;
        gpu::Texture wanted;  // none: rendered
    };
    // An identity answer naming a frame that is not there falls back to the source, while one
    // naming a clip without a picture is rendered as usual.
    const Case cases[] = {
        {"the source", {}, source},
        {"the source a frame later", {{"OFX_IDENTITY_OFFSET", "1"}}, later},
        {"a frame that is not there", {{"OFX_IDENTITY_OFFSET", "-3"}}, source},
        {"another clip", {{"OFX_IDENTITY_CLIP", "Mask"}}, mask},
        {"a clip without a picture", {{"OFX_IDENTITY_CLIP", "Nothing"}}, {}},
        {"not an identity", {{"OFX_IDENTITY_OFF", "1"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const testing::ScopedEnv env(c.env);
        // The counter runs on across the cases, so each one compares with its value just before
        // the frame.
        const int renders = plugin.seen().renders;
        const Texels out = renderThrough(*fx, sceneEffect(8, 6), source, inputs);
        if (c.wanted) {
            expectSame(out, readTexels(c.wanted));
            EXPECT_EQ(plugin.seen().renders, renders);
        } else {
            expectSame(out, red);
            EXPECT_EQ(plugin.seen().renders, renders + 1);
        }
    }
}

TEST(OfxEffectAdapter, PicturesComeAtTheDeepestDepthThePluginSupports) {
    const DepthPlugin plugin;
    const gpu::Texture source = fixture();
    const Texels in = readTexels(source);
    struct Case {
        int index;
        const char* depth;
        int bytes;
        float tolerance;  // in display-encoded units
    };
    // Rounding to the nearest step is off by at most half a step; 0.6 leaves a little room.
    const Case cases[] = {{1, "OfxBitDepthByte", 1, 0.6f / 255}, {2, "OfxBitDepthShort", 2, 0.6f / 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const auto fx = makeOfxEffect(testContext(), plugin.info(c.index));
        const Texels out = renderThrough(*fx, sceneEffect(8, 6), source);
        EXPECT_STREQ(plugin.seen().depth, c.depth);
        EXPECT_EQ(plugin.seen().rowBytes, 8 * 4 * c.bytes);
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x) {
                const gpu::Float4 e = effects::convertTexel(0, in.at(x, y));
                const gpu::Float4 inverted{e.w - e.x, e.w - e.y, e.w - e.z, e.w};
                const gpu::Float4 got = effects::convertTexel(0, out.at(x, y));
                // Colour and alpha are each rounded before the plug-in subtracts them, so the
                // difference can carry both errors: hence twice the tolerance, about 0.0047 for
                // bytes. The added 1e-5 covers float conversion, which matters mostly at 16 bits,
                // where a step is about 0.000015.
                expectNear(got, inverted, 2 * c.tolerance + 1e-5f);
            }
    }
    // Only half floats, which this host cannot give: the plug-in is refused.
    std::string error;
    EXPECT_EQ(detail::loadPlugin(plugin.path, 3, &error), nullptr);
    EXPECT_NE(error.find("pixel depths"), std::string::npos) << error;
    // With no depths listed, float is chosen.
    EXPECT_EQ(detail::pickPixelDepth({}), "OfxBitDepthFloat");
    const std::vector<PluginInfo> described = describeBinary(plugin.path);
    ASSERT_EQ(described.size(), 4u);
    // One refused plug-in must not spoil the others in the same binary.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(described[static_cast<std::size_t>(i)].error, "") << i;
    // A match at position 0 means the description starts with the load error; more text may follow
    // it.
    EXPECT_EQ(described[3].error.rfind(error, 0), 0u) << described[3].error;
}

}  // namespace
}  // namespace oxle::ofx
