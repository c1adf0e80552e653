// Bevel Emboss, Real Shadow and Gradient: the layer styles that light,
// cast and fill the layer's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "effects/bevel_emboss.h"
#include "effects/drop_shadow.h"
#include "effects/gradient_fill.h"
#include "effects/prelude.h"
#include "effects/real_shadow.h"
#include "effects/texel_view.h"
#include "effects_fixture.h"
#include "gpu/kernel.h"
#include "layer_style_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::expectNear;
using testing::readTexels;
using testing::renderEffect;
using testing::sameTexels;
using testing::square;
using testing::styleEffect;
using testing::testContext;
using testing::Texels;
using SurfaceStylesParams = testing::StyleParams;

constexpr double kSurfaceStylesInf = std::numeric_limits<double>::infinity();
constexpr double kSurfaceStylesNaN = std::numeric_limits<double>::quiet_NaN();

float surfaceStylesMaxDifference(const Texels& a, const Texels& b) {
    float d = 0;
    for (std::size_t i = 0; i < a.px.size(); ++i) {
        const Float4 p = a.px[i], q = b.px[i];
        d = std::max({d, std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z), std::abs(p.w - q.w)});
    }
    return d;
}

// The effect encoded once with the inputs given.
Texels renderWithInputs(Effect& fx, const gpu::Texture& source, const core::SceneEffect& e, const InputMap& inputs) {
    gpu::Context& ctx = testContext();
    const gpu::Texture out = gpu::createWorkTexture(ctx, source.width(), source.height(), "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx.encode(enc, e, 1, source, out, inputs);
    ctx.queue().submit(enc.finish());
    return readTexels(out);
}

// --- Bevel Emboss -----------------------------------------------------------

TEST(BevelEmboss, NothingToDrawCopiesBitForBit) {
    const gpu::Texture src = square(30, 30, 8, 8, 12, {0.1f, 0.2f, 0.3f, 0.7f});
    const SurfaceStylesParams cases[] = {
        {{"bevel.highlight", false}, {"bevel.shadow", false}},
        {{"bevel.highlightOpacity", 0.0}, {"bevel.shadowOpacity", 0.0}},
        {{"bevel.highlightOpacity", -0.5}, {"bevel.shadow", false}},
        {{"bevel.size", 0.0}},
        {{"bevel.depth", 0.0}},
        {{"bevel.size", kSurfaceStylesNaN}},
        {{"bevel.highlightOpacity", kSurfaceStylesNaN}, {"bevel.shadow", false}},
    };
    for (const SurfaceStylesParams& p : cases) {
        SCOPED_TRACE(::testing::Message() << p.front().first);
        const Texels got = renderEffect(kBevelEmbossId, src, styleEffect(kBevelEmbossId, p, 14, 14, 8));
        EXPECT_TRUE(sameTexels(got, src));
    }
}

// With no edge within reach the height map is flat, so d is 0 and both
// bevels leave the layer as it is (up to the display round trip); only the
// texture's left and right sides, where the blur reads transparency, are
// edges.
TEST(BevelEmboss, FlatOpaqueAreaIsUnchanged) {
    const gpu::Texture src = testing::filledTexture(40, 40, [](int x, int y) {
        return Float4{0.05f + 0.02f * float(x % 7), 0.3f, 0.1f * float(y % 5), 1};
    });
    const Texels before = readTexels(src);
    for (std::int64_t style : {0, 1}) {
        SCOPED_TRACE(style);
        const Texels got =
            renderEffect(kBevelEmbossId, src,
                         styleEffect(kBevelEmbossId,
                                     {{"bevel.style", style}, {"bevel.size", 6.0}, {"bevel.depth", 300.0}}, 40, 40, 0));
        for (int y = 0; y < 40; ++y) {
            for (int x = 12; x < 28; ++x)
                ASSERT_NO_FATAL_FAILURE(expectNear(got.at(x, y), before.at(x, y))) << x << "," << y;
        }
    }
}

TEST(BevelEmboss, AltitudeStopsAtOneAndEightyNine) {
    constexpr double kDeg = std::numbers::pi / 180;
    const struct {
        double altitude, expected;
    } cases[] = {{0, 1}, {-30, 1}, {1, 1}, {45, 45}, {89, 89}, {90, 89}, {500, 89}, {kSurfaceStylesNaN, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.altitude);
        const core::SceneEffect e = styleEffect(kBevelEmbossId, {{"bevel.altitude", c.altitude}}, 10, 10, 0);
        EXPECT_NEAR(BevelEmboss::read(e, 1).params.altRad, c.expected * kDeg, 1e-6);
    }
    // And so the pictures are the same.
    const gpu::Texture src = square(32, 32, 8, 8, 16);
    const auto at = [&](double altitude) {
        return renderEffect(
            kBevelEmbossId, src,
            styleEffect(kBevelEmbossId, {{"bevel.altitude", altitude}, {"bevel.size", 4.0}}, 16, 16, 8));
    };
    EXPECT_EQ(surfaceStylesMaxDifference(at(0), at(1)), 0);
    EXPECT_EQ(surfaceStylesMaxDifference(at(90), at(89)), 0);
}

TEST(BevelEmboss, ReadsTheLightAndTheModes) {
    const core::SceneEffect e = styleEffect(kBevelEmbossId,
                                            {{"bevel.style", std::int64_t{1}},
                                             {"bevel.direction", std::int64_t{1}},
                                             {"bevel.highlightMode", std::int64_t{40}},
                                             {"bevel.shadowMode", std::int64_t{-3}},
                                             {"bevel.size", 4.0},
                                             {"bevel.depth", 50.0},
                                             {"bevel.soften", 1.0},
                                             {"bevel.angle", 90.0}},
                                            10, 10, 0, 0.5);
    const BevelEmboss::Settings s = BevelEmboss::read(e, 2);
    EXPECT_EQ(s.params.style, BevelEmboss::OuterBevel);
    EXPECT_EQ(s.params.dirSign, -1);
    EXPECT_EQ(s.params.hiMode, 21);
    EXPECT_EQ(s.params.shMode, 0);
    EXPECT_FLOAT_EQ(s.params.bevH, 4);                               // size x depth / 100 x scale
    EXPECT_FLOAT_EQ(s.sigma, 6);                                     // (size / 2 + soften) x scale
    EXPECT_NEAR(s.params.angRad, std::numbers::pi / 2 + 0.5, 1e-6);  // the layer's rotation added
    core::SceneEffect own = e;
    own.params.emplace_back("bevel.light", std::int64_t{1});
    EXPECT_NEAR(BevelEmboss::read(own, 1).params.angRad, std::numbers::pi / 2, 1e-6);
    // Any other style or direction value keeps the fallbacks.
    const core::SceneEffect other = styleEffect(
        kBevelEmbossId, {{"bevel.style", std::int64_t{5}}, {"bevel.direction", std::int64_t{3}}}, 10, 10, 0);
    EXPECT_EQ(BevelEmboss::read(other, 1).params.style, BevelEmboss::InnerBevel);
    EXPECT_EQ(BevelEmboss::read(other, 1).params.dirSign, 1);
}

// Per mode a few (base, blend) pairs on grey, the divide-by-zero branches
// of Color Burn, Color Dodge, Vivid Light and Divide included.
TEST(BevelEmboss, BlendModes) {
    const struct {
        std::int32_t mode;
        float b, s, expected;
    } cases[] = {
        {0, 0.3f, 0.6f, 0.6f},     {99, 0.3f, 0.6f, 0.6f},
        {1, 0.3f, 0.6f, 0.3f},     {2, 0.5f, 0.6f, 0.3f},
        {3, 0.5f, 0.8f, 0.375f},   {3, 1, 0, 1},
        {3, 0.9f, 0, 0},           {3, 0.1f, 0.05f, 0},
        {4, 0.7f, 0.6f, 0.3f},     {4, 0.2f, 0.3f, 0},
        {6, 0.3f, 0.6f, 0.6f},     {7, 0.5f, 0.5f, 0.75f},
        {8, 0.4f, 0.5f, 0.8f},     {8, 0, 1, 0},
        {8, 0.1f, 1, 1},           {8, 0.8f, 0.5f, 1},
        {9, 0.7f, 0.6f, 1},        {9, 0.2f, 0.3f, 0.5f},
        {11, 0.25f, 0.5f, 0.25f},  {11, 0.75f, 0.5f, 0.75f},
        {12, 0.5f, 0.25f, 0.375f}, {12, 0.64f, 0.75f, 0.72f},
        {12, 0.25f, 1, 0.5f},      {13, 0.5f, 0.25f, 0.25f},
        {13, 0.5f, 0.75f, 0.75f},  {14, 0.6f, 0, 0},
        {14, 0.6f, 0.25f, 0.2f},   {14, 0.2f, 1, 1},
        {14, 0.2f, 0.75f, 0.4f},   {15, 0.3f, 0.6f, 0.5f},
        {16, 0.5f, 0.1f, 0.2f},    {16, 0.5f, 0.9f, 0.8f},
        {17, 0.5f, 0.5f, 1},       {17, 0.5f, 0.4f, 0},
        {18, 0.3f, 0.8f, 0.5f},    {19, 0.5f, 0.5f, 0.5f},
        {20, 0.3f, 0.8f, 0},       {20, 0.8f, 0.3f, 0.5f},
        {21, 0.3f, 0, 1},          {21, 0, 0, 1},
        {21, 0.3f, 0.6f, 0.5f},    {21, 0.6f, 0.3f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " b " << c.b << " s " << c.s);
        const Float4 got = BevelEmboss::blend(c.mode, {c.b, c.b, c.b, 0.4f}, {c.s, c.s, c.s, 1});
        expectNear(got, {c.expected, c.expected, c.expected, 0.4f}, 1e-5f);
    }
    // The whole-colour modes take one colour or the other by its luma.
    const Float4 red{1, 0, 0, 1}, grey{0.4f, 0.4f, 0.4f, 1};  // lumas 0.3 and 0.4
    expectNear(BevelEmboss::blend(5, grey, red), red);
    expectNear(BevelEmboss::blend(5, red, grey), red);
    expectNear(BevelEmboss::blend(10, red, grey), grey);
    expectNear(BevelEmboss::blend(10, grey, red), grey);
}

// The default light comes from the upper left: an inner bevel brightens the
// square's upper-left rim and darkens its lower-right one, inside only; an
// outer bevel draws outside only; Down swaps the two.
TEST(BevelEmboss, InnerAndOuterBevelLightTheRims) {
    const Float4 mid{0.2f, 0.2f, 0.2f, 1};
    const gpu::Texture src = square(48, 48, 12, 12, 24, mid);
    const Texels before = readTexels(src);
    const auto render = [&](std::int64_t style, std::int64_t direction) {
        return renderEffect(
            kBevelEmbossId, src,
            styleEffect(kBevelEmbossId, {{"bevel.style", style}, {"bevel.direction", direction}, {"bevel.size", 6.0}},
                        24, 24, 12));
    };
    const Texels inner = render(0, 0);
    EXPECT_GT(inner.at(13, 13).x, mid.x + 0.05f);
    EXPECT_LT(inner.at(34, 34).x, mid.x - 0.05f);
    EXPECT_EQ(inner.at(13, 13).w, 1);
    EXPECT_NEAR(inner.at(24, 24).x, mid.x, 1e-5);  // the flat middle
    EXPECT_EQ(inner.at(8, 8), Float4{});           // nothing outside
    const Texels down = render(0, 1);
    EXPECT_LT(down.at(13, 13).x, mid.x - 0.05f);
    EXPECT_GT(down.at(34, 34).x, mid.x + 0.05f);
    const Texels outer = render(1, 0);
    EXPECT_GT(outer.at(10, 20).w, 0.05f);  // left of the square, facing the light
    EXPECT_GT(outer.at(20, 37).w, 0.05f);  // below it, in shadow
    EXPECT_GT(outer.at(10, 20).x, 0.05f);  // white highlight
    EXPECT_EQ(outer.at(20, 37).x, 0);      // black shadow
    for (const auto& [x, y] : {std::pair{13, 13}, {24, 24}, {34, 34}}) expectNear(outer.at(x, y), before.at(x, y));
}

// --- Real Shadow ------------------------------------------------------------

TEST(RealShadow, SampleCountIsClampedBeforeTruncating) {
    const struct {
        double samples;
        std::int32_t taps;
    } cases[] = {{0, 1},
                 {1, 1},
                 {1.4, 1},
                 {1.5, 2},
                 {100, 100},
                 {199.7, 200},
                 {1000, 200},
                 {-7, 1},
                 {1e30, 200},
                 {kSurfaceStylesInf, 200},
                 {-kSurfaceStylesInf, 1},
                 {kSurfaceStylesNaN, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(RealShadow::sampleCount(c.samples), c.taps);
    }
}

TEST(RealShadow, ReachStopsAt4000) {
    gpu::Context& ctx = testContext();
    const auto fx = makeRealShadow(ctx);
    const struct {
        const char* label;
        SurfaceStylesParams params;
        double reach;
    } cases[] = {
        // light at (-30, 0) of a 20 x 20 layer: |L - m| = 41.23..., half the diagonal 14.14...
        {"layer light",
         {{"realShadow.light", std::int64_t{1}},
          {"realShadow.position", core::Vec2{-30, 10}},
          {"realShadow.length", 0.5},
          {"realShadow.blur", 2.0}},
         (40 + std::hypot(20.0, 20.0) / 2) * 0.5 + 6},
        {"length past 10", {{"realShadow.length", 50.0}, {"realShadow.blur", 0.0}}, (std::hypot(10.0, 10.0) * 2) * 10},
        {"far light", {{"realShadow.compPosition", core::Vec2{1e9, 0}}}, 4000},
        {"endless light", {{"realShadow.compPosition", core::Vec2{kSurfaceStylesInf, 0}}}, 4000},
        {"light not a number", {{"realShadow.compPosition", core::Vec2{kSurfaceStylesNaN, 0}}}, 4000},
        {"endless blur", {{"realShadow.blur", kSurfaceStylesInf}}, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const core::SceneEffect e = styleEffect(kRealShadowId, c.params, 20, 20, 0);
        EXPECT_NEAR(fx->styleReach(e), c.reach, 1e-9);
        EXPECT_LE(fx->padding(e, 1), 4002);
    }
}

// The composition light goes through compToLayer; the layer light is read
// as it is, and falls back to a point up and left of the bounds.
TEST(RealShadow, LightFromTheCompositionGoesThroughCompToLayer) {
    core::SceneEffect e = styleEffect(kRealShadowId, {{"realShadow.compPosition", core::Vec2{100, 50}}}, 20, 10, 0);
    e.toLayer = {0.5, 0, 0, 2, -10, 4};
    const core::Vec2 l = RealShadow::light(e);
    EXPECT_DOUBLE_EQ(l.x, 40);
    EXPECT_DOUBLE_EQ(l.y, 104);
    e.params.emplace_back("realShadow.light", std::int64_t{1});
    e.layerOrigin = {2, 4};
    const core::Vec2 fallback = RealShadow::light(e);
    EXPECT_DOUBLE_EQ(fallback.x, 2 - 0.45 * 20);
    EXPECT_DOUBLE_EQ(fallback.y, 4 - 0.3 * 10);
}

// Length 0 reads only the texel itself: the silhouette unmoved, blurred and
// black under the layer, which is the Drop Shadow at distance 0 with the
// same sigma.
TEST(RealShadow, LengthZeroIsTheBlurredSilhouetteUnderTheLayer) {
    const gpu::Texture src = testing::filledTexture(40, 40, [](int x, int y) {
        const bool in = x >= 12 && y >= 14 && x < 26 && y < 24;
        return in ? Float4{0.3f, 0.2f, 0.1f, 1} * (x < 18 ? 0.5f : 1.0f) : Float4{};
    });
    const Texels got = renderEffect(
        kRealShadowId, src,
        styleEffect(kRealShadowId, {{"realShadow.length", 0.0}, {"realShadow.blur", 2.0}, {"realShadow.opacity", 0.6}},
                    20, 20, 10));
    const Texels drop = renderEffect(
        kDropShadowId, src,
        styleEffect(kDropShadowId,
                    {{"dropShadow.distance", 0.0}, {"dropShadow.softness", 6.0}, {"dropShadow.opacity", 60.0}}, 20, 20,
                    10));
    EXPECT_LT(surfaceStylesMaxDifference(got, drop), 2e-5f);
    EXPECT_GT(got.at(20, 26).w, 0.05f);  // the blur reaches below the layer
    EXPECT_EQ(got.at(20, 26).x, 0);      // black
}

// "real-shadow" against a plain loop of the smear.
TEST(RealShadow, SmearMatchesAPlainLoop) {
    gpu::Context& ctx = testContext();
    const auto fx = makeRealShadow(ctx);  // registers the kernels
    constexpr int kW = 37, kH = 29;
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        return Float4{0, 0, 0, float((x * 7 + y * 3) % 11) / 10.0f};
    });
    const gpu::Texture dst = gpu::createWorkTexture(ctx, kW, kH, "dst");
    for (const std::int32_t n : {1, 7, 200}) {
        SCOPED_TRACE(n);
        RealShadow::Params P;
        P.lx = -5.5f;
        P.ly = 40.25f;
        P.strength = 1.7f;
        P.opacity = 0.8f;
        P.samples = n;
        const gpu::Buffer b = uniformBuffer(ctx, &P, sizeof P);
        testing::runKernelOnce("real-shadow",
                               {gpu::textureEntry(0, src), gpu::textureEntry(1, dst), gpu::bufferEntry(2, b)}, kW, kH);
        const Texels got = readTexels(dst);
        const TexelView in(src);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                double acc = in.load(x, y).w, ws = 1;
                for (int i = 1; i <= n; ++i) {
                    const float f = float(i) / float(n);
                    const float w = std::cos(1.57f * f);
                    const float qx = cx - 0.4f * P.strength * f * (cx - P.lx);
                    const float qy = cy - 0.4f * P.strength * f * (cy - P.ly);
                    acc += w * in.sampleEdge(qx, qy, EDGE_TRANSPARENT).w;
                    ws += w;
                }
                const Float4 g = got.at(x, y);
                ASSERT_NEAR(g.w, acc / ws * P.opacity, 1e-5) << x << "," << y;
                ASSERT_EQ(g.x, 0);
            }
        }
    }
}

