#include "ox3d/dof.h"

#include "base/parallel.h"
#include "ox3d/display_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace ox3d;

namespace {

constexpr float kNothing = 1e30f;

// A small picture with its levels, gather outputs and tile field built by
// hand: levels 1 and 2 take every second and fourth pixel, every tile holds
// the largest circle of the picture.
struct DofFixture {
    int w, h;
    std::vector<float> colour, depth;
    std::vector<float> levelColour[kDofLevels], levelDepth[kDofLevels], gathered[kDofLevels];
    std::vector<float> tiles;
    DofFrame frame;

    DofFixture(int width, int height, DofParams params) : w(width), h(height) {
        colour.assign(static_cast<size_t>(4 * w * h), 0.0f);
        depth.assign(static_cast<size_t>(w * h), kNothing);
        frame.width = w;
        frame.height = h;
        frame.params = params;
    }
    float* px(int x, int y) { return colour.data() + 4 * (y * w + x); }
    void set(int x, int y, std::array<float, 4> c, float d) {
        std::copy(c.begin(), c.end(), px(x, y));
        depth[static_cast<size_t>(y * w + x)] = d;
    }
    // Levels, tiles and cleared outputs from the picture as it is now.
    DofFrame& prepare(float radiusCap = 30) {
        float largest = 0;
        for (float d : depth) largest = std::max(largest, dofCircle(d, frame.params));
        const int tx = (w + kDofTileSize - 1) / kDofTileSize, ty = (h + kDofTileSize - 1) / kDofTileSize;
        tiles.assign(static_cast<size_t>(tx * ty), largest);
        frame.tiles = {tiles.data(), tx, ty};
        for (int l = 0; l < kDofLevels; ++l) {
            const int s = 1 << l, lw = (w + s - 1) / s, lh = (h + s - 1) / s;
            levelColour[l].resize(static_cast<size_t>(4 * lw * lh));
            levelDepth[l].resize(static_cast<size_t>(lw * lh));
            for (int y = 0; y < lh; ++y)
                for (int x = 0; x < lw; ++x) {
                    const int i = y * lw + x, src = y * s * w + x * s;
                    std::copy_n(colour.data() + 4 * src, 4, levelColour[l].data() + 4 * i);
                    levelDepth[l][static_cast<size_t>(i)] = depth[static_cast<size_t>(src)];
                }
            gathered[l].assign(levelColour[l].size(), 0.0f);
            frame.levels[l] = {levelColour[l].data(), levelDepth[l].data(), lw, lh, radiusCap / static_cast<float>(s)};
            frame.gathered[l] = gathered[l].data();
        }
        return frame;
    }
    const float* gatheredAt(int level, int x, int y) const {
        return gathered[level].data() + 4 * (y * frame.levels[level].width + x);
    }
    // Every level gathered and composed on the shared pool, one job a row.
    std::vector<float> gatherAndCompose() {
        for (int l = 0; l < kDofLevels; ++l)
            oxle::base::parallelFor({0, frame.levels[l].height}, 1, [&](oxle::base::IndexRange r) {
                for (int64_t y = r.begin; y < r.end; ++y) dofGatherRow(frame, l, static_cast<int>(y));
            });
        std::vector<float> out(colour.size());
        oxle::base::parallelFor({0, h}, 1, [&](oxle::base::IndexRange r) {
            for (int64_t y = r.begin; y < r.end; ++y) dofComposeRow(frame, out.data(), static_cast<int>(y));
        });
        return out;
    }
};

DofParams blurBehind(float focus = 2) {
    DofParams p;
    p.focus = focus;
    p.amount = 6;
    p.maxRadius = 8;
    return p;
}

}  // namespace

TEST(Dof, CircleOfConfusionAndOwnShare) {
    struct Case {
        float depth;
        int mode;
        float circle;
    };
    // focus 2, amount 6, cap 8
    const Case cases[] = {{kNothing, 0, 0}, {1e29f, 0, 0}, {2, 0, 0}, {4, 0, 3},    {1, 0, 6}, {1, 1, 0},
                          {4, 1, 3},        {4, 2, 0},     {1, 2, 6}, {0.5f, 0, 8}, {0, 0, 8}};
    for (const Case& c : cases) {
        DofParams p = blurBehind();
        p.mode = c.mode;
        EXPECT_NEAR(dofCircle(c.depth, p), c.circle, 1e-5f) << c.depth << " mode " << c.mode;
    }
    EXPECT_EQ(dofOwnShare(1, 0), 1);
    EXPECT_EQ(dofOwnShare(16, 1), 1);  // a circle smaller than the cell
    EXPECT_NEAR(dofOwnShare(1, 2), 1 / (3.1415927f * 4), 1e-7f);
    EXPECT_NEAR(dofOwnShare(4, 2), 4 / (3.1415927f * 4), 1e-7f);
}

