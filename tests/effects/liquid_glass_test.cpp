// Liquid Glass: its blur kernel against a plain loop, the parameter rules,
// the padding, and what the glass shows with and without a backdrop.
#include "effects/liquid_glass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "effects/prelude.h"
#include "effects_fixture.h"
#include "layer_style_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::filledTexture;
using testing::readTexels;
using testing::renderEffect;
using testing::StyleParams;
using testing::testContext;
using testing::Texels;

constexpr int kLiquidGlassW = 64, kLiquidGlassH = 48;

// Everything that changes the backdrop switched off.
StyleParams plainGlass() {
    // Tests start from this list and switch single parts back on through with(), so what changes
    // in the picture comes from the part under test.
    return {
        {"liquidGlass.refraction", 0.0},         {"liquidGlass.zoom", 0.0},         {"liquidGlass.blur", 0.0},
        {"liquidGlass.aberration", 0.0},         {"liquidGlass.frostOpacity", 0.0}, {"liquidGlass.glowIntensity", 0.0},
        {"liquidGlass.highlightIntensity", 0.0}, {"liquidGlass.shadowOpacity", 0.0}};
}

// Settings in more win over those in p. A known id is changed in place and a new one appended, so
// an override never leaves a second entry with the same id behind. p is a copy, and the caller's
// list stays as it was.
StyleParams with(StyleParams p, const StyleParams& more) {
    for (const auto& [id, v] : more) {
        bool replaced = false;
        for (auto& [pid, pv] : p)
            if (pid == id) pv = v, replaced = true;
        if (!replaced) p.emplace_back(id, v);
    }
    return p;
}

// A layer of size w x h at (pad, pad), turned by `rotation`, with the part
// of the backdrop that holds picture.
core::SceneEffect glassEffect(StyleParams p, double w, double h, double pad, double rotation = 0,
                              std::array<double, 4> backdrop = {0, 0, -1, -1}) {
    // The default backdrop rectangle ends before it begins, at -1, which stands for no limit:
    // LiquidGlass::frame then gives the whole texture.
    core::SceneEffect e = testing::styleEffect(kLiquidGlassId, std::move(p), w, h, pad, rotation);
    RenderContext rc;
    // The matrix shifts by pad and does not turn. The rotation travels in layerRotation alone, so
    // a turned layer keeps its place in the texture and what can change is the light.
    rc.layerToTexture = {1, 0, 0, 1, pad, pad};
    rc.layerRect = {0, 0, w, h};
    rc.layerRotation = rotation;
    rc.centerTexel = rc.layerToTexture.map({w / 2, h / 2});
    rc.backdropRect = backdrop;
    setRenderContext(e, rc);
    return e;
}

// A busy opaque backdrop, linear premultiplied.
gpu::Texture busyBackdrop(int w = kLiquidGlassW, int h = kLiquidGlassH) {
    // Red follows x, blue follows y and green changes every four texels, so a sample taken from
    // the wrong place shows up as a wrong colour.
    return filledTexture(w, h, [](int x, int y) {
        return Float4{0.1f + 0.8f * float(x) / float(kLiquidGlassW), 0.3f + 0.3f * float((x / 4 + y / 4) % 2),
                      0.9f - 0.8f * float(y) / float(kLiquidGlassH), 1};
    });
}

// An opaque disc of radius r about (cx, cy), soft over one texel.
gpu::Texture liquidGlassDisc(float cx, float cy, float r, int w = kLiquidGlassW, int h = kLiquidGlassH) {
    return filledTexture(w, h, [=](int x, int y) {
        const float d = std::hypot(float(x) - cx, float(y) - cy);
        // Coverage is 1 up to r - 0.5 and 0 from r + 0.5; a texel exactly r away gets 0.5. The
        // colour below is multiplied by it, as premultiplied alpha requires.
        const float a = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
        return Float4{0.5f * a, 0.5f * a, 0.5f * a, a};
    });
}

// The plain reference of one blur pass.
Texels referenceBlur(const Texels& in, float sigma, bool horizontal, int lo, int hi) {
    // Works along one axis, so a full blur takes two calls. Sigma must be above 0, because the
    // weights divide by it.
    Texels out = in;
    const int n = horizontal ? in.w : in.h;
    int a = 0, b = n - 1;
    // The bounds count only when lo is not negative and hi lies above it; otherwise the whole row
    // or column is used. A hi past the end is cut: 3 .. 100 over 29 rows becomes 3 .. 28.
    if (lo >= 0 && hi > lo) a = lo, b = std::min(hi, n - 1);
    // The reach is 3.5 sigma rounded up, at least 1: sigma 2.5 gives 9 taps each side, 0.2 gives 1
    // and 600 gives 2100.
    const int R = std::max(int(std::ceil(3.5 * sigma)), 1);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            double s[4] = {0, 0, 0, 0}, total = 0;
            for (int i = -R; i <= R; ++i) {
                // Taps past a bound repeat the texel at the bound, and so do those of texels lying
                // outside the bounds: with lo = 5, column 0 reads column 5 for each tap up to i =
                // 5.
                const int c = std::clamp((horizontal ? x : y) + i, a, b);
                const Float4 t = horizontal ? in.at(c, y) : in.at(x, c);
                const double w = std::exp(-double(i) * i / (2.0 * sigma * sigma));
                s[0] += w * t.x, s[1] += w * t.y, s[2] += w * t.z, s[3] += w * t.w, total += w;
            }
            // Dividing by the summed weights keeps an even area even, although the curve is cut
            // off at R.
            out.px[std::size_t(y) * in.w + x] = {float(s[0] / total), float(s[1] / total), float(s[2] / total),
                                                 float(s[3] / total)};
        }
    return out;
}

