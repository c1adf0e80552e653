/*
 * Renders the liquid flow pattern and compares it with liquidFlowReference, a slow
 * double-precision loop over the same formula. The loop is fed by LiquidFlow::params, the same
 * function that turns settings into the uniform, so a wrong setting would mislead both sides
 * alike; SettingsBecomeTheUniform therefore checks that function against literal numbers. The
 * helpers share one layer, one scale and one source texture, which makes the expected texel ranges
 * the same from test to test. The remaining tests cover tiny layers, presets outside the menu and
 * mixes whose colour can be worked out by hand.
 */
#include "effects/liquid_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

// The layer covers 36 x 24 texels at scale 1.2, which leaves a border of 6 on each side where the
// output has to stay empty.
constexpr int kLiquidFlowW = 48, kLiquidFlowH = 36;

// A 30 x 20 layer at (3, 4), rendered at scale 1.2 into a 48 x 36 texture.
core::SceneEffect liquidFlowSceneEffect(Params params, double time = 0.7) {
    core::SceneEffect e;
    e.effect = std::string(kLiquidFlowId);
    e.params = std::move(params);
    e.layerSize = {30, 20};
    e.layerOrigin = {3, 4};
    e.layerTime = time;
    return e;
}

// The alpha flips between 0 and 1 from column to column, so a result that let the source through
// would show stripes instead of an even alpha of 1. The texture is built on the first call and
// then shared.
const gpu::Texture& liquidFlowSource() {
    static const gpu::Texture t = testing::filledTexture(kLiquidFlowW, kLiquidFlowH, [](int x, int) {
        return Float4{0.3f, 0, 0, float(x % 2)};
    });
    return t;
}

testing::Texels liquidFlowRender(Params params, double time = 0.7) {
    return testing::renderEffect(kLiquidFlowId, liquidFlowSource(), liquidFlowSceneEffect(std::move(params), time),
                                 1.2);
}

LiquidFlow::Params params(Params params) {
    return LiquidFlow::params(liquidFlowSceneEffect(std::move(params)), 1.2, kLiquidFlowW, kLiquidFlowH);
}

// Walks the texels of a, so b must be at least as large. A failed ASSERT leaves this helper, not
// the test that called it.
void expectSame(const testing::Texels& a, const testing::Texels& b) {
    for (std::size_t i = 0; i < a.px.size(); ++i) ASSERT_EQ(a.px[i], b.px[i]) << i;
}

