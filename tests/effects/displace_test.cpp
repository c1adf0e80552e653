#include "effects/displace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/heatmap.h"
#include "effects/kernels/lanes.h"
#include "effects_fixture.h"
#include "support/counting_allocator.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::readTexels;
using testing::testContext;
using testing::Texels;
using Params = std::vector<std::pair<std::string, core::Value>>;
using P = Displace::Params;

constexpr int kDisplaceW = 24, kDisplaceH = 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string idOf(int mode) { return std::string(kDisplaceIds[mode]); }

// A 16 x 12 layer: centred in the 24 x 20 texture, its frame is texels
// (4, 4) .. (19, 15).
core::SceneEffect sceneEffect(int mode, Params params, core::Vec2 size = {16, 12}) {
    core::SceneEffect e;
    e.effect = idOf(mode);
    e.params = std::move(params);
    e.layerSize = size;
    e.frameRate = 25;
    return e;
}

bool inFrame(int x, int y) { return x >= 4 && y >= 4 && x < 20 && y < 16; }

// Grey lines every fourth texel on a colour ramp, with values a display
// round trip cannot keep: negatives and above one.
const gpu::Texture& lines() {
    static const gpu::Texture t = testing::filledTexture(kDisplaceW, kDisplaceH, [](int x, int y) {
        if (x % 4 == 0 || y % 4 == 0) return Float4{0.9f, 0.9f, 0.9f, 1};
        return Float4{0.03f * float(x) - 0.2f, 1.7f - 0.05f * float(y), 0.123457f, 0.6f + 0.01f * float(x)};
    });
    return t;
}

// The "displace" kernel on its own over textures already in display space.
Texels runKernel(const P& p, const gpu::Texture& src) {
    gpu::Context& ctx = testContext();
    const Displace fx(ctx, p.mode);  // registers the kernel
    const gpu::Texture out = gpu::createWorkTexture(ctx, int(src.width()), int(src.height()), "out");
    const gpu::Buffer pb = uniformBuffer(ctx, &p, sizeof p);
    testing::runKernelOnce("displace", {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, pb)},
                           int(src.width()), int(src.height()));
    return readTexels(out);
}

// A plain loop doing what the kernel does on the gather path, one subsample
// at a time.
Float4 referenceTexel(const TexelView& src, const P& p, int x, int y) {
    if (x < p.ox || y < p.oy || x >= p.ox + p.w || y >= p.oy + p.h) return src.at(x, y);
    const float W1 = float(std::max(p.w - 1, 1)), H1 = float(std::max(p.h - 1, 1));
    const auto ramp = [](float t) {
        const float c = std::clamp(t / 0.3f, 0.0f, 1.0f);
        return c * c * (3 - 2 * c);
    };
    Float4 sum{};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const float px = float(x - p.ox) + (float(i) + 0.5f) / 3 - 0.5f;
            const float py = float(p.h - 1 - (y - p.oy)) + (float(j) + 0.5f) / 3 - 0.5f;
            DisplaceOffset d = displaceOffset(p, px, py);
            const float nx = px / W1, ny = py / H1;
            const float rx = ramp(nx) * ramp(1 - nx), ry = ramp(ny) * ramp(1 - ny);
            if (p.pin == kPinAll) d = {d.x * rx, d.y * ry};
            if (p.pin == kPinAllLocked) d = {d.x * rx * ry, d.y * rx * ry};
            float su = (px + d.x) / W1, sv = (py + d.y) / H1;
            if (p.edge == kEdgeCanvas && (su < 0 || su > 1 || sv < 0 || sv > 1)) continue;
            if (p.edge == kEdgeWrap) su -= std::floor(su), sv -= std::floor(sv);
            if (p.edge == kEdgeMirror) {
                su -= 2 * std::floor(su / 2), sv -= 2 * std::floor(sv / 2);
                if (su > 1) su = 2 - su;
                if (sv > 1) sv = 2 - sv;
            }
            if (p.edge == kEdgeDuplicate) su = std::clamp(su, 0.0f, 1.0f), sv = std::clamp(sv, 0.0f, 1.0f);
            sum = sum + displaceRead(src, p, su, sv);
        }
    return sum * (1.0f / 9);
}

void expectMatchesReference(const P& p, const gpu::Texture& src) {
    const Texels got = runKernel(p, src);
    const TexelView view(src);
    for (int y = 0; y < kDisplaceH; ++y)
        for (int x = 0; x < kDisplaceW; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            testing::expectNear(got.at(x, y), referenceTexel(view, p, x, y), 1e-5f);
        }
}

TEST(Displace, ReadsTheDefaultBoxAndItsPoints) {
    const P p = Displace::read(sceneEffect(kDisplaceRipple, {}), kDisplaceRipple, 1, kDisplaceW, kDisplaceH);
    EXPECT_EQ(sizeof p, 128u);
    EXPECT_EQ(p.ox, 4);
    EXPECT_EQ(p.oy, 4);
    EXPECT_EQ(p.w, 16);
    EXPECT_EQ(p.h, 12);
    EXPECT_EQ(p.mode, kDisplaceRipple);
    EXPECT_FLOAT_EQ(p.cx, 7.5f);  // the centre falls back to the layer's middle
    EXPECT_FLOAT_EQ(p.cy, 5.5f);
    EXPECT_FLOAT_EQ(p.sb, 11);  // a mode without a seed keeps the base
    EXPECT_FLOAT_EQ(p.amt, 15);
    EXPECT_FLOAT_EQ(p.size, 300);

    // A point at the layer's top-left is frame pixel (0, h - 1), y up; the
    // scale multiplies lengths but not Smear's strength.
    core::SceneEffect corner =
        sceneEffect(kDisplaceSmear, {{"smear.start", core::Vec2{2, 3}}, {"smear.end", core::Vec2{18, 15}}}, {16, 12});
    corner.layerOrigin = {2, 3};
    const P s = Displace::read(corner, kDisplaceSmear, 1, kDisplaceW, kDisplaceH);
    EXPECT_FLOAT_EQ(s.cx, 0);
    EXPECT_FLOAT_EQ(s.cy, 11);
    EXPECT_FLOAT_EQ(s.endX, 15);
    EXPECT_FLOAT_EQ(s.endY, 0);
    const P scaled = Displace::read(sceneEffect(kDisplaceSmear, {}, {8, 6}), kDisplaceSmear, 2, kDisplaceW, kDisplaceH);
    EXPECT_FLOAT_EQ(scaled.amt, 100);
    EXPECT_FLOAT_EQ(scaled.size, 300);
    EXPECT_FLOAT_EQ(scaled.cx, 0.35f * 8 / 8 * 15);  // the fallback's x fraction over the box
}

