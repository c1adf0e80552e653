#include "effects/cpu_bridge.h"

#include <gtest/gtest.h>

#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using testing::testContext;

gpu::Float4 coord(int x, int y) { return {float(x), float(y), 0.5f, 1}; }

TEST(CpuBridge, ClipsAndPitchesReads) {
    CpuBridge bridge(testContext());
    const gpu::Texture t = testing::filledTexture(10, 6, coord);
    MappedPixels m = bridge.read(t, {10, 0, 4, 4}, Display::Unchanged, false);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.stride, 0);
    EXPECT_EQ(bridge.stagingSize(), 0u);
    m = bridge.read(t, {-5, -5, 3, 3}, Display::Unchanged, false);  // above and left of the texture
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(bridge.stagingSize(), 0u);
    std::vector<float> overhang;
    ASSERT_TRUE(bridge.readCopy(t, {-2, 1, 3, 1}, Display::Unchanged, false, overhang));  // one texel inside
    EXPECT_EQ(overhang, (std::vector<float>{0, 1, 0.5f, 1}));
    m = bridge.read(t, {8, 2, 3, 2}, Display::Unchanged, false);  // two texels wide after clipping
    ASSERT_NE(m.data, nullptr);
    EXPECT_EQ(m.stride, 64);
    EXPECT_EQ(m.data[0], 8);
    EXPECT_EQ(m.data[4 + 1], 2);
    EXPECT_EQ(m.data[64 + 1], 3);
    m = bridge.read(t, {1, 1, 3, 2}, Display::Unchanged, false);
    EXPECT_EQ(m.stride, 64);                // 3 texels: 48 bytes rounded up to 256
    EXPECT_EQ(bridge.stagingSize(), 512u);  // grown once, never shrunk
}

TEST(CpuBridge, FlippedReadCountsFromTheBottomAndCopiesTightly) {
    CpuBridge bridge(testContext());
    const gpu::Texture t = testing::filledTexture(7, 5, coord);
    std::vector<float> row;
    ASSERT_TRUE(bridge.readCopy(t, {0, 0, 7, 1}, Display::Unchanged, true, row));
    ASSERT_EQ(row.size(), 7u * 4);
    for (int x = 0; x < 7; ++x) EXPECT_EQ(row[std::size_t(x) * 4 + 1], 4) << x;
    std::vector<float> block;
    ASSERT_TRUE(bridge.readCopy(t, {5, 3, 9, 9}, Display::LinearToDisplayStraight, false, block));
    ASSERT_EQ(block.size(), 2u * 2 * 4);
    EXPECT_FLOAT_EQ(block[2], srgbEncodeHdr(0.5f));
    EXPECT_FALSE(bridge.readCopy(t, {0, 9, 2, 2}, Display::Unchanged, false, block));
}

TEST(CpuBridge, WriteUploadsTheInsidePartAndClearsTheRest) {
    gpu::Context& ctx = testContext();
    CpuBridge bridge(ctx);
    const gpu::Texture dst = testing::filledTexture(6, 4, [](int, int) { return gpu::Float4{9, 9, 9, 9}; });
    // A 4 x 2 block at (-2, 1), stride 20 floats: pixel (i, j) holds (i, j).
    constexpr int kStride = 20;
    std::vector<float> block(kStride * 2, 0.0f);  // z stays 0
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) {
            block[std::size_t(j * kStride + i * 4)] = float(i);
            block[std::size_t(j * kStride + i * 4 + 1)] = float(j);
            block[std::size_t(j * kStride + i * 4 + 3)] = 1;
        }
    gpu::CommandEncoder e = ctx.device().createCommandEncoder();
    bridge.write(e, block.data(), kStride, {-2, 1, 4, 2}, Display::Unchanged, false, dst);
    ctx.queue().submit(e.finish());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x < 2 && y >= 1 && y < 3;
            const gpu::Float4 want = inside ? gpu::Float4{float(x + 2), float(y - 1), 0, 1} : gpu::Float4{};
            EXPECT_EQ(dst.load(x, y), want) << x << "," << y;
        }
    gpu::CommandEncoder clear = ctx.device().createCommandEncoder();
    bridge.write(clear, nullptr, 0, {0, 0, 6, 4}, Display::Unchanged, false, dst);
    ctx.queue().submit(clear.finish());
    EXPECT_EQ(dst.load(0, 1), gpu::Float4{});
}

}  // namespace
}  // namespace oxle::effects
