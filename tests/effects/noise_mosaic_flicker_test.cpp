// The Noise Field's octaves and content rectangle, the Mosaic's blocks
// against a plain per-block mean and its blur map, and the Flicker's value
// and texels.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "effects/flicker.h"
#include "effects/mosaic.h"
#include "effects/noise_field.h"
#include "effects/prelude.h"
#include "effects_fixture.h"
#include "time_noise_support.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::expectNear;
using testing::filledTexture;
using testing::pattern;
using testing::renderEffect;
using testing::Texels;

// The size is the layer's, not the texture's; a larger texture leaves a margin around the layer.
core::SceneEffect noise(std::vector<std::pair<std::string, core::Value>> params, core::Vec2 size = {10, 6}) {
    core::SceneEffect e;
    e.effect = "oxle.noiseField";
    e.layerSize = size;
    e.params = std::move(params);
    return e;
}

TEST(NoiseField, FillsOnlyTheContentWithTheGradientOfTheValue) {
    const gpu::Texture src = filledTexture(20, 14, [](int, int) { return Float4{1, 0, 0, 1}; });
    const core::SceneEffect e = noise({{"noiseField.detail", 3.0}, {"noiseField.evolution", 0.7}});
    const NoiseFieldParams p = noiseFieldRecord(e, 1, 20, 14);
    // The layer is centred: (20 - 10) / 2 = 5 and (14 - 6) / 2 = 4. The value function takes
    // positions relative to this corner, which is why the loop below subtracts 5 and 4 from the
    // texel centres.
    EXPECT_EQ(p.originX, 5);
    EXPECT_EQ(p.originY, 4);
    const Texels got = renderEffect(kNoiseFieldId, src, e);
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 20; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            if (x < 5 || x >= 15 || y < 4 || y >= 10) {
                // The source is opaque red everywhere, so a tolerance of 0 shows that none of it
                // survives in the margin.
                expectNear(got.at(x, y), {}, 0);
                continue;
            }
            // The default gradient runs from black to white.
            const float v =
                srgbDecode(std::clamp(noiseFieldValue(p, float(x) + 0.5f - 5, float(y) + 0.5f - 4), 0.0f, 1.0f));
            expectNear(got.at(x, y), {v, v, v, 1}, 1e-4f);
        }
    }
}

TEST(NoiseField, DetailCountsOctavesAndFadesTheLast) {
    // The texture is as large as the layer, so the origin is 0 and lx, ly are plain texel
    // positions.
    NoiseFieldParams p = noiseFieldRecord(noise({{"noiseField.detail", 2.5}, {"noiseField.evolution", 0.3}}), 1, 10, 6);
    EXPECT_FLOAT_EQ(p.detail, 2.5f);
    const float lx = 3.25f, ly = 1.75f;
    // q as the kernel forms it, with no rotation and the origin at the centre.
    const float qx = (lx - 5) / 10 * 1.6f * 2, qy = (ly - 3) / 10 * 1.6f * 2, qz = 0.3f;
    float sum = 0;
    // Detail 2.5 means two full octaves and a third at half weight. The amplitudes halve from 0.83
    // while the frequency f doubles: 1, 2, 4.
    const float amp[3] = {0.83f, 0.415f, 0.2075f}, weight[3] = {1, 1, 0.5f};
    for (int o = 0; o < 3; ++o) {
        const float f = float(1 << o);
        // Each octave gets its own offset. Without it all of them would sit on a lattice point at
        // q = 0, where the noise is zero, and the sum would vanish there.
        sum += noiseFieldPerlin(qx * f + float(o) * 17.13f, qy * f + float(o) * 31.71f, qz * f + float(o) * 7.37f) *
               amp[o] * weight[o];
    }
    EXPECT_NEAR(noiseFieldValue(p, lx, ly), 0.5f + 0.5f * sum, 1e-5f);
    p.flags = kNoiseInvert;
    // Inverting mirrors the value about 0.5, so it equals 1 minus the plain result.
    EXPECT_NEAR(noiseFieldValue(p, lx, ly), 0.5f - 0.5f * sum, 1e-5f);
    // Detail 0 (or below, or not a number) is 0.5 + 0.5 x brightness everywhere.
    for (const double detail : {0.0, -3.0, std::nan("")}) {
        const NoiseFieldParams flat =
            noiseFieldRecord(noise({{"noiseField.detail", detail}, {"noiseField.brightness", 0.4}}), 1, 10, 6);
        EXPECT_FLOAT_EQ(noiseFieldValue(flat, lx, ly), 0.7f) << detail;
    }
    EXPECT_FLOAT_EQ(noiseFieldRecord(noise({{"noiseField.detail", 25.0}}), 1, 10, 6).detail, 10);
}

