/*
 * Grades a texture texel by texel in one compute pass. Encoding turns the effect's parameters into
 * a uniform record, and the kernel converts each texel to display values, runs it through grade
 * and converts it back. The first half of the chain works on each channel alone; the second needs
 * the luma of all three results, so it can't be merged into the first.
 */
#include "effects/brightness_contrast.h"

#include <algorithm>
#include <cmath>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kBrightnessContrastGain{kBrightnessContrastId, "bc.gain", 1};
constexpr NumberParam kLift{kBrightnessContrastId, "bc.lift", 0};
constexpr NumberParam kBrightnessContrastGamma{kBrightnessContrastId, "bc.gamma", 1};
constexpr NumberParam kBrightnessContrastContrast{kBrightnessContrastId, "bc.contrast", 0};
constexpr NumberParam kBrightnessContrastBrightness{kBrightnessContrastId, "bc.brightness", 0};
constexpr NumberParam kSaturation{kBrightnessContrastId, "bc.saturation", 1};
constexpr NumberParam kBrightnessContrastLow{kBrightnessContrastId, "bc.low", 0};
constexpr NumberParam kBrightnessContrastHigh{kBrightnessContrastId, "bc.high", 1};
constexpr FlagParam kClipBlack{kBrightnessContrastId, "bc.clipBlack", false};
constexpr FlagParam kClipWhite{kBrightnessContrastId, "bc.clipWhite", false};
constexpr auto kBrightnessContrastParams =
    paramTable(kBrightnessContrastGain, kLift, kBrightnessContrastGamma, kBrightnessContrastContrast,
               kBrightnessContrastBrightness, kSaturation, kBrightnessContrastLow, kBrightnessContrastHigh, kClipBlack,
               kClipWhite);

constexpr float kMinGamma = 0.001f;
// Floor for the width of the input range, so that a high at or below low gives a very steep ramp
// and not a division by zero or a reversed range.
constexpr float kMinRange = 0.0001f;

constexpr KernelSignature kBrightnessContrastGradeKernel{
    "brightness-contrast",
    {16, 16, 1},
    "struct Params { gain: f32, lift: f32, gamma: f32, contrast: f32, brightness: f32, saturation: f32, low: f32, "
    "high: f32, clipBlack: i32, clipWhite: i32, pad0: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// Eight floats, two flags and two pads of four bytes each; the field order must also match the
// Params struct in the kernel signature.
static_assert(sizeof(BrightnessContrast::Params) == 48);

void runBrightnessContrastGrade(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const BrightnessContrast::Params>(2);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 raw = src.clamped(x, y);
        // Nearly transparent texels leave before the conversion to straight colour and keep their
        // exact stored value.
        if (raw.w <= 0.000001f) return raw;
        return fromDisplay(BrightnessContrast::grade(P, toDisplay(raw)));
    });
}

}  // namespace

std::unique_ptr<Effect> makeBrightnessContrast(gpu::Context& context) {
    return std::make_unique<BrightnessContrast>(context);
}

std::span<const ParamSpec> brightnessContrastParams() { return kBrightnessContrastParams; }

BrightnessContrast::BrightnessContrast(gpu::Context& context)
    : ctx_(context), grade_(kernel(context, kBrightnessContrastGradeKernel, runBrightnessContrastGrade)) {}

BrightnessContrast::Params BrightnessContrast::params(const core::SceneEffect& effect) {
    // Infinities and NaN become 0, not the parameter's default, and finite values are held within
    // 1e9 either way so that the narrowing to float stays finite.
    const auto f = [](double v) { return static_cast<float>(std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0); };
    Params p;
    p.gain = f(kBrightnessContrastGain(effect));
    p.lift = f(kLift(effect));
    p.gamma = f(kBrightnessContrastGamma(effect));
    p.contrast = f(kBrightnessContrastContrast(effect));
    p.brightness = f(kBrightnessContrastBrightness(effect));
    p.saturation = f(kSaturation(effect));
    p.low = f(kBrightnessContrastLow(effect));
    p.high = f(kBrightnessContrastHigh(effect));
    p.clipBlack = kClipBlack(effect) ? 1 : 0;
    p.clipWhite = kClipWhite(effect) ? 1 : 0;
    return p;
}

Float4 BrightnessContrast::grade(const Params& p, Float4 s) {
    // The exponent is the inverse of gamma, so gamma 2 takes 0.25 to 0.5. The floor caps the
    // exponent at about 1000 when gamma is zero or negative.
    const float invGamma = 1 / std::max(p.gamma, kMinGamma);
    const float range = std::max(p.high - p.low, kMinRange);
    const auto channel = [&](float c) {
        c += p.brightness;
        // Lift moves black the most and leaves 1 where it is: with a lift of 0.2, 0 becomes 0.2
        // and 1 stays 1.
        c += p.lift * (1 - c);
        c *= p.gain;
        // Brightness or lift can push a channel below zero, where pow with a fractional exponent
        // gives NaN, so the power is taken of the magnitude and the sign put back.
        if (invGamma != 1) c = std::copysign(std::pow(std::abs(c), invGamma), c);  // pow(c, 1) is c
        // Contrast pivots on 0.5: at 0.5 it takes 0.75 to 0.875, and at -1 it flattens each
        // channel to 0.5.
        return (c - 0.5f) * (1 + p.contrast) + 0.5f;
    };
    Float4 c{channel(s.x), channel(s.y), channel(s.z), s.w};
    // Taken after contrast, so saturation pulls towards the grey of the graded colour and not of
    // the input.
    const float l = luma601(c);
    const auto finish = [&](float v) {
        // Saturation comes first, then the range: with low 0.25 and high 0.75, 0.5 stays 0.5 and
        // 0.75 becomes 1. Without the clip flags, results below 0 or above 1 pass through.
        v = (l + (v - l) * p.saturation - p.low) / range;
        if (p.clipBlack != 0) v = std::max(v, 0.0f);
        if (p.clipWhite != 0) v = std::min(v, 1.0f);
        return v;
    };
    return {finish(c.x), finish(c.y), finish(c.z), s.w};
}

void BrightnessContrast::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double,
                                const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, grade_, {source, destination, uniform(ctx_, params(effect))}, groups16(source.width()),
             groups16(source.height()));
}

}  // namespace oxle::effects
