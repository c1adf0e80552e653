#include "render/renderer.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "canvas/blend.h"
#include "core/eval/scene_eval.h"
#include "core/file/project_file.h"
#include "render/render_fixture.h"

namespace oxle::render {
namespace {

using namespace testing;

const core::SceneFrame kEmpty = frameOf(8, 8, {});

void nextFrame(Renderer& r) { r.render(kEmpty, viewOf(8, 8)); }

TEST(RendererPools, WorkTexturesAreReusedBySizeAcrossFramesNeverWithinOne) {
    Renderer r(context());
    nextFrame(r);
    const gpu::Texture a = r.acquireWork(300, 200);
    const gpu::Texture b = r.acquireWork(300, 200);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.label(), "layer-work");
    nextFrame(r);
    EXPECT_TRUE(r.acquireWork(300, 200) == a);
    EXPECT_TRUE(r.acquireWork(300, 200) == b);
    EXPECT_FALSE(r.acquireWork(300, 200) == a);
}

TEST(RendererPools, WorkPoolTrimsFreeEntriesOnlyWhenANewSizePassesSixteen) {
    Renderer r(context());
    nextFrame(r);
    std::vector<gpu::Texture> made;
    for (int i = 0; i < 17; ++i) made.push_back(r.acquireWork(10 + i, 10));
    EXPECT_EQ(r.workTextures().size(), 17u);  // all in use: nothing trimmed
    nextFrame(r);
    EXPECT_TRUE(r.acquireWork(13, 10) == made[3]);
    EXPECT_EQ(r.workTextures().size(), 17u);
    const gpu::Texture fresh = r.acquireWork(99, 10);
    ASSERT_EQ(r.workTextures().size(), 2u);
    EXPECT_TRUE(r.workTextures()[0].texture == made[3]);
    EXPECT_TRUE(r.workTextures()[1].texture == fresh);
}

TEST(RendererPools, NestedSurfacesAreTrimmedPastTwelveOnHandOut) {
    Renderer r(context());
    nextFrame(r);
    std::vector<std::shared_ptr<gpu::PaintSurface>> held;
    for (int i = 0; i < 13; ++i) held.push_back(r.nestedSurface(20 + i, 20));
    EXPECT_EQ(r.nestedSurfaces().size(), 13u);
    const auto again = r.nestedSurface(20, 20);
    EXPECT_FALSE(again == held[0]);  // in use within the frame
    nextFrame(r);
    EXPECT_TRUE(r.nestedSurface(21, 20) == held[1]);
    r.nestedSurface(77, 20);  // a new size with more than 12 pooled: the free ones go
    EXPECT_EQ(r.nestedSurfaces().size(), 2u);
}

TEST(RendererPools, ReleaseIdleFreesOnlyTexturesIdleSinceAnEarlierFrame) {
    Renderer r(context());
    double clock = 100;
    r.setClockForTests([&] { return clock; });
    nextFrame(r);
    r.acquireWork(40, 30);
    EXPECT_EQ(r.releaseIdle(1.0), 0u);
    clock = 1000;  // however long no further frame is drawn, it stays
    EXPECT_EQ(r.releaseIdle(1.0), 0u);
    EXPECT_EQ(r.workTextures().size(), 1u);

    nextFrame(r);
    r.acquireWork(50, 30);  // used at 1000
    clock = 1004;
    EXPECT_EQ(r.releaseIdle(1.0), 40u * 30 * 16);  // the one last used at 100
    nextFrame(r);
    EXPECT_EQ(r.releaseIdle(1.0), 0u);  // used 4 s ago
    clock = 1005;
    EXPECT_EQ(r.releaseIdle(1.0), 50u * 30 * 16);
    EXPECT_TRUE(r.workTextures().empty());
}

TEST(RendererPools, ReleaseUnusedSinceFreesWhatNoFrameAfterTheMarkUsed) {
    Renderer r(context());
    r.setClockForTests([] { return 5.0; });  // counted in frames, not seconds
    const Renderer::FrameMark first = r.frameMark();
    nextFrame(r);
    const gpu::Texture kept = r.acquireWork(40, 30);
    r.acquireWork(50, 30);
    EXPECT_EQ(r.releaseUnusedSince(first), 0u);  // both used in the frame since
    const Renderer::FrameMark second = r.frameMark();
    nextFrame(r);
    EXPECT_TRUE(r.acquireWork(40, 30) == kept);
    EXPECT_EQ(r.releaseUnusedSince(first), 0u);
    EXPECT_EQ(r.releaseUnusedSince(second), 50u * 30 * 16);
    ASSERT_EQ(r.workTextures().size(), 1u);
    EXPECT_TRUE(r.workTextures()[0].texture == kept);
    const Renderer::FrameMark third = r.frameMark();
    nextFrame(r);
    EXPECT_EQ(r.releaseUnusedSince(third), 40u * 30 * 16);  // the frame since used none
    EXPECT_TRUE(r.workTextures().empty());
}

TEST(RendererPools, RenderTargetIsKeptForAnEqualSize) {
    Renderer r(context());
    r.render(kEmpty, viewOf(64, 32));
    const gpu::Texture first = r.renderTarget().texture;
    r.render(kEmpty, viewOf(64, 32));
    EXPECT_TRUE(r.renderTarget().texture == first);
    const canvas::Image other = r.render(kEmpty, viewOf(65, 32));
    EXPECT_FALSE(r.renderTarget().texture == first);
    EXPECT_EQ(other.width(), 65);
    EXPECT_EQ(r.render(kEmpty, viewOf(0, 0)).width(), 1);  // at least 1 x 1
}

TEST(RendererFrame, AnIncompleteEffectClearsFrameCompleteForThatFrameOnly) {
    struct Case {
        const char* name;
        bool lastIncomplete;
        bool markThread;
        bool wantIncompleteFlag;
    };
    for (const Case& c : {Case{"lastIncomplete", true, false, false}, Case{"thread flag", false, true, true}}) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        FakeEffect* fake = addFake(r, "test.fake");
        fake->incomplete = c.lastIncomplete;
        fake->markThread = c.markThread;
        core::SceneLayer layer = solid(0, 0, 10, 10, {1, 0, 0, 1});
        layer.effects.push_back(effectOf("test.fake"));
        const core::SceneFrame frame = frameOf(16, 16, {layer});
        r.render(frame, viewOf(16, 16));
        EXPECT_FALSE(r.frameComplete());
        EXPECT_EQ(r.frameIncomplete(), c.wantIncompleteFlag);
        r.render(frameOf(16, 16, {solid(0, 0, 10, 10, {1, 0, 0, 1})}), viewOf(16, 16));
        EXPECT_TRUE(r.frameComplete());
        EXPECT_FALSE(r.frameIncomplete());
    }
}