TEST(NoiseField, PerlinIsZeroOnTheLatticeAndBoundedAnywhere) {
    // 2000000000 fits an int and is exact as a float, so the large case really lies on the
    // lattice.
    for (const int c : {0, 3, -7, 2000000000})
        EXPECT_EQ(noiseFieldPerlin(float(c), float(-c), float(c)), 0) << c;  // hashes wrap, never overflow
    // Values worked out by hand from the lattice hash and gradients.
    EXPECT_NEAR(noiseFieldPerlin(0.3f, 1.7f, -2.2f), -0.324228f, 1e-5f);
    EXPECT_NEAR(noiseFieldPerlin(-5.25f, 3.5f, 0.75f), 0.0517578f, 1e-6f);
    EXPECT_NEAR(noiseFieldPerlin(12.1f, -7.9f, 100.4f), -0.421942f, 2e-5f);
    for (int i = 0; i < 500; ++i) {
        const float n = noiseFieldPerlin(float(i) * 0.173f - 40, float(i) * 0.291f, float(i) * -0.057f);
        EXPECT_LE(std::abs(n), 1.1f);
    }
}

TEST(NoiseField, TimeAndParametersDecideThePicture) {
    const gpu::Texture src = filledTexture(16, 10, pattern);
    core::SceneEffect e = noise({{"noiseField.speed", 0.2}, {"noiseField.detail", 4.0}}, {16, 10});
    e.frameRate = 25;
    e.layerTime = 1.5;
    const Texels a = renderEffect(kNoiseFieldId, src, e);
    EXPECT_EQ(renderEffect(kNoiseFieldId, src, e).px, a.px);
    // Evolution advances by speed per frame, not per second: 1.5 s x 25 frames x 0.2 = 7.5. At 2 s
    // it would be 10, hence the different picture below.
    EXPECT_FLOAT_EQ(noiseFieldRecord(e, 1, 16, 10).evolution, 1.5f * 25 * 0.2f);
    e.layerTime = 2;
    EXPECT_NE(renderEffect(kNoiseFieldId, src, e).px, a.px);
}

core::SceneEffect mosaic(double size, bool sharp, core::Vec2 layer) {
    core::SceneEffect e;
    e.effect = "oxle.mosaic";
    e.layerSize = layer;
    e.params = {{"mosaic.size", size}, {"mosaic.sharp", sharp}};
    return e;
}

// Each texel shows the mean of the texels of its block (the texels whose
// centres lie in it), or of its block's centre texel.
std::vector<Float4> referenceMosaic(const Texels& in, const MosaicGrid& g) {
    // Works on the grid the caller passes in, so it checks how blocks are filled, not how the grid
    // is laid; the grid has its own test.
    const MosaicParams& p = g.params;
    // The texel centre decides the block. With origin 5 and blocks of 4, texel 4 gives
    // floor(-0.125) = -1 and texel 5 gives floor(0.125) = 0.
    const auto block = [&](int x, int y) {
        return std::pair{int(std::floor((x + 0.5 - p.originX) / p.blockW)),
                         int(std::floor((y + 0.5 - p.originY) / p.blockH))};
    };
    // Keyed by a map because block indices go negative left of and above the content corner.
    std::map<std::pair<int, int>, std::pair<Float4, int>> sums;
    for (int y = 0; y < in.h; ++y) {
        for (int x = 0; x < in.w; ++x) {
            auto& s = sums[block(x, y)];
            s.first = s.first + in.at(x, y);
            ++s.second;
        }
    }
    std::vector<Float4> out;
    for (int y = 0; y < in.h; ++y) {
        for (int x = 0; x < in.w; ++x) {
            const auto [bx, by] = block(x, y);
            if (p.sharp) {
                // A block cut by the texture's edge can have its centre outside. With origin 5 and
                // size 4, block -2 has its centre at 5 - 8 + 2 = -1, which the clamp below moves
                // to column 0.
                const int cx = int(std::floor(p.originX + bx * p.blockW + p.blockW / 2));
                const int cy = int(std::floor(p.originY + by * p.blockH + p.blockH / 2));
                out.push_back(in.at(std::clamp(cx, 0, in.w - 1), std::clamp(cy, 0, in.h - 1)));
            } else {
                // The divisor is the number of texels found inside the texture, so a clipped block
                // is not darkened by its absent part.
                const auto& s = sums[{bx, by}];
                out.push_back(s.first * (1.0f / float(s.second)));
            }
        }
    }
    return out;
}

