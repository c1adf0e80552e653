/*
 * Checks the double-precision colour library: the camera profiles, their transfer curves, the
 * gamut matrices and the Classic tone curve. Curves are tested against reference points, at the
 * joins between their pieces, and by encoding and decoding in turn, so an error shared by both
 * directions still shows against the references. Matrices are tested by what they do to white and
 * by published entries. The tests share only constant tables and can run in any order.
 */
#include "color/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace oxle::color {
namespace {

// The largest 10-bit code. Dividing by it turns a full-range code into the 0 to 1 value that the
// curves take.
constexpr double kCode10 = 1023.0;

TEST(ColorProfiles, ListsEighteenProfilesInMenuOrder) {
    const auto list = profiles();
    ASSERT_EQ(list.size(), 18u);
    EXPECT_EQ(list.front().id, "rec709");
    EXPECT_EQ(list.front().label, "Rec.709 / sRGB");
    EXPECT_EQ(list[1].id, "slog3-sgamut3cine");
    EXPECT_EQ(list[13].label, "ARRI LogC3 (EI 800) / AWG3");
    EXPECT_EQ(list.back().id, "acescct");
    EXPECT_EQ(list.front().primaries, nullptr);
    for (const Profile& p : list) {
        SCOPED_TRACE(p.id);
        // DaVinci Intermediate exists as a curve, but no input profile may use it.
        EXPECT_NE(p.curve, Curve::DaVinciIntermediate);
        // A missing curve and missing primaries go together, so code that finds one may rely on
        // the other.
        EXPECT_EQ(p.curve == Curve::None, p.primaries == nullptr);
    }
}

// Ids match only as a whole and with the same case: a trailing space, a capital or a mere prefix
// gives null.
TEST(ColorProfiles, FindsIdsByteForByte) {
    // ASSERT stops the test here, before the next line follows the pointer.
    ASSERT_NE(findProfile("vlog"), nullptr);
    EXPECT_EQ(findProfile("vlog")->curve, Curve::VLog);
    EXPECT_EQ(findProfile("logc4")->primaries, &kAWG4);
    EXPECT_EQ(findProfile("VLog"), nullptr);
    EXPECT_EQ(findProfile("vlog "), nullptr);
    EXPECT_EQ(findProfile(""), nullptr);
    EXPECT_EQ(findProfile("slog3"), nullptr);
}

// The makers' published code values of 0 %, 18 % and 90 % reflectance (10-bit
// full-range codes unless said) and ACEScct's and HLG's reference points.
struct ReferencePoint {
    const char* name;
    Curve curve;
    double linear;
    double code;
    double tolerance;  // in normalised code
};

// Published codes are whole numbers, so a correct curve may differ from them by up to half a code,
// about 0.00049.
constexpr double kHalfCode = 0.5 / kCode10;

// Rounded published codes get half a code of tolerance. Points given as decimals or fractions get
// one that fits their digits, and S-Log3 grey is tight because the curve passes through code 420
// itself.
const ReferencePoint kReferencePoints[] = {
    {"S-Log3 black", Curve::SLog3, 0.0, 95 / kCode10, kHalfCode},
    {"S-Log3 grey", Curve::SLog3, 0.18, 420 / kCode10, 1e-12},
    {"S-Log3 white", Curve::SLog3, 0.9, 598 / kCode10, kHalfCode},
    {"S-Log2 black", Curve::SLog2, 0.0, 90 / kCode10, kHalfCode},
    {"S-Log2 grey", Curve::SLog2, 0.18, 347 / kCode10, kHalfCode},
    {"S-Log2 white", Curve::SLog2, 0.9, 582 / kCode10, kHalfCode},
    {"LogC3 black", Curve::LogC3, 0.0, 0.092809, 1e-9},
    {"LogC3 grey", Curve::LogC3, 0.18, 0.391007, 1e-6},
    {"LogC4 black", Curve::LogC4, 0.0, 0.0928641251221896, 1e-9},
    {"LogC4 grey", Curve::LogC4, 0.18, 0.278396, 1e-6},
    {"Canon Log 2 black", Curve::CanonLog2, 0.0, 0.092864125, 1e-9},
    {"Canon Log 3 black", Curve::CanonLog3, 0.0, 0.12512219, 1e-9},
    {"V-Log black", Curve::VLog, 0.0, 128 / kCode10, kHalfCode},
    {"V-Log grey", Curve::VLog, 0.18, 433 / kCode10, kHalfCode},
    {"V-Log white", Curve::VLog, 0.9, 602 / kCode10, kHalfCode},
    {"F-Log black", Curve::FLog, 0.0, 95 / kCode10, kHalfCode},
    {"F-Log grey", Curve::FLog, 0.18, 470 / kCode10, kHalfCode},
    {"F-Log white", Curve::FLog, 0.9, 705 / kCode10, kHalfCode},
    {"F-Log2 black", Curve::FLog2, 0.0, 95 / kCode10, kHalfCode},
    {"F-Log2 grey", Curve::FLog2, 0.18, 400 / kCode10, kHalfCode},
    {"D-Log black", Curve::DLog, 0.0, 0.0929, 1e-9},
    {"Log3G10 grey", Curve::Log3G10, 0.18, 1.0 / 3.0, 1e-6},
    {"DaVinci Intermediate grey", Curve::DaVinciIntermediate, 0.18, 0.336043, 1e-6},
    {"ACEScct black", Curve::ACEScct, 0.0, 0.0729055341958355, 1e-15},
    {"ACEScct grey", Curve::ACEScct, 0.18, 0.4135884024924423, 1e-15},
    {"HLG grey", Curve::HLG, 0.18, 0.38, 1e-9},
    {"HLG black", Curve::HLG, 0.0, 0.0, 0.0},
};

TEST(ColorCurves, MeetTheMakersReferencePoints) {
    for (const ReferencePoint& r : kReferencePoints) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(encode(r.curve, r.linear), r.code, r.tolerance);
        // One code step of slope is enough to compare the decoded light.
        const double step = std::fabs(decode(r.curve, r.code + 1e-6) - decode(r.curve, r.code)) / 1e-6;
        // The tolerance is in code, so the slope turns it into light: a slope of 5 with a
        // tolerance of 0.0005 allows 0.0025. The added 1e-12 leaves room for rounding where the
        // tolerance is zero, as for HLG black.
        EXPECT_NEAR(decode(r.curve, r.code), r.linear, step * r.tolerance + 1e-12);
    }
}