// Integers from parameters are held while still numbers; not a number takes
// the fallback.
TEST(Displace, ClampsIntegersAsNumbers) {
    struct Samples {
        double given;
        std::int32_t used;
    };
    for (const Samples& c : {Samples{50, 50}, Samples{2.4, 2}, Samples{2.6, 3}, Samples{-7, 2}, Samples{1e30, 100},
                             Samples{kNaN, 50}, Samples{99.6, 100}}) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(Displace::read(sceneEffect(kDisplaceFisheye, {{"fisheye.samples", c.given}}), kDisplaceFisheye, 1,
                                 kDisplaceW, kDisplaceH)
                      .cs,
                  c.used);
    }
    const auto turbulence = [](Params params) {
        return Displace::read(sceneEffect(kDisplaceTurbulence, std::move(params)), kDisplaceTurbulence, 1, kDisplaceW,
                              kDisplaceH);
    };
    EXPECT_FLOAT_EQ(turbulence({{"turbulence.complexity", 15.0}}).octf, 10);
    EXPECT_FLOAT_EQ(turbulence({{"turbulence.complexity", kNaN}}).octf, 1);
    EXPECT_FLOAT_EQ(turbulence({{"turbulence.complexity", 1.5}}).octf, 1.5f);
    EXPECT_FLOAT_EQ(turbulence({{"turbulence.seed", kNaN}}).sb, 11);
    EXPECT_FLOAT_EQ(turbulence({{"turbulence.seed", 2.5}}).sb, 3 * 57.31f + 11);
    EXPECT_TRUE(std::isfinite(turbulence({{"turbulence.seed", 1e300}}).sb));
    EXPECT_EQ(turbulence({{"turbulence.displacement", std::int64_t{40}}}).sub, 11);
    EXPECT_EQ(turbulence({{"turbulence.displacement", std::int64_t{-3}}}).sub, 0);
    EXPECT_FLOAT_EQ(turbulence({{"turbulence.amount", kNaN}}).amt, 50);
    const auto mode = [](int m, Params params) {
        return Displace::read(sceneEffect(m, std::move(params)), m, 1, kDisplaceW, kDisplaceH);
    };
    EXPECT_EQ(mode(kDisplaceWave, {{"wave.type", std::int64_t{12}}}).sub, 8);
    EXPECT_EQ(mode(kDisplaceWobble, {{"wobble.type", std::int64_t{-1}}}).sub, 0);
    EXPECT_EQ(mode(kDisplaceWobble, {{"wobble.type", std::int64_t{7}}}).sub, 3);
    EXPECT_EQ(mode(kDisplaceSwipe, {{"swipe.direction", std::int64_t{9}}}).dir, 3);
}

// With all amounts zero the source comes back bit for bit: its negative and
// above-one values would not survive the display conversion.
TEST(Displace, ZeroAmountsCopyTheSource) {
    const std::pair<int, Params> zero[] = {
        {kDisplaceTurbulence, {{"turbulence.amount", 0.0}}},
        {kDisplaceFisheye, {{"fisheye.bend", 0.0}, {"fisheye.chroma", 0.5}}},
        {kDisplaceRipple, {{"ripple.strength", 0.0}}},
        {kDisplaceGlitch, {{"glitchDisplace.strength", 0.0}, {"glitchDisplace.jitter", 0.0}}},
        {kDisplaceWave, {{"wave.height", 0.0}}},
        {kDisplaceShatter, {{"shatter.distortion", 0.0}}},
        {kDisplaceSmear, {{"smear.strength", 0.0}}},
        {kDisplaceSwipe, {{"swipe.strength", 0.0}}},
        {kDisplaceSwipe, {{"swipe.strength", -30.0}}},  // negatives count as 0
        {kDisplaceSqueeze, {{"squeeze.strength", 0.0}}},
        {kDisplaceWobble, {{"wobble.strength", 0.0}}},
    };
    const Texels in = readTexels(lines());
    for (const auto& [mode, params] : zero) {
        SCOPED_TRACE(idOf(mode));
        const core::SceneEffect e = sceneEffect(mode, params);
        EXPECT_TRUE(displaceSkips(Displace::read(e, mode, 1, kDisplaceW, kDisplaceH)));
        const Texels out = testing::renderEffect(idOf(mode), lines(), e);
        for (std::size_t i = 0; i < in.px.size(); ++i) ASSERT_EQ(out.px[i], in.px[i]) << i;
    }

    // Glitch with jitter only, and Smear along no line, still run: the
    // conversion clips the negatives.
    const std::pair<int, Params> running[] = {
        {kDisplaceGlitch, {{"glitchDisplace.strength", 0.0}, {"glitchDisplace.jitter", 3.0}}},
        {kDisplaceSmear, {{"smear.start", core::Vec2{5, 5}}, {"smear.end", core::Vec2{5, 5}}}},
    };
    for (const auto& [mode, params] : running) {
        SCOPED_TRACE(idOf(mode));
        const core::SceneEffect e = sceneEffect(mode, params);
        EXPECT_FALSE(displaceSkips(Displace::read(e, mode, 1, kDisplaceW, kDisplaceH)));
        const Texels out = testing::renderEffect(idOf(mode), lines(), e);
        EXPECT_NE(out.at(10, 10), in.at(10, 10));
    }
}

