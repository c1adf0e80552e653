/*
 * Moves, scales and turns the picture by reading the source through the inverse transform of one
 * or more moments in time and averaging the reads. params reduces the settings to finite floats in
 * texels, seconds and radians; encode binds them, and runShake builds its list of taps before it
 * visits a texel. Each tap then goes through foldEdge, which settles reads outside the picture,
 * and sampleFolded, which relies on that folding. The motion is a pure function of time and seed
 * through shakeValueNoise, with no state between frames, so frames can be rendered in any order.
 */
#include "effects/shake.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/kernel_math.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kShakeStrength{kShakeId, "shake.strength", 1};
constexpr FlagParam kMotionBlur{kShakeId, "shake.motionBlur", true};
constexpr NumberParam kMotionBlurAmount{kShakeId, "shake.motionBlurAmount", 0.5};
constexpr NumberParam kQuality{kShakeId, "shake.quality", 32};
constexpr ChoiceParam kShakeEdge{kShakeId, "shake.edge", Shake::Mirror};
constexpr NumberParam kFrequency{kShakeId, "shake.frequency", 6};
constexpr NumberParam kShakeSeed{kShakeId, "shake.seed", 0};
constexpr FlagParam kX{kShakeId, "shake.x", true};
constexpr NumberParam kAmplitudeX{kShakeId, "shake.amplitudeX", 100};
constexpr FlagParam kY{kShakeId, "shake.y", true};
constexpr NumberParam kAmplitudeY{kShakeId, "shake.amplitudeY", 100};
constexpr FlagParam kShakeSize{kShakeId, "shake.size", false};
constexpr NumberParam kAmplitudeSize{kShakeId, "shake.amplitudeSize", 0.15};
constexpr FlagParam kShakeRotation{kShakeId, "shake.rotation", false};
constexpr NumberParam kAmplitudeRotation{kShakeId, "shake.amplitudeRotation", 5};
constexpr auto kShakeParams =
    paramTable(kFrequency, kShakeStrength, kShakeEdge, kShakeSeed, kX, kAmplitudeX, kY, kAmplitudeY, kShakeSize,
               kAmplitudeSize, kShakeRotation, kAmplitudeRotation, kMotionBlur, kMotionBlurAmount, kQuality);

constexpr double kSeedStep = 57.31;
constexpr double kShakeDegrees = 3.14159265 / 180;
// Keeps the scale above zero, since a tap stores its reciprocal; a large negative size swing would
// otherwise flip the picture or divide by zero.
constexpr float kShakeMinScale = 0.05f;
// Offsets of the four curves along the noise, so they move independently.
constexpr float kCurveY = 23.7f, kCurveS = 51.3f, kCurveR = 77.7f;

constexpr KernelSignature kShakeKernel{
    "shake",
    {16, 16, 1},
    "struct Params { edgeMode: i32, taps: i32, pad0: i32, pad1: i32, baseTime: f32, freq: f32, shutterSec: f32, "
    "seedBase: f32, ampX: f32, ampY: f32, ampS: f32, ampR: f32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(Shake::Params) == 48);

// v held to +-1e9, or 0 when it is not a finite number, so that every
// amplitude and time stays a finite float.
constexpr double kLimit = 1e9;
double shakeFinite(double v) { return std::isfinite(v) ? std::clamp(v, -kLimit, kLimit) : 0.0; }

// One tap's inverse transform: the texel minus the offset, turned back by
// the rotation and divided by the scale.
struct Tap {
    float ox, oy, cosR, sinR, invScale;
};

// The folds of the edge modes on a 0..1 coordinate; false when a Canvas tap
// falls outside.
bool foldEdge(std::int32_t mode, float& v) {
    switch (mode) {
        case Shake::Duplicate: v = std::clamp(v, 0.0f, 1.0f); return true;
        case Shake::Wrap: v = fract(v); return true;
        case Shake::Mirror:
            // Brings v into one period of 0 .. 2, whose second half runs backwards: 1.25 becomes
            // 0.75, and -0.25 becomes 1.75, then 0.25.
            v = v - 2 * std::floor(v / 2);
            if (v > 1) v = 2 - v;
            return true;
        default: return v >= 0 && v <= 1;
    }
}

// The bilinear read at (u, v) texels of a folded tap, which lies inside
// 0..W1 x 0..H1 texel centres: only the far neighbours need clamping, to
// the last row or column (the repeat edge).
Float4 sampleFolded(const TexelView& src, float u, float v) {
    const float bx = std::floor(u), by = std::floor(v);
    const float ax = u - bx, ay = v - by;
    // The near texel needs its clamp when the source is one texel wide: W1 is then held to 1, so u
    // can reach 1 although column 0 is the only one.
    const std::int64_t x0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(bx), 0, src.w - 1);
    const std::int64_t y0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(by), 0, src.h - 1);
    const std::int64_t x1 = std::min(x0 + 1, src.w - 1), y1 = std::min(y0 + 1, src.h - 1);
    const Float4* r0 = src.texels(y0);
    const Float4* r1 = src.texels(y1);
    const Float4 top = r0[x0] + (r0[x1] - r0[x0]) * ax;
    const Float4 bottom = r1[x0] + (r1[x1] - r1[x0]) * ax;
    return top + (bottom - top) * ay;
}

