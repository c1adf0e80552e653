#include "ui/painter.h"

#include <gtest/gtest.h>

#include <array>

namespace oxle::ui {
namespace {

// A transparent canvas with a painter on it; the theme back at Dark.
class PainterTest : public ::testing::Test {
protected:
    explicit PainterTest(int w = 64, int h = 64) : canvas(w, h), painter{canvas.context()} {}
    void TearDown() override { theme::setAppearance("Dark"); }

    // Every pixel outside the box (x0, y0)..(x1, y1) exclusive is untouched.
    bool cleanOutside(int x0, int y0, int x1, int y1) {
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
                if (canvas.pixel(x, y) != 0) return false;
            }
        }
        return true;
    }
    int inked() {
        int n = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) n += canvas.pixel(x, y) != 0;
        }
        return n;
    }

    Canvas canvas;
    Painter painter;
};

TEST_F(PainterTest, StrokeRRectStaysInsideAlongTheInsetRectangle) {
    painter.strokeRRect({0, 0, 10, 10}, 0, 0xFFFFFFFF, 2);
    EXPECT_TRUE(cleanOutside(0, 0, 10, 10));
    // The stroke runs along (1, 1, 9, 9): rows and columns 0..1 and 8..9 full.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(canvas.pixel(i, 0), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(i, 1), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(i, 9), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(0, i), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(9, i), 0xFFFFFFFFu);
    }
    for (int y = 2; y < 8; ++y) {
        for (int x = 2; x < 8; ++x) EXPECT_EQ(canvas.pixel(x, y), 0u);
    }
}

TEST_F(PainterTest, CardInDarkDrawsNoShadow) {
    painter.card({10, 10, 50, 50}, 8, 0xFF202020, true);
    EXPECT_TRUE(cleanOutside(10, 10, 50, 50));
    EXPECT_EQ(canvas.pixel(30, 30), 0xFF202020u);
}

TEST_F(PainterTest, CardInLightCastsItsShadowBelow) {
    theme::setAppearance("Light");
    painter.card({10, 10, 50, 40}, 8, 0xFFFFFFFF, false);
    EXPECT_FALSE(cleanOutside(10, 10, 50, 40));
    EXPECT_GT(canvas.pixel(30, 44) >> 24, canvas.pixel(30, 6) >> 24);  // offset down
}

TEST_F(PainterTest, ShadowFollowsTheCanvasScale) {
    painter.shadow({20, 20, 40, 40}, 0, 0xFF000000, 2, 0);
    const std::uint32_t near1 = canvas.pixel(43, 30) >> 24;
    Canvas twice(128, 128);
    Painter p2{twice.context()};
    p2.scale(2, 2);
    p2.shadow({20, 20, 40, 40}, 0, 0xFF000000, 2, 0);
    // The same logical point gets the same coverage at twice the density.
    EXPECT_NEAR(static_cast<int>(twice.pixel(87, 60) >> 24), static_cast<int>(near1), 12);
    Canvas none(16, 16);
    Painter p3{none.context()};
    p3.shadow({2, 2, 10, 10}, 2, 0x00FF0000, 4, 2);  // no alpha: nothing
    EXPECT_EQ(none.pixel(6, 6), 0u);
}

TEST_F(PainterTest, GlassShadowStaysOutsideTheGlass) {
    painter.glass({16, 16, 48, 40}, 6);
    // Inside, only the glass fill: premultiplied 0x80161616 is 0x800B0B0B.
    EXPECT_EQ(canvas.pixel(32, 28), 0x800B0B0Bu);
    EXPECT_GT(canvas.pixel(32, 50) >> 24, 0u);  // the shadow below
}

TEST_F(PainterTest, BlurredImageReplacesTheClipWithTheBackdrop) {
    painter.fillRect({0, 0, 64, 64}, 0xFFFF0000);
    painter.blurredImage(nullptr, {0, 0, 64, 64}, {8, 8, 56, 56}, 4, 4, 0xFF0000FF);
    EXPECT_EQ(canvas.pixel(32, 32), 0xFFFF0000u);  // no image: nothing

    std::vector<std::uint8_t> white(8 * 8 * 4, 0xFF);
    const Image image = Image::fromPixels(white, 8, 8, 32);
    ASSERT_TRUE(image);
    painter.blurredImage(&image, {24, 24, 40, 40}, {8, 8, 56, 56}, 4, 3, 0x80000000);
    EXPECT_EQ(canvas.pixel(2, 2), 0xFFFF0000u);     // outside the clip
    EXPECT_EQ(canvas.pixel(12, 12), 0x80000000u);   // backdrop replaced it (source)
    EXPECT_GT(canvas.pixel(32, 32) & 0xFF, 0xC0u);  // the image, blurred
    EXPECT_GT(canvas.pixel(22, 32) & 0xFF, 0u);     // blur spreads past its edge
    EXPECT_LT(canvas.pixel(24, 32) & 0xFF, canvas.pixel(32, 32) & 0xFF);
}

