#include "canvas/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "canvas/blur.h"
#include "canvas/path_measure.h"
#include "canvas/pixel_pass.h"
#include "gpu/context.h"
#include "base/parallel.h"
#include "gpu/textures.h"
#include "test_scene.h"

namespace oxle::canvas {
namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kCanvasNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kCanvasInf = std::numeric_limits<double>::infinity();

Float4 px(const Bitmap& b, int x, int y) { return b.view().at(x, y); }

void expectNear(Float4 a, Float4 b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

double alphaSum(const Bitmap& b) {
    double s = 0;
    for (std::size_t i = 3; i < b.pixels.size(); i += 4) s += b.pixels[i];
    return s;
}

bool allFinite(const Bitmap& b) {
    return std::all_of(b.pixels.begin(), b.pixels.end(), [](float v) { return std::isfinite(v); });
}

std::shared_ptr<Shader> shaderOf(Gradient g) {
    auto s = std::make_shared<Shader>();
    s->source = std::move(g);
    return s;
}

TEST(Canvas, FillsWithCoverageAndClips) {
    Bitmap b(40, 40);
    Canvas c(pixmapOf(b));
    Paint p;
    p.color = {1, 0.5f, 0.25f, 0.8f};
    c.drawRect({10, 10, 20.5, 20}, p);
    expectNear(px(b, 15, 15), {0.8f, 0.4f, 0.2f, 0.8f}, 1e-6f);
    expectNear(px(b, 20, 15), {0.4f, 0.2f, 0.1f, 0.4f}, 0.01f);  // half a pixel covered
    expectNear(px(b, 25, 15), {}, 0);
    // Clips: a rectangle, then a circle taken out; restore lifts both.
    c.save();
    c.clipRect({0, 30, 40, 40});
    Path hole;
    hole.addCircle({20, 35}, 3);
    c.clipPath(hole, ClipOp::Difference);
    p.color = {0, 0, 1, 1};
    c.drawRect({0, 0, 40, 40}, p);
    c.restore();
    expectNear(px(b, 5, 35), {0, 0, 1, 1}, 1e-6f);
    expectNear(px(b, 20, 35), {}, 1e-6f);
    expectNear(px(b, 5, 25), {}, 0);
    EXPECT_EQ(c.deviceClipBounds(), (IRect{0, 0, 40, 40}));
    // Even-odd fills leave the inner square empty.
    Path ring;
    ring.addRect({0, 0, 9, 9});
    ring.addRect({3, 3, 6, 6});
    ring.setFillType(FillType::EvenOdd);
    c.drawPath(ring, p);
    expectNear(px(b, 1, 1), {0, 0, 1, 1}, 1e-6f);
    expectNear(px(b, 4, 4), {}, 0);
}

TEST(Canvas, StrokeCoverageMatchesOutlineArea) {
    Path zig;
    zig.addPolygon({{20, 60}, {50, 20}, {80, 60}, {110, 20}}, false);
    Path dashed;
    const double pattern[] = {12, 6};
    ASSERT_TRUE(dashPath(zig, pattern, 0, dashed));
    struct Case {
        const char* label;
        Cap cap;
        Join join;
        bool dash;
    };
    for (const Case k :
         {Case{"butt miter", Cap::Butt, Join::Miter, false}, Case{"round round", Cap::Round, Join::Round, false},
          Case{"square bevel", Cap::Square, Join::Bevel, false}, Case{"dashed", Cap::Butt, Join::Miter, true}}) {
        SCOPED_TRACE(k.label);
        Bitmap b(140, 80);
        Canvas c(pixmapOf(b));
        Paint p;
        p.style = PaintStyle::Stroke;
        p.stroke = {8, k.cap, k.join, 4};
        if (k.dash) p.dashIntervals = {12, 6};
        c.drawPath(zig, p);
        const double area = std::abs(signedArea(strokeOutline(k.dash ? dashed : zig, p.stroke, 4)));
        EXPECT_NEAR(alphaSum(b), area, area * 0.01);
    }
    // Under perspective the stroke goes through its outline and still draws.
    Bitmap b(140, 80);
    Canvas c(pixmapOf(b));
    c.concat(Matrix{{1, 0, 0, 0, 1, 0, 0.001, 0, 1}});
    Paint p;
    p.style = PaintStyle::Stroke;
    p.stroke.width = 8;
    c.drawPath(zig, p);
    EXPECT_GT(alphaSum(b), 0.5 * std::abs(signedArea(strokeOutline(zig, p.stroke))));
}

TEST(Canvas, GradientsFollowTheirFormulas) {
    const Color4f red{1, 0, 0, 1}, blue{0, 0, 1, 0.5f};
    struct Case {
        const char* label;
        Gradient g;
        int x, y;
        double t;  // expected parameter at the pixel centre
    };
    const Case cases[] = {
        {"linear", {LinearGradient{{0, 0}, {100, 0}}, {red, blue}, {}, TileMode::Clamp}, 30, 5, 0.305},
        {"linear clamp", {LinearGradient{{10, 0}, {50, 0}}, {red, blue}, {}, TileMode::Clamp}, 70, 5, 1},
        {"linear repeat", {LinearGradient{{0, 0}, {40, 0}}, {red, blue}, {}, TileMode::Repeat}, 50, 5, 50.5 / 40 - 1},
        {"linear mirror", {LinearGradient{{0, 0}, {40, 0}}, {red, blue}, {}, TileMode::Mirror}, 50, 5, 2 - 50.5 / 40},
        {"radial",
         {RadialGradient{{50, 50}, 40}, {red, blue}, {}, TileMode::Clamp},
         70,
         50,
         std::hypot(20.5, 0.5) / 40},
        {"sweep",
         {SweepGradient{{50, 50}, 0, 360}, {red, blue}, {}, TileMode::Clamp},
         50,
         80,
         std::atan2(30.5, 0.5) / (2 * std::numbers::pi)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Bitmap b(100, 100);
        Canvas c(pixmapOf(b));
        Paint p;
        p.shader = shaderOf(k.g);
        c.drawPaint(p);
        const float t = static_cast<float>(k.t);
        // Straight colours interpolate, then premultiply.
        const float a = 1 + (0.5f - 1) * t;
        expectNear(px(b, k.x, k.y), {(1 - t) * a, 0, t * a, a}, 1e-4f);
    }
    // Positions and decal: three stops with a middle one at 0.25; nothing outside.
    Gradient g{LinearGradient{{0, 0}, {100, 0}}, {red, {0, 1, 0, 1}, {0, 0, 1, 1}}, {0, 0.25f, 1}, TileMode::Decal};
    EXPECT_NEAR(gradientColor(g, 0.125).y, 0.5f, 1e-6f);
    EXPECT_NEAR(gradientColor(g, 0.625).z, 0.5f, 1e-6f);
    EXPECT_EQ(gradientColor(g, 1.2), Float4{});
    EXPECT_EQ(gradientColor(g, kCanvasNaN), Float4{});
    g.positions = {kNaNf, 2, -1};  // broken positions are clamped, not trusted
    EXPECT_TRUE(std::isfinite(gradientColor(g, 0.5).x));
}

TEST(Canvas, ProjectiveImageMatchesHandComputedTexels) {
    Bitmap img(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            float* p = img.row(y) + 4 * x;
            p[0] = static_cast<float>(x) / 3;
            p[1] = static_cast<float>(y) / 3;
            p[2] = static_cast<float>((x + y) % 2);
            p[3] = 1;
        }
    const Image image = imageOf(img.view());
    const Matrix m{{10, 2, 5, 1, 12, 3, 0.02, 0.01, 1}};
    Bitmap b(64, 64);
    Canvas c(pixmapOf(b));
    c.concat(m);
    c.drawImage(image, 0, 0, {FilterMode::Linear, MipmapMode::None});
    const Matrix inv = *invert(m);
    auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, 3);
        y = std::clamp(y, 0, 3);
        return img.view().at(x, y);
    };
    int checked = 0;
    for (const auto& [dx, dy] : {std::pair{20, 20}, std::pair{12, 25}, std::pair{30, 14}, std::pair{18, 33}}) {
        SCOPED_TRACE(dx * 100 + dy);
        const Point u = inv.map({dx + 0.5, dy + 0.5});
        if (!(u.x > 0.1 && u.y > 0.1 && u.x < 3.9 && u.y < 3.9)) continue;  // keep clear of the edges
        // Bilinear by hand: texel centres at half integers.
        const double fx = u.x - 0.5, fy = u.y - 0.5;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
        const float ax = static_cast<float>(fx - x0), ay = static_cast<float>(fy - y0);
        const Float4 top = texel(x0, y0) * (1 - ax) + texel(x0 + 1, y0) * ax;
        const Float4 bottom = texel(x0, y0 + 1) * (1 - ax) + texel(x0 + 1, y0 + 1) * ax;
        expectNear(px(b, dx, dy), top * (1 - ay) + bottom * ay, 1e-4f);
        ++checked;
    }
    EXPECT_GE(checked, 3);
    // Nothing is drawn where the image does not reach.
    expectNear(px(b, 63, 0), {}, 0);
}

TEST(Canvas, MipmapsAverageMinifiedImages) {
    Bitmap checker(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) std::fill_n(checker.row(y) + 4 * x, 4, (x + y) % 2 ? 1.0f : 0.0f);
    const Image image = withMipmaps(checker.view());
    ASSERT_EQ(image.levels->size(), 6u);
    Bitmap b(8, 8);
    Canvas c(pixmapOf(b));
    c.drawImageRect(image, {0, 0, 8, 8}, {FilterMode::Linear, MipmapMode::Linear});
    expectNear(px(b, 4, 4), {0.5f, 0.5f, 0.5f, 0.5f}, 1e-4f);
}

TEST(Canvas, HalfOpacityGroupHidesOverlaps) {
    Bitmap b(30, 10);
    Canvas c(pixmapOf(b));
    Paint red;
    red.color = {1, 0, 0, 1};
    Paint half;
    half.color.a = 0.5f;
    c.saveLayer(nullptr, &half);
    c.drawRect({0, 0, 20, 10}, red);
    c.drawRect({10, 0, 30, 10}, red);
    c.restore();
    expectNear(px(b, 5, 5), {0.5f, 0, 0, 0.5f}, 1e-6f);
    expectNear(px(b, 15, 5), {0.5f, 0, 0, 0.5f}, 1e-6f);  // the overlap
    // Without the group each shape fades on its own and the overlap builds up.
    Bitmap d(30, 10);
    Canvas e(pixmapOf(d));
    red.color.a = 0.5f;
    e.drawRect({0, 0, 20, 10}, red);
    e.drawRect({10, 0, 30, 10}, red);
    expectNear(px(d, 15, 5), {0.75f, 0, 0, 0.75f}, 1e-6f);
    // A bounded layer only composites inside its bounds.
    const Rect bounds{0, 0, 5, 10};
    e.saveLayer(&bounds, nullptr);
    e.clear({0, 1, 0, 1});
    e.restore();
    expectNear(px(d, 2, 5), {0, 1, 0, 1}, 1e-6f);
    expectNear(px(d, 7, 5), {0.5f, 0, 0, 0.5f}, 1e-6f);
}

// Blend formulas written out for a few pixels.
TEST(Blend, ModesFollowTheirFormulas) {
    const Float4 s{0.4f, 0.2f, 0.1f, 0.5f}, d{0.3f, 0.6f, 0.9f, 1};
    // Unpremultiplied source (0.8, 0.4, 0.2), destination (0.3, 0.6, 0.9).
    struct Case {
        const char* label;
        Blender b;
        Float4 expected;
    };
    const Case cases[] = {
        {"src over", modeBlender(BlendMode::SrcOver), {0.55f, 0.5f, 0.55f, 1}},
        {"dst in", modeBlender(BlendMode::DstIn), d * 0.5f},
        {"dst out", modeBlender(BlendMode::DstOut), d * 0.5f},
        {"plus", modeBlender(BlendMode::Plus), {0.7f, 0.8f, 1.0f, 1.5f}},
        {"multiply", modeBlender(BlendMode::Multiply), {0.15f + 0.12f, 0.3f + 0.12f, 0.45f + 0.09f, 1}},
        {"screen", modeBlender(BlendMode::Screen), {0.15f + 0.43f, 0.3f + 0.38f, 0.45f + 0.46f, 1}},
        {"difference", modeBlender(BlendMode::Difference), {0.15f + 0.25f, 0.3f + 0.1f, 0.45f + 0.35f, 1}},
        {"darken", modeBlender(BlendMode::Darken), {0.15f + 0.15f, 0.3f + 0.2f, 0.45f + 0.1f, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        expectNear(blendPixel(k.b, s, d), k.expected, 1e-5f);
    }

    // The sRGB-encoded layer blends: Normal over opaque is the source,
    // Difference of identical colours is black, Add may pass 1 before decoding.
    const Float4 o{0.2f, 0.5f, 0.7f, 1};
    expectNear(blendPixel(gammaBlend(0), o, {0.9f, 0.1f, 0.3f, 1}), o, 1e-5f);
    expectNear(blendPixel(gammaBlend(11), o, o), {0, 0, 0, 1}, 1e-6f);
    const float e = srgbEncode(0.2f);
    expectNear(blendPixel(gammaBlend(4), {0.2f, 0.2f, 0.2f, 1}, {0.2f, 0.2f, 0.2f, 1}),
               {srgbDecode(2 * e), srgbDecode(2 * e), srgbDecode(2 * e), 1}, 1e-5f);
    // Multiply at partial alpha, by the formula.
    const Float4 sm{0.1f, 0.2f, 0.3f, 0.5f}, dm{0.4f, 0.4f, 0.4f, 0.8f};
    const Float4 got = blendPixel(gammaBlend(2), sm, dm);
    const float a = 0.5f + 0.8f - 0.4f;
    const float cs = srgbEncode(0.2f), cb = srgbEncode(0.5f);
    const float g = 0.5f * 0.2f * cs + 0.8f * 0.5f * cb + 0.4f * cb * cs;
    EXPECT_NEAR(got.w, a, 1e-6f);
    EXPECT_NEAR(got.x, srgbDecode(g / a) * a, 1e-5f);
    // Mode numbers above 15.5 and NaN pick Luminosity; below 0.5 Normal.
    EXPECT_EQ(blendPixel(gammaBlend(99), sm, dm), blendPixel(gammaBlend(16), sm, dm));
    EXPECT_EQ(blendPixel(gammaBlend(kNaNf), sm, dm), blendPixel(gammaBlend(16), sm, dm));
    EXPECT_EQ(blendPixel(gammaBlend(-3), sm, dm), blendPixel(gammaBlend(0), sm, dm));
    // Hue keeps the destination's luminosity.
    const Float4 h = blendPixel(gammaBlend(13), {1, 0, 0, 1}, {0.2f, 0.2f, 0.2f, 1});
    const float l = srgbEncode(0.2f);
    EXPECT_NEAR(0.3f * srgbEncode(h.x) + 0.59f * srgbEncode(h.y) + 0.11f * srgbEncode(h.z), l, 1e-4f);
    // Crossfade halfway, the background under, and the capped over.
    expectNear(blendPixel(gammaMix(0), o, {0.9f, 0.1f, 0.3f, 1}), {0.9f, 0.1f, 0.3f, 1}, 1e-5f);
    expectNear(blendPixel(gammaUnder(), {1, 1, 1, 1}, o), o, 1e-5f);
    const Float4 capped = blendPixel(cappedOver(), {0.5f, 0, 0, 0.5f}, {0, 0.5f, 0, 0.5f});
    EXPECT_NEAR(capped.w, 0.5f, 1e-6f);
    // Transparent inputs give transparent black, never NaN.
    EXPECT_EQ(blendPixel(gammaBlend(9), {}, {}), Float4{});
}

// Every blender there is: the modes, the sRGB-encoded layer modes, a
// crossfade, the background under and the capped over.
std::vector<Blender> everyBlender() {
    std::vector<Blender> all = {gammaMix(0.3f), gammaUnder(), cappedOver()};
    for (int m = 0; m <= static_cast<int>(BlendMode::Luminosity); ++m)
        all.push_back(modeBlender(static_cast<BlendMode>(m)));
    for (int m = 0; m <= 16; ++m) all.push_back(gammaBlend(static_cast<float>(m)));
    return all;
}

std::string nameOf(const Blender& b) {
    return ::testing::PrintToString(int(b.kind)) + "/" + ::testing::PrintToString(int(b.mode)) + "/" +
           ::testing::PrintToString(b.gammaMode);
}

TEST(Blend, FastRowsMatchTheReference) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    constexpr int kN = 257;
    std::vector<Float4> src(kN), dst(kN);
    std::vector<float> cov(kN);
    for (int i = 0; i < kN; ++i) {
        const float sa = u(rng), da = u(rng);
        src[static_cast<std::size_t>(i)] = {u(rng) * sa, u(rng) * sa, u(rng) * sa, sa};
        dst[static_cast<std::size_t>(i)] = {u(rng) * da, u(rng) * da, u(rng) * da, da};
        cov[static_cast<std::size_t>(i)] = i % 5 == 0 ? 0 : u(rng);
    }
    for (const Blender& b : everyBlender()) {
        SCOPED_TRACE(nameOf(b));
        for (const float* c : {static_cast<const float*>(nullptr), static_cast<const float*>(cov.data())}) {
            std::vector<Float4> fast = dst, ref = dst;
            blendRow(b, src.data(), fast.data(), c, kN);
            blendRowReference(b, src.data(), ref.data(), c, kN);
            for (int i = 0; i < kN; ++i)
                expectNear(fast[static_cast<std::size_t>(i)], ref[static_cast<std::size_t>(i)], 1e-5f);
        }
    }
}

// The shortcuts of the sRGB-encoded rows: opaque sources in Normal mode,
// opaque destinations under gammaUnder, one source or destination colour
// throughout, and copies and clears; mixed with rows where they do not hold.
TEST(Blend, ShortcutRowsMatchTheReference) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1);
    constexpr int kN = 200;
    struct Case {
        const char* name;
        bool opaqueSource, opaqueDestination, oneColour, oneBackdrop = false;
    };
    const Case cases[] = {{"opaque source", true, false, false},
                          {"opaque destination", false, true, false},
                          {"one colour", false, false, true},
                          {"opaque, one colour", true, true, true},
                          {"one backdrop colour", false, false, false, true},
                          {"one colour on one backdrop colour", false, false, true, true}};
    for (const Case& k : cases) {
        std::vector<Float4> src(kN), dst(kN);
        std::vector<float> cov(kN);
        const Float4 colour{0.7f, 0.2f, 0.4f, 1};
        for (int i = 0; i < kN; ++i) {
            // Every third chunk of 64 breaks the rule, to mix both paths.
            const bool keep = (i / 64) % 3 != 2;
            const float sa = k.opaqueSource && keep ? 1 : u(rng), da = k.opaqueDestination && keep ? 1 : u(rng);
            src[std::size_t(i)] = k.oneColour && keep ? colour * sa : Float4{u(rng) * sa, u(rng) * sa, u(rng) * sa, sa};
            const Float4 backdrop{0.1f, 0.5f, 0.8f, 1};
            dst[std::size_t(i)] = k.oneBackdrop && keep ? backdrop * (k.opaqueDestination ? 1.0f : 0.6f)
                                                        : Float4{u(rng) * da, u(rng) * da, u(rng) * da, da};
            cov[std::size_t(i)] = i % 7 == 0 ? 0 : (i % 3 == 0 ? 1 : u(rng));
        }
        const Blender blenders[] = {gammaBlend(0), gammaBlend(2), gammaUnder(), modeBlender(BlendMode::Src),
                                    modeBlender(BlendMode::Clear)};
        for (const Blender& b : blenders) {
            SCOPED_TRACE(::testing::Message()
                         << k.name << ", blender " << int(b.kind) << "/" << int(b.mode) << "/" << b.gammaMode);
            for (const float* c : {static_cast<const float*>(nullptr), static_cast<const float*>(cov.data())}) {
                std::vector<Float4> fast = dst, ref = dst;
                blendRow(b, src.data(), fast.data(), c, kN);
                blendRowReference(b, src.data(), ref.data(), c, kN);
                for (int i = 0; i < kN; ++i) expectNear(fast[std::size_t(i)], ref[std::size_t(i)], 1e-5f);
            }
        }
    }
}

