#include "effects/heatmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kPad = 6;
constexpr int kLayerW = 28, kLayerH = 20;
constexpr int kHeatmapW = kLayerW + 2 * kPad, kHeatmapH = kLayerH + 2 * kPad;

using HeatmapPicture = testing::Texels;
using testing::readTexels;

// An opaque square with a half-transparent rim inside the layer box, and
// transparency around it.
Float4 layerTexel(int x, int y) {
    const int lx = x - kPad, ly = y - kPad;
    if (lx < 0 || ly < 0 || lx >= kLayerW || ly >= kLayerH) return {};
    const bool rim = lx < 2 || ly < 2 || lx >= kLayerW - 2 || ly >= kLayerH - 2;
    return rim ? Float4{0.2f, 0.1f, 0.05f, 0.5f} : Float4{0.6f, 0.3f, 0.1f, 1};
}

const gpu::Texture& layer() {
    static const gpu::Texture t = testing::filledTexture(kHeatmapW, kHeatmapH, layerTexel);
    return t;
}

// The scene effect as the renderer hands a layer style over: the layer box
// at (kPad, kPad), one texel per layer pixel.
core::SceneEffect heatmapSceneEffect(std::vector<std::pair<std::string, core::Value>> params, double layerH = kLayerH) {
    core::SceneEffect e;
    e.effect = std::string(kHeatmapId);
    e.params = std::move(params);
    e.layerSize = {kLayerW, layerH};
    RenderContext rc;
    rc.layerToTexture = {1, 0, 0, 1, double(kPad), double(kPad)};
    rc.layerRect = {0, 0, double(kLayerW), layerH};
    setRenderContext(e, rc);
    return e;
}

HeatmapPicture render(const core::SceneEffect& e, const gpu::Texture& src = layer()) {
    gpu::Context& ctx = testContext();
    Heatmap fx(ctx);
    const gpu::Texture out = gpu::createWorkTexture(ctx, int(src.width()), int(src.height()), "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx.encode(enc, e, 1, src, out, {});
    ctx.queue().submit(enc.finish());
    return readTexels(out);
}

TEST(Heatmap, PaddingAndReachFollowTheOuterGlow) {
    struct Case {
        double size, strength, scale;
        int padding;
        double reach;
    };
    const Case cases[] = {
        {100, 1, 1, 354, 352},    // round(3.5 x 100 + 2) + 2
        {100, 1, 0.5, 179, 352},  // the scale shrinks the padding only
        {100, 0, 1, 2, 0},        // outer glow off
        {100, 0.001, 1, 2, 0},    // at the threshold
        {0, 1, 1, 2, 0},          // no outer size
        {-5, 1, 1, 2, 0},         // negative counts as 0
        {kNaN, 1, 1, 2, 0},       // so does NaN
        {1e6, 1, 1, 4002, 4000},  // capped
        {100, kNaN, 1, 2, 0},     // NaN strength is off
    };
    const Heatmap fx(testContext());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.size) + " " + ::testing::PrintToString(c.strength));
        const core::SceneEffect e =
            heatmapSceneEffect({{"heatmap.outerSize", c.size}, {"heatmap.outerStrength", c.strength}});
        EXPECT_EQ(fx.padding(e, c.scale), c.padding);
        EXPECT_EQ(fx.styleReach(e), c.reach);
    }
}

TEST(Heatmap, ReadsCountsAndLimitsSafely) {
    const std::pair<double, std::int32_t> octaves[] = {{0, 1}, {1, 1},   {-3, 1},   {1.49, 1},  {1.5, 2},
                                                       {9, 8}, {100, 8}, {kNaN, 2}, {1e300, 8}, {-1e300, 1}};
    for (const auto& [complexity, n] : octaves) EXPECT_EQ(heatmapOctaves(complexity), n) << complexity;

    const Heatmap::Settings low =
        Heatmap::read(heatmapSceneEffect({{"heatmap.cycles", 0.01}, {"heatmap.palette", std::int64_t{9}}}));
    EXPECT_FLOAT_EQ(low.texture.cycles, 0.05f);
    EXPECT_EQ(low.texture.palette, 6);
    EXPECT_EQ(low.custom.on, 0);
    EXPECT_FLOAT_EQ(Heatmap::read(heatmapSceneEffect({{"heatmap.cycles", kNaN}})).texture.cycles, 0.05f);

    // A layer under two texels high still gets a ramp height of 2.
    const Heatmap::Settings flat = Heatmap::read(heatmapSceneEffect({}, 1));
    EXPECT_EQ(flat.texture.layerH, 2);
    EXPECT_EQ(flat.final.layerH, 2);
    EXPECT_FLOAT_EQ(flat.final.radiusPx, 1);  // the shorter side of 1 pixel gives less than 1

    const Heatmap::Settings d = Heatmap::read(heatmapSceneEffect({}));
    EXPECT_EQ(d.texture.layerH, kLayerH);
    EXPECT_FLOAT_EQ(d.texture.originX, kPad);
    EXPECT_FLOAT_EQ(d.final.cx, kPad + 0.3f * kLayerW);
    EXPECT_FLOAT_EQ(d.outerSigma, 100);
    EXPECT_EQ(d.texture.dispOct, 2);
    EXPECT_EQ(Heatmap::read(heatmapSceneEffect({{"heatmap.outerStrength", 0.0}})).outerSigma, 0);
}

TEST(Heatmap, PaletteLookupsAreCyclic) {
    struct Case {
        std::int32_t palette;
        float t;
        Float4 rgb;
    };
    const Case cases[] = {
        {5, 0.5f, {1, 1, 1, 1}},              // exactly on a stop
        {5, 0.25f, {0.5f, 0.5f, 0.5f, 1}},    // halfway between stops
        {0, 1.0f, {0, 0, 0, 1}},              // 1 wraps to the first stop
        {4, 1.0f, {0.19f, 0.07f, 0.23f, 1}},  // 1 wraps to the first stop
        {2, 0.125f, {0, 0, 1, 1}},            // on a stop
        {1, 0.92f, {1, 1, 1, 1}},             // on a stop
        {6, 2.75f, {0.5f, 0.5f, 0.5f, 1}},    // cycles repeat
        {3, -0.78f, {0.42f, 0, 0.66f, 1}},    // negative t wraps
        {-3, 0.5f, {0.25f, 0.63f, 1, 1}},     // below 0 clamps to Thermal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.palette) + " " + std::to_string(c.t));
        testing::expectNear(heatmapPalette(c.palette, c.t), c.rgb, 1e-5f);
    }
    // The last stop equals the first: no jump across a cycle.
    for (std::int32_t p = 0; p <= 6; ++p) testing::expectNear(heatmapPalette(p, 0.9999f), heatmapPalette(p, 0), 2e-3f);
}

