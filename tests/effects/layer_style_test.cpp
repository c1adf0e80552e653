/*
 * Checks the stroke, background box, drop shadow and layer glow styles, together with the alpha
 * blur they build on. Some tests render a whole effect from a scene effect made by styleEffect and
 * look at the texels; others run single kernels and compare them with plain loops written out in
 * the test. Kernels are found by name and are registered when an effect is made, so a kernel test
 * first makes an effect and holds on to it. Where two routes must do the same arithmetic the
 * comparison is exact; a tolerance is used where the reference is computed another way. Textures
 * are premultiplied, and texel centres lie at half coordinates.
 */
#include "effects/layer_style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "effects/background_box.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/display_convert.h"
#include "effects/drop_shadow.h"
#include "effects/kernels/lanes.h"
#include "effects/layer_glow.h"
#include "effects/prelude.h"
#include "effects/stroke.h"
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
using LayerStyleParams = testing::StyleParams;

// Infinity and NaN are passed in as parameter values, to check that sizes derived from them still
// come out finite and usable.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLayerStyleNaN = std::numeric_limits<double>::quiet_NaN();

// An anti-aliased disc of radius r around (cx, cy), opaque orange inside.
gpu::Texture disc(int w, int h, float cx, float cy, float r) {
    return testing::filledTexture(w, h, [=](int x, int y) {
        // Alpha falls over one texel across the edge: a centre exactly on the radius gets 0.5, one
        // half a texel further in gets 1, and one half a texel further out gets 0.
        const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
        const float a = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
        return Float4{0.9f, 0.4f, 0.1f, 1} * a;
    });
}

bool allTransparent(const Texels& t) {
    // Compares whole texels with zero, so colour left behind under a zero alpha fails as well.
    return std::all_of(t.px.begin(), t.px.end(), [](const Float4& p) { return p == Float4{}; });
}

// The centroid of the texels' alpha.
std::array<double, 2> alphaCentroid(const Texels& t) {
    double sx = 0, sy = 0, s = 0;
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) {
            // Weights texel centres by alpha, so the strength of a shadow does not move the
            // result. The picture needs some alpha: with none, the final division is 0 / 0 and
            // gives NaN.
            const double a = t.at(x, y).w;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            s += a;
        }
    return {sx / s, sy / s};
}

// --- The base -------------------------------------------------------------

TEST(LayerStyle, PaddingIsTheReachInTexelsPlusTwo) {
    gpu::Context& ctx = testContext();
    const auto stroke = makeStroke(ctx);
    const auto glow = makeLayerGlow(ctx);
    struct Case {
        const char* label;
        const Effect& fx;
        LayerStyleParams params;
        double scale;
        double reach;
        int padding;
    };
    // The reach is in layer pixels and the padding is ceil(reach * scale) + 2 texels. An outside
    // stroke reaches its size plus 2, so 4 gives 6, and at scale 2.5 that is 15 + 2 = 17. A
    // centred stroke counts half its size: 5 / 2 + 2 = 4.5, rounded up to 5, plus 2 is 7. A glow
    // reaches 31.5 pixels per unit of size, with the size held to 100: 31.5 * 100 = 3150.
    const Case cases[] = {
        {"outside", *stroke, {{"stroke.size", 4.0}}, 1, 6, 8},
        {"outside at 2.5", *stroke, {{"stroke.size", 4.0}}, 2.5, 6, 17},
        {"center", *stroke, {{"stroke.size", 5.0}, {"stroke.position", std::int64_t{1}}}, 1, 4.5, 7},
        {"inside", *stroke, {{"stroke.size", 9.0}, {"stroke.position", std::int64_t{2}}}, 1, 0, 2},
        {"position past the menu", *stroke, {{"stroke.size", 3.0}, {"stroke.position", std::int64_t{7}}}, 1, 0, 2},
        {"negative size", *stroke, {{"stroke.size", -3.0}}, 1, 2, 4},
        {"not a number", *stroke, {{"stroke.size", kLayerStyleNaN}}, 1, 2, 4},
        {"outer glow", *glow, {{"layerGlow.size", 2.0}}, 1, 63, 65},
        {"glow above 100", *glow, {{"layerGlow.size", 250.0}}, 1, 3150, 3152},
        {"inner glow", *glow, {{"layerGlow.size", 2.0}, {"layerGlow.type", std::int64_t{1}}}, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const core::SceneEffect e = styleEffect("", c.params, 10, 10, 0);
        EXPECT_DOUBLE_EQ(c.fx.styleReach(e), c.reach);
        // The scale goes to padding alone; styleReach knows nothing of the texture's resolution.
        EXPECT_EQ(c.fx.padding(e, c.scale), c.padding);
    }
    // An endless width asks for a large padding, not an overflow.
    const core::SceneEffect endless = styleEffect("", {{"stroke.size", kInf}}, 10, 10, 0);
    EXPECT_GT(stroke->padding(endless, 1), 1 << 20);
}

// The two passes of "style-alpha-blur" against a plain loop over the
// prelude's bilinear read: inversion and the read offset act in the first
// pass, rows are clamped in the second.
TEST(LayerStyle, AlphaBlurMatchesAPlainLoop) {
    gpu::Context& ctx = testContext();
    const auto keep = makeDropShadow(ctx);  // registers the kernel
    constexpr int kW = 37, kH = 29;
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        const float a = float((x * 7 + y * 3) % 11) / 10;
        return Float4{0.3f * a, 0.1f * a, 0.2f * a, a};
    });
    const gpu::Texture mid = gpu::createWorkTexture(ctx, kW, kH, "mid");
    const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
    struct Case {
        float sigma;
        int invert;
        float offX, offY;
    };
    // Sigma 0 isolates the bilinear read and the inversion from the blur. The offset of 40 is
    // wider than the 37 texel row, so the layer shows up just where the blur's reach of 18 brings
    // it back in.
    for (const Case& c : {Case{0, 0, 0, 0}, Case{0, 1, 2.25f, -1.5f}, Case{1.7f, 0, 0, 0}, Case{2.4f, 1, -3.6f, 0.3f},
                          Case{6, 0, 40, 0}, Case{0.4f, 0, 5, 7}}) {
        SCOPED_TRACE(::testing::Message()
                     << "sigma " << c.sigma << " invert " << c.invert << " offset " << c.offX << ", " << c.offY);
        std::vector<float> weights;
        // The weights must be made for the same sigma as the records, since both passes read them
        // from this buffer.
        Style::blurWeights(c.sigma, weights);
        const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
        Style::BlurParams h;
        h.sigma = c.sigma;
        h.invert = c.invert;
        h.offX = c.offX;
        h.offY = c.offY;
        Style::BlurParams v;
        v.sigma = c.sigma;
        v.horizontal = 0;
        const gpu::Buffer hb = uniformBuffer(ctx, &h, sizeof h), vb = uniformBuffer(ctx, &v, sizeof v);
        // The row pass has to come first: it fills mid, which the column pass then reads.
        testing::runKernelOnce(
            "style-alpha-blur",
            {gpu::textureEntry(0, src), gpu::textureEntry(1, mid), gpu::bufferEntry(2, hb), gpu::bufferEntry(3, wb)},
            kW, kH);
        testing::runKernelOnce(
            "style-alpha-blur",
            {gpu::textureEntry(0, mid), gpu::textureEntry(1, out), gpu::bufferEntry(2, vb), gpu::bufferEntry(3, wb)},
            kW, kH);
        const TexelView in(src);
        // The kernel's reach is three sigmas rounded up: sigma 1.7 gives 6, thus 13 taps. Sigma 0
        // is kept apart as a single tap of weight 1, because the Gaussian formula would divide by
        // zero.
        const int R = c.sigma > 0 ? int(std::ceil(3 * c.sigma)) : 0;
        const auto w = [&](int i) { return c.sigma > 0 ? std::exp(-double(i) * i / (2.0 * c.sigma * c.sigma)) : 1.0; };
        std::vector<double> first(std::size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                double sum = 0, total = 0;
                for (int i = -R; i <= R; ++i) {
                    // The offset is subtracted from the reading position, which moves the picture
                    // by plus the offset. With offX 2.25, texel 10 reads at 8.25: a quarter of
                    // texel 7 and three quarters of texel 8.
                    const float u = float(x) + 0.5f - c.offX + float(i), t = float(y) + 0.5f - c.offY;
                    const double a = in.sampleEdge(u, t, EDGE_TRANSPARENT).w;
                    // Inverting each sample before weighting makes the transparent surroundings
                    // count as 1, so an inverted layer is bordered by full alpha.
                    sum += w(i) * (c.invert ? 1 - a : a);
                    total += w(i);
                }
                first[std::size_t(y) * kW + x] = sum / total;
            }
        const Texels got = readTexels(out);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                double sum = 0, total = 0;
                for (int i = -R; i <= R; ++i) {
                    // Rows past the top or bottom repeat the nearest edge row, unlike the first
                    // pass, where reads outside the texture are transparent. Clamping keeps the
                    // inverted surroundings that the first pass wrote.
                    sum += w(i) * first[std::size_t(std::clamp(y + i, 0, kH - 1)) * kW + x];
                    total += w(i);
                }
                const Float4 p = got.at(x, y);
                ASSERT_NEAR(p.w, sum / total, 2e-5) << x << ", " << y;
                // The unpacked blur writes its value into all four channels, so a reader may take
                // whichever it likes.
                ASSERT_EQ(p.x, p.w);
                ASSERT_EQ(p.y, p.w);
                ASSERT_EQ(p.z, p.w);
            }
    }
}