// A long sRGB-encoded row (its chunks moved between pixels and planes
// several at a time where the processor can) gives each pixel as a row of
// that pixel alone does, bit for bit: transparent, HDR and NaN pixels and
// lengths that leave remainders included. Sources and destinations are never
// opaque, so no row takes the opaque shortcuts a lone pixel could.
TEST(Blend, LongEncodedRowsGiveEachPixelAsALonePixelDoes) {
    constexpr float kInff = std::numeric_limits<float>::infinity();
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> u(0.0f, 0.999f);
    constexpr int kN = 203;
    std::vector<Float4> src(kN), dst(kN);
    std::vector<float> cov(kN);
    for (int i = 0; i < kN; ++i) {
        const float sa = i % 13 == 0 ? 0 : u(rng), da = i % 17 == 0 ? 0 : u(rng);
        const float hdr = i % 11 == 0 ? 3.0f : 1.0f;
        src[std::size_t(i)] = {u(rng) * sa * hdr, u(rng) * sa, u(rng) * sa, sa};
        dst[std::size_t(i)] = {u(rng) * da, u(rng) * da * hdr, u(rng) * da, da};
        if (i % 29 == 0) src[std::size_t(i)].y = kNaNf;
        if (i % 31 == 0) dst[std::size_t(i)].x = kInff;
        cov[std::size_t(i)] = i % 7 == 0 ? 0 : u(rng);
    }
    const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    std::vector<Blender> blenders = {gammaMix(0.3f), gammaUnder()};
    for (int m = 0; m <= 16; ++m) blenders.push_back(gammaBlend(static_cast<float>(m)));
    for (const Blender& b : blenders) {
        SCOPED_TRACE(static_cast<int>(b.kind) * 100 + static_cast<int>(b.gammaMode));
        for (const float* c : {static_cast<const float*>(nullptr), static_cast<const float*>(cov.data())}) {
            std::vector<Float4> row = dst, lone = dst;
            blendRow(b, src.data(), row.data(), c, kN);
            for (int i = 0; i < kN; ++i)
                blendRow(b, &src[std::size_t(i)], &lone[std::size_t(i)], c ? c + i : nullptr, 1);
            for (int i = 0; i < kN; ++i) {
                const Float4 p = row[std::size_t(i)], q = lone[std::size_t(i)];
                EXPECT_TRUE(same(p.x, q.x) && same(p.y, q.y) && same(p.z, q.z) && same(p.w, q.w)) << "pixel " << i;
            }
        }
    }
    // A destination of one texel throughout but one pixel, at each place of
    // the four-pixel steps that find such chunks and in their tails.
    for (const int odd : {1, 2, 3, 60, 63, 64, 202}) {
        SCOPED_TRACE(odd);
        std::vector<Float4> one(kN, Float4{0.2f, 0.1f, 0.3f, 0.5f});
        one[std::size_t(odd)] = {0.4f, 0.2f, 0.1f, 0.9f};
        std::vector<Float4> row = one, lone = one;
        blendRow(gammaBlend(2), src.data(), row.data(), nullptr, kN);
        for (int i = 0; i < kN; ++i) blendRow(gammaBlend(2), &src[std::size_t(i)], &lone[std::size_t(i)], nullptr, 1);
        for (int i = 0; i < kN; ++i) {
            const Float4 p = row[std::size_t(i)], q = lone[std::size_t(i)];
            EXPECT_TRUE(same(p.x, q.x) && same(p.y, q.y) && same(p.z, q.z) && same(p.w, q.w)) << "pixel " << i;
        }
    }
}