// The pattern as a plain loop in double.
Float4 liquidFlowReference(const LiquidFlow::Params& p, int x, int y) {
    const double lx = x - p.originX, lyi = y - p.originY;
    // The range is half open: with origin 6 and width 36, column 6 is the first inside and column
    // 42 the first outside.
    if (lx < 0 || lx >= p.layerW || lyi < 0 || lyi >= p.layerH) return {};
    // The first and last texels land exactly on 0 and 1, as 35 / 35 does, and v is turned to run
    // upwards. The inner max keeps a layer one texel wide from dividing by zero.
    const double u = lx / std::max(p.layerW - 1.0, 1.0), v = (p.layerH - 1 - lyi) / std::max(p.layerH - 1.0, 1.0);
    // Widening by the aspect ratio, here 1.5, keeps the rotation below from shearing the pattern.
    const double qx = (u - 0.5) * p.layerW / p.layerH, qy = v - 0.5;
    const double fx = (qx * std::cos(p.rot) - qy * std::sin(p.rot)) / p.sizeX + 1 - p.posX;
    const double fy = (qx * std::sin(p.rot) + qy * std::cos(p.rot)) / p.sizeY + 1 - p.posY;
    double b[3];
    for (int k = 0; k < 3; ++k) {
        double px = fx + k * p.chanOff, py = fy + k * p.chanOff;
        // The step number sets both strength and frequency: step 1 moves by the full distort at
        // frequency 3, step 2 by half of it at frequency 6.
        for (int i = 1; i <= int(std::ceil(p.detail)); ++i) {
            px += p.distort / i * std::sin(3 * i * py + p.time);
            // Uses the px just changed in the line above. Computing both from the old pair would
            // give another pattern.
            py += p.distort / i * std::cos(3 * i * px + p.time);
        }
        const double band = std::sin(px * p.density) * 0.5 + 0.5;
        // The test for 0 matters at contrast 0, where std::pow(0, 0) would give 1 instead of 0.
        b[k] = band > 0 ? std::pow(band, p.contrast) : 0;
    }
    // The bands yield a colour c and two strengths: cov, at most 1, drives Multiply, and add
    // drives the additive mix.
    double c[3] = {0, 0, 0}, cov, add;
    if (p.mode == 0) {
        // Without a palette the bands are the colour itself, scaled so that the strongest channel
        // is 1: bands 0.2, 0.4, 0.1 give cov 0.4 and colour 0.5, 1, 0.25.
        cov = add = std::max({b[0], b[1], b[2]});
        for (int k = 0; k < 3 && cov > 1e-6; ++k) c[k] = b[k] / cov;
    } else {
        // With a palette the colour is the mean weighted by the bands. Bands 0.5, 0.5, 1 total 2,
        // so cov stops at 1 while add keeps 2 and overlaps grow brighter.
        const double total = b[0] + b[1] + b[2];
        cov = std::min(total, 1.0);
        add = total;
        const Float4 col[3] = {p.col1, p.col2, p.col3};
        for (int k = 0; k < 3 && total > 1e-6; ++k)
            c[k] = (b[0] * (&col[0].x)[k] + b[1] * (&col[1].x)[k] + b[2] * (&col[2].x)[k]) / total;
    }
    const double hc = std::cos(p.hue), hs = std::sin(p.hue);
    const double m[3][3] = {
        {0.299 + 0.701 * hc + 0.168 * hs, 0.587 - 0.587 * hc + 0.330 * hs, 0.114 - 0.114 * hc - 0.497 * hs},
        {0.299 - 0.299 * hc - 0.328 * hs, 0.587 + 0.413 * hc + 0.035 * hs, 0.114 - 0.114 * hc + 0.292 * hs},
        {0.299 - 0.300 * hc + 1.250 * hs, 0.587 - 0.588 * hc - 1.050 * hs, 0.114 + 0.886 * hc - 0.203 * hs}};
    float o[3];
    for (int k = 0; k < 3; ++k) {
        // The matrix can go below zero: at hue 0 pure red gives blue -0.001, which is cut to 0
        // here.
        const double n = std::max(m[k][0] * c[0] + m[k][1] * c[1] + m[k][2] * c[2], 0.0);
        const double base = (&p.base.x)[k];
        // Multiply fades from the base to base times colour: base 0.8, n 0.5, cov 1 and blend 0.6
        // give 0.8 x (1 - 0.6 x 0.5) = 0.56. The additive branch has no upper limit.
        const double mixed = p.blendMode == LiquidFlow::kMultiply ? base * (1 - std::min(cov * p.blend, 1.0) * (1 - n))
                                                                  : base + n * add * p.blend;
        o[k] = float(std::max(mixed, 0.0));
    }
    return fromDisplay({o[0], o[1], o[2], 1});
}

