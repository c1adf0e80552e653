/*
 * Checks the vignette on a small fixture whose alpha varies from texel to texel, both as rendered
 * pixels and as the parameter record derived from the effect's settings. The first test feeds that
 * record to a plain double-precision loop and compares it with the kernel, so it proves the pixel
 * arithmetic but would not notice a wrongly derived record. The range and roundness tests cover
 * that side with worked numbers. The helpers share one geometry: the record and the render must
 * both use scale 2 and the 50 x 30 texture, or the expected centres and radii no longer hold.
 */
#include "effects/vignette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using VignetteParams = std::vector<std::pair<std::string, core::Value>>;

constexpr int kVignetteW = 50, kVignetteH = 30;

// A 20 x 10 layer at (4, 6) in layer units, rendered at scale 2 into a
// 50 x 30 texture: its content starts at texel (5, 5).
core::SceneEffect vignetteSceneEffect(VignetteParams params) {
    core::SceneEffect e;
    e.effect = std::string(kVignetteId);
    e.params = std::move(params);
    e.layerSize = {20, 10};
    e.layerOrigin = {4, 6};
    return e;
}

// Built on first use and then shared by the tests. Alpha steps through 0, 0.25, 0.5, 0.75 and 1,
// and the colour is multiplied by it, so empty, partial and opaque texels are all covered.
const gpu::Texture& vignetteFixture() {
    static const gpu::Texture t = testing::filledTexture(kVignetteW, kVignetteH, [](int x, int y) {
        const float a = float((x + 2 * y) % 5) / 4;
        return Float4{0.8f * a, float(x) / kVignetteW * a, 0.3f * a, a};
    });
    return t;
}

testing::Texels vignetteRender(VignetteParams params) {
    return testing::renderEffect(kVignetteId, vignetteFixture(), vignetteSceneEffect(params), 2);
}

// The vignette as a plain loop in double.
Float4 vignetteReference(const Vignette::Params& p, Float4 c, int x, int y) {
    // Distance is taken from the texel's centre, in units of the radius. The floor of 0.001 keeps
    // a zero radius from dividing by zero.
    const double qx = std::abs((x + 0.5 - p.center[0]) / std::max(double(p.radius[0]), 0.001));
    const double qy = std::abs((y + 0.5 - p.center[1]) / std::max(double(p.radius[1]), 0.001));
    // A superellipse distance: 1 on the outline whatever the power. At qx = qy = 1 a power of 2
    // gives 1.414 and a power of 8 about 1.09, so higher powers push the outline towards the
    // corners of a rectangle.
    const double d = std::pow(std::pow(qx, p.power) + std::pow(qy, p.power), 1.0 / p.power);
    // With feather 0 both edges would meet at the midpoint; the 1e-4 keeps the division on the
    // next line defined.
    const double inner = p.midpoint * (1.0 - p.feather), outer = p.midpoint * (1.0 + p.feather) + 1e-4;
    const double t = std::clamp((d - inner) / (outer - inner), 0.0, 1.0);
    // A quintic ease, flat at both ends: t = 0.5 gives 0.125 * (0.5 * -12 + 10) = 0.5.
    const double m = t * t * t * (t * (6 * t - 15) + 10) * p.amount;
    // The vignette colour is scaled by the texel's alpha to match the premultiplied source, so an
    // empty texel stays empty.
    return {float(c.x + (p.color[0] * c.w - c.x) * m), float(c.y + (p.color[1] * c.w - c.y) * m),
            float(c.z + (p.color[2] * c.w - c.z) * m), c.w};
}

TEST(Vignette, MatchesThePlainLoopAndKeepsAlpha) {
    const testing::Texels in = testing::readTexels(vignetteFixture());
    const VignetteParams cases[] = {
        {},
        {{"vignette.amount", 100.0}, {"vignette.roundness", -100.0}, {"vignette.color", core::Color{0.9, 0.2, 0, 1}}},
        {{"vignette.amount", 80.0}, {"vignette.roundness", 60.0}, {"vignette.center", core::Vec2{8, 8}}},
        {{"vignette.feather", 0.0}, {"vignette.midpoint", 10.0}},
    };
    for (const VignetteParams& params : cases) {
        const Vignette::Params p = Vignette::params(vignetteSceneEffect(params), 2, kVignetteW, kVignetteH);
        const testing::Texels out = vignetteRender(params);
        for (int y = 0; y < kVignetteH; ++y)
            for (int x = 0; x < kVignetteW; ++x) {
                testing::expectNear(out.at(x, y), vignetteReference(p, in.at(x, y), x, y), 2e-5f);
                ASSERT_EQ(out.at(x, y).w, in.at(x, y).w);
            }
    }
}

