/*
 * Tests the dispersion effect from its parameter rules up to its rendered pixels. The cheaper
 * tests check padding, tap counts and the block made by Dispersion::read; the picture tests render
 * a 20 x 10 layer centred in a 40 x 30 texture and look for properties such as an unmoved centre
 * or white staying white. The last test runs the kernel directly with a block from read and
 * compares it with a CPU version of the same algorithm. The "world" in these tests is the layer
 * box plus the effect's padding, cut to the texture.
 */
#include "effects/dispersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

constexpr double kDispersionNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kDispersionW = 40, kDispersionH = 30;
constexpr double kBoundsW = 20, kBoundsH = 10;

using DispersionPicture = testing::Texels;
using testing::readTexels;

// Colourful and opaque everywhere, with a half-transparent band.
Float4 colourTexel(int x, int y) {
    // The channels repeat every 7 columns, 5 rows and 3 diagonals, so a shifted sample seldom
    // matches its neighbour by chance. Multiplying the whole texel by `a` makes the colour
    // premultiplied: row 14 has alpha 0.5 and no channel above 0.5.
    const float a = y == 14 ? 0.5f : 1.0f;
    return Float4{float(x % 7) / 6, float(y % 5) / 4, float((x + y) % 3) / 2, 1} * a;
}

core::SceneEffect dispersionSceneEffect(std::vector<std::pair<std::string, core::Value>> params) {
    core::SceneEffect e;
    e.effect = std::string(kDispersionId);
    e.params = std::move(params);
    e.layerSize = {kBoundsW, kBoundsH};
    e.layerOrigin = {0, 0};
    return e;
}

