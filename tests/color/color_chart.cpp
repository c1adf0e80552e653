// Writes a picture of the grade to look at: a grey ramp through the S-Log3
// decode and the ACES 2.0 transform, the same through the Classic curve, a
// colour chart, and a hue sweep over fourteen stops of exposure.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "color/grade.h"

using namespace oxle::color;

namespace {

// The bands are stacked from the top as two ramps, the chart and the sweep, 2 * 50 + 160 + 240 =
// 500 rows in all. The row tests in main rely on this order.
constexpr int kWidth = 720;
constexpr int kRampHeight = 50;
constexpr int kChartHeight = 160;
constexpr int kSweepHeight = 240;
constexpr int kHeight = 2 * kRampHeight + kChartHeight + kSweepHeight;

// Scene-linear Rec.709 light as S-Log3 / S-Gamut3.Cine code values.
Rgb toSLog3(const Rgb& rec709) {
    // The primaries are changed while the light is still linear. The log curve has to come last,
    // since a matrix on code values would mix the wrong quantities.
    const Rgb camera = mul(conversion(kRec709, kSGamut3Cine, Adaptation::Cat02), rec709);
    return {encode(Curve::SLog3, camera[0]), encode(Curve::SLog3, camera[1]), encode(Curve::SLog3, camera[2])};
}

// Fully saturated hue, with h counted in turns. At h = 0 the three t values are 5, 3 and 1, giving
// (1, 0, 0). At h = 1/3 they are 1, 5 and 3, giving green.
Rgb hueColour(double h) {
    const double k[3] = {5, 3, 1};
    Rgb c{};
    for (int i = 0; i < 3; ++i) {
        const double t = std::fmod(k[i] + h * 6, 6.0);
        c[static_cast<std::size_t>(i)] = 1 - std::max(0.0, std::min({t, 4 - t, 1.0}));
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: color_chart OUT.png\n");
        return 2;
    }
    // findProfile returns null for an id it does not know, so this has to stay one of the listed
    // ids.
    const Profile& slog3 = *findProfile("slog3-sgamut3cine");
    GradeValues aces;
    GradeValues classic;
    classic.toneMapping = kToneMappingClassic;
    const Rgb chart[] = {{0.18, 0.18, 0.18}, {0.45, 0.3, 0.22},  {0.2, 0.25, 0.4},   {0.1, 0.15, 0.06},
                         {0.3, 0.3, 0.55},   {0.15, 0.5, 0.45},  {0.7, 0.3, 0.04},   {0.08, 0.1, 0.4},
                         {0.55, 0.1, 0.12},  {0.12, 0.05, 0.2},  {0.35, 0.5, 0.05},  {0.8, 0.45, 0.02},
                         {0.03, 0.03, 0.25}, {0.08, 0.3, 0.06},  {0.4, 0.03, 0.03},  {0.9, 0.7, 0.02},
                         {0.45, 0.08, 0.3},  {0.0, 0.2, 0.4},    {0.9, 0.9, 0.9},    {0.6, 0.6, 0.6},
                         {0.36, 0.36, 0.36}, {0.09, 0.09, 0.09}, {0.03, 0.03, 0.03}, {4.0, 4.0, 4.0}};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth * kHeight * 3));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Sampling at pixel centres keeps u strictly between 0 and 1.
            const double u = (x + 0.5) / kWidth;
            Rgb out{};
            if (y < 2 * kRampHeight) {
                // Light runs from 2^-8 at the left to 2^6 at the right and passes 1.0 at u = 8/14.
                const double light = std::exp2(-8.0 + 14.0 * u);
                // The codes from toSLog3 are full range, hence false for the legal-range flag.
                out = gradePixel(slog3, y < kRampHeight ? aces : classic, toSLog3({light, light, light}), false, 10);
            } else if (y < 2 * kRampHeight + kChartHeight) {
                // Whole-number division gives 4 rows of 40 pixels and 6 columns of 120, so the
                // chart has to hold 24 colours. The last pixel row gives 159 * 4 / 160 = 3.
                const int row = (y - 2 * kRampHeight) * 4 / kChartHeight;
                const int col = x * 6 / kWidth;
                out = gradePixel(slog3, aces, toSLog3(chart[row * 6 + col]), false, 10);
            } else {
                const double v = (y - 2 * kRampHeight - kChartHeight + 0.5) / kSweepHeight;
                const Rgb c = hueColour(u);
                // The sweep is brightest at the top, 6 stops up, and falls to 8 stops down. The
                // factor 0.18 below puts the strongest channel at mid grey where e is 1.
                const double e = std::exp2(6.0 - 14.0 * v);
                out = gradePixel(slog3, aces, toSLog3({c[0] * e * 0.18, c[1] * e * 0.18, c[2] * e * 0.18}), false, 10);
            }
            // The clamp comes before the rounding so that the narrowing to a byte cannot wrap. A
            // value of 0.5 becomes 127.5 and rounds to 128.
            for (std::size_t c = 0; c < 3; ++c)
                pixels[static_cast<std::size_t>((y * kWidth + x) * 3) + c] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(out[c], 0.0, 1.0) * 255.0));
        }
    }
    // The writer returns 0 on failure. Its last argument is the length of a row in bytes.
    if (stbi_write_png(argv[1], kWidth, kHeight, 3, pixels.data(), kWidth * 3) == 0) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
