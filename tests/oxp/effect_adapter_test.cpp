// Plug-in effects rendered through the renderer's registry: the CPU path's
// values, statuses, display encoding, padding, the content rectangle, other
// frames, the GPU path, and instances released when idle.
#include <gtest/gtest.h>

#include "core/eval/stop_motion.h"
#include "effect_files.h"
#include "oxp/console.h"
#include "oxp/effect_adapter.h"

namespace oxle::oxp {
namespace {

using effects::testing::expectNear;
using effects::testing::readTexels;
using effects::testing::testContext;
using effects::testing::Texels;

// With a tolerance of 0 the channels must compare equal exactly, which suits plain copies;
// otherwise the fixture's approximate compare is used. A size mismatch ends only this helper, not
// the calling test.
void expectSame(const Texels& got, const Texels& wanted, float tolerance = 0) {
    ASSERT_EQ(got.px.size(), wanted.px.size());
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
            if (tolerance == 0) {
                const gpu::Float4 a = got.at(x, y), b = wanted.at(x, y);
                EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << x << "," << y;
            } else {
                expectNear(got.at(x, y), wanted.at(x, y), tolerance);
            }
        }
}

TEST(EffectAdapter, InvertsOnTheCpuAndCreatesOneInstance) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.invert");
    effects::Registry registry(testContext());
    const gpu::Texture source = fixturePicture();
    const Texels in = readTexels(source);
    for (int frame = 0; frame < 2; ++frame) {
        // Both frames use the same registry and the same effect id, 7, so the second must find the
        // first one's instance: two renders, one creation.
        const Texels out = renderThrough(registry, sceneEffect(plugin.effect("invert")), source);
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x) {
                const gpu::Float4 c = in.at(x, y);
                // Colours are premultiplied, so 1 - colour becomes alpha - channel. At x = 6, y =
                // 0 alpha is 0.5 and red 0.5 * 6 / 8 = 0.375, giving 0.125.
                expectNear(out.at(x, y), {c.w - c.x, c.w - c.y, c.w - c.z, c.w});
            }
    }
    EXPECT_EQ(plugin.counter("oxp_effect_created"), 1);
    EXPECT_EQ(plugin.counter("oxp_effect_rendered"), 2);
    // The plug-in overwrites this struct at the start of each render, so it describes the second
    // frame.
    const auto& info = plugin.counter<OxleRenderInfo>("oxp_effect_info");
    EXPECT_EQ(info.size, 104u);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 6);
    // The product is unsigned 64-bit and wraps, so the host has to derive the key from the effect
    // id with the same wrapping multiplication.
    EXPECT_EQ(info.instanceKey, 7u * 0x9E3779B97F4A7C15ull);
    EXPECT_EQ(info.frameRate, 25);
    bool timed = false;
    // The match may sit anywhere in the list, and the count is a lower bound, so other recorded
    // renders don't disturb the check.
    for (const Timing& t : timings()) timed = timed || (t.key == 7 && t.effect == "Test Invert" && t.count >= 2);
    EXPECT_TRUE(timed);
}

TEST(EffectAdapter, StatusesDecideWhetherTheResultIsUsed) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.status");
    effects::Registry registry(testContext());
    const gpu::Texture source = fixturePicture();
    const Texels in = readTexels(source);
    core::SceneEffect e = sceneEffect(plugin.effect("status"));
    const Texels black = readTexels(effects::testing::filledTexture(8, 6, [](int, int) { return gpu::Float4{}; }));
    struct Case {
        double status;
        bool copy;
        bool incomplete;
    };
    // Status 1 passes the input through; 0, 2 and 5 keep the black the plug-in wrote, and of these
    // only 2 also marks the frame incomplete.
    for (const Case c : {Case{1, true, false}, Case{0, false, false}, Case{2, false, true}, Case{5, false, false}}) {
        SCOPED_TRACE(c.status);
        e.params = {{plugin.param("status", "status"), c.status}};
        // Taking the flag also resets it, so whatever an earlier render left can't leak into this
        // case's check.
        effects::takeFrameIncomplete();
        // The output starts at 3 in every channel, which is neither the picture nor black, so a
        // texture left unwritten fails either comparison.
        const Texels out = renderThrough(registry, e, source, {}, {3, 3, 3, 3});
        expectSame(out, c.copy ? in : black);
        EXPECT_EQ(effects::takeFrameIncomplete(), c.incomplete);
    }
}