// Which blenders keep the destination under a transparent source, as their
// formulas give it on a partly transparent destination.
TEST(Blend, TransparentSourcesKeepTheDestinationWhereTheFormulaSaysSo) {
    const Float4 d{0.3f, 0.1f, 0.2f, 0.6f};
    for (const Blender& b : everyBlender()) {
        SCOPED_TRACE(nameOf(b));
        const Float4 r = blendPixel(b, {}, d);
        const bool kept = std::abs(r.x - d.x) < 1e-5f && std::abs(r.y - d.y) < 1e-5f && std::abs(r.z - d.z) < 1e-5f &&
                          std::abs(r.w - d.w) < 1e-6f;
        EXPECT_EQ(keepsDestinationUnderTransparent(b), kept);
    }
}

// Rows of transparent runs (a pixel, a few, and runs across chunks and
// whole chunks) between opaque and partly transparent pixels, with no
// coverage, full, none and partial: every blender keeps the destination's
// bits where a transparent source leaves it, gives every pixel as a row of
// that pixel alone does (the plain one-pixel steps, whatever the processor),
// and stays with the reference.
TEST(Blend, TransparentRunsAreLeftAsTheyAreAndPixelsAsAlone) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(0.05f, 0.95f);
    constexpr int kN = 420;
    std::vector<Float4> src(kN), dst(kN);
    std::vector<float> cov(kN);
    for (int i = 0; i < kN; ++i) {
        const std::size_t k = std::size_t(i);
        const float da = i % 9 == 0 ? 1 : u(rng);
        dst[k] = {u(rng) * da, u(rng) * da, u(rng) * da, da};
        // Transparent: 10, 12-14, 60-129 (across chunks) and 200-399 (whole
        // chunks); opaque every fifth pixel; partial between.
        const bool clear = i == 10 || (i >= 12 && i < 15) || (i >= 60 && i < 130) || (i >= 200 && i < 400);
        const float sa = i % 5 == 0 ? 1 : u(rng);
        src[k] = clear ? Float4{} : Float4{u(rng) * sa, u(rng) * sa, u(rng) * sa, sa};
        cov[k] = i % 4 == 0 ? 1 : (i % 4 == 1 ? 0 : (i % 4 == 2 ? u(rng) : 1));
    }
    src[13] = {-0.0f, 0, -0.0f, 0};  // negative zeros are transparent too
    src[150] = {0.2f, 0.1f, 0, 0};   // light without alpha is not transparent
    src[151] = {0.2f, 0.1f, 0, 0};
    const auto same = [](const Float4& p, const Float4& q) { return std::memcmp(&p, &q, sizeof p) == 0; };
    for (const Blender& b : everyBlender()) {
        SCOPED_TRACE(nameOf(b));
        for (const float* c : {static_cast<const float*>(nullptr), static_cast<const float*>(cov.data())}) {
            SCOPED_TRACE(c ? "coverage" : "no coverage");
            std::vector<Float4> row = dst, lone = dst, ref = dst;
            blendRow(b, src.data(), row.data(), c, kN);
            blendRowReference(b, src.data(), ref.data(), c, kN);
            for (int i = 0; i < kN; ++i) {
                const std::size_t k = std::size_t(i);
                blendRow(b, &src[k], &lone[k], c ? c + i : nullptr, 1);
                EXPECT_TRUE(same(row[k], lone[k])) << "pixel " << i;
                expectNear(row[k], ref[k], 1e-5f);
                const float ck = c ? c[i] : 1.0f;
                const bool clear = src[k].x == 0 && src[k].y == 0 && src[k].z == 0 && src[k].w == 0;
                if (keepsDestinationUnderTransparent(b) && clear && (ck == 0 || ck == 1)) {
                    EXPECT_TRUE(same(row[k], dst[k])) << "pixel " << i;
                }
            }
        }
    }
}