TEST(Heatmap, NoiseIsBoundedAndVaries) {
    float lo = 1, hi = -1;
    for (int i = 0; i < 400; ++i) {
        const float v = heatmapFbm(0.37f * float(i), 0.11f * float(i % 17), 0.5f, 11, 4);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -1);
    EXPECT_LE(hi, 1);
    EXPECT_GT(hi - lo, 0.5f);
    EXPECT_EQ(heatmapFbm(1.2f, 3.4f, 5.6f, 11, 3), heatmapFbm(1.2f, 3.4f, 5.6f, 11, 3));
    EXPECT_EQ(heatmapFbm(1.2f, 3.4f, 5.6f, 11, 0), heatmapFbm(1.2f, 3.4f, 5.6f, 11, 1));  // at least one octave
    EXPECT_EQ(heatmapFbm(1.2f, 3.4f, 5.6f, 11, 20), heatmapFbm(1.2f, 3.4f, 5.6f, 11, 8));
}

std::uint32_t heatmapBitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The same bits, or both NaN: which NaN a sum of two NaNs keeps follows the
// compiler's order of the operands, not the code's.
::testing::AssertionResult heatmapSameBits(float got, float want) {
    if ((std::isnan(got) && std::isnan(want)) || heatmapBitsOf(got) == heatmapBitsOf(want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " (" << heatmapBitsOf(got) << ") against " << want << " ("
                                         << heatmapBitsOf(want) << ")";
}

// The noise at many points against heatmapFbm point by point, bit for bit:
// rows as the palette texture asks for them (neighbours in one cell of the
// lattice, and small sizes that cross many), scattered points, and the odd
// values: NaN, infinities, signed zeros, arguments past the sine's range,
// points on the cells' faces; every count up to 19 (the tails of a batch
// of eight), the octaves clamped at both ends.
TEST(Heatmap, NoiseAtManyPointsIsTheSingleNoiseBitForBit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x, y, z;
    for (const float size : {1000.0f, 7.0f, 0.37f})
        for (int i = 0; i < 40; ++i) {
            x.push_back((float(i) - 3.5f) / size + 311.7f);
            y.push_back(12.0f / size + 137.3f);
            z.push_back(0.25f);
        }
    std::uint32_t r = 12345;
    const auto next = [&] {
        r = r * 1664525u + 1013904223u;
        return float(r >> 8) / float(1 << 24) * 600 - 300;
    };
    for (int i = 0; i < 120; ++i) {
        x.push_back(next());
        y.push_back(next());
        z.push_back(i % 3 == 0 ? 0.0f : next() / 50);
    }
    for (const float odd : {nan, -nan, inf, -inf, 0.0f, -0.0f, 3e9f, -7e12f, 1e30f, 3e38f, 1e-40f, 2.0f, -1.0f}) {
        x.push_back(odd), y.push_back(1.5f), z.push_back(0.25f);
        x.push_back(0.5f), y.push_back(odd), z.push_back(0.5f);
        x.push_back(2.25f), y.push_back(-4.0f), z.push_back(odd);
        x.push_back(odd), y.push_back(odd), z.push_back(odd);
    }
    for (const float face : {0.0f, 1.0f, 0.5f, -2.0f}) {  // x0 == y0 == z0 and other ties
        x.push_back(face), y.push_back(face), z.push_back(face);
        x.push_back(face), y.push_back(face), z.push_back(face + 0.25f);
        x.push_back(face + 0.25f), y.push_back(face), z.push_back(face);
    }
    std::vector<float> out(x.size());
    for (const std::int32_t octaves : {0, 1, 2, 3, 8, 20})
        for (const float seed : {11.0f, -3.5f, 4e9f, nan}) {
            SCOPED_TRACE(std::to_string(octaves) + " " + std::to_string(seed));
            for (std::size_t count = 0; count < 20; ++count) {
                for (std::size_t first = 0; first + count <= x.size(); first += count + 1) {
                    heatmapFbmMany(&x[first], &y[first], &z[first], seed, octaves, &out[first], std::int64_t(count));
                    for (std::size_t q = first; q < first + count; ++q) {
                        ASSERT_EQ(heatmapBitsOf(out[q]), heatmapBitsOf(heatmapFbm(x[q], y[q], z[q], seed, octaves)))
                            << q << " of " << count << ": " << x[q] << ", " << y[q] << ", " << z[q];
                    }
                }
            }
        }
}

// The palette texture pass against the plain per-texel loop, bit for bit:
// the ramp over the layer bent by the noise, preset palettes and the own
// gradient, sizes that leave the workgroups' rows short.
TEST(Heatmap, PaletteTextureIsThePlainLoopBitForBit) {
    gpu::Context& ctx = testContext();
    const Heatmap fx(ctx);
    constexpr int W = 45, H = 19;
    GradientStops stops;
    stops.count = 3;
    stops.color[0] = {0.1f, 0.2f, 0.9f, 1}, stops.pos[0] = {0, 0, 0, 0};
    stops.color[1] = {0.9f, 0.5f, 0.1f, 1}, stops.pos[1] = {0.4f, 0, 0, 0};
    stops.color[2] = {1, 1, 0.8f, 1}, stops.pos[2] = {1, 0, 0, 0};
    const gpu::Buffer g = uniformBuffer(ctx, &stops, sizeof stops);
    struct Case {
        float dispAmt, dispSize, dispEvo;
        std::int32_t octaves, palette, custom;
    };
    const Case cases[] = {{0.2f, 1000, 0.4f, 2, 0, 0}, {0.8f, 3.5f, 1.25f, 5, 3, 0}, {2.0f, 0.6f, -7, 8, 6, 0},
                          {0.5f, 9, 0, 3, 0, 1},       {0, 1000, 0, 2, 1, 0},        {1e30f, 2, 0.1f, 1, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dispAmt) + " " + std::to_string(c.dispSize) + " " + std::to_string(c.palette));
        Heatmap::TextureParams p;
        p.originX = 3.5f, p.originY = -2, p.layerH = 15;
        p.dispAmt = c.dispAmt, p.dispSize = c.dispSize, p.dispEvo = c.dispEvo;
        p.cycles = 1.5f, p.phase = 0.125f, p.dispOct = c.octaves, p.palette = c.palette;
        Heatmap::Custom custom;
        custom.on = c.custom;
        const gpu::Buffer pb = uniformBuffer(ctx, &p, sizeof p);
        const gpu::Buffer cb = uniformBuffer(ctx, &custom, sizeof custom);
        const gpu::Texture out = gpu::createWorkTexture(ctx, W, H, "palette");
        testing::runKernelOnce(
            "heatmap-texture",
            {gpu::textureEntry(0, out), gpu::bufferEntry(1, pb), gpu::bufferEntry(2, cb), gpu::bufferEntry(3, g)}, W,
            H);
        const HeatmapPicture got = readTexels(out);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float lx = float(x) - p.originX, ly = float(y) - p.originY;
                float tf = ly / std::max(p.layerH - 1, 1.0f);
                if (p.dispAmt > 0.0001f)
                    tf += p.dispAmt *
                          heatmapFbm(lx / p.dispSize + 311.7f, ly / p.dispSize + 137.3f, p.dispEvo, 11, p.dispOct);
                tf = std::clamp(tf, 0.0f, 1.0f);
                const float t = tf * p.cycles + p.phase;
                Float4 want = heatmapPalette(p.palette, t);
                if (c.custom != 0) {
                    const Float4 s = sampleStops(stops, t - std::floor(t));
                    want = {s.x, s.y, s.z, 1};
                }
                const Float4 v = got.at(x, y);
                ASSERT_EQ(heatmapBitsOf(v.x), heatmapBitsOf(want.x)) << x << ", " << y;
                ASSERT_EQ(heatmapBitsOf(v.y), heatmapBitsOf(want.y)) << x << ", " << y;
                ASSERT_EQ(heatmapBitsOf(v.z), heatmapBitsOf(want.z)) << x << ", " << y;
                ASSERT_EQ(heatmapBitsOf(v.w), heatmapBitsOf(want.w)) << x << ", " << y;
            }
    }
}

