// The colour grade: its single-precision kernel functions against the CPU
// colour services, the host encoding of the parameters, and the effect end to
// end on the compute device.
#include "effects/grade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "color/aces2.h"
#include "color/color.h"
#include "color/grade.h"
#include "effects/display_convert.h"
#include "effects/effects_fixture.h"
#include "effects/grade_kernel.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using gradefx::Vec3;
using testing::expectNear;
using testing::filledTexture;
using testing::renderEffect;

// Built on the first call and kept until the program ends, so the raw pointers the tests take from
// it with data() stay valid.
const std::vector<float>& table() {
    static const std::vector<float> t = color::aces2::gpuTable();
    return t;
}

// Holds just the settings passed in. Whatever a test leaves out is absent from the effect, and
// Grade::params has to supply its default.
core::SceneEffect gradeEffect(std::vector<std::pair<std::string, core::Value>> params) {
    core::SceneEffect e;
    e.effect = std::string(kGradeId);
    e.params = std::move(params);
    return e;
}

// The tolerance is relative above 1 and absolute below. With relative 2e-4, a wanted 16 may be off
// by 3.2e-3, while a wanted 0.001 may still be off by 2e-4, so dark channels aren't held to a
// vanishing error.
void expectClose(const Vec3& got, const color::aces2::Float3& want, float relative, const char* what) {
    for (int c = 0; c < 3; ++c) {
        const float w = want[static_cast<std::size_t>(c)];
        EXPECT_NEAR(got[static_cast<std::size_t>(c)], w, relative * std::max(1.0f, std::fabs(w)))
            << what << " channel " << c;
    }
}

// Covers the four quadrants, the half axes and the origin, where the result must be 0 as in
// std::atan2. The pair 0, -1 must give plus pi, not minus pi. The limit of 3e-7 is little more
// than one single-precision step near pi (2.4e-7).
TEST(GradeKernel, PreciseArctangentMatchesInEveryQuadrant) {
    // Pairs are y first, then x. The ratios 0.41 and 2.42 lie close to the tangents of 22.5 and
    // 67.5 degrees.
    const float cases[][2] = {{0, 1},     {1, 1},      {1, 0},        {1, -1},     {0, -1},    {-1, -1},
                              {-1, 0},    {-1, 1},     {3, 0.5f},     {0.5f, 3},   {-2, -7},   {7, -2},
                              {1e-3f, 5}, {-5, 1e-3f}, {0.3f, -0.4f}, {-0.41f, 1}, {2.42f, 1}, {0, 0}};
    for (const auto& [y, x] : cases) EXPECT_NEAR(gradefx::atan2Precise(y, x), std::atan2(y, x), 3e-7) << y << ", " << x;
    // atanPos is probed from 0 upwards only; signs and quadrants are checked through atan2Precise
    // above.
    for (float x = 0; x < 50; x += 0.37f) EXPECT_NEAR(gradefx::atanPos(x), std::atan(x), 3e-7) << x;
    // With x at 0 the ratio y / x has no finite value, so the quarter turn has to come out right
    // for either sign of y.
    EXPECT_FLOAT_EQ(gradefx::atan2Precise(2, 0), std::numbers::pi_v<float> / 2);
    EXPECT_FLOAT_EQ(gradefx::atan2Precise(-2, 0), -std::numbers::pi_v<float> / 2);
}

// Greys, primaries, saturated and out-of-gamut colours.
const Vec3 kSceneColours[] = {
    {0, 0, 0},
    {0.001f, 0.001f, 0.001f},
    {0.18f, 0.18f, 0.18f},
    {1, 1, 1},
    {16, 16, 16},
    {200, 200, 200},
    {1, 0, 0},
    {0, 1, 0},
    {0, 0, 1},
    {0.5f, 0.05f, 0.02f},
    {0.02f, 0.4f, 0.6f},
    {0.9f, 0.8f, 0.05f},
    {-0.05f, 0.3f, 0.9f},
    {2, -0.1f, 0.1f},
    {0.3f, 0.2f, -0.02f},
};