TEST(RendererFrame, BackgroundGoesUnderWithoutChangingOpaquePixels) {
    Renderer r(context());
    core::SceneFrame frame =
        frameOf(20, 10, {solid(0, 0, 10, 10, {0.8, 0.2, 0.1, 1}), solid(10, 0, 10, 10, {0.1, 0.6, 0.3, 0.4})});
    frame.background = {0.2, 0.3, 0.9, 1};
    View view = viewOf(20, 10);
    const canvas::Image without = r.render(frame, view);
    expectPixel(without, 15, 5, linearOf({0.1, 0.6, 0.3, 0.4}));
    view.drawBackground = true;
    const canvas::Image with = r.render(frame, view);
    expectPixel(with, 5, 5, linearOf({0.8, 0.2, 0.1, 1}));
    // Under the 40 % layer the background shows 60 %, mixed in the sRGB codes.
    expectPixel(with, 15, 5, linearOf({0.4 * 0.1 + 0.6 * 0.2, 0.4 * 0.6 + 0.6 * 0.3, 0.4 * 0.3 + 0.6 * 0.9, 1}));
}

// A composition twice as wide as the view, seen from its middle, with a
// glass layer near the view's left edge.
struct GlassScene {
    core::SceneFrame frame;
    View view = viewOf(100, 100);
    GlassScene() {
        core::SceneLayer glass = solid(45, 0, 20, 20, {0, 0, 1, 1});
        glass.effects.push_back(effectOf("oxle.liquidGlass"));
        frame = frameOf(200, 100, {solid(0, 0, 200, 100, {1, 0, 0, 1}), solid(100, 50, 40, 40, {0, 1, 0, 1}), glass});
        view.transform = {1, 0, 0, 1, -50, 0};
    }
};

TEST(RendererOverscan, OnlyABackdropStyleNearTheBorderWidensTheView) {
    Renderer r(context());
    GlassScene s;
    canvas::IRect placement;
    FakeEffect* glass = addFake(r, "oxle.liquidGlass");
    EXPECT_EQ(r.overscan(s.frame, s.view, placement).width, 100);  // the style reads no backdrop yet

    glass->backdrop = true;
    glass->pad = [](double scale) { return int(10 * scale); };
    const View wide = r.overscan(s.frame, s.view, placement);
    EXPECT_EQ(wide.width, 120);
    EXPECT_EQ(wide.height, 100);
    EXPECT_DOUBLE_EQ(wide.transform[4], -40);
    EXPECT_DOUBLE_EQ(wide.transform[5], 0);
    EXPECT_EQ(placement, (canvas::IRect{10, 0, 110, 100}));

    View inside = viewOf(300, 300);  // the composition lies inside the target
    EXPECT_EQ(r.overscan(s.frame, inside, placement).width, 300);
    EXPECT_EQ(placement, (canvas::IRect{0, 0, 300, 300}));
}

