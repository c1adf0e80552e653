#include "ui/blur.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "base/parallel.h"

namespace oxle::ui {
namespace {

TEST(Blur, SpreadsAnImpulseSymmetricallyAndKeepsItsMass) {
    constexpr int kSize = 41;
    std::vector<std::uint8_t> mask(kSize * kSize, 0);
    for (int y = 18; y <= 22; ++y) {
        for (int x = 18; x <= 22; ++x) mask[y * kSize + x] = 255;
    }
    const long before = std::accumulate(mask.begin(), mask.end(), 0L);
    gaussianBlur(mask.data(), kSize, kSize, kSize, 1, 3);
    const long after = std::accumulate(mask.begin(), mask.end(), 0L);
    EXPECT_NEAR(static_cast<double>(after), static_cast<double>(before), before * 0.02);
    EXPECT_LT(mask[20 * kSize + 20], 255);
    EXPECT_GT(mask[20 * kSize + 12], 0);
    for (int d = 1; d < 15; ++d) {
        EXPECT_EQ(mask[20 * kSize + 20 - d], mask[20 * kSize + 20 + d]);
        EXPECT_EQ(mask[(20 - d) * kSize + 20], mask[(20 + d) * kSize + 20]);
    }
}

TEST(Blur, ThreadsAndSerialAgreeAndColourStaysUnderAlpha) {
    constexpr int kW = 64, kH = 48;
    std::vector<std::uint8_t> a(kW * kH * 4);
    for (std::size_t i = 0; i < a.size(); i += 4) {
        const auto alpha = static_cast<std::uint8_t>((i * 7) % 256);
        a[i] = alpha / 3;
        a[i + 1] = alpha / 2;
        a[i + 2] = alpha;
        a[i + 3] = alpha;
    }
    std::vector<std::uint8_t> b = a;
    gaussianBlur(a.data(), kW, kH, kW * 4, 4, 2.5f);
    {
        base::SerialScope serial;
        gaussianBlur(b.data(), kW, kH, kW * 4, 4, 2.5f);
    }
    EXPECT_EQ(a, b);
    for (std::size_t i = 0; i < a.size(); i += 4) ASSERT_LE(a[i + 2], a[i + 3]);
    std::vector<std::uint8_t> c = b;
    gaussianBlur(c.data(), kW, kH, kW * 4, 4, 0.05f);  // too small to do anything
    EXPECT_EQ(c, b);
}

}  // namespace
}  // namespace oxle::ui