// Runs the single-precision transform and the colour services on the same inputs. The inverse gets
// five times the tolerance of the forward direction, 1e-3 against 2e-4.
TEST(GradeKernel, OutputTransformMatchesTheColourServices) {
    for (const Vec3& c : kSceneColours) {
        SCOPED_TRACE(::testing::Message() << c[0] << " " << c[1] << " " << c[2]);
        expectClose(gradefx::outputFwd(table().data(), c), color::aces2::forward(c), 2e-4f, "forward");
    }
    // Linear display light: black, greys, primaries, mixed colours, and a white of 1.2 that lies
    // above the display's peak of 1.
    const Vec3 display[] = {{0, 0, 0},          {0.01f, 0.01f, 0.01f},
                            {0.5f, 0.5f, 0.5f}, {1, 1, 1},
                            {1, 0, 0},          {0, 1, 0},
                            {0, 0, 1},          {0.8f, 0.3f, 0.1f},
                            {0.1f, 0.6f, 0.9f}, {0.95f, 0.9f, 0.02f},
                            {1.2f, 1.2f, 1.2f}};
    for (const Vec3& c : display) {
        SCOPED_TRACE(::testing::Message() << c[0] << " " << c[1] << " " << c[2]);
        expectClose(gradefx::outputInv(table().data(), c), color::aces2::inverse(c), 1e-3f, "inverse");
        // An infinite reference would make the tolerance in expectClose infinite as well, so the
        // kernel's own result is checked for finiteness separately.
        for (float v : gradefx::outputInv(table().data(), c)) EXPECT_TRUE(std::isfinite(v));
    }
}

// Checks the limits of the model's steps one by one, mostly with exact comparison: a colourfulness
// of 0 has to stay 0, because a small remainder would tint a grey.
TEST(GradeKernel, ModelEdgesKeepZeroColourfulness) {
    const float* A = table().data();
    // A <= 0: no J, M or hue.
    const Vec3 none = gradefx::aabToJMh(A, {-0.1f, 0.3f, 0.2f}, gradefx::kJIn);
    EXPECT_EQ(none, (Vec3{0, 0, 0}));
    // These values are resolved for hue 120 and reused below, so each colour passed together with
    // r carries 120 as its third component. A colour of another hue would need its own resolve.
    const gradefx::Resolved r = gradefx::resolve(A, 120);
    // M = 0 skips the chroma compression and stays 0 through the gamut compression.
    EXPECT_EQ(gradefx::chromaFwd(A, {40, 0, 120}, 35, 1, r)[1], 0.0f);
    EXPECT_EQ(gradefx::gamutFwd(A, {40, 0, 120}, r)[1], 0.0f);
    // Above the display's peak J nothing is left of M.
    const Vec3 above = gradefx::gamutFwd(A, {r.limitJ + 1, 20, 120}, r);
    // M falls from 20 to exactly 0 while J comes back unchanged, not clamped to limitJ. The
    // inverse gives 0 too, so it doesn't invent colourfulness above the peak.
    EXPECT_EQ(above[1], 0.0f);
    EXPECT_EQ(above[0], r.limitJ + 1);
    EXPECT_EQ(gradefx::gamutInv(A, {r.limitJ + 1, 20, 120}, r)[1], 0.0f);
    // The inverse tone scale and cone response stay finite past their limits.
    EXPECT_TRUE(std::isfinite(gradefx::tonescaleInv(A, 1e6f)));
    EXPECT_TRUE(std::isfinite(gradefx::coneInv1(1.5f)));
    // Black may pick up rounding through the whole chain, so it is held to 1e-6 instead of to
    // exact zero.
    const Vec3 black = gradefx::outputFwd(A, {0, 0, 0});
    for (float v : black) EXPECT_NEAR(v, 0, 1e-6);
}