// The shadow falls away from the light: with the light left of the square
// it lies to the right, and a layer light at the same place casts the same.
TEST(RealShadow, CastsAwayFromTheLight) {
    const gpu::Texture src = square(64, 40, 16, 14, 12);
    core::SceneEffect comp = styleEffect(kRealShadowId,
                                         {{"realShadow.compPosition", core::Vec2{-100, 16}},
                                          {"realShadow.length", 1.0},
                                          {"realShadow.blur", 0.0},
                                          {"realShadow.opacity", 1.0}},
                                         12, 12, 0);
    comp.toLayer = {1, 0, 0, 1, 90, -10};  // composition (-100, 16) is layer (-10, 6)
    setRenderContext(comp, {core::Affine2{1, 0, 0, 1, 16, 14}, {22, 20}, {0, 0, 12, 12}, 0, {0, 0, -1, -1}, false});
    const Texels got = renderEffect(kRealShadowId, src, comp);
    EXPECT_GT(got.at(34, 20).w, 0.2f);  // right of the square
    EXPECT_EQ(got.at(12, 20).w, 0);     // left of it, towards the light
    core::SceneEffect layer = comp;
    layer.toLayer = {};
    layer.params = {{"realShadow.light", std::int64_t{1}},
                    {"realShadow.position", core::Vec2{-10, 6}},
                    {"realShadow.length", 1.0},
                    {"realShadow.blur", 0.0},
                    {"realShadow.opacity", 1.0}};
    EXPECT_EQ(surfaceStylesMaxDifference(renderEffect(kRealShadowId, src, layer), got), 0);
}

