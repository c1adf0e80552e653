// The parameters the built-in sound processors read. A processor receives
// its effect's values as numbers in the order of the effect's descriptor;
// each parameter is declared once here with that index, the catalogue's
// parameter id and value type, and the fallback for a missing or non-finite
// value, and the processors read only through these declarations. Tests
// compare every table with the catalogue.
//
// Thread rule: constants and pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "audio/svf.h"
#include "core/model/value.h"

namespace oxle::audio {

// One declared parameter, as the catalogue must hold it.
struct SoundParamSpec {
    std::string_view effect;
    std::size_t index = 0;  // its place among the effect's parameters
    std::string_view id;
    core::ValueType type = core::ValueType::Float;
};

// A parameter read as a number: a switch reads 0 or 1, a menu its entry.
class SoundParam {
public:
    constexpr SoundParam(std::string_view effect, std::size_t index, std::string_view id, double fallback,
                         core::ValueType type = core::ValueType::Float)
        : effect_(effect), index_(index), id_(id), fallback_(fallback), type_(type) {}
    double operator()(std::span<const float> params) const { return paramOr(params, index_, fallback_); }
    constexpr SoundParamSpec spec() const { return {effect_, index_, id_, type_}; }

private:
    std::string_view effect_;
    std::size_t index_;
    std::string_view id_;
    double fallback_;
    core::ValueType type_;
};

template <class... Params>
constexpr auto soundParamTable(const Params&... params) {
    return std::array<SoundParamSpec, sizeof...(Params)>{params.spec()...};
}

namespace eq {
constexpr std::string_view kId = "oxle.eq";
constexpr SoundParam kLowCut{kId, 0, "eq.lowCut", 0, core::ValueType::Bool};
constexpr SoundParam kLowCutFreq{kId, 1, "eq.lowCutFreq", 80};
constexpr SoundParam kLowFreq{kId, 2, "eq.lowFreq", 120};
constexpr SoundParam kLowGain{kId, 3, "eq.lowGain", 0};
constexpr SoundParam kMidFreq{kId, 4, "eq.midFreq", 1000};
constexpr SoundParam kMidGain{kId, 5, "eq.midGain", 0};
constexpr SoundParam kMidQ{kId, 6, "eq.midQ", 1};
constexpr SoundParam kHighFreq{kId, 7, "eq.highFreq", 8000};
constexpr SoundParam kHighGain{kId, 8, "eq.highGain", 0};
constexpr SoundParam kHighCut{kId, 9, "eq.highCut", 0, core::ValueType::Bool};
constexpr SoundParam kHighCutFreq{kId, 10, "eq.highCutFreq", 16000};
constexpr auto kParams = soundParamTable(kLowCut, kLowCutFreq, kLowFreq, kLowGain, kMidFreq, kMidGain, kMidQ, kHighFreq,
                                         kHighGain, kHighCut, kHighCutFreq);
}  // namespace eq

namespace filter {
constexpr std::string_view kId = "oxle.filter";
constexpr SoundParam kType{kId, 0, "filter.type", 0, core::ValueType::Enum};
constexpr SoundParam kFreq{kId, 1, "filter.freq", 1000};
constexpr SoundParam kResonance{kId, 2, "filter.resonance", 0.71};
constexpr SoundParam kSlope{kId, 3, "filter.slope", 0, core::ValueType::Enum};
constexpr SoundParam kMix{kId, 4, "filter.mix", 100};
constexpr auto kParams = soundParamTable(kType, kFreq, kResonance, kSlope, kMix);
}  // namespace filter

namespace compressor {
constexpr std::string_view kId = "oxle.compressor";
constexpr SoundParam kThreshold{kId, 0, "comp.threshold", -18};
constexpr SoundParam kRatio{kId, 1, "comp.ratio", 4};
constexpr SoundParam kAttack{kId, 2, "comp.attack", 10};
constexpr SoundParam kRelease{kId, 3, "comp.release", 120};
constexpr SoundParam kKnee{kId, 4, "comp.knee", 6};
constexpr SoundParam kMakeup{kId, 5, "comp.makeup", 0};
constexpr SoundParam kMix{kId, 6, "comp.mix", 100};
constexpr auto kParams = soundParamTable(kThreshold, kRatio, kAttack, kRelease, kKnee, kMakeup, kMix);
}  // namespace compressor

namespace limiter {
constexpr std::string_view kId = "oxle.limiter";
constexpr SoundParam kInput{kId, 0, "limiter.input", 0};
constexpr SoundParam kCeiling{kId, 1, "limiter.ceiling", -1};
constexpr SoundParam kRelease{kId, 2, "limiter.release", 100};
constexpr auto kParams = soundParamTable(kInput, kCeiling, kRelease);
}  // namespace limiter

namespace reverb {
constexpr std::string_view kId = "oxle.reverb";
constexpr SoundParam kSize{kId, 0, "reverb.size", 60};
constexpr SoundParam kDecay{kId, 1, "reverb.decay", 2};
constexpr SoundParam kPreDelay{kId, 2, "reverb.preDelay", 20};
constexpr SoundParam kDamping{kId, 3, "reverb.damping", 50};
constexpr SoundParam kLowCut{kId, 4, "reverb.lowCut", 120};
constexpr SoundParam kHighCut{kId, 5, "reverb.highCut", 9000};
constexpr SoundParam kWidth{kId, 6, "reverb.width", 100};
constexpr SoundParam kMix{kId, 7, "reverb.mix", 25};
constexpr auto kParams = soundParamTable(kSize, kDecay, kPreDelay, kDamping, kLowCut, kHighCut, kWidth, kMix);
}  // namespace reverb

// Every parameter the built-in processors declare.
std::vector<SoundParamSpec> builtInSoundParams();

}  // namespace oxle::audio
