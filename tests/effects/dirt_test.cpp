/*
 * Checks the dirt effect at three levels: its hash and noise functions against a 64-bit reference,
 * the parameter block derived from a scene effect, and rendered textures read back and compared
 * texel by texel. Small helpers build the scene effect and the source texture, and the rendering
 * tests pass both through renderEffect. Time selects the frame: layer time is frame / 24.0 seconds
 * at a fixed 24 frames per second, so stepping it by one frame asks for a new speck layout.
 */
#include "effects/dirt.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using DirtParams = std::vector<std::pair<std::string, core::Value>>;

// A 200 x 108 layer with big specks (size 3 gives 0.3 of the reference
// height's speck size), rendered into a texture padded by `pad` texels.
core::SceneEffect dirtSceneEffect(DirtParams params, double time = 0) {
    core::SceneEffect e;
    e.effect = std::string(kDirtId);
    e.params = std::move(params);
    e.layerSize = {200, 108};
    e.layerTime = time;
    e.frameRate = 24;
    return e;
}

// The orange decodes to about (1, 0.21, 0), which differs from the 0.1 of dirtGrey in red, green
// and blue, so a speck shows in each of them.
DirtParams dense() { return {{"dirt.amount", 1.0}, {"dirt.size", 3.0}, {"dirt.color", core::Color{1, 0.5, 0, 1}}}; }

// Opaque, because the effect leaves texels of zero alpha untouched and specks would not show
// there.
gpu::Texture dirtGrey(int w, int h) {
    return testing::filledTexture(w, h, [](int, int) { return Float4{0.1f, 0.1f, 0.1f, 1}; });
}

// The hash on 64-bit arithmetic masked to 32 bits.
float hashReference(std::int64_t x, std::int64_t y, std::uint64_t seed) {
    constexpr std::uint64_t kMask = 0xFFFFFFFFu;
    // A negative coordinate sign-extends to 64 bits, and the low 32 bits of a product do not
    // depend on the higher ones, so the mask gives the 32-bit wrapped result: x = -1 contributes
    // 2^32 - 1664525.
    std::uint64_t h = ((std::uint64_t(x) * 1664525u) ^ (std::uint64_t(y) * 22695477u) ^ (seed * 2246822519u)) & kMask;
    h ^= h >> 16;
    h = (h * 0x45d9f3bu) & kMask;
    h ^= h >> 16;
    // Dropping the lowest bit leaves 31 bits, so the quotient reaches exactly 1 at 2147483647; the
    // upper bound is inclusive.
    return float(double(h >> 1) / 2147483647.0);
}

// Both pictures must have the same size, since the index runs over `in` alone. The comparison is
// exact, so any difference in a texel counts.
int changedTexels(const testing::Texels& in, const testing::Texels& out) {
    int n = 0;
    for (std::size_t i = 0; i < in.px.size(); ++i) n += in.px[i] != out.px[i];
    return n;
}

TEST(Dirt, HashWrapsAsUnsigned32Bit) {
    for (const std::int64_t x : {0, 1, -1, 77, -123456, 2147483647})
        for (const std::int64_t y : {0, 3, -9, 40000})
            for (const std::uint32_t seed : {0u, 0xD057u, 0xFFFFFFFFu}) {
                const float h = dirtHash(std::int32_t(x), std::int32_t(y), seed);
                ASSERT_FLOAT_EQ(h, hashReference(x, y, seed));
                ASSERT_GE(h, 0.0f);
                ASSERT_LE(h, 1.0f);
            }
    for (float t = -5; t < 5; t += 0.05f) {
        const float v = dirtValueNoise(t, 0.7f * t, 9);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
    }
    // At whole coordinates there is nothing to interpolate: the noise is the lattice hash
    // stretched from 0..1 to -1..1, so a hash of 0.75 gives 0.5.
    EXPECT_FLOAT_EQ(dirtValueNoise(3, -2, 9), dirtHash(3, -2, 9) * 2 - 1);
}

TEST(Dirt, ParamsPlaceTheContentAndRoundTheFrame) {
    // At scale 0.5 the layer covers 100 x 54 texels, so the vertical origin is (64 - 54) / 2 = 5.
    // Time 1.03 at 24 frames per second is 24.72, which rounds to frame 25; truncation would give
    // 24.
    const Dirt::Params p = Dirt::params(dirtSceneEffect({{"dirt.size", 0.0}}, 1.03), 0.5, 111, 64);
    EXPECT_FLOAT_EQ(p.origin[0], 5);  // floor((111 - 100) / 2)
    EXPECT_FLOAT_EQ(p.origin[1], 5);
    EXPECT_FLOAT_EQ(p.dirtScale, float(0.25 * 108 / 1080));
    EXPECT_EQ(p.frame, 25);
    EXPECT_FLOAT_EQ(p.amount, 0.1f);
    // A render scale of 0 is raised to a tiny positive value, and an amount above 1 is limited to
    // 1.
    EXPECT_FLOAT_EQ(Dirt::params(dirtSceneEffect({{"dirt.amount", 4.0}}), 0, 1, 1).scale, 0.000001f);
    EXPECT_FLOAT_EQ(Dirt::params(dirtSceneEffect({{"dirt.amount", 4.0}}), 1, 1, 1).amount, 1);
}

