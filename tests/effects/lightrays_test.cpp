/*
 * Tests the light rays effect at three levels: the settings read into Lightrays::Params, the whole
 * effect run on textures, and the streak kernel run by itself. lightraysRender takes a scene
 * effect through a fresh Registry, encodes, submits and reads the texels back. Streak instead
 * takes a parameter block filled in by hand and runs the one kernel, so its results can be worked
 * out on paper or with lightraysRead. The layer's frame sits centred in a larger texture whose
 * outer texels must be copied; frame coordinates count rows from the bottom, texels from the top.
 */
#include "effects/lightrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::readTexels;
using testing::testContext;
using testing::Texels;
using LightraysParams = std::vector<std::pair<std::string, core::Value>>;

constexpr int kLightraysW = 24, kLightraysH = 20;
constexpr double kLightraysNaN = std::numeric_limits<double>::quiet_NaN();

// A 16 x 12 layer: centred in the 24 x 20 texture, its frame is texels
// (4, 4) .. (19, 15).
core::SceneEffect lightraysSceneEffect(LightraysParams params, core::Vec2 size = {16, 12}) {
    core::SceneEffect e;
    e.effect = std::string(kLightraysId);
    e.params = std::move(params);
    e.layerSize = size;
    e.frameRate = 25;
    return e;
}