// The blur kernel against plain loops: each tap's neighbour clamped and its
// weight worked out where it is used, also for radii far beyond the texture.
// One pass of a Heatmap blur written out plainly: taps -R .. R with the
// neighbour clamped, divided by the sum of the weights.
HeatmapPicture plainPass(const HeatmapPicture& s, float sigma, bool box, bool horizontal) {
    HeatmapPicture o = s;
    if (sigma <= 0) return o;
    const int R = int(std::ceil((box ? 1.73f : 3.5f) * sigma));
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            Float4 sum{};
            float total = 0;
            for (int i = -R; i <= R; ++i) {
                const float wt = box ? 1.0f : std::exp(-float(i * i) / (2 * sigma * sigma));
                const int nx = horizontal ? std::clamp(x + i, 0, s.w - 1) : x;
                const int ny = horizontal ? y : std::clamp(y + i, 0, s.h - 1);
                sum = sum + s.at(nx, ny) * wt;
                total += wt;
            }
            o.px[std::size_t(y) * s.w + x] = sum * (1 / total);
        }
    return o;
}

// A picture with sharp steps in every channel, so that blurs have work.
gpu::Texture stepsTexture(int w, int h) {
    return testing::filledTexture(w, h, [](int x, int y) {
        return Float4{float((x * 7 + y * 3) % 11) / 10, float(x % 5) / 4, float(y % 7) / 6, float((x + y) % 3) / 2};
    });
}

// The heatmap-blur kernel's two passes through tmp into out.
void runBlurPasses(const gpu::Texture& src, const gpu::Texture& tmp, const gpu::Texture& out, float sigma, bool box,
                   bool alphaOnly) {
    gpu::Context& ctx = testContext();
    std::vector<float> weights;
    Heatmap::tapWeights(sigma, box, weights);
    const gpu::Buffer w = storageBuffer(ctx, weights.data(), weights.size() * 4);
    Heatmap::BlurParams p;
    p.sigma = sigma;
    p.box = box ? 1 : 0;
    p.alphaOnly = alphaOnly ? 1 : 0;
    p.horizontal = 1;
    const gpu::Buffer hb = uniformBuffer(ctx, &p, sizeof p);
    p.horizontal = 0;
    const gpu::Buffer vb = uniformBuffer(ctx, &p, sizeof p);
    const int W = int(src.width()), H = int(src.height());
    testing::runKernelOnce(
        "heatmap-blur",
        {gpu::textureEntry(0, src), gpu::textureEntry(1, tmp), gpu::bufferEntry(2, hb), gpu::bufferEntry(3, w)}, W, H);
    testing::runKernelOnce(
        "heatmap-blur",
        {gpu::textureEntry(0, tmp), gpu::textureEntry(1, out), gpu::bufferEntry(2, vb), gpu::bufferEntry(3, w)}, W, H);
}

TEST(Heatmap, BlurMatchesPlainLoops) {
    gpu::Context& ctx = testContext();
    const Heatmap fx(ctx);  // registers the kernels
    const gpu::Texture src = stepsTexture(37, 21);
    const HeatmapPicture in = readTexels(src);
    for (const auto& [sigmaValue, boxValue] :
         {std::pair{2.3f, false}, std::pair{3.0f, true}, std::pair{60.0f, false}, std::pair{0.0f, false}}) {
        const float sigma = sigmaValue;
        const bool box = boxValue;
        SCOPED_TRACE(std::to_string(sigma) + (box ? " box" : " gaussian"));
        const gpu::Texture tmp = gpu::createWorkTexture(ctx, 37, 21, "tmp");
        const gpu::Texture out = gpu::createWorkTexture(ctx, 37, 21, "out");
        runBlurPasses(src, tmp, out, sigma, box, false);
        const HeatmapPicture got = readTexels(out);
        const HeatmapPicture want = plainPass(plainPass(in, sigma, box, true), sigma, box, false);
        for (std::size_t i = 0; i < want.px.size(); ++i) testing::expectNear(got.px[i], want.px[i], 2e-4f);
    }
}

