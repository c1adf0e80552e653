/*
 * Checks the camera shake against a slow reference written in double. The reference takes the same
 * parameter block as the kernel, moves each output texel back through offset, rotation and size
 * for every tap, applies the edge mode and averages bilinear reads. Other tests pin down the
 * noise, the parameter limits and cases whose result is known without the reference: no amplitude,
 * a shift by whole texels and a picture one texel wide.
 */
#include "effects/shake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using ShakeParams = std::vector<std::pair<std::string, core::Value>>;

// The sides are odd, so the centre of rotation falls on a texel, (18, 11), and they differ, so
// swapped axes show.
constexpr int kShakeW = 37, kShakeH = 23;

core::SceneEffect shakeSceneEffect(ShakeParams params, double time = 0.4) {
    core::SceneEffect e;
    e.effect = std::string(kShakeId);
    e.params = std::move(params);
    e.layerSize = {kShakeW, kShakeH};
    e.layerTime = time;
    // One frame lasts 1 / 25 s, which gives the shutter time of 0.04 s expected further down.
    e.frameRate = 25;
    return e;
}

const gpu::Texture& shakeFixture() {
    static const gpu::Texture t = testing::filledTexture(kShakeW, kShakeH, [](int x, int y) {
        // Alpha runs through 0.25, 0.5, 0.75 and 1, and each colour is multiplied by it, so
        // colours never exceed alpha.
        const float a = float((x + 3 * y) % 4 + 1) / 4;
        return Float4{0.9f * a, float(x) / kShakeW * a, float(y) / kShakeH * a, a};
    });
    return t;
}

testing::Texels shakeRender(const core::SceneEffect& e, double scale = 1) {
    return testing::renderEffect(kShakeId, shakeFixture(), e, scale);
}

// A bilinear read with clamped edges, in double.
Float4 bilinear(const testing::Texels& in, double u, double v) {
    const double fx = u - 0.5, fy = v - 0.5;
    // Floor, not a cast: a cast would turn -0.5 into 0 and make the weight negative.
    const double bx = std::floor(fx), by = std::floor(fy);
    const auto at = [&](double x, double y) {
        return in.at(std::clamp(int(x), 0, in.w - 1), std::clamp(int(y), 0, in.h - 1));
    };
    const double ax = fx - bx, ay = fy - by;
    const Float4 a = at(bx, by), b = at(bx + 1, by), c = at(bx, by + 1), d = at(bx + 1, by + 1);
    const auto mix = [&](float p, float q, float r, float s) {
        const double top = p + (q - p) * ax, bottom = r + (s - r) * ax;
        return float(top + (bottom - top) * ay);
    };
    return {mix(a.x, b.x, c.x, d.x), mix(a.y, b.y, c.y, d.y), mix(a.z, b.z, c.z, d.z), mix(a.w, b.w, c.w, d.w)};
}

// The shake as a plain loop in double over the uniform.
Float4 shakeReference(const Shake::Params& p, const testing::Texels& in, int x, int y) {
    const int n = std::max(p.taps, 1);
    // Sizes are measured between the centres of the first and last texel. The lower limit of 1
    // prevents a division by zero when a side has one texel.
    const double W1 = std::max(in.w - 1, 1), H1 = std::max(in.h - 1, 1), cx = W1 / 2, cy = H1 / 2;
    // The shutter is centred on the base time, so half of it lies before.
    const double tA = double(p.baseTime) - double(p.shutterSec) / 2;
    double sum[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        // Taps sit in the middle of equal slices: four of them give 0.125, 0.375, 0.625 and 0.875.
        const double u = n == 1 ? 0.5 : (i + 0.5) / n;
        const float t = float((tA + p.shutterSec * u) * p.freq + p.seedBase);
        // One noise function serves all four motions. The added constants read it at distant
        // places, so x, y, size and rotation do not move in step.
        const double ox = p.ampX * shakeValueNoise(t), oy = p.ampY * shakeValueNoise(t + 23.7f);
        // The limit of 0.05 keeps a strong size shake from dividing by zero or flipping the
        // picture.
        const double sc = std::max(1 + p.ampS * shakeValueNoise(t + 51.3f), 0.05f);
        const double rot = p.ampR * shakeValueNoise(t + 77.7f);
        // The mapping runs backwards from output to source: with an offset of 6, output column 10
        // reads column 4.
        const double rx = x - cx - ox, ry = y - cy - oy;
        double su = ((std::cos(rot) * rx + std::sin(rot) * ry) / sc + cx) / W1;
        double sv = ((-std::sin(rot) * rx + std::cos(rot) * ry) / sc + cy) / H1;
        bool inside = true;
        for (double* v : {&su, &sv}) {
            if (p.edgeMode == Shake::Canvas) inside = inside && *v >= 0 && *v <= 1;
            if (p.edgeMode == Shake::Duplicate) *v = std::clamp(*v, 0.0, 1.0);
            // Wrap keeps the fraction: 1.25 becomes 0.25 and -0.25 becomes 0.75.
            if (p.edgeMode == Shake::Wrap) *v -= std::floor(*v);
            // Mirror repeats after 2 and folds the second half back: 1.25 becomes 0.75, while
            // -0.25 first becomes 1.75 and then 0.25.
            if (p.edgeMode == Shake::Mirror) {
                *v -= 2 * std::floor(*v / 2);
                if (*v > 1) *v = 2 - *v;
            }
        }
        // A tap outside the canvas adds nothing, yet the sum is still divided by all taps. With 8
        // of 32 outside, an opaque area fades to 0.75.
        if (!inside) continue;
        const Float4 c = bilinear(in, su * W1 + 0.5, sv * H1 + 0.5);
        sum[0] += c.x, sum[1] += c.y, sum[2] += c.z, sum[3] += c.w;
    }
    return {float(sum[0] / n), float(sum[1] / n), float(sum[2] / n), float(sum[3] / n)};
}

