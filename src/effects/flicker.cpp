/*
 * Dims, brightens or fades a whole layer over time by one number per frame. On each encode the
 * effect reads its parameters into plain settings, turns them and the layer's time into a signed
 * wave, and packs a mode and a factor into the kernel's uniform record. The kernel then applies
 * that record to each texel on its own. No state passes from frame to frame, so a given time, seed
 * and settings give the same flicker in whatever order frames are rendered.
 */
#include "effects/flicker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr NumberParam kFlickerSpeed{kFlickerId, "flicker.speed", 10};
constexpr NumberParam kFlickerSeed{kFlickerId, "flicker.seed", 0};
constexpr NumberParam kSmoothness{kFlickerId, "flicker.smoothness", 30};  // percent
constexpr NumberParam kRandomness{kFlickerId, "flicker.randomness", 70};  // percent
constexpr NumberParam kIntensity{kFlickerId, "flicker.intensity", 30};    // percent
constexpr ChoiceParam kFlickerType{kFlickerId, "flicker.type", 0};
constexpr auto kFlickerParams =
    paramTable(kFlickerSpeed, kFlickerSeed, kSmoothness, kRandomness, kIntensity, kFlickerType);

// Seeds far outside the catalogue's range are held here, so the cast is defined.
constexpr double kSeedLimit = 1e15;

// The binding order here, the indices in runFlicker and the list passed to dispatch must agree;
// the 16 x 16 group size goes with groups16 in encode.
constexpr KernelSignature kFlickerKernel{"flicker",
                                         {16, 16, 1},
                                         "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                         "2 P: uniform FlickerParams"};

// A random value in -1 .. 1 of a 64-bit key (unsigned, wrapping).
double unitRandom(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ull;
    // The shift by 11 leaves 53 bits and the xor adds none above them, so the cast to double is
    // exact and the result stays below 1.
    h = (h >> 11) ^ (h >> 40);
    return 2.0 * static_cast<double>(h) / 9007199254740992.0 - 1;  // 2^53
}

void runFlicker(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), out(wg.texture(1));
    const FlickerParams P = *wg.buffer<const FlickerParams>(2);
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return flickerTexel(P, src.at(x, y)); });
}

class Flicker final : public Effect {
public:
    explicit Flicker(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kFlickerKernel, runFlicker)) {}

    // A texel depends only on the source texel at its own position, so no margin is needed.
    int padding(const core::SceneEffect& /*effect*/, double /*scale*/) const override { return 0; }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double /*scale*/,
                const gpu::Texture& source, const gpu::Texture& destination, const InputMap& /*inputs*/) override {
        if (!source || !destination) return;
        const FlickerParams record = flickerRecord(flickerSettings(effect), effect.layerTime);
        dispatch(ctx_, encoder, kernel_, {source, destination, uniform(ctx_, record)}, groups16(destination.width()),
                 groups16(destination.height()));
    }

private:
    // Held by reference: the context must outlive the effect.
    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

}  // namespace

FlickerSettings flickerSettings(const core::SceneEffect& effect) {
    FlickerSettings s;
    const double speed = kFlickerSpeed(effect);
    s.speed = std::isfinite(speed) ? std::max(speed, 0.0) : 0.0;
    const double seed = kFlickerSeed(effect);
    // The finite test comes first because clamp lets NaN through, and casting NaN to an integer is
    // undefined.
    s.seed = std::isfinite(seed) ? static_cast<std::int64_t>(std::round(std::clamp(seed, -kSeedLimit, kSeedLimit))) : 0;
    s.smoothness = clamp01(kSmoothness(effect) / 100);
    s.randomness = clamp01(kRandomness(effect) / 100);
    s.intensity = atLeast(kIntensity(effect) / 100, 0);
    // The clamp relies on gamma being the lowest mode number and opacity the highest.
    s.mode = static_cast<std::int32_t>(std::clamp<std::int64_t>(kFlickerType(effect), kFlickerGamma, kFlickerOpacity));
    return s;
}

double flickerWave(const FlickerSettings& s, double time) {
    // Time in periods: speed 10 at 0.25 s gives x = 2.5, so period 2, halfway through.
    const double x = (std::isfinite(time) ? time : 0.0) * s.speed;
    const double k = std::floor(x);
    double e = 0;
    // With smoothness 0 the value holds and then jumps, and the division is avoided. With 0.3 the
    // glide starts 0.7 into the period; at 0.85, t and e are both 0.5.
    if (s.smoothness > 0) {
        // The last part of each period glides to the next random value.
        const double t = std::clamp((x - k - (1 - s.smoothness)) / s.smoothness, 0.0, 1.0);
        e = t * t * (3 - 2 * t);
    }
    constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ull;
    // Periods past the int64 range are held at its ends.
    const auto period = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::clamp(k, -9.2e18, 9.2e18)));
    // Adding kGolden to a gives the next period's key, so r1 here equals r0 one period later and a
    // finished glide meets the next value without a jump. Unsigned wrapping keeps this true across
    // time zero.
    const std::uint64_t a = period * kGolden, b = static_cast<std::uint64_t>(s.seed) * 0xc2b2ae3d27d4eb4full;
    const double r0 = unitRandom(a ^ b), r1 = unitRandom((a + kGolden) ^ b);
    const double rnd = r0 + (r1 - r0) * e;
    const double wave = std::sin(x * 2 * std::numbers::pi);
    // Randomness 0 leaves the pure sine, 1 the pure random steps.
    return wave + s.randomness * (rnd - wave);
}

FlickerParams flickerRecord(const FlickerSettings& s, double time) {
    const double v = flickerWave(s, time);
    FlickerParams p;
    p.mode = s.mode;
    double value = 1;
    // At intensity 0.3, v from -1 to 1 gives exponents of about 0.81 to 1.23, gains of 0.7 to 1.3,
    // or opacities of 1 down to 0.7.
    if (s.mode == kFlickerGamma) value = std::exp2(s.intensity * v);
    else if (s.mode == kFlickerBrightness) value = std::max(1 + s.intensity * v, 0.0);
    else value = std::clamp(1 - s.intensity * (0.5 * v + 0.5), 0.0, 1.0);
    p.value = static_cast<float>(value);
    return p;
}

Float4 flickerTexel(const FlickerParams& p, Float4 c) {
    // Opacity scales all four channels alike, so it skips the display conversion.
    if (p.mode == kFlickerOpacity) return c * p.value;
    Float4 s = toDisplay(c);
    if (s.w <= 0.000001f) return c;
    if (p.mode == kFlickerGamma) {
        // Negative channels are raised to 0 first, since pow of a negative base with a fractional
        // exponent is NaN.
        s.x = std::pow(std::max(s.x, 0.0f), p.value);
        s.y = std::pow(std::max(s.y, 0.0f), p.value);
        s.z = std::pow(std::max(s.z, 0.0f), p.value);
    } else {
        s.x *= p.value;
        s.y *= p.value;
        s.z *= p.value;
    }
    return fromDisplay(s);
}

std::unique_ptr<Effect> makeFlicker(gpu::Context& context) { return std::make_unique<Flicker>(context); }

std::span<const ParamSpec> flickerParams() { return kFlickerParams; }

}  // namespace oxle::effects
