/*
 * Checks TexelView against a small picture whose red value spells out its own coordinates, so a
 * wrong address shows up as a wrong number. Depending on the call, a read outside the texture
 * gives zero, moves to a texel inside or stops the process. The last test counts how often
 * forEachRowRun hands out each texel of a dispatch.
 */
#include "effects/texel_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace oxle::effects {
namespace {

using gpu::Float4;

// A 4 x 3 work texture whose texel (x, y) holds x + 10 y in red.
gpu::Texture numberedTexture() {
    const gpu::Device device = gpu::Instance::create({}).requestAdapter(nullptr).requestDevice({}, nullptr);
    gpu::Texture t = device.createTexture({"numbered", 4, 3, gpu::TextureFormat::RGBA32Float, 31});
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) t.store(x, y, {float(x + 10 * y), 0, 0, 1});
    }
    return t;
}

TEST(TexelView, EdgeReadsStayInsideTheTexture) {
    const gpu::Texture t = numberedTexture();
    const TexelView v(t);
    EXPECT_EQ(v.at(3, 2).x, 23);
    EXPECT_EQ(v.row(1)[2].x, 12);
    EXPECT_EQ(v.load(4, 0), Float4{});
    EXPECT_EQ(v.load(-1, 1), Float4{});
    EXPECT_EQ(v.clamped(9, -5).x, 3);
    // Mirroring counts the edge texel twice: x = -1 lands on 0 and y = 3 on 2, which holds 20.
    EXPECT_EQ(v.loadEdge(-1, 3, EDGE_MIRROR).x, 20);
    // EDGE_REPEAT repeats the edge texel and does not tile: (-7, 7) becomes (0, 2), or 20, where
    // wrapping would give (1, 1), or 11.
    EXPECT_EQ(v.loadEdge(-7, 7, EDGE_REPEAT).x, 20);
}

TEST(TexelViewDeathTest, ARowOrTexelOutsideTheTextureStops) {
    const gpu::Texture t = numberedTexture();
    const TexelView v(t);
    EXPECT_DEATH(v.row(3), "check failed: texel row out of range");
    EXPECT_DEATH(v.row(-1), "check failed: texel row out of range");
    EXPECT_DEATH(v.at(4, 0), "check failed: texel out of range");
    EXPECT_DEATH(v.at(0, 3), "check failed: texel out of range");
    // Each coordinate needs its own check: as a flat index, -1 + 1 * 4 = 3 would still lie inside
    // the texture.
    EXPECT_DEATH(v.at(-1, 1), "check failed: texel out of range");
}

// However a dispatch's workgroups are cut into ranges (mid-row included),
// the row runs of the ranges cover every texel of the destination once and
// nothing outside it.
TEST(TexelView, RowRunsCoverEachTexelOnce) {
    const gpu::Device device = gpu::Instance::create({}).requestAdapter(nullptr).requestDevice({}, nullptr);
    const struct { std::uint32_t w, h; } sizes[] = {{53, 21}, {16, 16}, {1, 40}, {40, 1}, {33, 17}};
    for (const auto& size : sizes) {
        const gpu::Texture t = device.createTexture({"runs", size.w, size.h, gpu::TextureFormat::RGBA32Float, 31});
        const TexelView out(t);
        gpu::Workgroup base;
        base.size = {16, 16, 1};
        // Rounded up, so 53 x 21 takes 4 x 2 groups and the outer ones reach past the texture;
        // their runs must be cut short.
        base.count = {(size.w + 15) / 16, (size.h + 15) / 16, 1};
        const std::int64_t total = std::int64_t{base.count.x} * base.count.y;
        for (std::int64_t cut = 1; cut <= total; ++cut) {
            SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h << ", ranges of " << cut);
            std::vector<int> seen(std::size_t{size.w} * size.h, 0);
            for (std::int64_t first = 0; first < total; first += cut)
                forEachRowRun(base, first, std::min(first + cut, total), out,
                              [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
                                  // A failed ASSERT leaves just this lambda, before the run could
                                  // index outside seen.
                                  ASSERT_TRUE(y >= 0 && y < out.h && x0 >= 0 && x0 < x1 && x1 <= out.w);
                                  for (std::int64_t x = x0; x < x1; ++x) ++seen[std::size_t(y * out.w + x)];
                              });
            for (const int n : seen) ASSERT_EQ(n, 1);
        }
    }
}

}  // namespace
}  // namespace oxle::effects
