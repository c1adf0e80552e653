/*
 * Holds the ACES 2.0 transform to fixed numbers, to the structure of its lookup tables and to its
 * own inverse. The tests read one shared parameter block through params(), and the transform calls
 * take and return float triples, scene light in AP0 on one side and display light near 0 to 1 on
 * the other. Round trips run in both directions, because each direction starts from colours the
 * other one has to reach. The table tests fix the index rules that the per-hue lookups and the
 * flat GPU copy rely on, so a change of table layout has to be carried through all of them.
 */
#include "color/aces2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "color/color.h"

namespace oxle::color::aces2 {
namespace {

// The product is formed in double and narrowed once at the end, so a test input loses little more
// than one float rounding.
Float3 ap0FromAP1(double r, double g, double b) {
    const Rgb c = mul(kAP1toAP0, {r, g, b});
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

// Derived values get a tolerance of their own size, while plain constants are compared to within a
// few float steps.
TEST(ColorAces2, ParametersOfTheHundredNitDisplay) {
    const Params& p = params();
    EXPECT_NEAR(p.s2, 91.98584f, 1e-3f);
    EXPECT_NEAR(p.u2, 0.991799f, 1e-6f);
    EXPECT_NEAR(p.m2, 1.0471038f, 1e-6f);
    EXPECT_NEAR(p.inverseLimit, 1.0082687f, 1e-6f);
    EXPECT_NEAR(p.displayGrey, 0.10013f, 1e-7f);
    EXPECT_NEAR(p.input.FLn, 0.007937006f, 1e-9f);
    EXPECT_NEAR(p.gammaInv, 0.8794641f, 1e-6f);
    EXPECT_NEAR(p.normaliserScale, 1.000053f, 1e-6f);
    EXPECT_FLOAT_EQ(p.compression, 2.4f);
    EXPECT_FLOAT_EQ(p.expansion, 1.3f);
    EXPECT_FLOAT_EQ(p.expansionThreshold, 0.005f);
    EXPECT_FLOAT_EQ(p.focusDistance, 1.35f);
    EXPECT_FLOAT_EQ(p.lowerHullGammaInv, 1.0f / 1.14f);
    EXPECT_NEAR(p.limitJ, 100.0f, 1e-3f);
    // The bounds are whole offsets from a guessed index, so these two lines demand a lower one of
    // 0 or less and an upper one of 1 or more. The guessed entry and the one after it are thus
    // always in the range.
    EXPECT_LT(p.hueSearchLower, 1);
    EXPECT_GT(p.hueSearchUpper, 0);
}

// Entries 1 to 360 are the real ones. Entry 0 repeats entry 360 one turn lower, and 361 and 362
// repeat 1 and 2 one turn higher, so interpolating between i and i + 1 needs no wrap at the ends.
TEST(ColorAces2, HueTablesAreOrderedAndWrapped) {
    const Params& p = params();
    for (int i = 1; i < kTableSize; ++i) EXPECT_LT(p.hue[i - 1], p.hue[i]) << i;
    EXPECT_FLOAT_EQ(p.hue[0], p.hue[360] - 360.0f);
    EXPECT_FLOAT_EQ(p.hue[361], p.hue[1] + 360.0f);
    EXPECT_FLOAT_EQ(p.hue[362], p.hue[2] + 360.0f);
    EXPECT_EQ(p.reachM[0], p.reachM[360]);
    EXPECT_EQ(p.reachM[361], p.reachM[1]);
    EXPECT_EQ(p.reachM[362], p.reachM[2]);
    EXPECT_EQ(p.cusp[0].J, p.cusp[360].J);
    EXPECT_EQ(p.cusp[361].gammaTopInv, p.cusp[1].gammaTopInv);
    for (int i = 1; i <= 360; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(p.reachM[i], 0.0f);
        EXPECT_LT(p.reachM[i], 1300.0f);
        EXPECT_GT(p.cusp[i].J, 0.0f);
        // The cusp has to stay strictly below limitJ, or the compression threshold, which lies
        // between the two, would no longer be above the cusp.
        EXPECT_LT(p.cusp[i].J, p.limitJ);
        EXPECT_GT(p.cusp[i].M, 0.0f);
        EXPECT_GT(p.cusp[i].gammaTopInv, 0.0f);
    }
}

// The shader starts its search from the stored range without checking it, so
// the range must bracket every hue.
TEST(ColorAces2, HueSearchRangeBracketsEveryHue) {
    const Params& p = params();
    // Steps of 1/64 degree are exact in float, so all 23041 hues, 0 and 360 included, are hit
    // without rounding.
    for (int k = 0; k <= 360 * 64; ++k) {
        const float h = static_cast<float>(k) / 64.0f;
        // Real entries start at 1, so hue 10.5 guesses entry 11 and hue 360 guesses 361.
        const int guess = 1 + static_cast<int>(std::floor(h));
        const int lo = std::max(0, guess + p.hueSearchLower);
        // The cap leaves one entry after hi. At hue 360 the guess is already 361, and any positive
        // offset would run past it without the cap.
        const int hi = std::min(kTableSize - 2, guess + p.hueSearchUpper);
        // ASSERT ends the test at the first hue outside the range, where EXPECT could print
        // thousands of lines.
        ASSERT_LE(p.hue[lo], h) << h;
        ASSERT_GE(p.hue[hi], h) << h;
    }
}

TEST(ColorAces2, BlackStaysBlackAndGreysStayGrey) {
    EXPECT_EQ(forward({0, 0, 0}), (Float3{0, 0, 0}));
    EXPECT_EQ(inverse({0, 0, 0}), (Float3{0, 0, 0}));
    for (float y : {0.001f, 0.01f, 0.18f, 1.0f, 16.0f, 1000.0f}) {
        SCOPED_TRACE(y);
        const Float3 d = forward({y, y, y});
        // The tolerance is absolute up to 1 and relative above it, so dark greys are not held to a
        // precision float cannot give.
        EXPECT_NEAR(d[0], d[1], 1e-5f * std::max(1.0f, d[1]));
        EXPECT_NEAR(d[2], d[1], 1e-5f * std::max(1.0f, d[1]));
        EXPECT_GT(d[1], 0.0f);
    }
    // 18 % grey lands near 10 nits, and the tone scale rises.
    EXPECT_NEAR(forward({0.18f, 0.18f, 0.18f})[1], 0.1f, 1e-3f);
    EXPECT_LT(forward({0.1f, 0.1f, 0.1f})[1], forward({0.2f, 0.2f, 0.2f})[1]);
    // Even light of 1000 must stay under a bound just above the inverseLimit of about 1.00827.
    EXPECT_LT(forward({1000.0f, 1000.0f, 1000.0f})[1], 1.0083f);
}

// A grid of 20 x 20 x 20 display colours goes to scene light and back. It ends at 19 * 0.05 =
// 0.95, so the faces at 1 are left to the looser check below.
TEST(ColorAces2, InverseThenForwardRoundTripsTheDisplayGamut) {
    float worst = 0;
    for (int r = 0; r <= 19; ++r)
        for (int g = 0; g <= 19; ++g)
            for (int b = 0; b <= 19; ++b) {
                const Float3 d{r * 0.05f, g * 0.05f, b * 0.05f};
                const Float3 back = forward(inverse(d));
                // Keeping the largest error gives one message for 8000 colours.
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(back[c] - d[c]));
            }
    EXPECT_LT(worst, 2e-5f);
    // The cube's top corners too, with a little more room.
    for (const Float3& d : {Float3{1, 0, 0}, Float3{0, 1, 0}, Float3{0, 0, 1}, Float3{1, 1, 1}, Float3{1, 0.5f, 1}}) {
        const Float3 back = forward(inverse(d));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], d[c], 1e-3f);
    }
}