// Reaches up to 2048 taps run with a table of weights, longer ones without.
TEST(LiquidGlassBlur, MatchesThePlainLoopBoundedAndUnbounded) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);  // registers the kernels
    // The size is a multiple of 16 in neither direction, so the last tiles are cut short. The four
    // channels differ, which would expose a swap.
    const gpu::Texture src = filledTexture(37, 29, [](int x, int y) {
        const float v = float((x * 7 + y * 11) % 17) / 16;
        return Float4{v, 1 - v, 0.5f * v, v};
    });
    const Texels in = readTexels(src);
    struct Case {
        float sigma;
        bool horizontal;
        int lo, hi;
    };
    // Sigma 40 reaches 140 taps and stays with the table; 600 reaches 2100 and goes past its limit
    // of 2048. The narrow bounds 3 .. 30 at sigma 600 make nearly all taps land on the two end
    // texels.
    for (const Case c : {Case{2.5f, true, -1, -1}, Case{2.5f, false, -1, -1}, Case{6, true, 5, 20},
                         Case{6, false, 3, 100}, Case{0.2f, true, -1, -1}, Case{40, false, -1, -1},
                         Case{600, true, 3, 30}, Case{600, false, -1, -1}, Case{0, true, 4, 9}}) {
        SCOPED_TRACE(::testing::Message() << c.sigma << " " << c.horizontal << " " << c.lo << ".." << c.hi);
        const gpu::Texture out = gpu::createWorkTexture(ctx, 37, 29, "out");
        const LiquidGlass::BlurParams p{c.sigma, c.horizontal ? 1 : 0, c.lo, c.hi};
        testing::runKernelOnce("liquid-glass-blur",
                               {gpu::textureEntry(0, src), gpu::textureEntry(1, out),
                                gpu::bufferEntry(2, uniformBuffer(ctx, &p, sizeof p))},
                               37, 29);
        const Texels got = readTexels(out);
        // A sigma of 0 has to copy the input, bounds or not. The reference cannot serve there,
        // since its middle weight would be 0 / 0.
        const Texels want = c.sigma > 0 ? referenceBlur(in, c.sigma, c.horizontal, c.lo, c.hi) : in;
        for (std::size_t i = 0; i < got.px.size(); ++i) testing::expectNear(got.px[i], want.px[i], 2e-5f);
    }
}

// The four shape blurs made side by side give, lane by lane, the alpha of
// each blur made on its own, bit for bit; a sigma of 0 keeps the alpha.
TEST(LiquidGlassBlur, ShapeBlursSideBySideAreTheSingleBlursAlpha) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);  // registers the kernels
    constexpr int W = 53, H = 41;
    // The alpha follows a pattern of its own, so a kernel that blurred a colour channel instead
    // would not match.
    const gpu::Texture src = filledTexture(W, H, [](int x, int y) {
        const float v = float((x * 7 + y * 11) % 17) / 16;
        return Float4{v, 1 - v, 0.5f * v, float((x * 3 + y) % 5) / 4};
    });
    const Texels in = readTexels(src);
    // The parameters are taken by their own type, so the size of the uniform follows whichever of
    // the two structs is passed.
    const auto run = [&](const char* kernel, const gpu::Texture& from, const gpu::Texture& to, const auto& params) {
        testing::runKernelOnce(kernel,
                               {gpu::textureEntry(0, from), gpu::textureEntry(1, to),
                                gpu::bufferEntry(2, uniformBuffer(ctx, &params, sizeof params))},
                               W, H);
    };
    for (const auto& sigmas : {std::array{2.5f, 10.0f, 0.0f, 6.0f}, std::array{25.0f, 0.4f, 20.0f, 25.0f}}) {
        LiquidGlass::ShapeBlurParams p;
        std::copy(sigmas.begin(), sigmas.end(), p.sigma);
        const gpu::Texture tmp = gpu::createWorkTexture(ctx, W, H, "tmp");
        const gpu::Texture four = gpu::createWorkTexture(ctx, W, H, "four");
        run("liquid-glass-shape-blur", src, tmp, p);
        // The first pass turns the source's alpha into four lanes, and the second reads those
        // lanes back from tmp. The order is the same as for the single blurs below; exact bits
        // could not be expected if the axes were swapped.
        p.horizontal = 0;
        run("liquid-glass-shape-blur", tmp, four, p);
        // Read back before the loop, which uses tmp again for the single blurs.
        const Texels got = readTexels(four);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigmas[std::size_t(k)]);
            const gpu::Texture one = gpu::createWorkTexture(ctx, W, H, "one");
            // Bounds of -1 leave the single blur unlimited, as the shape blur has no bounds to
            // set.
            run("liquid-glass-blur", src, tmp, LiquidGlass::BlurParams{sigmas[std::size_t(k)], 1, -1, -1});
            run("liquid-glass-blur", tmp, one, LiquidGlass::BlurParams{sigmas[std::size_t(k)], 0, -1, -1});
            const Texels want = readTexels(one);
            for (std::size_t i = 0; i < got.px.size(); ++i) {
                const Float4& g = got.px[i];
                // Lane k of the shared result belongs to sigma k, while a single blur carries its
                // result in alpha.
                const float lane = k == 0 ? g.x : k == 1 ? g.y : k == 2 ? g.z : g.w;
                ASSERT_EQ(lane, want.px[i].w) << i;
                // Also compared with the source, because two kernels that changed the alpha in the
                // same way would still agree with each other.
                if (sigmas[std::size_t(k)] == 0) { ASSERT_EQ(lane, in.px[i].w) << i; }
            }
        }
    }
}