Texels lightraysRender(const gpu::Texture& source, const core::SceneEffect& e) {
    gpu::Context& ctx = testContext();
    Registry registry(ctx);
    Effect* fx = registry.find(std::string(kLightraysId));
    EXPECT_NE(fx, nullptr);
    const gpu::Texture out = gpu::createWorkTexture(ctx, source.width(), source.height(), "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    // Encoding only records the work; nothing reaches the output texture until the submit, so the
    // read has to come last.
    fx->encode(enc, e, 1, source, out, {});
    ctx.queue().submit(enc.finish());
    return readTexels(out);
}

// Fits only the default 16 x 12 layer at scale 1: columns 4 to 19 and rows 4 to 15. A test with
// another size or scale needs its own bounds.
bool inFrame(int x, int y) { return x >= 4 && y >= 4 && x < 20 && y < 16; }

// A white square (texels 10..13 x 8..11) on opaque black inside the frame,
// a colour ramp outside it.
const gpu::Texture& lightraysSquare() {
    static const gpu::Texture t = testing::filledTexture(kLightraysW, kLightraysH, [](int x, int y) {
        if (!inFrame(x, y)) return Float4{0.05f * float(x % 7), 0.1f, 0.03f * float(y % 5), 0.8f};
        return x >= 10 && x < 14 && y >= 8 && y < 12 ? Float4{1, 1, 1, 1} : Float4{0, 0, 0, 1};
    });
    return t;
}

TEST(Lightrays, ReadsTheFrameAndTheSettings) {
    const Lightrays::Params p = Lightrays::read(lightraysSceneEffect({}), 1, kLightraysW, kLightraysH);
    // Streak uploads this struct byte for byte as the kernel's uniform buffer, so a new or
    // reordered field must be matched in the shader.
    EXPECT_EQ(sizeof p, 112u);
    EXPECT_EQ(p.ox, 4);
    EXPECT_EQ(p.oy, 4);
    EXPECT_EQ(p.w, 16);
    EXPECT_EQ(p.h, 12);
    EXPECT_FLOAT_EQ(p.posx, 0.5f);  // the light falls back to the centre
    EXPECT_FLOAT_EQ(p.posy, 0.5f);
    EXPECT_EQ(p.combine, 1);
    EXPECT_FLOAT_EQ(p.shimmerAmp, 0);

    struct Frame {
        core::Vec2 size;
        double scale;
        int w, h, ox, oy;
    };
    // Sizes are scaled, rounded up, held between 1 and the texture's size, then centred with any
    // half texel dropped. {3, 2} at 1.5 is 4.5 x 3, so 5 x 3 at (24 - 5) / 2 = 9 and (20 - 3) / 2
    // = 8. Zero, negative and NaN sizes become 1, and 64 x 48 is cut to 24 x 20.
    for (const Frame& f : {Frame{{0, -3}, 1, 1, 1, 11, 9}, Frame{{kLightraysNaN, 5.2}, 1, 1, 6, 11, 7},
                           Frame{{16, 12}, 4, kLightraysW, kLightraysH, 0, 0}, Frame{{3, 2}, 1.5, 5, 3, 9, 8}}) {
        const Lightrays::Params q =
            Lightrays::read(lightraysSceneEffect({}, f.size), f.scale, kLightraysW, kLightraysH);
        EXPECT_EQ(q.w, f.w);
        EXPECT_EQ(q.h, f.h);
        EXPECT_EQ(q.ox, f.ox);
        EXPECT_EQ(q.oy, f.oy);
    }

    // The light at the layer's top-left pixel is at the frame's left and, y
    // pointing up, its top.
    core::SceneEffect corner = lightraysSceneEffect({{"lightrays.position", core::Vec2{2, 3}}});
    // The position is measured in the same space as layerOrigin, so giving both the same value
    // puts the light on the layer's corner.
    corner.layerOrigin = {2, 3};
    const Lightrays::Params c = Lightrays::read(corner, 1, kLightraysW, kLightraysH);
    EXPECT_FLOAT_EQ(c.posx, 0);
    EXPECT_FLOAT_EQ(c.posy, 1);

    const Lightrays::Params clamped = Lightrays::read(
        lightraysSceneEffect(
            {{"lightrays.apply", std::int64_t{7}}, {"lightrays.length", 9.0}, {"lightrays.mode", std::int64_t{4}}}),
        1, kLightraysW, kLightraysH);
    // Apply 7 is held to 3 and length 9 to 5, while mode 4 reads as 0. A NaN length, checked
    // further down, falls back to 1 instead of to either bound.
    EXPECT_EQ(clamped.combine, 3);
    EXPECT_FLOAT_EQ(clamped.length, 5);
    EXPECT_EQ(clamped.mode, 0);
    EXPECT_EQ(
        Lightrays::read(lightraysSceneEffect({{"lightrays.apply", std::int64_t{-2}}}), 1, kLightraysW, kLightraysH)
            .combine,
        0);
    EXPECT_FLOAT_EQ(
        Lightrays::read(lightraysSceneEffect({{"lightrays.length", kLightraysNaN}}), 1, kLightraysW, kLightraysH)
            .length,
        1);
    EXPECT_FLOAT_EQ(
        Lightrays::read(lightraysSceneEffect({{"lightrays.length", -2.0}}), 1, kLightraysW, kLightraysH).length, 0);
}

TEST(Lightrays, ShimmerSettings) {
    // Off, its four settings do nothing.
    const Lightrays::Params off = Lightrays::read(
        lightraysSceneEffect(
            {{"lightrays.shimmerAmount", 0.9}, {"lightrays.shimmerSpeed", 3.0}, {"lightrays.shimmerSeed", 7.0}}),
        1, kLightraysW, kLightraysH);
    EXPECT_FLOAT_EQ(off.shimmerAmp, 0);
    EXPECT_FLOAT_EQ(off.shimmerPhase, 0);
    EXPECT_FLOAT_EQ(off.shimmerSeed, 0);

    core::SceneEffect on = lightraysSceneEffect({{"lightrays.shimmer", true}, {"lightrays.shimmerSpeed", 2.0}});
    on.layerTime = 2;
    const Lightrays::Params p = Lightrays::read(on, 1, kLightraysW, kLightraysH);
    EXPECT_FLOAT_EQ(p.shimmerAmp, 0.5f);
    // Phase is time x frame rate x speed x 0.15: 2 seconds at 25 frames make 50 frames, times
    // speed 2 is 100, times 0.15 is 15.
    EXPECT_FLOAT_EQ(p.shimmerPhase, 2 * 25 * 2 * 0.15f);

    // The frequency becomes a whole number from 2 to 65536: 40.5 rounds up to 41, 1.4 and -3 are
    // raised to 2, and NaN takes the fallback of 40. It is read even though shimmer isn't switched
    // on in these effects.
    const std::pair<double, float> frequencies[] = {{1.4, 2}, {40.5, 41},          {7.49, 7},
                                                    {-3, 2},  {kLightraysNaN, 40}, {1e30, 65536}};
    for (const auto& [given, used] : frequencies) {
        SCOPED_TRACE(given);
        EXPECT_FLOAT_EQ(
            Lightrays::read(lightraysSceneEffect({{"lightrays.shimmerFrequency", given}}), 1, kLightraysW, kLightraysH)
                .shimmerFreq,
            used);
    }

    // Rendered: off ignores the settings; on, they change the rays.
    const Texels plain = lightraysRender(lightraysSquare(), lightraysSceneEffect({}));
    const Texels ignored = lightraysRender(lightraysSquare(), lightraysSceneEffect({{"lightrays.shimmerAmount", 1.0},
                                                                                    {"lightrays.shimmerFrequency", 3.0},
                                                                                    {"lightrays.shimmerSeed", 5.0}}));
    const Texels shimmering = lightraysRender(
        lightraysSquare(),
        lightraysSceneEffect(
            {{"lightrays.shimmer", true}, {"lightrays.shimmerAmount", 1.0}, {"lightrays.shimmerFrequency", 3.0}}));
    float change = 0;
    for (std::size_t i = 0; i < plain.px.size(); ++i) {
        EXPECT_EQ(ignored.px[i].x, plain.px[i].x);
        EXPECT_EQ(ignored.px[i].w, plain.px[i].w);
        change = std::max(change, std::abs(shimmering.px[i].y - plain.px[i].y));
    }
    EXPECT_GT(change, 1e-3f);
}

TEST(Lightrays, Steps) {
    // At least one sample is taken, even for a zero, tiny or NaN first argument, and the cap of
    // 65536 keeps a huge one from running away. Halves round up, so 10.5 gives 11.
    EXPECT_EQ(lightraysSteps(0, 5), 1);
    EXPECT_EQ(lightraysSteps(1e-6f, 5), 1);
    EXPECT_EQ(lightraysSteps(10.4f, 1), 10);
    EXPECT_EQ(lightraysSteps(10.5f, 1), 11);
    EXPECT_EQ(lightraysSteps(std::nanf(""), 1), 1);
    EXPECT_EQ(lightraysSteps(1e30f, 5), 65536);
}

TEST(Lightrays, StrengthZeroAndPrePass) {
    // A layer whose texels all differ comes back texel for texel (the frame
    // read lands on texel centres, not stretched by w / (w - 1)), and so does
    // the ramp outside the frame.
    const gpu::Texture flat = testing::filledTexture(kLightraysW, kLightraysH, [](int x, int y) {
        return inFrame(x, y) ? Float4{0.3f, 0.2f, 0.1f, 0.5f} : Float4{0.02f * float(x), 0.4f, 0.1f, 1};
    });
    const gpu::Texture varied = testing::filledTexture(kLightraysW, kLightraysH, [](int x, int y) {
        // Inside the frame alpha takes 11 levels from 0.25 to 0.75 and differs between neighbours,
        // so a read that is off by part of a texel shows in the result.
        const float a = inFrame(x, y) ? 0.25f + 0.05f * float((x * 7 + y * 3) % 11) : 1.0f;
        return Float4{a * 0.06f * float(x % 9), a * 0.1f * float(y % 7), a * 0.5f, a};
    });
    const Texels in = readTexels(varied);
    const Texels same = lightraysRender(
        varied, lightraysSceneEffect({{"lightrays.strength", 0.0}, {"lightrays.apply", std::int64_t{0}}}));
    for (std::size_t i = 0; i < in.px.size(); ++i) testing::expectNear(same.px[i], in.px[i], 1e-4f);

    // Show Pre-Pass: the emitters (white where the square is, in white
    // without the source's colour) with the layer's alpha.
    const Texels pre = lightraysRender(lightraysSquare(), lightraysSceneEffect({{"lightrays.apply", std::int64_t{3}}}));
    testing::expectNear(pre.at(11, 9), {1, 1, 1, 1}, 0.02f);  // read twice, bilinear
    testing::expectNear(pre.at(5, 14), {0, 0, 0, 1}, 1e-5f);
    testing::expectNear(pre.at(1, 1), readTexels(lightraysSquare()).at(1, 1), 1e-4f);
    // The flat layer's brightest straight channel is 0.3 / 0.5 = 0.6, about 0.8 when
    // display-encoded, so it stays under 0.9 either way and emits nothing. Its alpha of 0.5 has to
    // survive all the same.
    const Texels half = lightraysRender(
        flat, lightraysSceneEffect({{"lightrays.apply", std::int64_t{3}}, {"lightrays.threshold", 0.9}}));
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 20; ++x) {
            EXPECT_NEAR(half.at(x, y).w, 0.5f, 1e-5f);
            EXPECT_NEAR(half.at(x, y).y, 0, 1e-5f);  // below the threshold: no emitter
        }
}

