// The compressor (gain change in dB following the level with attack and
// release) and the look-ahead limiter (240 frames of delay, a sliding minimum
// of the gains each frame needs, averaged over 240 frames).
#include <algorithm>
#include <array>
#include <cmath>

#include "audio/builtin_processors.h"
#include "audio/fast_curves.h"
#include "audio/sound_params.h"
#include "audio/svf.h"

namespace oxle::audio {
namespace {

// A huge input gain times silence must not turn into NaN.
double finiteOrSilence(double x) { return std::isfinite(x) ? x : 0.0; }
constexpr double kLn10 = 2.302585092994046;
constexpr double kLn2 = 0.6931471805599453;
double dbToGain(double db) { return std::exp(db * (kLn10 / 20.0)); }
// The per-frame factor of a one-pole follower with the given time in ms.
double followerCoefficient(double ms) { return std::exp(-1.0 / (ms * 0.001 * kSampleRate)); }

class Compressor final : public SoundProcessor {
public:
    explicit Compressor(bool plain) : plain_(plain) {}

    void reset() override { change_ = 0; }

    void process(float* samples, std::int64_t frames, std::span<const float> params) override {
        const Settings set{compressor::kThreshold(params),
                           std::max(compressor::kRatio(params), 1.0),
                           followerCoefficient(std::max(compressor::kAttack(params), 0.05)),
                           followerCoefficient(std::max(compressor::kRelease(params), 1.0)),
                           std::max(compressor::kKnee(params), 0.0),
                           compressor::kMakeup(params),
                           std::clamp(compressor::kMix(params), 0.0, 100.0) / 100.0};
        if (plain_) {
            processPlain(samples, frames, set);
            return;
        }
        forEachChunk(samples, frames, kChunk, [&](float* chunk, int n) { processChunk(chunk, n, set); });
    }

private:
    static constexpr double kSilence = 1e-9;
    static constexpr int kChunk = 256;

    struct Settings {
        double threshold, ratio, attack, release, knee, makeup, mix;
    };

    // One frame at a time with the exact logarithm and power: the reference
    // the block loop answers to within its curves' error.
    void processPlain(float* samples, std::int64_t frames, const Settings& set) {
        for (std::int64_t i = 0; i < frames; ++i) {
            const double left = cleanSample(samples[2 * i]);
            const double right = cleanSample(samples[2 * i + 1]);
            const double level =
                (20.0 / kLn10) * std::log(std::max(std::max(std::abs(left), std::abs(right)), kSilence));
            const double d = level - set.threshold;
            double target = level;
            if (2 * d > set.knee) target = set.threshold + d / set.ratio;
            else if (set.knee > 0 && 2 * std::abs(d) <= set.knee)
                target = level + (1.0 / set.ratio - 1.0) * (d + set.knee / 2) * (d + set.knee / 2) / (2 * set.knee);
            const double wanted = std::min(target - level, 0.0);
            const double coefficient = wanted < change_ ? set.attack : set.release;
            change_ = coefficient * change_ + (1 - coefficient) * wanted;
            const double gain = dbToGain(set.makeup + change_);
            samples[2 * i] = static_cast<float>(left + (left * gain - left) * set.mix);
            samples[2 * i + 1] = static_cast<float>(right + (right * gain - right) * set.mix);
        }
    }

    // The same curve stage by stage over up to kChunk frames: the gain each
    // frame wants (no branch, base-2 curves), the follower (the one serial
    // step), then the gains applied.
    void processChunk(float* samples, int frames, const Settings& set) {
        constexpr double kDbPerOctave = 20 / (kLn10 / kLn2);
        const double slope = 1.0 / set.ratio - 1.0;
        const double halfKnee = set.knee / 2;
        const double bend = set.knee > 0 ? slope / (2 * set.knee) : 0.0;
        for (int i = 0; i < frames; ++i) {
            const double left = cleanSample(samples[2 * i]);
            const double right = cleanSample(samples[2 * i + 1]);
            const double peak = std::max(std::max(std::abs(left), std::abs(right)), kSilence);
            const double d = kDbPerOctave * fastLog2(peak) - set.threshold;
            const double above = d + halfKnee;
            const double change = 2 * d > set.knee              ? slope * d
                                  : 2 * std::abs(d) <= set.knee ? bend * above * above
                                                                : 0.0;
            wanted_[i] = std::min(change, 0.0);
        }
        double change = change_;
        for (int i = 0; i < frames; ++i) {
            const double wanted = wanted_[i];
            const double coefficient = wanted < change ? set.attack : set.release;
            change = coefficient * change + (1 - coefficient) * wanted;
            wanted_[i] = change;
        }
        change_ = change;
        constexpr double kOctavesPerDb = (kLn10 / kLn2) / 20;
        for (int i = 0; i < frames; ++i) {
            const double gain = fastExp2((set.makeup + wanted_[i]) * kOctavesPerDb);
            for (int c = 0; c < 2; ++c) {
                const double x = cleanSample(samples[2 * i + c]);
                samples[2 * i + c] = static_cast<float>(x + (x * gain - x) * set.mix);
            }
        }
    }

