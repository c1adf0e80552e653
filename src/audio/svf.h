// State-variable filter sections in the trapezoidal (zero-delay feedback)
// form, computed in doubles, as the EQ and the filter effect use them, and
// the parameter helpers the processors share.
// Thread rule: plain values and pure functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace oxle::audio {

constexpr double kSampleRate = 48000.0;

enum class SectionKind { LowPass, HighPass, BandPass, Notch, Bell, LowShelf, HighShelf };

// The coefficients of one section: a1..a3 of the integrators and the mix of
// input (m0), band (m1) and low (m2) outputs. Also the prototype's g and k,
// from which its analogue response follows.
struct SvfCoefficients {
    double g = 0, k = 2;
    double a1 = 1, a2 = 0, a3 = 0;
    double m0 = 1, m1 = 0, m2 = 0;
};

struct SvfState {
    double s1 = 0, s2 = 0;
};

// Coefficients of a section at `freq` Hz (held within 10..23,520), quality q
// (ignored by the shelves) and gain in dB (used by the bell and the shelves).
SvfCoefficients svfCoefficients(SectionKind kind, double freq, double q, double gainDb = 0);

inline double svfTick(const SvfCoefficients& c, SvfState& s, double x) {
    const double t = x - s.s2;
    const double band = c.a1 * s.s1 + c.a2 * t;
    const double low = s.s2 + c.a2 * s.s1 + c.a3 * t;
    s.s1 = 2 * band - s.s1;
    s.s2 = 2 * low - s.s2;
    return c.m0 * x + c.m1 * band + c.m2 * low;
}

// Parameter i, or the fallback when it is missing or not finite.
inline double paramOr(std::span<const float> params, std::size_t i, double fallback) {
    if (i >= params.size() || !std::isfinite(params[i])) return fallback;
    return params[i];
}

// A sample as it enters a processor: values that are not finite are silence.
// x - x is 0 exactly when x is finite; unlike std::isfinite this test needs
// no branch, so loops over a block can run in vector registers.
inline double cleanSample(float x) {
    const double d = x;
    return d - d == 0 ? d : 0.0;
}

// chunk(samples of frame at, frames from there) over a block of stereo
// frames in pieces of at most `size` frames, for loops that work stage by
// stage over a fixed scratch length.
template <typename Chunk>
void forEachChunk(float* samples, std::int64_t frames, int size, Chunk chunk) {
    for (std::int64_t at = 0; at < frames; at += size)
        chunk(samples + 2 * at, static_cast<int>(std::min<std::int64_t>(size, frames - at)));
}

// One step of parameter smoothing (2 % of the way per sample frame).
constexpr double kSmoothing = 0.02;
inline void smoothToward(double& value, double target) { value += (target - value) * kSmoothing; }

}  // namespace oxle::audio
