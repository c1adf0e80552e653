/*
 * Renders scanlines over a small grey picture and compares texels with values worked out by hand,
 * and also checks how layer settings become kernel parameters. A scene effect is built from a
 * parameter list, time and scale, then rendered on one shared picture and read back. Line
 * positions count from the layer's origin, two texels into the texture, so expected rows are
 * offset by it. Colours are mixed in display values and stored as linear ones, which is why
 * expected results pass through the display conversion.
 */
#include "effects/scanlines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;
using ScanlinesParams = std::vector<std::pair<std::string, core::Value>>;

constexpr int kScanlinesW = 24, kScanlinesH = 20;
constexpr int kOrigin = 2;  // the layer's top-left texel on both axes

// Parameters left out of the list keep their defaults. The scale goes into the layer matrix here,
// and tests that call Scanlines::params pass the same factor again when the matrix matters.
core::SceneEffect scanlinesSceneEffect(ScanlinesParams params, double time = 0, double scale = 1) {
    core::SceneEffect e;
    e.effect = std::string(kScanlinesId);
    e.params = std::move(params);
    e.layerTime = time;
    RenderContext rc;
    rc.layerToTexture = {scale, 0, 0, scale, kOrigin, kOrigin};
    // At scale 1 the 20 x 16 layer placed at texel 2 leaves a margin of 2 texels on each side of
    // the 24 x 20 picture.
    rc.layerRect = {0, 0, 20, 16};
    setRenderContext(e, rc);
    return e;
}

// Opaque grey, with a transparent texel holding colour at (5, 5) and a
// half-transparent one at (6, 6).
const gpu::Texture& scanlinesFixture() {
    // Made on first use and shared by the tests, so nothing may write to it.
    static const gpu::Texture t = testing::filledTexture(kScanlinesW, kScanlinesH, [](int x, int y) {
        // Colour under zero alpha is kept on purpose visible to the test: code that blends or
        // clears such a texel changes these numbers.
        if (x == 5 && y == 5) return Float4{0.3f, 0.2f, 0.1f, 0};
        if (x == 6 && y == 6) return Float4{0.1f, 0.1f, 0.1f, 0.5f};
        return Float4{0.2f, 0.2f, 0.2f, 1};
    });
    return t;
}

testing::Texels scanlinesRender(const core::SceneEffect& e) {
    return testing::renderEffect(kScanlinesId, scanlinesFixture(), e);
}

const core::Color kRed{1, 0, 0, 1};

// Opacity is at full, so an unchanged picture can come only from the zero width. The two special
// texels are compared too.
TEST(Scanlines, WidthZeroDrawsNothing) {
    const testing::Texels in = testing::readTexels(scanlinesFixture());
    const testing::Texels out =
        scanlinesRender(scanlinesSceneEffect({{"scanlines.width", 0.0}, {"scanlines.opacity", 100.0}}));
    for (int y = 0; y < kScanlinesH; ++y)
        for (int x = 0; x < kScanlinesW; ++x) testing::expectNear(out.at(x, y), in.at(x, y));
}

// Width 100 and softness 0 cover every texel fully, except half coverage
// exactly where two periods meet; half a layer pixel of offset puts a
// texel centre on every boundary.
TEST(Scanlines, FullWidthCoversAllButHalfAtBoundaries) {
    const testing::Texels out = scanlinesRender(scanlinesSceneEffect({{"scanlines.width", 100.0},
                                                                      {"scanlines.softness", 0.0},
                                                                      {"scanlines.opacity", 100.0},
                                                                      {"scanlines.offset", 0.5},
                                                                      {"scanlines.color", kRed}}));
    // Half coverage is the average of red and grey in display values, converted to linear
    // afterwards. Averaging the linear values would give another result.
    const float grey = srgbEncode(0.2f);
    const Float4 half = fromDisplay({0.5f + 0.5f * grey, 0.5f * grey, 0.5f * grey, 1});
    for (int y = 0; y < kScanlinesH; ++y) {
        SCOPED_TRACE(y);
        // across = y + 0.5 - 2 + 0.5, a boundary where it is a multiple of 4
        const bool boundary = (y - kOrigin + 1) % 4 == 0;
        // Column 0 holds neither of the two transparent texels, so each row starts from the same
        // opaque grey.
        testing::expectNear(out.at(0, y), boundary ? half : fromDisplay({1, 0, 0, 1}), 1e-5f);
    }
}

TEST(Scanlines, HardOpaqueLinesAreExactlyTheColour) {
    const testing::Texels out =
        scanlinesRender(scanlinesSceneEffect({{"scanlines.softness", 0.0},
                                              {"scanlines.opacity", 100.0},
                                              {"scanlines.spacing", 8.0},
                                              {"scanlines.color", core::Color{0.2, 0.6, 0.9, 1}}}));
    // Spacing 8, width 50 %: rows 2 .. 5 of each period are the line's core.
    const Float4 line = out.at(10, kOrigin + 3), want = fromDisplay({0.2f, 0.6f, 0.9f, 1});
    EXPECT_EQ(line.x, want.x);
    EXPECT_EQ(line.y, want.y);
    EXPECT_EQ(line.z, want.z);
    EXPECT_EQ(line.w, 1);
    // Here the centre is 7.5 into the period, outside the line, and the picture shows through.
    testing::expectNear(out.at(10, kOrigin + 7), Float4{0.2f, 0.2f, 0.2f, 1});  // the gap
}