// Checks each curve twice: its values against the colour services, then its continuity where two
// formulas meet. A slip in a break constant can fall between the ten samples, and the second part
// is there to catch it.
TEST(GradeKernel, DecodersMatchTheColourServicesAndJoinAtTheirBreaks) {
    const float samples[] = {-0.05f, 0, 0.05f, 0.1f, 0.2f, 0.35f, 0.5f, 0.7f, 0.9f, 1};
    // The kernel takes the curve as a plain integer, and the cast relies on color::Curve using the
    // same numbers. A new or reordered enumerator has to be matched in gradefx::decode and in this
    // range.
    for (std::int32_t curve = 1; curve <= 17; ++curve)
        for (float v : samples) {
            const double want = color::decode(static_cast<color::Curve>(curve), v);
            EXPECT_NEAR(gradefx::decode(curve, v), want, 2e-4 * std::max(1.0, std::fabs(want)))
                << "curve " << curve << " at " << v;
        }
    // N-Log's two published formulas meet within 0.1 %; Apple Log's root rises
    // steeply from 0, so it is probed closer.
    const struct {
        // Entries that name only curve and at take the default step and tolerance. Curves 6 and 12
        // are listed twice because they have two breaks. Where at is a formula, it gives the
        // encoded position of the break: for curve 3, 5.367655 * 0.010591 + 0.092809 is about
        // 0.1497.
        std::int32_t curve;
        double at;
        // The two samples lie 4e-6 apart, so a tolerance of 2e-4 leaves room for a slope of about
        // 50 before a continuous curve would fail. The far smaller 1e-10 works only for a break at
        // 0; added to a value such as 0.2 it would be lost in single precision.
        float step = 2e-6f;
        float tolerance = 2e-4f;
    } breaks[] = {{1, 171.2102946929 / 1023},
                  {2, (0.030001222851889303 * 876 + 64) / 1023},
                  {3, 5.367655 * 0.010591 + 0.092809},
                  {4, 0},
                  {5, 0.092864125},
                  {6, 0.097465473},
                  {6, 0.15277891},
                  {7, 0.181},
                  {8, 0.100537775223865},
                  {9, 0.100686685370811},
                  {10, 452.0 / 1023, 2e-6f, 1e-3f},
                  {11, 0.14},
                  {12, 47.28711236 * (0.01 + 0.05641088) * (0.01 + 0.05641088)},
                  {12, 0, 1e-10f},
                  {13, 8.283605932402494 * 0.005 + 0.09246575342465753},
                  {14, 0},
                  {15, 0.02740668},
                  {16, 0.155251141552511},
                  {17, 0.5}};
    // Decodes just below and just above the break. The allowed gap grows with the decoded value
    // once that exceeds 1.
    for (const auto& b : breaks) {
        const float at = static_cast<float>(b.at);
        const float below = gradefx::decode(b.curve, at - b.step);
        const float above = gradefx::decode(b.curve, at + b.step);
        EXPECT_NEAR(below, above, b.tolerance * std::max(1.0f, std::fabs(above)))
            << "curve " << b.curve << " at " << b.at;
    }
    // Curve 0, which the neutral grade and an unknown input name both get, returns the value
    // untouched, and so does a number past the last curve.
    EXPECT_EQ(gradefx::decode(0, 0.37f), 0.37f);
    EXPECT_EQ(gradefx::decode(99, 0.37f), 0.37f);
}

// Maps legal 0 and 1 to the code values of black and white as fractions of full scale: at 10 bits,
// 64 / 1023 and 940 / 1023. A depth of 4 gives the 8-bit answer, 235 / 255.
TEST(GradeKernel, LegalRangeStretchesToCodeValues) {
    EXPECT_FLOAT_EQ(gradefx::codeValue(1, 10), 940.0f / 1023.0f);
    EXPECT_FLOAT_EQ(gradefx::codeValue(0, 10), 64.0f / 1023.0f);
    EXPECT_FLOAT_EQ(gradefx::codeValue(1, 4), 235.0f / 255.0f);
    EXPECT_NEAR(gradefx::codeValue(0.5f, 12), color::codeValueFromLegal(0.5, 12), 1e-6);
}