TEST(ColorAces2, ForwardThenInverseRoundTripsSceneColours) {
    const Float3 colours[] = {ap0FromAP1(0.18, 0.18, 0.18), ap0FromAP1(0.3, 0.1, 0.05),  ap0FromAP1(0.02, 0.1, 0.3),
                              ap0FromAP1(0.5, 0.45, 0.1),   ap0FromAP1(0.05, 0.2, 0.06), {0.6f, 0.5f, 0.4f}};
    for (const Float3& x : colours) {
        const Float3 back = inverse(forward(x));
        // The error may be 1e-4 of the channel but never has to be under 1e-5, which is the floor
        // for channels below 0.1.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], x[c], 1e-4f * std::max(0.1f, x[c])) << c;
    }
}

TEST(ColorAces2, ModerateAP1ColoursStayInsideTheDisplay) {
    for (double s : {0.01, 0.1, 1.0})
        for (int corner = 1; corner < 8; ++corner) {
            // The bits of corner switch red, green and blue: 5 is binary 101 and gives (s, 0, s).
            // Corner 0 would be black, so the loop starts at 1.
            const Float3 d = forward(ap0FromAP1((corner & 1) * s, ((corner >> 1) & 1) * s, ((corner >> 2) & 1) * s));
            for (float v : d) {
                // A channel may dip slightly below zero, since the result is not clamped to the
                // display here.
                EXPECT_GE(v, -0.01f) << s << " " << corner;
                EXPECT_LE(v, 1.0f) << s << " " << corner;
            }
        }
}

