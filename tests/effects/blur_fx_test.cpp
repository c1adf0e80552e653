/*
 * Checks the blurs against slow CPU references written out here: direct convolution, repeated box
 * averages and plain averages of taps. A generated picture is uploaded, run through an effect
 * built by kind or found in a registry, read back, and compared by its largest difference from the
 * reference. Tests that look at an inner stage use a registry, because its texture pool lets them
 * read a slot, or its last use, after the run. Two switches set by free functions outlive a test,
 * so a test that turns one off first declares a guard that turns both on again.
 */
#include "effects/blur_fx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "blur_test_support.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::maxDifference;
using testing::Picture;
using testing::runEffect;
using testing::sceneEffect;
using testing::testContext;
using testing::uploadPicture;

// ------------------------------------------------------------ references

std::vector<float> referenceWeights(double sigma, int R) {
    // The result has 2R + 1 entries and tap j sits at index j + R. Sigma must not be zero, or the
    // centre tap becomes 0 / 0. For sigma 1 and R 3 the raw sum is about 2.506, so the centre
    // weight is about 0.399.
    std::vector<double> w;
    double total = 0;
    for (int i = -R; i <= R; ++i) {
        w.push_back(std::exp(-double(i) * i / (2 * sigma * sigma)));
        total += w.back();
    }
    // Dividing by the total in double and rounding to float last keeps the sum at one up to
    // rounding, so a flat picture stays flat away from transparent edges.
    std::vector<float> f;
    for (double v : w) f.push_back(float(v / total));
    return f;
}

// Tap i of a line of n texels with the edge rule of the blurs.
Float4 lineTap(const Picture& p, bool horizontal, int line, int i, bool repeat) {
    const int n = horizontal ? p.w : p.h;
    // A tap outside the line is transparent black unless edges repeat. It still takes its share of
    // the weight, which is what makes the picture fade at its border. The line index itself is not
    // checked, so callers must keep it inside the picture.
    if (i < 0 || i >= n) {
        if (!repeat) return {};
        i = std::clamp(i, 0, n - 1);
    }
    return horizontal ? p.at(i, line) : p.at(line, i);
}

// Direct convolution along one axis, the taps summed from -R to R, sampled at
// texel (o x step + origin) for o = 0 .. count - 1.
Picture convolve(const Picture& p, bool horizontal, const std::vector<float>& w, bool repeat, int step = 1,
                 int origin = 0, int count = -1) {
    // The half width comes from the number of weights, which therefore has to be odd.
    const int R = int(w.size() / 2);
    const int lines = horizontal ? p.h : p.w;
    // A negative count means one output per texel. The axis being convolved takes the size count,
    // and the other axis keeps the size of the input.
    if (count < 0) count = horizontal ? p.w : p.h;
    Picture out = horizontal ? Picture(count, p.h) : Picture(p.w, count);
    for (int l = 0; l < lines; ++l) {
        for (int o = 0; o < count; ++o) {
            // The step thins out the outputs, not the taps: neighbouring taps stay one texel
            // apart. With step 2 and origin -2, output 0 is centred on texel -2 and output 3 on
            // texel 4.
            Float4 acc{};
            for (int j = -R; j <= R; ++j)
                acc = acc + lineTap(p, horizontal, l, o * step + origin + j, repeat) * w[j + R];
            (horizontal ? out.at(o, l) : out.at(l, o)) = acc;
        }
    }
    return out;
}

