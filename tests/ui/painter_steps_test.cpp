// The painter steps over its Cairo context: the sweep-gradient ring puts each
// colour at its angle, clockwise on screen from the right, and the additive
// image draw sums onto what is below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "ui/canvas.h"
#include "ui/painter.h"
#include "ui/painter_steps.h"

namespace oxle::ui {
namespace {

int channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

TEST(PainterSteps, ASweepRingPutsEachColourAtItsAngle) {
    Canvas canvas(100, 100);
    Painter p(canvas);
    const Color colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000};
    strokeSweepCircle(p, {50, 50}, 40, 6, colors);
    struct Case {
        double degrees;  // clockwise on screen from the right
        int dominant;    // the channel's shift
    };
    for (const Case c : {Case{0, 16}, Case{120, 8}, Case{240, 0}, Case{355, 16}}) {
        SCOPED_TRACE(c.degrees);
        const double a = c.degrees * std::numbers::pi / 180;
        const std::uint32_t px =
            canvas.pixel(static_cast<int>(50 + 40 * std::cos(a)), static_cast<int>(50 + 40 * std::sin(a)));
        EXPECT_GT(channel(px, 24), 200) << "on the ring";
        for (const int other : {16, 8, 0}) {
            if (other != c.dominant) { EXPECT_GT(channel(px, c.dominant), channel(px, other) + 100); }
        }
    }
    EXPECT_EQ(canvas.pixel(50, 50), 0u) << "the ring only";
    EXPECT_EQ(canvas.pixel(50, 2), 0u);

    const Color one[] = {0xFFFF0000};
    Canvas untouched(20, 20);
    Painter q(untouched);
    strokeSweepCircle(q, {10, 10}, 6, 2, one);
    EXPECT_EQ(untouched.pixel(16, 10), 0u) << "fewer than two colours draw nothing";
}

TEST(PainterSteps, AnAddedImageSumsOntoTheCanvas) {
    Canvas canvas(4, 4);
    Painter p(canvas);
    p.fillRect({0, 0, 4, 4}, 0xFF402010);
    const std::vector<std::uint8_t> bgra = {0x10, 0x20, 0xF0, 0xFF};  // one opaque pixel, BGRA
    const Image image = Image::fromPixels(bgra, 1, 1, 4);
    addImage(p, image, {0, 0, 4, 4});
    const std::uint32_t px = canvas.pixel(1, 1);
    EXPECT_EQ(channel(px, 16), 0xFF) << "0x40 + 0xF0, clamped";
    EXPECT_EQ(channel(px, 8), 0x40);
    EXPECT_EQ(channel(px, 0), 0x20);
}

}  // namespace
}  // namespace oxle::ui