// Smear along no line only supersamples: the nine subsamples around each
// texel, read with no displacement.
TEST(Displace, SmearAlongNoLineOnlySupersamples) {
    P p = Displace::read(
        sceneEffect(kDisplaceSmear, {{"smear.start", core::Vec2{5, 5}}, {"smear.end", core::Vec2{5, 5}}}),
        kDisplaceSmear, 1, kDisplaceW, kDisplaceH);
    EXPECT_FLOAT_EQ(displaceOffset(p, 3, 4).x, 0);
    EXPECT_FLOAT_EQ(displaceOffset(p, 3, 4).y, 0);
    expectMatchesReference(p, lines());

    // The frame read lands on texel centres: a frame texel's own place reads
    // that texel, where it once read a picture stretched by w / (w - 1).
    const TexelView view(lines());
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const float su = float(x) / float(p.w - 1), sv = float(p.h - 1 - y) / float(p.h - 1);
            testing::expectNear(displaceRead(view, p, su, sv), view.at(p.ox + x, p.oy + y), 1e-5f);
        }
    // The nine subsamples of a bilinear ramp average back to it, so inside
    // the frame the kernel returns the ramp texel for texel.
    const gpu::Texture ramp = testing::filledTexture(kDisplaceW, kDisplaceH, [](int x, int y) {
        return Float4{0.03f * float(x), 0.04f * float(y), 0.5f, 1};
    });
    const Texels got = runKernel(p, ramp);
    const Texels in = readTexels(ramp);
    for (int y = p.oy + 1; y < p.oy + p.h - 1; ++y)
        for (int x = p.ox + 1; x < p.ox + p.w - 1; ++x) testing::expectNear(got.at(x, y), in.at(x, y), 1e-5f);
}

// The pinning and edge choices of one mode, and the kernel against the plain
// loop under each.
TEST(Displace, PinningAndEdges) {
    struct Case {
        std::int64_t pinning, edges;
        std::int32_t pin, edge;
        int ox, w;  // the frame's x and width
    };
    const Case cases[] = {
        {kPinNone, kEdgeCanvas, kPinNone, kEdgeCanvas, 4, 16},
        {kPinNone, kEdgeWrap, kPinNone, kEdgeWrap, 4, 16},
        {kPinNone, kEdgeDuplicate, kPinNone, kEdgeDuplicate, 4, 16},
        {kPinNone, kEdgeMirror, kPinNone, kEdgeMirror, 4, 16},
        {kPinNone, 9, kPinNone, kEdgeMirror, 4, 16},
        {kPinAll, kEdgeWrap, kPinAll, kEdgeDuplicate, 4, 16},
        {kPinAllLocked, kEdgeMirror, kPinAllLocked, kEdgeDuplicate, 4, 16},
        {kPinResizeLayer, kEdgeWrap, kPinNone, kEdgeCanvas, 0, kDisplaceW},  // the default box: the whole texture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pinning) + " " + std::to_string(c.edges));
        const core::SceneEffect e = sceneEffect(kDisplaceWobble, {{"displace.pinning", c.pinning},
                                                                  {"displace.edges", c.edges},
                                                                  {"wobble.strength", 150.0},
                                                                  {"wobble.phase", 70.0},
                                                                  {"wobble.type", std::int64_t{1}}});
        const P p = Displace::read(e, kDisplaceWobble, 1, kDisplaceW, kDisplaceH);
        EXPECT_EQ(p.pin, c.pin);
        EXPECT_EQ(p.edge, c.edge);
        EXPECT_EQ(p.ox, c.ox);
        EXPECT_EQ(p.w, c.w);
        expectMatchesReference(p, lines());
    }

    // Resize Layer with a mapped box grows it by the padding on every side.
    core::SceneEffect e =
        sceneEffect(kDisplaceWave, {{"displace.pinning", std::int64_t{kPinResizeLayer}}, {"wave.height", 3.0}});
    setRenderContext(e, {{1, 0, 0, 1, 10, 6}, {}, {0, 0, 16, 12}});  // the right edge beyond the texture
    EXPECT_EQ(Displace(testContext(), kDisplaceWave).padding(e, 1), 3);
    const P grown = Displace::read(e, kDisplaceWave, 1, kDisplaceW, kDisplaceH);
    EXPECT_EQ(grown.ox, 7);
    EXPECT_EQ(grown.oy, 3);
    EXPECT_EQ(grown.w, 22);
    EXPECT_EQ(grown.h, 18);
    EXPECT_EQ(grown.pin, kPinNone);
    EXPECT_EQ(grown.edge, kEdgeCanvas);
}