// The cubic fill of samples taken at every step-th texel, with one sample
// before the first texel.
Picture fillReference(const Picture& s, int w, int h, int sx, int sy) {
    // Cubic Lagrange weights for samples at -1, 0, 1 and 2, read at t from 0 to 1. They add up to
    // one and pass through the samples; at t = 0.5 they are -1/16, 9/16, 9/16 and -1/16.
    const auto weights = [](float t, float k[4]) {
        k[0] = -t * (t - 1) * (t - 2) / 6;
        k[1] = (t + 1) * (t - 1) * (t - 2) / 2;
        k[2] = -(t + 1) * t * (t - 2) / 2;
        k[3] = (t + 1) * t * (t - 1) / 6;
    };
    Picture out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A stepped axis has one sample ahead of texel 0, hence the extra 1; an axis with step
            // 1 has none. For x = 5 and step 2 the base is sample 3, which lies on texel 4, and t
            // is 0.5, so samples 2 to 5 (texels 2, 4, 6 and 8) are mixed.
            const int bx = x / sx + (sx > 1), by = y / sy + (sy > 1);
            const float tx = float(x % sx) / float(sx), ty = float(y % sy) / float(sy);
            // These defaults put the whole weight on the base sample, for an axis without a step
            // or a texel that lies exactly on a sample. The loops below then shrink to that one
            // sample on the axis.
            float kx[4] = {0, 1, 0, 0}, ky[4] = {0, 1, 0, 0};
            const bool cx = sx > 1 && tx > 0, cy = sy > 1 && ty > 0;
            if (cx) weights(tx, kx);
            if (cy) weights(ty, ky);
            Float4 sum{};
            for (int j = cy ? -1 : 0; j <= (cy ? 2 : 0); ++j)
                for (int i = cx ? -1 : 0; i <= (cx ? 2 : 0); ++i)
                    sum = sum + s.at(std::clamp(bx + i, 0, s.w - 1), std::clamp(by + j, 0, s.h - 1)) *
                                    (kx[i + 1] * ky[j + 1]);
            out.at(x, y) = sum;
        }
    return out;
}

// Average over a window of fractional radius: the whole part counts in full and one more tap on
// either side counts by the fraction. The weights add up to 2 x radius + 1; for 3.25 that is 7
// full taps plus 2 x 0.25, or 7.5. The radius must be finite and not negative.
Picture boxReference(const Picture& p, bool horizontal, float radius, bool repeat) {
    const int ri = int(std::floor(radius));
    const float fr = radius - float(ri);
    Picture out(p.w, p.h);
    const int lines = horizontal ? p.h : p.w, len = horizontal ? p.w : p.h;
    for (int l = 0; l < lines; ++l)
        for (int i = 0; i < len; ++i) {
            Float4 s{};
            for (int k = -ri; k <= ri; ++k) s = s + lineTap(p, horizontal, l, i + k, repeat);
            s = s +
                (lineTap(p, horizontal, l, i - ri - 1, repeat) + lineTap(p, horizontal, l, i + ri + 1, repeat)) * fr;
            (horizontal ? out.at(i, l) : out.at(l, i)) = s * (1 / (2 * radius + 1));
        }
    return out;
}

// Turns both switches on when the scope ends, including when a fatal assertion returns early. It
// sets them to on rather than to what they were before, so on is the state that tests without a
// guard rely on.
struct SwitchesOn {
    ~SwitchesOn() {
        setGaussianStepped(true);
        setLineBlurSplit(true);
    }
};

// ------------------------------------------------------------ Gaussian

