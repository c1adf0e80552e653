#include "effects/texel_view.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(v.loadEdge(-1, 3, EDGE_MIRROR).x, 20);
    EXPECT_EQ(v.loadEdge(-7, 7, EDGE_REPEAT).x, 20);
}

TEST(TexelViewDeathTest, ARowOrTexelOutsideTheTextureStops) {
    const gpu::Texture t = numberedTexture();
    const TexelView v(t);
    EXPECT_DEATH(v.row(3), "check failed: texel row out of range");
    EXPECT_DEATH(v.row(-1), "check failed: texel row out of range");
    EXPECT_DEATH(v.at(4, 0), "check failed: texel out of range");
    EXPECT_DEATH(v.at(0, 3), "check failed: texel out of range");
    EXPECT_DEATH(v.at(-1, 1), "check failed: texel out of range");
}

}  // namespace
}  // namespace oxle::effects