TEST(Displace, Padding) {
    gpu::Context& ctx = testContext();
    const auto padding = [&](int mode, Params params, double scale = 1) {
        params.emplace_back("displace.pinning", std::int64_t{kPinResizeLayer});
        return Displace(ctx, mode).padding(sceneEffect(mode, std::move(params)), scale);
    };
    EXPECT_EQ(padding(kDisplaceTurbulence, {}), 100);
    EXPECT_EQ(padding(kDisplaceTurbulence, {{"turbulence.amount", -20.2}}, 2), 81);
    EXPECT_EQ(padding(kDisplaceTurbulence, {{"turbulence.amount", 5000.0}}), 4000);
    EXPECT_EQ(padding(kDisplaceTurbulence, {{"turbulence.amount", 1e300}}, 1e300), 4000);
    EXPECT_EQ(padding(kDisplaceRipple, {}), 15);
    EXPECT_EQ(padding(kDisplaceGlitch, {}), 130);
    EXPECT_EQ(padding(kDisplaceWave, {}), 30);
    EXPECT_EQ(padding(kDisplaceShatter, {{"shatter.zDistortion", 50.0}}), 20 + 210);
    EXPECT_EQ(padding(kDisplaceSmear, {}), 0);  // both points fall back to (0, 0)
    EXPECT_EQ(padding(kDisplaceSmear, {{"smear.start", core::Vec2{0, 0}}, {"smear.end", core::Vec2{30, 40}}}), 50);
    // Wobble: 1.1 x half the diagonal (10) x (1 / (1 - 0.15) - 1).
    EXPECT_EQ(padding(kDisplaceWobble, {}), 2);
    EXPECT_EQ(padding(kDisplaceWobble, {{"wobble.strength", 200.0}}), 17);
    EXPECT_EQ(padding(kDisplaceWobble, {{"wobble.strength", 1000.0}}),
              padding(kDisplaceWobble, {{"wobble.strength", 3000.0}}));  // k held at 0.9
    for (int mode : {kDisplaceFisheye, kDisplaceSwipe, kDisplaceSqueeze}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(padding(mode, {}), 0);
        const P p = Displace::read(
            sceneEffect(mode, {{"displace.pinning", std::int64_t{0}}, {"displace.edges", std::int64_t{0}}}), mode, 1,
            kDisplaceW, kDisplaceH);
        EXPECT_EQ(p.pin, kPinNone);
        EXPECT_EQ(p.edge, kEdgeDuplicate);
    }
    EXPECT_EQ(Displace(ctx, kDisplaceTurbulence).padding(sceneEffect(kDisplaceTurbulence, {}), 1), 0);  // Pin All
}

// A layer partly outside the texture works in its mapped rectangle; texels
// of the frame beyond the texture read the nearest texture texel.
TEST(Displace, LayerPartlyOutsideTheTexture) {
    core::SceneEffect e = sceneEffect(kDisplaceRipple, {{"displace.pinning", std::int64_t{0}}});
    setRenderContext(e, {{1, 0, 0, 1, -4, 2}, {}, {0, 0, 16, 12}});
    const P p = Displace::read(e, kDisplaceRipple, 1, kDisplaceW, kDisplaceH);
    EXPECT_EQ(p.ox, -4);
    EXPECT_EQ(p.oy, 2);
    EXPECT_EQ(p.w, 16);
    EXPECT_EQ(p.h, 12);
    EXPECT_FLOAT_EQ(p.cx, 7.5f);
    const TexelView view(lines());
    for (float sv : {0.0f, 0.4f, 1.0f})
        testing::expectNear(displaceRead(view, p, 0, sv), displaceRead(view, p, 0.2f, sv));
    testing::expectNear(displaceRead(view, p, 0, 1), view.at(0, 2));
    expectMatchesReference(p, lines());

    // Inside the texture the default box stays, unless the rectangle is the
    // frame.
    setRenderContext(e, {{1, 0, 0, 1, 3, 2}, {}, {0, 0, 16, 12}});
    EXPECT_EQ(Displace::read(e, kDisplaceRipple, 1, kDisplaceW, kDisplaceH).ox, 4);
    e.renderFlags[1] = true;  // rectIsFrame
    const P frame = Displace::read(e, kDisplaceRipple, 1, kDisplaceW, kDisplaceH);
    EXPECT_EQ(frame.ox, 3);
    EXPECT_EQ(frame.oy, 2);
    // rectIsFrame keeps Resize Layer off.
    e.params = {{"displace.pinning", std::int64_t{kPinResizeLayer}}};
    const P kept = Displace::read(e, kDisplaceRipple, 1, kDisplaceW, kDisplaceH);
    EXPECT_EQ(kept.w, 16);
    EXPECT_EQ(kept.pin, kPinAll);
    EXPECT_EQ(kept.edge, kEdgeDuplicate);
}

// Canvas: subsamples that leave the frame count as transparent.
TEST(Displace, CanvasMakesDisplacedTexelsTransparent) {
    const gpu::Texture opaque = testing::filledTexture(kDisplaceW, kDisplaceH, [](int, int) {
        return Float4{0.5f, 0.5f, 0.5f, 1};
    });
    const auto alphaAt = [&](double height, int x, int y) {
        const core::SceneEffect e = sceneEffect(kDisplaceWave, {{"displace.pinning", std::int64_t{0}},
                                                                {"displace.edges", std::int64_t{0}},
                                                                {"wave.type", std::int64_t{1}},
                                                                {"wave.direction", 0.0},
                                                                {"wave.height", height},
                                                                {"wave.width", 1000.0}});
        return testing::renderEffect(idOf(kDisplaceWave), opaque, e).at(x, y).w;
    };
    EXPECT_NEAR(alphaAt(0.01, 10, 10), 1, 1e-5f);        // inside: every subsample lands inside
    EXPECT_NEAR(alphaAt(0.2, 19, 10), 1.0f / 3, 1e-5f);  // the last column: one column of subsamples stays
    EXPECT_NEAR(alphaAt(1000, 10, 10), 0, 1e-6f);        // all of them leave
    EXPECT_NEAR(alphaAt(1000, 2, 10), 1, 1e-5f);         // outside the frame nothing changes
}

// The fractional octaves, and the blend of a second octave at half weight.
TEST(Displace, TurbulenceOctaves) {
    for (const bool ridged : {false, true}) {
        const float x = 0.37f, y = -1.3f, z = 0.25f, seed = 11;
        const float one = displaceFbm(x, y, z, seed, 1, ridged), two = displaceFbm(x, y, z, seed, 2, ridged);
        const float second = (1.5f * two - one) / 0.5f;  // the second octave alone
        EXPECT_NEAR(displaceFbm(x, y, z, seed, 1.5f, ridged), (one + 0.25f * second) / 1.25f, 1e-5f);
        EXPECT_NEAR(displaceFbm(x, y, z, seed, 10, ridged), displaceFbm(x, y, z, seed, 14, ridged), 1e-6f);
        EXPECT_LE(std::abs(one), 1);
    }
}