// One pixel that needs no curves among pixels that all do, at each place of
// a chunk and past it: it ends as it would alone, wherever it stands.
TEST(Blend, ALoneSettledPixelIsFoundAnywhereInItsChunk) {
    constexpr int kN = 80;
    const Float4 partial{0.2f, 0.3f, 0.1f, 0.5f}, backdrop{0.1f, 0.2f, 0.3f, 0.6f};
    struct Case {
        const char* name;
        Blender blender;
        Float4 src, dst;
        float coverage;
    };
    const Case cases[] = {{"transparent source", gammaBlend(2), {}, backdrop, 1},
                          {"no coverage", gammaBlend(2), partial, backdrop, 0},
                          {"opaque source in Normal", gammaBlend(0), {0.5f, 0.4f, 0.3f, 1}, backdrop, 1},
                          {"opaque destination under", gammaUnder(), partial, {0.1f, 0.2f, 0.3f, 1}, 1}};
    for (const Case& c : cases) {
        for (const bool withCoverage : {false, true}) {
            if (c.coverage == 0 && !withCoverage) continue;
            for (int at = 0; at < kN; ++at) {
                SCOPED_TRACE(::testing::Message() << c.name << " at " << at << (withCoverage ? ", coverage" : ""));
                std::vector<Float4> src(kN, partial), dst(kN, backdrop);
                std::vector<float> cov(kN, 0.7f);
                src[std::size_t(at)] = c.src;
                dst[std::size_t(at)] = c.dst;
                cov[std::size_t(at)] = c.coverage;
                Float4 lone = c.dst;
                blendRow(c.blender, &src[std::size_t(at)], &lone, withCoverage ? &cov[std::size_t(at)] : nullptr, 1);
                blendRow(c.blender, src.data(), dst.data(), withCoverage ? cov.data() : nullptr, kN);
                EXPECT_EQ(std::memcmp(&dst[std::size_t(at)], &lone, sizeof lone), 0);
            }
        }
    }
}

