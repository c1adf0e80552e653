/*
 * Checks the grade of one pixel from input code values to display values, then the steps it is
 * built from: wheels, white balance, soft points, warp mesh and look. gradePixel takes a profile,
 * the grade, the pixel, a legal-range flag and a bit depth. A neutral grade on Rec.709 hands the
 * pixel back untouched, while log profiles are rendered through the tone mapping even then. Tests
 * that want the full path on Rec.709 therefore set a value that makes the grade count as not
 * neutral.
 */
#include "color/grade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/aces2.h"

namespace oxle::color {
namespace {

// Fatal gtest checks need a void function, so this one uses EXPECT_NE and goes on to follow the
// pointer. Pass only ids that are in the profile list.
const Profile& profile(const char* id) {
    const Profile* p = findProfile(id);
    EXPECT_NE(p, nullptr) << id;
    return *p;
}

TEST(ColorGrade, NeutralGradeOnRec709ReturnsTheInputExactly) {
    const GradeValues neutral;
    ASSERT_TRUE(neutral.neutral());
    // Values outside 0 to 1 and a set legal-range flag show that this path skips both the clamp
    // and the range stretch. Even a NaN comes back as it went in.
    for (const Rgb& c : {Rgb{0.2, 0.5, 0.9}, Rgb{-0.5, 0.3, 1.7}, Rgb{0, 0, 0}}) {
        EXPECT_EQ(gradePixel(profile("rec709"), neutral, c, true, 10), c);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(gradePixel(profile("rec709"), neutral, {nan, 0, 0}, false, 8)[0]));
}

TEST(ColorGrade, NeutralnessIgnoresPivotAndToneMapping) {
    GradeValues v;
    // The pivot has no effect without contrast, so setting it alone must not force the full grade.
    v.pivot = 0.3;
    v.toneMapping = kToneMappingClassic;
    EXPECT_TRUE(v.neutral());
    // One moved warp point is enough, and it counts as part of the look. Exposure makes the grade
    // not neutral but leaves the look neutral.
    v.warp.points[5].factor = 1.2;
    EXPECT_FALSE(v.neutral());
    EXPECT_FALSE(v.lookNeutral());
    GradeValues w;
    w.exposure = 0.5;
    EXPECT_FALSE(w.neutral());
    EXPECT_TRUE(w.lookNeutral());
    w.gamma.y = 0.1;
    // Exposure goes back to zero so that the gamma wheel alone has to keep the grade from being
    // neutral.
    w.exposure = 0;
    EXPECT_FALSE(w.neutral());
}

// Display encoding with a 2.4 gamma. Linear values must not be negative, since pow would return
// NaN.
double display(double linear) { return std::pow(linear, 1.0 / 2.4); }

TEST(ColorGrade, NeutralGradeOnALogProfileStillRendersThroughAces) {
    const aces2::Float3 grey = aces2::forward({0.18f, 0.18f, 0.18f});
    // Code 420 is 18 % grey in S-Log3. Grey has equal channels in any space that shares the
    // adapted white, so the AP0 triple above needs no matrix.
    const Rgb out = gradePixel(profile("slog3-sgamut3cine"), {}, {420 / 1023.0, 420 / 1023.0, 420 / 1023.0}, false, 10);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], display(grey[c]), 1e-5);

    GradeValues classic;
    classic.toneMapping = kToneMappingClassic;
    const Rgb classicGrey = classicForward({0.18, 0.18, 0.18});
    const Rgb out2 =
        gradePixel(profile("slog3-sgamut3"), classic, {420 / 1023.0, 420 / 1023.0, 420 / 1023.0}, false, 10);
    // The Classic path is double throughout, hence a tighter tolerance than for the float ACES
    // transform.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out2[c], display(classicGrey[c]), 1e-6);
}

