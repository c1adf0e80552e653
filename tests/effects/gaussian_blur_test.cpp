#include "effects/gaussian_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "blur_test_support.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::lineTap;
using testing::maxDifference;
using testing::Picture;
using testing::runEffect;
using testing::sceneEffect;
using testing::testContext;
using testing::uploadPicture;

std::vector<float> referenceWeights(double sigma, int R) {
    std::vector<double> w;
    double total = 0;
    for (int i = -R; i <= R; ++i) {
        w.push_back(std::exp(-double(i) * i / (2 * sigma * sigma)));
        total += w.back();
    }
    std::vector<float> f;
    for (double v : w) f.push_back(float(v / total));
    return f;
}

// Direct convolution along one axis, the taps summed from -R to R, sampled at
// texel (o x step + origin) for o = 0 .. count - 1.
Picture convolve(const Picture& p, bool horizontal, const std::vector<float>& w, bool repeat, int step = 1,
                 int origin = 0, int count = -1) {
    const int R = int(w.size() / 2);
    const int lines = horizontal ? p.h : p.w;
    if (count < 0) count = horizontal ? p.w : p.h;
    Picture out = horizontal ? Picture(count, p.h) : Picture(p.w, count);
    for (int l = 0; l < lines; ++l) {
        for (int o = 0; o < count; ++o) {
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
    const auto weights = [](float t, float k[4]) {
        k[0] = -t * (t - 1) * (t - 2) / 6;
        k[1] = (t + 1) * (t - 1) * (t - 2) / 2;
        k[2] = -(t + 1) * t * (t - 2) / 2;
        k[3] = (t + 1) * t * (t - 1) / 6;
    };
    Picture out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bx = x / sx + (sx > 1), by = y / sy + (sy > 1);
            const float tx = float(x % sx) / float(sx), ty = float(y % sy) / float(sy);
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
        {"one group of side-by-side sums, partly", 45, 9, 23, false},
        {"stretches of a long row, repeated edges", 1300, 5, 23, true},
        {"narrow", 17, 33, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Picture src = testing::noisePicture(c.w, c.h);
        auto fx = makeGaussianBlur(testContext(), {.gaussianStepped = false});
        const Picture got =
            runEffect(*fx, sceneEffect({{"amount", c.amount}, {"repeatEdgePixels", c.repeat}}), uploadPicture(src));
        const GaussianPlan plan = planGaussian(c.amount, false);
        const std::vector<float> w = referenceWeights(plan.sigma, plan.halfWidth);
        const Picture want = convolve(convolve(src, true, w, c.repeat), false, w, c.repeat);
        // The taps are added in order and never fused, whatever vector width
        // sums them: the same bits.
        EXPECT_EQ(maxDifference(got, want), 0.0f);
    }
}

TEST(GaussianBlur, StepsWithSigma) {
    struct Case {
        double radius;
        bool stepped;
        int halfWidth, step;
    };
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

// Sigma 8 uses step 2, sigma 20 step 4 and wider step 32: the samples (slot 9) are the
// direct convolution at every step-th texel, Sx = (W - 1) div step + 4 of
// them, to the bit, and the fill is cubic between them (to the bit too, on
// columns on a sample and between samples alike).
TEST(GaussianBlur, SteppedSamplesAndFill) {
    struct Case {
        int w, h, step;
        double amount;
    };
    // The widest reads its rows' windows in stretches.
    const Case cases[] = {{70, 50, 2, 24}, {301, 40, 4, 60}, {40, 3, 32, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const GaussianPlan plan = planGaussian(c.amount, true);
        ASSERT_EQ(plan.step, c.step);
        const Picture src = testing::noisePicture(c.w, c.h, 3);
        Registry registry(testContext());
        Effect* fx = registry.find("oxle.gaussianBlur");
        ASSERT_NE(fx, nullptr);
        ASSERT_EQ(registry.pools().pools.size(), 1u);
        const Picture got = runEffect(*fx, sceneEffect({{"amount", c.amount}}), uploadPicture(src));
        const int sx = (c.w - 1) / c.step + 4, sy = (c.h - 1) / c.step + 4;
        const std::vector<float> w = referenceWeights(plan.sigma, plan.halfWidth);
        const Picture rows = convolve(src, true, w, false, c.step, -c.step, sx);
        const Picture samples = convolve(rows, false, w, false, c.step, -c.step, sy);
        const Picture stored = testing::readPicture(registry.pools().pools[0]->get(9, sx, sy));
        EXPECT_EQ(maxDifference(stored, samples), 0.0f);
        EXPECT_EQ(maxDifference(got, fillReference(samples, c.w, c.h, c.step, c.step)), 0.0f);
        // Close to the full convolution.
        const Picture full = convolve(convolve(src, true, w, false), false, w, false);
        EXPECT_LE(maxDifference(got, full), 2e-3f);
    }
}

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
    const Picture want =
        convolve(convolve(src, true, referenceWeights(2, 6), false), false, referenceWeights(1, 3), false);
    EXPECT_LE(maxDifference(both, want), 1e-6f);
}

}  // namespace
}  // namespace oxle::effects