// White at amount 0 would show up at once if any of it leaked in, and the comparison is exact,
// with no tolerance.
TEST(Vignette, AmountZeroReturnsTheSource) {
    const testing::Texels in = testing::readTexels(vignetteFixture());
    const testing::Texels out = vignetteRender({{"vignette.amount", 0.0}, {"vignette.color", core::Color{1, 1, 1, 1}}});
    for (std::size_t i = 0; i < in.px.size(); ++i) ASSERT_EQ(out.px[i], in.px[i]);
}

TEST(Vignette, SettingsAreHeldToTheirRanges) {
    const auto params = [](VignetteParams p) {
        return Vignette::params(vignetteSceneEffect(std::move(p)), 2, kVignetteW, kVignetteH);
    };
    EXPECT_FLOAT_EQ(params({{"vignette.feather", 100.0}}).feather, 0.98f);
    EXPECT_FLOAT_EQ(params({{"vignette.midpoint", -20.0}}).midpoint, 0.35f);
    EXPECT_FLOAT_EQ(params({{"vignette.midpoint", 500.0}}).midpoint, 1.35f);
    EXPECT_FLOAT_EQ(params({{"vignette.amount", 250.0}}).amount, 1.0f);
    const testing::Texels feather98 = vignetteRender({{"vignette.feather", 98.0}});
    const testing::Texels feather100 = vignetteRender({{"vignette.feather", 100.0}});
    const testing::Texels mid0 = vignetteRender({{"vignette.midpoint", 0.0}});
    const testing::Texels midNegative = vignetteRender({{"vignette.midpoint", -20.0}});
    // Settings beyond a limit must render exactly like the limit itself.
    for (std::size_t i = 0; i < feather98.px.size(); ++i) {
        ASSERT_EQ(feather98.px[i], feather100.px[i]);
        ASSERT_EQ(mid0.px[i], midNegative.px[i]);
    }
    // The content's centre by default, the point in layer units otherwise.
    const Vignette::Params centred = params({});
    // The content starts at texel (5, 5) and spans 40 x 20, so its centre is (5 + 20, 5 + 10).
    EXPECT_FLOAT_EQ(centred.center[0], 25);
    EXPECT_FLOAT_EQ(centred.center[1], 15);
    const Vignette::Params moved = params({{"vignette.center", core::Vec2{4, 16}}});
    // Layer point (4, 16) is (0, 10) from the layer origin; at scale 2 plus the content's start
    // that is (0 + 5, 20 + 5).
    EXPECT_FLOAT_EQ(moved.center[0], 5);
    EXPECT_FLOAT_EQ(moved.center[1], 25);
    // The colour decoded from display values.
    const Vignette::Params grey = params({{"vignette.color", core::Color{0.5, 0.5, -1, 1}}});
    EXPECT_NEAR(grey.color[0], 0.21404, 1e-5);
    EXPECT_EQ(grey.color[2], 0);
    EXPECT_EQ(grey.color[3], 1);
}

TEST(Vignette, RoundnessShapesTheEllipse) {
    // The content is 40 x 20 texels: half axes 20 and 10.
    const struct {
        double roundness;
        float rx, ry, power;
    } cases[] = {
        {0, 20, 10, 2},
        {100, float(std::sqrt(200.0)), float(std::sqrt(200.0)), 2},
        {500, float(std::sqrt(200.0)), float(std::sqrt(200.0)), 2},
        {50, 10 + float(std::sqrt(200.0)) / 2, 5 + float(std::sqrt(200.0)) / 2, 2},
        {-100, 20, 10, 8},
        {-50, 20, 10, 5},
    };
    // Positive roundness blends the half axes towards a circle of radius sqrt(20 * 10) = 14.14, so
    // 50 gives 17.07 and 12.07. Negative roundness keeps the axes and raises the power from 2 to
    // 8, with 5 at -50. 500 is held to 100.
    for (const auto& c : cases) {
        const Vignette::Params p =
            Vignette::params(vignetteSceneEffect({{"vignette.roundness", c.roundness}}), 2, kVignetteW, kVignetteH);
        EXPECT_FLOAT_EQ(p.radius[0], c.rx) << c.roundness;
        EXPECT_FLOAT_EQ(p.radius[1], c.ry) << c.roundness;
        EXPECT_FLOAT_EQ(p.power, c.power) << c.roundness;
    }
}

}  // namespace
}  // namespace oxle::effects