TEST(ColorCurves, EncodeInvertsDecodeOnBothSidesOfEveryBreak) {
    // Away from the few published curves whose pieces leave a tiny gap at the break.
    const double lights[] = {-0.004, 0.0,  1e-4, 0.001, 0.005, 0.0098, 0.0105, 0.0115,
                             0.05,   0.18, 0.5,  0.9,   1.0,   4.0,    16.0};
    // The curves are numbered 1 to 17, so a loop over casts reaches them all. A new curve with a
    // higher number is tested only once this bound is raised.
    for (int c = 1; c <= 17; ++c) {
        const auto curve = static_cast<Curve>(c);
        for (double x : lights) {
            if (curve == Curve::HLG && x < 0) continue;  // HLG has no negative light
            SCOPED_TRACE(std::to_string(c) + " at " + std::to_string(x));
            const double code = encode(curve, x);
            EXPECT_TRUE(std::isfinite(code));
            // Absolute up to a light of 1 and relative above, so a light of 16 may be off by
            // 1.6e-8.
            EXPECT_NEAR(decode(curve, code), x, 1e-9 * std::max(1.0, std::fabs(x)));
        }
    }
}

TEST(ColorCurves, DecodeIsContinuousAtItsBreaks) {
    struct Break {
        Curve curve;
        double code;
    };
    // The breaks are given as code values, since the test decodes. Canon Log 3 and Apple Log
    // appear twice because they are built from three pieces.
    const Break breaks[] = {{Curve::SLog3, 0.16736099187966763},
                            {Curve::SLog2, 0.08825129151344577},
                            {Curve::LogC3, 0.149657834105},
                            {Curve::LogC4, 0.0},
                            {Curve::CanonLog2, 0.092864125},
                            {Curve::CanonLog3, 0.097465473},
                            {Curve::CanonLog3, 0.15277891},
                            {Curve::VLog, 0.181},
                            {Curve::FLog, 0.100537775223865},
                            {Curve::FLog2, 0.100686685370811},
                            {Curve::NLog, 452 / kCode10},
                            {Curve::DLog, 0.14},
                            {Curve::AppleLog, 0.20855531595464202},
                            {Curve::AppleLog, 0.0},
                            {Curve::BmdFilm5, 0.13388378308667},
                            {Curve::Log3G10, 0.0},
                            {Curve::DaVinciIntermediate, 0.02740668},
                            {Curve::ACEScct, 0.155251141552511},
                            {Curve::HLG, 0.5}};
    for (const Break& b : breaks) {
        SCOPED_TRACE(std::to_string(static_cast<int>(b.curve)));
        // The published constants of F-Log and N-Log leave small steps (1e-5, 3e-4).
        const double below = decode(b.curve, b.code - 1e-9);
        // The two samples lie 2e-9 of code apart, so anything larger than the tolerance is a step
        // and not slope. At a light of 0.33 the relative part allows 3.3e-4, and dark breaks fall
        // back to 2e-5.
        EXPECT_NEAR(below, decode(b.curve, b.code + 1e-9), std::max(2e-5, 1e-3 * std::fabs(below)));
    }
}