// The blur's range function (lines across neighbouring workgroups) gives
// what its function per workgroup gives, for any split of the workgroups.
// The packed blur (one float per texel from each row's start) holds the
// four-channel blur's alpha bit for bit, across rows wide enough for the
// 64-output runs, with inversion, offsets and the display-alpha reading
// (alphas at or below 1e-6, negative ones among them, read as 0).
TEST(LayerStyle, PackedAlphaBlurIsTheFourChannelBlursAlpha) {
    gpu::Context& ctx = testContext();
    const auto keep = makeDropShadow(ctx);  // registers the kernel
    // 203 is three runs of 64 outputs and 11 left over, so both the full runs and the tail are
    // covered.
    constexpr int kW = 203, kH = 23;
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        // The later assignments win: a texel that meets both conditions ends up at -0.5, not at
        // 5e-7.
        float a = float((x * 7 + y * 3) % 11) / 10;
        if ((x + y) % 13 == 0) a = 5e-7f;
        if ((x * 5 + y) % 17 == 0) a = -0.5f;
        return Float4{0.3f * a, 0.1f * a, 0.2f * a, a};
    });
    const gpu::Texture mid = gpu::createWorkTexture(ctx, kW, kH, "mid");
    const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
    struct Case {
        float sigma;
        int invert, displayAlpha;
        float offX, offY;
    };
    // At sigma 25 the blur reaches 75 texels to each side, more than three times the 23 rows, so
    // the column pass works largely on repeated edge rows.
    for (const Case& c : {Case{0, 0, 1, 0, 0}, Case{10, 0, 1, 0, 0}, Case{10, 1, 0, 0, 0},
                          Case{3.3f, 1, 1, 2.5f, -1.25f}, Case{25, 0, 0, -7, 3}}) {
        SCOPED_TRACE(::testing::Message() << "sigma " << c.sigma << " invert " << c.invert << " display alpha "
                                          << c.displayAlpha << " offset " << c.offX << ", " << c.offY);
        std::vector<float> weights;
        Style::blurWeights(c.sigma, weights);
        const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
        // Both passes get the same packed flag because it decides the layout of mid: the columns
        // would misread rows written in the other layout.
        const auto blur = [&](int packed) {
            Style::BlurParams h;
            h.sigma = c.sigma;
            h.invert = c.invert;
            h.displayAlpha = c.displayAlpha;
            h.offX = c.offX;
            h.offY = c.offY;
            h.packed = packed;
            Style::BlurParams v;
            v.sigma = c.sigma;
            v.horizontal = 0;
            v.packed = packed;
            const gpu::Buffer hb = uniformBuffer(ctx, &h, sizeof h), vb = uniformBuffer(ctx, &v, sizeof v);
            testing::runKernelOnce("style-alpha-blur",
                                   {gpu::textureEntry(0, src), gpu::textureEntry(1, mid), gpu::bufferEntry(2, hb),
                                    gpu::bufferEntry(3, wb)},
                                   kW, kH);
            testing::runKernelOnce("style-alpha-blur",
                                   {gpu::textureEntry(0, mid), gpu::textureEntry(1, out), gpu::bufferEntry(2, vb),
                                    gpu::bufferEntry(3, wb)},
                                   kW, kH);
            return readTexels(out);
        };
        const Texels four = blur(0);
        const Texels packed = blur(1);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A packed row is consecutive floats running through x, y, z and w of its first
                // texels. The 203 values take up 51 of the row's texels, and the rest of the row
                // is not looked at.
                const float* row = &packed.px[std::size_t(y) * kW].x;  // the row's floats
                const float got = row[x], want = four.at(x, y).w;
                // Comparing bytes also tells 0 from -0, which == would let through.
                ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << x << ", " << y;
            }
    }
}

// Runs the same pass twice, once by a call for each workgroup and once by calls over ranges of
// workgroup indices, and expects identical texels. Both directions read src directly, so a fault
// in the row pass cannot carry over into the column check.
TEST(LayerStyle, AlphaBlurRangesMatchSingleWorkgroups) {
    gpu::Context& ctx = testContext();
    const auto keep = makeLayerGlow(ctx);
    const gpu::KernelDefinition* k = gpu::findKernel("style-alpha-blur");
    // Both entry points have to exist, as they are called directly below without a compute pass to
    // choose between them.
    ASSERT_TRUE(k && k->run && k->runRange);
    constexpr int kW = 53, kH = 21;
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        return Float4{0, 0, 0, float((x * x + 3 * y) % 17) / 16};
    });
    const gpu::Texture one = gpu::createWorkTexture(ctx, kW, kH, "one");
    const gpu::Texture ranged = gpu::createWorkTexture(ctx, kW, kH, "ranged");
    std::vector<float> weights;
    Style::blurWeights(2.2f, weights);
    const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
    for (const int horizontal : {1, 0}) {
        SCOPED_TRACE(horizontal);
        Style::BlurParams p;
        p.sigma = 2.2f;
        p.horizontal = horizontal;
        p.invert = 1;
        p.offX = -1.25f;
        p.offY = 0.5f;
        const gpu::Buffer pb = uniformBuffer(ctx, &p, sizeof p);
        const auto group = [&](const gpu::Texture& out) {
            const std::vector<gpu::BindGroupEntry> entries = {gpu::textureEntry(0, src), gpu::textureEntry(1, out),
                                                              gpu::bufferEntry(2, pb), gpu::bufferEntry(3, wb)};
            return ctx.device().createBindGroup({"test", entries});
        };
        const gpu::BindGroup g1 = group(one), g2 = group(ranged);
        gpu::Workgroup wg;
        wg.count = {groups16(kW), groups16(kH), 1};
        wg.size = k->workgroupSize;
        // 53 x 21 texels make 4 x 2 workgroups of 16 x 16, so the total is 8.
        const std::int64_t total = std::int64_t{wg.count.x} * wg.count.y;
        // The workgroup holds a pointer to the bind group, so g1 and g2 must stay alive through
        // the calls.
        wg.groups[0] = &g1;
        for (std::int64_t i = 0; i < total; ++i) {
            wg.id = gpu::workgroupId(wg.count, i);
            k->run(wg);
        }
        // Clears the index left by the loop, so that the range calls depend on first and last
        // alone.
        wg.id = {};
        wg.groups[0] = &g2;
        // Ranges are half open and together cover 0 to 8 once. The middle one, 2 to 5, runs over
        // the end of the first row of four workgroups, where a line shared by neighbours must
        // break off.
        for (const auto& [first, last] : {std::pair<std::int64_t, std::int64_t>{0, 2}, {2, 5}, {5, total}})
            k->runRange(wg, first, last);
        EXPECT_TRUE(sameTexels(readTexels(one), ranged));
    }
}