TEST(Shake, ValueNoiseIsSmoothInMinusOneToOne) {
    float previous = shakeValueNoise(-50);
    for (float t = -50; t < 50; t += 0.01f) {
        const float v = shakeValueNoise(t);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        // Steps of 0.01 may change the value by less than 0.05, which rules out jumps where one
        // noise cell meets the next. Negative times are included.
        ASSERT_LT(std::abs(v - previous), 0.05f) << t;
        previous = v;
    }
}

TEST(Shake, TapsFollowMotionBlurAndQuality) {
    // Switching motion blur off or setting its amount to 0 leaves one tap. Otherwise the quality
    // becomes a whole number held between 2 and 256, so 7.5 gives 8.
    const struct {
        ShakeParams params;
        int taps;
    } cases[] = {
        {{}, 32},
        {{{"shake.motionBlur", false}}, 1},
        {{{"shake.motionBlurAmount", 0.0}}, 1},
        {{{"shake.quality", 1.0}}, 2},
        {{{"shake.quality", 7.5}}, 8},
        {{{"shake.quality", 1000.0}}, 256},
    };
    for (const auto& c : cases) EXPECT_EQ(Shake::params(shakeSceneEffect(c.params), 1).taps, c.taps);
    const Shake::Params p = Shake::params(shakeSceneEffect({{"shake.edge", std::int64_t{9}},
                                                            {"shake.frequency", -1.0},
                                                            {"shake.strength", 2.0},
                                                            {"shake.size", true},
                                                            {"shake.rotation", true},
                                                            {"shake.amplitudeRotation", 90.0}}),
                                          3);
    EXPECT_EQ(p.edgeMode, Shake::Mirror);
    EXPECT_FLOAT_EQ(p.freq, 0.01f);
    // Strength 2 and scale 3 turn the default of 100 layer pixels into 600 texels. Size and
    // rotation take the strength but not the scale: 90 degrees doubled is pi.
    EXPECT_FLOAT_EQ(p.ampX, 600);
    EXPECT_FLOAT_EQ(p.ampS, 0.3f);
    EXPECT_FLOAT_EQ(p.ampR, float(3.14159265));
    EXPECT_FLOAT_EQ(p.shutterSec, 0.04f);
    EXPECT_EQ(Shake::params(shakeSceneEffect({{"shake.x", false}}), 1).ampX, 0);
}