TEST(LiquidFlow, MatchesThePlainLoopOpaqueInsideTheLayerOnly) {
    const struct {
        Params params;
        double time;
    } cases[] = {
        {{}, 0.7},
        {{{"liquidFlow.preset", std::int64_t{3}}, {"liquidFlow.hue", 40.0}, {"liquidFlow.rotation", 30.0}}, 2.5},
        {{{"liquidFlow.preset", std::int64_t{9}},
          {"liquidFlow.blendMode", std::int64_t{1}},
          {"liquidFlow.baseColor", core::Color{0.9, 0.8, 0.7, 1}},
          {"liquidFlow.mix", 0.6},
          {"liquidFlow.sizeX", 0.5},
          {"liquidFlow.position", core::Vec2{10, 20}}},
         1.0},
        {{{"liquidFlow.preset", std::int64_t{6}},
          {"liquidFlow.contrast", 2.0},
          {"liquidFlow.detail", 5.0},
          {"liquidFlow.spread", 0.3},
          {"liquidFlow.baseColor", core::Color{0.1, 0.1, 0.2, 1}}},
         0},
    };
    for (const auto& c : cases) {
        const LiquidFlow::Params p =
            LiquidFlow::params(liquidFlowSceneEffect(c.params, c.time), 1.2, kLiquidFlowW, kLiquidFlowH);
        const testing::Texels out = liquidFlowRender(c.params, c.time);
        for (int y = 0; y < kLiquidFlowH; ++y)
            for (int x = 0; x < kLiquidFlowW; ++x) {
                // Alpha has to match exactly; the colour gets a tolerance because the double loop
                // rounds differently.
                const bool inside = x >= 6 && x < 42 && y >= 6 && y < 30;  // 36 x 24 texels, centred
                ASSERT_EQ(out.at(x, y).w, inside ? 1.0f : 0.0f) << x << " " << y;
                testing::expectNear(out.at(x, y), liquidFlowReference(p, x, y), 2e-3f);
            }
    }
}

TEST(LiquidFlow, SettingsBecomeTheUniform) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(params({}).layerW, 36);
    EXPECT_EQ(params({}).originX, 6);
    EXPECT_EQ(params({}).detail, 3);
    // Detail is rounded up and held within 1 .. 100, and a value that is not a number falls back
    // to the default 3.
    EXPECT_EQ(params({{"liquidFlow.detail", 0.2}}).detail, 1);
    EXPECT_EQ(params({{"liquidFlow.detail", 2.5}}).detail, 3);
    EXPECT_EQ(params({{"liquidFlow.detail", kNaN}}).detail, 3);
    EXPECT_EQ(params({{"liquidFlow.detail", 1e300}}).detail, 100);
    // The pattern divides by the size, so a negative one is raised to a small positive floor.
    EXPECT_EQ(params({{"liquidFlow.sizeY", -4.0}}).sizeY, 0.01f);
    EXPECT_FLOAT_EQ(params({}).time, 0.35f);
    // Layer time 0.7 x speed 2 + evolution 1 = 2.4.
    EXPECT_FLOAT_EQ(params({{"liquidFlow.speed", 2.0}, {"liquidFlow.evolution", 1.0}}).time, 2.4f);
    // The position is a fraction of the layer, y up; the centre by default.
    EXPECT_FLOAT_EQ(params({}).posX, 0.5f);
    // The layer's origin (3, 4) is taken off first: (9 - 3) / 30 = 0.2, and upwards 1 - (9 - 4) /
    // 20 = 0.75.
    EXPECT_FLOAT_EQ(params({{"liquidFlow.position", core::Vec2{9, 9}}}).posX, 0.2f);
    EXPECT_FLOAT_EQ(params({{"liquidFlow.position", core::Vec2{9, 9}}}).posY, 0.75f);
    EXPECT_EQ(params({{"liquidFlow.blendMode", std::int64_t{1}}}).blendMode, LiquidFlow::kMultiply);
    EXPECT_EQ(params({{"liquidFlow.blendMode", std::int64_t{7}}}).blendMode, LiquidFlow::kAdditive);
    // Presets: their palettes; Custom Colors clamped and rounded to 8-bit steps.
    const LiquidFlow::Params lava = params({{"liquidFlow.preset", std::int64_t{4}}});
    EXPECT_EQ(lava.mode, 1);
    // Preset 0 has no palette, so preset n reads row n - 1.
    EXPECT_EQ(lava.col2, kPalettes[3][1]);
    const LiquidFlow::Params custom = params({{"liquidFlow.preset", std::int64_t{12}},
                                              {"liquidFlow.color1", core::Color{0.5, -1, 1.7, 0.2}},
                                              {"liquidFlow.baseColor", core::Color{0.1, 0.2, 0.3, 0}}});
    EXPECT_EQ(custom.mode, 1);
    // 0.5 x 255 = 127.5 rounds up to 128, and the alpha given as 0.2 is replaced by 1.
    EXPECT_EQ(custom.col1, (Float4{128 / 255.0f, 0, 1, 1}));
    // The third colour was not set, so this is its default.
    EXPECT_EQ(custom.col3, (Float4{242 / 255.0f, 217 / 255.0f, 89 / 255.0f, 1}));
    EXPECT_EQ(custom.base, (Float4{26 / 255.0f, 51 / 255.0f, 77 / 255.0f, 1}));
    const LiquidFlow::Params metal = params({{"liquidFlow.preset", std::int64_t{-1}}});
    EXPECT_EQ(metal.mode, 0);
    EXPECT_EQ(metal.col1, (Float4{}));
}