TEST(ColorCurves, NoCurveAndUnknownNumbersKeepTheValue) {
    // The casts make numbers that name no curve. They have to behave like None and hand back the
    // value exactly, negative or above 1 alike.
    for (const auto curve : {Curve::None, static_cast<Curve>(18), static_cast<Curve>(-1)}) {
        EXPECT_EQ(decode(curve, 0.37), 0.37);
        EXPECT_EQ(decode(curve, -2.0), -2.0);
        EXPECT_EQ(encode(curve, 5.0), 5.0);
    }
}

TEST(ColorCurves, SLog3MidGreyCodeIsEighteenPercent) { EXPECT_NEAR(decode(Curve::SLog3, 420.0 / 1023.0), 0.18, 1e-15); }

TEST(ColorAcesCct, PivotAndTop) {
    EXPECT_NEAR(toACEScct(0.18), 0.4135884024924423, 1e-15);
    // Decoding stops at 65504, and codes above the top give the same light.
    EXPECT_EQ(fromACEScct(1.5), 65504.0);
    EXPECT_EQ(fromACEScct(1.4679963120447153), 65504.0);
    // A hair below the top the log part must already arrive at 65504, so the cap does not add a
    // jump.
    EXPECT_NEAR(fromACEScct(1.4679963120447153 - 1e-12), 65504.0, 1e-3);
    EXPECT_NEAR(fromACEScct(toACEScct(0.18)), 0.18, 1e-15);
    EXPECT_NEAR(fromACEScct(toACEScct(0.001)), 0.001, 1e-15);
    // Negative light survives the round trip because the toe is a straight line, where a logarithm
    // would have no answer.
    EXPECT_NEAR(fromACEScct(toACEScct(-0.01)), -0.01, 1e-15);
    // The linear toe meets the log part at 2^-7.
    EXPECT_NEAR(toACEScct(0.0078125), (std::log2(0.0078125) + 9.72) / 17.52, 1e-12);
}

TEST(ColorLegal, CodeValuesOfLegalRange) {
    struct Case {
        double value;
        int bits;
        double code;
    };
    // Legal black and white are 16 and 235 scaled by 2^(bits - 8), over the largest code. At 10
    // bits 0.5 gives 64 + 0.5 * 876 = 502. A depth of 1 gives the 8-bit answer, and 64 bits comes
    // to 235/256, so odd depths do not break the shift.
    const Case cases[] = {{0, 10, 64 / 1023.0},    {1, 10, 940 / 1023.0}, {0, 8, 16 / 255.0},
                          {1, 8, 235 / 255.0},     {0, 12, 256 / 4095.0}, {1, 16, 60160 / 65535.0},
                          {0.5, 10, 502 / 1023.0}, {0, 1, 16 / 255.0},    {1, 64, 235.0 / 256.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.bits) + " bits");
        EXPECT_NEAR(codeValueFromLegal(c.value, c.bits), c.code, 1e-9);
    }
}

// The tolerance is absolute for each entry, which suits matrices whose entries are near 0 or 1.
void expectIdentity(const Mat3& m, double tolerance) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[static_cast<std::size_t>(i)], kIdentity[static_cast<std::size_t>(i)], tolerance);
}

TEST(ColorMatrices, ConversionToItselfIsTheIdentity) {
    for (const Profile& p : profiles()) {
        // Rec.709 has null primaries in the list, and the call below dereferences them.
        if (p.primaries == nullptr) continue;
        for (const auto a : {Adaptation::None, Adaptation::Bradford, Adaptation::Cat02}) {
            SCOPED_TRACE(p.id + " adaptation " + std::to_string(static_cast<int>(a)));
            expectIdentity(conversion(*p.primaries, *p.primaries, a), 1e-12);
        }
    }
    // The two constants are checked as a pair, so changing one without the other fails here.
    expectIdentity(multiply(kAP0toAP1, kAP1toAP0), 1e-12);
    expectIdentity(multiply(inverse(rgbToXyz(kRWG)), rgbToXyz(kRWG)), 1e-12);
}