// --- Stroke -----------------------------------------------------------------

TEST(Stroke, NothingToDrawCopiesBitForBit) {
    const gpu::Texture src = disc(32, 32, 16, 16, 9);
    const Texels before = readTexels(src);
    // A size of 0.005 pixels is too thin to draw and a negative size counts as 0. Both must take
    // the copying path, since a trip through display colours and back could change bits.
    for (const LayerStyleParams& p :
         {LayerStyleParams{{"stroke.size", 0.0}}, LayerStyleParams{{"stroke.opacity", 0.0}},
          LayerStyleParams{{"stroke.size", 0.005}}, LayerStyleParams{{"stroke.size", -4.0}}}) {
        const Texels got = renderEffect(kStrokeId, src, styleEffect(kStrokeId, p, 20, 20, 6));
        EXPECT_TRUE(std::equal(got.px.begin(), got.px.end(), before.px.begin(), [](const Float4& a, const Float4& b) {
            return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
        }));
    }
}

TEST(Stroke, TransparentLayerGetsNothing) {
    const gpu::Texture src = testing::filledTexture(24, 20, [](int, int) { return Float4{}; });
    for (std::int64_t position : {0, 1, 2}) {
        SCOPED_TRACE(position);
        // With no alpha anywhere there is no edge for the stroke to follow. Opaque red would make
        // any stray stroke texel visible, whichever side of the edge the position puts it on.
        const Texels got = renderEffect(
            kStrokeId, src,
            styleEffect(
                kStrokeId,
                {{"stroke.size", 6.0}, {"stroke.position", position}, {"stroke.color", core::Color{1, 0, 0, 1}}}, 12, 8,
                6));
        EXPECT_TRUE(allTransparent(got));
    }
}

TEST(Stroke, FloodStepsHalveDownToOneThenOneAgain) {
    const auto steps = [](double size, std::int64_t side) {
        const Stroke::FloodSteps s = Stroke::floodSteps(size, side);
        // The step list has a fixed capacity, and the entries from count on are not part of the
        // result.
        return std::vector<std::int32_t>(s.step.begin(), s.step.begin() + s.count);
    };
    // The first step is the smallest power of two that is at least size + 2. Sizes 4 and 6 need 6
    // and 8 and start at 8; 6.5 needs 8.5 and starts at 16; 0.5 needs 2.5 and starts at 4.
    EXPECT_EQ(steps(4, 64), (std::vector<std::int32_t>{8, 4, 2, 1, 1}));
    EXPECT_EQ(steps(6, 64), (std::vector<std::int32_t>{8, 4, 2, 1, 1}));
    EXPECT_EQ(steps(6.5, 64), (std::vector<std::int32_t>{16, 8, 4, 2, 1, 1}));
    EXPECT_EQ(steps(0.5, 64), (std::vector<std::int32_t>{4, 2, 1, 1}));
    // Steps past the longer side are left out, whatever the size.
    EXPECT_EQ(steps(4, 5), (std::vector<std::int32_t>{4, 2, 1, 1}));
    EXPECT_EQ(steps(1e300, 100), (std::vector<std::int32_t>{64, 32, 16, 8, 4, 2, 1, 1}));
    EXPECT_EQ(steps(kInf, 1), (std::vector<std::int32_t>{1, 1}));
    // A size that is not a number counts as 0, which leaves the 2 texels of margin as the first
    // step.
    EXPECT_EQ(steps(kLayerStyleNaN, 64), (std::vector<std::int32_t>{2, 1, 1}));
    // Halving from 2^30 down to 1 is 31 steps, and the repeated 1 makes 32. The list stops there
    // although the side would allow larger steps.
    EXPECT_EQ(steps(1e300, std::int64_t{1} << 40).size(), 32u);
}

// An outside stroke of a disc lies within half a texel of the ring from the
// disc's edge to size beyond it, and the disc itself is left as it was.
TEST(Stroke, OutsideStrokeOfADiscIsTheExpectedRing) {
    // The centre and the radius avoid whole and half texels, so the edge crosses the grid at many
    // different fractions.
    constexpr float kR = 11.3f, kC = 24.2f, kSize = 5;
    const gpu::Texture src = disc(48, 48, kC, kC, kR);
    const Texels before = readTexels(src);
    // The layer covers texels 9 to 38, while the ring ends 16.3 from the centre, at about 7.9 and
    // 40.5, so the stroke also has to be drawn in the padding.
    const Texels got = renderEffect(
        kStrokeId, src,
        styleEffect(kStrokeId, {{"stroke.size", double{kSize}}, {"stroke.color", core::Color{0, 0, 1, 1}}}, 30, 30, 9));
    double worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const float d = std::hypot(float(x) + 0.5f - kC, float(y) + 0.5f - kC);
            const Float4 p = got.at(x, y);
            if (d < kR - 1) {
                expectNear(p, before.at(x, y), 1e-4f);
                continue;
            }
            if (d < kR + 1) continue;  // the layer's soft edge over the stroke
            // The ideal coverage of a ring ending at 11.3 + 5 = 16.3: a centre at distance 16.3
            // expects 0.5, one at 15.8 or nearer expects 1, and one at 16.8 or beyond expects 0.
            const float expected = std::clamp(kR + kSize - d + 0.5f, 0.0f, 1.0f);
            // Keeps the largest error for one check at the end, so a failure reports the worst
            // deviation and not a long list of texels.
            worst = std::max(worst, double(std::abs(p.w - expected)));
            EXPECT_NEAR(p.x, 0, 1e-6);
        }
    EXPECT_LE(worst, 0.5);
}

