#include "effects/heatmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "effects/effect.h"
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
            Heatmap::SteppedParams p;
            p.sigma = sigma;
            p.step = step;
            p.packed = packed ? 1 : 0;
            p.horizontal = 1;
            const gpu::Buffer hb = uniformBuffer(ctx, &p, sizeof p);
            p.horizontal = 0;
            const gpu::Buffer vb = uniformBuffer(ctx, &p, sizeof p);
            const gpu::Texture rows = gpu::createWorkTexture(ctx, across, H, "rows");
            const gpu::Texture samples = gpu::createWorkTexture(ctx, across, sy, "samples");
            testing::runKernelOnce("heatmap-stepped-blur",
                                   {gpu::textureEntry(0, src), gpu::textureEntry(1, rows), gpu::bufferEntry(2, hb),
                                    gpu::bufferEntry(3, w)},
                                   across, H);
            testing::runKernelOnce("heatmap-stepped-blur",
                                   {gpu::textureEntry(0, rows), gpu::textureEntry(1, samples), gpu::bufferEntry(2, vb),
                                    gpu::bufferEntry(3, w)},
                                   across, sy);
            testing::runKernelOnce("heatmap-stepped-fill",
                                   {gpu::textureEntry(0, samples), gpu::textureEntry(1, out), gpu::bufferEntry(2, vb)},
                                   W, H);
        };
        const gpu::Texture full = gpu::createWorkTexture(ctx, W, H, "full");
        const gpu::Texture alpha = gpu::createWorkTexture(ctx, W, H, "alpha");
        run(false, full);
        run(true, alpha);
        const HeatmapPicture want = readTexels(full), got = readTexels(alpha);
        for (std::size_t i = 0; i < want.px.size(); ++i) ASSERT_EQ(got.px[i].w, want.px[i].w) << i;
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
    const float edge = srgbDecode(0.5f * 0.5f);                 // field 0.5 times alpha 0.5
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
