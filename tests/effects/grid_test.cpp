/*
 * Checks the grid effect twice over: the numbers Grid::params derives from a scene effect, a scale
 * and a texture size, and the texels renderEffect gives for such effects. gridSceneEffect puts a
 * parameter list on a fixed layer box, and the rendering tests draw it over the shared grey
 * picture of gridGrey. Their expected texels follow from the layer's centre, where the grid is
 * anchored by default, so a change to the layer or margin constants moves the texels to look at.
 */
#include "effects/grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::renderEffect;

// A 40 x 30 layer in a 5-texel margin.
constexpr int kGridPad = 5, kGridLayerW = 40, kGridLayerH = 30;
// 50 x 40 texels, with the layer on x 5 .. 44 and y 5 .. 34.
constexpr int kGridW = kGridLayerW + 2 * kGridPad, kGridH = kGridLayerH + 2 * kGridPad;

using GridParams = std::vector<std::pair<std::string, core::Value>>;

core::SceneEffect gridSceneEffect(GridParams params) {
    core::SceneEffect e;
    e.effect = std::string(kGridId);
    e.params = std::move(params);
    e.layerSize = {kGridLayerW, kGridLayerH};
    // Away from zero, so that an anchor only lands right if the origin is taken off: {110, 60} is
    // 10 units right of and below the layer's corner.
    e.layerOrigin = {100, 50};
    return e;
}

// Opaque mid grey everywhere, the margin included, so that what the grid
// does outside the layer shows.
const gpu::Texture& gridGrey() {
    // Made at the first call and kept, so the tests share one texture and must not draw into it.
    static const gpu::Texture t = testing::filledTexture(kGridW, kGridH, [](int, int) {
        return Float4{0.2f, 0.2f, 0.2f, 1};
    });
    return t;
}

TEST(Grid, ParamsPlaceTheGridInTheContent) {
    const Grid::Params d = Grid::params(gridSceneEffect({}), 1, kGridW, kGridH);
    EXPECT_EQ(d.origin[0], kGridPad);
    EXPECT_EQ(d.origin[1], kGridPad);
    EXPECT_EQ(d.layer[0], kGridLayerW);
    EXPECT_EQ(d.anchor[0], kGridPad + kGridLayerW / 2);  // the content's centre
    EXPECT_EQ(d.anchor[1], kGridPad + kGridLayerH / 2);
    EXPECT_EQ(d.cell[0], 100);
    EXPECT_EQ(d.border, 2);
    EXPECT_EQ(d.color[3], 1);
    EXPECT_EQ(d.gridOnly, 0);

    const Grid::Params p = Grid::params(gridSceneEffect({{"grid.anchor", core::Vec2{110, 60}},
                                                         {"grid.size", core::Vec2{0, -3}},
                                                         {"grid.opacity", 250.0},
                                                         {"grid.border", -1.0},
                                                         {"grid.feather", 4.0},
                                                         {"grid.blend", std::int64_t{1}}}),
                                        0.5, 30, 25);
    EXPECT_EQ(p.origin[0], 5);  // floor((30 - 20) / 2)
    EXPECT_EQ(p.origin[1], 5);  // floor((25 - 15) / 2)
    EXPECT_EQ(p.layer[1], 15);
    // 5 + (110 - 100) x 0.5: the anchor's distance from the layer's corner, scaled, then moved by
    // the content's origin.
    EXPECT_EQ(p.anchor[0], 10);
    EXPECT_EQ(p.anchor[1], 10);
    EXPECT_EQ(p.cell[0], 0.5f);  // a cell below 1 counts as 1 layer unit
    EXPECT_EQ(p.cell[1], 0.5f);
    // Out of range input is held: an opacity of 250 ends at 1 and a border of -1 at 0. The feather
    // only scales, 4 x 0.5.
    EXPECT_EQ(p.color[3], 1);
    EXPECT_EQ(p.border, 0);
    EXPECT_EQ(p.feather, 2);
    EXPECT_EQ(p.gridOnly, 1);
}