TEST(Stroke, CenterAndInsideLieOnTheEdge) {
    constexpr float kR = 10, kC = 20;
    const gpu::Texture src = disc(40, 40, kC, kC, kR);
    const auto render = [&](std::int64_t position) {
        return renderEffect(
            kStrokeId, src,
            styleEffect(
                kStrokeId,
                {{"stroke.size", 4.0}, {"stroke.position", position}, {"stroke.color", core::Color{1, 1, 1, 1}}}, 30,
                30, 5));
    };
    const Texels center = render(1), inside = render(2);
    // Cuts the coordinate down to a texel, so the centre read lies about half a texel further
    // along +x: d = 11 reads texel 31, roughly 11.5 from the disc's centre.
    const auto at = [](const Texels& t, float d) { return t.at(int(kC + d), int(kC)); };  // along +x
    // Centre: two texels either side of the edge, white over the layer.
    EXPECT_GT(at(center, kR + 1).w, 0.9f);
    // Half of size 4 lies on each side of the edge, so the centred stroke ends at radius 12, and
    // the texel read here is about 14.5 out.
    EXPECT_NEAR(at(center, kR + 4).w, 0, 1e-6);
    EXPECT_GT(at(center, kR - 1).x, 0.9f);
    EXPECT_NEAR(at(center, kR - 5).x, 0.9f, 1e-3);  // the layer's own red
    // Inside: nothing beyond the edge, four texels in.
    EXPECT_NEAR(at(inside, kR + 1).w, 0, 1e-6);
    // White has red 1 and the layer 0.9, so a bound of 0.95 tells the stroke from the layer. The
    // next read is more than four texels in, where the layer's red must be back.
    EXPECT_GT(at(inside, kR - 2).x, 0.95f);
    EXPECT_NEAR(at(inside, kR - 7).x, 0.9f, 1e-3);
}

// --- Background Box ---------------------------------------------------------

TEST(BackgroundBox, FullRoundnessOnASquareIsACircle) {
    constexpr int kT = 40;
    const gpu::Texture src = testing::filledTexture(kT, kT, [](int, int) { return Float4{}; });
    // The source is fully transparent, so what is read back is the box alone. Without padding the
    // box equals the 24 x 24 layer at (8, 8), which puts the circle's centre at (20, 20) with
    // radius 12.
    const Texels got = renderEffect(kBackgroundBoxId, src,
                                    styleEffect(kBackgroundBoxId,
                                                {{"box.paddingX", 0.0},
                                                 {"box.paddingY", 0.0},
                                                 {"box.roundness", 100.0},
                                                 {"box.color", core::Color{1, 1, 1, 0.2}}},
                                                24, 24, 8));
    for (int y = 0; y < kT; ++y)
        for (int x = 0; x < kT; ++x) {
            const float d = std::hypot(float(x) + 0.5f - 20, float(y) + 0.5f - 20);
            // Coverage from the distance to the circle: exactly on the outline it is 0.5, and it
            // reaches 1 and 0 half a texel to either side.
            const float expected = std::clamp(0.5f - (d - 12), 0.0f, 1.0f);
            ASSERT_NEAR(got.at(x, y).w, expected, 1e-4) << x << ", " << y;
        }
    EXPECT_NEAR(got.at(20, 20).x, 1, 1e-4);  // colour alpha taken as 1
}

TEST(BackgroundBox, NegativePaddingsShrinkTheBoxButNotTheReach) {
    gpu::Context& ctx = testContext();
    const auto box = makeBackgroundBox(ctx);
    struct Case {
        double x, y, reach;
    };
    // The reach is 2 plus the larger padding, where a negative value or NaN counts as 0: (-5, 7)
    // gives 9, (30, -40) gives 32, and (NaN, 4) gives 6.
    for (const Case& c :
         {Case{20, 10, 22}, Case{-5, -3, 2}, Case{-5, 7, 9}, Case{30, -40, 32}, Case{kLayerStyleNaN, 4, 6}}) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        const core::SceneEffect e =
            styleEffect(kBackgroundBoxId, {{"box.paddingX", c.x}, {"box.paddingY", c.y}}, 10, 10, 0);
        EXPECT_DOUBLE_EQ(box->styleReach(e), c.reach);
        // States the rule as a bound as well: however small the x padding is, the reach must still
        // cover the y padding.
        EXPECT_GE(box->styleReach(e), 2 + std::max(c.y, 0.0));
    }
    const gpu::Texture src = testing::filledTexture(28, 24, [](int, int) { return Float4{}; });
    // The layer starts at texel 4, so -5 across moves the box's left side to 9, and -3 down moves
    // its top to 7; the far sides move in by the same amounts.
    const Texels got =
        renderEffect(kBackgroundBoxId, src,
                     styleEffect(kBackgroundBoxId, {{"box.paddingX", -5.0}, {"box.paddingY", -3.0}}, 20, 16, 4));
    // The layer spans texels 4 .. 23 x 4 .. 19; the box 9 .. 18 x 7 .. 16.
    EXPECT_EQ(got.at(8, 10).w, 0);
    EXPECT_EQ(got.at(19, 10).w, 0);
    EXPECT_EQ(got.at(12, 6).w, 0);
    EXPECT_EQ(got.at(12, 17).w, 0);
    // The box's sides fall on texel borders, so its corner texels are covered whole and can be
    // compared exactly.
    EXPECT_EQ(got.at(9, 7).w, 1);
    EXPECT_EQ(got.at(18, 16).w, 1);
}

// The box is placed in layer pixels: a layer turned a quarter turn in the
// texture turns its box with it.
TEST(BackgroundBox, TurnsWithTheLayer) {
    const gpu::Texture src = testing::filledTexture(40, 40, [](int, int) { return Float4{}; });
    core::SceneEffect e =
        styleEffect(kBackgroundBoxId, {{"box.paddingX", 0.0}, {"box.paddingY", 0.0}, {"box.opacity", 50.0}}, 24, 8, 0);
    // Replaces the upright context that styleEffect attached. Rotation and centre are left at
    // their defaults, so the box has to follow from the matrix and the rectangle alone.
    RenderContext rc;
    rc.layerToTexture = {0, 1, -1, 0, 24, 8};  // (x, y) -> (24 - y, 8 + x)
    rc.layerRect = {0, 0, 24, 8};
    setRenderContext(e, rc);
    const Texels got = renderEffect(kBackgroundBoxId, src, e);
    // The 24 x 8 box now covers texels 16 .. 23 x 8 .. 31.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // The mapping sends corner (0, 0) to (24, 8) and the opposite corner (24, 8) to (16,
            // 32), so width and height change places.
            const bool in = x >= 16 && x < 24 && y >= 8 && y < 32;
            ASSERT_NEAR(got.at(x, y).w, in ? 0.5f : 0.0f, 1e-5) << x << ", " << y;
        }
}

// Samples one texel on the layer, one where the box shows alone, and two just outside the box,
// above and to the left. At opacity 0 the source must come back exactly, with no trip through the
// colour conversions.
TEST(BackgroundBox, LayerStaysOverItsBox) {
    const gpu::Texture src = square(30, 30, 10, 10, 10);
    const Texels before = readTexels(src);
    const Texels got =
        renderEffect(kBackgroundBoxId, src,
                     styleEffect(kBackgroundBoxId,
                                 {{"box.color", core::Color{1, 0, 0, 1}}, {"box.paddingX", 5.0}, {"box.paddingY", 3.0}},
                                 10, 10, 10));
    // The box spans texels 5 .. 24 x 7 .. 22.
    expectNear(got.at(14, 14), before.at(14, 14), 1e-4f);
    expectNear(got.at(6, 8), {1, 0, 0, 1}, 1e-4f);
    EXPECT_EQ(got.at(14, 5).w, 0);
    EXPECT_EQ(got.at(3, 14).w, 0);
    const Texels none =
        renderEffect(kBackgroundBoxId, src, styleEffect(kBackgroundBoxId, {{"box.opacity", 0.0}}, 10, 10, 10));
    EXPECT_TRUE(sameTexels(none, src));
}

