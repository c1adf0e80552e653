// The EQ (low cut, low shelf, mid bell, high shelf, high cut) and the
// single-type filter, both built of state-variable sections.
#include <algorithm>
#include <array>
#include <cmath>

#include "audio/builtin_processors.h"
#include "audio/sound_params.h"
#include "audio/svf.h"

namespace oxle::audio {
namespace {

// A Q of 1/sqrt(2) gives a second-order section the Butterworth response, flat up to the cutoff
// with no resonant peak.
constexpr double kButterworthQ = 0.7071;
// Both ends bound every EQ section. The upper one is 0.49 of the 48000 Hz at which the mixer runs
// the processors, so it stays under the Nyquist limit of 24000 Hz.
constexpr double kMinSectionFreq = 10.0;
constexpr double kMaxSectionFreq = 23520.0;

// Clamping first keeps the argument of the logarithm positive. Smoothing the logarithm moves the
// pitch in equal ratios: halfway between 100 Hz and 400 Hz is 200 Hz, not 250.
double logFreq(double hz, double lo, double hi) { return std::log(std::clamp(hz, lo, hi)); }

// The five sections run in series in a fixed slot order, and samples are interleaved stereo.
// Frequencies and gains glide from frame to frame, while the switches and the bell's Q take their
// new value at the start of a block.
class Eq final : public SoundProcessor {
public:
    // Clearing started_ makes the next block begin at its targets instead of gliding from old
    // settings, so freq_ and gain_ need no clearing here. Zeroed section states drop the ringing
    // of earlier sound.
    void reset() override {
        started_ = false;
        fresh_ = false;
        for (auto& section : state_) section = {};
    }

    void process(float* samples, std::int64_t frames, std::span<const float> params) override {
        const bool lowCut = eq::kLowCut(params) > 0.5;
        const bool highCut = eq::kHighCut(params) > 0.5;
        const std::array<double, kSections> freqTarget{
            logFreq(eq::kLowCutFreq(params), kMinSectionFreq, kMaxSectionFreq),
            logFreq(eq::kLowFreq(params), kMinSectionFreq, kMaxSectionFreq),
            logFreq(eq::kMidFreq(params), kMinSectionFreq, kMaxSectionFreq),
            logFreq(eq::kHighFreq(params), kMinSectionFreq, kMaxSectionFreq),
            logFreq(eq::kHighCutFreq(params), kMinSectionFreq, kMaxSectionFreq)};
        const std::array<double, 3> gainTarget{eq::kLowGain(params), eq::kMidGain(params), eq::kHighGain(params)};
        const double midQ = std::clamp(eq::kMidQ(params), 0.1, 18.0);
        if (!started_) {
            freq_ = freqTarget;
            gain_ = gainTarget;
            started_ = true;
        }
        constexpr double kGainFloor = 0.0001;
        for (std::int64_t i = 0; i < frames; ++i) {
            // Smoothing runs on every frame even though coefficients follow only at intervals, so
            // the speed of a glide does not depend on kCoefficientInterval.
            for (int s = 0; s < kSections; ++s) smoothToward(freq_[s], freqTarget[s]);
            for (int s = 0; s < 3; ++s) smoothToward(gain_[s], gainTarget[s]);
            // Unchanged smoothed values give the same coefficients; skip the work.
            if (i % kCoefficientInterval == 0 &&
                !(fresh_ && freq_ == usedFreq_ && gain_ == usedGain_ && midQ == usedQ_)) {
                // The index i restarts at 0 in each call, so a block checks its settings at its
                // first frame. All inputs of the coefficients must be in this snapshot, or a
                // change to one left out would go unheard.
                fresh_ = true;
                usedFreq_ = freq_;
                usedGain_ = gain_;
                usedQ_ = midQ;
                coef_[0] = svfCoefficients(SectionKind::HighPass, std::exp(freq_[0]), kButterworthQ);
                // The gains skip the two cuts, so section s takes gain_[s - 1]. The exponential
                // turns the smoothed logarithm back into Hz.
                coef_[1] = svfCoefficients(SectionKind::LowShelf, std::exp(freq_[1]), kButterworthQ, gain_[0]);
                coef_[2] = svfCoefficients(SectionKind::Bell, std::exp(freq_[2]), midQ, gain_[1]);
                coef_[3] = svfCoefficients(SectionKind::HighShelf, std::exp(freq_[3]), kButterworthQ, gain_[2]);
                coef_[4] = svfCoefficients(SectionKind::LowPass, std::exp(freq_[4]), kButterworthQ);
            }
            // A shelf or bell at 0 dB changes nothing and is bypassed. The test uses the smoothed
            // gain, so a section whose target drops to 0 keeps working until its glide gets there.
            const std::array<bool, kSections> on{lowCut, std::abs(gain_[0]) > kGainFloor,
                                                 std::abs(gain_[1]) > kGainFloor, std::abs(gain_[2]) > kGainFloor,
                                                 highCut};
            // Both channels share the coefficients but need their own state, or the left signal
            // would leak into the right.
            for (int ch = 0; ch < 2; ++ch) {
                float& sample = samples[2 * i + ch];
                double x = cleanSample(sample);
                for (int s = 0; s < kSections; ++s)
                    if (on[s]) x = svfTick(coef_[s], state_[s][ch], x);
                sample = static_cast<float>(x);
            }
        }
    }

private:
    static constexpr int kSections = 5;
    bool started_ = false;
    std::array<double, kSections> freq_{};  // natural logarithms of Hz
    std::array<double, 3> gain_{};          // dB of the low shelf, the bell, the high shelf
    bool fresh_ = false;                    // coef_ was made from usedFreq_, usedGain_ and usedQ_
    std::array<double, kSections> usedFreq_{};
    std::array<double, 3> usedGain_{};
    double usedQ_ = 0;
    std::array<SvfCoefficients, kSections> coef_{};
    std::array<std::array<SvfState, 2>, kSections> state_{};
};

// One resonant section, or two in series for the steep slope, blended with the dry signal. It uses
// the same smoothing and snapshot scheme as Eq.
class Filter final : public SoundProcessor {
public:
    void reset() override {
        started_ = false;
        fresh_ = false;
        for (auto& section : state_) section = {};
    }

