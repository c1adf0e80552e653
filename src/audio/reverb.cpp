// The reverb: a mono feed through a pre-delay into eight early reflections
// and four all-passes, then a 16-line feedback delay network with a
// Householder matrix, damping and slow modulation, a low and a high cut per
// output side, width and dry/wet mix.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/builtin_processors.h"
#include "audio/sound_params.h"
#include "audio/svf.h"

namespace oxle::audio {
namespace {

constexpr int kLines = 16;
constexpr std::array<int, kLines> kLineLength{1399, 1601, 1811, 1999, 2203, 2399, 2591, 2797,
                                              3001, 3203, 3389, 3593, 3797, 3989, 4201, 4273};
constexpr std::array<double, kLines> kInputSign{+0.5, -0.5, +0.5, -0.5, +0.5, -0.5, +0.5, -0.5,
                                                -0.5, +0.5, -0.5, +0.5, -0.5, +0.5, -0.5, +0.5};
constexpr std::array<double, kLines> kOutputSign{+1, +1, -1, -1, +1, -1, +1, -1, -1, +1, +1, -1, -1, +1, -1, +1};
constexpr int kLineMargin = 66;

constexpr int kAllPasses = 4;
constexpr std::array<int, kAllPasses> kAllPassLength{211, 347, 563, 787};
constexpr std::array<int, kAllPasses> kAllPassCapacity{322, 526, 850, 1186};
constexpr double kAllPassGain = 0.62;
constexpr double kAllPassMaxScale = 1.5;

constexpr int kTaps = 8;
struct Tap {
    double seconds;
    double gain;
};
// Alternating left and right, starting left.
constexpr std::array<Tap, kTaps> kEarlyTaps{{{0.0071, 0.55},
                                             {0.0113, -0.45},
                                             {0.0187, 0.40},
                                             {0.0241, -0.36},
                                             {0.0337, 0.30},
                                             {0.0419, -0.26},
                                             {0.0563, 0.21},
                                             {0.0721, -0.17}}};

constexpr int kPreDelayCapacity = 24006;
constexpr int kEarlyCapacity = 11526;
constexpr double kSizeSmoothing = 0.0005;
constexpr double kModulationHz = 0.31;
constexpr double kModulationDepth = 6.0;
constexpr double kModulationSpread = 0.83;

// A ring of floats written at `pos`; reads lie `delay` frames behind a
// position, linearly interpolated.
struct Ring {
    std::vector<float> data;
    std::size_t pos = 0;

    explicit Ring(std::size_t capacity = 1) : data(capacity, 0.0f) {}
    void clear() {
        std::fill(data.begin(), data.end(), 0.0f);
        pos = 0;
    }
    void write(double v) {
        data[pos] = static_cast<float>(v);
        if (++pos == data.size()) pos = 0;
    }
    double behind(double delay) const {
        const double cap = static_cast<double>(data.size());
        double p = static_cast<double>(pos) - delay;
        if (p < 0) p += cap;
        auto i = static_cast<std::size_t>(p);
        const double f = p - static_cast<double>(i);
        if (i >= data.size()) i -= data.size();
        const std::size_t j = i + 1 == data.size() ? 0 : i + 1;
        return data[i] * (1 - f) + data[j] * f;
    }
};

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
struct BiquadState {
    double z1 = 0, z2 = 0;
};

double biquadTick(const Biquad& c, BiquadState& s, double x) {
    const double y = c.b0 * x + s.z1;
    s.z1 = c.b1 * x - c.a1 * y + s.z2;
    s.z2 = c.b2 * x - c.a2 * y;
    return y;
}

Biquad cutFilter(double hz, bool highPass) {
    constexpr double kMinHz = 10, kMaxHz = 21600, kAlphaDivisor = 1.414;
    const double w0 = 2 * std::numbers::pi * std::clamp(hz, kMinHz, kMaxHz) / kSampleRate;
    const double cosW = std::cos(w0);
    const double alpha = std::sin(w0) / kAlphaDivisor;
    const double a0 = 1 + alpha;
    Biquad c;
    if (highPass) {
        c.b0 = c.b2 = (1 + cosW) / 2 / a0;
        c.b1 = -(1 + cosW) / a0;
    } else {
        c.b0 = c.b2 = (1 - cosW) / 2 / a0;
        c.b1 = (1 - cosW) / a0;
    }
    c.a1 = -2 * cosW / a0;
    c.a2 = (1 - alpha) / a0;
    return c;
}

class Reverb final : public SoundProcessor {
public:
    Reverb() : preDelay_(kPreDelayCapacity), early_(kEarlyCapacity) {
        for (int i = 0; i < kLines; ++i) lines_[i] = Ring(static_cast<std::size_t>(2 * kLineLength[i] + kLineMargin));
        for (int i = 0; i < kAllPasses; ++i) allPasses_[i] = Ring(static_cast<std::size_t>(kAllPassCapacity[i]));
        for (int i = 0; i < kLines; ++i) {
            spreadSin_[i] = std::sin(kModulationSpread * i);
            spreadCos_[i] = std::cos(kModulationSpread * i);
        }
    }