TEST(Blend, TransferTablesStayNearTheExactCurves) {
    constexpr float kBound = 3e-6f;
    std::vector<float> xs = {-1, -0.0f, 0, 0.0031308f, 0.04045f, 1, 2, std::nextafter(2.0f, 0.0f), 5, 1e30f};
    // Evenly over the tables and through the steep small values.
    for (int k = 0; k <= 1 << 16; ++k) xs.push_back(2.5f * static_cast<float>(k) / (1 << 16));
    for (float x = 1e-6f; x < 0.05f; x *= 1.001f) xs.push_back(x);
    float worstEncode = 0, worstDecode = 0;
    for (const float x : xs) {
        worstEncode = std::max(worstEncode, std::abs(srgbEncodeByTable(x) - srgbEncode(x)));
        worstDecode = std::max(worstDecode, std::abs(srgbDecodeByTable(x) - srgbDecode(x)));
    }
    EXPECT_LE(worstEncode, kBound);
    EXPECT_LE(worstDecode, kBound);
    constexpr float kInff = std::numeric_limits<float>::infinity();
    for (const float x : {kNaNf, kInff, -kInff}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(std::isnan(srgbEncodeByTable(x)), std::isnan(srgbEncode(x)));
        EXPECT_EQ(std::isnan(srgbDecodeByTable(x)), std::isnan(srgbDecode(x)));
        if (!std::isnan(x)) {
            EXPECT_EQ(srgbEncodeByTable(x), srgbEncode(x));
            EXPECT_EQ(srgbDecodeByTable(x), srgbDecode(x));
        }
    }
}

// The runs (eight at a time where the processor can) give every value as
// the one-value forms do, bit for bit: feet, tables, their ends, HDR,
// infinities and NaN, mixed within an eight and in the remainder.
TEST(Blend, TransferRunsMatchTheOneValueForms) {
    constexpr float kInff = std::numeric_limits<float>::infinity();
    const float specials[] = {-1,
                              -0.0f,
                              0,
                              1e-30f,
                              0.0031308f,
                              0.04045f,
                              std::nextafter(0.04045f, 0.0f),
                              1,
                              2,
                              std::nextafter(2.0f, 0.0f),
                              5,
                              kInff,
                              -kInff,
                              kNaNf};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> spread(0, 2);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(specials) - 1);
    std::vector<float> xs;
    for (int k = 0; k < 4099; ++k) {
        const float v = spread(rng);
        // Squares fill the small values; a stray special every so often.
        xs.push_back(k % 11 == 0 ? specials[pick(rng)] : (k % 2 ? v * v * v : v));
    }
    const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    for (const bool encode : {true, false}) {
        SCOPED_TRACE(encode ? "encode" : "decode");
        std::vector<float> run = xs;
        (encode ? static_cast<void (*)(float*, int)>(srgbEncodeByTable)
                : static_cast<void (*)(float*, int)>(srgbDecodeByTable))(run.data(), static_cast<int>(run.size()));
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const float want = encode ? srgbEncodeByTable(xs[i]) : srgbDecodeByTable(xs[i]);
            ASSERT_TRUE(same(run[i], want) || (std::isnan(run[i]) && std::isnan(want))) << i << ": " << xs[i];
        }
    }
}

// The fast sRGB-encoded rows against the reference as a display shows them:
// premultiplied sRGB within half an 8-bit code, on ordinary, HDR, transparent
// and broken pixels.
TEST(Blend, SrgbEncodedRowsStayWithinHalfACodeOnDisplay) {
    constexpr float kInff = std::numeric_limits<float>::infinity();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<Float4> src, dst;
    std::vector<float> cov;
    const Float4 odd[] = {{},
                          {0.2f, 0.1f, 0, 0},
                          {kNaNf, 0.2f, 0.1f, 0.5f},
                          {kInff, 0, 0, 1},
                          {0.1f, 0.1f, 0.1f, kNaNf},
                          {3, 0.5f, 8, 1},
                          {-0.2f, 0.3f, 0.1f, 0.5f},
                          {1, 1, 1, 1},
                          {0.001f, 0.002f, 0.0001f, 0.01f}};
    for (const Float4& a : odd)
        for (const Float4& b : odd) {
            src.push_back(a);
            dst.push_back(b);
            cov.push_back(u(rng));
        }
    for (int i = 0; i < 2000; ++i) {
        const float sa = u(rng), da = u(rng), hdr = i % 7 == 0 ? 4.0f : 1.0f;
        src.push_back({u(rng) * sa * hdr, u(rng) * sa, u(rng) * sa, sa});
        dst.push_back({u(rng) * da, u(rng) * da * hdr, u(rng) * da, da});
        cov.push_back(i % 3 == 0 ? 1.0f : u(rng));
    }
    const int n = static_cast<int>(src.size());
    auto display = [](float c, float a) { return a > 0 ? srgbEncode(c / a) * a : 0.0f; };
    std::vector<Blender> blenders = {gammaMix(0.3f), gammaMix(1), gammaUnder()};
    for (int m = 0; m <= 16; ++m) blenders.push_back(gammaBlend(static_cast<float>(m)));
    for (const Blender& b : blenders) {
        SCOPED_TRACE(static_cast<int>(b.kind) * 100 + static_cast<int>(b.gammaMode));
        std::vector<Float4> fast = dst, ref = dst;
        blendRow(b, src.data(), fast.data(), cov.data(), n);
        blendRowReference(b, src.data(), ref.data(), cov.data(), n);
        for (int i = 0; i < n; ++i) {
            const Float4 f = fast[static_cast<std::size_t>(i)], r = ref[static_cast<std::size_t>(i)];
            const float fc[] = {f.x, f.y, f.z, f.w}, rc[] = {r.x, r.y, r.z, r.w};
            // Pixels the fast rows settle without the curves, broken ones
            // included, where the reference can give NaN or transparent
            // black (infinity minus infinity, a NaN alpha): an opaque
            // destination under gammaUnder is left as it is, an opaque
            // source in Normal mode is mixed in by coverage as it is.
            const Float4 d = dst[static_cast<std::size_t>(i)], s = src[static_cast<std::size_t>(i)];
            const float k = cov[static_cast<std::size_t>(i)];
            if (b.kind == Blender::Kind::GammaUnder && d.w == 1) {
                EXPECT_EQ(std::memcmp(&f, &d, sizeof f), 0) << "pixel " << i;
                continue;
            }
            if (b.kind == Blender::Kind::Gamma && b.gammaMode == 0 && s.w == 1) {
                const Float4 mixed = k == 1 ? s : d + (s - d) * k;
                EXPECT_EQ(std::memcmp(&f, &mixed, sizeof f), 0) << "pixel " << i;
                continue;
            }
            for (int c = 0; c < 4; ++c) {
                SCOPED_TRACE(i * 10 + c);
                if (!std::isfinite(rc[c]) || !std::isfinite(rc[3])) {
                    EXPECT_EQ(std::isnan(fc[c]), std::isnan(rc[c]));
                    if (!std::isnan(rc[c])) { EXPECT_EQ(fc[c], rc[c]); }
                } else if (c == 3) {
                    EXPECT_EQ(fc[3], rc[3]);
                } else {
                    EXPECT_NEAR(display(fc[c], fc[3]), display(rc[c], rc[3]), 0.5f / 255);
                }
            }
        }
    }
}

