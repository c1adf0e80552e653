// Optical flow and frame interpolation: the pyramid sizes, the kernels'
// rules (flat areas, exact ends, identical pictures) and a moved square.
#include "effects/optical_flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "effects/toolkit.h"
#include "effects_fixture.h"
#include "test_pictures.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using testing::filledTexture;
using testing::testContext;

// The sizes are computed without a GPU context. Scale is how many picture texels one texel of the
// finest level spans, so 3840 / 4 gives a first level 960 wide.
TEST(OpticalFlowPyramid, LevelSizesFollowTheWidthRule) {
    using Sizes = std::vector<std::pair<int, int>>;
    struct Case {
        int w, h;
        double scale;
        Sizes levels;
    };
    // Each level halves the one before and rounds odd sides up: 135 rows give 68, and 17 give 9. A
    // level of 8 x 8 is still listed, but the 8 x 5 that would follow 15 x 9 is not. The first
    // level stays however small the picture is, as 7 x 7 and 1 x 300 show, so the list is never
    // empty here.
    const Case cases[] = {
        {7, 7, 1, {{7, 7}}},
        {3840, 2160, 4, {{960, 540}, {480, 270}, {240, 135}, {120, 68}, {60, 34}, {30, 17}, {15, 9}}},
        {2048,
         2048,
         2048.0 / 960,
         {{960, 960}, {480, 480}, {240, 240}, {120, 120}, {60, 60}, {30, 30}, {15, 15}, {8, 8}}},
        {1, 300, 1, {{1, 300}}},
    };
    for (const Case& c : cases) {
        const FlowPyramidSize p = flowPyramidSize(c.w, c.h);
        EXPECT_DOUBLE_EQ(p.scale, c.scale) << c.w << " x " << c.h;
        EXPECT_EQ(p.levels, c.levels) << c.w << " x " << c.h;
    }
}

Float4 gray(float v) { return {v, v, v, 1}; }

// A smooth texture that Lucas-Kanade can follow.
float pattern(double x, double y) {
    // The two terms swing by at most 0.2 and 0.15 around 0.5, so values stay within 0.15 .. 0.85
    // and never clip. The arguments are doubles, so the halfway test can also evaluate the texture
    // between texels.
    return float(0.5 + 0.2 * std::sin(x * 0.45) * std::cos(y * 0.37) + 0.15 * std::sin((x + 2 * y) * 0.21));
}

TEST(OpticalFlow, BuildsThePyramidOnceAndAveragesEachLevel) {
    OpticalFlow flow(testContext());
    const gpu::Texture a = filledTexture(40, 24, [](int x, int y) { return gray(pattern(x, y)); });
    flow.interpolate(a, a, 0.5f, gpu::createWorkTexture(testContext(), 40, 24, "out"));
    ASSERT_EQ(flow.levels().size(), 2u);  // 40 x 24, 20 x 12; 10 x 6 is too small
    // Taken before the second call so the comparison below can tell a reused texture from a new
    // one.
    const gpu::Texture first = flow.levels()[0].grayA;
    flow.interpolate(a, a, 0.5f, gpu::createWorkTexture(testContext(), 40, 24, "out"));
    EXPECT_TRUE(flow.levels()[0].grayA == first);  // same size: reused
    // Level 1 is the 2 x 2 mean of level 0, which is the picture's luma.
    const testing::Texels l0 = testing::readTexels(flow.levels()[0].grayA);
    const testing::Texels l1 = testing::readTexels(flow.levels()[1].grayA);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            // Level 1 texel (3, 2) averages level 0 texels (6, 4), (7, 4), (6, 5) and (7, 5). Both
            // sides of 40 x 24 are even, so each of the 2 x 2 blocks lies fully inside level 0.
            const float mean = (l0.at(2 * x, 2 * y).x + l0.at(2 * x + 1, 2 * y).x + l0.at(2 * x, 2 * y + 1).x +
                                l0.at(2 * x + 1, 2 * y + 1).x) /
                               4;
            ASSERT_NEAR(l1.at(x, y).x, mean, 1e-6f) << x << ", " << y;
        }
    // Red, green and blue are equal in this picture, so its luma is the pattern value itself.
    EXPECT_NEAR(l0.at(5, 7).x, pattern(5, 7), 1e-5f);

    // The same object now gets another size, so the old two levels must give way to a single one
    // of 7 x 7.
    const gpu::Texture small = filledTexture(7, 7, [](int x, int y) { return gray(pattern(x, y)); });
    flow.interpolate(small, small, 0.5f, gpu::createWorkTexture(testContext(), 7, 7, "out"));
    ASSERT_EQ(flow.levels().size(), 1u);
    EXPECT_EQ(flow.levels()[0].width, 7);
}