// The glows' blur of alpha alone gives the alpha of the four-channel blur,
// bit for bit, in workgroups clear of the edges and in those at them.
TEST(Heatmap, AlphaBlurIsTheFullBlursAlpha) {
    gpu::Context& ctx = testContext();
    const Heatmap fx(ctx);
    const gpu::Texture src = stepsTexture(53, 37);
    for (const float sigma : {1.0f, 2.3f, 9.0f, 40.0f}) {
        SCOPED_TRACE(sigma);
        const gpu::Texture tmp = gpu::createWorkTexture(ctx, 53, 37, "tmp");
        const gpu::Texture full = gpu::createWorkTexture(ctx, 53, 37, "full");
        const gpu::Texture alpha = gpu::createWorkTexture(ctx, 53, 37, "alpha");
        runBlurPasses(src, tmp, full, sigma, false, false);
        runBlurPasses(src, tmp, alpha, sigma, false, true);
        const HeatmapPicture want = readTexels(full), got = readTexels(alpha);
        for (std::size_t i = 0; i < want.px.size(); ++i) ASSERT_EQ(got.px[i].w, want.px[i].w) << i;
    }
}

// Wide Gaussians are worked out at every step-th texel and filled in by a
// cubic: within 5e-5 of the plain blur on steps of full height, edges
// included (the cut tails of the taps make the most of it).
TEST(Heatmap, SteppedBlurStaysNearThePlainLoops) {
    EXPECT_EQ(Heatmap::blurStep(15.9f, false), 1);
    EXPECT_EQ(Heatmap::blurStep(16, false), 2);
    EXPECT_EQ(Heatmap::blurStep(100, false), 12);
    EXPECT_EQ(Heatmap::blurStep(100, true), 1);
    EXPECT_EQ(Heatmap::blurStep(std::numeric_limits<float>::quiet_NaN(), false), 1);

    gpu::Context& ctx = testContext();
    const Heatmap fx(ctx);
    constexpr int W = 90, H = 70;
    const gpu::Texture src = stepsTexture(W, H);
    const HeatmapPicture in = readTexels(src);
    for (const float sigma : {16.0f, 24.5f, 40.0f}) {
        SCOPED_TRACE(sigma);
        const int step = Heatmap::blurStep(sigma, false);
        const int sx = (W - 1) / step + 4, sy = (H - 1) / step + 4;
        std::vector<float> weights;
        Heatmap::tapWeights(sigma, false, weights);
        const gpu::Buffer w = storageBuffer(ctx, weights.data(), weights.size() * 4);
        Heatmap::SteppedParams p;
        p.sigma = sigma;
        p.step = step;
        p.horizontal = 1;
        const gpu::Buffer hb = uniformBuffer(ctx, &p, sizeof p);
        p.horizontal = 0;
        const gpu::Buffer vb = uniformBuffer(ctx, &p, sizeof p);
        const gpu::Texture rows = gpu::createWorkTexture(ctx, sx, H, "rows");
        const gpu::Texture samples = gpu::createWorkTexture(ctx, sx, sy, "samples");
        const gpu::Texture out = gpu::createWorkTexture(ctx, W, H, "out");
        testing::runKernelOnce(
            "heatmap-stepped-blur",
            {gpu::textureEntry(0, src), gpu::textureEntry(1, rows), gpu::bufferEntry(2, hb), gpu::bufferEntry(3, w)},
            sx, H);
        testing::runKernelOnce("heatmap-stepped-blur",
                               {gpu::textureEntry(0, rows), gpu::textureEntry(1, samples), gpu::bufferEntry(2, vb),
                                gpu::bufferEntry(3, w)},
                               sx, sy);
        testing::runKernelOnce("heatmap-stepped-fill",
                               {gpu::textureEntry(0, samples), gpu::textureEntry(1, out), gpu::bufferEntry(2, vb)}, W,
                               H);
        const HeatmapPicture got = readTexels(out);
        const HeatmapPicture want = plainPass(plainPass(in, sigma, false, true), sigma, false, false);
        for (std::size_t i = 0; i < want.px.size(); ++i) testing::expectNear(got.px[i], want.px[i], 5e-5f);
    }
}

// The stepped blur's three passes as the effect runs them: the row pass from
// src into rows, the column pass into samples and the fill into out (whose
// size is the picture's).
void runSteppedPasses(gpu::Context& ctx, float sigma, int step, bool packed, const gpu::Buffer& weights,
                      const gpu::Texture& src, const gpu::Texture& rows, const gpu::Texture& samples,
                      const gpu::Texture& out) {
    Heatmap::SteppedParams p;
    p.sigma = sigma;
    p.step = step;
    p.packed = packed ? 1 : 0;
    p.horizontal = 1;
    const gpu::Buffer hb = uniformBuffer(ctx, &p, sizeof p);
    p.horizontal = 0;
    const gpu::Buffer vb = uniformBuffer(ctx, &p, sizeof p);
    testing::runKernelOnce(
        "heatmap-stepped-blur",
        {gpu::textureEntry(0, src), gpu::textureEntry(1, rows), gpu::bufferEntry(2, hb), gpu::bufferEntry(3, weights)},
        int(rows.width()), int(rows.height()));
    testing::runKernelOnce("heatmap-stepped-blur",
                           {gpu::textureEntry(0, rows), gpu::textureEntry(1, samples), gpu::bufferEntry(2, vb),
                            gpu::bufferEntry(3, weights)},
                           int(samples.width()), int(samples.height()));
    testing::runKernelOnce("heatmap-stepped-fill",
                           {gpu::textureEntry(0, samples), gpu::textureEntry(1, out), gpu::bufferEntry(2, vb)},
                           int(out.width()), int(out.height()));
}