TEST(Mosaic, GridIsLaidFromTheContentCorner) {
    const MosaicGrid g = mosaicGrid(20, 12, 10, 6, 4, 4, false);
    EXPECT_EQ(g.params.originX, 5);
    EXPECT_EQ(g.params.originY, 3);
    EXPECT_EQ(g.params.firstX, -2);  // floor((0.5 - 5) / 4)
    // The last column's centre gives floor((19.5 - 5) / 4) = 3. Down the rows the range is
    // floor(-2.5 / 4) = -1 to floor(8.5 / 4) = 2, hence 4 rows.
    EXPECT_EQ(g.columns, 6);         // blocks -2 .. 3
    EXPECT_EQ(g.params.firstY, -1);
    EXPECT_EQ(g.rows, 4);
}

TEST(Mosaic, BlocksMatchTheReferenceAveragedSharpAndClippedAtTheMargin) {
    const gpu::Texture src = filledTexture(23, 15, pattern);
    const Texels in = testing::readTexels(src);
    struct Case {
        double size, scale;
        bool sharp;
        core::Vec2 layer;
    };
    // The cases cover whole and fractional block sizes, layers that fill the texture or leave a
    // margin, and a size of 40 that puts the whole picture in one block. Size 2 at scale 1.5 makes
    // blocks of 3 texels.
    for (const Case c : {Case{4, 1, false, {23, 15}}, Case{3.5, 1, false, {13, 9}}, Case{2, 1.5, true, {9, 7}},
                         Case{5, 1, true, {23, 15}}, Case{40, 1, false, {23, 15}}}) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << c.scale << " " << c.sharp);
        const core::SceneEffect e = mosaic(c.size, c.sharp, c.layer);
        const MosaicGrid g =
            mosaicGrid(23, 15, c.layer.x * c.scale, c.layer.y * c.scale, c.size * c.scale, c.size * c.scale, c.sharp);
        const Texels got = renderEffect(kMosaicId, src, e, c.scale);
        const std::vector<Float4> want = referenceMosaic(in, g);
        for (std::size_t i = 0; i < want.size(); ++i) expectNear(got.px[i], want[i], 1e-5f);
    }
    // A block below one texel is one texel: the picture itself.
    EXPECT_EQ(renderEffect(kMosaicId, src, mosaic(0.3, false, {23, 15})).px, in.px);
}

TEST(Mosaic, MapPicksTheBlockSizeByItsBrightness) {
    const gpu::Texture src = filledTexture(24, 16, pattern);
    const auto flat = [](float display) {
        const float v = srgbDecode(display);
        return filledTexture(24, 16, [v](int, int) { return Float4{v, v, v, 1}; });
    };
    // The map's display brightness scales the size of 8: black falls to the one-texel minimum and
    // returns the source, white keeps 8, and 0.5 gives 4. The flat maps are decoded to linear
    // light first, so that 0.5 means half on the display scale.
    const core::SceneEffect e = mosaic(8, false, {24, 16});
    EXPECT_EQ(renderEffect(kMosaicId, src, e, 1, {{"mosaic.map", flat(0)}}).px, testing::readTexels(src).px);
    EXPECT_EQ(renderEffect(kMosaicId, src, e, 1, {{"mosaic.map", flat(1)}}).px, renderEffect(kMosaicId, src, e).px);
    EXPECT_EQ(renderEffect(kMosaicId, src, e, 1, {{"mosaic.map", flat(0.5f)}}).px,
              renderEffect(kMosaicId, src, mosaic(4, false, {24, 16})).px);
}

FlickerSettings flicker(double speed, double randomness, double smoothness = 30, double seed = 0) {
    core::SceneEffect e;
    e.params = {{"flicker.speed", speed},
                {"flicker.randomness", randomness},
                {"flicker.smoothness", smoothness},
                {"flicker.seed", seed}};
    return flickerSettings(e);
}