TEST(EffectAdapter, ADisplayEncodedCopyChangesNothingBeyondRounding) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.display");
    effects::Registry registry(testContext());
    // Red reaches 2 at x = 8 in the opaque rows. In the rows with alpha 0.4 it is stored as 0.8
    // but is still 2 once divided by alpha, so clipping in the conversion would show in both.
    const gpu::Texture source = effects::testing::filledTexture(9, 5, [](int x, int y) {
        const float a = y < 3 ? 1.0f : 0.4f;
        return gpu::Float4{a * float(x) / 4.0f, a * 0.02f * float(y), a * 0.5f, a};  // some above 1
    });
    const Texels out = renderThrough(registry, sceneEffect(plugin.effect("copy")), source);
    expectSame(out, readTexels(source), 1e-4f);
}

TEST(EffectAdapter, PaddingIsClampedToItsRange) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.pad");
    effects::Registry registry(testContext());
    effects::Effect* fx = registry.find(plugin.effect("pad"));
    ASSERT_NE(fx, nullptr);
    core::SceneEffect e = sceneEffect(plugin.effect("pad"));
    // The plug-in returns its parameter unchanged, so the limits 0 and 2048 come from the host.
    for (const auto& [asked, given] : {std::pair{-5.0, 0}, {5000.0, 2048}, {12.0, 12}}) {
        e.params = {{plugin.param("pad", "pad"), asked}};
        // The plug-in ignores the scale of 0.5, and 12 must come back as 12, so the host doesn't
        // scale the answer either.
        EXPECT_EQ(fx->padding(e, 0.5), given) << asked;
    }
    EXPECT_EQ(plugin.counter("oxp_effect_created"), 1);  // the instance is made by the first padding
}

TEST(EffectAdapter, TheContentRectangleIsPositiveUnderAMirror) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.mirror");
    effects::Registry registry(testContext());
    core::SceneEffect e = sceneEffect(plugin.effect("copy"));
    e.placement = {-1, 0, 0, 1, 8, 0.5};  // mirrors x
    // Spans x 1 to 5, which the mirror maps to 7 and 3. The rectangle must start at the smaller,
    // 3, with width 7 - 3 = 4 rather than -4.
    e.renderRect = {1, 1, 4, 3};
    renderThrough(registry, e, fixturePicture());
    const auto& info = plugin.counter<OxleRenderInfo>("oxp_effect_info");
    EXPECT_EQ(info.contentX, 3);  // the right-hand corner: 8 - 5
    EXPECT_EQ(info.contentWidth, 4);
    EXPECT_EQ(info.contentY, 2);  // 1.5 rounds away from zero
    EXPECT_EQ(info.contentHeight, 3);
    EXPECT_EQ(info.margin, 2);
}

TEST(EffectAdapter, AMissingFrameMarksTheFrameIncomplete) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.frame");
    effects::Registry registry(testContext());
    const gpu::Texture source = fixturePicture();
    const core::SceneEffect e = sceneEffect(plugin.effect("frame"));
    effects::takeFrameIncomplete();
    expectSame(renderThrough(registry, e, source), readTexels(source));  // the result is still used
    EXPECT_TRUE(effects::takeFrameIncomplete());
    // The name has to be built from the same offset, 1.0, that the plug-in asks for. The picture
    // may differ in size from the source.
    const effects::InputMap later{{core::temporalInputName(1.0), fixturePicture(4, 4)}};
    renderThrough(registry, e, source, later);
    EXPECT_FALSE(effects::takeFrameIncomplete());
}