// The glows' stepped blurs of alpha alone, four samples to a texel, give the
// alpha of the four-channel stepped blur bit for bit: samples whose taps
// run off either end of the row or column, rows narrower than the reach,
// and widths that leave the last texel of samples part empty.
TEST(Heatmap, PackedAlphaSteppedBlurIsTheStepBlursAlpha) {
    gpu::Context& ctx = testContext();
    const Heatmap fx(ctx);
    for (const auto& [wValue, hValue, sigmaValue] : {std::tuple{90, 70, 16.0f}, std::tuple{97, 53, 24.5f},
                                                     std::tuple{130, 41, 100.0f}, std::tuple{23, 9, 40.0f}}) {
        const int W = wValue, H = hValue;
        const float sigma = sigmaValue;
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + " sigma " + std::to_string(sigma));
        const gpu::Texture src = stepsTexture(W, H);
        const int step = Heatmap::blurStep(sigma, false);
        const int sx = (W - 1) / step + 4, sy = (H - 1) / step + 4, packedX = (sx + 3) / 4;
        std::vector<float> weights;
        Heatmap::tapWeights(sigma, false, weights);
        const gpu::Buffer w = storageBuffer(ctx, weights.data(), weights.size() * 4);
        const auto run = [&](bool packed, const gpu::Texture& out) {
            const int across = packed ? packedX : sx;
            const gpu::Texture rows = gpu::createWorkTexture(ctx, across, H, "rows");
            const gpu::Texture samples = gpu::createWorkTexture(ctx, across, sy, "samples");
            runSteppedPasses(ctx, sigma, step, packed, w, src, rows, samples, out);
        };
        const gpu::Texture full = gpu::createWorkTexture(ctx, W, H, "full");
        const gpu::Texture alpha = gpu::createWorkTexture(ctx, W, H, "alpha");
        run(false, full);
        run(true, alpha);
        const HeatmapPicture want = readTexels(full), got = readTexels(alpha);
        for (std::size_t i = 0; i < want.px.size(); ++i) ASSERT_EQ(got.px[i].w, want.px[i].w) << i;
    }
}

// The three stepped passes against plain loops, bit for bit (any NaN for
// NaN), on a source
// with NaN, infinities, signed zeros and large values among ordinary ones:
// the row pass (four channels, and alpha alone four samples a texel), the
// column pass over its rows and the fill's cubic across then down, for
// steps of 2, 3 and 12 on sizes that leave workgroups and the last packed
// texel short.
TEST(Heatmap, SteppedPassesAreThePlainLoopsBitForBit) {
    gpu::Context& ctx = testContext();
    const Heatmap fx(ctx);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    constexpr int W = 203, H = 37;
    // The odd values sparse and in red and alpha alone, so that most sums
    // stay finite: NaN, infinities and a large value in two rows, negative
    // zeros over a band of green.
    const auto value = [&](int x, int y, int c) {
        if (c == 0 || c == 3) {
            if (y == 5 && x == 20 + c) return nan;
            if (y == 5 && x == 150) return inf;
            if (y == 30 && x == 100 - c) return -inf;
            if (y == 30 && x == 60) return 3e30f;
        }
        if (c == 1 && y >= 10 && y < 15) return -0.0f;
        return float((x * 11 + y * 5 + c * 3) % 23) / 22 - (c == 1 ? 0.25f : 0.0f);
    };
    const gpu::Texture src = testing::filledTexture(W, H, [&](int x, int y) {
        return Float4{value(x, y, 0), value(x, y, 1), value(x, y, 2), value(x, y, 3)};
    });
    const HeatmapPicture in = readTexels(src);
    const auto lane = [](const Float4& t, int c) { return c == 0 ? t.x : c == 1 ? t.y : c == 2 ? t.z : t.w; };
    for (const float sigma : {16.0f, 30.0f, 100.0f}) {
        const int step = Heatmap::blurStep(sigma, false);
        const std::int64_t R = Heatmap::blurRadius(sigma, false);
        const int sx = (W - 1) / step + 4, sy = (H - 1) / step + 4;
        std::vector<float> weights;
        Heatmap::tapWeights(sigma, false, weights);
        const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
        const float* cum = weights.data() + 2 * R + 1;
        const float total = cum[2 * R + 1];
        // The blur of n values at(k) at position p, as the passes sum it.
        const auto plain = [&](auto at, std::int64_t n, std::int64_t p) {
            const auto cumAt = [&](std::int64_t j) { return cum[std::clamp<std::int64_t>(j, 0, 2 * R + 1)]; };
            float sum = 0;
            for (std::int64_t k = std::max<std::int64_t>(0, p - R); k <= std::min<std::int64_t>(n - 1, p + R); ++k)
                sum += at(k) * weights[std::size_t(k - p + R)];
            if (p - R < 0) sum += at(0) * cumAt(std::min(R - p, 2 * R + 1));
            if (p + R > n - 1) sum += at(n - 1) * (total - cumAt(n - p + R));
            return total <= 0 ? 0.0f : sum / total;
        };
        for (const int packed : {0, 1}) {
            SCOPED_TRACE(std::to_string(sigma) + (packed != 0 ? " alpha alone" : " four channels"));
            const int across = packed != 0 ? (sx + 3) / 4 : sx;
            const gpu::Texture rows = gpu::createWorkTexture(ctx, across, H, "rows");
            const gpu::Texture samples = gpu::createWorkTexture(ctx, across, sy, "samples");
            const gpu::Texture out = gpu::createWorkTexture(ctx, W, H, "out");
            runSteppedPasses(ctx, sigma, step, packed != 0, wb, src, rows, samples, out);
            const HeatmapPicture r = readTexels(rows), s = readTexels(samples), o = readTexels(out);
            // Rows: sample i of row y in lane i % 4 of texel i / 4 when packed.
            for (int y = 0; y < H; ++y)
                for (int i = 0; i < sx; ++i)
                    for (int c = packed != 0 ? 3 : 0; c < 4; ++c) {
                        const float want = plain([&](std::int64_t k) { return lane(in.at(int(k), y), c); }, W,
                                                 std::int64_t(i - 1) * step);
                        const float got = packed != 0 ? lane(r.at(i / 4, y), i % 4) : lane(r.at(i, y), c);
                        ASSERT_TRUE(heatmapSameBits(got, want)) << "row " << i << ", " << y << " lane " << c;
                    }
            // Columns over the rows as written, every lane alike.
            for (int j = 0; j < sy; ++j)
                for (int x = 0; x < across; ++x)
                    for (int c = 0; c < 4; ++c) {
                        const float want = plain([&](std::int64_t k) { return lane(r.at(x, int(k)), c); }, H,
                                                 std::int64_t(j - 1) * step);
                        ASSERT_TRUE(heatmapSameBits(lane(s.at(x, j), c), want))
                            << "column " << x << ", " << j << " lane " << c;
                    }
            // The fill: the cubic over four samples across, then the four such rows down.
            const auto cubic = [&](std::int64_t q, std::int64_t count, float(&w)[4], std::int64_t(&at)[4]) {
                const std::int64_t cell = q / step;
                const float t = float(q - cell * step) / float(step);
                w[0] = -t * (t - 1) * (t - 2) / 6;
                w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
                w[2] = -(t + 1) * t * (t - 2) / 2;
                w[3] = (t + 1) * t * (t - 1) / 6;
                for (int k = 0; k < 4; ++k) at[k] = std::clamp<std::int64_t>(cell + k, 0, count - 1);
            };
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    float wx[4], wy[4];
                    std::int64_t ax[4], ay[4];
                    cubic(x, packed != 0 ? 4 * across : across, wx, ax);
                    cubic(y, sy, wy, ay);
                    const auto sampleAt = [&](std::int64_t i, std::int64_t j, int c) {
                        return packed != 0 ? lane(s.at(int(i / 4), int(j)), int(i % 4)) : lane(s.at(int(i), int(j)), c);
                    };
                    for (int c = packed != 0 ? 3 : 0; c < 4; ++c) {
                        float v = 0;
                        for (int j = 0; j < 4; ++j) {
                            float line = sampleAt(ax[0], ay[j], c) * wx[0];
                            for (int i = 1; i < 4; ++i) line += sampleAt(ax[i], ay[j], c) * wx[i];
                            v += line * wy[j];
                        }
                        ASSERT_TRUE(heatmapSameBits(lane(o.at(x, y), c), v)) << "fill " << x << ", " << y;
                    }
                    if (packed != 0) {
                        ASSERT_EQ(heatmapBitsOf(o.at(x, y).x), 0u);
                        ASSERT_EQ(heatmapBitsOf(o.at(x, y).z), 0u);
                    }
                }
        }
    }
}