// Checks the parameter block the kernel reads, in three parts: the defaults of an empty effect,
// then values out of range on one side, then on the other along with the packing of points and
// profile fields.
TEST(Grade, HostEncodingClampsAndDefaults) {
    using core::Value;
    const Grade::Params neutral = Grade::params(gradeEffect({}));
    EXPECT_EQ(neutral.curve, 0);
    EXPECT_EQ(neutral.look, 0);
    EXPECT_EQ(neutral.warpHues, 6);
    EXPECT_EQ(neutral.warpRings, 4);
    EXPECT_EQ(neutral.bitDepth, 10);
    EXPECT_EQ(neutral.toneMapping, 0);
    EXPECT_FLOAT_EQ(neutral.ap1Upper, 1024);
    // Neutral means 1 for whatever multiplies or serves as an exponent, 0 for what is added, and
    // ones on the diagonal of the input matrix.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(neutral.balance[c], 1.0f);
        EXPECT_EQ(neutral.gain[c], 1.0f);
        EXPECT_EQ(neutral.gammaInv[c], 1.0f);
        EXPECT_EQ(neutral.lift[c], 0.0f);
        EXPECT_EQ(neutral.inRow[c][c], 1.0f);
    }
    EXPECT_EQ(neutral.balance[3], 1.0f);
    // With the default of 4 rings, index 3 is the last in use; the entry after it stays 0.
    EXPECT_FLOAT_EQ(neutral.ringSat[3], 1.4f);
    EXPECT_EQ(neutral.ringSat[4], 0.0f);

    // Out-of-range settings go to the nearest limit: 20 hues become 12, 0 rings become 1, black
    // and white points of 0.5 become 0.2 and 0.8, which keeps them apart. Tone mapping 2 is the
    // exception: it falls back to 0, not to the nearest valid 1.
    const Grade::Params wide = Grade::params(gradeEffect({{"grade.warpHues", Value{std::int64_t{20}}},
                                                          {"grade.warpRings", Value{std::int64_t{0}}},
                                                          {"grade.blackPoint", Value{0.5}},
                                                          {"grade.whitePoint", Value{0.5}},
                                                          {"grade.toneMapping", Value{std::int64_t{2}}},
                                                          {"grade.exposure", Value{1.0}},
                                                          {"grade.input", Value{std::string("no such camera")}}}));
    EXPECT_EQ(wide.warpHues, 12);
    EXPECT_EQ(wide.warpRings, 1);
    EXPECT_FLOAT_EQ(wide.blackPoint, 0.2f);
    EXPECT_FLOAT_EQ(wide.whitePoint, 0.8f);
    EXPECT_EQ(wide.toneMapping, 0);
    // Exposure is set in stops but stored as a linear factor: one stop is 2 to the power 1.
    EXPECT_FLOAT_EQ(wide.exposure, 2);
    EXPECT_EQ(wide.curve, 0);

    const Grade::Params narrow = Grade::params(gradeEffect({{"grade.warpHues", Value{std::int64_t{2}}},
                                                            {"grade.toneMapping", Value{std::int64_t{1}}},
                                                            {"grade.warpS5", Value{1.5}},
                                                            {"grade.liftM", Value{0.2}},
                                                            {"grade.gammaM", Value{0.4}},
                                                            {"grade.input", Value{std::string("slog3-sgamut3")}},
                                                            {"grade.legal", Value{true}}}));
    EXPECT_EQ(narrow.warpHues, 3);
    EXPECT_EQ(narrow.toneMapping, 1);
    EXPECT_EQ(narrow.look, 1);
    // Two warp points share a row, so point 5 lands in row 5 / 2 = 2, and its saturation goes into
    // the last component.
    EXPECT_FLOAT_EQ(narrow.warp[2][3], 1.5f);  // point 5, odd: .w
    // Settings are rescaled on the way in: a master lift of 0.2 arrives as 0.05. A master gamma of
    // 0.4 becomes 2 to the power 0.3 and is stored inverted, about 0.812, so the kernel can use it
    // directly as an exponent.
    EXPECT_FLOAT_EQ(narrow.lift[0], 0.05f);
    EXPECT_NEAR(narrow.gammaInv[1], 1 / std::exp2(0.3), 1e-6);
    EXPECT_EQ(narrow.curve, static_cast<std::int32_t>(color::Curve::SLog3));
    const color::Profile* slog3 = color::findProfile("slog3-sgamut3");
    ASSERT_NE(slog3, nullptr);
    // Asking for legal range isn't enough: the flag follows what the profile says about its codes.
    EXPECT_EQ(narrow.legal, slog3->legalCodes ? 1 : 0);
}