TEST(Dof, TileRadiusIsReadBetweenTileCentres) {
    const float radius[] = {0, 16, 4, 4};  // 2 x 2 tiles
    const DofTileField field{radius, 2, 2};
    EXPECT_FLOAT_EQ(dofTileRadius(field, 0, 0), 0);  // before the first centre: held to it
    EXPECT_FLOAT_EQ(dofTileRadius(field, 7, 0), 0);
    EXPECT_FLOAT_EQ(dofTileRadius(field, 15, 0), 7.5f);  // halfway between the centres at 7.5 and 23.5
    EXPECT_FLOAT_EQ(dofTileRadius(field, 40, 0), 16);
    EXPECT_FLOAT_EQ(dofTileRadius(field, 15, 15), 7.5f + (4 - 7.5f) * 0.46875f);
    EXPECT_EQ(dofTileRadius({}, 3, 3), 0);
}

TEST(Dof, SharpPixelPassesThroughTheCompose) {
    DofFixture f(16, 16, blurBehind());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) f.set(x, y, {0.2f, 0.1f, 0.05f, 0.5f}, 2);  // all in focus
    f.prepare();
    const std::vector<float> linear = f.gatherAndCompose();
    EXPECT_EQ(linear, f.colour);

    RenderSettings shown;
    shown.exposure = 2;
    f.frame.display = &shown;
    const std::vector<float> out = f.gatherAndCompose();
    const float* o = out.data() + 4 * (5 * 16 + 7);
    const vec3 expect = displayTransform({0.4f, 0.2f, 0.1f}, shown);
    EXPECT_NEAR(o[0], expect.x * 0.5f, 1e-6f);
    EXPECT_NEAR(o[1], expect.y * 0.5f, 1e-6f);
    EXPECT_NEAR(o[2], expect.z * 0.5f, 1e-6f);
    EXPECT_EQ(o[3], 0.5f);
}

TEST(Dof, LoneCellGathersNothingAndMissesNothing) {
    DofFixture f(16, 16, blurBehind());
    f.set(8, 8, {1, 1, 1, 1}, 6);  // blurred (circle 4), alone among empty pixels
    DofFrame& frame = f.prepare();
    frame.debugX = 8;
    frame.debugY = 8;
    testing::internal::CaptureStderr();
    dofGatherRow(frame, 0, 8);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::vector<float>(f.gatheredAt(0, 8, 8), f.gatheredAt(0, 8, 8) + 4), std::vector<float>(4, 0.0f));
    EXPECT_NE(trace.find("[dof] L0 cell(8,8) dc=6.0000 cocC=4.000 Rg=4.000 rL=4.50 rec=0.000"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("miss=0.000 acc=(0.000 0.000 0.000 0.000)"), std::string::npos) << trace;

    // Its light reaches its neighbours, weighted by its own share.
    dofGatherRow(frame, 0, 6);
    EXPECT_NEAR(f.gatheredAt(0, 8, 6)[0], dofOwnShare(1, 4), 1e-6f);
    EXPECT_EQ(f.gatheredAt(0, 2, 6)[0], 0);  // out of its reach
}

TEST(Dof, MissedLightIsFilledUnlessSwitchedOff) {
    // A far blurred cell among sharp nearer ones: it receives nothing and
    // misses the light its own circle would have brought back.
    DofFixture f(16, 16, blurBehind());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) f.set(x, y, {0, 0.5f, 0, 1}, 2);
    f.set(8, 8, {0.8f, 0.4f, 0.2f, 1}, 6);
    for (bool noFill : {false, true}) {
        DofFrame& frame = f.prepare();
        frame.noFill = noFill;
        frame.debugX = frame.debugY = 8;
        testing::internal::CaptureStderr();
        dofGatherRow(frame, 0, 8);
        const std::string trace = testing::internal::GetCapturedStderr();
        const float* g = f.gatheredAt(0, 8, 8);
        EXPECT_NE(trace.find("rec=0.000"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("miss=0.000"), std::string::npos) << trace;
        if (noFill) {
            EXPECT_EQ(std::vector<float>(g, g + 4), std::vector<float>(4, 0.0f));
        } else {
            // Filled with its own colour: every channel in the cell's proportions.
            ASSERT_GT(g[3], 0);
            EXPECT_NEAR(g[0] / g[3], 0.8f, 1e-5f);
            EXPECT_NEAR(g[1] / g[3], 0.4f, 1e-5f);
            EXPECT_NEAR(g[2] / g[3], 0.2f, 1e-5f);
        }
    }
}

