// The ball renderer: cell sizes, placement (vanish, the near plane, depth of
// field), the draw order rules, scene depth, skipped layers, buffer release,
// and pictures of a layer as balls.
#include "effects/ball_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/texture_pool.h"
#include "effects_fixture.h"
#include "test_pictures.h"

namespace oxle::effects {
namespace {

using testing::filledTexture;
using testing::testContext;

constexpr double kDepth = 1000;

// A layer of w x h layer pixels whose card is the picture, facing the camera
// at depth kDepth; with the view below, layer pixels are output pixels.
template <class F>
BallLayer layerOf(int w, int h, F picture, double cell = 8) {
    BallLayer l;
    l.card = filledTexture(w, h, picture);
    l.width = w;
    l.height = h;
    l.cellSize = cell;
    l.toCamera[11] = kDepth;
    return l;
}

BallView viewOf(int w, int h) {
    BallView v;
    v.width = w;
    v.height = h;
    v.zoom = kDepth;
    return v;
}

std::vector<BallRecord> balls(const BallRenderer& r, std::size_t layer) {
    const gpu::Buffer b = r.ballBuffer(layer);
    if (!b) return {};
    const BallRecord* p = b.as<const BallRecord>();
    return {p, p + b.size() / sizeof(BallRecord)};
}

int visible(const std::vector<BallRecord>& v) {
    int n = 0;
    for (const BallRecord& b : v) n += b.radius > 0;
    return n;
}

Float4 opaque(float r, float g, float b) { return {r, g, b, 1}; }

TEST(BallRenderer, CellSizeHasAFloorAndAFourMillionCap) {
    struct Case {
        double w, h, cell, want;
    };
    for (const Case& c : {Case{100, 100, 0.5, 1}, Case{4000, 4000, 1, 2}, Case{100, 100, 8, 8},
                          Case{100, 100, std::nan(""), 1}, Case{8000, 2000, 3, 3}}) {
        BallLayer l;
        l.width = c.w;
        l.height = c.h;
        l.cellSize = c.cell;
        EXPECT_DOUBLE_EQ(BallRenderer::cellSize(l), c.want) << c.w << " x " << c.h << " cell " << c.cell;
    }
}

TEST(BallRenderer, PlacesOneBallPerCellAtItsCentre) {
    BallRenderer r(testContext());
    const BallLayer l = layerOf(64, 48, [](int x, int) { return opaque(float(x) / 64, 0.5f, 0.2f) * 0.5f; });
    r.render({l}, viewOf(64, 48), {}, 1);
    const std::vector<BallRecord> v = balls(r, 0);
    ASSERT_EQ(v.size(), 48u);                                     // 8 x 6 cells, exactly
    const float radius = float(8 * 0.70710678 * std::sqrt(3.0));  // the layer vector (1, 1, 1) has length sqrt 3
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) {
            const BallRecord& b = v[std::size_t(j) * 8 + i];
            EXPECT_FLOAT_EQ(b.x, float(8 * i + 4));
            EXPECT_FLOAT_EQ(b.y, float(8 * j + 4));
            EXPECT_NEAR(b.radius, radius, 1e-4f);
            EXPECT_FLOAT_EQ(b.depth, float(kDepth));
            EXPECT_NEAR(b.a, 0.5f, 1e-6f);
            EXPECT_NEAR(b.r, (float(8 * i + 4) - 0.5f) / 64 * 0.5f, 1e-5f);  // the bilinear read at the centre
            EXPECT_EQ(b.soft, 0.0f);
        }
}

TEST(BallRenderer, VanishAndTheNearPlaneDropBalls) {
    struct Case {
        double vanish, seed, depth;
        int want;
    };
    for (const Case& c : {Case{0, 0, kDepth, 64}, Case{0, 12, kDepth, 64}, Case{1, 0, kDepth, 0}, Case{1, 3, kDepth, 0},
                          Case{0, 0, 0.9, 0}, Case{0, 0, 1, 64}}) {
        BallRenderer r(testContext());
        BallLayer l = layerOf(64, 64, [](int, int) { return opaque(0.3f, 0.6f, 0.9f); });
        l.vanish = c.vanish;
        l.seed = c.seed;
        l.toCamera[11] = c.depth;
        BallView view = viewOf(64, 64);
        view.zoom = c.depth;  // keeps the radius above the smallest
        r.render({l}, view, {}, 1);
        EXPECT_EQ(visible(balls(r, 0)), c.want) << "vanish " << c.vanish << " depth " << c.depth;
    }
    // Half-way vanish hides some and keeps some.
    BallRenderer r(testContext());
    BallLayer l = layerOf(64, 64, [](int, int) { return opaque(0.3f, 0.6f, 0.9f); });
    l.vanish = 0.5;
    r.render({l}, viewOf(64, 64), {}, 1);
    const int n = visible(balls(r, 0));
    EXPECT_GT(n, 5);
    EXPECT_LT(n, 59);
}

TEST(BallRenderer, DepthOfFieldRangeChoosesTheBlurredSide) {
    // A layer tilted so that depth grows down the layer: 972 at the top
    // cells to 1028 at the bottom, the focus at 1000.
    for (const int range : {0, 1, 2}) {
        BallRenderer r(testContext());
        BallLayer l = layerOf(64, 64, [](int, int) { return opaque(1, 1, 1); });
        l.toCamera[9] = 1;
        l.toCamera[11] = 968;
        BallView view = viewOf(64, 64);
        view.blurAmount = 400;
        view.focus = kDepth;
        view.largestRadius = 6;
        view.blurRange = range;
        r.render({l}, view, {}, 1);
        int nearSoft = 0, farSoft = 0;
        for (const BallRecord& b : balls(r, 0)) {
            ASSERT_GT(b.radius, 0);
            if (b.soft > 0) {
                (b.depth < kDepth ? nearSoft : farSoft) += 1;
                // The light of the ball is kept: alpha x radius² as if sharp.
                const float sharp2 = b.radius * b.radius - b.soft * b.soft;
                EXPECT_NEAR(b.a * b.radius * b.radius, sharp2, 1e-2f * sharp2);
                EXPECT_LE(b.soft, 6.0f);
            } else {
                EXPECT_EQ(b.a, 1.0f);
            }
        }
        EXPECT_EQ(nearSoft > 0, range != 1) << "range " << range;
        EXPECT_EQ(farSoft > 0, range != 2) << "range " << range;
    }
}

// Two one-cell layers drawn at the output centre (32, 32), in layer order.
std::vector<BallLayer> twoBalls(Float4 first, double firstDepth, Float4 second, double secondDepth) {
    std::vector<BallLayer> layers;
    for (const auto& [color, depth] : {std::pair{first, firstDepth}, std::pair{second, secondDepth}}) {
        const Float4 c = color;
        BallLayer l = layerOf(8, 8, [c](int, int) { return c; });
        l.originX = l.originY = -4;  // the cell centre is the layer point (0, 0)
        l.toCamera[11] = depth;
        l.priority = 0;  // luminance
        layers.push_back(l);
    }
    return layers;
}

TEST(BallRenderer, TheNearerBallWinsThenTheHigherPriority) {
    BallView view = viewOf(64, 64);
    view.cx = view.cy = 32;
    const Float4 red = opaque(0.8f, 0, 0), green = opaque(0, 0.8f, 0), light = opaque(0.9f, 0.9f, 0.9f),
                 dark = opaque(0.2f, 0.2f, 0.2f);
    struct Case {
        Float4 first;
        double firstDepth;
        Float4 second;
        double secondDepth;
        Float4 want;
    };
    for (const Case& c : {Case{red, 1000, green, 900, green}, Case{red, 1000, green, 1100, red},
                          Case{light, 1000, dark, 1000, light}, Case{dark, 1000, light, 1000, light}}) {
        BallRenderer r(testContext());
        const gpu::Texture out = r.render(twoBalls(c.first, c.firstDepth, c.second, c.secondDepth), view, {}, 1);
        const Float4 got = out.load(33, 33);
        EXPECT_NEAR(got.x, c.want.x, 1e-3f);
        EXPECT_NEAR(got.y, c.want.y, 1e-3f);
        EXPECT_NEAR(got.w, 1.0f, 1e-3f);
    }
}

TEST(BallRenderer, EveryBallWinsItsCentrePixel) {
    // Red and green cells of equal saturation, so the priority ties; the
    // overlapping neighbours must not cover a ball's centre pixel.
    const auto checker = [](int x, int y) { return (x / 8 + y / 8) % 2 ? opaque(1, 0, 0) : opaque(0, 1, 0); };
    BallLayer l = layerOf(64, 64, checker);
    l.priority = 2;
    l.originX = l.originY = 0.5;  // cell centres on pixel centres
    BallRenderer r(testContext());
    const gpu::Texture out = r.render({l}, viewOf(65, 65), {}, 1);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const Float4 want = checker(8 * i, 8 * j);
            const Float4 got = out.load(8 * i + 4, 8 * j + 4);
            EXPECT_NEAR(got.x, want.x, 1e-3f) << i << ", " << j;
            EXPECT_NEAR(got.y, want.y, 1e-3f) << i << ", " << j;
        }
    // Off the centres, at an exact tie the earlier ball in cell order stays:
    // between cells 0 and 1 of the first row, nearer to neither centre.
    EXPECT_NEAR(out.load(8, 4).y, 1.0f, 1e-3f);  // cell 0 is green and earlier
}