// --- Drop Shadow ------------------------------------------------------------

TEST(DropShadow, ShadowOnlyAtOpacityZeroIsTransparent) {
    // At opacity 0 there is no shadow to draw, but what remains depends on shadowOnly: an empty
    // picture with it, the untouched source without it.
    const gpu::Texture src = square(30, 30, 8, 8, 10);
    const Texels got = renderEffect(
        kDropShadowId, src,
        styleEffect(kDropShadowId, {{"dropShadow.opacity", 0.0}, {"dropShadow.shadowOnly", true}}, 14, 14, 8));
    EXPECT_TRUE(allTransparent(got));
    const Texels copy =
        renderEffect(kDropShadowId, src, styleEffect(kDropShadowId, {{"dropShadow.opacity", 0.0}}, 14, 14, 8));
    EXPECT_TRUE(sameTexels(copy, src));
}

// The shadow's offset, turned by the layer's rotation into the composition:
// fixed in the composition it falls to the lower right whatever the layer's
// rotation; moving with the layer it turns with it.
TEST(DropShadow, DirectionIsFixedInTheCompositionOrMovesWithTheLayer) {
    constexpr double kDist = 6;
    const gpu::Texture src = square(48, 48, 20, 20, 8);
    // The blur is symmetric, so it spreads the shadow without moving its centroid. The distance
    // between the two centroids is therefore the shadow's offset, as long as the shadow fits
    // inside the texture.
    const std::array<double, 2> c0 = alphaCentroid(readTexels(src));
    for (std::int64_t light : {0, 1}) {
        // A quarter turn and a negative angle show up swapped axes and wrong signs that 0 and a
        // small turn could hide.
        for (double rotation : {0.0, 0.6, std::numbers::pi / 2, -2.0}) {
            SCOPED_TRACE(::testing::Message() << "light " << light << " rotation " << rotation);
            const Texels got = renderEffect(kDropShadowId, src,
                                            styleEffect(kDropShadowId,
                                                        {{"dropShadow.opacity", 100.0},
                                                         {"dropShadow.distance", kDist},
                                                         {"dropShadow.softness", 3.0},
                                                         {"dropShadow.light", light},
                                                         {"dropShadow.shadowOnly", true}},
                                                        32, 32, 8, rotation));
            const std::array<double, 2> c = alphaCentroid(got);
            const double dx = c[0] - c0[0], dy = c[1] - c0[1];
            // Layer to composition: a clockwise turn by the rotation.
            const double cx = dx * std::cos(rotation) - dy * std::sin(rotation);
            const double cy = dx * std::sin(rotation) + dy * std::cos(rotation);
            // No direction is passed, and the default points to the lower right, so each axis gets
            // 6 * sqrt(0.5), about 4.24.
            const double s = kDist * std::sqrt(0.5);
            // With the light fixed, the offset must be (s, s) after turning into the composition.
            // For a quarter turn that means dx = s and dy = -s in the texture: the shadow goes up
            // and to the right there, and the layer's own turn brings it to the lower right.
            if (light == 0) {
                EXPECT_NEAR(cx, s, 0.05);
                EXPECT_NEAR(cy, s, 0.05);
            } else {
                // When the shadow moves with the layer, the offset in the texture is the same for
                // each rotation.
                EXPECT_NEAR(dx, s, 0.05);
                EXPECT_NEAR(dy, s, 0.05);
            }
        }
    }
}

TEST(DropShadow, LayerStaysOverItsShadow) {
    const gpu::Texture src = square(30, 30, 8, 8, 10);
    const Texels before = readTexels(src);
    const Texels got = renderEffect(
        kDropShadowId, src,
        styleEffect(kDropShadowId,
                    {{"dropShadow.opacity", 80.0}, {"dropShadow.distance", 4.0}, {"dropShadow.direction", 180.0}}, 14,
                    14, 8));
    expectNear(got.at(12, 12), before.at(12, 12), 1e-4f);
    // Direction 180 points straight down: the square covers rows 8 to 17 and its shadow rows 12 to
    // 21, so row 20 shows shadow alone. Its alpha is the opacity, 80 percent.
    EXPECT_NEAR(got.at(12, 20).w, 0.8f, 1e-5);  // below the square
    EXPECT_NEAR(got.at(12, 20).x, 0, 1e-6);     // black
    EXPECT_EQ(got.at(12, 5).w, 0);
}

