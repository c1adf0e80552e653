#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/deband.h"
#include "effects/display_convert.h"
#include "effects/mirror.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using DebandMirrorParams = std::vector<std::pair<std::string, core::Value>>;

constexpr int kDebandMirrorW = 48, kDebandMirrorH = 32;

core::SceneEffect debandMirrorSceneEffect(std::string_view id, const DebandMirrorParams& params, double frame = 0) {
    core::SceneEffect e;
    e.effect = std::string(id);
    e.params = params;
    e.frameRate = 25;
    e.layerTime = frame / 25;
    return e;
}

testing::Texels deband(const gpu::Texture& src, const DebandMirrorParams& params, double frame = 0) {
    return testing::renderEffect(kDebandId, src, debandMirrorSceneEffect(kDebandId, params, frame));
}

// Straight display grey g under alpha a, as a work texel.
Float4 displayGrey(float g, float a = 1) { return fromDisplay({g, g, g, a}); }

float displayOf(Float4 t) { return toDisplay(t).x; }

TEST(Deband, FlatAreasStayFlatAndEdgesStaySharp) {
    const gpu::Texture flat =
        testing::filledTexture(kDebandMirrorW, kDebandMirrorH, [](int, int) { return displayGrey(0.4f, 0.8f); });
    const testing::Texels in = testing::readTexels(flat);
    const testing::Texels plain = deband(flat, {{"deband.grain", 0.0}});
    for (std::size_t i = 0; i < in.px.size(); ++i) testing::expectNear(plain.px[i], in.px[i], 1e-5f);

    // Grain of 2 steps moves a flat area by less than 2 steps.
    const testing::Texels grainy = deband(flat, {{"deband.grain", 2.0}});
    float spread = 0;
    for (const Float4& t : grainy.px) {
        EXPECT_LE(std::abs(displayOf(t) - 0.4f), 2.0f / 255 + 1e-5f);
        spread = std::max(spread, std::abs(displayOf(t) - 0.4f));
        EXPECT_NEAR(t.w, 0.8f, 1e-6);
    }
    EXPECT_GT(spread, 0.5f / 255);

    // A jump of 40 steps is no band: texels beside it move by less than the
    // threshold of 3 steps, and the jump stays whole.
    const auto side = [](int x) { return x < kDebandMirrorW / 2 ? 0.3f : 0.3f + 40.0f / 255; };
    const gpu::Texture edge =
        testing::filledTexture(kDebandMirrorW, kDebandMirrorH, [&](int x, int) { return displayGrey(side(x)); });
    const testing::Texels sharp = deband(edge, {{"deband.grain", 0.0}, {"deband.radius", 8.0}});
    for (int y = 0; y < kDebandMirrorH; ++y) {
        for (int x = 0; x < kDebandMirrorW; ++x) EXPECT_LE(std::abs(displayOf(sharp.at(x, y)) - side(x)), 3.0f / 255);
        EXPECT_GT(displayOf(sharp.at(kDebandMirrorW / 2, y)) - displayOf(sharp.at(kDebandMirrorW / 2 - 1, y)),
                  34.0f / 255);
    }
}

TEST(Deband, SmoothsAnEightBitRamp) {
    // One 8-bit step every 6 texels: a banded ramp.
    const gpu::Texture ramp = testing::filledTexture(kDebandMirrorW, kDebandMirrorH,
                                                     [](int x, int) { return displayGrey((100 + x / 6) / 255.0f); });
    const testing::Texels out =
        deband(ramp, {{"deband.grain", 0.0}, {"deband.radius", 12.0}, {"deband.iterations", 4.0}});
    // Texels beside a step moved part of the way, not a whole step.
    int between = 0;
    for (int y = 0; y < kDebandMirrorH; ++y)
        for (int x = 6; x < kDebandMirrorW - 6; ++x) {
            const float steps = displayOf(out.at(x, y)) * 255 - 100;
            if (std::abs(steps - std::round(steps)) > 0.1f) ++between;
        }
    EXPECT_GT(between, (kDebandMirrorW - 12) * kDebandMirrorH / 2);
}

TEST(Deband, ParametersAreRoundedAndClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double iterations;
        int expected;
    } cases[] = {{0, 1}, {0.4, 1}, {1.5, 2}, {2, 2}, {7, 4}, {-1e300, 1}, {1e300, 4}, {nan, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        EXPECT_EQ(
            Deband::params(debandMirrorSceneEffect(kDebandId, {{"deband.iterations", c.iterations}}), 1).iterations,
            c.expected);
    }
    const Deband::Params p =
        Deband::params(debandMirrorSceneEffect(kDebandId, {{"deband.threshold", -3.0}, {"deband.radius", 0.1}}), 2);
    EXPECT_EQ(p.threshold, 0);
    EXPECT_EQ(p.radius, 0.5f);
    EXPECT_FLOAT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}), 2).radius, 32);
    EXPECT_FLOAT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}), 1).grain, 1.0f / 255);
    EXPECT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}, 7), 1).frame, 7u);
    EXPECT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}, -4), 1).frame, 0u);
    EXPECT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}, nan), 1).frame, 0u);
    EXPECT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {{"deband.animatedGrain", false}}, 7), 1).frame, 0u);
}

TEST(Deband, GrainStandsStillOrMovesWithTheFrame) {
    const gpu::Texture flat =
        testing::filledTexture(kDebandMirrorW, kDebandMirrorH, [](int, int) { return displayGrey(0.5f); });
    const auto grain = [&](bool animated, double frame, bool perChannel = false) {
        return deband(flat,
                      {{"deband.grain", 4.0}, {"deband.animatedGrain", animated}, {"deband.colorGrain", perChannel}},
                      frame)
            .px;
    };
    EXPECT_EQ(grain(false, 0), grain(false, 9));
    EXPECT_NE(grain(true, 3), grain(true, 4));
    EXPECT_EQ(grain(true, -5), grain(true, 0));
    // One grain for all channels keeps grey grey; colour grain does not.
    for (const Float4& t : grain(true, 2)) EXPECT_EQ(t.x, t.z);
    int coloured = 0;
    for (const Float4& t : grain(true, 2, true)) coloured += t.x != t.z;
    EXPECT_GT(coloured, kDebandMirrorW * kDebandMirrorH / 2);
}

TEST(Deband, TransparentTexelsPassAndTheMaskIsPremultiplied) {
    const gpu::Texture src = testing::filledTexture(kDebandMirrorW, kDebandMirrorH, [](int x, int y) {
        if (x < 4) return Float4{0.3f, 0.2f, 0.1f, 0};  // not a valid colour, but it passes as it is
        return displayGrey(0.6f, y < kDebandMirrorH / 2 ? 1.0f : 0.5f);
    });
    const testing::Texels result = deband(src, {});
    const testing::Texels mask = deband(src, {{"deband.output", std::int64_t{1}}});
    for (int y = 0; y < kDebandMirrorH; ++y) {
        EXPECT_EQ(result.at(1, y), (Float4{0.3f, 0.2f, 0.1f, 0}));
        EXPECT_EQ(mask.at(1, y), (Float4{0.3f, 0.2f, 0.1f, 0}));
        // The flat area is smoothed everywhere: white under the alpha.
        const float a = y < kDebandMirrorH / 2 ? 1.0f : 0.5f;
        testing::expectNear(mask.at(kDebandMirrorW - 8, y), Float4{a, a, a, a});
    }
}

// The kernel's steps for one texel, one value at a time, as a plain loop.
std::uint32_t debandRefPcg(std::uint32_t v) {
    const std::uint32_t s = v * 747796405u + 2891336453u;
    const std::uint32_t w = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
    return (w >> 22) ^ w;
}

float debandRefRand(std::uint32_t x, std::uint32_t y, std::uint32_t k) {
    return static_cast<float>(debandRefPcg(x * 1973u + y * 9277u + k * 26699u + debandRefPcg(k)) & 0xFFFFFFu) /
           16777216.0f;
}

Float4 debandRefSample(const testing::Texels& src, float u, float v) {
    const float fx = u - 0.5f, fy = v - 0.5f;
    const float bx = std::floor(fx), by = std::floor(fy);
    const float ax = fx - bx, ay = fy - by;
    const auto at = [&](float x, float y) {
        return src.at(std::clamp(int(x), 0, src.w - 1), std::clamp(int(y), 0, src.h - 1));
    };
    const Float4 a = at(bx, by), b = at(bx + 1, by), c = at(bx, by + 1), d = at(bx + 1, by + 1);
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return top + (bottom - top) * ay;
}

std::array<float, 3> debandRefDisplay(Float4 c) {
    if (c.w <= 1e-6f) return {0, 0, 0};
    return {displayEncode(c.x / c.w), displayEncode(c.y / c.w), displayEncode(c.z / c.w)};
}