// The fill's run of axes is the axis of each texel, bit for bit: runs that
// start on a sample, just before and after one, cross several cells, and
// clamp at either end of a short line of samples.
TEST(Heatmap, FillAxisRunIsEachTexelsAxis) {
    for (const std::int64_t step : {1, 2, 3, 12}) {
        for (const std::int64_t start : {0, 1, 11, 12, 13, 35}) {
            for (const std::int64_t samples : {3, 40}) {
                SCOPED_TRACE(std::to_string(step) + " from " + std::to_string(start) + " of " +
                             std::to_string(samples));
                CubicAxis run[16];
                cubicAxisRun(start, 16, step, samples, run);
                for (std::int64_t i = 0; i < 16; ++i) {
                    const CubicAxis want = cubicAxisAt(start + i, step, samples);
                    for (int k = 0; k < 4; ++k) {
                        ASSERT_EQ(run[i].at[k], want.at[k]) << i;
                        ASSERT_EQ(std::memcmp(&run[i].w[k], &want.w[k], sizeof(float)), 0) << i;
                    }
                }
            }
        }
    }
}

// The stepped row pass against a plain loop, bit for bit, on rows wide
// enough that most samples take the runs of four: sample i of row y sums
// its taps (i - 1) x step - R .. + R in order and divides by the weights'
// total; the samples near the ends add the edge texel's share of the taps
// past it, as the plain loop does. Four channels and alpha alone (four
// samples to a texel).
TEST(Heatmap, SteppedRowsAreThePlainTapSums) {
    gpu::Context& ctx = testContext();
    const Heatmap fx(ctx);
    constexpr int W = 421, H = 5;
    const gpu::Texture src = testing::filledTexture(W, H, [](int x, int y) {
        const float a = float((x * 11 + y * 5) % 23) / 22;
        return Float4{0.7f * a, 0.3f * a, float(x % 7) / 7 * a, a};
    });
    const HeatmapPicture in = readTexels(src);
    for (const float sigma : {16.0f, 33.0f}) {
        SCOPED_TRACE(sigma);
        const int step = Heatmap::blurStep(sigma, false);
        const std::int64_t R = Heatmap::blurRadius(sigma, false);
        const int sx = (W - 1) / step + 4;
        std::vector<float> weights;
        Heatmap::tapWeights(sigma, false, weights);
        const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
        const float* cum = weights.data() + 2 * R + 1;
        const float total = cum[2 * R + 1];
        // The plain loop over one channel c of row y at sample position p.
        const auto plain = [&](int y, std::int64_t p, int c) {
            const auto at = [&](std::int64_t k) {
                const Float4 t = in.at(int(k), y);
                return c == 0 ? t.x : c == 1 ? t.y : c == 2 ? t.z : t.w;
            };
            const auto cumAt = [&](std::int64_t j) { return cum[std::clamp<std::int64_t>(j, 0, 2 * R + 1)]; };
            float sum = 0;
            for (std::int64_t k = std::max<std::int64_t>(0, p - R); k <= std::min<std::int64_t>(W - 1, p + R); ++k)
                sum += at(k) * weights[std::size_t(k - p + R)];
            if (p - R < 0) sum += at(0) * cumAt(std::min(R - p, 2 * R + 1));
            if (p + R > W - 1) sum += at(W - 1) * (total - cumAt(W - p + R));
            return total <= 0 ? 0.0f : sum / total;
        };
        for (const int packed : {0, 1}) {
            SCOPED_TRACE(packed != 0 ? "alpha alone" : "four channels");
            const int across = packed != 0 ? (sx + 3) / 4 : sx;
            Heatmap::SteppedParams p;
            p.sigma = sigma;
            p.step = step;
            p.packed = packed;
            p.horizontal = 1;
            const gpu::Buffer hb = uniformBuffer(ctx, &p, sizeof p);
            const gpu::Texture rows = gpu::createWorkTexture(ctx, across, H, "rows");
            testing::runKernelOnce("heatmap-stepped-blur",
                                   {gpu::textureEntry(0, src), gpu::textureEntry(1, rows), gpu::bufferEntry(2, hb),
                                    gpu::bufferEntry(3, wb)},
                                   across, H);
            const HeatmapPicture got = readTexels(rows);
            for (int y = 0; y < H; ++y)
                for (int i = 0; i < sx; ++i) {
                    const std::int64_t at = std::int64_t(i - 1) * step;
                    if (packed != 0) {
                        const Float4 t = got.at(i / 4, y);
                        const float v = i % 4 == 0 ? t.x : i % 4 == 1 ? t.y : i % 4 == 2 ? t.z : t.w;
                        ASSERT_EQ(v, plain(y, at, 3)) << i << ", " << y;
                        continue;
                    }
                    const Float4 t = got.at(i, y);
                    ASSERT_EQ(t.x, plain(y, at, 0)) << i << ", " << y;
                    ASSERT_EQ(t.y, plain(y, at, 1)) << i << ", " << y;
                    ASSERT_EQ(t.z, plain(y, at, 2)) << i << ", " << y;
                    ASSERT_EQ(t.w, plain(y, at, 3)) << i << ", " << y;
                }
        }
    }
}