// The kernel's texel against the double-precision grade of the colour
// services, on display values of several profiles and grades.
TEST(Grade, TexelMatchesTheColourServices) {
    using core::Value;
    const std::vector<std::vector<std::pair<std::string, Value>>> grades = {
        {{"grade.exposure", Value{0.5}}, {"grade.liftX", Value{0.3}}, {"grade.gainM", Value{0.2}}},
        {{"grade.input", Value{std::string("slog3-sgamut3")}},
         {"grade.legal", Value{true}},
         {"grade.warpH7", Value{25.0}},
         {"grade.warpS7", Value{1.4}},
         {"grade.contrast", Value{1.2}}},
        {{"grade.toneMapping", Value{std::int64_t{1}}},
         {"grade.temperature", Value{40.0}},
         {"grade.tint", Value{-10.0}},
         {"grade.saturation", Value{1.2}}},
        {{"grade.input", Value{std::string("logc3")}},
         {"grade.saturation", Value{1.3}},
         {"grade.hue", Value{20.0}},
         {"grade.blackPoint", Value{0.05}},
         {"grade.whitePoint", Value{0.9}},
         {"grade.offsetY", Value{0.2}}},
        {{"grade.input", Value{std::string("acescct")}},
         {"grade.gammaY", Value{-0.3}},
         {"grade.blackPoint", Value{-0.05}}},
    };
    // Straight display values, not premultiplied. One colour has alpha 0.5, and the comparison
    // below expects it back unchanged.
    const Float4 colours[] = {
        {0, 0, 0, 1},          {0.2f, 0.2f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 1},    {0.95f, 0.95f, 0.95f, 1},
        {0.9f, 0.1f, 0.1f, 1}, {0.1f, 0.8f, 0.2f, 1}, {0.1f, 0.2f, 0.9f, 0.5f}, {0.7f, 0.5f, 0.3f, 1}};
    for (std::size_t g = 0; g < grades.size(); ++g) {
        color::GradeValues values;
        const core::SceneEffect e = gradeEffect(grades[g]);
        // This overload also fills values, which gradePixel reads below, so it has to run first.
        // Both sides then grade from the same decoded settings.
        const Grade::Params p = Grade::params(e, values);
        const core::Value* input = e.param("grade.input");
        // param returns null for a setting the effect doesn't hold; the reference then uses
        // rec709, the input the kernel's defaults must agree with.
        const color::Profile* profile = color::findProfile(input ? std::get<std::string>(*input) : "rec709");
        ASSERT_NE(profile, nullptr);
        for (const Float4& c : colours) {
            SCOPED_TRACE(::testing::Message() << "grade " << g << " colour " << c.x << " " << c.y << " " << c.z);
            const Float4 got = Grade::gradeTexel(p, table().data(), c);
            // The legal flag and bit depth come from the encoded block, so this test compares the
            // grading maths; how those two are encoded is checked in
            // HostEncodingClampsAndDefaults.
            const color::Rgb want = color::gradePixel(*profile, values, {c.x, c.y, c.z}, p.legal != 0, p.bitDepth);
            expectNear(got, {float(want[0]), float(want[1]), float(want[2]), c.w}, 2e-3f);
        }
    }
}

// The display cube through the inverse output transform and back: every
// level of the six faces (where the gamut compression works hardest) and a
// grid inside come back within one 8-bit level.
TEST(GradeKernel, OutputTransformRoundTripsTheDisplayCube) {
    const float* A = table().data();
    // Takes a display-encoded colour to light with the 2.4 power, through the inverse and forward
    // transforms, and back to display code. Returns the worst channel error in 8-bit levels,
    // rounded to the nearest, so 1.4 levels count as 1.
    const auto roundTrip = [&](const Vec3& v) {
        const Vec3 d{std::pow(v[0], 2.4f), std::pow(v[1], 2.4f), std::pow(v[2], 2.4f)};
        const Vec3 back = gradefx::outputFwd(A, gradefx::outputInv(A, d));
        long worst = 0;
        for (int c = 0; c < 3; ++c) {
            // The clamp has to come before the root: a channel a hair below 0 would turn into NaN
            // under a fractional power.
            const float shown = std::pow(std::clamp(back[static_cast<std::size_t>(c)], 0.0f, 1.0f), 1 / 2.4f);
            worst = std::max(worst, std::lround(std::fabs(shown - v[static_cast<std::size_t>(c)]) * 255));
        }
        return worst;
    };
    long worst = 0;
    // Faces 0 to 2 hold one channel at 0, faces 3 to 5 hold it at 1, and i and j sweep the other
    // two. Face 4, for instance, fixes green at 1, with i on blue and j on red. Steps of 3 still
    // land on 255, so edges and corners are included.
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < 256; i += 3)
            for (int j = 0; j < 256; j += 3) {
                Vec3 v{};
                const int axis = face % 3;
                v[static_cast<std::size_t>(axis)] = face < 3 ? 0.0f : 1.0f;
                v[static_cast<std::size_t>((axis + 1) % 3)] = float(i) / 255;
                v[static_cast<std::size_t>((axis + 2) % 3)] = float(j) / 255;
                worst = std::max(worst, roundTrip(v));
            }
    // Starts at 1 and stops at 15 sixteenths, as the values 0 and 1 belong to the faces already
    // covered.
    for (int r = 1; r < 16; ++r)
        for (int g = 1; g < 16; ++g)
            for (int b = 1; b < 16; ++b)
                worst = std::max(worst, roundTrip({float(r) / 16, float(g) / 16, float(b) / 16}));
    EXPECT_LE(worst, 1);
}