TEST(GaussianBlur, EqualsDirectConvolution) {
    struct Case {
        const char* label;
        int w, h;
        double amount;
        bool repeat;
    };
    const Case cases[] = {
        {"small, transparent edges", 37, 23, 6, false},
        {"small, repeated edges", 37, 23, 6, true},
        {"wide rows, two workgroups and stretches", 300, 20, 22.5, false},
        {"radius beyond the picture", 9, 7, 21, true},
        // Many rows per chunk, so rows are blurred and stored a tile at a time.
        {"tall, tiles of rows", 20, 1100, 9, false},
        {"wide, tiles of turned rows", 1100, 20, 9, true},
    };
    // Declared before the switch is touched, so that later tests run with stepping on again
    // however this one ends.
    const SwitchesOn restore;
    setGaussianStepped(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Picture src = testing::noisePicture(c.w, c.h);
        auto fx = makeBlur(testContext(), BlurKind::Gaussian);
        const Picture got =
            runEffect(*fx, sceneEffect({{"amount", c.amount}, {"repeatEdgePixels", c.repeat}}), uploadPicture(src));
        // Sigma and half width are taken from the plan, so this test judges the convolution alone;
        // the plan has its own test below. The plan is asked for without stepping, to agree with
        // the switch set above.
        const GaussianPlan plan = planGaussian(c.amount, false);
        const std::vector<float> w = referenceWeights(plan.sigma, plan.halfWidth);
        // A Gaussian is separable, so a pass along the rows followed by one along the columns
        // equals the full two-dimensional convolution.
        const Picture want = convolve(convolve(src, true, w, c.repeat), false, w, c.repeat);
        EXPECT_LE(maxDifference(got, want), 1e-6f);
    }
}

