/*
 * Compares the light sweep effect with a double-precision CPU version and checks where its band
 * falls and which texels it leaves alone. One static texture, built on first use, feeds the tests;
 * lightSweepRender runs the effect on it, and the expected picture comes from blurredAlpha
 * followed by lightSweepReference. Sigma and parameters are taken from LightSweep itself, so that
 * comparison covers blur and shading, while clamping of the curve is checked apart. The reference
 * shades display-encoded colour multiplied by alpha, so white at a texel means its alpha A.
 */
#include "effects/light_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using Params = std::vector<std::pair<std::string, core::Value>>;

// A 41 x 21 layer in a 45 x 25 texture: its rectangle starts at texel (2, 2).
constexpr int kLightSweepW = 45, kLightSweepH = 25;

core::SceneEffect lightSweepSceneEffect(Params params) {
    core::SceneEffect e;
    e.effect = std::string(kLightSweepId);
    e.params = std::move(params);
    e.layerSize = {41, 21};
    return e;
}

// A soft disc with a highlight above white, a half-transparent bar, and
// transparent texels that still hold colour.
const gpu::Texture& fixture() {
    static const gpu::Texture t = testing::filledTexture(kLightSweepW, kLightSweepH, [](int x, int y) {
        const double d = std::hypot(x - 14.5, y - 12.5);
        if (d < 9) {
            // Alpha is 1 up to 6 texels from the centre and falls to 0 at 9, for example 0.5 at
            // 7.5. Multiplying the whole Float4 by it keeps the colour premultiplied.
            const float a = float(std::clamp((9 - d) / 3, 0.0, 1.0));
            return Float4{d < 2 ? 3.0f : 0.7f, 0.4f, float(x) / kLightSweepW, 1} * a;
        }
        if (x >= 28 && x < 40 && y >= 5 && y < 20) return Float4{0.2f, 0.5f, 0.1f, 0.5f};
        return Float4{0.3f, 0.1f, 0, 0};
    });
    return t;
}

testing::Texels lightSweepRender(Params params, double scale = 1) {
    return testing::renderEffect(kLightSweepId, fixture(), lightSweepSceneEffect(std::move(params)), scale);
}

// The blurred alpha as a plain separable loop in double, clamped at the
// texture's edges.
std::vector<double> blurredAlpha(const testing::Texels& in, double sigma) {
    std::vector<double> a(in.px.size());
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = in.px[i].w;
    if (sigma <= 0) return a;
    // Three sigmas each way, so sigma 1 reads 7 texels. Dividing by the summed weights keeps a
    // solid area at 1 despite the cut tails.
    const int r = int(std::ceil(3 * sigma));
    const auto pass = [&](const std::vector<double>& from, bool across) {
        std::vector<double> to(from.size());
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x) {
                double sum = 0, weights = 0;
                for (int i = -r; i <= r; ++i) {
                    const int sx = std::clamp(across ? x + i : x, 0, in.w - 1);
                    const int sy = std::clamp(across ? y : y + i, 0, in.h - 1);
                    const double w = std::exp(-i * i / (2 * sigma * sigma));
                    sum += w * from[std::size_t(sy) * in.w + sx];
                    weights += w;
                }
                to[std::size_t(y) * in.w + x] = sum / weights;
            }
        return to;
    };
    return pass(pass(a, true), false);
}

// Curves 1 to 3 reach 0 at rad; halfway there they give 0.5, 0.5 and 0.75. The remaining Gaussian
// uses dist unclamped with rad as its sigma, so it is still about 0.61 at rad and fades on beyond
// it.
double falloff(int curve, double dist, double rad) {
    const double t = std::clamp(dist / rad, 0.0, 1.0);
    if (curve == 1) return 1 - t;
    if (curve == 2) return 1 - t * t * (3 - 2 * t);
    if (curve == 3) return 1 - t * t;
    return std::exp(-dist * dist / (2 * rad * rad));
}

