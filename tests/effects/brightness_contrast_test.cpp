#include "effects/brightness_contrast.h"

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
using BrightnessContrastParams = std::vector<std::pair<std::string, core::Value>>;

constexpr int kBrightnessContrastW = 32, kBrightnessContrastH = 8;

core::SceneEffect brightnessContrastSceneEffect(BrightnessContrastParams params) {
    core::SceneEffect e;
    e.effect = std::string(kBrightnessContrastId);
    e.params = std::move(params);
    return e;
}

// Colours from black to above white, some negative, some transparent, one
// with alpha above 1.
const gpu::Texture& brightnessContrastFixture() {
    static const gpu::Texture t = testing::filledTexture(kBrightnessContrastW, kBrightnessContrastH, [](int x, int y) {
        const float a = y == 0 ? 0.0f : (y == 1 ? 1.5f : float(y) / kBrightnessContrastH);
        const float v = float(x) / (kBrightnessContrastW - 4);
        return Float4{v * a, (1.2f - v) * a, (x % 3 == 0 ? -0.2f : 0.5f) * a, a};
    });
    return t;
}

testing::Texels brightnessContrastRender(BrightnessContrastParams params) {
    return testing::renderEffect(kBrightnessContrastId, brightnessContrastFixture(),
                                 brightnessContrastSceneEffect(std::move(params)));
}

// The chain as a plain loop in double on a straight display colour.
Float4 brightnessContrastReference(const BrightnessContrast::Params& p, Float4 s) {
    double c[3] = {s.x, s.y, s.z};
    for (double& v : c) {
        v += p.brightness;
        v += p.lift * (1 - v);
        v *= p.gain;
        v = (v < 0 ? -1 : 1) * std::pow(std::abs(v), 1.0 / std::max(double(p.gamma), 0.001));
        v = (v - 0.5) * (1 + p.contrast) + 0.5;
    }
    const double l = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    for (double& v : c) {
        v = (l + (v - l) * p.saturation - p.low) / std::max(double(p.high) - p.low, 0.0001);
        if (p.clipBlack) v = std::max(v, 0.0);
        if (p.clipWhite) v = std::min(v, 1.0);
    }
    return {float(c[0]), float(c[1]), float(c[2]), s.w};
}

TEST(BrightnessContrast, MatchesThePlainLoop) {
    const testing::Texels in = testing::readTexels(brightnessContrastFixture());
    const BrightnessContrastParams cases[] = {
        {},
        {{"bc.brightness", 0.1}, {"bc.contrast", 0.5}, {"bc.saturation", 1.8}},
        {{"bc.lift", 0.2}, {"bc.gain", 1.3}, {"bc.gamma", 2.2}, {"bc.clipWhite", true}},
        {{"bc.gamma", 0.0}, {"bc.low", 0.2}, {"bc.high", 0.8}, {"bc.clipBlack", true}, {"bc.clipWhite", true}},
        {{"bc.low", 0.4}, {"bc.high", 0.4}, {"bc.saturation", 0.0}},
    };
    for (const BrightnessContrastParams& params : cases) {
        const BrightnessContrast::Params p = BrightnessContrast::params(brightnessContrastSceneEffect(params));
        const testing::Texels out = brightnessContrastRender(params);
        for (std::size_t i = 0; i < in.px.size(); ++i) {
            if (in.px[i].w <= 0.000001f) {
                ASSERT_EQ(out.px[i], in.px[i]);
                continue;
            }
            const Float4 want = fromDisplay(brightnessContrastReference(p, toDisplay(in.px[i])));
            const float tol = 1e-4f * std::max({1.0f, std::abs(want.x), std::abs(want.y), std::abs(want.z)});
            testing::expectNear(out.px[i], want, tol);
        }
    }
}

TEST(BrightnessContrast, DefaultsReturnThePictureUpToTheDisplayRoundTrip) {
    const testing::Texels in = testing::readTexels(brightnessContrastFixture());
    const testing::Texels out = brightnessContrastRender({});
    for (std::size_t i = 0; i < in.px.size(); ++i) {
        const Float4 c = in.px[i];
        if (c.w == 0) {
            ASSERT_EQ(out.px[i], c);
            continue;
        }
        // Negatives become 0, alpha is held to 1 and colours above 1 stay.
        const float a = std::min(c.w, 1.0f);
        const auto kept = [&](float v) { return std::max(v / c.w, 0.0f) * a; };
        testing::expectNear(out.px[i], {kept(c.x), kept(c.y), kept(c.z), a}, 2e-5f);
    }
}

TEST(BrightnessContrast, GammaZeroAndAnEmptyRangeAreHeld) {
    const auto graded = [](BrightnessContrastParams params, float v) {
        return BrightnessContrast::grade(BrightnessContrast::params(brightnessContrastSceneEffect(std::move(params))),
                                         {v, v, v, 1})
            .x;
    };
    EXPECT_FLOAT_EQ(graded({{"bc.gamma", 0.0}}, 0.999f), graded({{"bc.gamma", 0.001}}, 0.999f));
    EXPECT_FLOAT_EQ(graded({{"bc.gamma", -3.0}}, 0.999f), graded({{"bc.gamma", 0.001}}, 0.999f));
    EXPECT_NEAR(graded({{"bc.low", 0.4}, {"bc.high", 0.4}}, 0.5f), 1000, 0.1);
    EXPECT_NEAR(graded({{"bc.low", 0.4}, {"bc.high", 0.1}}, 0.3f), -1000, 0.1);
    EXPECT_FLOAT_EQ(graded({{"bc.low", 0.4}, {"bc.high", 0.4}, {"bc.clipWhite", true}}, 0.5f), 1);
    // Lift raises the blacks and keeps white; gamma keeps the sign.
    EXPECT_FLOAT_EQ(graded({{"bc.lift", 0.5}}, 0), 0.5f);
    EXPECT_FLOAT_EQ(graded({{"bc.lift", 0.5}}, 1), 1);
    EXPECT_NEAR(graded({{"bc.gamma", 2.0}}, -0.25f), -0.5f, 1e-6);
}

}  // namespace
}  // namespace oxle::effects