// Layer pictures are cleared only where drawing reaches them, yet a layer
// reused after a larger one shows none of the earlier texels, whatever the
// blender: destination-in clears what the layer leaves transparent.
TEST(Canvas, LayersShowOnlyWhatWasDrawnIntoThem) {
    const Blender blenders[] = {gammaBlend(0), gammaBlend(2), modeBlender(BlendMode::SrcOver),
                                modeBlender(BlendMode::DstIn), modeBlender(BlendMode::DstOut)};
    for (const Blender& b : blenders) {
        SCOPED_TRACE(::testing::Message() << int(b.kind) << "/" << int(b.mode) << "/" << b.gammaMode);
        Bitmap out[2] = {Bitmap(48, 32), Bitmap(48, 32)};
        for (const bool reference : {false, true}) {
            Canvas c(pixmapOf(out[reference]), {reference});
            Paint back;
            back.color = {0.2f, 0.5f, 0.8f, 1};
            c.drawPaint(back);
            // A full layer first, faded, so that the next layers reuse its
            // picture and stale texels would show.
            Paint big, faded;
            big.color = {0, 1, 0, 1};
            faded.color.a = 0.3f;
            c.saveLayer(nullptr, &faded);
            c.drawRect({0, 0, 48, 32}, big);
            c.restore();
            Paint group;
            group.color.a = 0.7f;
            group.blender = b;
            c.saveLayer(nullptr, &group);
            Paint small;
            small.color = {0.9f, 0.1f, 0.3f, 0.8f};
            c.drawRect({3.5, 4.25, 12, 10}, small);
            c.drawRect({30, 20, 44.5, 27}, small);  // the drawn part grows to hold both
            c.saveLayer(nullptr, nullptr);          // nested: composites into the layer below
            c.drawRect({20, 2, 26, 30}, small);
            c.restore();
            c.restore();
        }
        float worst = 0;
        for (std::size_t i = 0; i < out[0].pixels.size(); ++i)
            worst = std::max(worst, std::abs(out[0].pixels[i] - out[1].pixels[i]));
        EXPECT_LT(worst, 1e-5f);
        // Outside every drawn rectangle, and inside the first small one.
        const Float4 under{0.2f * 0.7f, 0.3f + 0.5f * 0.7f, 0.8f * 0.7f, 1};
        const bool in = b.kind == Blender::Kind::Mode && b.mode == BlendMode::DstIn;
        expectNear(px(out[0], 1, 30), in ? Float4{} : under, 1e-5f);
        if (b.kind == Blender::Kind::Gamma)
            expectNear(px(out[0], 8, 7), blendPixel(b, premultiply({0.9f, 0.1f, 0.3f, 0.56f}), under), 1e-5f);
    }
}

std::atomic<int> blendedPixels{0};

// A layer saved inside a bounded group reaches no further than the group,
// which bounds what it could ever show: a matte's destination-in layer is
// cleared and blended over the group's pixels alone, and the picture stays
// as the whole layer would give it.
TEST(Canvas, LayersWithinABoundedGroupAreNoLargerThanIt) {
    Bitmap out(64, 48);
    Canvas c(pixmapOf(out));
    Paint back;
    back.color = {0.2f, 0.5f, 0.8f, 1};
    c.drawPaint(back);
    Paint group;
    group.blender = gammaBlend(0);
    const Rect bounds{10, 8, 30, 20};
    c.saveLayer(&bounds, &group);
    Paint fill;
    fill.color = {0.9f, 0.4f, 0.1f, 1};
    c.drawPaint(fill);
    Paint in;
    in.blender = modeBlender(BlendMode::DstIn);
    c.saveLayer(nullptr, &in);
    Paint counted;
    auto count = std::make_shared<PixelBlender>();
    count->fn = [](const PixelPass&, Point, Float4 src, Float4) {
        blendedPixels.fetch_add(1, std::memory_order_relaxed);
        return src;
    };
    counted.pixelBlender = count;
    c.drawRect({0, 0, 20, 48}, counted);  // the matte: opaque left of x = 20
    EXPECT_EQ(blendedPixels.load(), 10 * 12);
    c.restore();
    c.restore();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            const bool shown = x >= 10 && x < 20 && y >= 8 && y < 20;
            expectNear(px(out, x, y), shown ? premultiply(fill.color) : premultiply(back.color), 1e-5f);
        }
}

TEST(Canvas, ALaterCanvasTakesUpALayerPictureWithoutItsTexels) {
    releaseSpareLayers(0);
    {
        // Leaves a full layer picture of opaque green behind.
        Bitmap first(64, 48);
        Canvas c(pixmapOf(first));
        Paint green;
        green.color = {0, 1, 0, 1};
        c.saveLayer(nullptr, nullptr);
        c.drawRect({0, 0, 64, 48}, green);
        c.restore();
    }
    for (const Blender& b : {gammaBlend(0), modeBlender(BlendMode::SrcOver), modeBlender(BlendMode::DstIn)}) {
        SCOPED_TRACE(::testing::Message() << int(b.kind) << "/" << int(b.mode));
        Bitmap out(40, 30);
        {
            Canvas c(pixmapOf(out));
            Paint back;
            back.color = {0.2f, 0.5f, 0.8f, 1};
            c.drawPaint(back);
            Paint group;
            group.blender = b;
            c.saveLayer(nullptr, &group);
            Paint small;
            small.color = {0.9f, 0.1f, 0.3f, 1};
            c.drawRect({4, 4, 10, 10}, small);
            c.restore();
        }
        const bool in = b.kind == Blender::Kind::Mode && b.mode == BlendMode::DstIn;
        expectNear(px(out, 20, 20), in ? Float4{} : Float4{0.2f, 0.5f, 0.8f, 1}, 1e-6f);
        expectNear(px(out, 6, 6), in ? Float4{0.2f, 0.5f, 0.8f, 1} : Float4{0.9f, 0.1f, 0.3f, 1}, 1e-6f);
    }
    EXPECT_EQ(releaseSpareLayers(3600), 0u) << "left just now";
    EXPECT_GT(releaseSpareLayers(0), 0u);
    EXPECT_EQ(releaseSpareLayers(0), 0u);
}

TEST(Canvas, FastPathsMatchTheReferenceLoops) {
    const Bitmap picture = testing::sceneImage();
    const Image image = withMipmaps(picture.view());
    Bitmap fast(testing::kSceneWidth, testing::kSceneHeight), ref(testing::kSceneWidth, testing::kSceneHeight);
    {
        Canvas c(pixmapOf(fast));
        testing::drawScene(c, image);
    }
    {
        Canvas c(pixmapOf(ref), {true});
        testing::drawScene(c, image);
    }
    float worst = 0;
    for (std::size_t i = 0; i < fast.pixels.size(); ++i)
        worst = std::max(worst, std::abs(fast.pixels[i] - ref.pixels[i]));
    EXPECT_LT(worst, 1e-4f);
    EXPECT_TRUE(allFinite(fast));
}