// The lanes taken through the temporary as runs of their own give the bits
// of the interleaved passes, in whole and part tiles, rows clamped at both
// ends, with lanes that share a sigma (summed once) and copies among them.
TEST(LiquidGlassBlur, PlanarShapeBlursGiveTheInterleavedBits) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);  // registers the kernels
    constexpr int W = 53, H = 41;
    const gpu::Texture src = filledTexture(W, H, [](int x, int y) {
        const float v = float((x * 7 + y * 11) % 17) / 16;
        return Float4{v, 1 - v, 0.5f * v, float((x * 3 + y * 5) % 7) / 6};
    });
    // Takes the parameters by value: the switch to vertical made inside must not reach the caller,
    // who passes the same p a second time.
    const auto blurs = [&](LiquidGlass::ShapeBlurParams p) {
        const gpu::Texture tmp = gpu::createWorkTexture(ctx, W, H, "tmp");
        const gpu::Texture out = gpu::createWorkTexture(ctx, W, H, "out");
        for (const auto& [from, to] : {std::pair{&src, &tmp}, std::pair{&tmp, &out}}) {
            testing::runKernelOnce("liquid-glass-shape-blur",
                                   {gpu::textureEntry(0, *from), gpu::textureEntry(1, *to),
                                    gpu::bufferEntry(2, uniformBuffer(ctx, &p, sizeof p))},
                                   W, H);
            // Turns the second round into the vertical pass. The planar setting stays the same for
            // both, since the second pass has to read the layout the first one wrote.
            p.horizontal = 0;
        }
        return readTexels(out);
    };
    // In turn: two lanes sharing a sigma, copies mixed with a shared sigma, four equal lanes, and
    // four different ones.
    for (const auto& sigmas : {std::array{25.0f, 10.0f, 20.0f, 25.0f}, std::array{0.0f, 3.0f, 0.0f, 3.0f},
                               std::array{2.5f, 2.5f, 2.5f, 2.5f}, std::array{1.0f, 6.0f, 14.0f, 0.3f}}) {
        SCOPED_TRACE(::testing::Message() << sigmas[0] << " " << sigmas[1] << " " << sigmas[2] << " " << sigmas[3]);
        LiquidGlass::ShapeBlurParams p;
        std::copy(sigmas.begin(), sigmas.end(), p.sigma);
        const Texels want = blurs(p);
        p.planar = 1;
        const Texels got = blurs(p);
        // Comparing memory is stricter than comparing floats, for which 0 and -0 are equal.
        ASSERT_EQ(std::memcmp(got.px.data(), want.px.data(), got.px.size() * sizeof(Float4)), 0);
    }
}

// The vertical passes give a column the same bits in a whole tile as in a
// tile cut short at the texture's right edge: the first columns of a
// texture are blurred again as the last ones of a narrower texture.
TEST(LiquidGlassBlur, VerticalPassesGiveAColumnTheSameBitsInWholeAndPartTiles) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);  // registers the kernels
    // Tiles are 16 wide, so the narrow texture of 21 columns ends in a tile of 5. Its columns 16
    // .. 20 hold what columns 0 .. 4 of the wide one hold.
    constexpr int W = 37, H = 45, kTail = 5, kNarrow = 16 + kTail;
    const auto texel = [](int x, int y) {
        const float v = float((x * 7 + y * 11) % 17) / 16;
        // The term with y keeps rows 17 apart from being equal in blue, where the base pattern
        // repeats.
        return Float4{v, 1 - v, 0.5f * v + 0.01f * float(y), float((x * 3 + y) % 5) / 4};
    };
    const gpu::Texture whole = filledTexture(W, H, texel);
    // The first 16 columns are empty, so a vertical pass that mixed in a neighbouring column would
    // change the result.
    const gpu::Texture part =
        filledTexture(kNarrow, H, [&](int x, int y) { return x >= 16 ? texel(x - 16, y) : Float4{}; });
    const auto run = [&](const char* kernel, const gpu::Texture& from, const auto& params) {
        const gpu::Texture to = gpu::createWorkTexture(ctx, int(from.width()), H, "to");
        testing::runKernelOnce(kernel,
                               {gpu::textureEntry(0, from), gpu::textureEntry(1, to),
                                gpu::bufferEntry(2, uniformBuffer(ctx, &params, sizeof params))},
                               int(from.width()), H);
        return readTexels(to);
    };
    // Column x of the first picture is matched with column 16 + x of the second, for the five
    // columns they share.
    const auto expectSameColumns = [&](const Texels& a, const Texels& b) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < kTail; ++x) {
                const Float4 p = a.at(x, y), q = b.at(16 + x, y);
                ASSERT_EQ(std::memcmp(&p, &q, sizeof p), 0) << x << "," << y;
            }
    };
    // One blur over the full height and one held to rows 3 .. 30, because clamped taps have to
    // agree as well.
    for (const LiquidGlass::BlurParams p :
         {LiquidGlass::BlurParams{2.5f, 0, -1, -1}, LiquidGlass::BlurParams{9, 0, 3, 30}}) {
        SCOPED_TRACE(::testing::Message() << "blur of sigma " << p.sigma << " over " << p.lo << ".." << p.hi);
        expectSameColumns(run("liquid-glass-blur", whole, p), run("liquid-glass-blur", part, p));
    }
    LiquidGlass::ShapeBlurParams shape;
    // Lane 2 keeps the default of the struct. The two textures get the same parameters, so the
    // lanes can be compared whatever that value is.
    shape.sigma[0] = 25, shape.sigma[1] = 3.5f, shape.sigma[3] = 10;
    shape.horizontal = 0;
    SCOPED_TRACE("shape blurs");
    expectSameColumns(run("liquid-glass-shape-blur", whole, shape), run("liquid-glass-shape-blur", part, shape));
}