// --- Gradient ---------------------------------------------------------------

TEST(GradientFill, PositionsAndRepeats) {
    GradientFill::Params p;
    p.start[0] = 10;
    p.start[1] = 10;
    p.end[0] = 10;
    p.end[1] = 10;
    for (const std::int32_t shape :
         {GradientFill::Linear, GradientFill::Reflect, GradientFill::Square, GradientFill::Cross}) {
        p.shape = shape;
        EXPECT_EQ(GradientFill::position(p, 37, -4), 0) << shape;
    }
    p.shape = GradientFill::Radial;
    EXPECT_GT(GradientFill::position(p, 11, 10), 1000);
    EXPECT_EQ(GradientFill::repeated(GradientFill::Once, GradientFill::position(p, 11, 10)), 1);
    // An axis from (0, 0) to (10, 0).
    p.start[0] = 0;
    p.start[1] = 0;
    p.end[1] = 0;
    const struct {
        std::int32_t shape;
        float x, y, expected;
    } cases[] = {
        {GradientFill::Linear, 2.5f, 3, 0.25f}, {GradientFill::Linear, -5, 0, -0.5f},
        {GradientFill::Reflect, -5, 0, 0.5f},   {GradientFill::Square, 2, -7, 0.7f},
        {GradientFill::Cross, 2, -7, 0.2f},     {GradientFill::Radial, 3, 4, 0.5f},
        {GradientFill::Angle, 0, 5, 0.25f},     {GradientFill::Angle, 0, -5, 0.75f},
        {GradientFill::Angle, 5, 0, 0},
    };
    for (const auto& c : cases) {
        p.shape = c.shape;
        EXPECT_NEAR(GradientFill::position(p, c.x, c.y), c.expected, 1e-6) << c.shape << " " << c.x << "," << c.y;
    }
    EXPECT_FLOAT_EQ(GradientFill::repeated(GradientFill::PingPong, 1.5f), 0.5f);
    EXPECT_FLOAT_EQ(GradientFill::repeated(GradientFill::PingPong, 2.25f), 0.25f);
    EXPECT_FLOAT_EQ(GradientFill::repeated(GradientFill::PingPong, -0.25f), 0.25f);
    EXPECT_FLOAT_EQ(GradientFill::repeated(GradientFill::Once, -0.2f), 0);
    EXPECT_FLOAT_EQ(GradientFill::repeated(GradientFill::Once, 1.2f), 1);
    EXPECT_FLOAT_EQ(GradientFill::repeated(GradientFill::Again, 1.25f), 0.25f);
    EXPECT_FLOAT_EQ(GradientFill::repeated(GradientFill::Again, -0.25f), 0.75f);
    // Positions that are not a number or endless land on the ends.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const std::int32_t mode : {GradientFill::Once, GradientFill::Again, GradientFill::PingPong}) {
        EXPECT_EQ(GradientFill::repeated(mode, nan), 0) << mode;
        EXPECT_EQ(GradientFill::repeated(mode, inf), 1) << mode;
        EXPECT_EQ(GradientFill::repeated(mode, -inf), 0) << mode;
    }
}