TEST(ColorGrade, LegalRangeIsStretchedBackOnlyForCodeValueCurves) {
    // The legal form of code 420 is (420 - 64) / 876, about 0.406. Stretching it back gives 64 +
    // 876 * 0.406 = 420, so both calls see the same codes. The other two channels are converted in
    // the same way.
    const double legal = (420.0 - 64.0) / 876.0;
    const Rgb full = gradePixel(profile("slog3-sgamut3cine"), {}, {420 / 1023.0, 0.3, 0.5}, false, 10);
    const Rgb fromLegal = gradePixel(profile("slog3-sgamut3cine"), {},
                                     {legal, (0.3 * 1023 - 64) / 876, (0.5 * 1023 - 64) / 876}, true, 10);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(fromLegal[c], full[c], 1e-9);
    // Apple Log is defined on full-range values: the flag changes nothing.
    EXPECT_EQ(gradePixel(profile("applelog"), {}, {0.4, 0.5, 0.6}, true, 10),
              gradePixel(profile("applelog"), {}, {0.4, 0.5, 0.6}, false, 10));
}

TEST(ColorGrade, NearlyNeutralGradeOnRec709RoundTripsTheDisplay) {
    // Coming back to the input is possible only if the way in undoes the same tone mapping that
    // the way out applies, so both are tried.
    for (const std::int32_t tone : {kToneMappingAces2, kToneMappingClassic}) {
        GradeValues v;
        v.exposure = 1e-12;  // not neutral, so the picture goes through the whole grade
        v.toneMapping = tone;
        for (const Rgb& c : {Rgb{0.2, 0.5, 0.9}, Rgb{0.05, 0.05, 0.05}, Rgb{0.7, 0.3, 0.1}}) {
            const Rgb out = gradePixel(profile("rec709"), v, c, false, 8);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c[i], 1e-4) << tone;
        }
    }
}

TEST(ColorGrade, ExposureAndContrastMoveGreyTheRightWay) {
    const Profile& p = profile("logc3");
    // The LogC3 code of 18 % grey, as in the curve reference points.
    const Rgb grey{0.391007, 0.391007, 0.391007};
    const double base = gradePixel(p, {}, grey, false, 10)[1];
    GradeValues up;
    up.exposure = 1;
    GradeValues down;
    down.exposure = -1;
    EXPECT_GT(gradePixel(p, up, grey, false, 10)[1], base + 0.05);
    EXPECT_LT(gradePixel(p, down, grey, false, 10)[1], base - 0.05);
    // Contrast turns around the pivot: grey at the pivot does not move.
    GradeValues contrast;
    contrast.contrast = 1.5;
    // This also fixes the default pivot at 18 % grey, because contrast is the only value set.
    EXPECT_NEAR(gradePixel(p, contrast, grey, false, 10)[1], base, 1e-6);
    GradeValues warm;
    warm.temperature = 60;
    const Rgb w = gradePixel(p, warm, grey, false, 10);
    EXPECT_GT(w[0], w[2]);
}

TEST(ColorGrade, BadInputStaysOnTheDisplay) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    GradeValues v;
    // The saturation keeps the grade from being neutral. Otherwise Rec.709 would return the pixel
    // unchanged, NaN included.
    v.saturation = 1.3;
    for (const char* id : {"slog3-sgamut3cine", "hlg", "rec709", "acescct"}) {
        // 1e300 is finite in double but too large for a float, so it tests the narrowing on the
        // way to the ACES transform as well.
        for (const Rgb& c : {Rgb{nan, 0.4, 0.4}, Rgb{inf, -inf, 0.4}, Rgb{1e300, 2, -5}}) {
            const Rgb out = gradePixel(profile(id), v, c, true, 12);
            for (double x : out) {
                EXPECT_TRUE(std::isfinite(x)) << id;
                EXPECT_GE(x, 0.0) << id;
                EXPECT_LE(x, 1.0) << id;
            }
        }
    }
}