TEST(ColorAces2, JMhOfAnAP0Colour) {
    EXPECT_EQ(toJMh({0, 0, 0}), (Float3{0, 0, 0}));
    // Negative light has to give the same exact zeros as black, not a NaN from a power of a
    // negative number.
    EXPECT_EQ(toJMh({-1, -1, -1}), (Float3{0, 0, 0}));
    const Float3 grey = toJMh({0.18f, 0.18f, 0.18f});
    EXPECT_GT(grey[0], 0.0f);
    EXPECT_LT(grey[1], 1e-3f);
    const Float3 red = toJMh(ap0FromAP1(0.5, 0.02, 0.02));
    EXPECT_GT(red[1], 10.0f);
    // Hue is kept in the half-open range from 0 to 360, which the table index 1 + floor(h) depends
    // on.
    EXPECT_GE(red[2], 0.0f);
    EXPECT_LT(red[2], 360.0f);
    const Float3 back = fromJMh(red);
    const Float3 orig = ap0FromAP1(0.5, 0.02, 0.02);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], orig[c], 1e-5f);
}

TEST(ColorAces2, BadInputDoesNotCrash) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The results are dropped because the loop only asks that each call returns. The finite check
    // below it covers a huge grey.
    for (const Float3& x : {Float3{nan, 0, 0}, Float3{inf, inf, inf}, Float3{-inf, 1, 0}, Float3{1e30f, 0, 0}}) {
        (void)forward(x);
        (void)inverse(x);
        (void)toJMh(x);
    }
    EXPECT_TRUE(std::isfinite(forward({1e30f, 1e30f, 1e30f})[1]));
}

// The GPU copy is one flat float array: two blocks of 41 floats, scalars from 82, then tables of
// 363 entries. reachM starts at 100, hue at 100 + 363 = 463 and cusp at 463 + 363 = 826. Moving
// any of these means changing the reader of the table as well.
TEST(ColorAces2, GpuTableLayout) {
    const std::vector<float> t = gpuTable();
    ASSERT_EQ(t.size(), static_cast<std::size_t>(kGpuTableSize));
    const Params& p = params();
    // A byte comparison works only while JMhParams is plain floats without padding.
    EXPECT_EQ(std::memcmp(t.data(), &p.input, sizeof(JMhParams)), 0);
    EXPECT_EQ(std::memcmp(t.data() + 41, &p.output, sizeof(JMhParams)), 0);
    EXPECT_EQ(t[82], p.s2);
    EXPECT_EQ(t[87], p.inverseLimit);
    EXPECT_EQ(t[88], p.limitJ);
    EXPECT_EQ(t[96], p.lowerHullGammaInv);
    EXPECT_EQ(t[97], static_cast<float>(p.hueSearchLower));
    EXPECT_EQ(t[98], static_cast<float>(p.hueSearchUpper));
    EXPECT_EQ(t[99], 0.0f);
    EXPECT_EQ(t[100], p.reachM[0]);
    EXPECT_EQ(t[462], p.reachM[362]);
    EXPECT_EQ(t[463], p.hue[0]);
    // Cusps are interleaved as J, M, gammaTopInv, so entry i starts at 826 + 3 * i. The last value
    // is at 826 + 3 * 362 + 2 = 1914.
    EXPECT_EQ(t[826], p.cusp[0].J);
    EXPECT_EQ(t[827], p.cusp[0].M);
    EXPECT_EQ(t[828], p.cusp[0].gammaTopInv);
    EXPECT_EQ(t[1914], p.cusp[362].gammaTopInv);
}

TEST(ColorAces2, PerHueValuesFollowTheTables) {
    const Params& p = params();
    // Whole degrees sit on entries, shifted by one for the wrapped entry 0: hue 10 reads entry 11,
    // and 10.5 the mean of 11 and 12.
    EXPECT_FLOAT_EQ(resolve(10.0f).reachM, p.reachM[11]);
    EXPECT_FLOAT_EQ(resolve(10.5f).reachM, (p.reachM[11] + p.reachM[12]) / 2.0f);
    // Just below a full turn the upper neighbour is 361, the copy of entry 1, so there is no jump
    // at 360.
    EXPECT_FLOAT_EQ(resolve(359.9f).reachM, p.reachM[360] + 0.9f * (p.reachM[361] - p.reachM[360]));
    // The cusp table has uneven hue spacing, so the test asks at a stored hue, where interpolation
    // has to return that entry unchanged.
    const GamutCompress g = gamutCompressAt(p.hue[100]);
    EXPECT_FLOAT_EQ(g.cuspJ, p.cusp[100].J);
    EXPECT_FLOAT_EQ(g.cuspM, p.cusp[100].M);
    // The threshold lies 0.3 of the way from cusp to limit: a cusp at 50 with a limit of 100 would
    // give 65.
    EXPECT_FLOAT_EQ(g.threshold, g.cuspJ + 0.3f * (p.limitJ - g.cuspJ));
}

TEST(ColorAces2, BuildsOnceWhenManyThreadsAskAtOnce) {
    std::vector<const Params*> seen(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own slot of a vector sized beforehand, so no lock is needed, and join comes before the slots
    // are read.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &params(); });
    for (std::thread& t : threads) t.join();
    for (const Params* s : seen) EXPECT_EQ(s, &params());
}

}  // namespace
}  // namespace oxle::color::aces2