TEST(Shake, MatchesThePlainLoop) {
    const testing::Texels in = testing::readTexels(shakeFixture());
    // There is one case per edge mode, and they also vary the taps, rotation, size and seed.
    const ShakeParams cases[] = {
        {{"shake.edge", std::int64_t{Shake::Canvas}}, {"shake.amplitudeX", 9.0}, {"shake.amplitudeY", 5.0}},
        {{"shake.edge", std::int64_t{Shake::Duplicate}}, {"shake.quality", 5.0}, {"shake.amplitudeX", 20.0}},
        {{"shake.edge", std::int64_t{Shake::Wrap}},
         {"shake.motionBlur", false},
         {"shake.rotation", true},
         {"shake.amplitudeRotation", 40.0}},
        {{"shake.edge", std::int64_t{Shake::Mirror}},
         {"shake.size", true},
         {"shake.amplitudeSize", 0.5},
         {"shake.quality", 3.0},
         {"shake.seed", 4.0}},
    };
    for (const ShakeParams& params : cases) {
        const core::SceneEffect e = shakeSceneEffect(params);
        // The scale must be the same 0.5 as in the render, or the reference would shake by a
        // different distance.
        const Shake::Params p = Shake::params(e, 0.5);
        const testing::Texels out = shakeRender(e, 0.5);
        for (int y = 0; y < kShakeH; ++y)
            for (int x = 0; x < kShakeW; ++x) testing::expectNear(out.at(x, y), shakeReference(p, in, x, y), 1e-4f);
    }
}

TEST(Shake, NoAmplitudeReturnsThePicture) {
    const testing::Texels in = testing::readTexels(shakeFixture());
    // Zero strength has to silence size and rotation too, although both are switched on. The
    // second case clears the two offsets and leaves size and rotation at their defaults.
    for (const ShakeParams& params :
         {ShakeParams{{"shake.strength", 0.0}, {"shake.size", true}, {"shake.rotation", true}},
          ShakeParams{{"shake.amplitudeX", 0.0}, {"shake.amplitudeY", 0.0}}}) {
        const testing::Texels out = shakeRender(shakeSceneEffect(params));
        for (std::size_t i = 0; i < in.px.size(); ++i) testing::expectNear(out.px[i], in.px[i], 1e-5f);
    }
}

// One tap moved right by exactly 6 texels: Canvas leaves the first columns
// transparent, Mirror folds the picture back into them.
TEST(Shake, CanvasEdgesAreTransparentAndMirrorFolds) {
    const double time = 0.4;
    // With one tap the noise is read at the middle of the shutter, the base time: 0.4 * 6 = 2.4 at
    // the default frequency and seed.
    const float noise = shakeValueNoise(float(time * 6));
    // The amplitude is 6 divided by this noise, so a value near zero would make it huge and the
    // shift inexact.
    ASSERT_GT(std::abs(noise), 0.1f);
    const testing::Texels in = testing::readTexels(shakeFixture());
    for (const std::int64_t edge : {std::int64_t{Shake::Canvas}, std::int64_t{Shake::Mirror}}) {
        // Amplitude times noise is 6 whatever the sign of the noise, so the picture moves right in
        // either case.
        const testing::Texels out = shakeRender(shakeSceneEffect(
            {{"shake.edge", edge}, {"shake.motionBlur", false}, {"shake.amplitudeX", 6.0 / noise}, {"shake.y", false}},
            time));
        for (int y = 0; y < kShakeH; ++y) {
            for (int x = 0; x < 6; ++x) {
                if (edge == Shake::Canvas) ASSERT_EQ(out.at(x, y), Float4{}) << x << "," << y;
                else testing::expectNear(out.at(x, y), in.at(6 - x, y), 1e-4f);
            }
            for (int x = 6; x < kShakeW; ++x) testing::expectNear(out.at(x, y), in.at(x - 6, y), 1e-4f);
        }
    }
}

TEST(Shake, OneTexelWidePicture) {
    // The reds are 0, 0.2, 0.4, 0.6 and 0.8 from top to bottom, which gives the upper limit below.
    const gpu::Texture thin = testing::filledTexture(1, 5, [](int, int y) { return Float4{0.2f * y, 0, 0, 1}; });
    const testing::Texels out =
        testing::renderEffect(kShakeId, thin, shakeSceneEffect({{"shake.edge", std::int64_t{Shake::Duplicate}}}));
    // Duplicate edges keep every tap on the column: opaque blends of its reds.
    for (const Float4& c : out.px) {
        // Weights that do not add up to 1, or a read beyond the column, would move alpha away from
        // 1. A division by the zero distance between first and last column would give values that
        // fail these limits.
        ASSERT_NEAR(c.w, 1.0f, 1e-6f);
        ASSERT_GE(c.x, -1e-6f);
        ASSERT_LE(c.x, 0.8f + 1e-6f);
    }
}

}  // namespace
}  // namespace oxle::effects