// Drop Shadow's two passes, "drop-shadow-rows" (the horizontal half of the
// blur into packed rows) and "drop-shadow-linear" (the vertical half, display
// conversion, composite and conversion back), against the style's two blur
// passes and the conversions and composite one texel at a time, bit for bit:
// over HDR, tiny, over-opaque and NaN texels, a layer narrower than the
// destination and a width that is no multiple of 4, no blur and a blur with a
// read offset, and both kernels' range functions over uneven splits of the
// workgroups against their functions per workgroup.
TEST(DropShadow, OwnPassesAreTheStyleBlurAndConversionsAroundTheComposite) {
    gpu::Context& ctx = testContext();
    const auto keep = makeDropShadow(ctx);
    const gpu::KernelDefinition* rowsKernel = gpu::findKernel("drop-shadow-rows");
    const gpu::KernelDefinition* linear = gpu::findKernel("drop-shadow-linear");
    ASSERT_TRUE(rowsKernel && rowsKernel->run && rowsKernel->runRange);
    ASSERT_TRUE(linear && linear->run && linear->runRange);
    // 150 is no multiple of 4, so the last packed texel of a row is half used, and columns 140 to
    // 149 have no source texel beneath them.
    constexpr int kW = 150, kH = 37, kSrcW = 140;
    const auto texel = [](int x, int y) {
        // The seven alphas rotate through the texels: clear, partial, opaque, above 1, tiny and
        // NaN. The colours are multiplied by alpha, so NaN spreads to the colour channels, and the
        // factor 6 pushes some green far above 1.
        const float a = std::array{0.0f, 0.3f, 1.0f, 1.4f, 1e-7f, 0.8f, std::nanf("")}[std::size_t((x + 2 * y) % 7)];
        return Float4{a * 0.01f * float(x % 37), a * (x % 5 == 0 ? 6.0f : 0.4f), a * 0.03f * float(y), a};
    };
    const gpu::Texture src = testing::filledTexture(kSrcW, kH, texel);
    const gpu::Texture mid = gpu::createWorkTexture(ctx, kW, kH, "mid");
    const gpu::Texture shadow = gpu::createWorkTexture(ctx, kW, kH, "shadow");
    // Runs a kernel over kGroupsX x groups16(kH) workgroups, one at a time or
    // in uneven ranges.
    const auto runAll = [&](const gpu::KernelDefinition& k, const std::vector<gpu::BindGroupEntry>& entries,
                            std::uint32_t groupsX, bool ranges) {
        // The caller gives the number of workgroups across, because the two kernels divide a row
        // differently: one takes 64 texels and the other 16.
        const gpu::BindGroup g = ctx.device().createBindGroup({"test", entries});
        gpu::Workgroup wg;
        wg.count = {groupsX, groups16(kH), 1};
        wg.size = k.workgroupSize;
        wg.groups[0] = &g;
        const std::int64_t total = std::int64_t{wg.count.x} * wg.count.y;
        if (!ranges) {
            for (std::int64_t i = 0; i < total; ++i) {
                wg.id = gpu::workgroupId(wg.count, i);
                k.run(wg);
            }
            return;
        }
        // The cut at 7 is held to the total, and empty ranges are skipped, so a small dispatch is
        // still covered exactly once. The row pass has 3 x 3 = 9 workgroups and runs as 0-1, 1-4,
        // 4-7 and 7-9, crossing from one row of workgroups to the next.
        for (const auto& [first, last] :
             {std::pair<std::int64_t, std::int64_t>{0, 1}, {1, 4}, {4, std::min<std::int64_t>(7, total)}, {7, total}})
            if (first < last) k.runRange(wg, first, last);
    };
    for (const float sigma : {0.0f, 2.2f}) {
        for (const int shadowOnly : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " shadow only " << shadowOnly);
            std::vector<float> weights;
            Style::blurWeights(sigma, weights);
            const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
            Style::BlurParams h;
            h.sigma = sigma;
            h.offX = 2.25f;
            h.offY = -1.5f;
            Style::BlurParams v;
            v.sigma = sigma;
            v.horizontal = 0;
            const gpu::Buffer hb = uniformBuffer(ctx, &h, sizeof h), vb = uniformBuffer(ctx, &v, sizeof v);
            // Builds the reference shadow with the shared four-channel blur. The effect's own
            // passes get the same records hb and vb and the same weights, so equal bits can be
            // expected.
            testing::runKernelOnce("style-alpha-blur",
                                   {gpu::textureEntry(0, src), gpu::textureEntry(1, mid), gpu::bufferEntry(2, hb),
                                    gpu::bufferEntry(3, wb)},
                                   kW, kH);
            testing::runKernelOnce("style-alpha-blur",
                                   {gpu::textureEntry(0, mid), gpu::textureEntry(1, shadow), gpu::bufferEntry(2, vb),
                                    gpu::bufferEntry(3, wb)},
                                   kW, kH);
            DropShadow::ShadowParams p;
            p.r = 0.2f;
            p.g = 0.4f;
            p.b = 0.9f;
            p.opacity = 0.7f;
            p.shadowOnly = shadowOnly;
            const gpu::Buffer pb = uniformBuffer(ctx, &p, sizeof p);
            gpu::Texture outs[2];
            for (const bool ranges : {false, true}) {
                // Four floats share a texel, so 150 values need (150 + 3) / 4 = 38 texels a row. A
                // new texture for each run keeps one run's rows from hiding a gap in the other's.
                const gpu::Texture packed = gpu::createWorkTexture(ctx, (kW + 3) / 4, kH, "packed");
                const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
                outs[ranges ? 1 : 0] = out;
                runAll(*rowsKernel,
                       {gpu::textureEntry(0, src), gpu::textureEntry(1, packed), gpu::bufferEntry(2, hb),
                        gpu::bufferEntry(3, wb)},
                       (kW + 63) / 64, ranges);
                // Must follow the row pass, whose packed rows it reads. It takes the source again
                // for the composite, and the column record vb for the second half of the blur.
                runAll(*linear,
                       {gpu::textureEntry(0, src), gpu::textureEntry(1, packed), gpu::textureEntry(2, out),
                        gpu::bufferEntry(3, pb), gpu::bufferEntry(4, vb), gpu::bufferEntry(5, wb)},
                       groups16(kW), ranges);
            }
            const Texels got = readTexels(outs[0]);
            // Once both ways of running agree, checking one of them against the reference covers
            // both.
            EXPECT_TRUE(sameTexels(got, outs[1]));
            const TexelView sh(shadow);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    // Right of the source's 140 columns the layer counts as transparent, so the
                    // shadow stands alone there.
                    const Float4 s = x < kSrcW ? convertTexel(0, texel(x, y)) : Float4{};
                    // std::clamp returns NaN for NaN, so a shadow value that is not a number stays
                    // one in the expected texel and is not turned into 0 or 1.
                    const float a = std::clamp(sh.at(x, y).w, 0.0f, 1.0f) * p.opacity;
                    const Float4 tint{p.r * a, p.g * a, p.b * a, a};
                    // The shadow is laid under the premultiplied layer: an opaque texel hides it,
                    // and one with alpha 0.3 lets 0.7 of it through. With shadowOnly the tint
                    // stands alone.
                    const Float4 want = convertTexel(2, shadowOnly != 0 ? tint : s + tint * (1 - s.w));
                    const Float4 g = got.at(x, y);
                    // NaN is unequal to itself, so two NaNs are accepted explicitly; otherwise the
                    // NaN texels would fail even when both sides agree.
                    const auto same = [](float u, float t) { return u == t || (std::isnan(u) && std::isnan(t)); };
                    ASSERT_TRUE(same(g.x, want.x) && same(g.y, want.y) && same(g.z, want.z) && same(g.w, want.w))
                        << x << ", " << y;
                }
            }
        }
    }
}

// --- Layer Glow -------------------------------------------------------------

TEST(LayerGlow, GlowOnlyOfSizeZeroIsEmpty) {
    const gpu::Texture src = square(24, 24, 6, 6, 12);
    // Size 0 leaves no glow to draw. With glowOnly that means an empty picture, and without it an
    // exact copy of the source.
    const Texels got =
        renderEffect(kLayerGlowId, src,
                     styleEffect(kLayerGlowId, {{"layerGlow.size", 0.0}, {"layerGlow.glowOnly", true}}, 12, 12, 6));
    EXPECT_TRUE(allTransparent(got));
    const Texels copy =
        renderEffect(kLayerGlowId, src, styleEffect(kLayerGlowId, {{"layerGlow.size", 0.0}}, 12, 12, 6));
    EXPECT_TRUE(sameTexels(copy, src));
}

TEST(LayerGlow, SizeAndStrengthStopAtTheirLimits) {
    const gpu::Texture src = disc(30, 30, 15, 15, 6);
    struct Case {
        LayerStyleParams over, at;
    };
    // Each pair renders a value past the limit and the limit itself: size stops at 100 and
    // strength at 5. The last pair repeats the strength limit for the inner glow.
    const Case cases[] = {
        {{{"layerGlow.size", 180.0}}, {{"layerGlow.size", 100.0}}},
        {{{"layerGlow.strength", 9.0}}, {{"layerGlow.strength", 5.0}}},
        {{{"layerGlow.strength", 1e9}, {"layerGlow.type", std::int64_t{1}}},
         {{"layerGlow.strength", 5.0}, {"layerGlow.type", std::int64_t{1}}}},
    };
    for (const Case& c : cases) {
        // At a tenth of a texel per pixel the widest blur stays small.
        const Texels over = renderEffect(kLayerGlowId, src, styleEffect(kLayerGlowId, c.over, 15, 15, 7), 0.1);
        const Texels at = renderEffect(kLayerGlowId, src, styleEffect(kLayerGlowId, c.at, 15, 15, 7), 0.1);
        // An exact match is fair, because a value held to its limit gives the kernels the same
        // numbers as the limit itself.
        EXPECT_TRUE(std::equal(over.px.begin(), over.px.end(), at.px.begin(), [](const Float4& a, const Float4& b) {
            return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
        }));
    }
}