// At speed 0 time drops out, yet the random share still gives a wave other than 0. With randomness
// 0 only sin(2 pi x speed x t) remains.
TEST(Flicker, SpeedZeroIsConstantAndRandomnessZeroASine) {
    const FlickerSettings still = flicker(0, 70);
    const double v0 = flickerWave(still, 0);
    EXPECT_NE(v0, 0);
    for (const double t : {0.4, 3.0, 123.25, -2.0}) EXPECT_EQ(flickerWave(still, t), v0) << t;
    const FlickerSettings sine = flicker(3, 0);
    for (const double t : {0.0, 0.05, 0.4, 1.7})
        EXPECT_NEAR(flickerWave(sine, t), std::sin(t * 3 * 2 * std::numbers::pi), 1e-12) << t;
    // The default settings, worked out by hand from the 64-bit hash.
    const FlickerSettings defaults = flicker(10, 70);
    EXPECT_NEAR(flickerWave(defaults, 0.2), 0.358042867799675, 1e-9);
    EXPECT_NEAR(flickerWave(defaults, 0.45), -0.337497171959879, 1e-9);
    // Full randomness steps between values in -1 .. 1, smoothly at the end of a period.
    const FlickerSettings noisy = flicker(10, 100, 0, 1e12);
    for (int i = -50; i < 50; ++i) EXPECT_LE(std::abs(flickerWave(noisy, i * 0.037)), 1.0);
    // At speed 10 a period lasts 0.1 s, so 0.01 and 0.09 share period 0, while 0.05 and 0.15 lie
    // in neighbouring ones.
    EXPECT_EQ(flickerWave(noisy, 0.01), flickerWave(noisy, 0.09));  // no smoothing: one value a period
    EXPECT_NE(flickerWave(noisy, 0.05), flickerWave(noisy, 0.15));
}

TEST(Flicker, ValueAndModes) {
    FlickerSettings s = flicker(0, 0);  // wave 0 at time 0
    s.intensity = 0.5;
    s.mode = kFlickerGamma;
    EXPECT_FLOAT_EQ(flickerRecord(s, 0.25 / 1).value, 1);
    // With speed 1 and no randomness the wave is +1 at 0.25 and -1 at 0.75, so the expected values
    // follow from the intensity alone. Gamma gives 2^(0.5 x 1), about 1.414.
    s.speed = 1;
    EXPECT_FLOAT_EQ(flickerRecord(s, 0.25).value, float(std::exp2(0.5)));
    s.mode = kFlickerBrightness;
    EXPECT_FLOAT_EQ(flickerRecord(s, 0.75).value, 0.5f);
    s.mode = kFlickerOpacity;
    // Opacity is down to 0.5 at the wave's crest, whereas brightness reaches 0.5 at its trough.
    EXPECT_FLOAT_EQ(flickerRecord(s, 0.25).value, 0.5f);
    core::SceneEffect e;
    // Type 7 is past the last mode and ends on opacity; a negative intensity becomes 0.
    e.params = {{"flicker.type", std::int64_t{7}}, {"flicker.intensity", -20.0}};
    EXPECT_EQ(flickerSettings(e).mode, kFlickerOpacity);
    EXPECT_EQ(flickerSettings(e).intensity, 0);
}

TEST(Flicker, KernelAppliesTheValueToEveryTexel) {
    // Column 0 has colour but zero alpha, so a kernel that altered or cleared transparent texels
    // would show up in the exact comparison below.
    const gpu::Texture src = filledTexture(18, 5, [](int x, int y) {
        return x == 0 ? Float4{0.3f, 0.1f, 0.2f, 0} : pattern(x, y);  // column 0 transparent
    });
    const Texels in = testing::readTexels(src);
    for (const std::int64_t type : {0, 1, 2}) {
        core::SceneEffect e;
        e.effect = "oxle.flicker";
        e.layerTime = 0.37;
        e.params = {{"flicker.type", type}, {"flicker.intensity", 80.0}};
        const FlickerParams p = flickerRecord(flickerSettings(e), e.layerTime);
        // A value of 1 is what gamma gives for a wave of 0, so this makes sure that the chosen
        // time has a visible effect to compare.
        EXPECT_NE(p.value, 1);
        const Texels got = renderEffect(kFlickerId, src, e);
        for (std::size_t i = 0; i < in.px.size(); ++i) expectNear(got.px[i], flickerTexel(p, in.px[i]), 1e-6f);
        if (type == kFlickerOpacity) {
            // The colours are premultiplied, so opacity has to scale all four channels alike; the
            // ratio to alpha then stays the same.
            const Float4 c = in.at(3, 2), o = got.at(3, 2);
            EXPECT_NEAR(o.x / o.w, c.x / c.w, 1e-5);  // colour relative to alpha kept
        } else {
            expectNear(got.at(0, 1), in.at(0, 1), 0);  // transparent texels stay
        }
    }
}

}  // namespace
}  // namespace oxle::effects
