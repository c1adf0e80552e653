#include "audio/fast_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oxle::audio {
namespace {

// Over the whole range a gain computer meets, on a dense logarithmic sweep
// and at the splits of the mantissa (powers of two, square roots of two).
TEST(FastCurves, LogarithmWithinItsBound) {
    double worst = 0;
    for (double x = 1e-12; x < 1e12; x *= 1.0007) worst = std::max(worst, std::abs(fastLog2(x) - std::log2(x)));
    for (int e = -60; e <= 60; ++e)
        for (const double m : {1.0, std::sqrt(0.5), std::sqrt(2.0), std::nextafter(std::sqrt(2.0), 2.0), 1.999999})
            worst = std::max(worst, std::abs(fastLog2(std::ldexp(m, e)) - std::log2(std::ldexp(m, e))));
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(fastLog2(1.0), 0.0);
    EXPECT_EQ(fastLog2(0.25), -2.0);
}

TEST(FastCurves, PowerWithinItsBoundAndHeldInRange) {
    double worst = 0;
    for (double x = -1000; x <= 1000; x += 0.0173) worst = std::max(worst, std::abs(fastExp2(x) / std::exp2(x) - 1));
    for (const double x : {-0.5, 0.5, -1.5, 1.5, 0.0, 1e-300})
        worst = std::max(worst, std::abs(fastExp2(x) / std::exp2(x) - 1));
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(fastExp2(0), 1.0);
    EXPECT_EQ(fastExp2(5000), std::exp2(1000.0));
    EXPECT_EQ(fastExp2(-std::numeric_limits<double>::infinity()), std::exp2(-1000.0));
    EXPECT_EQ(fastExp2(std::numeric_limits<double>::quiet_NaN()), std::exp2(-1000.0));
}

}  // namespace
}  // namespace oxle::audio