TEST(LayerGlow, InnerKeepsTheAlphaOuterGrowsIt) {
    const gpu::Texture src = disc(40, 40, 20, 20, 9);
    const Texels before = readTexels(src);
    const LayerStyleParams green{{"layerGlow.color", core::Color{0, 1, 0, 1}}, {"layerGlow.size", 2.0}};
    LayerStyleParams inner = green;
    inner.emplace_back("layerGlow.type", std::int64_t{1});
    // The inner glow colours the layer from its edge inwards and must leave its alpha alone, so
    // each texel's alpha is compared with the source, the soft edge and the empty surroundings
    // included.
    const Texels in = renderEffect(kLayerGlowId, src, styleEffect(kLayerGlowId, inner, 30, 30, 5));
    for (std::size_t i = 0; i < in.px.size(); ++i) ASSERT_NEAR(in.px[i].w, before.px[i].w, 1e-5) << i;
    EXPECT_GT(in.at(20, 12).y, 0.3f);  // green grows in from the edge
    EXPECT_EQ(in.at(2, 2), Float4{});  // and nothing outside
    const Texels out = renderEffect(kLayerGlowId, src, styleEffect(kLayerGlowId, green, 30, 30, 5));
    EXPECT_GT(out.at(20, 8).w, 0.15f);  // a glow beyond the edge
    // The outer glow lies beneath the layer, so the opaque centre keeps its colour.
    expectNear(out.at(20, 20), before.at(20, 20), 1e-4f);
}

// The wide blurs are worked out at every (sigma / 8)-th texel and filled in
// by the cubic: the glow over those grids stays within 1e-4 of the glow over
// the full blurs (at strength 5 the glow's alpha is half the blur), inverted
// or not, up to the texture's edges and with reaches past the texture's sides.
TEST(LayerGlow, SteppedBlursStayNearTheFullBlurs) {
    gpu::Context& ctx = testContext();
    const auto glow = makeLayerGlow(ctx);  // registers the kernels
    constexpr int kW = 150, kH = 110;
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        // One disc lies well inside, while the other, of radius 14 around (140, 8), is cut by the
        // top and right edges. That tests the grid where its samples fall outside the texture. The
        // scattered half-alpha texels add fine detail.
        const float d = std::hypot(float(x) - 40, float(y) - 50), e = std::hypot(float(x) - 140, float(y) - 8);
        const float a = std::max(std::clamp(25 - d, 0.0f, 1.0f), std::clamp(14 - e, 0.0f, 1.0f));
        return Float4{0.2f, 0.5f, 0.8f, 1} * std::max(a, (x + y) % 17 == 0 ? 0.5f : 0.0f);
    });
    const gpu::Texture clear = gpu::createWorkTexture(ctx, kW, kH, "clear");
    const gpu::Texture temporary = gpu::createWorkTexture(ctx, kW, kH, "temporary");
    const gpu::Texture full = gpu::createWorkTexture(ctx, kW, kH, "full");
    const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
    const auto record = [&](const auto& r) { return uniformBuffer(ctx, &r, sizeof r); };
    // Output alpha: half the blur of the first slot over a clear layer.
    const auto glowOver = [&](const gpu::Texture& blur, std::int32_t step) {
        LayerGlow::Params p;
        // With glowOnly and clear textures in the layer's and the other three blur slots, the
        // output depends on the first blur alone.
        p.glowOnly = 1;
        // Tells the kernel how far apart the samples of this blur lie: 1 means a value for each
        // texel, and a larger step makes it interpolate between samples.
        p.step[0] = step;
        testing::runKernelOnce("layer-glow",
                               {gpu::textureEntry(0, clear), gpu::textureEntry(1, blur), gpu::textureEntry(2, clear),
                                gpu::textureEntry(3, clear), gpu::textureEntry(4, clear), gpu::textureEntry(5, out),
                                gpu::bufferEntry(6, record(p))},
                               kW, kH);
        return readTexels(out);
    };
    for (const float sigma : {16.0f, 21.0f, 45.0f, 130.0f, 400.0f})
        for (const bool invert : {false, true}) {
            SCOPED_TRACE(std::to_string(sigma) + (invert ? " inverted" : ""));
            const std::int32_t step = LayerGlow::blurStep(sigma);
            // A step of 1 would compare the full blur with itself; 16 is the smallest sigma here
            // and already gives 2.
            ASSERT_GE(step, 2);
            std::vector<float> weights;
            Style::blurWeights(sigma, weights);
            const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
            Style::BlurParams h;
            h.sigma = sigma;
            h.invert = invert ? 1 : 0;
            Style::BlurParams v = h;
            v.horizontal = 0;
            testing::runKernelOnce("style-alpha-blur",
                                   {gpu::textureEntry(0, src), gpu::textureEntry(1, temporary),
                                    gpu::bufferEntry(2, record(h)), gpu::bufferEntry(3, wb)},
                                   kW, kH);
            testing::runKernelOnce("style-alpha-blur",
                                   {gpu::textureEntry(0, temporary), gpu::textureEntry(1, full),
                                    gpu::bufferEntry(2, record(v)), gpu::bufferEntry(3, wb)},
                                   kW, kH);
            const Texels expected = glowOver(full, 1);
            // Sample i lies at texel (i - 1) * step, and a texel is filled from the two samples on
            // either side of it. At step 2, texel 149 lies between samples 75 and 76 and needs 74
            // to 77, so 149 / 2 + 4 = 78 columns are just enough.
            const int columns = (kW - 1) / step + 4, rows = (kH - 1) / step + 4;
            const gpu::Texture line = gpu::createWorkTexture(ctx, columns, kH, "line");
            const gpu::Texture samples = gpu::createWorkTexture(ctx, columns, rows, "samples");
            LayerGlow::SteppedParams q;
            q.sigma = sigma;
            q.step = step;
            q.invert = invert ? 1 : 0;
            // The first pass thins out the columns but keeps each of the 110 rows. The second
            // reads those lines and thins out the rows, so its target is columns x rows.
            testing::runKernelOnce("layer-glow-stepped-rows",
                                   {gpu::textureEntry(0, src), gpu::textureEntry(1, line),
                                    gpu::bufferEntry(2, record(q)), gpu::bufferEntry(3, wb)},
                                   columns, kH);
            testing::runKernelOnce("layer-glow-stepped-columns",
                                   {gpu::textureEntry(0, line), gpu::textureEntry(1, samples),
                                    gpu::bufferEntry(2, record(q)), gpu::bufferEntry(3, wb)},
                                   columns, rows);
            const Texels got = glowOver(samples, step);
            // The fill is the cubic across each row of samples, then down,
            // texel by texel, bit for bit.
            const Texels grid = readTexels(samples);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const CubicAxis c = cubicAxisAt(x, step, columns), r = cubicAxisAt(y, step, rows);
                    float fill = 0;
                    for (int j = 0; j < 4; ++j) {
                        // Sums across a row of samples first and then adds the four rows in order.
                        // Float addition depends on its order, so another nesting could give other
                        // last bits and fail the exact check below.
                        const auto at = [&](int k) { return grid.at(int(c.at[k]), int(r.at[j])).x; };
                        fill += (at(0) * c.w[0] + at(1) * c.w[1] + at(2) * c.w[2] + at(3) * c.w[3]) * r.w[j];
                    }
                    const float ga = std::clamp(0.1f * 5.0f * fill, 0.0f, 1.0f);
                    ASSERT_EQ(got.at(x, y).w, ga) << x << ", " << y;
                }
            float worst = 0, most = 0;
            for (std::size_t i = 0; i < got.px.size(); ++i) {
                worst = std::max(worst, std::abs(got.px[i].w - expected.px[i].w));
                most = std::max(most, expected.px[i].w);
            }
            EXPECT_LT(worst, 1e-4f);
            EXPECT_GT(most, 0.005f);  // the blur reached the output
        }
}

