#include "audio/svf.h"

#include <gtest/gtest.h>

#include <complex>

#include "audio/signals.h"

namespace oxle::audio {
namespace {

using test::amplitudeAt;
using test::toDb;

// The analogue prototype the trapezoidal section maps to by the bilinear
// transform, in dB at frequency hz: m0 + (m1 s + m2) / (s^2 + k s + 1) with
// s = j tan(pi hz / fs) / g.
double analogueDb(const SvfCoefficients& c, double hz) {
    const std::complex<double> s(0, std::tan(std::numbers::pi * hz / kSampleRate) / c.g);
    const auto h = c.m0 + (c.m1 * s + c.m2) / (s * s + c.k * s + 1.0);
    return toDb(std::abs(h));
}

double measuredDb(const SvfCoefficients& c, double hz) {
    constexpr std::int64_t kFrames = 96000;
    auto s = test::sine(hz, kFrames, 1.0);
    SvfState state;
    for (std::int64_t n = 0; n < kFrames; ++n) s[2 * n] = static_cast<float>(svfTick(c, state, s[2 * n]));
    return toDb(amplitudeAt(s, hz, kFrames / 2));
}

TEST(Svf, EverySectionKindFollowsItsAnalogueResponse) {
    struct Case {
        const char* label;
        SectionKind kind;
        double freq, q, gainDb;
    };
    const Case cases[] = {
        {"low-pass", SectionKind::LowPass, 1000, 0.7071, 0},
        {"high-pass", SectionKind::HighPass, 500, 2, 0},
        {"band-pass", SectionKind::BandPass, 2000, 1.5, 0},
        {"notch", SectionKind::Notch, 3000, 0.7, 0},
        {"bell", SectionKind::Bell, 1000, 1, 9},
        {"bell cut", SectionKind::Bell, 4000, 4, -12},
        {"low shelf", SectionKind::LowShelf, 200, 0, 6},
        {"high shelf", SectionKind::HighShelf, 6000, 0, -8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto coef = svfCoefficients(c.kind, c.freq, c.q, c.gainDb);
        for (double hz : {60.0, 330.0, 997.0, 2500.0, 7100.0, 15000.0}) {
            SCOPED_TRACE(hz);
            EXPECT_NEAR(measuredDb(coef, hz), analogueDb(coef, hz), 0.05);
        }
    }
}

TEST(Svf, KnownPointsOfTheResponses) {
    // Butterworth low-pass and high-pass are 3 dB down at the corner.
    EXPECT_NEAR(analogueDb(svfCoefficients(SectionKind::LowPass, 1000, 0.7071), 1000), -3.0103, 0.01);
    EXPECT_NEAR(analogueDb(svfCoefficients(SectionKind::HighPass, 1000, 0.7071), 1000), -3.0103, 0.01);
    EXPECT_NEAR(measuredDb(svfCoefficients(SectionKind::LowPass, 1000, 0.7071), 1000), -3.0103, 0.02);
    // Band-pass passes its centre, the notch removes it, the bell lifts it by its gain.
    EXPECT_NEAR(analogueDb(svfCoefficients(SectionKind::BandPass, 2000, 3), 2000), 0, 1e-9);
    EXPECT_LT(analogueDb(svfCoefficients(SectionKind::Notch, 2000, 3), 2000), -100);
    EXPECT_NEAR(analogueDb(svfCoefficients(SectionKind::Bell, 2000, 3, 7.5), 2000), 7.5, 1e-9);
    // Shelves reach their gain far from the corner on their side and 0 dB on the other.
    EXPECT_NEAR(analogueDb(svfCoefficients(SectionKind::LowShelf, 300, 0, 6), 5), 6, 0.01);
    EXPECT_NEAR(analogueDb(svfCoefficients(SectionKind::LowShelf, 300, 0, 6), 20000), 0, 0.01);
    EXPECT_NEAR(analogueDb(svfCoefficients(SectionKind::HighShelf, 1000, 0, -8), 23000), -8, 0.05);
    EXPECT_NEAR(analogueDb(svfCoefficients(SectionKind::HighShelf, 1000, 0, -8), 10), 0, 0.01);
}

TEST(Svf, FrequencyIsHeldInsideTheUsableRange) {
    const auto low = svfCoefficients(SectionKind::LowPass, -5, 1);
    EXPECT_DOUBLE_EQ(low.g, svfCoefficients(SectionKind::LowPass, 10, 1).g);
    const auto high = svfCoefficients(SectionKind::LowPass, 1e9, 1);
    EXPECT_DOUBLE_EQ(high.g, svfCoefficients(SectionKind::LowPass, 23520, 1).g);
    EXPECT_TRUE(std::isfinite(high.a1));
}

}  // namespace
}  // namespace oxle::audio