TEST(Grid, DrawsLinesThroughTheAnchorInsideTheLayerOnly) {
    // The colour's own alpha of 0.2 must not weaken the lines: full red is expected below, as the
    // opacity is left at its default.
    const GridParams params = {
        {"grid.size", core::Vec2{10, 10}}, {"grid.color", core::Color{1, 0, 0, 0.2}}, {"grid.border", 2.0}};
    const testing::Texels out = renderEffect(kGridId, gridGrey(), gridSceneEffect(params));
    // Lines run through the centre, x = 25 in texels, and every 10.
    const Float4 red = fromDisplay({1, 0, 0, 1});
    // A border of 2 reaches one texel to either side of a line, so the line at 25 fills texels 24
    // and 25. The line at 5 would fill 4 as well, but that lies in the margin. Row 12 is clear of
    // the horizontal lines at 10 and 20.
    for (const int x : {5, 14, 15, 24, 25, 34, 35}) testing::expectNear(out.at(x, 12), red, 1e-5f);
    const Float4 g = gridGrey().load(0, 0);
    testing::expectNear(out.at(19, 12), g, 1e-5f);                                    // between lines
    // Row 20 lies on a horizontal line, so these texels show that it stops at the layer's sides;
    // (25, 2) does the same for a vertical line at the top.
    for (const int x : {0, 4, 45, 49}) testing::expectNear(out.at(x, 20), g, 1e-6f);  // the margin as it was
    testing::expectNear(out.at(25, 2), g, 1e-6f);

    GridParams alone = params;
    alone.emplace_back("grid.blend", std::int64_t{1});
    const testing::Texels only = renderEffect(kGridId, gridGrey(), gridSceneEffect(alone));
    testing::expectNear(only.at(25, 12), red, 1e-5f);
    testing::expectNear(only.at(19, 12), {});  // the grid alone
    testing::expectNear(only.at(2, 20), {});   // and a transparent margin
    testing::expectNear(only.at(25, 2), {});
}

TEST(Grid, ACellOfZeroActsAsOneUnit) {
    const auto render = [](core::Vec2 size) {
        return renderEffect(kGridId, gridGrey(), gridSceneEffect({{"grid.size", size}, {"grid.border", 0.25}}), 2).px;
    };
    const std::vector<Float4> zero = render({0, 0}), one = render({1, 1});
    ASSERT_EQ(zero.size(), one.size());
    // A tolerance of 0: both sizes must end in the very same cell, not merely a similar one.
    for (std::size_t i = 0; i < zero.size(); ++i) testing::expectNear(zero[i], one[i], 0);
}

TEST(Grid, ALineThinnerThanATexelIsFainterNotWider) {
    // Vertical lines only (cells taller than the layer), drawn alone.
    const auto profile = [](double border) {
        const testing::Texels out = renderEffect(
            kGridId, gridGrey(),
            gridSceneEffect(
                {{"grid.size", core::Vec2{20, 1000}}, {"grid.border", border}, {"grid.blend", std::int64_t{1}}}));
        std::vector<float> alpha;
        // Row 12 keeps away from the one horizontal line there is, through the anchor at y = 20.
        for (int x = 0; x < kGridW; ++x) alpha.push_back(out.at(x, 12).w);
        return alpha;
    };
    const std::vector<float> thin = profile(0.5), full = profile(1);
    int thinTexels = 0, fullTexels = 0;
    float thinPeak = 0, fullPeak = 0;
    for (int x = 0; x < kGridW; ++x) {
        thinTexels += thin[std::size_t(x)] > 0.001f ? 1 : 0;
        fullTexels += full[std::size_t(x)] > 0.001f ? 1 : 0;
        thinPeak = std::max(thinPeak, thin[std::size_t(x)]);
        fullPeak = std::max(fullPeak, full[std::size_t(x)]);
    }
    // Without this and the peak above 0, a line that vanished altogether would pass the two upper
    // bounds.
    EXPECT_GT(thinTexels, 0);
    EXPECT_LE(thinTexels, fullTexels);
    EXPECT_GT(thinPeak, 0);
    EXPECT_LT(thinPeak, fullPeak / 2);  // at most the border's share of the coverage
}

}  // namespace
}  // namespace oxle::effects