// The shading as a plain loop in double.
Float4 lightSweepReference(const LightSweep::Params& p, Float4 orig, double blurred, int x, int y) {
    const double A = orig.w;
    if (A <= 0) return orig;
    // The layer's first texel has u = 0 and its last u = 1, hence layerW - 1, held to at least 1
    // for a layer one texel wide. v points up: at scale 1, row 12 gives (21 - 1 - 10) / 20 = 0.5.
    const double u = (x - p.originX) / std::max(p.layerW - 1.0, 1.0);
    const double v = (p.layerH - 1 - (y - p.originY)) / std::max(p.layerH - 1.0, 1.0);
    const double edgeA = blurred * A, a = p.angle * 3.1415926535 / 180;
    // Distance to the band's centre line in layer heights; the aspect factor stretches u to match
    // v. At angle 0 the sine removes the u term and leaves |v - 0.5|; at 90 only |u - position|
    // times the aspect remains.
    const double dist = std::abs((u - p.position) * (p.layerW / p.layerH) * -std::sin(a) + (v - 0.5) * std::cos(a));
    const double fE = falloff(p.curve, dist, p.spread * 0.5 + 0.001);
    const double fS = falloff(p.curve, dist, p.spreadSurface * 0.5 + 0.001);
    const Float4 s = toDisplay(orig);
    double res[3] = {s.x * A, s.y * A, s.z * A};
    float out[3];
    for (int k = 0; k < 3; ++k) {
        // In a solid area edgeA is 1 and the edge sweep skips it. Softness 1 gives an exponent of
        // about 0.99, so edgeA 0.5 yields about 0.5; softness 0 gives exponent 100, which leaves
        // the factor near 1 for all but the most opaque texels.
        if (edgeA > 0.001 && edgeA < 0.999) {
            const double o = std::clamp(p.intensity * fE * (1 - std::pow(edgeA, 1 / (p.softness + 0.01))), 0.0, 1.0);
            res[k] = res[k] * (1 - o) + A * o;
        }
        // Each sweep closes a share of the gap to white, so the two together can't overshoot: a
        // gap of 0.6 with a share of 0.5 leaves 0.3. Colour above white has a negative gap, and
        // the clamp below brings it down to A.
        res[k] += (A - res[k]) * std::clamp(p.intensitySurface * fS, 0.0, 1.0);
        out[k] = float(std::clamp(res[k], 0.0, A) / A);
    }
    return fromDisplay({out[0], out[1], out[2], float(A)});
}

TEST(LightSweep, MatchesThePlainLoopForEachCurve) {
    const testing::Texels in = testing::readTexels(fixture());
    const struct {
        Params params;
        double scale;
    } cases[] = {
        {{}, 1},
        {{{"lightSweep.curve", std::int64_t{1}}, {"lightSweep.edgeSpread", 0.6}, {"lightSweep.surfaceSpread", 0.3}}, 1},
        {{{"lightSweep.curve", std::int64_t{2}}, {"lightSweep.angle", 90.0}, {"lightSweep.position", -0.2}}, 0.5},
        {{{"lightSweep.curve", std::int64_t{7}}, {"lightSweep.angle", -30.0}, {"lightSweep.thickness", 4.0}}, 1.5},
        {{{"lightSweep.edgeSoftness", 0.9}, {"lightSweep.edgeSpread", 2.0}, {"lightSweep.surface", false}}, 1},
    };
    for (const auto& c : cases) {
        const core::SceneEffect e = lightSweepSceneEffect(c.params);
        const LightSweep::Params p = LightSweep::params(e, c.scale, kLightSweepW, kLightSweepH);
        const std::vector<double> blurred = blurredAlpha(in, LightSweep::sigma(e, c.scale));
        const testing::Texels out = lightSweepRender(c.params, c.scale);
        for (int y = 0; y < kLightSweepH; ++y)
            for (int x = 0; x < kLightSweepW; ++x) {
                const Float4 want =
                    lightSweepReference(p, in.at(x, y), blurred[std::size_t(y) * kLightSweepW + x], x, y);
                testing::expectNear(out.at(x, y), want, 1e-4f);
                ASSERT_EQ(out.at(x, y).w, in.at(x, y).w);
            }
    }
    // Curve indices clamp to 0 .. 3, so the table's case with index 7 is really a test of curve 3.
    EXPECT_EQ(LightSweep::params(lightSweepSceneEffect({{"lightSweep.curve", std::int64_t{7}}}), 1, kLightSweepW,
                                 kLightSweepH)
                  .curve,
              3);
    EXPECT_EQ(LightSweep::params(lightSweepSceneEffect({{"lightSweep.curve", std::int64_t{-2}}}), 1, kLightSweepW,
                                 kLightSweepH)
                  .curve,
              0);
}