// wheelRgb returns twelve numbers, three channels each for lift, gamma, gain and offset in that
// order. Lift and offset are added and rest at 0, gamma and gain rest at 1.
TEST(ColorWheels, NeutralAndDrivenValues) {
    const auto n = wheelRgb({});
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(n[c], 0.0);
        EXPECT_EQ(n[3 + c], 1.0);
        EXPECT_EQ(n[6 + c], 1.0);
        EXPECT_EQ(n[9 + c], 0.0);
    }
    GradeValues v;
    v.lift.master = 0.4;
    v.gain.x = 1;
    v.gamma.y = 1;
    v.offset.master = -0.2;
    const auto w = wheelRgb(v);
    // A master of 0.4 is scaled by a quarter to 0.1, and the offset of -0.2 to -0.05 in the same
    // way.
    EXPECT_DOUBLE_EQ(w[0], 0.1);
    // Gain x pushes blue up to 1.09278 and green slightly down to 0.990635, and leaves red alone.
    EXPECT_DOUBLE_EQ(w[6 + 2], 1 + 0.05 * 1.8556);
    EXPECT_DOUBLE_EQ(w[6 + 1], 1 + 0.05 * -0.1873);
    EXPECT_DOUBLE_EQ(w[6 + 0], 1.0);
    // Gamma works as a power of two: y = 1 gives red 2^0.31496, about 1.244, and blue stays at 1.
    EXPECT_DOUBLE_EQ(w[3 + 0], std::exp2(0.2 * 1.5748));
    EXPECT_DOUBLE_EQ(w[3 + 2], 1.0);
    EXPECT_DOUBLE_EQ(w[9 + 1], -0.05);
}

TEST(ColorWhiteBalance, KeepsGreyLuminanceAndClamps) {
    EXPECT_EQ(whiteBalance(0, 0), (Rgb{1, 1, 1}));
    // Both controls are clamped to the range from -100 to 100, so 200 acts as 100.
    EXPECT_EQ(whiteBalance(200, 0), whiteBalance(100, 0));
    EXPECT_EQ(whiteBalance(0, -300), whiteBalance(0, -100));
    for (const auto& [t, g] : {std::pair{40.0, 0.0}, std::pair{-70.0, 30.0}, std::pair{0.0, 100.0}}) {
        const Rgb wb = whiteBalance(t, g);
        // The weights are the AP1 luminance of red, green and blue and add up to 1. The gains are
        // scaled to a weighted sum of 1, so balancing a grey does not change its brightness.
        EXPECT_NEAR(0.2722287168 * wb[0] + 0.6740817658 * wb[1] + 0.0536895174 * wb[2], 1.0, 1e-9);
    }
    EXPECT_GT(whiteBalance(50, 0)[0], whiteBalance(50, 0)[2]);
    // A positive second value moves towards magenta by lowering green.
    EXPECT_LT(whiteBalance(0, 50)[1], 1.0);
}

TEST(ColorSoftPoints, MovesOnlyTheEnds) {
    // With the points at 0 and 1 the value comes back bit for bit, outside the range too.
    for (double v : {-0.1, 0.0, 0.05, 0.5, 0.95, 1.0, 1.2}) EXPECT_EQ(softPoints(v, 0, 1), v);
    EXPECT_DOUBLE_EQ(softPoints(0, 0.1, 1), 0.1);
    EXPECT_DOUBLE_EQ(softPoints(1, 0, 0.9), 0.9);
    EXPECT_DOUBLE_EQ(softPoints(0.5, 0.1, 1), 0.5);  // past the black fade
    EXPECT_DOUBLE_EQ(softPoints(0.5, 0, 0.9), 0.5);  // below the white fade
    EXPECT_DOUBLE_EQ(softPoints(0, 0.5, 1), 0.2);    // black clamped to 0.2
    EXPECT_DOUBLE_EQ(softPoints(1, 0, 0.2), 0.8);    // white clamped to 0.8
    for (double v : {0.0, 0.01, 0.1, 0.29}) {
        // A negative black point darkens, but it may neither push a value below zero nor brighten
        // it.
        const double crushed = softPoints(v, -0.1, 1);
        EXPECT_GE(crushed, 0.0);
        EXPECT_LE(crushed, v);
    }
}