// The stepped row pass against a plain loop: sample i of row y is the sum
// of its taps in dotLanes' order (a chunk of taps at a time past the
// chunk's length), whether a workgroup takes 16 samples or a share of the
// row, inverted or not, for reaches past the row's ends.
TEST(LayerGlow, SteppedRowsAreThePlainTapSums) {
    gpu::Context& ctx = testContext();
    const auto glow = makeLayerGlow(ctx);  // registers the kernels
    constexpr int kW = 211, kH = 19;
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        const float a = float((x * 13 + y * 7) % 29) / 28;
        return Float4{0.5f * a, 0.2f * a, 0.1f * a, a};
    });
    const Texels in = readTexels(src);
    constexpr std::int64_t kChunk = 2048;  // the taps the pass takes at a time
    // Sigma 700 reaches 2100 texels to each side, so 4201 taps make chunks of 2048, 2048 and 105.
    // The two smaller sigmas fit in one chunk.
    for (const float sigma : {16.0f, 45.0f, 700.0f})
        for (const int invert : {0, 1})
            for (const std::uint32_t shares : {0u, 1u, 3u}) {  // 0: a workgroup per 16 samples
                SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " invert " << invert << " shares " << shares);
                const std::int32_t step = LayerGlow::blurStep(sigma);
                const int columns = (kW - 1) / step + 4;
                std::vector<float> weights;
                Style::blurWeights(sigma, weights);
                const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
                LayerGlow::SteppedParams q;
                q.sigma = sigma;
                q.step = step;
                q.invert = invert;
                const gpu::Buffer qb = uniformBuffer(ctx, &q, sizeof q);
                const gpu::Texture line = gpu::createWorkTexture(ctx, columns, kH, "line");
                const char* label = "layer-glow-stepped-rows";
                const gpu::ComputePipeline pipe = ctx.device().createComputePipeline({label, label});
                const std::vector<gpu::BindGroupEntry> entries = {gpu::textureEntry(0, src), gpu::textureEntry(1, line),
                                                                  gpu::bufferEntry(2, qb), gpu::bufferEntry(3, wb)};
                const gpu::BindGroup group = ctx.device().createBindGroup({label, entries});
                gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
                gpu::ComputePass pass = enc.beginComputePass();
                pass.setPipeline(pipe);
                pass.setBindGroup(0, group);
                // The kernel learns how a row is divided from the number of workgroups across, so
                // the pass is encoded by hand here with the chosen count.
                pass.dispatchWorkgroups(shares == 0 ? groups16(std::uint32_t(columns)) : shares, groups16(kH));
                pass.end();
                ctx.queue().submit(enc.finish());
                const Texels got = readTexels(line);
                // The weights start after a margin inside the buffer; the first tap's weight is at
                // kWeightMargin, not at 0.
                const float* W = weights.data() + Style::kWeightMargin;
                const std::int64_t R = Style::blurReach(sigma), n = 2 * R + 1;
                std::vector<float> taps(std::size_t(n) + 4);
                for (int y = 0; y < kH; ++y)
                    for (int i = 0; i < columns; ++i) {
                        for (std::int64_t t = 0; t < n; ++t) {
                            // Tap t of sample i, whose centre is texel (i - 1) * step; sample 0
                            // therefore lies one step left of the row. Positions outside the row
                            // have alpha 0, or 1 when inverted.
                            const std::int64_t c = std::int64_t(i - 1) * step - R + t;
                            const float a = c >= 0 && c < kW ? in.at(int(c), y).w : 0.0f;
                            taps[std::size_t(t)] = invert != 0 ? 1 - a : a;
                        }
                        float want = 0;
                        for (std::int64_t t0 = 0; t0 < n; t0 += kChunk) {
                            const std::int64_t m = std::min(kChunk, n - t0);
                            std::vector<float> part(taps.begin() + t0, taps.begin() + t0 + m);
                            // Ends the chunk with zeros, so what follows its last tap is not the
                            // start of the next chunk.
                            part.resize(std::size_t(m) + 4, 0.0f);
                            // Each chunk is summed on its own and then added to the total. One sum
                            // over all the taps would round differently and miss the exact match
                            // for sigma 700.
                            want += dotLanes(part.data(), W + t0, m);
                        }
                        ASSERT_EQ(got.at(i, y).x, want) << i << ", " << y;
                    }
            }
}

// Where the source has the destination's size the glow reads the linear
// texels and converts on its way in and out, with no display copy: the same
// bits as the separate conversions, which a larger source (its extra texels
// never read) still takes. Alphas at or below 1e-6, negative and above 1 are
// among the texels, and the stepped blurs (size 20) as well as the full one.
TEST(LayerGlow, ConvertingInThePassGivesTheSeparatePassesBits) {
    constexpr int kW = 97, kH = 61;
    const auto texel = [](int x, int y) {
        const float d = std::hypot(float(x) - 40, float(y) - 30);
        // Later rules override earlier ones, so a texel meeting several takes the last: 1.5 wins
        // over -0.25, and both win over 1e-7. The colour is multiplied by whatever alpha results.
        float a = std::clamp(18 - d, 0.0f, 1.0f);
        if ((x * 7 + y * 3) % 23 == 0) a = 1e-7f;
        if ((x + y * 5) % 41 == 0) a = -0.25f;
        if ((x * 3 + y) % 37 == 0) a = 1.5f;
        return Float4{0.3f + 0.004f * float(x), 0.6f, 0.02f * float(y % 9), 1} * a;
    };
    const gpu::Texture same = testing::filledTexture(kW, kH, texel);
    // The extra three columns and two rows are opaque grey, so reading even one of them would
    // brighten the glow near the edge and break the match.
    const gpu::Texture larger = testing::filledTexture(kW + 3, kH + 2, [&](int x, int y) {
        return x < kW && y < kH ? texel(x, y) : Float4{0.5f, 0.5f, 0.5f, 1};
    });
    gpu::Context& ctx = testContext();
    for (const std::int64_t type : {std::int64_t{0}, std::int64_t{1}}) {
        SCOPED_TRACE(type == 0 ? "outer" : "inner");
        const core::SceneEffect e =
            styleEffect(kLayerGlowId, {{"layerGlow.size", 20.0}, {"layerGlow.type", type}}, 80, 50, 8);
        const Texels fused = renderEffect(kLayerGlowId, same, e);
        // Encodes by hand because the destination has to be smaller than the source, which is what
        // sends the effect down the route with separate conversions.
        Registry registry(ctx);
        Effect* fx = registry.find(std::string(kLayerGlowId));
        ASSERT_NE(fx, nullptr);
        const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        fx->encode(enc, e, 1, larger, out, {});
        ctx.queue().submit(enc.finish());
        const Texels separate = readTexels(out);
        ASSERT_EQ(fused.px.size(), separate.px.size());
        for (std::size_t i = 0; i < fused.px.size(); ++i) {
            // Compares the bytes of whole texels, so 0 and -0 count as different in the colour
            // channels as well as in alpha.
            const Float4 a = fused.px[i], b = separate.px[i];
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "texel " << i % kW << ", " << i / kW;
        }
    }
}

}  // namespace
}  // namespace oxle::effects