// Straight display colour of a premultiplied linear texel.
Float4 shown(Float4 c) { return toDisplay(c); }

// Start equal to end: Linear puts every texel at the first stop, Radial at
// the last with Once.
TEST(GradientFill, StartAtEndGivesTheFirstOrTheLastStop) {
    const gpu::Texture src = square(24, 24, 4, 4, 16, {0.5f, 0.5f, 0.5f, 1});
    const std::string stops = "0 1 0 0 1;1 0 0 1 1";
    for (const auto& [shape, expected] : {std::pair{std::int64_t{0}, Float4{1, 0, 0, 1}}, {4, Float4{0, 0, 1, 1}}}) {
        SCOPED_TRACE(shape);
        const Texels got = renderEffect(kGradientId, src,
                                        styleEffect(kGradientId,
                                                    {{"gradient.shape", shape},
                                                     {"gradient.colors", stops},
                                                     {"gradient.start", core::Vec2{5, 5}},
                                                     {"gradient.end", core::Vec2{5, 5}}},
                                                    16, 16, 4));
        for (const auto& [x, y] : {std::pair{4, 4}, {12, 9}, {19, 19}})
            expectNear(shown(got.at(x, y)), expected, 1e-5f);
    }
}

// Transparent texels stay so; a half-transparent one keeps its alpha and
// takes the fill by the opacity.
TEST(GradientFill, KeepsTheAlphaAndMixesByOpacity) {
    const Float4 grey = fromDisplay({0.2f, 0.4f, 0.6f, 0.5f});
    const gpu::Texture src = square(20, 20, 5, 5, 10, grey);
    const Texels got = renderEffect(kGradientId, src,
                                    styleEffect(kGradientId,
                                                {{"gradient.type", std::int64_t{0}},
                                                 {"gradient.color", core::Color{1, 0, 0, 0.8}},
                                                 {"gradient.opacity", 50.0}},
                                                10, 10, 5));
    EXPECT_EQ(got.at(2, 2), Float4{});
    EXPECT_EQ(got.at(17, 9), Float4{});
    const float k = 0.4f;  // fill alpha 0.8 x opacity 0.5
    expectNear(shown(got.at(9, 9)), {0.2f + 0.8f * k, 0.4f - 0.4f * k, 0.6f - 0.6f * k, 0.5f}, 1e-5f);
}