    void reset() override {
        preDelay_.clear();
        early_.clear();
        for (auto& l : lines_) l.clear();
        for (auto& a : allPasses_) a.clear();
        damp_.fill(0);
        lowCutState_ = {};
        highCutState_ = {};
        phase_ = 0;
        size_ = -1;
    }

    void process(float* samples, std::int64_t frames, std::span<const float> params) override {
        const double sizeTarget = std::clamp(reverb::kSize(params), 0.0, 100.0) / 100 * 1.65 + 0.35;
        const double decay = std::clamp(reverb::kDecay(params), 0.1, 20.0);
        const double preDelay = std::clamp(reverb::kPreDelay(params), 0.0, 500.0) / 1000 * kSampleRate;
        const double damping = 1 - std::clamp(reverb::kDamping(params), 0.0, 100.0) / 100 * 0.85;
        const Biquad lowCut = cutFilter(reverb::kLowCut(params), true);
        const Biquad highCut = cutFilter(reverb::kHighCut(params), false);
        const double width = std::clamp(reverb::kWidth(params), 0.0, 100.0) / 100;
        const double wet = std::clamp(reverb::kMix(params), 0.0, 100.0) / 100;
        if (size_ < 0) size_ = sizeTarget;
        std::array<double, kLines> lineGain;
        for (int i = 0; i < kLines; ++i)
            lineGain[i] = std::pow(10.0, -3 * kLineLength[i] * size_ / (decay * kSampleRate));
        constexpr double kPhaseStep = 2 * std::numbers::pi * kModulationHz / kSampleRate;
        constexpr double kTwoPi = 2 * std::numbers::pi;

        for (std::int64_t n = 0; n < frames; ++n) {
            const double dryL = cleanSample(samples[2 * n]);
            const double dryR = cleanSample(samples[2 * n + 1]);
            preDelay_.write((dryL + dryR) / 2);
            const double fed = preDelay >= 1 ? preDelay_.behind(preDelay) : (dryL + dryR) / 2;
            early_.write(fed);
            size_ += (sizeTarget - size_) * kSizeSmoothing;

            std::array<double, 2> earlySide{0, 0};
            for (int t = 0; t < kTaps; ++t)
                earlySide[t % 2] +=
                    kEarlyTaps[t].gain * early_.behind(std::max(size_ * kEarlyTaps[t].seconds * kSampleRate, 1.0));

            double diffused = fed;
            const double allPassScale = std::min(size_, kAllPassMaxScale);
            for (int a = 0; a < kAllPasses; ++a) {
                Ring& ring = allPasses_[a];
                const double d = ring.behind(std::max(allPassScale * kAllPassLength[a], 1.0));
                const double w = diffused + kAllPassGain * d;
                ring.write(w);
                diffused = d - kAllPassGain * w;
            }

            phase_ += kPhaseStep;
            if (phase_ >= kTwoPi) phase_ -= kTwoPi;
            // sin(phase + spread i) from one sine and cosine of the phase.
            const double sinPhase = std::sin(phase_), cosPhase = std::cos(phase_);
            std::array<double, kLines> y;
            double sum = 0;
            for (int i = 0; i < kLines; ++i) {
                const double offset =
                    i % 2 == 0 ? kModulationDepth * (sinPhase * spreadCos_[i] + cosPhase * spreadSin_[i]) : 0.0;
                const double read = lines_[i].behind(std::max(size_ * kLineLength[i] + offset, 2.0));
                damp_[i] += damping * (lineGain[i] * read - damp_[i]);
                y[i] = damp_[i];
                sum += y[i];
            }
            const double s = sum * 0.125;
            std::array<double, 2> late{0, 0};
            for (int i = 0; i < kLines; ++i) {
                lines_[i].write(y[i] - s + diffused * kInputSign[i]);
                late[i % 2] += y[i] * kOutputSign[i];
            }

            std::array<double, 2> side;
            for (int c = 0; c < 2; ++c) {
                const double v = 0.6 * earlySide[c] + 0.25 * late[c];
                side[c] = biquadTick(highCut, highCutState_[c], biquadTick(lowCut, lowCutState_[c], v));
            }
            const double mid = (side[0] + side[1]) / 2;
            const double diff = (side[0] - side[1]) / 2 * width;
            samples[2 * n] = static_cast<float>((1 - wet) * dryL + wet * (mid + diff));
            samples[2 * n + 1] = static_cast<float>((1 - wet) * dryR + wet * (mid - diff));
        }
    }

private:
    Ring preDelay_;
    Ring early_;
    std::array<Ring, kLines> lines_;
    std::array<Ring, kAllPasses> allPasses_;
    std::array<double, kLines> damp_{};
    std::array<double, kLines> spreadSin_{}, spreadCos_{};  // of each line's modulation phase offset
    std::array<BiquadState, 2> lowCutState_{};
    std::array<BiquadState, 2> highCutState_{};
    double phase_ = 0;
    double size_ = -1;  // the running size factor; below 0 it restarts at its target
};

}  // namespace

std::unique_ptr<SoundProcessor> makeReverb() { return std::make_unique<Reverb>(); }

}  // namespace oxle::audio