TEST(Displace, ModeRules) {
    const auto read = [](int mode, Params params) {
        return Displace::read(sceneEffect(mode, std::move(params)), mode, 1, kDisplaceW, kDisplaceH);
    };
    EXPECT_FLOAT_EQ(read(kDisplaceFisheye, {{"fisheye.bend", -100.0}}).bend, -0.58f);
    EXPECT_FLOAT_EQ(read(kDisplaceFisheye, {{"fisheye.bend", 100.0}}).bend, 0.45f);
    EXPECT_FLOAT_EQ(read(kDisplaceFisheye, {{"fisheye.bend", -400.0}}).bend, -0.58f);
    EXPECT_FLOAT_EQ(read(kDisplaceSqueeze, {{"squeeze.strength", 200.0}}).bend, 2.8f);
    EXPECT_FLOAT_EQ(read(kDisplaceSwipe, {{"swipe.strength", 75.0}}).bend, 1.5f);

    // Ripple: nothing moves at its centre; a quarter wavelength out it does.
    P ripple = read(kDisplaceRipple, {{"ripple.wavelength", 40.0}});
    const DisplaceOffset centre = displaceOffset(ripple, ripple.cx, ripple.cy);
    EXPECT_NEAR(centre.x, 0, 1e-6f);
    EXPECT_NEAR(centre.y, 0, 1e-6f);
    EXPECT_GT(std::abs(displaceOffset(ripple, ripple.cx + 10, ripple.cy).x), 1);

    // Wave Square: only +amt and -amt, along the direction.
    P square = read(kDisplaceWave, {{"wave.type", std::int64_t{1}}, {"wave.height", 7.0}, {"wave.width", 4.0}});
    bool up = false, down = false;
    for (int i = 0; i < 64; ++i) {
        const DisplaceOffset d = displaceOffset(square, 0.25f * float(i), 3);
        EXPECT_NEAR(d.x, 0, 1e-5f);
        EXPECT_TRUE(std::abs(d.y - 7) < 1e-5f || std::abs(d.y + 7) < 1e-5f) << d.y;
        (d.y > 0 ? up : down) = true;
    }
    EXPECT_TRUE(up && down);
    // Square roots of negatives are 0: the Circle types stay finite.
    for (std::int32_t type = 0; type < 9; ++type)
        for (float c : {0.0f, 0.25f, 0.5f, 0.75f, 0.999f}) {
            const float w = displaceWaveValue(type, c + 3);
            EXPECT_TRUE(w >= -1.0001f && w <= 1.0001f) << type << " " << c;
        }

    // The warps keep the frame's corners in place.
    for (int mode : {kDisplaceFisheye, kDisplaceSwipe, kDisplaceSqueeze}) {
        P p = read(mode, {});
        float u = 0, v = 0;
        displaceWarp(p, p.bend, 0, 0, u, v);
        EXPECT_NEAR(u, 0, 1e-6f);
        EXPECT_NEAR(v, 0, 1e-6f);
        if (mode != kDisplaceSwipe) {  // a swipe pulls its far edge in
            displaceWarp(p, p.bend, 1, 1, u, v);
            EXPECT_NEAR(u, 1, 1e-5f);
            EXPECT_NEAR(v, 1, 1e-5f);
        }
        displaceWarp(p, p.bend, 0.3f, 0.6f, u, v);
        EXPECT_GT(std::abs(u - 0.3f) + std::abs(v - 0.6f), 1e-3f) << mode;
    }

    // Fisheye's warps of many bends at once are its single warps.
    P fisheye = read(kDisplaceFisheye, {{"fisheye.bend", -70.0}});
    float bends[11], us[11], vs[11];
    for (int k = 0; k < 11; ++k) bends[k] = fisheye.bend * (0.6f + 0.08f * float(k));
    for (const float q : {0.0f, 0.2f, 0.55f, 0.93f}) {
        displaceFisheyeWarps(bends, 11, q, 1 - q * q, us, vs);
        for (int k = 0; k < 11; ++k) {
            float u = 0, v = 0;
            displaceWarp(fisheye, bends[k], q, 1 - q * q, u, v);
            EXPECT_FLOAT_EQ(us[k], u);
            EXPECT_FLOAT_EQ(vs[k], v);
        }
    }

    // Glitch bands move whole rows sideways.
    P glitch = read(kDisplaceGlitch, {{"glitchDisplace.density", 1.0}, {"glitchDisplace.jitter", 0.0}});
    EXPECT_FLOAT_EQ(displaceOffset(glitch, 1, 5).x, displaceOffset(glitch, 14, 5).x);
    EXPECT_FLOAT_EQ(displaceOffset(glitch, 1, 5).y, 0);
    EXPECT_GT(std::abs(displaceOffset(glitch, 1, 5).x), 0.01f);
}

// Every mode at its defaults runs the kernel as the plain loop does, and
// moves picture.
TEST(Displace, EveryModeAgainstTheReference) {
    for (int mode = 0; mode < kDisplaceModeCount; ++mode) {
        if (mode == kDisplaceFisheye || mode == kDisplaceSwipe || mode == kDisplaceSqueeze) continue;  // below
        SCOPED_TRACE(idOf(mode));
        P p =
            Displace::read(sceneEffect(mode, {{"displace.pinning", std::int64_t{0}}}), mode, 1, kDisplaceW, kDisplaceH);
        if (mode != kDisplaceSmear) {
            p.amt = mode == kDisplaceWobble ? 0.15f : 2.5f;
            p.size = std::min(p.size, 9.0f);
        }
        expectMatchesReference(p, lines());
    }
    for (int mode : {kDisplaceFisheye, kDisplaceSwipe, kDisplaceSqueeze}) {
        SCOPED_TRACE(idOf(mode));
        expectMatchesReference(Displace::read(sceneEffect(mode, {}), mode, 1, kDisplaceW, kDisplaceH), lines());
    }
}