// Pins how a radius turns into taps and sampling step. A wrong step would still give a plausible
// picture, so the numbers are checked directly.
TEST(GaussianBlur, StepsWithSigma) {
    struct Case {
        double radius;
        bool stepped;
        int halfWidth, step;
    };
    // Sigma is a third of the radius, so radius 24 is sigma 8, where stepping begins with step 2.
    // The step then doubles each time sigma doubles and stays at 32 from radius 384 on. The half
    // width is the radius rounded up, except that a negligible 0.1 gives 0. With stepping off,
    // radius 24 keeps step 1.
    const Case cases[] = {{0.1, true, 0, 1},    {3, true, 3, 1},       {23.9, true, 24, 1}, {24, true, 24, 2},
                          {24, false, 24, 1},   {48, true, 48, 4},     {96, true, 96, 8},   {192, true, 192, 16},
                          {384, true, 384, 32}, {2000, true, 2000, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const GaussianPlan p = planGaussian(c.radius, c.stepped);
        EXPECT_EQ(p.halfWidth, c.halfWidth);
        EXPECT_EQ(p.step, c.step);
    }
}

// Sigma 8 uses step 2: the samples (slot 9) are the direct convolution at
// every second texel, Sx = (W - 1) div 2 + 4 of them, and the fill is cubic.
TEST(GaussianBlur, SteppedSamplesAndFill) {
    constexpr int W = 70, H = 50, kStep = 2;
    const Picture src = testing::noisePicture(W, H, 3);
    Registry registry(testContext());
    Effect* fx = registry.find("oxle.gaussianBlur");
    ASSERT_NE(fx, nullptr);
    // The stored samples are read from the first pool below, so there must be exactly one.
    ASSERT_EQ(registry.pools.pools.size(), 1u);
    const Picture got = runEffect(*fx, sceneEffect({{"amount", 24.0}}), uploadPicture(src));
    // For W = 70 this gives 34 + 4 = 38 samples, on texels -2 to 72. The last texel, 69, lies
    // between samples 35 and 36, and its cubic reads samples 34 to 37, the last one, so the fill
    // has all four samples even at the border.
    const int sx = (W - 1) / kStep + 4, sy = (H - 1) / kStep + 4;
    const std::vector<float> w = referenceWeights(8, 24);
    // The origin of -kStep places sample 0 one step before the first texel, where the fill expects
    // it.
    const Picture rows = convolve(src, true, w, false, kStep, -kStep, sx);
    const Picture samples = convolve(rows, false, w, false, kStep, -kStep, sy);
    // Asks for the same slot and size as the effect used, so that the pool hands back the texture
    // the run has just filled. This has to happen before another run can overwrite it.
    const Picture stored = testing::readPicture(registry.pools.pools[0]->get(9, sx, sy));
    EXPECT_LE(maxDifference(stored, samples), 1e-6f);
    EXPECT_LE(maxDifference(got, fillReference(samples, W, H, kStep, kStep)), 1e-6f);
    // Close to the full convolution.
    const Picture full = convolve(convolve(src, true, w, false), false, w, false);
    // The tolerance is far wider here because the cubic fill only approximates the texels between
    // samples, while the two checks above repeat the same arithmetic.
    EXPECT_LE(maxDifference(got, full), 2e-3f);
}

// A radius of 0.1 plans a half width of 0, so the picture must come back bit for bit. When just
// one side is that small, its pass must leave no trace and the result equals the other pass alone.
TEST(GaussianBlur, NegligibleRadiusCopiesAndOneSidedSeparate) {
    const Picture src = testing::noisePicture(40, 30, 5);
    auto fx = makeBlur(testContext(), BlurKind::Gaussian);
    EXPECT_EQ(maxDifference(runEffect(*fx, sceneEffect({{"amount", 0.1}}), uploadPicture(src)), src), 0.0f);
    const Picture got = runEffect(
        *fx, sceneEffect({{"blur.separate", true}, {"blur.amountX", 10.0}, {"blur.amountY", 0.1}}), uploadPicture(src));
    EXPECT_LE(maxDifference(got, convolve(src, true, referenceWeights(10.0 / 3, 10), false)), 1e-6f);
    // Both sides wide: the X pass and then the Y pass.
    const Picture both = runEffect(
        *fx, sceneEffect({{"blur.separate", true}, {"blur.amountX", 6.0}, {"blur.amountY", 3.0}}), uploadPicture(src));
    // Amounts 6 and 3 become sigma 2 and 1 with half widths 6 and 3. The sides differ so that
    // swapped axes would show.
    const Picture want =
        convolve(convolve(src, true, referenceWeights(2, 6), false), false, referenceWeights(1, 3), false);
    EXPECT_LE(maxDifference(both, want), 1e-6f);
}

// ------------------------------------------------------------ Fast Box

TEST(FastBoxBlur, MatchesRepeatedBoxAverages) {
    struct Case {
        const char* label;
        double amount;
        std::int64_t dimensions;
        double iterations;
        bool repeat;
    };
    const Case cases[] = {
        {"fractional radius, one horizontal pass", 2.5, 1, 1, false},
        {"three horizontal passes", 4, 1, 3, true},
        {"vertical only", 3.25, 2, 2, false},
        {"both, clamped to five", 1.5, 0, 7, true},
        {"radius wider than the picture", 40, 0, 1, true},
    };
    const Picture src = testing::noisePicture(90, 70, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto fx = makeBlur(testContext(), BlurKind::FastBox);
        const core::SceneEffect e = sceneEffect({{"fastBox.amount", c.amount},
                                                 {"fastBox.dimensions", c.dimensions},
                                                 {"blur.iterations", c.iterations},
                                                 {"fastBox.repeatEdgePixels", c.repeat}});
        const Picture got = runEffect(*fx, e, uploadPicture(src));
        Picture want = src;
        // The count comes from the effect's own rule, so the case that asks for 7 iterations
        // compares five rounds.
        for (int i = 0; i < boxIterations(e); ++i) {
            // Dimensions 1 means horizontal only, 2 vertical only, and 0 runs both passes in each
            // round.
            if (c.dimensions != 2) want = boxReference(want, true, float(c.amount), c.repeat);
            if (c.dimensions != 1) want = boxReference(want, false, float(c.amount), c.repeat);
        }
        EXPECT_LE(maxDifference(got, want), 2e-5f);
    }
}

TEST(FastBoxBlur, FractionalRadiusWeightsOuterTapsAndZeroCopies) {
    Picture src(9, 1);
    for (int x = 0; x < 9; ++x) src.at(x, 0) = {float(x), 0, 0, 1};
    auto fx = makeBlur(testContext(), BlurKind::FastBox);
    const Picture got = runEffect(
        *fx, sceneEffect({{"fastBox.amount", 2.5}, {"fastBox.dimensions", std::int64_t{1}}, {"blur.iterations", 1.0}}),
        uploadPicture(src));
    // Texel 4: taps 2..6 in full, 1 and 7 at half weight, over 6.
    EXPECT_NEAR(got.at(4, 0).x, (2 + 3 + 4 + 5 + 6 + 0.5f * (1 + 7)) / 6, 1e-5f);
    // Taps 1 to 7 all lie inside the nine opaque texels, so an alpha of one shows that the weights
    // add up to one.
    EXPECT_NEAR(got.at(4, 0).w, 1.0f, 1e-6f);
    EXPECT_EQ(maxDifference(runEffect(*fx, sceneEffect({{"fastBox.amount", 0.0}}), uploadPicture(src)), src), 0.0f);
}

// Halves round up (2.5 gives 3), the result is held between 1 and 5, and a value that is not a
// number falls to 1.
TEST(FastBoxBlur, IterationCountIsRoundedAndClamped) {
    const std::pair<double, int> cases[] = {{7, 5}, {0, 1}, {-3, 1}, {2.4, 2}, {2.5, 3}, {5, 5}, {NAN, 1}};
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(boxIterations(sceneEffect({{"blur.iterations", value}})), want);
    }
    // A missing parameter means the default of 3, not the lower limit.
    EXPECT_EQ(boxIterations(sceneEffect({})), 3);
}