// The ramps over the layer's content: Horizontal and Vertical from their
// first colour to their second, Four Corner between its corners.
TEST(GradientFill, RampsOverTheContent) {
    const gpu::Texture src = square(24, 24, 2, 2, 20, {0.5f, 0.5f, 0.5f, 1});
    const auto render = [&](SurfaceStylesParams p) {
        return renderEffect(kGradientId, src, styleEffect(kGradientId, p, 20, 20, 2));
    };
    const Texels h = render({{"gradient.type", std::int64_t{1}},
                             {"gradient.left", core::Color{0, 0, 0, 1}},
                             {"gradient.right", core::Color{1, 1, 1, 1}}});
    // Texel 7 has its centre at layer x 5.5 of 20.
    EXPECT_NEAR(shown(h.at(7, 12)).x, 5.5f / 20, 1e-5);
    EXPECT_NEAR(shown(h.at(7, 3)).x, 5.5f / 20, 1e-5);
    const Texels v = render({{"gradient.type", std::int64_t{2}},
                             {"gradient.top", core::Color{0, 0, 0, 1}},
                             {"gradient.bottom", core::Color{0, 1, 0, 1}}});
    EXPECT_NEAR(shown(v.at(12, 17)).y, 15.5f / 20, 1e-5);
    const Texels c = render({{"gradient.type", std::int64_t{3}},
                             {"gradient.topLeft", core::Color{1, 0, 0, 1}},
                             {"gradient.topRight", core::Color{0, 1, 0, 1}},
                             {"gradient.bottomLeft", core::Color{0, 0, 1, 1}},
                             {"gradient.bottomRight", core::Color{1, 1, 1, 1}}});
    // Near each corner its own colour, mixed a little towards the others.
    const auto fourCorner = [](float s, float t) {
        return Float4{(1 - s) * (1 - t) + s * t, s * (1 - t) + s * t, t, 1};
    };
    expectNear(shown(c.at(2, 2)), fourCorner(0.5f / 20, 0.5f / 20), 1e-5f);
    expectNear(shown(c.at(21, 5)), fourCorner(19.5f / 20, 3.5f / 20), 1e-5f);
    expectNear(shown(c.at(8, 21)), fourCorner(6.5f / 20, 19.5f / 20), 1e-5f);
}