TEST(BallRenderer, SceneDepthHidesBallsBehindItAndNoneWithout) {
    const BallLayer l = layerOf(64, 64, [](int, int) { return opaque(0.5f, 0.5f, 0.5f); });
    BallRenderer r(testContext());
    const auto covered = [](const gpu::Texture& t, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < int(t.width()); ++x) n += t.load(x, y).w > 0;
        return n;
    };
    const gpu::Texture free = r.render({l}, viewOf(64, 64), {}, 1);
    EXPECT_EQ(covered(free, 0, 64), 64 * 64);
    // A scene depth of another size with its rows bottom-up: the bottom half
    // of the picture (its first rows) is nearer than the balls.
    gpu::Texture scene = gpu::createTexture(testContext(), 16, 8, gpu::TextureFormat::R32Float,
                                            gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding, "scene");
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) scene.store(x, y, {y < 4 ? 500.0f : 5000.0f, 0, 0, 0});
    const gpu::Texture hidden = r.render({l}, viewOf(64, 64), scene, 1);
    EXPECT_EQ(covered(hidden, 0, 32), 64 * 32);
    EXPECT_EQ(covered(hidden, 32, 64), 0);
    // The depth scale turns camera depth into the scene's units.
    const gpu::Texture scaled = r.render({l}, viewOf(64, 64), scene, 0.25);
    EXPECT_EQ(covered(scaled, 0, 64), 64 * 64);
}