TEST(EffectAdapter, ALayerPictureIsReadOnceAndHandedOver) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.layer");
    effects::Registry registry(testContext());
    const gpu::Texture source = fixturePicture();
    // Smaller than the 8 by 6 output, so the part beyond it must come out as transparent black.
    const gpu::Texture picked = effects::testing::filledTexture(5, 4, [](int x, int y) {
        return gpu::Float4{0.1f * float(x), 0.2f * float(y), 0.3f, 1};
    });
    const core::SceneEffect e = sceneEffect(plugin.effect("layer"));
    // The input is keyed by the full parameter name, effect id and "/src". The plug-in asks for
    // the layer twice and fails if the pixel pointers differ; the source would then pass through
    // and the comparison below would fail.
    const Texels out = renderThrough(registry, e, source, {{plugin.param("layer", "src"), picked}});
    const Texels want = readTexels(picked);
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) expectNear(out.at(x, y), x < 5 && y < 4 ? want.at(x, y) : gpu::Float4{});
    // Without the layer the plug-in fails and the picture passes through.
    expectSame(renderThrough(registry, e, source), readTexels(source));
}

TEST(EffectAdapter, AGpuEffectThatDrawsNothingLeavesTheOutput) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.gpu");
    effects::Registry registry(testContext());
    const gpu::Texture source = fixturePicture();
    core::SceneEffect e = sceneEffect(plugin.effect("gpu"));
    const gpu::Float4 held{0.25f, 0.5f, 0.75f, 1};
    // No status parameter is set here, and the result counts as done: the prefilled colour
    // survives because nothing was drawn over it.
    const Texels out = renderThrough(registry, e, source, {}, held);
    for (const gpu::Float4& p : out.px) expectNear(p, held);
    // Status 1 has the host put the source into the output, replacing the held colour.
    e.params = {{plugin.param("gpu", "status"), 1.0}};
    expectSame(renderThrough(registry, e, source, {}, held), readTexels(source));
    EXPECT_EQ(plugin.counter("oxp_effect_rendered"), 2);
}

TEST(EffectAdapter, IdleInstancesAreDestroyedOnceAndTheRestWithTheAdapter) {
    const EffectPlugin plugin = loadEffectPlugin("com.test.fx.idle");
    // A reference into the loaded library. Looking up a counter opens the library again without
    // closing it, so this stays readable after the registry below is gone.
    int& destroyed = plugin.counter("oxp_effect_destroyed");
    {
        effects::Registry registry(testContext());
        const gpu::Texture source = fixturePicture();
        const core::SceneEffect e = sceneEffect(plugin.effect("invert"), 1);
        renderThrough(registry, e, source);
        // Taken just after the render, so the real last use is slightly earlier. The cut-offs
        // below are used + 24 and used + 26; the first still keeps the instance, so the adapter
        // itself adds a grace period between those two.
        const double used = effects::nowSeconds();
        auto* fx = dynamic_cast<detail::OxpEffect*>(registry.find(e.effect));
        ASSERT_NE(fx, nullptr);
        // With since = now - 60: idle for 84 s stays, idle for 86 s goes.
        fx->releaseUnusedSince(used + 84 - 60);
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(fx->instanceCount(), 1u);
        fx->releaseUnusedSince(used + 86 - 60);
        EXPECT_EQ(destroyed, 1);
        // A repeat with nothing left to release must not destroy the same instance again.
        fx->releaseUnusedSince(used + 86 - 60);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(fx->instanceCount(), 0u);
        // Used again, it is made anew; the registry's end destroys it.
        renderThrough(registry, e, source);
        EXPECT_EQ(plugin.counter("oxp_effect_created"), 2);
    }
    EXPECT_EQ(destroyed, 2);  // the adapter destroyed the other one
}

}  // namespace
}  // namespace oxle::oxp