// ------------------------------------------------------------ padding

TEST(BlurPadding, FollowsTheTableForEveryKind) {
    struct Case {
        const char* label;
        BlurKind kind;
        std::vector<std::pair<std::string, core::Value>> params;
        double scale;
        int want;
    };
    // Padding is the reach of the blur in output pixels, rounded up. Three passes of 2.5 reach
    // 7.5, so 8; seven iterations are clamped to five, so 2 x 5 at scale 2 gives 20; a directional
    // length of 15 reaches 7.5 to each side, and 9 is expected, one more than the rounded 8.
    // Repeated edges need no margin.
    const Case cases[] = {
        {"Gaussian", BlurKind::Gaussian, {{"amount", 10.2}}, 1, 11},
        {"Gaussian scaled", BlurKind::Gaussian, {{"amount", 10.0}}, 0.5, 5},
        {"Gaussian separate takes the larger side",
         BlurKind::Gaussian,
         {{"blur.separate", true}, {"blur.amountX", 4.0}, {"blur.amountY", 9.5}},
         1,
         10},
        {"Gaussian repeat edges", BlurKind::Gaussian, {{"amount", 10.0}, {"repeatEdgePixels", true}}, 1, 0},
        {"Fast Box three horizontal passes",
         BlurKind::FastBox,
         {{"fastBox.amount", 2.5}, {"fastBox.dimensions", std::int64_t{1}}},
         1,
         8},
        {"Fast Box iterations", BlurKind::FastBox, {{"fastBox.amount", 2.0}, {"blur.iterations", 7.0}}, 2, 20},
        {"Fast Box repeat edges",
         BlurKind::FastBox,
         {{"fastBox.amount", 2.0}, {"fastBox.repeatEdgePixels", true}},
         1,
         0},
        {"Directional", BlurKind::Directional, {{"directional.length", 15.0}}, 1, 9},
        {"Directional repeat edges",
         BlurKind::Directional,
         {{"directional.length", 15.0}, {"directional.repeatEdgePixels", true}},
         1,
         0},
        {"Spin", BlurKind::Spin, {}, 1, 8},
        {"Spin repeat edges", BlurKind::Spin, {{"spin.repeatEdgePixels", true}}, 1, 0},
        {"negative amount", BlurKind::Gaussian, {{"amount", -5.0}}, 1, 0},
        {"not a number", BlurKind::Gaussian, {{"amount", double(NAN)}}, 1, 0},
        {"infinite amount stops at the largest texture",
         BlurKind::FastBox,
         {{"fastBox.amount", double(INFINITY)}, {"blur.iterations", 1.0}},
         1,
         16384},
        {"Spin the other way reaches as far", BlurKind::Spin, {{"spin.angle", -10.0}}, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto fx = makeBlur(testContext(), c.kind);
        EXPECT_EQ(fx->padding(sceneEffect(c.params, 100, 100), c.scale), c.want);
    }
}

TEST(BlurParams, NonFiniteValuesGiveFinitePictures) {
    const Picture src = testing::noisePicture(20, 16, 31);
    const double nan = NAN, inf = INFINITY;
    const struct {
        BlurKind kind;
        std::vector<std::pair<std::string, core::Value>> params;
    } cases[] = {
        {BlurKind::Gaussian, {{"amount", nan}}},
        {BlurKind::Gaussian, {{"blur.separate", true}, {"blur.amountX", inf}, {"blur.amountY", nan}}},
        {BlurKind::FastBox, {{"fastBox.amount", nan}, {"blur.iterations", inf}}},
        {BlurKind::Directional, {{"directional.length", inf}, {"directional.direction", nan}}},
        {BlurKind::Spin, {{"spin.angle", inf}}},
        {BlurKind::Spin, {{"spin.angle", 30.0}, {"spin.center", core::Vec2{nan, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        auto fx = makeBlur(testContext(), c.kind);
        const core::SceneEffect e = sceneEffect(c.params, 20, 16);
        // Padding is used as a size, so a bad parameter must not make it negative.
        EXPECT_GE(fx->padding(e, 1), 0);
        const Picture got = runEffect(*fx, e, uploadPicture(src));
        // One test covers four channels, since a sum with an infinite or NaN term is never finite.
        for (const Float4& t : got.px) ASSERT_TRUE(std::isfinite(t.x + t.y + t.z + t.w));
    }
}

// ------------------------------------------------------------ Blur Map

TEST(BlurMap, BlackMidAndWhiteMapsPickTheLevels) {
    const Picture src = testing::noisePicture(48, 36, 11);
    const auto constant = [](float linear) {
        return testing::filledTexture(48, 36, [=](int, int) { return Float4{linear, linear, linear, 1}; });
    };
    // The map's strength is read on the sRGB-encoded scale, so mid grey is the linear value that
    // encodes to 0.5. It falls exactly on the middle one of the five levels, and the result must
    // equal a plain blur of half the amount, 6 instead of 12.
    const struct {
        const char* label;
        float map;        // linear value of the map
        double strength;  // share of the blur expected (0 the source)
    } cases[] = {{"black", 0, 0}, {"mid grey", srgbDecode(0.5f), 0.5}, {"white", 1, 1}};
    for (BlurKind kind : {BlurKind::Gaussian, BlurKind::FastBox}) {
        const char* amountId = kind == BlurKind::Gaussian ? "amount" : "fastBox.amount";
        const char* mapId = kind == BlurKind::Gaussian ? "blur.map" : "fastBox.map";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            auto fx = makeBlur(testContext(), kind);
            const Picture got =
                runEffect(*fx, sceneEffect({{amountId, 12.0}}), uploadPicture(src), {{mapId, constant(c.map)}});
            auto plain = makeBlur(testContext(), kind);
            const Picture want =
                c.strength == 0 ? src
                                : runEffect(*plain, sceneEffect({{amountId, 12.0 * c.strength}}), uploadPicture(src));
            EXPECT_LE(maxDifference(got, want), 2e-5f);
        }
    }
}

// Each level holds its own index in x, so the mixed x tells directly which position between the
// levels was chosen. Encoded 0.25 lies at 0.25 x 4 = 1 and 0.375 at 1.5.
TEST(BlurMap, MixesNeighbouringLevels) {
    Float4 levels[5];
    for (int i = 0; i < 5; ++i) levels[i] = {float(i), 0, 0, 1};
    const float quarter = srgbDecode(0.25f), threeEighths = srgbDecode(0.375f);
    EXPECT_NEAR(mapMixTexel(levels, {quarter, quarter, quarter, 1}, false).x, 1.0f, 1e-5f);
    EXPECT_NEAR(mapMixTexel(levels, {threeEighths, threeEighths, threeEighths, 1}, false).x, 1.5f, 1e-5f);
    // With the flag set the position is taken to a whole level, here from 1.5 up to 2, instead of
    // mixing two.
    EXPECT_NEAR(mapMixTexel(levels, {threeEighths, threeEighths, threeEighths, 1}, true).x, 2.0f, 1e-5f);
    // A map value above one is held at the last level; without that limit the position would run
    // past the array.
    EXPECT_NEAR(mapMixTexel(levels, {4, 4, 4, 1}, false).x, 4.0f, 1e-5f);
}

// ------------------------------------------------------------ Directional and Spin

TEST(LineBlur, DirectionalAveragesAlongRowsOrColumns) {
    const Picture src = testing::noisePicture(30, 26, 13);
    auto fx = makeBlur(testContext(), BlurKind::Directional);
    // Length 8: nine taps on texel centres, -4 .. 4.
    for (const double direction : {90.0, 0.0}) {
        SCOPED_TRACE(direction);
        // Direction 90 runs along the rows and 0 along the columns.
        const bool rows = direction == 90;
        const Picture got = runEffect(*fx,
                                      sceneEffect({{"directional.length", 8.0},
                                                   {"directional.direction", direction},
                                                   {"directional.repeatEdgePixels", true}}),
                                      uploadPicture(src));
        Picture want(src.w, src.h);
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                Float4 s{};
                // For rows the line is y and the tap moves in x; for columns the two swap roles.
                // Edges repeat, so nine taps count at the border too and the divisor stays 9.
                for (int k = -4; k <= 4; ++k) s = s + lineTap(src, rows, rows ? y : x, (rows ? x : y) + k, true);
                want.at(x, y) = s * (1.0f / 9);
            }
        EXPECT_LE(maxDifference(got, want), 1e-5f);
    }
    EXPECT_EQ(maxDifference(runEffect(*fx, sceneEffect({{"directional.length", 0.0}}), uploadPicture(src)), src), 0.0f);
}

// With an odd size of 41 the centre of the turn, 20.5, is the middle of texel 20. Turning does not
// move that point, so its taps read one value and the texel must be unchanged exactly.
TEST(LineBlur, SpinKeepsTheCentreTexel) {
    const Picture src = testing::noisePicture(41, 41, 17);
    auto fx = makeBlur(testContext(), BlurKind::Spin);
    core::SceneEffect e = sceneEffect({{"spin.angle", 40.0}}, 41, 41);
    const Picture got = runEffect(*fx, e, uploadPicture(src));
    EXPECT_EQ(got.at(20, 20), src.at(20, 20));
    // Without this check an effect that merely copied its input would pass.
    EXPECT_GT(maxDifference(got, src), 0.05f);
}

// The expected counts match the square root of the length rounded up: 5 for 24, 2 for 4, and for
// 5000 the 71 is cut to 64. The flag gives a finer split, 12 for the same 24.
TEST(LineBlur, PiecesAndTheTwoPassThreshold) {
    EXPECT_EQ(linePieces(24, false), 5);
    EXPECT_EQ(linePieces(24, true), 12);
    EXPECT_EQ(linePieces(4, false), 2);
    EXPECT_EQ(linePieces(5000, false), 64);
    const gpu::Texture src = uploadPicture(testing::smoothPicture(60, 50));
    const gpu::Texture map = testing::filledTexture(60, 50, [](int, int) { return Float4{1, 1, 1, 1}; });
    struct Case {
        double length;
        bool withMap;
        bool twoPass;
    };
    // The two lengths on either side of 24 fix the threshold. The third case is long enough for
    // two passes, but a map keeps it in one.
    for (const Case c : {Case{23.9, false, false}, Case{24, false, true}, Case{200, true, false}}) {
        SCOPED_TRACE(c.length);
        // A new registry for each case, so that a use of the slot in an earlier case cannot be
        // mistaken for one in this run.
        Registry registry(testContext());
        Effect* fx = registry.find("oxle.directionalBlur");
        InputMap inputs;
        if (c.withMap) inputs["directional.map"] = map;
        runEffect(*fx, sceneEffect({{"directional.length", c.length}, {"directional.direction", 30.0}}), src, inputs);
        // Slot 7 is touched only when the blur takes two passes, so its last use time reveals
        // which path ran.
        EXPECT_EQ(registry.pools.pools[0]->lastUse(7) > 0, c.twoPass);
    }
}

// Without the split the same paths run in one pass; the pieces add up to the
// same even average, up to the bilinear reading of the stored pieces (and,
// at transparent edges, up to where the two tap sets cross the border).
TEST(LineBlur, TwoPassesMatchTheSinglePass) {
    // A smooth picture keeps the error of the bilinear reads small; in noise, neighbouring texels
    // differ so much that it would swamp the comparison.
    const gpu::Texture src = uploadPicture(testing::smoothPicture(80, 64));
    struct Case {
        const char* label;
        BlurKind kind;
        std::vector<std::pair<std::string, core::Value>> params;
        float tolerance;
    };
    const Case cases[] = {
        {"directional", BlurKind::Directional, {{"directional.length", 40.0}, {"directional.direction", 30.0}}, 0.03f},
        {"directional, repeated edges",
         BlurKind::Directional,
         {{"directional.length", 60.0}, {"directional.direction", 120.0}, {"directional.repeatEdgePixels", true}},
         0.01f},
        {"spin", BlurKind::Spin, {{"spin.angle", 60.0}}, 0.02f},
        {"spin stylized", BlurKind::Spin, {{"spin.angle", 60.0}, {"spin.look", std::int64_t{1}}}, 0.03f},
    };
    const SwitchesOn restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const core::SceneEffect e = sceneEffect(c.params, 80, 64);
        auto fx = makeBlur(testContext(), c.kind);
        // The switch is set before each run, and both runs share one effect and one input, so the
        // path taken is the only difference.
        setLineBlurSplit(true);
        const Picture split = runEffect(*fx, e, src);
        setLineBlurSplit(false);
        const Picture single = runEffect(*fx, e, src);
        EXPECT_LE(maxDifference(split, single), c.tolerance);
    }
}

TEST(LineBlur, LongSinglePassIsCappedAt512Taps) {
    const gpu::Texture src = uploadPicture(testing::noisePicture(20, 6, 19));
    // The texel function takes a map texture as well; this single texel fills that place for a
    // blur without a map.
    const gpu::Texture none = gpu::createWorkTexture(testContext(), 1, 1, "none");
    LineBlurParams p;
    p.edge = EDGE_REPEAT;
    p.dirX = 1;
    p.length = 2000;
    Float4 want{};
    for (int i = 0; i < 512; ++i) {
        // Both ends of the path are included, so 512 taps have 511 gaps and t runs from -0.5 to
        // 0.5. At length 2000 the taps lie about 3.9 texels apart.
        const float t = float(i) / 511 - 0.5f;
        // The path is centred on (10.5, 3.5), the middle of texel (10, 3). The picture is just 20
        // texels wide, so the greater part of the taps falls outside and reads the repeated edge.
        want = want + sampleEdge(src, 10.5f + t * 2000, 3.5f, EDGE_REPEAT);
    }
    testing::expectNear(lineBlurTexel(p, TexelView(src), TexelView(none), 10, 3), want * (1.0f / 512));
}

}  // namespace
}  // namespace oxle::effects