// The horizontal pass gives a texel the same bits in a whole tile whose taps
// all lie inside the row as in a tile cut short at the row's end: past
// column 20 the wider texture repeats that column, as the clamped taps of
// the narrower one read it.
TEST(LiquidGlassBlur, HorizontalPassGivesATexelTheSameBitsInWholeAndPartTiles) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);  // registers the kernels
    // Column 31, the last of the second tile, reads up to column 36, so 37 is the smallest width
    // that keeps all its taps inside the row. A larger sigma below would need a wider texture.
    constexpr int kWide = 37, kNarrow = 21, H = 9;
    const auto texel = [](int x, int y) {
        const float v = float((x * 7 + y * 11) % 17) / 16;
        return Float4{v, 1 - v, 0.5f * v + 0.01f * float(y), float((x * 3 + y) % 5) / 4};
    };
    // Holding x at 20 writes into the texture what clamping does while reading: column 20 taps up
    // to 25, and both pictures give it the value of column 20 there.
    const gpu::Texture wide = filledTexture(kWide, H, [&](int x, int y) { return texel(std::min(x, kNarrow - 1), y); });
    const gpu::Texture narrow = filledTexture(kNarrow, H, texel);
    const LiquidGlass::BlurParams p{1.4f, 1, -1, -1};  // five taps each side: columns 16 .. 31 run whole
    const auto run = [&](const gpu::Texture& from) {
        const gpu::Texture to = gpu::createWorkTexture(ctx, int(from.width()), H, "to");
        testing::runKernelOnce("liquid-glass-blur",
                               {gpu::textureEntry(0, from), gpu::textureEntry(1, to),
                                gpu::bufferEntry(2, uniformBuffer(ctx, &p, sizeof p))},
                               int(from.width()), H);
        return readTexels(to);
    };
    const Texels a = run(wide), b = run(narrow);
    for (int y = 0; y < H; ++y)
        for (int x = 16; x < kNarrow; ++x) {
            const Float4 p0 = a.at(x, y), p1 = b.at(x, y);
            ASSERT_EQ(std::memcmp(&p0, &p1, sizeof p0), 0) << x << "," << y;
        }
}

TEST(LiquidGlassParams, ClampsZoomRoundsTintsAndAimsTheLight) {
    // The setting is divided by 200 and held within -3 .. 0.9: -100 gives -0.5, 200 would give 1
    // and stops at 0.9, and -1000 would give -5 and stops at -3.
    const auto zoom = [](double z) {
        return LiquidGlass::read(glassEffect({{"liquidGlass.zoom", z}}, 20, 20, 0), 1).params.magZ;
    };
    EXPECT_FLOAT_EQ(zoom(200), 0.9f);
    EXPECT_FLOAT_EQ(zoom(-1000), -3.0f);
    EXPECT_FLOAT_EQ(zoom(-100), -0.5f);

    // Read at scale 2, so that lengths which have to grow with the scale can be told from those
    // which must not.
    const LiquidGlass::Settings s =
        LiquidGlass::read(glassEffect({{"liquidGlass.frostTint", core::Color{0.5, 1.7, -0.2, 0.3}},
                                       {"liquidGlass.lightAngle", 90.0},
                                       {"liquidGlass.shadowDistance", 10.0},
                                       {"liquidGlass.edgeWidth", 0.0},
                                       {"liquidGlass.glowSoftness", 100.0}},
                                      20, 20, 0),
                          2);
    // Each channel is held within 0 .. 1 and rounded to steps of 1/255, 127.5 going up to 128. The
    // tint's own alpha of 0.3 is dropped for 1.
    EXPECT_EQ(s.params.tint, (Float4{128.0f / 255, 1, 0, 1}));
    EXPECT_NEAR(s.params.lightX, 1, 1e-6);  // 90 degrees clockwise from up: to the right
    EXPECT_NEAR(s.params.lightY, 0, 1e-6);
    // Distance 10 at scale 2 makes 20 texels, negative because the light stands on the right.
    EXPECT_NEAR(s.params.shOffX, -20, 1e-5);  // away from the light, in texels
    EXPECT_NEAR(s.params.shOffY, 0, 1e-5);
    // An edge width of 0 would leave no slope to work with, so both sigmas stop at a floor of
    // 0.75.
    EXPECT_FLOAT_EQ(s.bezelSigma, 0.75f);
    EXPECT_FLOAT_EQ(s.params.edgeSigma, 0.75f);
    // The softness of 100 is cut to the upper limit.
    EXPECT_FLOAT_EQ(s.params.glowSoft, 8);
    EXPECT_FLOAT_EQ(s.frostSigma, 10);  // 5 x scale
    // The centre comes from the render context, which already counts in texels, so the scale of 2
    // does not double it.
    EXPECT_FLOAT_EQ(s.params.magCX, 10);
}

TEST(LiquidGlassParams, FrameIsTheBackdropRectInsideTheTexture) {
    const auto frame = [](std::array<double, 4> r) {
        return LiquidGlass::frame(glassEffect({}, 10, 10, 0, 0, r), 40, 30);
    };
    // Both ends are inclusive, so a texture of 40 x 30 gives 39 and 29 as the last column and row.
    EXPECT_EQ(frame({0, 0, -1, -1}), (Float4{0, 0, 39, 29}));
    // Each side is cut on its own: -5 becomes 0 and 50 becomes 29, while 4 and 30 lie inside and
    // stay.
    EXPECT_EQ(frame({-5, 4, 30, 50}), (Float4{0, 4, 30, 29}));
}

// The padding is the larger of w and f, rounded up, plus 2. For the 300 x 400 layer, whose
// diagonal is 500, f = 15 + 1.0875 x 265 = 303.19, which gives 304 + 2 = 306.
TEST(LiquidGlassPadding, FollowsTheReachAndStopsAt2048) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);
    // Defaults: w = 30 + 60 + 50 = 140, f = 15 + 1.0875 x 40 = 58.5.
    EXPECT_EQ(fx->padding(glassEffect({}, 100, 100, 0), 1), 142);
    // The scale applies to the reach and not to the margin of 2: 140 x 0.5 + 2 = 72.
    EXPECT_EQ(fx->padding(glassEffect({}, 100, 100, 0), 0.5), 72);
    // Zoom 200 counts as 0.9: f = 15 + 1.0875 x (40 + 0.5 x 500 x 0.9).
    EXPECT_EQ(fx->padding(glassEffect({{"liquidGlass.zoom", 200.0}}, 300, 400, 0), 1),
              int(std::ceil(15 + 1.0875 * (40 + 0.5 * 500 * 0.9))) + 2);
    // Huge and infinite settings have to be limited before they become an int, since converting a
    // double that does not fit is undefined.
    for (const double big : {1e5, 1e30, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(fx->padding(glassEffect({{"liquidGlass.shadowDistance", big}}, 100, 100, 0), 1), 2048);
        // The zoom itself stops at -3, so the layer has to be huge as well for the reach to pass
        // the limit.
        EXPECT_EQ(fx->padding(glassEffect({{"liquidGlass.zoom", -big}}, 1e6, 1e6, 0), 1), 2048);
    }
    // Not a number counts as unset, so the default padding comes back.
    EXPECT_EQ(fx->padding(glassEffect({{"liquidGlass.blur", std::nan("")}}, 100, 100, 0), 1), 142);
    EXPECT_TRUE(fx->wantsBackdrop());
}