// Rays fall on the side of the square away from the light, never on the
// side towards it, nor outside the frame.
TEST(Lightrays, RaysPointAwayFromTheLight) {
    core::SceneEffect e = lightraysSceneEffect(
        {{"lightrays.position", core::Vec2{0, 0}}, {"lightrays.apply", std::int64_t{2}}, {"lightrays.length", 1.0}});
    const Texels out = lightraysRender(lightraysSquare(), e);
    // The line from the light at texel (4, 4) to (17, 14) passes column 11 at about row 9.4,
    // inside the square. Of the two dark texels below, (6, 5) lies between the light and the
    // square, and the line to (17, 5) runs above it.
    EXPECT_GT(out.at(17, 14).y, 0.05f);  // beyond the square, seen from the top-left light
    EXPECT_NEAR(out.at(6, 5).y, 0, 1e-6f);
    EXPECT_NEAR(out.at(17, 5).y, 0, 1e-6f);
    const Texels in = readTexels(lightraysSquare());
    for (int y = 0; y < kLightraysH; ++y)
        for (int x = 0; x < kLightraysW; ++x)
            if (!inFrame(x, y)) testing::expectNear(out.at(x, y), in.at(x, y), 1e-4f);
}

// The streak kernel on display-space textures of its own.
struct Streak {
    Lightrays::Params P;
    gpu::Texture src, pre;