// The final pass against the plain per-texel loop, bit for bit (any NaN
// for NaN): glows and source alphas with NaN, infinities, signed zeros and
// values past 0 .. 1, softness of 1 (no pow) and other, both view flags,
// and a width that leaves runs of eight short.
TEST(Heatmap, FinalPassIsThePlainLoopBitForBit) {
    gpu::Context& ctx = testContext();
    const Heatmap fx(ctx);
    constexpr int W = 45, H = 19;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = {nan, inf, -inf, -0.0f, 0.0f, 1.5f, -0.5f, 1e-7f, 1.0f};
    const auto alphaAt = [&](int x, int y, int salt) {
        const int k = (x * 7 + y * 3 + salt * 11) % 37;
        if (k < 9) return odd[k];
        return float((x * 5 + y * 13 + salt) % 17) / 16;
    };
    const gpu::Texture src = testing::filledTexture(W, H, [&](int x, int y) {
        return Float4{0.3f, 0.2f, 0.1f, alphaAt(x, y, 0)};
    });
    const gpu::Texture inner = testing::filledTexture(W, H, [&](int x, int y) {
        return Float4{0, 0, 0, alphaAt(x, y, 1)};
    });
    const gpu::Texture outer = testing::filledTexture(W, H, [&](int x, int y) {
        return Float4{0, 0, 0, alphaAt(x, y, 2)};
    });
    const gpu::Texture tex = testing::filledTexture(W, H, [&](int x, int y) {
        return Float4{float((x + y) % 9) / 8, float(x % 5) / 4 - 0.1f, float(y % 7) / 6, 1};
    });
    const HeatmapPicture s = readTexels(src), ig = readTexels(inner), og = readTexels(outer), t = readTexels(tex);
    const auto paletteRow = [&](int x, float row) {
        const float r0 = std::floor(row);
        const float f = row - r0;
        const float held = std::clamp(r0, -1.0f, float(H));
        const std::int64_t y = std::isnan(held) ? -1 : std::int64_t(held);
        const Float4 a = t.at(x, int(std::clamp<std::int64_t>(y, 0, H - 1)));
        const Float4 b = t.at(x, int(std::clamp<std::int64_t>(y + 1, 0, H - 1)));
        return a + (b - a) * f;
    };
    const auto power = [](float x, float e) { return e == 1 ? x : std::pow(x, e); };
    const auto decode = [](float c) { return srgbDecode(std::max(c, 0.0f)); };
    for (const int variant : {0, 1, 2, 3}) {
        SCOPED_TRACE(variant);
        Heatmap::FinalParams P;
        P.cx = 13.5f, P.cy = 6, P.radiusPx = 17;
        P.originY = -1.5f, P.layerH = 16;
        if (variant == 1) {
            P.rampStart = 0.2f, P.rampEnd = 0.9f, P.igSoft = 2.5f, P.igStr = 0.7f, P.ogSoft = 0.5f, P.ogStr = 3;
        }
        P.showTex = variant == 2 ? 1 : 0;
        P.showField = variant == 3 ? 1 : 0;
        const gpu::Buffer pb = uniformBuffer(ctx, &P, sizeof P);
        const gpu::Texture out = gpu::createWorkTexture(ctx, W, H, "out");
        testing::runKernelOnce("heatmap-final",
                               {gpu::textureEntry(0, src), gpu::textureEntry(1, inner), gpu::textureEntry(2, outer),
                                gpu::textureEntry(3, tex), gpu::textureEntry(4, out), gpu::bufferEntry(5, pb)},
                               W, H);
        const HeatmapPicture got = readTexels(out);
        const float floorV = std::pow(0.0005f, P.ogSoft);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float d = std::min(std::hypot(float(x) - P.cx, float(y) - P.cy) / P.radiusPx, 1.0f);
                float field = P.rampStart + (P.rampEnd - P.rampStart) * d;
                const float g =
                    std::clamp(power(std::clamp(1 - ig.at(x, y).w, 0.0f, 1.0f), P.igSoft) * P.igStr, 0.0f, 1.0f);
                field = std::clamp(1 - (1 - field) * (1 - g), 0.0f, 1.0f);
                const float a = std::clamp(s.at(x, y).w, 0.0f, 1.0f);
                float v = power(std::clamp(og.at(x, y).w, 0.0f, 1.0f), P.ogSoft);
                v = std::max((v - floorV) / (1 - floorV), 0.0f);
                v = std::min(v * P.ogStr, 1.0f);
                Float4 want{};
                if (P.showTex != 0) {
                    const Float4 c = t.at(x, y);
                    want = {decode(c.x), decode(c.y), decode(c.z), 1};
                } else if (P.showField != 0) {
                    const float grey = decode(field * a + v * (1 - a));
                    want = {grey, grey, grey, 1};
                } else if (const float A = a + v * (1 - a); A > 1e-6f) {
                    const Float4 tin = paletteRow(x, field * (P.layerH - 1) + P.originY);
                    const Float4 tog = paletteRow(x, v * (P.layerH - 1) + P.originY);
                    const Float4 c = (tin * a + tog * (v * (1 - a))) * (1 / A);
                    want = {decode(c.x) * A, decode(c.y) * A, decode(c.z) * A, A};
                }
                const Float4 o = got.at(x, y);
                ASSERT_TRUE(heatmapSameBits(o.x, want.x)) << x << ", " << y;
                ASSERT_TRUE(heatmapSameBits(o.y, want.y)) << x << ", " << y;
                ASSERT_TRUE(heatmapSameBits(o.z, want.z)) << x << ", " << y;
                ASSERT_TRUE(heatmapSameBits(o.w, want.w)) << x << ", " << y;
            }
    }
}