TEST(LiquidGlass, WithoutBackdropOnlyMilkGlowHighlightsAndShadowShow) {
    // Radius 14 puts the shape's left edge on the middle row at column 18, where the search for
    // the rim begins below.
    const gpu::Texture layer = liquidGlassDisc(32, 24, 14);
    // Nothing but the refracted (transparent) backdrop: nothing at all.
    const Texels none = renderEffect(kLiquidGlassId, layer, glassEffect(plainGlass(), 40, 40, 12));
    // Compared exactly: even a faint trace of the layer's own grey would count as a failure.
    for (const Float4& p : none.px) EXPECT_EQ(p, Float4{});
    // With refraction, zoom, frost blur and aberration there is still
    // nothing to see.
    const Texels bent = renderEffect(kLiquidGlassId, layer,
                                     glassEffect(with(plainGlass(), {{"liquidGlass.refraction", 60.0},
                                                                     {"liquidGlass.zoom", 50.0},
                                                                     {"liquidGlass.blur", 4.0},
                                                                     {"liquidGlass.aberration", 1.0}}),
                                                 40, 40, 12));
    for (const Float4& p : bent.px) EXPECT_EQ(p, Float4{});
    // Milk tints the whole shape.
    const Texels milk = renderEffect(
        kLiquidGlassId, layer,
        glassEffect(
            with(plainGlass(), {{"liquidGlass.frostOpacity", 0.5}, {"liquidGlass.frostTint", core::Color{1, 0, 0, 1}}}),
            40, 40, 12));
    const Float4 centre = milk.at(32, 24);
    // Half-opaque milk over nothing leaves alpha 0.5, and the tint has no green to add.
    EXPECT_NEAR(centre.w, 0.5f, 1e-6);
    EXPECT_GT(centre.x, 0.1f);
    EXPECT_EQ(centre.y, 0);
    // This texel is about 37 away from the centre, far outside the disc.
    EXPECT_EQ(milk.at(2, 2), Float4{});
    // The defaults: glow and highlights light the rim more than the middle.
    const Texels defaults = renderEffect(kLiquidGlassId, layer, glassEffect({}, 40, 40, 12));
    float rim = 0;
    // Takes the strongest of the six columns inside the left edge, so the test does not depend on
    // which one the highlight falls.
    for (int x = 18; x < 24; ++x) rim = std::max(rim, defaults.at(x, 24).w);
    // The margin of 0.05 rules out an even glow over the whole disc.
    EXPECT_GT(rim, defaults.at(32, 24).w + 0.05f);
}

TEST(LiquidGlass, OutsideTheShapeOnlyTheBlackShadow) {
    const gpu::Texture layer = liquidGlassDisc(32, 24, 10);
    const gpu::Texture backdrop = busyBackdrop();
    const InputMap inputs{{"@backdrop", backdrop}};
    // The disc fades out at 10.5, so 11 leaves out its soft edge, where the glass itself still
    // shows.
    const auto outside = [](int x, int y) { return std::hypot(x - 32.0, y - 24.0) > 11; };
    const Texels shadowed = renderEffect(kLiquidGlassId, layer,
                                         glassEffect({{"liquidGlass.shadowOpacity", 0.8},
                                                      {"liquidGlass.lightAngle", 0.0},
                                                      {"liquidGlass.shadowDistance", 8.0},
                                                      {"liquidGlass.shadowSoftness", 4.0}},
                                                     30, 30, 17),
                                         1, inputs);
    float most = 0;
    for (int y = 0; y < kLiquidGlassH; ++y)
        for (int x = 0; x < kLiquidGlassW; ++x) {
            if (!outside(x, y)) continue;
            const Float4 p = shadowed.at(x, y);
            // The backdrop has at least 0.1 in each colour, so exact zeros also prove that none of
            // it is copied outside the shape.
            EXPECT_EQ(p.x, 0);
            EXPECT_EQ(p.y, 0);
            EXPECT_EQ(p.z, 0);
            most = std::max(most, p.w);
        }
    // Without this an effect that drew no shadow at all would pass the loop above.
    EXPECT_GT(most, 0.5f);
    // The light from above casts the shadow downwards.
    EXPECT_GT(shadowed.at(32, 40).w, 0.3f);
    // The shadow's centre sits 8 below the disc's, at row 32, so row 5 is 27 away and out of reach
    // of its softness.
    EXPECT_EQ(shadowed.at(32, 5).w, 0);

    const Texels clear =
        renderEffect(kLiquidGlassId, layer, glassEffect({{"liquidGlass.shadowOpacity", 0.0}}, 30, 30, 17), 1, inputs);
    for (int y = 0; y < kLiquidGlassH; ++y)
        for (int x = 0; x < kLiquidGlassW; ++x)
            if (outside(x, y)) { EXPECT_EQ(clear.at(x, y), Float4{}) << x << "," << y; }
}