Float4 debandReference(const testing::Texels& src, const Deband::Params& P, int x, int y) {
    const Float4 raw = src.at(x, y);
    if (!(raw.w > 0)) return raw;
    const int n = std::clamp(P.iterations, 1, Deband::kMaxIterations);
    const auto px = std::uint32_t(x), py = std::uint32_t(y);
    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
    std::array<float, 3> res = debandRefDisplay(raw);
    float smoothed = 0;
    for (int i = 1; i <= n; ++i) {
        const auto k = std::uint32_t(2 * i);
        const float r = P.radius * float(i) / float(n);
        const float ang = debandRefRand(px, py, k) * 6.2831853f;
        const float dist = r * std::sqrt(std::max(debandRefRand(px, py, k + 1), 0.02f));
        const float ox = std::cos(ang) * dist, oy = std::sin(ang) * dist;
        const std::array<float, 3> s[4] = {debandRefDisplay(debandRefSample(src, cx + ox, cy + oy)),
                                           debandRefDisplay(debandRefSample(src, cx - ox, cy - oy)),
                                           debandRefDisplay(debandRefSample(src, cx - oy, cy + ox)),
                                           debandRefDisplay(debandRefSample(src, cx + oy, cy - ox))};
        float avg[3], gap = 0;
        for (int c = 0; c < 3; ++c) {
            avg[c] = (((s[0][c] + s[1][c]) + s[2][c]) + s[3][c]) * 0.25f;
            gap = std::max(gap, std::abs(avg[c] - res[c]));
        }
        const float thr = std::max(P.threshold / float(i), 1e-6f);
        const float w = 1 - smoothstep(0.5f * thr, thr, gap);
        for (int c = 0; c < 3; ++c) res[c] += (avg[c] - res[c]) * w;
        smoothed = std::max(smoothed, w);
    }
    if (P.grain > 0) {
        const std::uint32_t k = P.frame * 7 + 101;
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::uint32_t kc = P.colorGrain != 0 ? k + 2 * c : k;
            res[c] += (debandRefRand(px, py, kc) + debandRefRand(px, py, kc + 1) - 1) * P.grain;
        }
    }
    if (P.showMask != 0) return Float4{smoothed, smoothed, smoothed, 1} * raw.w;
    return convertTexel(std::int32_t(Display::DisplayStraightToLinear), Float4{res[0], res[1], res[2], raw.w});
}

// The kernel's picture against the plain loop's, bit for bit (or both not
// a number).
void expectThePlainLoop(const gpu::Texture& src, const DebandMirrorParams& params, double frame) {
    const testing::Texels in = testing::readTexels(src);
    const core::SceneEffect e = debandMirrorSceneEffect(kDebandId, params, frame);
    const Deband::Params P = Deband::params(e, 1);
    const testing::Texels out = testing::renderEffect(kDebandId, src, e);
    const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    int wrong = 0;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            const Float4 got = out.at(x, y), want = debandReference(in, P, x, y);
            if (!same(got.x, want.x) || !same(got.y, want.y) || !same(got.z, want.z) || !same(got.w, want.w)) {
                if (wrong++ == 0)
                    ADD_FAILURE() << "iterations " << P.iterations << " radius " << P.radius << " at " << x << "," << y
                                  << ": " << got.x << " against " << want.x;
            }
        }
    EXPECT_EQ(wrong, 0) << "iterations " << P.iterations << " radius " << P.radius;
}

// Rows and columns cut short of the workgroup, transparent and half-covered
// texels, reaches past the edges, every iteration count, grain and the mask.
TEST(Deband, KernelIsThePlainLoopBitForBit) {
    constexpr int w = 37, h = 21;
    const gpu::Texture src = testing::filledTexture(w, h, [](int x, int y) {
        const float a = (x * 5 + y * 3) % 9 == 0 ? 0.0f : (x + y) % 4 == 0 ? 0.5f : 1.0f;
        const float g = float(int(float(x) / w * 24)) / 24;
        return fromDisplay({g, 0.3f + 0.2f * float(y % 3) / 255, float((x * 7 + y) % 5) / 255 + 0.1f, a});
    });
    const struct {
        DebandMirrorParams params;
        double frame;
    } cases[] = {
        {{}, 0},
        {{{"deband.iterations", 4.0}, {"deband.radius", 40.0}, {"deband.threshold", 20.0}, {"deband.colorGrain", true}},
         3},
        {{{"deband.iterations", 1.0}, {"deband.radius", 0.5}, {"deband.grain", 0.0}}, 0},
        {{{"deband.iterations", 3.0}, {"deband.radius", 5000.0}, {"deband.threshold", 60.0}}, 9},
        {{{"deband.iterations", 3.0}, {"deband.output", std::int64_t{1}}}, 0},
    };
    for (const auto& c : cases) expectThePlainLoop(src, c.params, c.frame);
}