// A clear larger than the caches (its texels streamed to memory) sets every
// texel of the clip to the colour's bits and leaves the rest alone, with the
// clip at odd columns and rows of odd lengths.
TEST(Canvas, LargeClearsSetEveryTexelOfTheClip) {
    constexpr int kW = 1101, kH = 640;  // 11 MB of texels
    Bitmap b(kW, kH);
    std::fill(b.pixels.begin(), b.pixels.end(), 9.0f);
    Canvas c(pixmapOf(b));
    c.clipRect({3, 5, 1098, 639}, ClipOp::Intersect, false);
    c.clear({0.25f, 0.5f, 1, 0.5f});
    const Float4 inside = premultiply({0.25f, 0.5f, 1, 0.5f}), outside{9, 9, 9, 9};
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool in = x >= 3 && x < 1098 && y >= 5 && y < 639;
            if (std::memcmp(&b.pixels[(static_cast<std::size_t>(y) * kW + x) * 4], in ? &inside : &outside,
                            sizeof(Float4)) != 0)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// A source faded by its coverage (a layer drawn in one piece) blends each
// pixel as that pixel's source times its coverage does alone: rows of odd
// length, every chunk covered, edges of fractional coverage.
TEST(Canvas, CoverageFadedSourcesBlendAsTheirScaledTexels) {
    constexpr int kW = 131, kH = 40;
    const Rect shape{0.5, 0.25, 130.5, 39.75};
    // The coverage, as white drawn over transparent leaves it in alpha.
    Bitmap coverage(kW, kH);
    {
        Canvas c(pixmapOf(coverage));
        Paint white;
        c.drawRect(shape, white);
    }
    Bitmap drawn(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* p = drawn.row(y) + 4 * x;
            const Float4 d{0.8f * x / kW, 0.4f, 0.8f * y / kH, 0.8f};
            std::memcpy(p, &d, sizeof d);
        }
    const Bitmap before = drawn;
    Paint faded;
    faded.color = {0.9f, 0.4f, 0.2f, 0.7f};
    faded.blender = gammaBlend(2);  // Multiply
    faded.coverageAsAlpha = true;
    {
        Canvas c(pixmapOf(drawn));
        c.drawRect(shape, faded);
    }
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float cov = px(coverage, x, y).w;
            const Float4 s = premultiply(faded.color) * cov;
            Float4 expected = px(before, x, y);
            blendRow(faded.blender, &s, &expected, nullptr, 1);
            const Float4 got = px(drawn, x, y);
            if (std::memcmp(&got, &expected, sizeof got) != 0) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(px(coverage, 0, 10).w, 1.0f);  // the edges are partly covered
    EXPECT_GT(px(coverage, 0, 10).w, 0.0f);
}

TEST(Canvas, BlurSpreadsCoverageAndMatchesTheReference) {
    std::vector<float> a(37 * 23), scratch;
    std::mt19937 rng(3);
    for (float& v : a) v = std::uniform_real_distribution<float>(0, 1)(rng);
    std::vector<float> b = a;
    gaussianBlur(a.data(), 37, 23, 2.5, scratch);
    gaussianBlurReference(b.data(), 37, 23, 2.5);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5f);
    // A blurred square keeps its total coverage and softens its edge.
    Bitmap img(60, 60);
    Canvas c(pixmapOf(img));
    Paint p;
    p.blurSigma = 2;  // doubled by the matrix
    c.scale(2, 2);
    c.drawRect({10, 10, 20, 20}, p);
    EXPECT_NEAR(alphaSum(img), 400, 1);
    // Half a pixel inside the edge of a blur of sigma 4.
    EXPECT_NEAR(px(img, 20, 30).w, 0.5 * (1 + std::erf(0.5 / (4 * std::sqrt(2.0)))), 0.01);
    EXPECT_GT(px(img, 16, 30).w, 0.01f);
}

// Mask blurs of any width: a rectangle blurred by a Gaussian covers each
// pixel by the product of two differences of erf along its axes, also where
// the rectangle and its blur reach far beyond the picture and the mask is
// drawn reduced; fills, strokes and hairlines alike.
TEST(Canvas, WideMaskBlursFollowTheGaussianOfTheShape) {
    const auto exact = [](double a, double b, double at, double sigma) {
        const double k = 1 / (sigma * std::numbers::sqrt2);
        return 0.5 * (std::erf((b - at) * k) - std::erf((a - at) * k));
    };
    struct Case {
        double sigma;
        Rect rect;
    };
    for (const Case& c : {Case{100, {-150, -400, 40, 600}}, Case{300, {-900, -5000, 70, 5000}},
                          Case{2000, {-9000, -9000, 50, 9000}}, Case{5000, {20, -30000, 30000, 40}}}) {
        SCOPED_TRACE(c.sigma);
        for (const bool reference : {false, true}) {
            if (reference && c.sigma > 100) continue;  // the direct convolution is too slow to wait for
            Bitmap img(96, 64);
            Canvas canvas(pixmapOf(img), {reference});
            Paint p;
            p.blurSigma = c.sigma / 2;
            canvas.scale(2, 2);
            canvas.drawRect({c.rect.left / 2, c.rect.top / 2, c.rect.right / 2, c.rect.bottom / 2}, p);
            double worst = 0;
            for (int y = 0; y < 64; y += 7) {
                for (int x = 0; x < 96; x += 5) {
                    const double want = exact(c.rect.left, c.rect.right, x + 0.5, c.sigma) *
                                        exact(c.rect.top, c.rect.bottom, y + 0.5, c.sigma);
                    worst = std::max(worst, std::abs(px(img, x, y).w - want) / std::max(want, 0.05));
                }
            }
            EXPECT_LT(worst, 0.02) << (reference ? "reference" : "fast");
        }
    }
    // A stroke and a hairline spread their ink as a line of their width does.
    for (const float width : {0.0f, 6.0f}) {
        SCOPED_TRACE(width);
        Bitmap img(96, 64);
        Canvas canvas(pixmapOf(img));
        Paint p;
        p.style = PaintStyle::Stroke;
        p.stroke.width = width;
        p.blurSigma = 600;
        Path line;
        line.moveTo(48.5, -20000);
        line.lineTo(48.5, 20000);
        canvas.drawPath(line, p);
        const double ink = std::max(width, 1.0f) / (600 * std::sqrt(2 * std::numbers::pi));
        EXPECT_NEAR(px(img, 48, 32).w, ink, ink * 0.05);
        EXPECT_NEAR(px(img, 10, 32).w, ink * std::exp(-38.0 * 38.0 / (2 * 600.0 * 600.0)), ink * 0.05);
    }
}

TEST(Canvas, ImageFiltersBlurThenFilterWhatAPaintDraws) {
    // A bright square drawn with a wide blur and a colour matrix that doubles
    // red, against the same square drawn sharp, blurred by hand and filtered.
    ColorMatrix doubleRed;
    doubleRed.m[0] = 2;
    doubleRed.clamp = false;
    auto filter = std::make_shared<ImageFilter>();
    filter->sigmaX = 48;  // 96 device pixels under the scale below
    filter->sigmaY = 24;
    filter->colorFilter = matrixFilter(doubleRed);
    Paint p;
    p.color = {0.4f, 0.2f, 0.1f, 1};
    p.imageFilter = filter;
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference" : "fast");
        Bitmap drawn(160, 120), sharp(160, 120), want(160, 120);
        {
            Canvas c(pixmapOf(drawn), {reference});
            c.scale(2, 2);
            c.drawRect({35, 25, 45, 35}, p);
        }
        {
            Canvas c(pixmapOf(sharp));
            Paint plain;
            plain.color = p.color;
            c.drawRect({70, 50, 90, 70}, plain);
        }
        blurPictureReference(sharp.view(), want.pixels.data(), 160 * 4, 96, 48);
        float worst = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                const Float4 w = filterPixel(*filter->colorFilter, want.view().at(x, y));
                const Float4 d = drawn.view().at(x, y);
                worst = std::max({worst, std::abs(w.x - d.x), std::abs(w.y - d.y), std::abs(w.w - d.w)});
            }
        EXPECT_LT(worst, 1e-3f);
        EXPECT_GT(drawn.view().at(0, 60).w, 0.0f);  // the blur reaches the picture's edge
    }
}

