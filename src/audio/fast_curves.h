// Base-2 logarithm and power for the dynamics processors' gain computers:
// plain arithmetic on the bits of a double (no table, no branch), so that a
// loop over a block of frames runs in vector registers. Their error against
// std::log2 and std::exp2 is below 1e-12 (absolute for the logarithm,
// relative for the power) over the ranges each states.
// Thread rule: pure functions.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace oxle::audio {

// log2(x) for normal positive x (1e-300 .. 1e300). x is split into 2^e times
// m in [sqrt(1/2), sqrt(2)); log(m) = 2 atanh(s) with s = (m - 1) / (m + 1),
// |s| <= 0.172, summed to s^13.
inline double fastLog2(double x) {
    constexpr std::int64_t kSqrtHalfBits = 0x3FE6A09E667F3BCD;
    // 1.5 x 2^52: an integer added to its bits reads back as that integer.
    constexpr double kIntMagic = 6755399441055744.0;
    constexpr double kLog2E = 1.4426950408889634;
    const auto bits = std::bit_cast<std::int64_t>(x);
    const std::int64_t e = (bits - kSqrtHalfBits) >> 52;
    const double m = std::bit_cast<double>(bits - (e << 52));
    const double exponent = std::bit_cast<double>(std::bit_cast<std::int64_t>(kIntMagic) + e) - kIntMagic;
    const double s = (m - 1) / (m + 1);
    const double s2 = s * s;
    const double series =
        1 + s2 * (1.0 / 3 + s2 * (1.0 / 5 + s2 * (1.0 / 7 + s2 * (1.0 / 9 + s2 * (1.0 / 11 + s2 * (1.0 / 13))))));
    return exponent + 2 * kLog2E * s * series;
}

// 2^x, with x held within -1000..1000 (so the result is never 0 or infinite;
// NaN gives 2^-1000). x = n + r with n whole and |r| <= 1/2; 2^r = e^(r ln 2)
// summed to the 12th power.
inline double fastExp2(double x) {
    constexpr double kIntMagic = 6755399441055744.0;
    constexpr double kLn2 = 0.6931471805599453;
    constexpr double kLimit = 1000;
    x = x > -kLimit ? x : -kLimit;  // NaN too
    x = x < kLimit ? x : kLimit;
    const double rounded = x + kIntMagic;
    const std::int64_t n = std::bit_cast<std::int64_t>(rounded) - std::bit_cast<std::int64_t>(kIntMagic);
    const double y = (x - (rounded - kIntMagic)) * kLn2;
    // 1/12! .. 1/0!, for Horner's rule from the highest power down.
    constexpr std::array<double, 13> kTerms{
        1.0 / 479001600, 1.0 / 39916800, 1.0 / 3628800, 1.0 / 362880, 1.0 / 40320, 1.0 / 5040, 1.0 / 720,
        1.0 / 120,       1.0 / 24,       1.0 / 6,       1.0 / 2,      1.0,         1.0};
    double p = kTerms[0];
    for (std::size_t k = 1; k < kTerms.size(); ++k) p = p * y + kTerms[k];
    return p * std::bit_cast<double>((n + 1023) << 52);
}

}  // namespace oxle::audio