// Bright texels past the encode's table, negative colours, alphas just
// above 0, and an opaque block whose samples skip the division by alpha.
TEST(Deband, KernelIsThePlainLoopOnBrightAndOddTexels) {
    const gpu::Texture src = testing::filledTexture(40, 24, [](int x, int y) {
        const float a = x < 24 ? 1.0f : std::array{1e-7f, 0.75f, 1.0f}[std::size_t((x + y) % 3)];
        const float bright = (x * 3 + y) % 7 == 0 ? 300.0f : float(x % 9) / 9;
        return Float4{bright * a, ((x + 2 * y) % 5 == 0 ? -0.2f : 0.4f) * a, float(y) / 24 * a, a};
    });
    expectThePlainLoop(src, {}, 0);
    expectThePlainLoop(src, {{"deband.iterations", 4.0}, {"deband.radius", 3.0}, {"deband.colorGrain", true}}, 2);
}

// Row pieces (16 texels of a workgroup row) with one texel the effect
// leaves as it is: transparent or below 0 in alpha, in the first or second
// eight, last in a full piece or in the row's short one; and pieces left
// as they are throughout, beside one with a single texel shown.
TEST(Deband, RowPiecesWithOneHiddenTexelKeepIt) {
    const gpu::Texture src = testing::filledTexture(45, 7, [](int x, int y) {
        if (y == 6)
            return x < 32 && x != 31 ? Float4{0.5f, 0.25f, -1.0f, x < 16 ? 0.0f : -0.25f}
                                     : Float4{0.2f, 0.1f, 0.1f, 0.4f};
        if (y == 5 && x >= 16) return Float4{0.1f, 0.2f, 0.3f, x == 44 ? 0.5f : 0.0f};
        const struct {
            int x, y;
            float alpha;
        } hidden[] = {{15, 0, 0.0f}, {9, 1, 0.0f}, {44, 2, 0.0f}, {40, 3, -0.5f}, {20, 4, 0.0f}};
        float a = 1;
        for (const auto& h : hidden)
            if (h.x == x && h.y == y) a = h.alpha;
        return Float4{float(x % 11) / 11 * a, float(y) / 6 * a, 0.3f * a, a};
    });
    expectThePlainLoop(src, {}, 0);
    expectThePlainLoop(src, {{"deband.output", std::int64_t{1}}}, 0);
}