TEST(RendererOverscan, TheTargetReceivesExactlyThePlacementAndTheBackdropSeesBeyondIt) {
    GlassScene s;
    Renderer plain(context());
    addFake(plain, "oxle.liquidGlass");  // the same picture, no backdrop
    const canvas::Image want = plain.render(s.frame, s.view);

    Renderer r(context());
    FakeEffect* glass = addFake(r, "oxle.liquidGlass");
    std::vector<EncodeCall> calls;
    glass->backdrop = true;
    glass->calls = &calls;
    glass->pad = [](double scale) { return int(10 * scale); };
    const canvas::Image got = r.render(s.frame, s.view);
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 100; x += 3) expectPixel(got, x, y, want.base.at(x, y), 1e-6f);

    ASSERT_EQ(calls.size(), 1u);
    const EncodeCall& call = calls[0];
    ASSERT_TRUE(call.inputs.count("@backdrop"));
    // Margin 10 rounds to 16: texel (12, 20) is composition (41, 4), left of
    // the view but inside the overscan, where the red ground lies.
    ASSERT_EQ(call.width, 20 + 32);
    const std::size_t i = (std::size_t(20) * call.width + 12) * 4;
    EXPECT_NEAR(call.inputPixels[i], 1, 1e-5);
    EXPECT_NEAR(call.inputPixels[i + 3], 1, 1e-5);
    // The layer style's context: content to texels, the rectangle, a raster
    // source, and the backdrop over the whole overscan picture.
    const core::SceneEffect& e = call.effect;
    constexpr double kTol = 1e-9;  // the on-screen scale is measured over small steps
    EXPECT_NEAR(e.placement.a, 1, kTol);
    EXPECT_NEAR(e.placement.d, 1, kTol);
    EXPECT_EQ(e.placement.b, 0);
    EXPECT_EQ(e.placement.c, 0);
    EXPECT_NEAR(e.placement.tx, 16, kTol);
    EXPECT_NEAR(e.placement.ty, 16, kTol);
    EXPECT_NEAR(e.renderPoint.x, 26, kTol);
    EXPECT_NEAR(e.renderPoint.y, 26, kTol);
    EXPECT_EQ(e.renderRect, (std::array<double, 4>{0, 0, 20, 20}));
    EXPECT_TRUE(e.renderFlags[0]);
    EXPECT_FALSE(e.renderFlags[1]);
    // The wide picture's clip (0, 0, 120, 100) mapped into texels: device
    // pixel x is texel x + 11, y is y + 16.
    EXPECT_EQ(e.renderValues[1], 11);
    EXPECT_EQ(e.renderValues[2], 16);
    EXPECT_EQ(e.renderLimits, (std::array<double, 2>{130, 115}));
}

// The project oxle-render draws for people to look at, loaded and evaluated
// as the tool does: blend modes, a hidden luma matte, a blurred solid.
TEST(RendererProject, TheCompositingFixtureDrawsModesMattesAndEffects) {
    core::Project project;
    std::string error;
    ASSERT_TRUE(
        core::loadProject(std::string(OXLE_SOURCE_DIR) + "/tests/data/render/compositing.oxle", project, &error))
        << error;
    const core::SceneFrame frame = core::evaluate(project, core::ObjectId{1}, core::Time{});
    Renderer r(context());
    View view = viewOf(720, 480);
    view.drawBackground = true;
    const canvas::Image image = r.render(frame, view);
    EXPECT_TRUE(r.frameComplete());
    const canvas::Float4 pink = linearOf({0.9, 0.35, 0.6, 1});
    const canvas::Float4 cyan = linearOf({0.1, 0.45, 0.55, 1});
    const canvas::Float4 background = linearOf({0.05, 0.05, 0.05, 1});
    // Difference over the band.
    expectPixel(image, 415, 160, canvas::blendPixel(canvas::gammaBlend(11), pink, cyan), 1e-5f);
    // The orange solid kept by the grey matte's luma (of mid-grey in linear
    // light: Rec. 709 weights sum to 1), the background under it.
    const float luma = canvas::srgbDecode(0.5f);
    const canvas::Float4 kept = linearOf({1, 0.5, 0.1, 1}) * luma;
    expectPixel(image, 150, 400, canvas::blendPixel(canvas::gammaUnder(), background, kept), 1e-5f);
    expectPixel(image, 40, 400, background, 1e-5f);  // outside the matte
    // The blur spreads the yellow square past its edge and softens it inside.
    EXPECT_GT(image.base.at(495, 400).y, 0.02f);
    EXPECT_LT(image.base.at(501, 400).x, 0.9f);
    expectPixel(image, 555, 400, linearOf({1, 0.85, 0.1, 1}), 1e-3f);
}

}  // namespace
}  // namespace oxle::render