void runShake(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Shake::Params>(2);
    // The upper bound protects the fixed-size array below, the lower one the division by n.
    const std::int32_t n = std::clamp(P.taps, 1, Shake::kMaxTaps);
    // The taps depend on time only, so every workgroup works them out once.
    std::array<Tap, Shake::kMaxTaps> taps;
    const float tA = P.baseTime - P.shutterSec / 2;
    for (std::int32_t i = 0; i < n; ++i) {
        // Each tap sits in the middle of its slice of the shutter: four taps lie at 0.125, 0.375,
        // 0.625 and 0.875. A single tap lands on baseTime, whatever the shutter's length.
        const float u = n == 1 ? 0.5f : (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        // One unit of t is one step of the noise, so the curves head for a new random value freq
        // times a second.
        const float t = (tA + P.shutterSec * u) * P.freq + P.seedBase;
        const float sc = std::max(1 + P.ampS * shakeValueNoise(t + kCurveS), kShakeMinScale);
        const float rot = P.ampR * shakeValueNoise(t + kCurveR);
        taps[static_cast<std::size_t>(i)] = {P.ampX * shakeValueNoise(t), P.ampY * shakeValueNoise(t + kCurveY),
                                             std::cos(rot), std::sin(rot), 1 / sc};
    }
    // The last texel's index, so that 0 .. 1 spans the first texel centre to the last; at least 1
    // because the coordinates are divided by it.
    const float W1 = static_cast<float>(std::max<std::int64_t>(src.w - 1, 1));
    const float H1 = static_cast<float>(std::max<std::int64_t>(src.h - 1, 1));
    const float cx = W1 / 2, cy = H1 / 2;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        Float4 sum{};
        for (std::int32_t i = 0; i < n; ++i) {
            const Tap& tap = taps[static_cast<std::size_t>(i)];
            // Undoes the motion in reverse order: take off the centre and the offset, turn back,
            // divide by the scale, then add the centre again. An offset of +10 therefore reads 10
            // texels further left, which moves the picture right.
            const float rx = static_cast<float>(x) - cx - tap.ox, ry = static_cast<float>(y) - cy - tap.oy;
            float su = ((tap.cosR * rx + tap.sinR * ry) * tap.invScale + cx) / W1;
            float sv = ((-tap.sinR * rx + tap.cosR * ry) * tap.invScale + cy) / H1;
            // A skipped tap still counts in the division by n, so it acts as a transparent read:
            // with one of four taps outside, an opaque texel keeps three quarters of its alpha.
            if (!foldEdge(P.edgeMode, su) || !foldEdge(P.edgeMode, sv)) continue;
            sum = sum + sampleFolded(src, su * W1, sv * H1);
        }
        return sum * (1.0f / static_cast<float>(n));
    });
}

}  // namespace

// Hashes the two whole numbers around t to 0 .. 1 and blends them with a smoothstep, whose slope
// is 0 at both ends, so the curve has no kinks where the steps meet. Hashes of 0.25 and 0.75 at f
// = 0.5 blend to 0.5, which the final mapping turns into 0.
float shakeValueNoise(float t) {
    const auto h = [](float v) { return fract(std::sin(v * 127.1f + 311.7f) * 43758.5453f); };
    const float n = std::floor(t), f = t - n;
    const float a = h(n), b = h(n + 1);
    return (a + (b - a) * f * f * (3 - 2 * f)) * 2 - 1;
}

std::unique_ptr<Effect> makeShake(gpu::Context& context) { return std::make_unique<Shake>(context); }

std::span<const ParamSpec> shakeParams() { return kShakeParams; }

Shake::Shake(gpu::Context& context) : ctx_(context), shake_(kernel(context, kShakeKernel, runShake)) {}

Shake::Params Shake::params(const core::SceneEffect& effect, double scale) {
    const double A = atLeast(kShakeStrength(effect), 0);
    const double amount = clamp01(kMotionBlurAmount(effect));
    const bool blur = kMotionBlur(effect) && amount > 0;
    Params p;
    // The clamp depends on Canvas and Mirror being the lowest and highest enumerators.
    p.edgeMode = static_cast<std::int32_t>(std::clamp<std::int64_t>(kShakeEdge(effect), Canvas, Mirror));
    p.taps = blur ? static_cast<std::int32_t>(std::min(std::round(atLeast(kQuality(effect), 2)), double(kMaxTaps))) : 1;
    p.baseTime = static_cast<float>(shakeFinite(effect.layerTime));
    p.freq = static_cast<float>(std::min(atLeast(kFrequency(effect), 0.01), kLimit));
    // Amount 0.5 opens the shutter for one frame, 1 for two: at 25 frames a second, 0.04 and 0.08
    // seconds. It needs no reset when blur is off, as the one tap sits at the shutter's middle.
    p.shutterSec = static_cast<float>(amount * 2 / atLeast(effect.frameRate, 1));
    p.seedBase = static_cast<float>(shakeFinite(kShakeSeed(effect) * kSeedStep));
    // Only the two offsets are lengths and take the scale: amplitude 100 at strength 1 and scale
    // 0.5 peaks at 50 texels. Size and rotation look the same at any resolution.
    p.ampX = kX(effect) ? static_cast<float>(shakeFinite(A * kAmplitudeX(effect) * scale)) : 0.0f;
    p.ampY = kY(effect) ? static_cast<float>(shakeFinite(A * kAmplitudeY(effect) * scale)) : 0.0f;
    p.ampS = kShakeSize(effect) ? static_cast<float>(shakeFinite(A * kAmplitudeSize(effect))) : 0.0f;
    p.ampR =
        kShakeRotation(effect) ? static_cast<float>(shakeFinite(A * kAmplitudeRotation(effect) * kShakeDegrees)) : 0.0f;
    return p;
}

void Shake::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                   const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, shake_, {source, destination, uniform(ctx_, params(effect, scale))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