// The spectral path: blur alone keeps grey grey; chroma splits the channels.
TEST(Displace, SpectralPath) {
    const gpu::Texture grey = testing::filledTexture(kDisplaceW, kDisplaceH, [](int x, int y) {
        const float v = (x % 4 == 0 || y % 4 == 0) ? 0.9f : 0.1f;
        return Float4{v, v, v, 1};
    });
    for (int mode : {kDisplaceFisheye, kDisplaceSwipe, kDisplaceSqueeze}) {
        SCOPED_TRACE(idOf(mode));
        P p = Displace::read(sceneEffect(mode, {{"swipe.strength", 100.0}}), mode, 1, kDisplaceW, kDisplaceH);
        p.blur = 0.5f;
        p.cs = 9;
        const Texels blurred = runKernel(p, grey);
        const Texels sharp = [&] {
            P q = p;
            q.blur = 0;
            return runKernel(q, grey);
        }();
        float apart = 0, soft = 0;
        for (std::size_t i = 0; i < blurred.px.size(); ++i) {
            EXPECT_NEAR(blurred.px[i].x, blurred.px[i].z, 1e-5f);
            soft = std::max(soft, std::abs(blurred.px[i].y - sharp.px[i].y));
        }
        EXPECT_GT(soft, 0.01f);
        p.blur = 0;
        p.chroma = -0.8f;
        const Texels split = runKernel(p, grey);
        for (const Float4& t : split.px) apart = std::max(apart, std::abs(t.x - t.z));
        EXPECT_GT(apart, 0.01f);
        const Texels in = readTexels(grey);
        for (int y = 0; y < kDisplaceH; ++y)
            for (int x = 0; x < kDisplaceW; ++x) {
                if (!inFrame(x, y)) { EXPECT_EQ(split.at(x, y), in.at(x, y)); }
                EXPECT_NEAR(split.at(x, y).w, 1, 1e-5f);  // the weights sum to one per channel
            }
    }
}

// Extreme settings and a broken placement neither crash nor leave anything
// but finite texels.
TEST(Displace, ExtremeSettingsStayFinite) {
    const char* const keys[] = {"turbulence.amount", "fisheye.bend",       "ripple.strength", "glitchDisplace.strength",
                                "wave.height",       "shatter.distortion", "smear.strength",  "swipe.strength",
                                "squeeze.strength",  "wobble.strength"};
    for (int mode = 0; mode < kDisplaceModeCount; ++mode)
        for (const double amount : {1e30, -1e30}) {
            SCOPED_TRACE(idOf(mode) + " " + std::to_string(amount));
            for (const std::int64_t edges : {kEdgeCanvas, kEdgeWrap, kEdgeMirror}) {
                core::SceneEffect e = sceneEffect(mode, {{keys[mode], amount},
                                                         {"displace.pinning", std::int64_t{0}},
                                                         {"displace.edges", edges},
                                                         {"fisheye.chroma", 0.5},
                                                         {"turbulence.size", 1e-30}});
                const Texels out = testing::renderEffect(idOf(mode), lines(), e);
                for (const Float4& t : out.px) ASSERT_TRUE(std::isfinite(t.x + t.y + t.z + t.w));
            }
            core::SceneEffect broken = sceneEffect(mode, {{keys[mode], amount}});
            setRenderContext(broken, {{kNaN, 0, 0, kNaN, kNaN, 1e300}, {}, {0, 0, 16, 12}});
            broken.renderFlags[1] = true;
            const P p = Displace::read(broken, mode, 1, kDisplaceW, kDisplaceH);
            EXPECT_GE(p.w, 1);
            testing::renderEffect(idOf(mode), lines(), broken);
        }
}

// Heap allocations of ten warm frames of the kernel, the gather and the
// spectral path, with records and groups made once.
TEST(Displace, WarmKernelAllocatesNothing) {
    gpu::Context& ctx = testContext();
    const Displace fx(ctx, kDisplaceTurbulence);
    const gpu::Texture out = gpu::createWorkTexture(ctx, kDisplaceW, kDisplaceH, "out");
    P turbulence = Displace::read(sceneEffect(kDisplaceTurbulence, {}), kDisplaceTurbulence, 1, kDisplaceW, kDisplaceH);
    turbulence.octf = 3;
    P fisheye = Displace::read(sceneEffect(kDisplaceFisheye, {{"fisheye.chroma", 0.6}}), kDisplaceFisheye, 1,
                               kDisplaceW, kDisplaceH);
    const gpu::ComputePipeline pipe = ctx.device().createComputePipeline({"displace", "displace"});
    ASSERT_TRUE(pipe.valid());
    std::vector<gpu::BindGroup> groups;
    for (const P* p : {&turbulence, &fisheye}) {
        const gpu::Buffer b = uniformBuffer(ctx, p, sizeof *p);
        const gpu::BindGroupEntry entries[] = {gpu::textureEntry(0, lines()), gpu::textureEntry(1, out),
                                               gpu::bufferEntry(2, b)};
        groups.push_back(ctx.device().createBindGroup({"displace", entries}));
    }
    const auto frame = [&] {
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = enc.beginComputePass();
        pass.setPipeline(pipe);
        for (const gpu::BindGroup& g : groups) {
            pass.setBindGroup(0, g);
            pass.dispatchWorkgroups(groups16(kDisplaceW), groups16(kDisplaceH));
        }
        pass.end();
        ctx.queue().submit(enc.finish());
    };
    for (int i = 0; i < 3; ++i) frame();
    const long before = oxle::testing::allocationCount();
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(oxle::testing::allocationCount() - before, 0);
}