TEST(LiquidGlass, PlainGlassReproducesTheBackdrop) {
    // The layer keeps clear of the band along the frame's edges where
    // sample positions are eased.
    constexpr int kBigW = 96, kBigH = 80;
    // The square covers columns 30 .. 59 and rows 25 .. 54, the range compared below, and stays at
    // least 25 texels from each edge.
    const gpu::Texture layer = testing::square(kBigW, kBigH, 30, 25, 30);
    const gpu::Texture backdrop = busyBackdrop(kBigW, kBigH);
    const Texels bg = readTexels(backdrop);
    const InputMap inputs{{"@backdrop", backdrop}};
    const Texels got = renderEffect(kLiquidGlassId, layer, glassEffect(plainGlass(), 30, 30, 30), 1, inputs);
    for (int y = 25; y < 55; ++y)
        for (int x = 30; x < 60; ++x) testing::expectNear(got.at(x, y), bg.at(x, y), 5e-4f);

    // With a shadow, the glass over the backdrop is the backdrop under the
    // shadow: the shadow seen through the glass.
    const Texels shaded = renderEffect(kLiquidGlassId, layer,
                                       glassEffect(with(plainGlass(), {{"liquidGlass.shadowOpacity", 1.0},
                                                                       {"liquidGlass.shadowDistance", 0.0},
                                                                       {"liquidGlass.shadowSoftness", 0.0}}),
                                                   30, 30, 30),
                                       1, inputs);
    const Float4 p = shaded.at(45, 40);  // well inside, where the shadow is full
    // Opaque and black together: a low colour sum with a low alpha would mean a missing texel, not
    // a shadowed one.
    EXPECT_NEAR(p.w, 1, 1e-5);
    EXPECT_LT(p.x + p.y + p.z, 1e-3f);
}

TEST(LiquidGlass, EdgesOfThePictureBendSoftlyAndTheFrostStaysInside) {
    // A bright red band beyond the picture's frame at x >= 48, a horizontal
    // blue ramp inside it.
    const gpu::Texture backdrop = filledTexture(kLiquidGlassW, kLiquidGlassH, [](int x, int) {
        // The blue ramp reaches 1 at column 47, the last one inside the frame. Red exists beyond
        // it alone, so any red in the result was read from outside.
        return x >= 48 ? Float4{1, 0, 0, 1} : Float4{0, 0.1f, float(x) / 47, 1};
    });
    const InputMap inputs{{"@backdrop", backdrop}};
    const gpu::Texture layer = filledTexture(kLiquidGlassW, kLiquidGlassH, [](int, int) {
        return Float4{0.5f, 0.5f, 0.5f, 1};
    });
    const std::array<double, 4> frame{0, 0, 47, kLiquidGlassH - 1};
    // -600 reaches the lower limit of -3 and 150 gives 0.75, so samples are pushed both outwards
    // and inwards.
    for (const double zoom : {-600.0, 150.0}) {
        SCOPED_TRACE(zoom);
        const Texels got = renderEffect(kLiquidGlassId, layer,
                                        glassEffect(with(plainGlass(), {{"liquidGlass.zoom", zoom},
                                                                        {"liquidGlass.refraction", 200.0},
                                                                        {"liquidGlass.blur", 12.0},
                                                                        {"liquidGlass.aberration", 2.0}}),
                                                    kLiquidGlassW, kLiquidGlassH, 0, 0, frame),
                                        1, inputs);
        // Refraction, frost blur and colour fringe each read away from their own texel, and none
        // of them may bring red in.
        for (const Float4& p : got.px) EXPECT_LT(p.x, 1e-4f);
    }
    // Shrinking pushes samples out past the frame: they slow down before its
    // edge and never turn back, so the ramp along a row keeps rising.
    const Texels shrunk = renderEffect(
        kLiquidGlassId, layer,
        glassEffect(with(plainGlass(), {{"liquidGlass.zoom", -600.0}}), kLiquidGlassW, kLiquidGlassH, 0, 0, frame), 1,
        inputs);
    // Starts right of the centre at 32, where shrinking moves samples to the right. The small
    // allowance covers rounding.
    for (int x = 33; x < 48; ++x) EXPECT_GE(shrunk.at(x, 24).z, shrunk.at(x - 1, 24).z - 1e-6f) << x;
    // Below 1 means the sample stops short of the last column. Together with the next check it
    // rules out a plain clamp, which would give a flat stretch at exactly 1.
    EXPECT_LT(shrunk.at(47, 24).z, 1.0f);
    EXPECT_GT(shrunk.at(47, 24).z, shrunk.at(36, 24).z);
}

TEST(LiquidGlass, LightTurnsWithTheLayerOrStaysInTheComposition) {
    const gpu::Texture layer = liquidGlassDisc(32, 24, 15);
    const gpu::Texture backdrop = busyBackdrop();
    const InputMap inputs{{"@backdrop", backdrop}};
    // Light 1 fixes the light to the layer and 0 to the composition; the rotation is in radians,
    // the angle in degrees.
    const auto render = [&](std::int64_t light, double angle, double rotation) {
        return renderEffect(
            kLiquidGlassId, layer,
            glassEffect({{"liquidGlass.light", light}, {"liquidGlass.lightAngle", angle}}, 40, 40, 12, rotation), 1,
            inputs);
    };
    const double turn = 0.7;  // radians
    const Texels still = render(1, -45, 0);
    // Exact equality is fair here: the rotation does not move the shape, so with light 1 nothing
    // may depend on it.
    EXPECT_TRUE(still.px == render(1, -45, turn).px);
    // In the composition's frame the layer's turn is taken off the angle.
    const Texels turned = render(0, -45, turn);
    EXPECT_FALSE(still.px == turned.px);
    // 0.7 radians are about 40.1 degrees, so the light of the turned layer matches one at -85.1 on
    // a still layer. The comparison allows a tolerance because the angle is reached by two ways of
    // rounding.
    const Texels same = render(1, -45 - turn / 0.01745329252, 0);
    for (std::size_t i = 0; i < same.px.size(); ++i) testing::expectNear(turned.px[i], same.px[i], 1e-4f);
}