TEST(ColorWarp, RingScale) {
    EXPECT_EQ(warpScale(0), 0.0);
    EXPECT_DOUBLE_EQ(warpScale(1), 1.4);
    // Rings are not evenly spaced in saturation: half way out is 0.5, not 0.7.
    EXPECT_DOUBLE_EQ(warpScale(0.5), 0.5);
    EXPECT_DOUBLE_EQ(warpScale(1.0 / 6.0), 0.15);
    EXPECT_EQ(warpScale(-3), 0.0);
    EXPECT_DOUBLE_EQ(warpScale(7), 1.4);
    // NaN is turned into the centre, so it cannot reach an array index.
    EXPECT_EQ(warpScale(std::numeric_limits<double>::quiet_NaN()), 0.0);
    // The first argument is the divisor. One this small gives 0 instead of 3 / 0.00005 = 60000.
    EXPECT_EQ(warpSaturation(0.00005, 3), 0.0);
    EXPECT_DOUBLE_EQ(warpSaturation(50, 25), 0.5);
}

// Every point tells where it came from: the tens of its shift are the column, the units the ring,
// and the factor rises by 0.1 a ring. Points are stored ring by ring, so column 1 of ring 2 is at
// index 13 and holds 12 and 1.2.
WarpMesh bentMesh() {
    WarpMesh m;  // 6 columns, 4 rings
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t j = 0; j < 6; ++j)
            m.points[k * 6 + j] = {10.0 * static_cast<double>(j) + static_cast<double>(k),
                                   1.0 + 0.1 * static_cast<double>(k)};
    return m;
}

TEST(ColorWarp, LooksUpTheMesh) {
    const WarpMesh still;
    for (double h : {0.0, 123.0, 359.0})
        for (double s : {0.1, 0.5, 2.0}) {
            const WarpPoint p = warpAt(still, h, s);
            EXPECT_EQ(p.shift, 0.0);
            EXPECT_EQ(p.factor, 1.0);
        }
    const WarpMesh m = bentMesh();
    // At the centre or below it hue means nothing, so the result is neutral.
    EXPECT_EQ(warpAt(m, 60, 0).factor, 1.0);
    EXPECT_EQ(warpAt(m, 60, -1).shift, 0.0);
    // Column 1 (60 degrees), ring 2 (saturation warpScale(3 / 4)).
    const WarpPoint onRing = warpAt(m, 60, warpScale(0.75));
    // Ring k lies at warpScale((k + 1) / rows), so ring 2 of 4 is at 0.75 and the lookup must
    // return the stored point.
    EXPECT_NEAR(onRing.shift, 12.0, 1e-12);
    EXPECT_NEAR(onRing.factor, 1.2, 1e-12);
    // Halfway between columns 1 and 2 on the outermost ring, and beyond it.
    EXPECT_NEAR(warpAt(m, 90, 1.4).shift, 18.0, 1e-12);
    // Beyond the outermost ring its values are held: (13 + 23) / 2 = 18 at any higher saturation.
    EXPECT_NEAR(warpAt(m, 90, 5.0).shift, 18.0, 1e-12);
    // Inside ring 0 the point fades to neutral at the centre.
    const double s0 = warpScale(0.25);
    // Column 2 of ring 0 holds a shift of 20, and half way to the neutral centre leaves 10.
    EXPECT_NEAR(warpAt(m, 120, s0 / 2).shift, 10.0, 1e-12);
    EXPECT_NEAR(warpAt(m, 120, s0 / 2).factor, 1.0, 1e-12);
    // Hues wrap in both directions; the last column blends into the first.
    EXPECT_NEAR(warpAt(m, -10, 1.0).shift, warpAt(m, 350, 1.0).shift, 1e-12);
    EXPECT_NEAR(warpAt(m, 710, 1.0).shift, warpAt(m, 350, 1.0).shift, 1e-12);
    // 330 degrees is half way from column 5 at 300 to column 0 at 360, and their shifts on ring 3
    // are 53 and 3.
    EXPECT_NEAR(warpAt(m, 330, 1.4).shift, (53.0 + 3.0) / 2, 1e-12);
}