// The many-bend warps of the spectral path (eight lanes a register where the
// processor has them, in blocks of up to seven registers) give each single
// warp's bits, for counts that fill blocks partly, exactly and past them.
TEST(Displace, FisheyeWarpsOfManyBendsAreTheSingleWarpsBitForBit) {
    P fisheye = Displace::read(sceneEffect(kDisplaceFisheye, {{"fisheye.bend", 90.0}}), kDisplaceFisheye, 1, kDisplaceW,
                               kDisplaceH);
    float bends[100], us[100], vs[100];
    for (int k = 0; k < 100; ++k) bends[k] = fisheye.bend * (1.7f - 0.034f * float(k));
    for (const int n : {1, 7, 8, 9, 32, 33, 50, 56, 57, 100})
        for (const float q : {0.0f, 0.13f, 0.5f, 0.81f, 1.0f}) {
            SCOPED_TRACE(std::to_string(n) + " " + std::to_string(q));
            displaceFisheyeWarps(bends, n, q, 1 - q * q, us, vs);
            for (int k = 0; k < n; ++k) {
                float u = 0, v = 0;
                displaceWarp(fisheye, bends[k], q, 1 - q * q, u, v);
                ASSERT_EQ(us[k], u) << k;
                ASSERT_EQ(vs[k], v) << k;
            }
        }
}

std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The noise of many points at once is the Heatmap's simplex noise point by
// point, not-a-number and arguments out of the sine's range included.
TEST(Displace, ManyNoisePointsAreTheSingleNoiseBitForBit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x, y, z, seed;
    for (int k = 0; k < 400; ++k) {
        const float f = float(k);
        x.push_back(0.37f * f - 31.3f);
        y.push_back(311.7f - 0.113f * f * f / 7);
        z.push_back(k % 5 == 0 ? 0 : 0.05f * f);
        seed.push_back(11 + 57.31f * float(k % 7));
    }
    for (const float odd : {nan, inf, -inf, 3e9f, -7e12f, 0.0f, -0.0f}) {
        x.push_back(odd), y.push_back(1.5f), z.push_back(0.25f), seed.push_back(11);
        x.push_back(0.5f), y.push_back(0.5f), z.push_back(0.5f), seed.push_back(odd);
    }
    float out[kDisplaceBatch];
    for (std::size_t first = 0; first < x.size(); first += kDisplaceBatch - 3) {
        const int n = int(std::min<std::size_t>(kDisplaceBatch, x.size() - first));
        displaceSimplexMany(&x[first], &y[first], &z[first], &seed[first], out, n);
        for (int l = 0; l < n; ++l) {
            const std::size_t q = first + std::size_t(l);
            ASSERT_EQ(bitsOf(out[l]), bitsOf(heatmapSimplex(x[q], y[q], z[q], seed[q]))) << q;
        }
    }
}

// Turbulence's nine subsamples at once give the field's offsets one at a
// time, for every kind (Bubbles and Swirl are left to the field).
TEST(Displace, TurbulenceOffsetsAtOnceAreTheFieldsBitForBit) {
    for (int kind = 0; kind < 12; ++kind)
        for (const double complexity : {1.0, 2.5, 10.0})
            for (const double evolution : {0.0, 137.0}) {
                SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(complexity) + " " + std::to_string(evolution));
                const P p = Displace::read(sceneEffect(kDisplaceTurbulence, {{"turbulence.displacement", kind},
                                                                             {"turbulence.complexity", complexity},
                                                                             {"turbulence.evolution", evolution},
                                                                             {"turbulence.size", 0.7},
                                                                             {"turbulence.direction", 33.0}}),
                                           kDisplaceTurbulence, 1, kDisplaceW, kDisplaceH);
                const DisplaceField field(p);
                float px[9], py[9];
                for (int q = 0; q < 9; ++q) px[q] = 0.37f * float(q * q) - 2, py[q] = 15.5f - 1.9f * float(q);
                DisplaceOffset out[9];
                const bool batched = displaceTurbulenceOffsets(field, px, py, 9, out);
                ASSERT_EQ(batched, kind % 6 != 3 && kind % 6 != 4);
                if (!batched) continue;
                for (int q = 0; q < 9; ++q) {
                    const DisplaceOffset d = field(px[q], py[q]);
                    ASSERT_EQ(bitsOf(out[q].x), bitsOf(d.x)) << q;
                    ASSERT_EQ(bitsOf(out[q].y), bitsOf(d.y)) << q;
                }
            }
}

// Bits, with any not-a-number equal to any other: which of two such inputs an
// addition passes on may follow the compiler's operand order.
bool sameValue(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); }

// The spectral path's plain loop: each warped position held to 0 .. 1 and
// read, weighed, the even and the odd samples summed apart.
Lanes plainSpectralSum(const TexelView& t, const P& p, const float* u, const float* v, const Lanes* weight, int n,
                       Lanes total) {
    Lanes even{}, odd{};
    for (int k = 0; k < n; ++k) {
        const Lanes read = lanes(displaceRead(t, p, std::clamp(u[k], 0.0f, 1.0f), std::clamp(v[k], 0.0f, 1.0f)));
        (k % 2 == 0 ? even : odd) += read * weight[k];
    }
    return (even + odd) * total;
}