// The glass kernel over a size that leaves part tiles on the right and at
// the bottom writes every texel, and the shape's texels in the last column
// and row get the milk as those inside do.
TEST(LiquidGlass, TheGlassKernelFillsPartTiles) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);  // registers the kernels
    constexpr int W = 53, H = 41;
    const gpu::Texture shape = filledTexture(W, H, [](int, int) { return Float4{0, 0, 0, 1}; });
    const gpu::Texture clear = filledTexture(W, H, [](int, int) { return Float4{}; });
    // The output starts as not-a-number, which equals nothing, itself included, so a texel the
    // kernel skipped fails the comparison below.
    const gpu::Texture out = filledTexture(W, H, [](int, int) { return Float4{NAN, NAN, NAN, NAN}; });
    // The kernel is called without LiquidGlass::read, so whatever is not set here keeps the
    // default of the struct.
    LiquidGlass::Params p;
    p.milk = 0.5f;
    p.tint = {1, 0, 0, 1};
    p.frame = {0, 0, W - 1, H - 1};
    testing::runKernelOnce(
        "liquid-glass",
        {gpu::textureEntry(0, clear), gpu::textureEntry(1, shape), gpu::textureEntry(2, shape),
         gpu::textureEntry(3, shape), gpu::textureEntry(4, shape), gpu::textureEntry(5, shape),
         gpu::textureEntry(6, clear), gpu::textureEntry(7, out), gpu::bufferEntry(8, uniformBuffer(ctx, &p, sizeof p))},
        W, H);
    const Texels got = readTexels(out);
    // Each input is the same all over, so one inner texel can stand as the expected value for the
    // rest, corners included.
    const Float4 inside = got.at(5, 5);
    EXPECT_NEAR(inside.w, 0.5f, 1e-6);
    EXPECT_GT(inside.x, 0.1f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(got.at(x, y), inside) << x << "," << y;
}

// The glass worked eight texels of a row at a time gives the bits of the
// texel-by-texel kernel, through its branches: a shape with holes and soft
// parts, a backdrop with see-through parts and a texel that is not a number,
// blurs sloping every way, part tiles, softened and clamped frames, the
// shape blurs side by side or in four textures.
TEST(LiquidGlass, EightTexelsAtATimeGiveThePlainKernelsBits) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);  // registers the kernels
    // 61 is 7 x 8 + 5 and 37 is odd, so rows end in a group of fewer than eight texels.
    constexpr int W = 61, H = 37;
    const gpu::Texture shape = filledTexture(W, H, [](int x, int y) {
        // Holes run along slanted lines, so they fall on different positions within the groups of
        // eight from row to row.
        const float a =
            (x + 2 * y) % 11 == 0
                ? 0.0f
                : std::clamp(0.2f + 0.9f * std::sin(0.15f * float(x)) * std::cos(0.1f * float(y)), 0.0f, 1.0f);
        return Float4{0.5f * a, 0.2f * a, 0.7f * a, a};
    });
    const gpu::Texture blurs = filledTexture(W, H, [](int x, int y) {
        // Each lane gets waves of its own direction, so the slopes taken from the blurs point
        // different ways across the picture.
        const auto wave = [x, y](float a, float b, float c) {
            return 0.5f + 0.5f * std::sin(a * float(x) + b * float(y) + c);
        };
        return Float4{wave(0.21f, 0.13f, 0), wave(-0.17f, 0.23f, 1), wave(0.11f, -0.19f, 2), wave(0.07f, 0.29f, 3)};
    });
    const gpu::Texture backdrop = filledTexture(W, H, [](int x, int y) {
        // One such texel tests that comparisons and limits treat it alike in both versions, since
        // minimum and maximum depend on operand order there.
        if (x == 20 && y == 10) return Float4{NAN, NAN, NAN, NAN};
        const float a = x > 45 ? 0.0f : y % 7 == 0 ? 0.3f : 1.0f;
        return Float4{a * float(x) / W, a * float(y) / H, a * 0.5f, a};
    });
    const std::array<float, 4> whole{0, 0, W - 1, H - 1};
    const struct {
        const char* label;
        StyleParams params;
        std::array<float, 4> frame;
        int shapeBlurs;
    } cases[] = {
        {"defaults", {}, whole, 1},
        {"four blur textures", {}, whole, 0},
        {"sharp edge, push out, zoom, wide fringe",
         {{"liquidGlass.edgeType", std::int64_t{1}},
          {"liquidGlass.refractionMode", std::int64_t{1}},
          {"liquidGlass.zoom", 80.0},
          {"liquidGlass.aberration", 3.0},
          {"liquidGlass.refraction", 25.0}},
         whole,
         1},
        {"softened inside a small frame", {{"liquidGlass.refraction", 30.0}}, {5, 4, 50, 30}, 1},
        {"a slight zoom: reads of neighbouring texels between texels",
         {{"liquidGlass.refraction", 0.0}, {"liquidGlass.zoom", 0.5}, {"liquidGlass.aberration", 1.0}},
         whole,
         1},
        {"unbent near the edges of a small frame",
         {{"liquidGlass.refraction", 0.0}, {"liquidGlass.aberration", 1.0}},
         {5, 4, 50, 30},
         1},
        {"clamped to a frame under four texels", {{"liquidGlass.zoom", -150.0}}, {10, 10, 13, 12}, 0},
        {"no fringe, soft glow, milk",
         {{"liquidGlass.aberration", 0.0},
          {"liquidGlass.glowSoftness", 3.0},
          {"liquidGlass.frostOpacity", 0.4},
          {"liquidGlass.frostTint", core::Color{0.2, 0.6, 1, 1}}},
         whole,
         1},
        {"no highlight, shadow or glow",
         {{"liquidGlass.highlightIntensity", 0.0},
          {"liquidGlass.shadowOpacity", 0.0},
          {"liquidGlass.glowIntensity", 0.0}},
         whole,
         1},
        {"wide highlights facing and away",
         {{"liquidGlass.highlightWidth", 1.0},
          {"liquidGlass.secondHighlight", 2.0},
          {"liquidGlass.lightAngle", 30.0},
          {"liquidGlass.highlightSoftness", 0.0},
          {"liquidGlass.shadowDistance", 4.0}},
         whole,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LiquidGlass::Params p = LiquidGlass::read(glassEffect(c.params, 40, 30, 8), 1).params;
        // Replaces the frame by hand, because the kernel runs directly here and the small frames
        // are part of the cases.
        p.frame = {c.frame[0], c.frame[1], c.frame[2], c.frame[3]};
        p.shapeBlurs = c.shapeBlurs;
        // Works on the shared p, so the two renders differ in the plain flag and nothing else.
        // Each call makes its uniform after setting the flag.
        const auto render = [&](int plain) {
            p.plain = plain;
            const gpu::Texture out = gpu::createWorkTexture(ctx, W, H, "out");
            testing::runKernelOnce(
                "liquid-glass",
                {gpu::textureEntry(0, backdrop), gpu::textureEntry(1, shape), gpu::textureEntry(2, blurs),
                 gpu::textureEntry(3, blurs), gpu::textureEntry(4, blurs), gpu::textureEntry(5, blurs),
                 gpu::textureEntry(6, backdrop), gpu::textureEntry(7, out),
                 gpu::bufferEntry(8, uniformBuffer(ctx, &p, sizeof p))},
                W, H);
            return readTexels(out);
        };
        const Texels want = render(1), got = render(0);
        int lit = 0;
        for (std::size_t i = 0; i < want.px.size(); ++i) {
            // Floats that are not numbers never compare equal, so the bits are compared; a
            // matching pair of them then passes.
            ASSERT_EQ(std::memcmp(&got.px[i], &want.px[i], sizeof(Float4)), 0)
                << "texel " << i % W << "," << i / W << ": " << got.px[i].x << " " << want.px[i].x;
            lit += want.px[i].w > 0;
        }
        // Two empty pictures would agree as well. More than 752 of the 2257 texels must have some
        // alpha for the case to count.
        EXPECT_GT(lit, W * H / 3);
    }
}

