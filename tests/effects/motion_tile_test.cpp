/*
 * Renders a tiny picture through the tiling effect and compares each output texel with a plain CPU
 * model of the three edge modes. A scene effect carrying the edge mode and a render context goes
 * in with one shared source texture, and the texels read back are held against the model. Other
 * tests skip the rendering and check the derived parameters and the padding directly.
 */
#include "effects/motion_tile.h"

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
using testing::testContext;

constexpr int kMotionTileW = 20, kMotionTileH = 16;
// The layer's 3 x 2 content sits at texels (8, 8) .. (10, 9).
constexpr int kX = 8, kY = 8, kCw = 3, kCh = 2;

// The transform only shifts by (8, 8), so the layer's corner meets the content's first texel. A
// rectangle of another size changes the tile without touching the picture.
core::SceneEffect motionTileSceneEffect(std::int64_t mode, double rectW = kCw, double rectH = kCh) {
    core::SceneEffect e;
    e.effect = std::string(kMotionTileId);
    e.params = {{"motionTile.edgeMode", mode}};
    RenderContext rc;
    rc.layerToTexture = {1, 0, 0, 1, kX, kY};
    rc.layerRect = {0, 0, rectW, rectH};
    setRenderContext(e, rc);
    return e;
}

// Every content texel differs, and neither axis is symmetric.
Float4 content(int i, int j) { return {0.1f * float(i), 0.2f * float(j), 0.05f * float(i + 3 * j), 1}; }

const gpu::Texture& fixture() {
    static const gpu::Texture t = testing::filledTexture(kMotionTileW, kMotionTileH, [](int x, int y) {
        const int i = x - kX, j = y - kY;
        return i >= 0 && i < kCw && j >= 0 && j < kCh ? content(i, j) : Float4{};
    });
    return t;
}

testing::Texels motionTileRender(const gpu::Texture& source, const core::SceneEffect& e) {
    return testing::renderEffect(kMotionTileId, source, e);
}

// Integer division truncates towards zero, which would put -1 / 3 in tile 0; the floor gives tile
// -1, as positions left of and above the content need.
int floorDiv(int a, int b) { return int(std::floor(double(a) / b)); }

// Where output texel (x, y) comes from in the content, by plain tiling.
Float4 expected(std::int64_t mode, int x, int y) {
    // Mode 2 holds the edge texel, mode 1 repeats and mode 0 reverses odd tiles. With n = 3, p = 3
    // is tile 1, i = 0, mirrored to 2; p = -1 is tile -1, i = 2, mirrored to 0. Comparing the
    // remainder with 0 rather than 1 matters, because -1 % 2 is -1.
    const auto axis = [mode](int p, int n) {
        if (mode == 2) return std::clamp(p, 0, n - 1);
        const int tile = floorDiv(p, n), i = p - tile * n;
        return mode == 0 && tile % 2 != 0 ? n - 1 - i : i;
    };
    return content(axis(x - kX, kCw), axis(y - kY, kCh));
}

TEST(MotionTile, TilesEveryTexelByEdgeMode) {
    for (const std::int64_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const testing::Texels out = motionTileRender(fixture(), motionTileSceneEffect(mode));
        for (int y = 0; y < kMotionTileH; ++y)
            for (int x = 0; x < kMotionTileW; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                testing::expectNear(out.at(x, y), expected(mode, x, y));
            }
    }
}

TEST(MotionTile, MirrorFlipsNeighboursAndDiagonalsOnBothAxes) {
    const testing::Texels out = motionTileRender(fixture(), motionTileSceneEffect(0));
    // The tile to the right starts with the centre tile's last column; the
    // one down and right with its last column of its last row.
    testing::expectNear(out.at(kX + kCw, kY), content(kCw - 1, 0));
    testing::expectNear(out.at(kX - 1, kY), content(0, 0));
    testing::expectNear(out.at(kX + kCw, kY + kCh), content(kCw - 1, kCh - 1));
    testing::expectNear(out.at(kX + kCw + 2, kY + kCh + 1), content(0, 0));
}

TEST(MotionTile, LayerUnderOneTexelTilesOneTexel) {
    const core::SceneEffect e = motionTileSceneEffect(1, 0.2, 0.3);
    const MotionTile::Params p = MotionTile::params(e);
    EXPECT_EQ(p.tile[0], 1);
    EXPECT_EQ(p.tile[1], 1);
    // Both sampling limits fall on the centre of texel 8, so every output texel reads that one
    // texel.
    EXPECT_EQ(p.lo[0], kX + 0.5f);
    EXPECT_EQ(p.hi[0], kX + 0.5f);
    const testing::Texels out = motionTileRender(fixture(), e);
    for (int y = 0; y < kMotionTileH; ++y)
        for (int x = 0; x < kMotionTileW; ++x) testing::expectNear(out.at(x, y), content(0, 0));
}

TEST(MotionTile, EdgeModeIsClamped) {
    EXPECT_EQ(MotionTile::params(motionTileSceneEffect(-3)).mode, 0);
    EXPECT_EQ(MotionTile::params(motionTileSceneEffect(9)).mode, 2);
}

TEST(MotionTile, PaddingReachesTheCompositionsCorners) {
    MotionTile fx(testContext());
    core::SceneEffect e;
    e.compSize = {100, 80};
    e.layerSize = {100, 80};
    EXPECT_EQ(fx.padding(e, 1), 6);  // the layer covers the composition

    e.layerSize = {50, 40};  // the far corner lies 50 right and 40 below
    EXPECT_EQ(fx.padding(e, 2), 106);
    EXPECT_EQ(fx.padding(e, 0.33), 23);  // ceil(16.5) + 6

    e.toLayer = {1, 0, 0, 1, -30, 0};  // the left corners now lie 30 out
    e.layerSize = {70, 80};
    EXPECT_EQ(fx.padding(e, 1), 36);

    // The scaled corners lie far beyond any usable size, so the reach stops at 1000000 before the
    // usual 6 is added.
    e.toLayer = {1e9, 0, 0, 1e9, 0, 0};
    EXPECT_EQ(fx.padding(e, 1), 1000006);
}

}  // namespace
}  // namespace oxle::effects