// A flat picture has no gradient to solve a motion from, so the kernel has to hand its start flow
// through unchanged.
TEST(OpticalFlow, FlatAreasKeepTheirStartFlow) {
    const gpu::Texture flat = filledTexture(32, 32, [](int, int) { return Float4{0.4f, 0, 0, 1}; });
    // The start flow differs from column to column (0, -0.25, -0.5, then again), so a constant
    // result or a read from the neighbouring column would show.
    const gpu::Texture prev = filledTexture(32, 32, [](int x, int) {
        return Float4{1.5f, -0.25f * float(x % 3), 0, 1};
    });
    const gpu::Texture out = gpu::createWorkTexture(testContext(), 32, 32, "out");
    OpticalFlow flow(testContext());  // registers the kernels
    const FlowLkParams p{1, 0, 0, 0};
    const gpu::Buffer params = uniformBuffer(testContext(), &p, sizeof p);
    testing::runKernelOnce("flow-lk",
                           {gpu::textureEntry(0, flat), gpu::textureEntry(1, flat), gpu::textureEntry(2, prev),
                            gpu::textureEntry(3, out), gpu::bufferEntry(4, params)},
                           32, 32);
    const testing::Texels got = testing::readTexels(out), want = testing::readTexels(prev);
    // Exact equality: even a tiny update added to the start flow fails.
    for (std::size_t i = 0; i < got.px.size(); ++i) ASSERT_EQ(got.px[i], want.px[i]) << i;
}

TEST(OpticalFlow, WarmKernelsAllocateNothing) {
    OpticalFlow flow(testContext());  // registers the kernels
    // Everything the kernels bind is created before the counting call, so set-up allocations stay
    // out of the result.
    const auto texture = [](int w, int h) {
        return filledTexture(w, h, [](int x, int y) { return gray(pattern(x, y)); });
    };
    const gpu::Texture pic = texture(64, 48), grayA = texture(32, 24), grayB = texture(32, 24), f0 = texture(32, 24),
                       f1 = texture(32, 24), coarse = texture(16, 12), out = texture(64, 48);
    // The entry is made for binding 2, where flow-gray takes its uniform. flow-lk and flow-warp
    // take theirs at binding 4, so their entries are renumbered after this call.
    const auto uniform = [](const auto& p) { return gpu::bufferEntry(2, uniformBuffer(testContext(), &p, sizeof p)); };
    const FlowGrayParams gp{2, 1, 0, 0};
    // Mode 0 is given the 16 x 12 coarse flow and writes a 32 x 24 one; modes 1 and 2 read and
    // write flows of the same 32 x 24 size.
    const auto lkStep = [&](std::int32_t mode, const gpu::Texture& prev, const gpu::Texture& dst) {
        const FlowLkParams p{mode, 0, 0, 0};
        gpu::BindGroupEntry u = uniform(p);
        u.binding = 4;
        return testing::KernelStep{"flow-lk",
                                   {gpu::textureEntry(0, grayA), gpu::textureEntry(1, grayB),
                                    gpu::textureEntry(2, prev), gpu::textureEntry(3, dst), u}};
    };
    // The order follows the data: the gray picture is written first, then the flow goes from
    // coarse to f0, on to f1 and back to f0. A step must not read and write the same flow texture,
    // so two of them alternate.
    const std::vector<testing::KernelStep> steps = {
        {"flow-gray", {gpu::textureEntry(0, pic), gpu::textureEntry(1, grayA), uniform(gp)}},
        lkStep(0, coarse, f0),
        lkStep(1, f0, f1),
        lkStep(2, f1, f0),
    };
    EXPECT_EQ(testing::warmAllocations(steps, 32, 24), 0);
    const FlowWarpParams wp{0.5f, 0.5f, 0, 0};
    gpu::BindGroupEntry u = uniform(wp);
    u.binding = 4;
    // A call of its own, because one run size applies to all steps of a call: the warp covers the
    // 64 x 48 picture, while the flow it reads is 32 x 24.
    EXPECT_EQ(testing::warmAllocations({{"flow-warp",
                                         {gpu::textureEntry(0, pic), gpu::textureEntry(1, pic),
                                          gpu::textureEntry(2, f0), gpu::textureEntry(3, out), u}}},
                                       64, 48),
              0);
}

