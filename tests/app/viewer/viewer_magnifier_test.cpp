// The magnifier: its sampling inside and at the edges of picture pixels, and
// its kernel on the compute device against the plain per-pixel loop.
#include "app/viewer/viewer_magnifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/gpu_app_fixture.h"

namespace oxle::app {
namespace {

// Premultiplied BGRA rows, different at every pixel and half transparent on
// the diagonal.
ui::Image pattern(int w, int h) {
    std::vector<std::uint8_t> rows(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rows.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            // The diagonal gets alpha 128, the rest is opaque.
            const std::uint8_t a = x == y ? 128 : 255;
            // Premultiplied colour may not exceed alpha, hence the remainder by a + 1. At x = y =
            // 5 the sum is 240, and 240 % 129 = 111, below 128.
            p[0] = std::uint8_t((x * 37 + y * 11) % (a + 1));
            p[1] = std::uint8_t((x * 5 + y * 53) % (a + 1));
            p[2] = std::uint8_t((x * 71 + 9) % (a + 1));
            p[3] = a;
        }
    }
    return ui::Image::fromPixels(rows, w, h, std::size_t(w) * 4);
}

// Copies the pixels row by row without padding, so pixel (x, y) is at y * width + x. An empty
// image gives an empty list.
std::vector<std::uint32_t> pixelsOf(const ui::Image& image) {
    std::vector<std::uint32_t> out;
    if (!image) return out;
    cairo_surface_t* s = image.surface();
    // Cairo requires a flush before the surface memory is read directly.
    cairo_surface_flush(s);
    const std::uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            std::uint32_t v;
            // Rows are found by the stride, which may be larger than width * 4.
            std::memcpy(&v, data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4, 4);
            out.push_back(v);
        }
    }
    return out;
}

TEST(Magnifier, FlatInsidePixelsAndBlendingOneScreenPixelAtEdges) {
    const std::uint8_t pixels[8] = {0, 0, 255, 255, 255, 0, 0, 255};  // red, blue as BGRA
    const ui::Image image = ui::Image::fromPixels(pixels, 2, 1, 8);
    // At 8 screen pixels per picture pixel, one screen pixel is 0.125 wide, so the blend around
    // the edge at 1 runs from 0.9375 to 1.0625. 0.93 and 1.07 lie just outside it. 0.05 and 1.95
    // are as close to the outer edges, where the colour must not fade.
    for (const double x : {0.05, 0.5, 0.93}) EXPECT_EQ(magnifiedTexel(image, {x, 0.5}, 8), 0xffff0000u) << x;
    for (const double x : {1.07, 1.5, 1.95}) EXPECT_EQ(magnifiedTexel(image, {x, 0.5}, 8), 0xff0000ffu) << x;
    const std::uint32_t left = magnifiedTexel(image, {0.99, 0.5}, 8);
    const std::uint32_t right = magnifiedTexel(image, {1.01, 0.5}, 8);
    // Bits 16 to 23 are red and the lowest byte is blue: on either side of the edge that side's
    // colour is the stronger one.
    EXPECT_GT((left >> 16) & 0xff, left & 0xff);
    EXPECT_GT(right & 0xff, (right >> 16) & 0xff);
    EXPECT_NE(left & 0xff, 0u);
    // At one screen pixel per picture pixel the picture is read where it lies.
    const core::Vec2 same = magnifiedSamplePoint({3.3, 7.8}, 1);
    EXPECT_DOUBLE_EQ(same.x, 3.3);
    EXPECT_DOUBLE_EQ(same.y, 7.8);
    EXPECT_EQ(magnifiedTexel(ui::Image{}, {0, 0}, 8), 0u);
}

TEST(Magnifier, TheKernelGivesThePlainLoopsPixels) {
    std::unique_ptr<Magnifier> magnifier = Magnifier::create(test::computeDevice());
    ASSERT_TRUE(magnifier);
    const ui::Image picture = pattern(23, 17);
    struct Case {
        std::string label;
        MagnifierTarget target;
    };
    // The first two numbers place the picture's corner, the next two are its scales, and the last
    // two are the size of the result. At 800 % the picture is 184 by 136, so the larger results
    // also cover the empty area around it.
    const Case cases[] = {
        {"800 % on whole pixels", {10, 20, 8, 8, 8, 0, 0, 220, 170}},
        {"800 % between pixels", {10.5, 19.25, 8, 8, 8, 3, 2, 200, 150}},
        {"250 %, two workgroups and a bit", {-3.7, 2.2, 2.5, 2.5, 2.5, 0, 0, 40, 37}},
        {"unequal axes", {0.3, 0.6, 4, 3, 4, 0, 0, 100, 60}},
        {"reaching past every edge", {30, 30, 6, 6, 6, 0, 0, 230, 170}},
        {"inside one picture pixel", {-80, -80, 32, 32, 32, 5, 5, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ui::Image drawn = magnifier->draw(picture, c.target);
        ASSERT_TRUE(drawn);
        ASSERT_EQ(drawn.width(), c.target.width);
        ASSERT_EQ(drawn.height(), c.target.height);
        const std::vector<std::uint32_t> want = pixelsOf(magnifyReference(picture, c.target));
        const std::vector<std::uint32_t> got = pixelsOf(drawn);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Pixels must match exactly, with no tolerance. ASSERT stops at the first difference,
            // which avoids one message for each of up to 39100 pixels.
            ASSERT_EQ(got[i], want[i]) << "pixel " << i % std::size_t(c.target.width) << ","
                                       << i / std::size_t(c.target.width);
        }
    }
    // Outside the picture nothing is drawn; inside, the corner pixel.
    const MagnifierTarget edge{30, 30, 6, 6, 6, 0, 0, 230, 170};
    const std::vector<std::uint32_t> got = pixelsOf(magnifier->draw(picture, edge));
    // The picture starts at (30, 30) with pixels 6 wide. (29, 29) is just outside it, and (31, 31)
    // is a quarter into its first pixel, clear of the blend at the edge.
    EXPECT_EQ(got[std::size_t(29) * 230 + 29], 0u);
    EXPECT_EQ(got[std::size_t(31) * 230 + 31], pixelsOf(picture)[0]);

    // A missing picture, a zero width and a zero scale each give an empty image.
    EXPECT_FALSE(magnifier->draw(ui::Image{}, edge));
    EXPECT_FALSE(magnifier->draw(picture, MagnifierTarget{0, 0, 8, 8, 8, 0, 0, 0, 10}));
    EXPECT_FALSE(magnifier->draw(picture, MagnifierTarget{0, 0, 0, 8, 8, 0, 0, 10, 10}));
}

}  // namespace
}  // namespace oxle::app