TEST(LiquidFlow, TinyLayerStillGetsTwoByTwoTexels) {
    core::SceneEffect e = liquidFlowSceneEffect({});
    e.layerSize = {0.4, 0};
    // Of the 5 spare columns 2 go to the left and 3 to the right, which puts the 2 x 2 layer at
    // (2, 2).
    const gpu::Texture src = testing::filledTexture(7, 6, [](int, int) { return Float4{}; });
    const testing::Texels out = testing::renderEffect(kLiquidFlowId, src, e, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(out.at(x, y).w, x >= 2 && x < 4 && y >= 2 && y < 4 ? 1 : 0) << x << y;
}

TEST(LiquidFlow, MenuValuesAndMixesBehaveAsTheirNamesSay) {
    const Params colours = {{"liquidFlow.color1", core::Color{0, 1, 0, 1}},
                            {"liquidFlow.color2", core::Color{1, 1, 1, 1}}};
    // Kinetic Metal ignores the colours; out-of-menu presets fall to the ends.
    expectSame(liquidFlowRender({}), liquidFlowRender(colours));
    expectSame(liquidFlowRender({{"liquidFlow.preset", std::int64_t{-1}}}), liquidFlowRender({}));
    // Both lists carry the same colours, so the renders can differ in nothing but the preset
    // number.
    Params twelve = colours, nine = colours;
    twelve.emplace_back("liquidFlow.preset", std::int64_t{12});
    nine.emplace_back("liquidFlow.preset", std::int64_t{9});
    expectSame(liquidFlowRender(twelve), liquidFlowRender(nine));

    // Multiply with mix 0 gives the base colour.
    const core::Color base{0.2, 0.5, 0.8, 1};
    const Float4 want = fromDisplay({51 / 255.0f, 128 / 255.0f, 204 / 255.0f, 1});
    const testing::Texels plain = liquidFlowRender(
        {{"liquidFlow.blendMode", std::int64_t{1}}, {"liquidFlow.mix", 0.0}, {"liquidFlow.baseColor", base}});
    EXPECT_EQ(plain.at(20, 20), want);
    // The bottom left corner of the layer, where an offset by one texel would read transparent.
    EXPECT_EQ(plain.at(6, 29), want);

    // Contrast 0 makes every band 1, so the palette mixes to the plain
    // average: through Multiply over white it shows as it is, but for the
    // hue matrix at 0, whose blue row takes a thousandth of red and green.
    const testing::Texels average = liquidFlowRender({{"liquidFlow.preset", std::int64_t{1}},
                                                      {"liquidFlow.contrast", 0.0},
                                                      {"liquidFlow.blendMode", std::int64_t{1}},
                                                      {"liquidFlow.baseColor", core::Color{1, 1, 1, 1}}});
    const auto& sunset = kPalettes[0];
    Float4 mean = (sunset[0] + sunset[1] + sunset[2]) * (1.0f / 3);
    mean.z -= 0.001f * (mean.x + mean.y);
    // The hue step works on display values, so the thousandth has to come off before this
    // conversion.
    mean = fromDisplay(mean);
    for (int y = 6; y < 30; ++y)
        for (int x = 6; x < 42; ++x) testing::expectNear(average.at(x, y), {mean.x, mean.y, mean.z, 1}, 1e-5f);
}

}  // namespace
}  // namespace oxle::effects