TEST(BallRenderer, SkipsLayersItCannotPlaceAndReleasesBuffersWhenIdle) {
    BallRenderer r(testContext());
    const BallLayer good = layerOf(64, 64, [](int, int) { return opaque(0.2f, 0.4f, 0.6f); });
    BallLayer huge = good, broken = good, bare = good;
    huge.width = 1e12;  // cells across beyond any buffer or dispatch
    huge.height = 1;
    broken.width = std::numeric_limits<double>::quiet_NaN();
    bare.card = {};
    const gpu::Texture out = r.render({huge, broken, bare, good}, viewOf(64, 64), {}, 1);
    EXPECT_FALSE(r.ballBuffer(0));
    EXPECT_FALSE(r.ballBuffer(1));
    EXPECT_FALSE(r.ballBuffer(2));
    ASSERT_TRUE(r.ballBuffer(3));
    EXPECT_GT(out.load(4, 4).w, 0.99f);
    EXPECT_EQ(out.format(), gpu::TextureFormat::RGBA16Float);

    const gpu::Buffer held = r.ballBuffer(3);
    r.render({huge, broken, bare, good}, viewOf(64, 64), {}, 1);
    EXPECT_TRUE(r.ballBuffer(3) == held);  // large enough: reused
    r.releaseUnusedSince(0);               // before the last render
    EXPECT_TRUE(r.ballBuffer(3));
    r.releaseUnusedSince(nowSeconds() + 1);
    EXPECT_FALSE(r.ballBuffer(3));
}

TEST(BallRenderer, PicturesOfALayerAsBalls) {
    constexpr int kSize = 256;
    // A sunset disc over a blue ground.
    const auto picture = [](int x, int y) {
        const double dx = x - 128.0, dy = y - 110.0;
        if (dx * dx + dy * dy < 70 * 70) return opaque(0.9f, 0.35f + 0.002f * float(y), 0.05f);
        return opaque(0.05f, 0.1f + 0.1f * float(y) / kSize, 0.35f);
    };
    BallView view = viewOf(kSize, kSize);
    {
        BallRenderer r(testContext());
        testing::writeTestPicture(r.render({layerOf(kSize, kSize, picture)}, view, {}, 1), "balls-grid");
    }
    {
        BallRenderer r(testContext());
        BallLayer l = layerOf(kSize, kSize, picture);
        l.scatter = 6;
        l.ballSize = 0.6;
        testing::writeTestPicture(r.render({l}, view, {}, 1), "balls-scattered");
    }
    {
        BallRenderer r(testContext());
        BallLayer l = layerOf(kSize, kSize, picture);
        l.ballSize = 0.7;
        l.toCamera[9] = 2;  // tilted: depth from 1000 at the top to 1512 at the bottom
        view.blurAmount = 30;
        view.focus = 1100;
        view.largestRadius = 12;
        testing::writeTestPicture(r.render({l}, view, {}, 1), "balls-depth-of-field");
    }
}

}  // namespace
}  // namespace oxle::effects