// Renders at scale 1 into a texture of the source's size. The commands must be submitted before
// readTexels, or the output would be read without the effect's work in it. Without `inputs` the
// effect runs with no strength map.
DispersionPicture dispersionRender(const core::SceneEffect& e, const gpu::Texture& src, const InputMap& inputs = {}) {
    gpu::Context& ctx = testContext();
    Dispersion fx(ctx);
    const gpu::Texture out = gpu::createWorkTexture(ctx, int(src.width()), int(src.height()), "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx.encode(enc, e, 1, src, out, inputs);
    ctx.queue().submit(enc.finish());
    return readTexels(out);
}

// Built on first use and then shared by the tests, so they must treat it as read-only.
const gpu::Texture& colours() {
    static const gpu::Texture t = testing::filledTexture(kDispersionW, kDispersionH, colourTexel);
    return t;
}

TEST(Dispersion, PaddingAndTaps) {
    const Dispersion fx(testContext());
    struct Case {
        double separation;
        std::int64_t type;
        double scale;
        int padding;
    };
    // Radial needs the separation plus 2 texels. Directional spreads its samples to both sides and
    // needs half: 100 gives 50 + 2 = 52, and 1 gives 2.5, rounded up to 3. The separation grows
    // with the scale, negative and NaN values count as 0, and the result stops at 4000.
    const Case cases[] = {{100, 0, 1, 102},          {100, 1, 1, 52},   {100, 0, 2, 202}, {-5, 0, 1, 2},
                          {kDispersionNaN, 0, 1, 2}, {1e9, 0, 1, 4000}, {1, 1, 1, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(
            fx.padding(dispersionSceneEffect({{"dispersion.separation", c.separation}, {"dispersion.type", c.type}}),
                       c.scale),
            c.padding)
            << c.separation << " " << c.type;
    // The tap count is rounded and held to 2..256. NaN falls back to 100 instead of a limit. The
    // lower limit matters because the kernel's loop divides by the count minus 1.
    const std::pair<double, std::int32_t> taps[] = {
        {0, 2}, {1, 2}, {2, 2}, {300, 256}, {99.6, 100}, {kDispersionNaN, 100}, {-1e300, 2}, {1e300, 256}};
    for (const auto& [samples, n] : taps) EXPECT_EQ(dispersionTaps(samples), n) << samples;
}

TEST(Dispersion, WorldAndCentre) {
    // Separation 0: padding 2; the 20 x 10 box centred in 40 x 30 at (10, 10).
    const Dispersion::Params p =
        Dispersion::read(dispersionSceneEffect({{"dispersion.separation", 0.0}}), 1, kDispersionW, kDispersionH);
    EXPECT_EQ(p.worldX, 8);
    EXPECT_EQ(p.worldY, 8);
    EXPECT_EQ(p.worldW, 24);
    EXPECT_EQ(p.worldH, 14);
    // The layer box starts 2 texels into the world, at 10 - 8. The centre is counted in texel
    // indices, whose centres lie half a texel further on, so the middle of the box is 10 + 20 / 2
    // - 0.5 = 19.5.
    EXPECT_FLOAT_EQ(p.lyrX, 2);
    EXPECT_FLOAT_EQ(p.ccx, 19.5f);
    EXPECT_FLOAT_EQ(p.ccy, 14.5f);
    // A wide margin is cut at the texture's edges.
    const Dispersion::Params q = Dispersion::read(dispersionSceneEffect({}), 1, kDispersionW, kDispersionH);
    EXPECT_EQ(q.worldX, 0);
    EXPECT_EQ(q.worldW, kDispersionW);
    EXPECT_EQ(q.worldH, kDispersionH);
    // Directional ignores the map view; Radial keeps it.
    EXPECT_EQ(
        Dispersion::read(dispersionSceneEffect({{"dispersion.showMap", true}, {"dispersion.type", std::int64_t{1}}}), 1,
                         kDispersionW, kDispersionH)
            .showMap,
        0);
    EXPECT_EQ(
        Dispersion::read(dispersionSceneEffect({{"dispersion.showMap", true}}), 1, kDispersionW, kDispersionH).showMap,
        1);
}

TEST(Dispersion, SeparationZeroKeepsTheSourceInsideTheWorld) {
    const DispersionPicture got = dispersionRender(dispersionSceneEffect({{"dispersion.separation", 0.0}}), colours());
    for (int y = 0; y < kDispersionH; ++y)
        for (int x = 0; x < kDispersionW; ++x) {
            // The world of the padding-2 case: 8 + 24 = 32 and 8 + 14 = 22 are the exclusive ends.
            // Texels beyond it come out transparent even though the source is filled there.
            const bool inside = x >= 8 && x < 32 && y >= 8 && y < 22;
            testing::expectNear(got.at(x, y), inside ? colourTexel(x, y) : Float4{}, 1e-4f);
        }
}

TEST(Dispersion, CentrePixelIsUnchanged) {
    // The centre (10.5, 5.5) in layer pixels lands on texel (20, 15).
    for (std::int64_t mode : {0, 1}) {
        // The half values put the centre exactly on a texel's centre. There the distance is 0, so
        // the radial shift is 0 and the samples coincide.
        const DispersionPicture got =
            dispersionRender(dispersionSceneEffect({{"dispersion.separation", 30.0},
                                                    {"dispersion.center", core::Vec2{10.5, 5.5}},
                                                    {"dispersion.mode", mode}}),
                             colours());
        testing::expectNear(got.at(20, 15), colourTexel(20, 15), 1e-4f);
        // Away from the centre the colours shift.
        const Float4 far = got.at(3, 2), was = colourTexel(3, 2);
        EXPECT_GT(std::abs(far.x - was.x) + std::abs(far.y - was.y) + std::abs(far.z - was.z), 0.01f);
    }
}

TEST(Dispersion, WhiteStaysWhite) {
    const gpu::Texture white = testing::filledTexture(kDispersionW, kDispersionH, [](int, int) {
        return Float4{1, 1, 1, 1};
    });
    for (std::int64_t type : {0, 1}) {
        // Holds because each channel is divided by the sum of its own weights. Separation 25 pads
        // by at least 15 texels in both types, more than the 10 around the layer, so the world
        // fills the texture and no transparent border spoils the comparison.
        const DispersionPicture got = dispersionRender(
            dispersionSceneEffect(
                {{"dispersion.separation", 25.0}, {"dispersion.type", type}, {"dispersion.samples", 37.0}}),
            white);
        for (const Float4& c : got.px) testing::expectNear(c, {1, 1, 1, 1}, 1e-4f);
    }
}

TEST(Dispersion, StrengthMapScalesTheShift) {
    // Separation 30 makes the world cover the whole texture, so the black-map result can be
    // compared with the source at every texel.
    const core::SceneEffect e = dispersionSceneEffect({{"dispersion.separation", 30.0}});
    const gpu::Texture whiteMap = testing::filledTexture(kDispersionW, kDispersionH, [](int, int) {
        return Float4{1, 1, 1, 1};
    });
    const gpu::Texture blackMap = testing::filledTexture(kDispersionW, kDispersionH, [](int, int) {
        return Float4{0, 0, 0, 1};
    });
    const DispersionPicture none = dispersionRender(e, colours());
    const DispersionPicture white = dispersionRender(e, colours(), {{"dispersion.strengthMap", whiteMap}});
    const DispersionPicture black = dispersionRender(e, colours(), {{"dispersion.strengthMap", blackMap}});
    for (std::size_t i = 0; i < none.px.size(); ++i) {
        testing::expectNear(white.px[i], none.px[i], 1e-5f);  // a missing map is a white one
        const int x = int(i) % kDispersionW, y = int(i) / kDispersionW;
        testing::expectNear(black.px[i], colourTexel(x, y), 1e-4f);  // no shift anywhere
    }
}

TEST(Dispersion, ShowMapIsTheRadialFalloff) {
    const DispersionPicture got = dispersionRender(dispersionSceneEffect({{"dispersion.showMap", true},
                                                                          {"dispersion.center", core::Vec2{10.5, 5.5}},
                                                                          {"dispersion.attraction", 1.0}}),
                                                   colours());
    testing::expectNear(got.at(20, 15), {0, 0, 0, 1});
    // Nine texels right of the centre: |n| = 9 / (0.5 x 19).
    const float r = 9 / 9.5f * 0.70710678f;
    EXPECT_NEAR(got.at(29, 15).x, srgbDecode(r), 1e-4f);
    testing::expectNear(got.at(0, 0), {1, 1, 1, 1}, 1e-5f);  // full strength at the corners
}

// The kernel against plain loops written from the algorithm.
TEST(Dispersion, KernelMatchesPlainLoops) {
    gpu::Context& ctx = testContext();
    const Dispersion effect(ctx);  // registers the kernel
    const DispersionPicture in = readTexels(colours());
    // The three cases cover radial with a world that fills the texture, directional with reversed
    // colours and few taps, and the second mode with a hue shift. Separations 9 (directional) and
    // 4 leave worlds of 34 x 24 and 32 x 22, so texels outside the world are compared too.
    for (const auto& params :
         {std::vector<std::pair<std::string, core::Value>>{{"dispersion.separation", 12.0}},
          std::vector<std::pair<std::string, core::Value>>{{"dispersion.separation", 9.0},
                                                           {"dispersion.type", std::int64_t{1}},
                                                           {"dispersion.reverse", true},
                                                           {"dispersion.samples", 5.0}},
          std::vector<std::pair<std::string, core::Value>>{
              {"dispersion.separation", 4.0}, {"dispersion.mode", std::int64_t{1}}, {"dispersion.hueShift", 90.0}}}) {
        const Dispersion::Params P = Dispersion::read(dispersionSceneEffect(params), 1, kDispersionW, kDispersionH);
        const gpu::Texture out = gpu::createWorkTexture(ctx, kDispersionW, kDispersionH, "out");
        const gpu::Buffer pb = uniformBuffer(ctx, &P, sizeof P);
        // The bindings must match the kernel's slots. The expected values below read no second
        // texture, so what is bound at 1 must not affect the result.
        testing::runKernelOnce("dispersion",
                               {gpu::textureEntry(0, colours()), gpu::textureEntry(1, colours()),
                                gpu::textureEntry(2, out), gpu::bufferEntry(3, pb)},
                               kDispersionW, kDispersionH);
        const DispersionPicture got = readTexels(out);

        const int wx = P.worldX, wy = P.worldY, ww = P.worldW, wh = P.worldH;
        const auto world = [&](int x, int y) { return in.at(wx + x, wy + y); };
        // Reflects an index with the edge texel repeated: for n = 4, index 4 becomes 3 and -1
        // becomes 0. Adding the period before the second remainder is needed because % keeps the
        // sign of a negative index.
        const auto mirror = [](int i, int n) {
            if (n <= 1) return 0;
            const int period = 2 * n;
            int m = ((i % period) + period) % period;
            return m < n ? m : period - 1 - m;
        };
        for (int y = 0; y < kDispersionH; ++y)
            for (int x = 0; x < kDispersionW; ++x) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                const float px = float(x - wx), py = float(y - wy);
                const bool inside = px >= 0 && py >= 0 && px < ww && py < wh;
                const float dx = px - (P.ccx - wx), dy = py - (P.ccy - wy);
                // The max keeps a one-texel layer from dividing by zero.
                const float nx = dx / (0.5f * std::max(P.lyrW - 1, 1.0f)),
                            ny = dy / (0.5f * std::max(P.lyrH - 1, 1.0f));
                const float edge = std::pow(std::min(std::sqrt(nx * nx + ny * ny) * 0.70710678f, 1.0f), P.power);
                // These starting values are the directional case: a horizontal shift of full
                // strength everywhere. Radial replaces them with the direction away from the
                // centre and a shift that grows with `edge`.
                float ux = 1, uy = 0, shift = P.separation;
                if (P.ctype == 0) {
                    const float len = std::sqrt(dx * dx + dy * dy);
                    // At the centre the length is 0 and the direction has no meaning, so it
                    // becomes zero instead of a division by zero.
                    ux = len > 0.0001f ? dx / len : 0;
                    uy = len > 0.0001f ? dy / len : 0;
                    shift = P.separation * edge;
                }
                Float4 want{};
                // Below this shift the texel is copied, which avoids the rounding of a weighted
                // average. Outside the world the copy is transparent.
                if (shift < 0.0005f) {
                    want = inside ? in.at(x, y) : Float4{};
                } else {
                    float sum[3] = {}, cov[3] = {}, ws[3] = {};
                    for (int i = 0; i < P.samples; ++i) {
                        const float t = float(i) / float(P.samples - 1);
                        // `ts` picks the hue and `t` the position, so mode 1 and reverse change
                        // the order of the colours without moving the samples; set together, they
                        // cancel out.
                        float ts = P.mode == 1 ? 1 - t : t;
                        if (P.reverse) ts = 1 - ts;
                        // Directional samples lie on both sides of the texel: a shift of 9 with 5
                        // taps gives -4.5, -2.25, 0, 2.25 and 4.5. Radial samples start at the
                        // texel and run towards the centre.
                        const float off = P.ctype == 1 ? shift * (t - 0.5f) : shift * t;
                        const float fx = px - ux * off, fy = py - uy * off;
                        float h = ts * (P.mode == 1 ? 0.6667f : 0.8f) + P.hueShift;
                        // The hue counts in turns, so the floor keeps its fraction: 1.05 becomes
                        // 0.05.
                        h -= std::floor(h);
                        // Turns the hue into channel weights: 0 gives pure red (1, 0, 0), 1/3 pure
                        // green. A span of 0.6667 therefore ends at blue, while 0.8 goes on to
                        // (0.8, 0, 1), where red returns.
                        const float w[3] = {std::clamp(std::abs(6 * h - 3) - 1, 0.0f, 1.0f),
                                            std::clamp(2 - std::abs(6 * h - 2), 0.0f, 1.0f),
                                            std::clamp(2 - std::abs(6 * h - 4), 0.0f, 1.0f)};
                        float weight = 1;
                        if (fx < 0 || fy < 0 || fx > ww - 1 || fy > wh - 1) {
                            const int ex = int(std::lround(std::clamp(fx, 0.0f, float(ww - 1))));
                            const int ey = int(std::lround(std::clamp(fy, 0.0f, float(wh - 1))));
                            // A sample past the outer texel centres reads mirrored colour, scaled
                            // by the alpha of the nearest edge texel: a transparent edge adds
                            // nothing, an opaque one adds the full mirrored value. Texels outside
                            // the world get nothing from such samples.
                            weight = inside ? std::clamp(world(ex, ey).w, 0.0f, 1.0f) : 0;
                        }
                        // Floor, not truncation, keeps the fraction in 0..1 for negative
                        // positions: -0.25 gives index -1 and fraction 0.75.
                        const int bx = int(std::floor(fx)), by = int(std::floor(fy));
                        const float ax = fx - bx, ay = fy - by;
                        const Float4 a = world(mirror(bx, ww), mirror(by, wh)),
                                     b = world(mirror(bx + 1, ww), mirror(by, wh));
                        const Float4 c = world(mirror(bx, ww), mirror(by + 1, wh)),
                                     d = world(mirror(bx + 1, ww), mirror(by + 1, wh));
                        const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
                        const Float4 s = (top + (bottom - top) * ay) * weight;
                        const float rgb[3] = {s.x, s.y, s.z};
                        for (int ch = 0; ch < 3; ++ch) {
                            sum[ch] += rgb[ch] * w[ch];
                            cov[ch] += s.w * w[ch];
                            ws[ch] += w[ch];
                        }
                    }
                    float col[3], alpha = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        // A channel can end with no weight: two taps without a hue shift have hues
                        // 0 and 0.8, and neither holds green. The test then gives 0 instead of
                        // dividing by zero.
                        col[ch] = ws[ch] > 0 ? sum[ch] / ws[ch] : 0;
                        // Coverage differs between channels, so alpha takes the largest. With
                        // premultiplied input no colour channel then exceeds alpha.
                        alpha = std::max(alpha, ws[ch] > 0 ? cov[ch] / ws[ch] : 0);
                    }
                    want = {col[0], col[1], col[2], std::min(alpha, 1.0f)};
                }
                testing::expectNear(got.at(x, y), want, 1e-4f);
            }
    }
}

}  // namespace
}  // namespace oxle::effects