TEST(ColorWarp, BrokenMeshesAndBadNumbersChangeNothing) {
    WarpMesh shortMesh = bentMesh();
    // Ten points cannot fill 6 columns by 4 rings, so the lookup has to compare the count with the
    // size before it indexes.
    shortMesh.points.resize(10);
    WarpMesh noRows = bentMesh();
    noRows.rows = 0;
    for (const WarpMesh& m : {shortMesh, noRows}) {
        EXPECT_EQ(warpAt(m, 60, 0.5).shift, 0.0);
        EXPECT_EQ(warpAt(m, 60, 0.5).factor, 1.0);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(warpAt(bentMesh(), nan, 0.5).shift, 0.0);
    EXPECT_EQ(warpAt(bentMesh(), 60, nan).shift, 0.0);
    EXPECT_EQ(warpAt(bentMesh(), std::numeric_limits<double>::infinity(), 0.5).shift, 0.0);
}

TEST(ColorWarp, ResamplingClampsTheSizeAndKeepsTheEffect) {
    // Twenty columns are cut to 12 and zero rows raised to 1, so a resampled mesh always has
    // points to look up.
    const WarpMesh r = resampleWarp(bentMesh(), 20, 0);
    EXPECT_EQ(r.cols, 12);
    EXPECT_EQ(r.rows, 1);
    EXPECT_EQ(r.points.size(), 12u);
    // At the same size the new points fall on the old ones, so nothing may be blurred.
    const WarpMesh same = resampleWarp(bentMesh(), 6, 4);
    for (std::size_t i = 0; i < same.points.size(); ++i) {
        EXPECT_NEAR(same.points[i].shift, bentMesh().points[i].shift, 1e-12);
        EXPECT_NEAR(same.points[i].factor, bentMesh().points[i].factor, 1e-12);
    }
    // Doubling the columns puts a point at 90 degrees, where the old mesh had to interpolate, and
    // it has to store that 18.
    const WarpMesh fine = resampleWarp(bentMesh(), 12, 4);
    EXPECT_NEAR(warpAt(fine, 90, 1.4).shift, warpAt(bentMesh(), 90, 1.4).shift, 1e-12);
    EXPECT_EQ(resampleWarp(WarpMesh{}, 3, 2).points.size(), 6u);
}

TEST(ColorLook, SaturationAndHueAct) {
    const Rgb colour = mul(kAP1toAP0, {0.4, 0.15, 0.08});
    // A neutral look returns the colour exactly and skips the trip through float JMh.
    EXPECT_EQ(look({}, colour), colour);
    GradeValues grey;
    grey.saturation = 0;
    const aces2::Float3 jmh =
        aces2::toJMh({static_cast<float>(colour[0]), static_cast<float>(colour[1]), static_cast<float>(colour[2])});
    const Rgb g = look(grey, colour);
    const aces2::Float3 gj =
        aces2::toJMh({static_cast<float>(g[0]), static_cast<float>(g[1]), static_cast<float>(g[2])});
    // Saturation 0 has to remove M and keep J, so the colour turns grey without changing
    // lightness.
    EXPECT_NEAR(gj[0], jmh[0], 1e-3);
    EXPECT_LT(gj[1], 1e-3);
    GradeValues turn;
    turn.hue = 30;
    const Rgb t = look(turn, colour);
    const aces2::Float3 tj =
        aces2::toJMh({static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2])});
    // The sum is compared without a wrap, which works because this orange has a low hue. A colour
    // near 360 would need one.
    EXPECT_NEAR(tj[2], jmh[2] + 30, 1e-2);
    EXPECT_NEAR(tj[1], jmh[1], 1e-2);
    // Black has no hue to turn.
    EXPECT_EQ(look(turn, {0, 0, 0}), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace oxle::color