// The spectral sum (eight positions' reads at once where the processor has
// AVX2) is the plain loop bit for bit: frames inside the texture, cut by its
// edges and one texel wide, positions on and past the frame's edges,
// not-a-number and infinities among the positions and the texels, and every
// count from one to past a register's eight.
TEST(Displace, SpectralSumIsThePlainLoopBitForBit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const gpu::Texture odd = testing::filledTexture(kDisplaceW, kDisplaceH, [&](int x, int y) {
        if (x == 9 && y == 7) return Float4{nan, 0.5f, -inf, 1};
        if (x == 15 && y == 11) return Float4{inf, -nan, 0.25f, 0.5f};
        return Float4{0.03f * float(x) - 0.2f, 1.7f - 0.05f * float(y), 0.123457f * float(x * y % 7), 0.6f};
    });
    struct Frame {
        const char* label;
        std::int32_t ox, oy, w, h;
    };
    const Frame frames[] = {
        {"inside", 4, 4, 16, 12},    {"cut by the edges", -3, -2, 30, 26},  {"one column", 7, 2, 1, 15},
        {"one texel", 23, 19, 1, 1}, {"past the far corner", 20, 17, 9, 8},
    };
    std::vector<float> u, v;
    for (int k = 0; k < 100; ++k) {
        const float f = float(k);
        u.push_back(0.5f + 0.49f * std::sin(0.7f * f));
        v.push_back(0.5f + 0.52f * std::cos(0.31f * f * f));
    }
    const float edges[] = {0.0f, -0.0f, 1.0f, -0.2f, 1.3f, nan, inf, -inf, 1e30f, 0.999999f, 1e-30f};
    for (std::size_t e = 0; e < std::size(edges); ++e) {
        u[3 * e + 1] = edges[e];
        v[3 * e + 2] = edges[(e + 4) % std::size(edges)];
    }
    Lanes weight[100];
    for (int k = 0; k < 100; ++k) {
        const float f = float(k);
        weight[k] = Lanes{0.2f + 0.01f * f, 1.1f - 0.007f * f, 0.5f, 0.3f * std::sin(f)};
    }
    const Lanes total{0.031f, 0.0277f, 0.0444f, 0.0123f};
    for (const gpu::Texture* texture : {&lines(), &odd}) {
        const TexelView view(*texture);
        for (const Frame& frame : frames) {
            P p;
            p.ox = frame.ox, p.oy = frame.oy, p.w = frame.w, p.h = frame.h;
            for (const int n : {1, 2, 3, 7, 8, 9, 15, 16, 17, 50, 51, 100})
                for (const int first : {0, 1}) {
                    SCOPED_TRACE(std::string(frame.label) + " " + std::to_string(n) + " " + std::to_string(first));
                    const int count = std::min(n, 100 - first);
                    const Lanes got = displaceSpectralSum(view, p, &u[first], &v[first], &weight[first], count, total);
                    const Lanes want = plainSpectralSum(view, p, &u[first], &v[first], &weight[first], count, total);
                    for (int c = 0; c < 4; ++c)
                        ASSERT_TRUE(sameValue(got[c], want[c])) << c << ": " << got[c] << " " << want[c];
                }
        }
    }
}

// The spectral path of the kernel, Fisheye, Swipe and Squeeze with chroma
// and blur, is a plain loop of single warps and reads bit for bit.
TEST(Displace, SpectralKernelIsThePlainLoopBitForBit) {
    struct Case {
        int mode;
        Params params;
    };
    const Case cases[] = {
        {kDisplaceFisheye, {{"fisheye.chroma", 0.6}}},
        {kDisplaceFisheye, {{"fisheye.chroma", -0.8}, {"fisheye.blur", 0.3}, {"fisheye.samples", 7.0}}},
        {kDisplaceFisheye, {{"fisheye.bend", -100.0}, {"fisheye.blur", 1.0}, {"fisheye.samples", 100.0}}},
        {kDisplaceSwipe, {{"swipe.chroma", 0.5}, {"swipe.direction", std::int64_t{2}}, {"swipe.samples", 9.0}}},
        {kDisplaceSqueeze, {{"squeeze.chroma", -0.4}, {"squeeze.blur", 0.2}}},
    };
    const TexelView view(lines());
    for (const Case& c : cases) {
        const P p = Displace::read(sceneEffect(c.mode, c.params), c.mode, 1, kDisplaceW, kDisplaceH);
        SCOPED_TRACE(idOf(c.mode) + " " + std::to_string(p.cs));
        ASSERT_TRUE(std::abs(p.chroma) > 0.001f || p.blur > 0.001f);
        const float spread = std::abs(p.chroma) + p.blur, sign = p.chroma < 0 ? -1.0f : 1.0f;
        const float cf = std::abs(p.chroma) / spread;
        const int n = std::clamp(p.cs, 2, 100);
        float bend[100];
        Lanes weight[100];
        Lanes total{};
        for (int k = 0; k < n; ++k) {
            const float t = float(k) / float(n - 1);
            bend[k] = p.bend * (1 + sign * spread * 0.7f * (2 * t - 1));
            const auto around = [&](float centre) {
                const float q = (t - centre) / 0.45f;
                return cf * std::max(0.0f, 1 - q * q) + (1 - cf);
            };
            const float wr = around(0.1f), wg = around(0.5f), wb = around(0.9f);
            weight[k] = Lanes{wr, wg, wb, wr + wg + wb};
            total += weight[k];
        }
        for (int l = 0; l < 4; ++l) total[l] = 1 / std::max(total[l], 0.0001f);
        const Texels got = runKernel(p, lines());
        const float W1 = float(std::max(p.w - 1, 1)), H1 = float(std::max(p.h - 1, 1));
        for (int y = p.oy; y < p.oy + p.h; ++y)
            for (int x = p.ox; x < p.ox + p.w; ++x) {
                Lanes sum{};
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        const float px = float(x - p.ox) + (float(i) + 0.5f) / 3 - 0.5f;
                        const float py = float(p.h - 1 - (y - p.oy)) + (float(j) + 0.5f) / 3 - 0.5f;
                        float u[100], v[100];
                        for (int k = 0; k < n; ++k) displaceWarp(p, bend[k], px / W1, py / H1, u[k], v[k]);
                        sum += plainSpectralSum(view, p, u, v, weight, n, total);
                    }
                sum *= 1.0f / 9;
                const Float4 want{sum[0], sum[1], sum[2], sum[3]};
                ASSERT_EQ(got.at(x, y), want) << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace oxle::effects