TEST(Scanlines, TransparencyIsKept) {
    // Offsets 0 .. 7 run through two periods of the default spacing 4, so both texels are met by
    // lines as well as gaps.
    for (int y = 0; y < 8; ++y) {
        const testing::Texels out = scanlinesRender(scanlinesSceneEffect(
            {{"scanlines.opacity", 100.0}, {"scanlines.color", kRed}, {"scanlines.offset", double(y)}}));
        // The hidden colour must survive exactly, not just the zero alpha.
        const Float4 clear = out.at(5, 5);
        EXPECT_EQ(clear.x, 0.3f);
        EXPECT_EQ(clear.y, 0.2f);
        EXPECT_EQ(clear.z, 0.1f);
        EXPECT_EQ(clear.w, 0);
        EXPECT_FLOAT_EQ(out.at(6, 6).w, 0.5f);
    }
}

TEST(Scanlines, ParamsFromLayerPixels) {
    // Spacing is scaled to texels first and then held to at least 0.5: 0.1 * 1 and, in the next
    // check, 0.8 * 0.5 = 0.4 both end at 0.5.
    EXPECT_EQ(Scanlines::params(scanlinesSceneEffect({{"scanlines.spacing", 0.1}}), 1).spacing, 0.5f);
    EXPECT_EQ(Scanlines::params(scanlinesSceneEffect({{"scanlines.spacing", 0.8}}), 0.5).spacing, 0.5f);
    EXPECT_EQ(Scanlines::params(scanlinesSceneEffect({{"scanlines.spacing", 3.0}}), 2).spacing, 6.0f);
    // Speed 10 for 1.5 s is 15 layer pixels, 30 texels at scale 2.
    const Scanlines::Params p = Scanlines::params(scanlinesSceneEffect({{"scanlines.speed", 10.0}}, 1.5, 2), 2);
    EXPECT_FLOAT_EQ(p.shift, 30);
    // The origin is already in texels, so scale 2 leaves it at 2.
    EXPECT_EQ(p.origin[0], kOrigin);
    // Width is given in percent and stored as a fraction limited to 1, so 250 becomes 1 rather
    // than 2.5.
    EXPECT_EQ(
        Scanlines::params(scanlinesSceneEffect({{"scanlines.width", 250.0}, {"scanlines.opacity", -5.0}}), 1).width, 1);
    EXPECT_EQ(Scanlines::params(scanlinesSceneEffect({{"scanlines.opacity", -5.0}}), 1).opacity, 0);
    EXPECT_EQ(Scanlines::params(scanlinesSceneEffect({{"scanlines.direction", std::int64_t{1}}}), 1).vertical, 1);
    // An unknown direction falls back to horizontal; it is not enough for the value to be nonzero.
    EXPECT_EQ(Scanlines::params(scanlinesSceneEffect({{"scanlines.direction", std::int64_t{7}}}), 1).vertical, 0);
}

TEST(Scanlines, SpeedMovesAndOffsetOfOneSpacingChangesNothing) {
    const ScanlinesParams base{{"scanlines.opacity", 100.0}, {"scanlines.spacing", 5.0}};
    // Additions go behind the base settings, and none of the calls repeats a base key, so no rule
    // for duplicates is involved.
    const auto with = [&](ScanlinesParams more) {
        ScanlinesParams p = base;
        p.insert(p.end(), more.begin(), more.end());
        return p;
    };
    const testing::Texels still = scanlinesRender(scanlinesSceneEffect(base));
    const testing::Texels shifted = scanlinesRender(scanlinesSceneEffect(with({{"scanlines.offset", 5.0}})));
    // Speed 10 for 0.3 s moves the lines by 3 layer pixels, the same as an offset of 3. An offset
    // of 5 is one whole spacing and so matches the still picture.
    const testing::Texels moving = scanlinesRender(scanlinesSceneEffect(with({{"scanlines.speed", 10.0}}), 0.3));
    const testing::Texels byThree = scanlinesRender(scanlinesSceneEffect(with({{"scanlines.offset", 3.0}})));
    for (int y = 0; y < kScanlinesH; ++y)
        for (int x = 0; x < kScanlinesW; ++x) {
            testing::expectNear(shifted.at(x, y), still.at(x, y));
            testing::expectNear(moving.at(x, y), byThree.at(x, y));
        }
}

TEST(Scanlines, VerticalLinesRunDown) {
    const testing::Texels out = scanlinesRender(scanlinesSceneEffect(
        {{"scanlines.direction", std::int64_t{1}}, {"scanlines.opacity", 100.0}, {"scanlines.spacing", 6.0}}));
    // Without this check a picture with no lines at all would pass the test for equal rows below.
    bool varies = false;
    for (int x = 1; x < kScanlinesW; ++x) varies = varies || out.at(x, 0).x != out.at(x - 1, 0).x;
    EXPECT_TRUE(varies);
    // Column 10 avoids the transparent texels in columns 5 and 6, which would differ from row 0
    // for reasons other than the lines.
    for (int y = 1; y < kScanlinesH; ++y) testing::expectNear(out.at(10, y), out.at(10, 0));
}

}  // namespace
}  // namespace oxle::effects