TEST(OpticalFlow, EndsAreThePicturesAndIdenticalPicturesDoNotMove) {
    OpticalFlow flow(testContext());
    // The factor scales all four channels, so columns 0, 5, 10 and so on are half transparent and
    // alpha is tested along with colour.
    const auto busy = [](int x, int y) {
        return Float4{pattern(x, y), pattern(y, x), 0.3f, 1} * (x % 5 ? 1.0f : 0.5f);
    };
    const gpu::Texture a = filledTexture(50, 30, busy);
    // Mirrored and shifted by 7 rows, this picture is no small motion of the first. The end at t =
    // 1 can therefore match exactly only if it does not depend on a good flow.
    const gpu::Texture b = filledTexture(50, 30, [&](int x, int y) { return busy(49 - x, y + 7); });
    const gpu::Texture out = gpu::createWorkTexture(testContext(), 50, 30, "out");
    for (const auto& [t, want] : {std::pair{0.0f, a}, std::pair{1.0f, b}}) {
        flow.interpolate(a, b, t, out);
        const testing::Texels got = testing::readTexels(out), expected = testing::readTexels(want);
        for (std::size_t i = 0; i < got.px.size(); ++i)
            ASSERT_EQ(got.px[i], expected.px[i]) << "t " << t << " at " << i;
    }
    // With identical pictures the flow must be exactly zero and the blend must give the input back
    // bit for bit in value, even at 0.9, which a float cannot hold exactly.
    for (const float t : {0.25f, 0.5f, 0.9f}) {
        flow.interpolate(a, a, t, out);
        const testing::Texels f = testing::readTexels(flow.levels()[0].flow1);
        for (const Float4& v : f.px) ASSERT_EQ(std::pair(v.x, v.y), std::pair(0.0f, 0.0f));
        const testing::Texels got = testing::readTexels(out), expected = testing::readTexels(a);
        for (std::size_t i = 0; i < got.px.size(); ++i) ASSERT_EQ(got.px[i], expected.px[i]) << i;
    }
}

TEST(OpticalFlow, FollowsAMovedSquareAndShowsItHalfway) {
    constexpr int kSize = 96, kLeft = 28, kTop = 30, kSide = 40;
    constexpr double kDx = 3, kDy = -2;
    // A textured square on a flat ground, moved by (3, -2) texels.
    const auto scene = [](double ox, double oy) {
        return [=](int x, int y) {
            const double u = x - ox, v = y - oy;
            const bool inside = u >= kLeft && u < kLeft + kSide && v >= kTop && v < kTop + kSide;
            return inside ? Float4{pattern(u, v), 0.6f * pattern(v, u), 0.2f, 1} : Float4{0.1f, 0.1f, 0.15f, 1};
        };
    };
    const gpu::Texture a = filledTexture(kSize, kSize, scene(0, 0));
    const gpu::Texture b = filledTexture(kSize, kSize, scene(kDx, kDy));
    const gpu::Texture half = gpu::createWorkTexture(testContext(), kSize, kSize, "half");
    OpticalFlow flow(testContext());
    flow.interpolate(a, b, 0.5f, half);
    // Written before the checks, so the pictures are there to look at when a check fails.
    testing::writeTestPicture(a, "flow-a");
    testing::writeTestPicture(b, "flow-b");
    testing::writeTestPicture(half, "flow-halfway");

    const testing::Texels f = testing::readTexels(flow.levels()[0].flow1);
    double sx = 0, sy = 0;
    int n = 0;
    // A margin of 8 texels keeps the samples away from the square's border, where the flow window
    // also sees the ground. Columns 36 .. 59 and rows 38 .. 61 remain, 576 samples.
    for (int y = kTop + 8; y < kTop + kSide - 8; ++y)
        for (int x = kLeft + 8; x < kLeft + kSide - 8; ++x) {
            EXPECT_NEAR(f.at(x, y).x, kDx, 0.35) << x << ", " << y;
            EXPECT_NEAR(f.at(x, y).y, kDy, 0.35) << x << ", " << y;
            sx += f.at(x, y).x;
            sy += f.at(x, y).y;
            ++n;
        }
    // The mean has a tighter limit than the single texels: a common bias of 0.2 would pass each
    // check above but fails here.
    EXPECT_NEAR(sx / n, kDx, 0.1);
    EXPECT_NEAR(sy / n, kDy, 0.1);

    // Inside the square the in-between picture is the square moved halfway.
    const testing::Texels got = testing::readTexels(half);
    double err = 0;
    int m = 0;
    for (int y = kTop + 8; y < kTop + kSide - 8; ++y)
        for (int x = kLeft + 8; x < kLeft + kSide - 8; ++x) {
            // The halfway square is half a texel off the grid: compare with
            // the texture at the texel centre moved back by (1.5, -1).
            const double u = x + 0.5 - kDx / 2 - 0.5, v = y + 0.5 - kDy / 2 - 0.5;
            err += std::abs(got.at(x, y).x - pattern(u, v));
            ++m;
        }
    EXPECT_LT(err / m, 0.01);
}

}  // namespace
}  // namespace oxle::effects
