#include "ui/frame_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "gpu/textures.h"
#include "support/counting_allocator.h"

namespace oxle::ui {
namespace {

gpu::Context& context() {
    static std::unique_ptr<gpu::Context> ctx = [] {
        std::string error;
        auto c = gpu::Context::create(nullptr, &error);
        EXPECT_TRUE(c) << error;
        return c;
    }();
    return *ctx;
}

// Transparent, faint, half, opaque, HDR, over-opaque and negative texels.
gpu::Float4 sample(int x, int y) {
    const float a = std::array{0.0f, 1e-7f, 0.02f, 0.5f, 1.0f, 1.5f}[static_cast<std::size_t>((x + 2 * y) % 6)];
    return {a * (0.03f * static_cast<float>(x) - 0.1f), a * 0.05f * static_cast<float>(y), 2.5f * a, a};
}

gpu::Texture frame(int w, int h) {
    gpu::Texture t = gpu::createWorkTexture(context(), w, h, "frame");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.store(x, y, sample(x, y));
    return t;
}

// What the display conversion makes of the texel, as the canvas reads it.
std::uint32_t displayed(gpu::Float4 linear) {
    std::uint8_t bgra[4];
    gpu::encodeTexel(
        gpu::TextureFormat::BGRA8Unorm,
        effects::convertTexel(static_cast<std::int32_t>(effects::Display::LinearToDisplayPremultiplied), linear),
        reinterpret_cast<std::byte*>(bgra));
    std::uint32_t argb;
    std::memcpy(&argb, bgra, 4);
    return argb;
}

TEST(FrameView, ShownFrameEqualsTheDisplayConversionPixelForPixel) {
    constexpr int W = 41, H = 23;
    FrameView view(context());
    ASSERT_TRUE(view.show(frame(W, H)));
    // Cairo reads the very memory the conversion wrote.
    EXPECT_EQ(static_cast<void*>(cairo_image_surface_get_data(view.picture().surface())),
              static_cast<void*>(view.texture().data()));
    Canvas canvas(W + 4, H + 4);
    Painter painter(canvas);
    view.draw(painter, {3, 2, 3 + W, 2 + H}, Sampling::Nearest, false);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) { ASSERT_EQ(canvas.pixel(x + 3, y + 2), displayed(sample(x, y))) << x << "," << y; }
    }
    // At density 2 a frame of twice the size drawn into the same points is
    // still one device pixel per frame pixel, smooth sampling or not.
    constexpr int W2 = 2 * W, H2 = 2 * H;
    ASSERT_TRUE(view.show(frame(W2, H2)));
    Canvas dense(W2, H2);
    Painter densePainter(dense);
    densePainter.scale(2, 2);
    view.draw(densePainter, {0, 0, W, H}, Sampling::Smooth, false);
    for (int y = 0; y < H2; ++y) {
        for (int x = 0; x < W2; ++x) ASSERT_EQ(dense.pixel(x, y), displayed(sample(x, y))) << x << "," << y;
    }
}

TEST(FrameView, TheGridShowsThroughTransparency) {
    const gpu::Texture f = gpu::createWorkTexture(context(), 40, 20, "frame");
    f.store(20, 5, {0, 0, 1, 1});  // one opaque blue pixel; the rest transparent
    FrameView view(context());
    ASSERT_TRUE(view.show(f));
    Canvas canvas(40, 20);
    Painter painter(canvas);
    view.draw(painter, {0, 0, 40, 20}, Sampling::Nearest, true);
    EXPECT_EQ(canvas.pixel(0, 0), 0xFFEDEDEDu);
    EXPECT_EQ(canvas.pixel(16, 0), 0xFFD2D2D2u);
    EXPECT_EQ(canvas.pixel(16, 16), 0xFFEDEDEDu);
    EXPECT_EQ(canvas.pixel(20, 5), 0xFF0000FFu);
}

TEST(FrameView, PictureIsRemadeOnlyWhenTheSizeChanges) {
    FrameView view(context());
    EXPECT_FALSE(view.picture());
    ASSERT_TRUE(view.show(frame(8, 6)));
    const std::byte* first = view.texture().data();
    const Image kept = view.picture();  // a panel may still hold the old picture
    ASSERT_TRUE(view.show(frame(8, 6)));
    EXPECT_EQ(view.texture().data(), first);
    ASSERT_TRUE(view.show(frame(9, 6)));
    EXPECT_NE(view.texture().data(), first);
    EXPECT_EQ(view.picture().width(), 9);
    EXPECT_EQ(kept.width(), 8);  // still drawable: it holds its own texture
    Canvas canvas(8, 6);
    Painter painter(canvas);
    painter.image(kept, {0, 0, 8, 6}, Sampling::Nearest);
    EXPECT_EQ(canvas.pixel(4, 1), displayed(sample(4, 1)));
    // A null frame leaves nothing to show.
    EXPECT_FALSE(view.show({}));
    EXPECT_FALSE(view.picture());
    view.draw(painter, {0, 0, 8, 6}, Sampling::Nearest, true);
    EXPECT_EQ(canvas.pixel(4, 1), displayed(sample(4, 1)));
}

TEST(FrameView, AWarmViewAllocatesNothingPerPaint) {
    const gpu::Texture f = frame(300, 170);
    FrameView view(context());
    Canvas canvas(300, 170);
    Painter painter(canvas);
    const auto paint = [&] {
        ASSERT_TRUE(view.show(f));
        view.draw(painter, {0, 0, 300, 170}, Sampling::Nearest, true);
    };
    for (int i = 0; i < 3; ++i) paint();
    const long before = testing::allocationCount();
    for (int i = 0; i < 10; ++i) paint();
    EXPECT_EQ(testing::allocationCount() - before, 0);
}

}  // namespace
}  // namespace oxle::ui