// Without the noise, blurs and glows the final pass can be worked out from
// the preset palette: the source's colour is dropped, the field picks the
// row, and the outer glow's alpha its own row.
TEST(Heatmap, FinalPassMixesThePaletteRowsByAlpha) {
    const core::SceneEffect e = heatmapSceneEffect({{"heatmap.displaceAmount", 0.0},
                                                    {"heatmap.blurSize", 0.0},
                                                    {"heatmap.innerStrength", 0.0},
                                                    {"heatmap.outerSize", 0.0},
                                                    {"heatmap.speed", 0.0},
                                                    {"heatmap.palette", std::int64_t{1}}});
    const Heatmap::Settings s = Heatmap::read(e);
    const HeatmapPicture got = render(e);
    const auto row = [&](int x, float r) {
        (void)x;
        const float r0 = std::floor(r);
        const auto at = [&](float yy) {
            const float y = std::clamp(yy, 0.0f, float(kHeatmapH - 1));
            return heatmapPalette(1, std::clamp((y - kPad) / (kLayerH - 1), 0.0f, 1.0f));
        };
        return at(r0) + (at(r0 + 1) - at(r0)) * (r - r0);
    };
    for (int y = 0; y < kHeatmapH; ++y)
        for (int x = 0; x < kHeatmapW; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const float a = layerTexel(x, y).w;
            const float d = std::min(std::hypot(float(x) - s.final.cx, float(y) - s.final.cy) / s.final.radiusPx, 1.0f);
            const float field = 1 - d;
            float v = std::max((a - 0.0005f) / (1 - 0.0005f), 0.0f);  // the outer blur is a copy
            const float A = a + v * (1 - a);
            if (A <= 1e-6f) {
                testing::expectNear(got.at(x, y), {});
                continue;
            }
            const Float4 c =
                (row(x, field * (kLayerH - 1) + kPad) * a + row(x, v * (kLayerH - 1) + kPad) * (v * (1 - a))) * (1 / A);
            testing::expectNear(got.at(x, y), {srgbDecode(c.x) * A, srgbDecode(c.y) * A, srgbDecode(c.z) * A, A},
                                1e-4f);
        }
}

TEST(Heatmap, OuterStrengthZeroKeepsTheSourceAlpha) {
    const HeatmapPicture got = render(heatmapSceneEffect({{"heatmap.outerStrength", 0.0}}));
    for (int y = 0; y < kHeatmapH; ++y)
        for (int x = 0; x < kHeatmapW; ++x) {
            const float a = layerTexel(x, y).w;
            EXPECT_NEAR(got.at(x, y).w, a, 1e-6f) << x << "," << y;
            if (a == 0) testing::expectNear(got.at(x, y), {});  // transparent black
        }
    // With the outer glow on, it reaches beyond the layer.
    EXPECT_GT(render(heatmapSceneEffect({{"heatmap.outerSize", 3.0}})).at(kPad - 2, kHeatmapH / 2).w, 0.01f);
}

// innerSize 0: the inner glow is 1 - alpha, shown through the field view
// with the ramp at 0 and no outer glow.
TEST(Heatmap, InnerGlowWithoutBlurIsOneMinusAlpha) {
    const HeatmapPicture got = render(heatmapSceneEffect({{"heatmap.innerSize", 0.0},
                                                          {"heatmap.outerStrength", 0.0},
                                                          {"heatmap.rampStart", 0.0},
                                                          {"heatmap.rampEnd", 0.0},
                                                          {"heatmap.showField", true}}));
    testing::expectNear(got.at(kHeatmapW / 2, kHeatmapH / 2), {0, 0, 0, 1});  // opaque: none
    const float edge = srgbDecode(0.5f * 0.5f);                               // field 0.5 times alpha 0.5
    testing::expectNear(got.at(kPad, kHeatmapH / 2), {edge, edge, edge, 1}, 1e-5f);
    testing::expectNear(got.at(1, 1), {0, 0, 0, 1});  // transparent: field times alpha 0
}

// Palette 7 without its gradient samples the black-to-white fallback.
TEST(Heatmap, OwnGradientFallsBackToBlackToWhite) {
    const core::SceneEffect e = heatmapSceneEffect({{"heatmap.palette", std::int64_t{7}},
                                                    {"heatmap.displaceAmount", 0.0},
                                                    {"heatmap.blurSize", 0.0},
                                                    {"heatmap.speed", 0.0},
                                                    {"heatmap.cycles", 0.999},
                                                    {"heatmap.showTexture", true}});
    EXPECT_EQ(Heatmap::read(e).custom.on, 1);
    const HeatmapPicture got = render(e);
    float previous = -1;
    for (int y = kPad; y < kPad + kLayerH; ++y) {
        const Float4 c = got.at(kHeatmapW / 2, y);
        const float t = float(y - kPad) / (kLayerH - 1) * 0.999f;
        EXPECT_NEAR(c.x, srgbDecode(t), 1e-3f) << y;
        EXPECT_EQ(c.x, c.y);
        EXPECT_EQ(c.w, 1);
        EXPECT_GT(c.x, previous);
        previous = c.x;
    }
}

}  // namespace
}  // namespace oxle::effects
