/*
 * Turns a filter kind, frequency, quality and gain into the constants svfTick runs on. The kind
 * sets the output mix and may adjust g and k, from which the integrator terms are then derived.
 */
#include "audio/svf.h"

#include <algorithm>
#include <numbers>

namespace oxle::audio {

SvfCoefficients svfCoefficients(SectionKind kind, double freq, double q, double gainDb) {
    constexpr double kMinFreq = 10.0;
    constexpr double kMaxFreq = 23520.0;
    constexpr double kShelfQ = 0.7071;
    const double f = std::clamp(freq, kMinFreq, kMaxFreq);
    // The upper clamp keeps the angle at 0.49 pi or less, short of the tangent's pole at half pi.
    const double tanW = std::tan(std::numbers::pi * f / kSampleRate);
    // Square root of the linear gain: 12 dB gives about 1.995, and a * a about 3.98.
    const double a = std::pow(10.0, gainDb / 40.0);
    SvfCoefficients c;
    c.g = tanW;
    c.k = 1.0 / q;
    switch (kind) {
        case SectionKind::LowPass: c.m0 = 0, c.m1 = 0, c.m2 = 1; break;
        case SectionKind::HighPass: c.m0 = 1, c.m1 = -c.k, c.m2 = -1; break;
        case SectionKind::BandPass: c.m0 = 0, c.m1 = c.k, c.m2 = 0; break;
        case SectionKind::Notch: c.m0 = 1, c.m1 = -c.k, c.m2 = 0; break;
        case SectionKind::Bell:
            c.k = 1.0 / (q * a);
            c.m0 = 1, c.m1 = c.k * (a * a - 1), c.m2 = 0;
            break;
        case SectionKind::LowShelf:
            c.g = tanW / std::sqrt(a);
            c.k = 1.0 / kShelfQ;
            c.m0 = 1, c.m1 = c.k * (a - 1), c.m2 = a * a - 1;
            break;
        case SectionKind::HighShelf:
            c.g = tanW * std::sqrt(a);
            c.k = 1.0 / kShelfQ;
            c.m0 = a * a, c.m1 = c.k * (1 - a) * a, c.m2 = 1 - a * a;
            break;
    }
    // Must follow the switch, since the bell and shelves change g or k.
    c.a1 = 1.0 / (1.0 + c.g * (c.g + c.k));
    c.a2 = c.g * c.a1;
    c.a3 = c.g * c.a2;
    return c;
}

}  // namespace oxle::audio