    void process(float* samples, std::int64_t frames, std::span<const float> params) override {
        static constexpr std::array<SectionKind, 4> kKinds{SectionKind::LowPass, SectionKind::HighPass,
                                                           SectionKind::BandPass, SectionKind::Notch};
        // Rounding and clamping come before the conversion, so a finite value outside the menu
        // still picks a valid kind: 1.4 gives HighPass and 7 gives Notch.
        const auto type = static_cast<std::size_t>(std::clamp(std::round(filter::kType(params)), 0.0, 3.0));
        const SectionKind kind = kKinds[type];
        const double freqTarget = logFreq(filter::kFreq(params), 20, 20000);
        const double qTarget = std::clamp(filter::kResonance(params), 0.3, 20.0);
        const bool steep = filter::kSlope(params) > 0.5;
        const double mix = std::clamp(filter::kMix(params), 0.0, 100.0) / 100.0;
        if (!started_) {
            freq_ = freqTarget;
            q_ = qTarget;
            started_ = true;
        }
        constexpr double kMinQ = 0.05;
        for (std::int64_t i = 0; i < frames; ++i) {
            smoothToward(freq_, freqTarget);
            smoothToward(q_, qTarget);
            // The kind is not smoothed, so it is compared as well; a new menu choice takes effect
            // at the first frame of the block.
            if (i % kCoefficientInterval == 0 && !(fresh_ && freq_ == usedFreq_ && q_ == usedQ_ && kind == usedKind_)) {
                fresh_ = true;
                usedFreq_ = freq_;
                usedQ_ = q_;
                usedKind_ = kind;
                const double hz = std::exp(freq_);
                coef_[0] = svfCoefficients(kind, hz, std::max(q_, kMinQ));
                // Only the first section carries the user's resonance, so the steep slope does not
                // apply that peak twice. This one is computed even when the slope is gentle, which
                // is why steep needs no place in the comparison above.
                coef_[1] = svfCoefficients(kind, hz, kButterworthQ);
            }
            for (int ch = 0; ch < 2; ++ch) {
                float& sample = samples[2 * i + ch];
                const double x = cleanSample(sample);
                double y = svfTick(coef_[0], state_[0][ch], x);
                if (steep) y = svfTick(coef_[1], state_[1][ch], y);
                // Crossfade from dry to filtered: with a mix of 25 %, x = 0.8 and y = 0.4 give 0.8
                // + 0.25 * (0.4 - 0.8) = 0.7.
                sample = static_cast<float>(x + mix * (y - x));
            }
        }
    }

private:
    bool started_ = false;
    double freq_ = 0;  // natural logarithm of Hz
    double q_ = 0;
    bool fresh_ = false;  // coef_ was made from usedFreq_, usedQ_ and usedKind_
    double usedFreq_ = 0, usedQ_ = 0;
    SectionKind usedKind_ = SectionKind::LowPass;
    std::array<SvfCoefficients, 2> coef_{};
    std::array<std::array<SvfState, 2>, 2> state_{};
};

}  // namespace

std::unique_ptr<SoundProcessor> makeEq() { return std::make_unique<Eq>(); }
std::unique_ptr<SoundProcessor> makeFilter() { return std::make_unique<Filter>(); }

}  // namespace oxle::audio