    Texels run() const {
        gpu::Context& ctx = testContext();
        Registry registry(ctx);
        EXPECT_NE(registry.find(std::string(kLightraysId)), nullptr);  // registers the kernels
        const gpu::Texture out = gpu::createWorkTexture(ctx, kLightraysW, kLightraysH, "out");
        const gpu::Buffer pb = uniformBuffer(ctx, &P, sizeof P);
        testing::runKernelOnce(
            "lightrays-streak",
            {gpu::textureEntry(0, src), gpu::textureEntry(1, pre), gpu::textureEntry(2, out), gpu::bufferEntry(3, pb)},
            kLightraysW, kLightraysH);
        return readTexels(out);
    }
};

// The frame that Lightrays::read gives for the 16 x 12 layer, set by hand. Additive combine and no
// falloff keep the expected values to simple sums; fields not set here keep the struct's defaults.
Lightrays::Params framed() {
    Lightrays::Params P;
    P.ox = 4;
    P.oy = 4;
    P.w = 16;
    P.h = 12;
    P.combine = 0;
    P.falloff = 0;
    return P;
}

// Red twice and blue half the green everywhere, the green varying.
const gpu::Texture& emitters() {
    static const gpu::Texture t = testing::filledTexture(kLightraysW, kLightraysH, [](int x, int y) {
        const float g = 0.02f * float(x) + 0.03f * float(y % 4) + 0.01f * float(x * y % 3);
        return Float4{2 * g, g, 0.5f * g, g};
    });
    return t;
}

const gpu::Texture& base() {
    static const gpu::Texture t = testing::filledTexture(kLightraysW, kLightraysH, [](int x, int y) {
        // Alpha runs from 0.5 to 0.88 and is never full, which leaves room for the coverage that
        // the rays add.
        return Float4{0.1f, 0.01f * float(x), 0.2f, 0.5f + 0.02f * float(y)};
    });
    return t;
}

TEST(Lightrays, OneSampleAtNoLengthAndAtTheLight) {
    Streak s{framed(), base(), emitters()};
    // Length 0 leaves a single sample at the texel itself, wherever the light is, so the result is
    // the sum of two plain reads.
    s.P.length = 0;
    s.P.posx = 0.2f;
    const Texels none = s.run();
    const TexelView src(base()), pre(emitters());
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 20; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // Texel row 4 is frame row 11 and texel row 15 is frame row 0.
            const float fx = float(x - 4), fy = float(11 - (y - 4));
            const Float4 a = lightraysRead(src, s.P, fx, fy), e = lightraysRead(pre, s.P, fx, fy);
            // Alpha grows by the strongest ray channel times what is still transparent: 0.6 with a
            // ray of 0.5 becomes 0.6 + 0.5 x 0.4 = 0.8.
            testing::expectNear(none.at(x, y),
                                {a.x + e.x, a.y + e.y, a.z + e.z,
                                 a.w + std::clamp(std::max(e.x, std::max(e.y, e.z)), 0.0f, 1.0f) * (1 - a.w)},
                                1e-5f);
        }

    // The light on texel (7, 9): frame coordinates (3, 6).
    s.P.length = 5;
    // Positions are fractions of w - 1 = 15 and h - 1 = 11, which puts the light exactly on the
    // texel. The distance is then 0, so even length 5 leaves one sample, and the missing direction
    // must not turn into NaN.
    s.P.posx = 3.0f / 15;
    s.P.posy = 6.0f / 11;
    const Texels at = s.run();
    const Float4 a = lightraysRead(src, s.P, 3, 6), e = lightraysRead(pre, s.P, 3, 6);
    EXPECT_NEAR(at.at(7, 9).y, a.y + e.y, 1e-5f);
    EXPECT_NEAR(at.at(7, 9).x, a.x + e.x, 1e-5f);
}