    bool plain_;
    double change_ = 0;                    // gain change in dB
    std::array<double, kChunk> wanted_{};  // the block loop's gain changes, one a frame
};

constexpr std::int64_t kLookAhead = 240;
constexpr std::size_t kDelayFrames = kLookAhead + 1;
constexpr std::size_t kAverageFrames = kLookAhead;

// The smallest of the last kDelayFrames values pushed, kept as a queue of
// candidates in rising order (each later and larger than the one before), so
// a push and a look-up cost a constant amount on average.
class WindowMinimum {
public:
    void reset(float fill) {
        head_ = 0;
        size_ = 1;
        count_ = 0;
        value_[0] = fill;
        age_[0] = -1;
    }
    float push(float v) {
        while (size_ > 0 && value_[at(size_ - 1)] >= v) --size_;
        value_[at(size_)] = v;
        age_[at(size_)] = count_;
        ++size_;
        if (age_[head_] <= count_ - static_cast<std::int64_t>(kDelayFrames)) {
            head_ = (head_ + 1) % kSlots;
            --size_;
        }
        ++count_;
        return value_[head_];
    }

private:
    static constexpr std::size_t kSlots = kDelayFrames + 1;
    std::size_t at(std::size_t i) const { return (head_ + i) % kSlots; }
    std::array<float, kSlots> value_{};
    std::array<std::int64_t, kSlots> age_{};
    std::size_t head_ = 0, size_ = 0;
    std::int64_t count_ = 0;
};

class Limiter final : public SoundProcessor {
public:
    Limiter() { reset(); }

    void reset() override {
        delay_.fill(0);
        needed_.reset(1);
        averaged_.fill(1);
        sum_ = static_cast<double>(kAverageFrames);
        gain_ = 1;
        delayPos_ = 0;
        averagePos_ = 0;
    }

    std::int64_t latency() const override { return kLookAhead; }

    void process(float* samples, std::int64_t frames, std::span<const float> params) override {
        const double input = dbToGain(limiter::kInput(params));
        const double ceiling = dbToGain(std::min(limiter::kCeiling(params), 0.0));
        const double r = followerCoefficient(std::max(limiter::kRelease(params), 1.0));
        for (std::int64_t i = 0; i < frames; ++i) {
            const double left = finiteOrSilence(cleanSample(samples[2 * i]) * input);
            const double right = finiteOrSilence(cleanSample(samples[2 * i + 1]) * input);
            const double peak = std::max(std::abs(left), std::abs(right));
            delay_[2 * delayPos_] = static_cast<float>(left);
            delay_[2 * delayPos_ + 1] = static_cast<float>(right);
            const float m = needed_.push(peak > ceiling ? static_cast<float>(ceiling / peak) : 1.0f);

            sum_ += m - averaged_[averagePos_];
            averaged_[averagePos_] = m;
            const double average = sum_ / static_cast<double>(kAverageFrames);

            gain_ = average < gain_ ? average : r * gain_ + (1 - r) * average;

            delayPos_ = (delayPos_ + 1) % kDelayFrames;
            samples[2 * i] = static_cast<float>(std::clamp(delay_[2 * delayPos_] * gain_, -ceiling, ceiling));
            samples[2 * i + 1] = static_cast<float>(std::clamp(delay_[2 * delayPos_ + 1] * gain_, -ceiling, ceiling));
            averagePos_ = (averagePos_ + 1) % kAverageFrames;
        }
    }

private:
    std::array<float, 2 * kDelayFrames> delay_{};
    WindowMinimum needed_;  // over the ring of the gains each frame needs
    std::array<float, kAverageFrames> averaged_{};
    double sum_ = 0;
    double gain_ = 1;
    std::size_t delayPos_ = 0;
    std::size_t averagePos_ = 0;
};

}  // namespace

std::unique_ptr<SoundProcessor> makeCompressor() { return std::make_unique<Compressor>(false); }
std::unique_ptr<SoundProcessor> makeCompressorReference() { return std::make_unique<Compressor>(true); }
std::unique_ptr<SoundProcessor> makeLimiter() { return std::make_unique<Limiter>(); }

}  // namespace oxle::audio
