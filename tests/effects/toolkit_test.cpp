/*
 * Tests the helpers that effects share, from reading a scene effect's parameters, through making
 * buffers and recording a dispatch, to gradient stops, edge and colour functions and texture
 * transfers. Most checks run the helper on the shared test context or on plain values and compare
 * with results that can be worked out by hand. The last test covers the values a renderer attaches
 * to an effect and the named readers that return them.
 */
#include "effects/toolkit.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effects/prelude.h"
#include "effects_fixture.h"
#include "gpu/kernel.h"

namespace oxle::effects {
namespace {

using testing::testContext;

// The list keeps its order and may hold an id twice, which the reader test relies on.
core::SceneEffect effectWith(std::vector<std::pair<std::string, core::Value>> params) {
    core::SceneEffect e;
    e.params = std::move(params);
    return e;
}

// Fallbacks differ from the stored values, so a result shows which of the two was returned. number
// takes a double or an integer but no bool, while choice takes the integer and refuses the double
// 2.5.
TEST(EffectReaders, FallBackOnMissingOrOtherTypes) {
    const core::SceneEffect e = effectWith({{"n", 2.5},
                                            {"e", std::int64_t{3}},
                                            {"b", true},
                                            {"c", core::Color{0.1, 0.2, 0.3, 0.4}},
                                            {"p", core::Vec2{4, 5}},
                                            {"n", 9.0}});
    EXPECT_EQ(number(e, "n", -1), 2.5);  // the first equal id wins
    EXPECT_EQ(number(e, "e", -1), 3.0);
    EXPECT_EQ(number(e, "b", -1), -1);
    EXPECT_EQ(number(e, "c", -1), -1);
    EXPECT_EQ(number(e, "missing", -1), -1);
    EXPECT_EQ(choice(e, "e", 7), 3);
    EXPECT_EQ(choice(e, "n", 7), 7);
    EXPECT_TRUE(flag(e, "b", false));
    EXPECT_TRUE(flag(e, "missing", true));
    EXPECT_FALSE(flag(e, "n", false));
    EXPECT_EQ(color(e, "c", {}), (core::Color{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(color(e, "p", core::Color{1, 1, 1, 1}), (core::Color{1, 1, 1, 1}));
    EXPECT_EQ(point(e, "p", {}), (core::Vec2{4, 5}));
    EXPECT_EQ(point(e, "c", core::Vec2{-1, -1}), (core::Vec2{-1, -1}));
}

TEST(EffectBuffers, SizesRoundUpToSixteen) {
    const unsigned char bytes[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const gpu::Buffer u = uniformBuffer(testContext(), bytes, sizeof bytes);
    ASSERT_TRUE(u);
    EXPECT_EQ(u.size(), 32u);
    EXPECT_EQ(std::memcmp(u.data(), bytes, 20), 0);
    // The first byte of the padding, which must be zero and not left over memory.
    EXPECT_EQ(u.as<unsigned char>()[20], 0);
    // No data at all still gives a usable buffer of the smallest size.
    const gpu::Buffer s = storageBuffer(testContext(), nullptr, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.size(), 16u);
    EXPECT_EQ(storageBuffer(testContext(), bytes, 17).size(), 32u);
    const Bind b = uniform(testContext(), 1.5f);
    // The binding keeps the true size of the float, 4 bytes; just the buffer behind it is rounded
    // up.
    EXPECT_EQ(b.size, 4u);
    EXPECT_EQ(b.buffer.size(), 16u);
}

TEST(EffectDispatch, ZeroCountRecordsNothing) {
    constexpr KernelSignature kFill{"test.effects.fill", {16, 16, 1}, "0 dst: texture_storage_2d<rgba32float, write>"};
    const auto fill = [](const gpu::Workgroup& wg) {
        gpu::forEachInvocation(wg, [&](const gpu::Invocation& i) {
            wg.texture(0).store(i.global.x, i.global.y, {1, 1, 1, 1});
        });
    };
    gpu::Context& ctx = testContext();
    const gpu::ComputeKernel k = kernel(ctx, kFill, fill);
    const gpu::KernelDefinition* registered = gpu::findKernel(kFill.label);
    ASSERT_NE(registered, nullptr);
    // Making the kernel again keeps the first registration.
    kernel(ctx, kFill, [](const gpu::Workgroup&) {});
    // The same pointer as before shows that the empty kernel did not replace the filling one.
    EXPECT_EQ(gpu::findKernel(kFill.label), registered);
    for (const auto& [cx, cy] : {std::pair{0u, 1u}, std::pair{1u, 0u}, std::pair{1u, 1u}}) {
        // A fresh texture for each count, so that a fill from one pass can't be mistaken for the
        // result of another.
        gpu::Texture t = gpu::createWorkTexture(ctx, 4, 4, "t");
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        dispatch(ctx, e, k, {t}, cx, cy);
        ctx.queue().submit(e.finish());
        // Alpha stays 0 for 0 x 1 and 1 x 0; a single 16 x 16 group is enough to reach texel (3,
        // 3).
        EXPECT_EQ(t.load(3, 3).w, cx * cy == 0 ? 0.0f : 1.0f) << cx << "x" << cy;
    }
}

TEST(EffectGradientStops, MissingGradientIsBlackToWhite) {
    const core::SceneEffect e = effectWith({{"space", std::int64_t{9}}});
    const Bind b = gradientStops(testContext(), e, "gradient", "space");
    ASSERT_TRUE(b.buffer);
    EXPECT_EQ(b.size, 1040u);
    const GradientStops& g = *b.buffer.as<const GradientStops>();
    EXPECT_EQ(g.count, 2);
    EXPECT_EQ(g.space, 3);  // clamped
    EXPECT_EQ(g.color[0], (Float4{0, 0, 0, 1}));
    EXPECT_EQ(g.color[1], (Float4{1, 1, 1, 1}));
    EXPECT_EQ(g.pos[1], (Float4{1, 0, 0, 0}));
    EXPECT_EQ(g.color[2], Float4{});
}

TEST(EffectGradientStops, SamplesAtAndBetweenStops) {
    // Each stop is a position followed by red, green, blue and alpha, with semicolons between
    // stops.
    const core::SceneEffect e = effectWith({{"g", std::string("0.2 1 0 0 1;0.5 0 1 0 1;0.8 0 0 1 0.5")}});
    const Bind b = gradientStops(testContext(), e, "g", nullptr);
    // A reference into the buffer's own memory, so b has to stay alive while g is used.
    const GradientStops& g = *b.buffer.as<const GradientStops>();
    ASSERT_EQ(g.count, 3);
    // Before the first stop and after the last the colour is held, not extrapolated.
    EXPECT_EQ(sampleStops(g, 0.0f), (Float4{1, 0, 0, 1}));
    EXPECT_EQ(sampleStops(g, 0.5f), (Float4{0, 1, 0, 1}));
    EXPECT_EQ(sampleStops(g, 1.0f), (Float4{0, 0, 1, 0.5f}));
    // 0.35 is halfway from 0.2 to 0.5, so red and green contribute half each.
    testing::expectNear(sampleStops(g, 0.35f), {0.5f, 0.5f, 0, 1});
    // A copy, so the change of space leaves the stops in the buffer alone.
    GradientStops hsv = g;
    hsv.space = 2;  // red to green through yellow
    testing::expectNear(sampleStops(hsv, 0.35f), {1, 1, 0, 1});
}

TEST(EffectPrelude, MirrorIndexAndEdges) {
    EXPECT_EQ(mirrorIndex(-1, 4), 0);
    EXPECT_EQ(mirrorIndex(4, 4), 3);
    // For size 4 the pattern repeats every 8 indices as 0 1 2 3 3 2 1 0, so 9 acts as 1, and -9 as
    // 7, which gives 0.
    EXPECT_EQ(mirrorIndex(9, 4), 1);
    EXPECT_EQ(mirrorIndex(-9, 4), 0);
    EXPECT_EQ(mirrorIndex(5, 1), 0);
    const gpu::Texture t = testing::filledTexture(3, 2, [](int x, int y) { return Float4{float(x), float(y), 0, 1}; });
    EXPECT_EQ(loadEdge(t, -1, 0, EDGE_TRANSPARENT), Float4{});
    // Clamped to the nearest edge texel, (0, 1); tiling would have given x = 2.
    EXPECT_EQ(loadEdge(t, -1, 5, EDGE_REPEAT), (Float4{0, 1, 0, 1}));
    EXPECT_EQ(loadEdge(t, 3, -1, EDGE_MIRROR), (Float4{2, 0, 0, 1}));
    // Texel centres lie at halves, so (1, 1) is the corner shared by four texels and gives their
    // mean.
    testing::expectNear(sampleEdge(t, 1.0f, 1.0f, EDGE_REPEAT), {0.5f, 0.5f, 0, 1});
    // Halfway between the transparent outside and the centre of texel (0, 0), hence half its
    // alpha.
    testing::expectNear(sampleEdge(t, 0.0f, 0.5f, EDGE_TRANSPARENT), {0, 0, 0, 0.5f});
}

TEST(EffectPrelude, TransferCurvesRoundTrip) {
    // 0.002 falls on the straight part of the sRGB curve near black, the larger values on the
    // power part.
    for (float c : {0.0f, 0.002f, 0.2f, 0.5f, 1.0f}) EXPECT_NEAR(srgbDecode(srgbEncode(c)), c, 1e-5f) << c;
    EXPECT_FLOAT_EQ(srgbEncode(2.0f), 1.0f);
    EXPECT_GT(srgbEncodeHdr(2.0f), 1.0f);
    EXPECT_EQ(toDisplay({0.5f, 0.5f, 0.5f, 0.0f}), Float4{});
    testing::expectNear(fromDisplay({1, 1, 1, 1.5f}), {1, 1, 1, 1});
}

TEST(EffectTransfers, WriteThenReadRoundTrips) {
    gpu::Context& ctx = testContext();
    const gpu::Texture t = gpu::createWorkTexture(ctx, 5, 3, "t");
    std::vector<float> pixels(5 * 3 * 4);
    // Values climb to 14.75, so clamping to 1 would show, and multiples of a quarter are exact in
    // a float, which lets the comparison be exact.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i) * 0.25f;
    writeTexture(ctx, t, pixels);
    EXPECT_EQ(readTexture(ctx, t), pixels);
    EXPECT_TRUE(readTexture(ctx, gpu::Texture{}).empty());
}

}  // namespace
}  // namespace oxle::effects

namespace oxle::effects {
namespace {

// The named readers see the fields the renderer fills, and texelScale is the
// square root of the transform's absolute determinant.
TEST(EffectRenderContext, ReadersSeeWhatTheRendererFills) {
    core::SceneEffect e;
    // A negative width and height mean that there is no backdrop.
    EXPECT_EQ(backdropRect(e), (std::array<double, 4>{0, 0, -1, -1}));  // none as evaluated
    EXPECT_DOUBLE_EQ(texelScale(e), 1);
    RenderContext rc;
    // The determinant is 0 * 0 - (-2) * 2 = 4, so texelScale must give 2; the offsets 30 and 40
    // play no part.
    rc.layerToTexture = {0, -2, 2, 0, 30, 40};  // a quarter turn at twice the size
    rc.centerTexel = {130, 90};
    rc.layerRect = {1, 2, 100, 50};
    rc.layerRotation = 0.5;
    rc.backdropRect = {3, 4, 200, 150};
    rc.pictureLayer = true;
    setRenderContext(e, rc);
    EXPECT_EQ(layerToTexture(e), rc.layerToTexture);
    EXPECT_EQ(centerTexel(e).x, 130);
    EXPECT_EQ(layerRect(e), rc.layerRect);
    EXPECT_EQ(layerRotation(e), 0.5);
    EXPECT_EQ(backdropRect(e), rc.backdropRect);
    EXPECT_TRUE(pictureLayer(e));
    // Left unset above while pictureLayer is true, so a mix-up of the two flags would fail.
    EXPECT_FALSE(rectIsFrame(e));
    EXPECT_DOUBLE_EQ(texelScale(e), 2);
}

}  // namespace
}  // namespace oxle::effects