// The colour is chosen in sRGB codes, as every colour parameter; the specks
// are laid in linear light.
TEST(Dirt, SpecksTakeTheChosenColourInLinearLight) {
    const Dirt::Params p = Dirt::params(dirtSceneEffect(dense()), 1, 200, 108);
    EXPECT_FLOAT_EQ(p.color[0], 1);
    EXPECT_NEAR(p.color[1], 0.2140411, 1e-6);  // 0.5 decoded
    EXPECT_FLOAT_EQ(p.color[2], 0);
    // Negative and NaN components become 0, while 2 passes through the decoding curve without an
    // upper limit.
    const Dirt::Params odd =
        Dirt::params(dirtSceneEffect({{"dirt.color", core::Color{-0.5, std::nan(""), 2, 1}}}), 1, 200, 108);
    EXPECT_EQ(odd.color[0], 0);
    EXPECT_EQ(odd.color[1], 0);
    EXPECT_NEAR(odd.color[2], 4.9538, 1e-3) << "values above 1 keep growing";
}

TEST(Dirt, AmountZeroAndTransparentTexelsAreKept) {
    const gpu::Texture src = testing::filledTexture(200, 108, [](int x, int y) {
        // Diagonal 3 x 3 blocks, a third of them transparent. Those still hold 0.7 in blue, so an
        // effect that cleared or rebuilt them would be caught by the exact comparison.
        const float a = (x / 3 + y / 3) % 3 == 0 ? 0.0f : 0.5f;
        return Float4{0.2f * a, 0.3f * a, 0.1f * a + (a == 0 ? 0.7f : 0.0f), a};
    });
    const testing::Texels in = testing::readTexels(src);
    for (int frame = 0; frame < 12; ++frame) {
        const testing::Texels none =
            testing::renderEffect(kDirtId, src, dirtSceneEffect({{"dirt.amount", 0.0}}, frame / 24.0));
        ASSERT_EQ(none.px, in.px);
        const testing::Texels out = testing::renderEffect(kDirtId, src, dirtSceneEffect(dense(), frame / 24.0));
        for (std::size_t i = 0; i < in.px.size(); ++i) {
            ASSERT_EQ(out.px[i].w, in.px[i].w);
            if (in.px[i].w == 0) { ASSERT_EQ(out.px[i], in.px[i]); }
        }
    }
}

// Every speck keeps its place in layer units: at scale 1 texel x of a
// texture padded by 5 and at scale 3 texel 3x - 11 of one padded by 3 sit
// at the same layer point.
TEST(Dirt, SpecksChangePerFrameAndStayPutAcrossScales) {
    const gpu::Texture small = dirtGrey(210, 118), large = dirtGrey(606, 330);
    const testing::Texels inSmall = testing::readTexels(small), inLarge = testing::readTexels(large);
    int framesWithSpecks = 0;
    std::vector<Float4> previous;
    for (int frame = 0; frame < 6; ++frame) {
        const core::SceneEffect e = dirtSceneEffect(dense(), frame / 24.0);
        const testing::Texels a = testing::renderEffect(kDirtId, small, e, 1);
        const testing::Texels b = testing::renderEffect(kDirtId, large, e, 3);
        const int changedA = changedTexels(inSmall, a), changedB = changedTexels(inLarge, b);
        framesWithSpecks += changedA > 0;
        // A speck covers about nine times as many texels at three times the scale.
        if (changedA > 20) { EXPECT_NEAR(double(changedB) / changedA, 9, 3) << frame; }
        // The ranges keep the matching texel inside the larger texture: x = 4 maps to 1 and x =
        // 205 to 604 of 606, while x = 3 would map to -2.
        for (int y = 4; y < 113; ++y)
            for (int x = 4; x < 206; ++x) testing::expectNear(a.at(x, y), b.at(3 * x - 11, 3 * y - 11), 2e-3f);
        // Frame 0 is compared with an empty vector and so passes; from then on two neighbouring
        // frames must differ.
        EXPECT_NE(a.px, previous) << frame;
        previous = a.px;
    }
    EXPECT_GE(framesWithSpecks, 4);
}

}  // namespace
}  // namespace oxle::effects