TEST(ColorMatrices, RgbToXyzPutsWhiteOnTheWhitePoint) {
    // Equal RGB must land on the white point (0.32168, 0.33767) scaled to Y = 1, so X is x / y and
    // Z is (1 - x - y) / y.
    const Rgb w = mul(rgbToXyz(kAP0), {1, 1, 1});
    EXPECT_NEAR(w[1], 1.0, 1e-12);
    EXPECT_NEAR(w[0], 0.32168 / 0.33767, 1e-12);
    EXPECT_NEAR(w[2], (1 - 0.32168 - 0.33767) / 0.33767, 1e-12);
    // The published AP0 matrix.
    const Mat3 m = rgbToXyz(kAP0);
    // The entries are stored row by row, so index 3 is the red weight in Y.
    EXPECT_NEAR(m[0], 0.9525523959, 1e-9);
    EXPECT_NEAR(m[3], 0.3439664498, 1e-9);
    EXPECT_NEAR(m[8], 1.0088251844, 1e-9);
}

TEST(ColorMatrices, AP0ToAP1MatchesThePublishedMatrix) {
    // Each row sums to 1, as in 1.45144 - 0.23651 - 0.21493, because both spaces share a white. A
    // transposed matrix would not pass.
    const Mat3 published{1.4514393161,  -0.2365107469, -0.2149285693, -0.0765537734, 1.1762296998,
                         -0.0996759264, 0.0083161484,  -0.0060324498, 0.9977163014};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(kAP0toAP1[i], published[i], 1e-9);
}

TEST(ColorMatrices, AdaptationCarriesWhiteToWhite) {
    for (const auto a : {Adaptation::Bradford, Adaptation::Cat02}) {
        const Rgb w = mul(conversion(kRec709, kAP1, a), {1, 1, 1});
        for (double c : w) EXPECT_NEAR(c, 1.0, 1e-12);
    }
    // Without adaptation the two white points differ, and white comes out visibly off in blue.
    // This shows that the checks above really depend on the adaptation.
    const Rgb unadapted = mul(conversion(kRec709, kAP1, Adaptation::None), {1, 1, 1});
    EXPECT_GT(std::fabs(unadapted[2] - 1.0), 0.01);
    // Every log profile's white reaches AP1 white.
    for (const Profile& p : profiles()) {
        SCOPED_TRACE(p.id);
        const Rgb pw = mul(inputToAP1(p), {1, 1, 1});
        for (double c : pw) EXPECT_NEAR(c, 1.0, 1e-9);
    }
}

TEST(ColorClassic, CurveIsOddAndStartsAtZero) {
    EXPECT_EQ(classicCurve(0.0), 0.0);
    for (double x : {0.01, 0.18, 1.0, 10.0, 1000.0}) {
        // Exact equality holds when the curve works on the magnitude and puts the sign back, so
        // negative light is mirrored instead of cut off.
        EXPECT_EQ(classicCurve(-x), -classicCurve(x));
        EXPECT_LT(classicCurve(x), 1.0083172);
    }
    // At huge light the curve levels off at m * m / (m + t), with m = 1.02206 and t = 0.013935,
    // which is about 1.008317.
    EXPECT_NEAR(classicCurve(1e12),
                1.0220644471677853 * 1.0220644471677853 / (1.0220644471677853 + 0.01393462825819653), 1e-9);
}

TEST(ColorClassic, InverseUndoesTheCurveAndClampsAtTheTop) {
    for (double x : {-50.0, -0.18, 1e-5, 0.01, 0.18, 0.7, 1.0, 3.0, 50.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(classicCurveInverse(classicCurve(x)), x, 1e-9 * std::max(1.0, std::fabs(x)));
    }
    // The inverse clamps its argument slightly below the level the curve approaches, since beyond
    // it no light would give that value. The result stays near a million, and larger or more
    // negative arguments return the same limit with their sign.
    const double top = classicCurveInverse(1.008316237269934);
    EXPECT_GT(top, 1.0e6);
    EXPECT_LT(top, 1.1e6);
    EXPECT_EQ(classicCurveInverse(2.0), top);
    EXPECT_EQ(classicCurveInverse(-2.0), -top);
}

TEST(ColorClassic, ForwardThenInverseRoundTrips) {
    // Black is included because the inverse has to return zero there and not divide by it.
    const Rgb colours[] = {{0.18, 0.18, 0.18}, {0.5, 0.1, 0.05}, {0.02, 0.3, 0.6}, {2.0, 1.5, 0.8}, {0, 0, 0}};
    for (const Rgb& c : colours) {
        const Rgb back = classicInverse(classicForward(c));
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 1e-9 * std::max(1.0, c[i]));
    }
    // A grey stays a grey on the display.
    const Rgb grey = classicForward({0.18, 0.18, 0.18});
    EXPECT_NEAR(grey[0], grey[1], 1e-9);
    EXPECT_NEAR(grey[2], grey[1], 1e-9);
}

}  // namespace
}  // namespace oxle::color