TEST(Lightrays, DispersionSplitsTheChannels) {
    Streak s{framed(), base(), emitters()};
    s.P.combine = 2;  // Rays Only
    s.P.length = 2;
    s.P.posx = 0.9f;
    s.P.posy = 0.1f;
    const Texels one = s.run();
    s.P.dispersion = 1;
    const Texels split = s.run();
    float apart = 0;
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 20; ++x) {
            const Float4 o = one.at(x, y);
            // Without dispersion the three channels gather at the same points, so the emitters'
            // ratio of 2 : 1 : 0.5 survives the averaging. With it they gather at different
            // points, and the varying green breaks the ratio.
            EXPECT_NEAR(o.x, 2 * o.y, 1e-5f);
            EXPECT_NEAR(o.z, 0.5f * o.y, 1e-5f);
            apart = std::max(apart, std::abs(split.at(x, y).x - 2 * split.at(x, y).y));
        }
    EXPECT_GT(apart, 1e-3f);

    // Outside the frame the source is copied, whatever the combine.
    const Texels in = readTexels(base());
    for (int y = 0; y < kLightraysH; ++y)
        for (int x = 0; x < kLightraysW; ++x)
            if (!inFrame(x, y)) { EXPECT_EQ(split.at(x, y).y, in.at(x, y).y); }
}

TEST(Lightrays, FalloffAndCombines) {
    // A uniform emitter of 0.5 with no falloff: every sample adds 0.5.
    const gpu::Texture half = testing::filledTexture(kLightraysW, kLightraysH, [](int, int) {
        return Float4{0.5f, 0.5f, 0.5f, 0.5f};
    });
    const gpu::Texture grey = testing::filledTexture(kLightraysW, kLightraysH, [](int, int) {
        return Float4{0.4f, 0.4f, 0.4f, 0.4f};
    });
    Streak s{framed(), grey, half};
    s.P.posx = 0;
    s.P.posy = 0;
    s.P.r = 1;
    s.P.g = 0.5f;
    s.P.b = 0;
    struct Case {
        std::int32_t combine;
        Float4 want;
    };
    // The ray is the emitter times the tint, (0.5, 0.25, 0), over a grey of 0.4. Adding gives 0.9
    // and 0.65; screening gives 0.4 + 0.5 - 0.2 = 0.7 and 0.4 + 0.25 - 0.1 = 0.55; the last case
    // shows the ray alone. Alpha is 0.4 + 0.5 x 0.6 = 0.7 in the first two and the ray's own 0.5
    // in the third.
    for (const Case& c :
         {Case{0, {0.9f, 0.65f, 0.4f, 0.7f}}, Case{1, {0.7f, 0.55f, 0.4f, 0.7f}}, Case{2, {0.5f, 0.25f, 0, 0.5f}}}) {
        SCOPED_TRACE(c.combine);
        s.P.combine = c.combine;
        testing::expectNear(s.run().at(15, 6), c.want, 1e-5f);
    }
    // With a falloff the far samples weigh less: less light than without.
    s.P.combine = 2;
    s.P.falloff = 0.5f;
    const float faded = s.run().at(15, 6).x;
    EXPECT_GT(faded, 0.01f);
    // This bound means the sum isn't divided by the falloff weights: a weighted average over a
    // uniform emitter would come back to 0.5.
    EXPECT_LT(faded, 0.5f);
}

}  // namespace
}  // namespace oxle::effects