TEST_F(PainterTest, IconsDrawCentredAndUnknownIdsDrawNothing) {
    painter.icon(static_cast<Icon>(60), {0, 0, 64, 64}, 0xFFFFFFFF, 32);
    painter.icon(static_cast<Icon>(-3), {0, 0, 64, 64}, 0xFFFFFFFF, 32);
    EXPECT_EQ(inked(), 0);
    // Play, filled: the triangle M5 3v10l8-5Z scaled by 2 from (16, 16).
    painter.icon(Icon::Play, {0, 0, 64, 64}, 0xFFFFFFFF, 32);
    EXPECT_EQ(canvas.pixel(16 + 12, 16 + 16), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(16 + 4, 16 + 16), 0u);
    EXPECT_TRUE(cleanOutside(16 + 9, 16 + 5, 16 + 27, 16 + 27));
}

TEST_F(PainterTest, CheckboxColoursFollowTheTheme) {
    const theme::Colors& c = theme::colors();
    painter.checkbox({0, 0, 16, 16}, true, false);
    painter.checkbox({20, 0, 36, 16}, true, true);
    painter.checkbox({40, 0, 56, 16}, false, false);
    EXPECT_EQ(canvas.pixel(3, 12), c.accent);
    EXPECT_EQ(canvas.pixel(23, 12), c.accentHover);
    EXPECT_EQ(canvas.pixel(47, 8), c.control);
    // The mark's corner at (left + 6, bottom - 4) is in onAccent.
    EXPECT_EQ(canvas.pixel(6, 11), c.onAccent);
}

TEST_F(PainterTest, LineIsNotAntialiased) {
    painter.line({0, 10.5f}, {64, 10.5f}, 0xFFFFFFFF, 1);
    painter.line({0, 20.5f}, {64, 30.5f}, 0xFFFFFFFF, 1);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t p = canvas.pixel(x, y);
            ASSERT_TRUE(p == 0 || p == 0xFFFFFFFFu) << x << "," << y;
        }
    }
    EXPECT_EQ(canvas.pixel(30, 10), 0xFFFFFFFFu);
}

TEST_F(PainterTest, DiamondWithAndWithoutOutline) {
    painter.diamond({16, 16}, 10, 0xFFFFFFFF, 0);
    painter.diamond({48, 16}, 10, 0xFFFFFFFF, 0xFFFF0000);
    EXPECT_EQ(canvas.pixel(16, 16), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(16, 16 - 8), 0u);           // beyond the diagonal
    EXPECT_EQ(canvas.pixel(48, 16 - 8), 0xFFFF0000u);  // the outline ring
    EXPECT_EQ(canvas.pixel(48, 16), 0xFFFFFFFFu);
}

TEST_F(PainterTest, GradientClampsBeyondItsEnds) {
    const std::array<Color4f, 2> stops{{{1, 0, 0, 1}, {0, 0, 1, 1}}};
    painter.gradient({0, 0, 64, 8}, {16, 0}, {48, 0}, stops, 0);
    EXPECT_EQ(canvas.pixel(2, 4), 0xFFFF0000u);
    EXPECT_EQ(canvas.pixel(62, 4), 0xFF0000FFu);
    const std::uint32_t mid = canvas.pixel(32, 4);
    EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xFF), 128, 6);
    EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 6);
    painter.gradient({0, 16, 64, 48}, {0, 0}, {1, 0}, {}, 4);  // no colours: nothing
    EXPECT_EQ(canvas.pixel(32, 32), 0u);
}

TEST_F(PainterTest, PickWhipSpiralsInsideItsRectangle) {
    painter.pickWhip({12, 12, 52, 52}, 0xFFFFFFFF);
    EXPECT_GT(inked(), 60);
    // r = 0.42 x 40 = 16.8 about (32, 32), plus half the stroke.
    EXPECT_TRUE(cleanOutside(14, 14, 51, 51));
}

TEST_F(PainterTest, CanvasStepsClipLayerAndClear) {
    painter.save();
    painter.clipRect({0, 0, 32, 64});
    painter.clear(0x80FF0000);
    painter.restore();
    EXPECT_EQ(canvas.pixel(10, 10), 0x80800000u);  // premultiplied, source mode
    EXPECT_EQ(canvas.pixel(40, 10), 0u);
    painter.beginLayer();
    painter.fillRect({32, 0, 64, 64}, 0xFFFFFFFF);
    painter.endLayer(0.5f);
    EXPECT_NEAR(static_cast<int>(canvas.pixel(40, 10) >> 24), 128, 1);
}

TEST(Canvas, DrawsIntoRowsOfTheCaller) {
    std::vector<std::uint8_t> rows(8 * 40, 0);  // 8 pixels wide, rows 40 bytes apart
    {
        Canvas canvas(rows.data(), 8, 8, 40);
        ASSERT_TRUE(canvas.ok());
        Painter{canvas.context()}.fillRect({0, 0, 8, 8}, 0xFF102030);
        canvas.pixels();
    }
    // BGRA in memory.
    EXPECT_EQ(rows[40 + 0], 0x30);
    EXPECT_EQ(rows[40 + 1], 0x20);
    EXPECT_EQ(rows[40 + 2], 0x10);
    EXPECT_EQ(rows[40 + 3], 0xFF);
    EXPECT_EQ(rows[40 + 32], 0);  // beyond the width, untouched
    Canvas bad(rows.data(), 8, 8, 6);
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(Image::fromPixels(rows, 8, 8, 4));
}

}  // namespace
}  // namespace oxle::ui