// A grade one step from neutral moves the picture by less than one 8-bit
// level of display light anywhere in the display cube. (In display-encoded
// code values a channel at or next to 0 can move further: the 2.4 power
// turns a change of 2e-4 in light into 8 levels there, whatever the grade.)
TEST(Grade, OneStepFromNeutralMovesLessThanALevelOfLight) {
    using core::Value;
    // Each entry changes a single setting, whose name also labels a failure. Contrast and exposure
    // are stepped both ways from neutral.
    const std::vector<std::pair<std::string, Value>> steps[] = {
        {{"grade.contrast", Value{1.001}}},  {{"grade.contrast", Value{0.999}}},   {{"grade.exposure", Value{0.001}}},
        {{"grade.exposure", Value{-0.001}}}, {{"grade.saturation", Value{1.001}}}, {{"grade.liftM", Value{0.001}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step[0].first);
        const Grade::Params p = Grade::params(gradeEffect(step));
        float worst = 0;
        for (int r = 0; r <= 16; ++r)
            for (int g = 0; g <= 16; ++g)
                for (int b = 0; b <= 16; ++b) {
                    const Float4 c{float(r) / 16, float(g) / 16, float(b) / 16, 1};
                    const Float4 o = Grade::gradeTexel(p, table().data(), c);
                    // Input and output are raised to 2.4 before they are subtracted, so the
                    // difference is in light. The limit below then means less than 1 / 255, about
                    // 0.0039, on the worst channel of the 17 by 17 by 17 grid.
                    for (const auto& [in, out] : {std::pair{c.x, o.x}, std::pair{c.y, o.y}, std::pair{c.z, o.z}})
                        worst = std::max(worst, std::fabs(std::pow(out, 2.4f) - std::pow(in, 2.4f)));
                }
        EXPECT_LT(worst * 255, 1.0f);
    }
}

// The effect on the device against the plain loop of its texel, and the
// neutral grade returning the picture.
TEST(Grade, EffectMatchesItsTexelLoopAndKeepsTheNeutralPicture) {
    constexpr int kW = 37, kH = 21;
    // Colours are premultiplied: every fifth row has alpha 0.5 and its channels are halved with
    // it, so x = 10, y = 5 gives about 0.135, 0.119, 0.15, 0.5. One texel is fully transparent.
    const auto pixel = [](int x, int y) -> Float4 {
        if (x == 3 && y == 4) return {0, 0, 0, 0};
        const float a = y % 5 == 0 ? 0.5f : 1.0f;
        return {a * x / float(kW), a * y / float(kH), a * 0.3f, a};
    };
    const gpu::Texture source = filledTexture(kW, kH, pixel);
    const core::SceneEffect warm = gradeEffect({{"grade.toneMapping", core::Value{std::int64_t{1}}},
                                                {"grade.temperature", core::Value{50.0}},
                                                {"grade.saturation", core::Value{1.3}}});
    const Grade::Params p = Grade::params(warm);
    const testing::Texels graded = renderEffect(kGradeId, source, warm);
    const testing::Texels neutral = renderEffect(kGradeId, source, gradeEffect({}));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            const Float4 in = pixel(x, y);
            // Repeats on the CPU the order of the effect: premultiplied linear to straight display
            // values, the grade, then back. Grading the premultiplied value directly would give
            // wrong colours in the half-transparent rows.
            const Float4 want = convertTexel(
                static_cast<std::int32_t>(Display::DisplayStraightToLinear),
                Grade::gradeTexel(p, table().data(),
                                  convertTexel(static_cast<std::int32_t>(Display::LinearToDisplayStraight), in)));
            expectNear(graded.at(x, y), want, 1e-5f);
            // The neutral picture is compared with the input itself, not with the texel loop, and
            // gets a wider tolerance: 3e-3 against 1e-5.
            expectNear(neutral.at(x, y), in, 3e-3f);
        }
    // Going to straight colour means dividing by alpha, which is 0 at this texel. The tolerance of
    // 0 demands that nothing, not even a trace of colour, comes out of it.
    expectNear(graded.at(3, 4), {0, 0, 0, 0}, 0);
    expectNear(neutral.at(3, 4), {0, 0, 0, 0}, 0);
}

}  // namespace
}  // namespace oxle::effects
