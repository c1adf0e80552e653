// Synthesised test sounds (interleaved stereo at 48,000 Hz) and measurements
// of what comes out of a processor.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace oxle::audio::test {

constexpr double kRate = 48000.0;

// A sine of `hz` on both channels.
inline std::vector<float> sine(double hz, std::int64_t frames, double amplitude = 0.5) {
    std::vector<float> s(static_cast<std::size_t>(2 * frames));
    for (std::int64_t n = 0; n < frames; ++n)
        s[2 * n] = s[2 * n + 1] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * n / kRate));
    return s;
}

// Uniform noise in -amplitude..amplitude, different on the two channels.
inline std::vector<float> noise(std::int64_t frames, double amplitude = 0.5, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(static_cast<float>(-amplitude), static_cast<float>(amplitude));
    std::vector<float> s(static_cast<std::size_t>(2 * frames));
    for (auto& v : s) v = d(rng);
    return s;
}

// The amplitude of the `hz` component of channel `ch` over frames [from, end).
inline double amplitudeAt(const std::vector<float>& s, double hz, std::int64_t from, int ch = 0) {
    const auto end = static_cast<std::int64_t>(s.size() / 2);
    double a = 0, b = 0;
    for (std::int64_t n = from; n < end; ++n) {
        const double w = 2 * std::numbers::pi * hz * n / kRate;
        a += s[2 * n + ch] * std::sin(w);
        b += s[2 * n + ch] * std::cos(w);
    }
    const double count = static_cast<double>(end - from);
    return 2 * std::sqrt(a * a + b * b) / count;
}

inline double toDb(double gain) { return 20 * std::log10(gain); }

}  // namespace oxle::audio::test