// Every angle the kernel can draw (a 24-bit number times 2 pi / 2^24):
// its cosine and sine are std::cos and std::sin's, bit for bit, and a run
// that is not a whole number of eights ends the same way.
TEST(Deband, SinesAndCosinesAreTheLibrarysForEveryAngle) {
    constexpr int kBlock = 4096 + 5;
    std::vector<float> angles(kBlock), cosines(kBlock), sines(kBlock);
    int wrong = 0;
    bool vector = false;
    for (std::uint32_t from = 0; from < (1u << 24); from += kBlock) {
        const int n = static_cast<int>(std::min<std::uint32_t>(kBlock, (1u << 24) - from));
        for (int i = 0; i < n; ++i) angles[std::size_t(i)] = float(from + std::uint32_t(i)) / 16777216.0f * 6.2831853f;
        vector = debandSinCos(angles.data(), cosines.data(), sines.data(), n);
        for (int i = 0; i < n; ++i) {
            const float a = angles[std::size_t(i)];
            if (std::bit_cast<std::uint32_t>(cosines[std::size_t(i)]) != std::bit_cast<std::uint32_t>(std::cos(a)) ||
                std::bit_cast<std::uint32_t>(sines[std::size_t(i)]) != std::bit_cast<std::uint32_t>(std::sin(a))) {
                if (wrong++ == 0)
                    ADD_FAILURE() << "angle " << a << ": " << cosines[std::size_t(i)] << ", " << sines[std::size_t(i)];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
#if defined(__x86_64__) && defined(__GLIBC__)
    // This C library's sincosf is the one the eight-lane form follows.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) { EXPECT_TRUE(vector); }
#endif
}

testing::Texels mirror(const gpu::Texture& src, const DebandMirrorParams& params, core::Affine2 toTexture = {}) {
    core::SceneEffect e = debandMirrorSceneEffect(kMirrorId, params);
    RenderContext rc;
    rc.layerToTexture = toTexture;
    rc.layerRect = {0, 0, kDebandMirrorW, kDebandMirrorH};
    setRenderContext(e, rc);
    return testing::renderEffect(kMirrorId, src, e);
}

Float4 debandPattern(int x, int y) {
    return Float4{float(x) / kDebandMirrorW, float(y) / kDebandMirrorH, float((x * 7 + y * 3) % 11) / 11, 1};
}

TEST(Mirror, ZeroDegreesReflectsTheLeftHalf) {
    const gpu::Texture src = testing::filledTexture(kDebandMirrorW, kDebandMirrorH, debandPattern);
    const testing::Texels out = mirror(src, {});
    for (int y = 0; y < kDebandMirrorH; ++y)
        for (int x = 0; x < kDebandMirrorW / 2; ++x) {
            testing::expectNear(out.at(x, y), debandPattern(x, y));
            testing::expectNear(out.at(kDebandMirrorW - 1 - x, y), debandPattern(x, y));
        }
}

TEST(Mirror, NinetyDegreesReplacesTheLowerHalfAndTheLineKeepsItsTexels) {
    const gpu::Texture src = testing::filledTexture(kDebandMirrorW, kDebandMirrorH, debandPattern);
    const testing::Texels down = mirror(src, {{"mirror.angle", 90.0}});
    for (int y = 0; y < kDebandMirrorH / 2; ++y)
        for (int x = 0; x < kDebandMirrorW; ++x) {
            testing::expectNear(down.at(x, y), debandPattern(x, y));
            testing::expectNear(down.at(x, kDebandMirrorH - 1 - y), debandPattern(x, y));
        }
    // A line through texel (10, 9)'s centre at 30 degrees: the texel keeps
    // its value, and so does its neighbour on the kept side.
    const testing::Texels turned = mirror(src, {{"mirror.center", core::Vec2{10.5, 9.5}}, {"mirror.angle", 30.0}});
    testing::expectNear(turned.at(10, 9), debandPattern(10, 9));
    testing::expectNear(turned.at(8, 9), debandPattern(8, 9));
    // The centre is in layer pixels: 5 at twice the size, 4 texels in, lies
    // on the line between texels 13 and 14.
    const testing::Texels scaled = mirror(src, {{"mirror.center", core::Vec2{5, 0}}}, core::Affine2{2, 0, 0, 2, 4, 0});
    testing::expectNear(scaled.at(14, 3), debandPattern(13, 3));
    testing::expectNear(scaled.at(13, 3), debandPattern(13, 3));
}

TEST(Mirror, ReadsFromBeyondThePictureAreTransparent) {
    const gpu::Texture src = testing::filledTexture(kDebandMirrorW, kDebandMirrorH, debandPattern);
    for (const Float4& t : mirror(src, {{"mirror.center", core::Vec2{-10, 5}}}).px) EXPECT_EQ(t, Float4{});
    // A centre beyond the other side replaces nothing.
    const testing::Texels kept = mirror(src, {{"mirror.center", core::Vec2{kDebandMirrorW + 10, 5}}});
    for (int y = 0; y < kDebandMirrorH; ++y)
        for (int x = 0; x < kDebandMirrorW; ++x) testing::expectNear(kept.at(x, y), debandPattern(x, y));
    // Angles and centres that are no numbers, or far away, read nothing out of range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Mirror::Params p = Mirror::params(
        debandMirrorSceneEffect(kMirrorId, {{"mirror.angle", nan}, {"mirror.center", core::Vec2{nan, 1e300}}}));
    EXPECT_EQ(p.normal[0], 1);
    EXPECT_EQ(p.normal[1], 0);
    EXPECT_TRUE(std::isfinite(p.centre[0]) && std::isfinite(p.centre[1]));
    for (const Float4& t : mirror(src, {{"mirror.center", core::Vec2{-1e30, 5}}, {"mirror.angle", 1e20}}).px)
        EXPECT_TRUE(std::isfinite(t.x));
}

TEST(DebandMirror, PaddingAndContext) {
    const Deband deband(testing::testContext());
    const Mirror mirror(testing::testContext());
    EXPECT_FALSE(deband.wantsContentRect());
    EXPECT_TRUE(mirror.wantsContentRect());
    EXPECT_EQ(deband.padding(core::SceneEffect{}, 3), 0);
    EXPECT_EQ(mirror.padding(core::SceneEffect{}, 3), 0);
}

}  // namespace
}  // namespace oxle::effects