TEST(Dof, GapFillClosesOnlyThinCracksBetweenBlurredSurfaces) {
    constexpr int w = 12, h = 3;
    const DofParams p = blurBehind();
    std::vector<float> colour(4 * w * h, 0.0f), depth(w * h, kNothing);
    const auto set = [&](int x, int y, float r, float a, float d) {
        float* c = colour.data() + 4 * (y * w + x);
        c[0] = r * a;
        c[3] = a;
        depth[static_cast<size_t>(y * w + x)] = d;
    };
    // Row 1: blurred | crack | blurred, then sharp | crack | sharp, then a
    // gap of five pixels before the next blurred surface.
    set(0, 1, 0.4f, 1, 6);
    set(2, 1, 0.8f, 0.95f, 8);
    set(3, 1, 0.5f, 1, 2);
    set(5, 1, 0.5f, 1, 2);
    set(11, 1, 0.5f, 1, 6);
    std::vector<float> outColour(colour.size()), outDepth(depth.size());
    for (int y = 0; y < h; ++y)
        dofGapFillRow(colour.data(), depth.data(), w, h, p, outColour.data(), outDepth.data(), y);
    const float* crack = outColour.data() + 4 * (1 * w + 1);
    EXPECT_NEAR(crack[0], 0.5f * (0.4f + 0.8f), 1e-6f);
    EXPECT_EQ(crack[3], 1);
    EXPECT_EQ(outDepth[1 * w + 1], 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (y == 1 && x == 1) continue;
            const int i = y * w + x;
            EXPECT_EQ(outColour[static_cast<size_t>(4 * i + 3)], colour[static_cast<size_t>(4 * i + 3)])
                << x << "," << y;
            EXPECT_EQ(outDepth[static_cast<size_t>(i)], depth[static_cast<size_t>(i)]) << x << "," << y;
        }
}

TEST(Dof, SmoothingLeavesSharpPixelsAlone) {
    constexpr int w = 8, h = 4;
    const DofParams p = blurBehind();
    std::vector<float> in(4 * w * h), depth(w * h, 2.0f);  // in focus
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 7) / 7;
    for (int y = 0; y < h; ++y) depth[static_cast<size_t>(y * w + 6)] = 6;  // column 6 blurred, circle 4
    depth[0] = kNothing;                                                    // an empty pixel among sharp ones
    depth[5] = kNothing;                                                    // an empty pixel next to column 6
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y) dofSmoothRow(in.data(), depth.data(), w, h, p, out.data(), y);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(4 * (y * w + x));
            const bool smoothed = x == 6 || (x == 5 && y == 0);
            const bool same = std::equal(in.begin() + i, in.begin() + i + 4, out.begin() + i);
            EXPECT_EQ(same, !smoothed) << x << "," << y;
        }
    // Circle 4 gives t = 1: the pixel becomes the 3 x 3 blur.
    float blur = 0;
    const float weights[3] = {0.25f, 0.125f, 0.0625f};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            blur += in[static_cast<size_t>(4 * ((1 + dy) * w + 6 + dx))] * weights[std::abs(dx) + std::abs(dy)];
    EXPECT_NEAR(out[4 * (1 * w + 6)], blur, 1e-6f);
}

// A sharp plane in focus in front of a far blurred plane: the same on one
// thread and on the pool, and the far plane's light spreads over its edge.
TEST(Dof, SameResultOnOneThreadAndMany) {
    DofFixture f(64, 40, blurBehind());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool near = x >= 20 && x < 44 && y >= 10 && y < 30;
            if (near) f.set(x, y, {0.9f, 0.2f, 0.1f, 1}, 2);
            else if ((x / 4 + y / 4) % 2 == 0) f.set(x, y, {0.1f, 0.3f, 0.9f, 1}, 40);
            else f.set(x, y, {0.9f, 0.9f, 0.9f, 1}, 40);
        }
    f.prepare();
    const std::vector<float> many = f.gatherAndCompose();
    std::vector<float> one;
    {
        oxle::base::SerialScope scope;
        f.prepare();
        one = f.gatherAndCompose();
    }
    EXPECT_EQ(one, many);
    // The blurred checker averages towards its mean away from the sharp plane.
    const float* far = many.data() + 4 * (20 * 64 + 8);
    EXPECT_GT(far[0], 0.3f);
    EXPECT_LT(far[0], 0.8f);
    EXPECT_NEAR(far[3], 1, 0.05f);
}