// With "@rest" each moved letter keeps its part of the fill: a square moved
// 8 texels right gets the colours it had before the move.
TEST(GradientFill, RestPositionsCarryTheFillAlong) {
    gpu::Context& ctx = testContext();
    const auto fx = makeGradient(ctx);
    EXPECT_TRUE(fx->wantsRestMap());
    constexpr int kW = 40, kH = 20, kShift = 8;
    const gpu::Texture still = square(kW, kH, 4, 4, 10, {0.5f, 0.5f, 0.5f, 1});
    const gpu::Texture moved = square(kW, kH, 4 + kShift, 4, 10, {0.5f, 0.5f, 0.5f, 1});
    // The content is 32 x 12 layer pixels at texel (4, 4); rest places as
    // fractions of it, premultiplied by coverage.
    const gpu::Texture rest = testing::filledTexture(kW, kH, [&](int x, int y) {
        const bool in = x >= 4 + kShift && y >= 4 && x < 14 + kShift && y < 14;
        return in ? Float4{(float(x - kShift - 4) + 0.5f) / 32, (float(y - 4) + 0.5f) / 12, 0, 1} : Float4{};
    });
    const SurfaceStylesParams p = {{"gradient.type", std::int64_t{1}},
                                   {"gradient.left", core::Color{1, 0, 0, 1}},
                                   {"gradient.right", core::Color{0, 0, 1, 1}}};
    const core::SceneEffect e = styleEffect(kGradientId, p, 32, 12, 4);
    const Texels before = renderWithInputs(*fx, still, e, {});
    const Texels after = renderWithInputs(*fx, moved, e, {{kRestInput, rest}});
    const Texels plain = renderWithInputs(*fx, moved, e, {});
    for (int x = 4; x < 14; ++x) expectNear(after.at(x + kShift, 9), before.at(x, 9), 1e-5f);
    EXPECT_GT(std::abs(plain.at(12, 9).x - after.at(12, 9).x), 0.05f);  // without it the fill stays put
}

}  // namespace
}  // namespace oxle::effects