TEST(LightSweep, TransparentTexelsAndSweepsOffLeaveThePicture) {
    const testing::Texels in = testing::readTexels(fixture());
    const testing::Texels off = lightSweepRender({{"lightSweep.edge", false}, {"lightSweep.surface", false}});
    const testing::Texels zero =
        lightSweepRender({{"lightSweep.edgeIntensity", 0.0}, {"lightSweep.surfaceIntensity", 0.0}});
    const testing::Texels on = lightSweepRender({{"lightSweep.surfaceIntensity", 1.0}});
    for (std::size_t i = 0; i < in.px.size(); ++i) {
        const Float4 c = in.px[i];
        // These texels hold colour at alpha 0, which dividing by alpha would ruin. They must pass
        // through bit for bit, even with a full surface sweep.
        if (c.w <= 0) {
            ASSERT_EQ(on.px[i], c);
            ASSERT_EQ(off.px[i], c);
            continue;
        }
        // Straight colours above 1 come back clamped to 1.
        const Float4 s = toDisplay(c);
        const Float4 want = fromDisplay({std::min(s.x, 1.0f), std::min(s.y, 1.0f), std::min(s.z, 1.0f), s.w});
        testing::expectNear(off.px[i], want, 2e-6f);
        // Switching the sweeps off and setting both intensities to 0 must agree exactly, not just
        // closely.
        ASSERT_EQ(zero.px[i], off.px[i]);
    }
}

TEST(LightSweep, BandPlacement) {
    const testing::Texels in = testing::readTexels(fixture());
    // Angle 0: the band runs along the layer's middle and the position has
    // no effect.
    const Params level = {{"lightSweep.angle", 0.0}, {"lightSweep.surfaceIntensity", 1.0}, {"lightSweep.edge", false}};
    Params moved = level;
    moved.emplace_back("lightSweep.position", 0.4);
    const testing::Texels a = lightSweepRender(level), b = lightSweepRender(moved);
    for (std::size_t i = 0; i < a.px.size(); ++i) ASSERT_EQ(a.px[i], b.px[i]);
    // Intensity 1 at the band's centre (row 12, v = 0.5) is white up to the
    // alpha; the soft disc's edge there is partly transparent.
    for (int x = 5; x < 40; ++x) {
        const float A = in.at(x, 12).w;
        if (A > 0) testing::expectNear(a.at(x, 12), {A, A, A, A}, 1e-6f);
    }
    // Angle 90: a vertical band at u = position + 0.5, here texel column
    // 2 + 0.25 x 40 = 12 across the disc.
    const testing::Texels vertical = lightSweepRender({{"lightSweep.angle", 90.0},
                                                       {"lightSweep.position", -0.25},
                                                       {"lightSweep.curve", std::int64_t{1}},
                                                       {"lightSweep.surfaceIntensity", 1.0},
                                                       {"lightSweep.edge", false}});
    for (int y = 6; y < 19; ++y) {
        const float A = in.at(12, y).w;
        testing::expectNear(vertical.at(12, y), {A, A, A, A}, 1e-5f);
        // Blue is the disc's weakest channel here, about 0.25, so it shows the falloff best. One
        // column is 1/40 in u, which the aspect 41/21 turns into a distance of about 0.05.
        EXPECT_LT(vertical.at(11, y).z, 0.99f);
        EXPECT_LT(vertical.at(13, y).z, 0.99f);
    }
}

TEST(LightSweep, ThicknessZeroBrightensOnlyPartlyTransparentTexels) {
    const testing::Texels in = testing::readTexels(fixture());
    const testing::Texels thin = lightSweepRender({{"lightSweep.thickness", 0.0},
                                                   {"lightSweep.surface", false},
                                                   {"lightSweep.edgeSpread", 5.0},
                                                   {"lightSweep.edgeSoftness", 1.0}});
    const testing::Texels off = lightSweepRender({{"lightSweep.edge", false}, {"lightSweep.surface", false}});
    int brightened = 0;
    for (std::size_t i = 0; i < in.px.size(); ++i) {
        // Without blur the edge value is alpha times itself, so this is the window that
        // lightSweepReference tests. Solid and empty texels fall outside it and must match the
        // unswept picture exactly, however wide the spread.
        const float a2 = in.px[i].w * in.px[i].w;
        if (a2 > 0.001f && a2 < 0.999f) {
            // The count comes from the disc's soft rim, where straight green is 0.4. The bar's is
            // 0.5 / 0.5 = 1, already white, so no sweep can raise it.
            brightened += thin.px[i].y > off.px[i].y + 1e-4f;
        } else {
            ASSERT_EQ(thin.px[i], off.px[i]) << i;
        }
    }
    EXPECT_GT(brightened, 40);
}

}  // namespace
}  // namespace oxle::effects