TEST(LiquidGlass, TheTransparentSlotIsNeverWritten) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);
    // The cast is needed to reach the pool, where the effect keeps its own textures.
    auto& glass = static_cast<LiquidGlass&>(*fx);
    const gpu::Texture layer = liquidGlassDisc(32, 24, 12);
    const gpu::Texture backdrop = busyBackdrop();
    const gpu::Texture out = gpu::createWorkTexture(ctx, kLiquidGlassW, kLiquidGlassH, "out");
    const core::SceneEffect e = glassEffect({}, 40, 40, 12);
    // Uses the same effect and the same output each time and returns a copy of the texels, so
    // later frames do not alter earlier results.
    const auto encode = [&](const InputMap& inputs) {
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        glass.encode(enc, e, 1, layer, out, inputs);
        ctx.queue().submit(enc.finish());
        return readTexels(out);
    };
    const Texels alone = encode({});
    // The picture is thrown away. This frame is here to give the effect a chance to leave the
    // backdrop in a texture it uses again.
    encode({{"@backdrop", backdrop}});
    // After a frame with a backdrop, a frame without one still sees a
    // transparent backdrop.
    EXPECT_TRUE(encode({}).px == alone.px);
    // Asks for the slot at the size of the frames, so the texture checked is the one those frames
    // used.
    for (const Float4& p : readTexels(glass.pool().get(LiquidGlass::kSlotTransparent, kLiquidGlassW, kLiquidGlassH)).px)
        EXPECT_EQ(p, Float4{});
}

TEST(LiquidGlassAllocations, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    const auto fx = makeLiquidGlass(ctx);  // registers the kernels
    const gpu::Texture layer = liquidGlassDisc(32, 24, 12);
    const gpu::Texture bg = busyBackdrop();
    const gpu::Texture a = gpu::createWorkTexture(ctx, kLiquidGlassW, kLiquidGlassH, "a");
    const gpu::Texture b = gpu::createWorkTexture(ctx, kLiquidGlassW, kLiquidGlassH, "b");
    const gpu::Texture out = gpu::createWorkTexture(ctx, kLiquidGlassW, kLiquidGlassH, "out");
    // One pass runs along rows without bounds and one along columns within 2 .. 40, which covers
    // both directions and both ways of clamping.
    const LiquidGlass::BlurParams h{6, 1, -1, -1}, v{6, 0, 2, 40};
    LiquidGlass::ShapeBlurParams sh, sv;
    sh.sigma[0] = sv.sigma[0] = 6;
    sh.sigma[3] = sv.sigma[3] = 3;
    sv.horizontal = 0;
    LiquidGlass::Settings s = LiquidGlass::read(glassEffect({{"liquidGlass.aberration", 1.0}}, 40, 40, 12), 1);
    // Set by hand, as the glass kernel is run here without encode.
    s.params.frame = {0, 0, kLiquidGlassW - 1, kLiquidGlassH - 1};
    // The uniforms are made while the list is built, so creating them is not part of what is
    // counted.
    const auto record = [&](const auto& r) { return uniformBuffer(ctx, &r, sizeof r); };
    // The steps feed each other in order: horizontal passes write a, vertical ones read a and
    // write b, and the glass reads b in all four blur slots.
    const std::vector<testing::KernelStep> steps = {
        {"liquid-glass-blur", {gpu::textureEntry(0, layer), gpu::textureEntry(1, a), gpu::bufferEntry(2, record(h))}},
        {"liquid-glass-blur", {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(v))}},
        {"liquid-glass-shape-blur",
         {gpu::textureEntry(0, layer), gpu::textureEntry(1, a), gpu::bufferEntry(2, record(sh))}},
        {"liquid-glass-shape-blur",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(sv))}},
        {"liquid-glass",
         {gpu::textureEntry(0, bg), gpu::textureEntry(1, layer), gpu::textureEntry(2, b), gpu::textureEntry(3, b),
          gpu::textureEntry(4, b), gpu::textureEntry(5, b), gpu::textureEntry(6, bg), gpu::textureEntry(7, out),
          gpu::bufferEntry(8, record(s.params))}},
    };
    // Counts for the whole list, so a single allocation in any of the three kernels is enough to
    // fail.
    EXPECT_EQ(testing::warmAllocations(steps, kLiquidGlassW, kLiquidGlassH), 0);
}

}  // namespace
}  // namespace oxle::effects