TEST(Canvas, FilteredLayersTakeInWhatLiesWithinTheBlurOfTheClip) {
    Bitmap b(64, 16);
    Canvas c(pixmapOf(b));
    c.clipRect({0, 0, 32, 16});
    auto filter = std::make_shared<ImageFilter>();
    filter->sigmaX = filter->sigmaY = 4;
    Paint layer;
    layer.imageFilter = filter;
    c.saveLayer(nullptr, &layer);
    Paint white;
    white.color = {1, 1, 1, 1};
    c.drawRect({34, 0, 64, 16}, white);  // outside the clip, within the blur's reach
    c.restore();
    EXPECT_GT(b.view().at(31, 8).w, 0.2f);
    EXPECT_EQ(b.view().at(33, 8).w, 0.0f);  // the clip still holds for the result

    // A wide blur takes in what lies far beyond the clip: here everything
    // from 2.2 sigma away, which reaches the clip at Phi(-2.2) = 0.014.
    Bitmap wide(2000, 4);
    Canvas w(pixmapOf(wide));
    w.clipRect({0, 0, 16, 4});
    filter->sigmaX = 400;
    filter->sigmaY = 0;
    w.saveLayer(nullptr, &layer);
    w.drawRect({900, 0, 2000, 4}, white);
    w.restore();
    EXPECT_NEAR(wide.view().at(8, 2).w, 0.5 * std::erfc(891.5 / (400 * std::numbers::sqrt2)), 0.002);
}

TEST(Canvas, VertexColoursInterpolateAndShareEdges) {
    Bitmap b(40, 40);
    Canvas c(pixmapOf(b));
    Vertices v;
    v.positions = {{0, 0}, {40, 0}, {40, 40}, {0, 40}};
    v.colors = {{1, 0, 0, 0.5f}, {1, 0, 0, 0.5f}, {0, 0, 1, 0.5f}, {0, 0, 1, 0.5f}};
    v.indices = {0, 1, 2, 0, 2, 3};
    c.drawVertices(v, Paint{});
    // Every pixel is drawn exactly once: alpha 0.5 everywhere, the diagonal too.
    for (int i = 0; i < 40; ++i) EXPECT_NEAR(px(b, i, i).w, 0.5f, 1e-6f);
    const float t = 20.5f / 40;
    expectNear(px(b, 10, 20), {(1 - t) * 0.5f, 0, t * 0.5f, 0.5f}, 1e-5f);
    // Bad indices and mismatched colours draw nothing.
    Bitmap e(10, 10);
    Canvas d(pixmapOf(e));
    v.indices = {0, 1, 99};
    d.drawVertices(v, Paint{});
    v.colors.pop_back();
    v.indices = {0, 1, 2};
    d.drawVertices(v, Paint{});
    EXPECT_EQ(alphaSum(e), 0);
}

TEST(Canvas, BrokenInputsDrawNothingAndNeverCrash) {
    Bitmap b(50, 50);
    Canvas c(pixmapOf(b));
    Paint p;
    Path nanPath;
    nanPath.moveTo(0, 0);
    nanPath.lineTo(kCanvasNaN, 10);
    nanPath.lineTo(10, 10);
    c.drawPath(nanPath, p);
    Path huge;
    huge.addRect({-1e12, -1e12, 1e12, 1e12});
    huge.addCircle({1e15, 0}, 1e14);
    p.color = {0.5f, kNaNf, 1, 1};
    c.drawPath(huge, p);  // covers everything; the NaN channel counts as 0
    expectNear(px(b, 25, 25), {0.5f, 0, 1, 1}, 1e-6f);
    p.style = PaintStyle::Stroke;
    p.stroke.width = kCanvasNaN;
    c.drawPath(huge, p);
    p.stroke = {1e9, Cap::Round, Join::Round, kCanvasInf};
    c.drawPath(huge, p);
    p.stroke = {2, Cap::Butt, Join::Miter, 4};
    p.dashIntervals = {1e-12, 1e-12};
    c.drawPath(huge, p);
    p.style = PaintStyle::Fill;
    p.dashIntervals.clear();
    p.blurSigma = kCanvasInf;
    c.drawRect({1, 1, 5, 5}, p);
    p.blurSigma = kCanvasNaN;
    c.drawRect({1, 1, 5, 5}, p);
    p.blurSigma = 1e6;  // limited, not a hang
    c.drawRect({1, 1, 5, 5}, p);
    c.save();
    c.concat(Matrix{{kCanvasNaN, 0, 0, 0, 1, 0, 0, 0, 1}});
    c.drawRect({0, 0, 10, 10}, p);
    c.clipRect({0, 0, 10, 10});
    c.restore();
    c.save();
    c.concat(Matrix{{0, 0, 0, 0, 0, 0, 0, 0, 1}});  // singular
    Paint g;
    g.shader = shaderOf({LinearGradient{{0, 0}, {0, 0}}, {{1, 0, 0, 1}}, {}, TileMode::Clamp});
    c.drawRect({0, 0, 10, 10}, g);
    Bitmap img(2, 2);
    c.drawImage(imageOf(img.view()), 0, 0, {});
    c.restore();
    c.save();
    c.concat(Matrix{{1, 0, 0, 0, 1, 0, -0.1, 0, 1}});  // most of the plane behind the eye
    g.shader = shaderOf({RadialGradient{{0, 0}, 0}, {{1, 0, 0, 1}, {0, 1, 0, 1}}, {kNaNf, kNaNf}, TileMode::Repeat});
    c.drawRect({-100, -100, 100, 100}, g);
    c.drawImageRect(imageOf(img.view()), {-100, -100, 100, 100}, {FilterMode::Linear, MipmapMode::Linear});
    Vertices v{{{0, 0}, {100, 0}, {0, 100}}, {{kNaNf, 1, 1, 1}, {1, 1, 1, kNaNf}, {1, 1, 1, 1}}, {}};
    c.drawVertices(v, p);
    c.restore();
    c.restore();  // more restores than saves are ignored
    EXPECT_TRUE(allFinite(b));
    // A canvas over nothing draws nothing.
    Canvas none(Pixmap{});
    none.drawRect({0, 0, 10, 10}, p);
    none.saveLayer(nullptr, nullptr);
    none.drawPaint(p);
    none.restore();
}

TEST(Canvas, DrawsIntoWorkTextures) {
    std::string error;
    auto context = gpu::Context::create(nullptr, &error);
    ASSERT_TRUE(context) << error;
    const gpu::Texture t = gpu::createWorkTexture(*context, 16, 8, "canvas target");
    ASSERT_TRUE(t);
    Canvas c(pixmapOf(t));
    Paint p;
    p.color = {0.25f, 0.5f, 1, 1};
    c.drawRect({4, 0, 8, 8}, p);
    EXPECT_EQ(t.load(5, 3), (gpu::Float4{0.25f, 0.5f, 1, 1}));
    EXPECT_EQ(t.load(1, 3), gpu::Float4{});
    // The texture reads back as an image.
    EXPECT_EQ(viewOf(t).at(6, 2), (Float4{0.25f, 0.5f, 1, 1}));
}

}  // namespace
}  // namespace oxle::canvas
