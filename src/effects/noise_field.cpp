/*
 * Fills the layer's rectangle with several octaves of gradient noise and colours the result
 * through a gradient. encode turns the effect's parameters into one record with noiseFieldRecord
 * and dispatches the kernel, which calls noiseFieldValue for each texel inside the rectangle; that
 * in turn sums noiseFieldPerlin over the octaves. Ranges and non-finite input are dealt with while
 * the record is built, so the per-texel code divides by its scale and width unchecked.
 */
#include "effects/noise_field.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr PointParam kOrigin{kNoiseFieldId, "noiseField.origin"};  // layer units; the content's centre when absent
constexpr FlagParam kUniform{kNoiseFieldId, "noiseField.uniform", true};
constexpr NumberParam kNoiseFieldDensity{kNoiseFieldId, "noiseField.density", 2};
constexpr NumberParam kDensityX{kNoiseFieldId, "noiseField.densityX", 2};
constexpr NumberParam kDensityY{kNoiseFieldId, "noiseField.densityY", 2};
constexpr NumberParam kNoiseFieldRotation{kNoiseFieldId, "noiseField.rotation", 0};  // degrees
constexpr NumberParam kNoiseFieldEvolution{kNoiseFieldId, "noiseField.evolution", 0};
constexpr NumberParam kNoiseFieldSpeed{kNoiseFieldId, "noiseField.speed", 0};  // evolution per frame
constexpr NumberParam kNoiseFieldDetail{kNoiseFieldId, "noiseField.detail", 2};
constexpr NumberParam kNoiseFieldContrast{kNoiseFieldId, "noiseField.contrast", 1};
constexpr NumberParam kNoiseFieldBrightness{kNoiseFieldId, "noiseField.brightness", 0};
constexpr FlagParam kCreases{kNoiseFieldId, "noiseField.creases", false};
constexpr FlagParam kNoiseFieldInvert{kNoiseFieldId, "noiseField.invert", false};
constexpr GradientTextParam kNoiseFieldColors{kNoiseFieldId, "noiseField.colors"};
constexpr ChoiceParam kNoiseFieldSpace{kNoiseFieldId, "noiseField.space", 0};
// Repeats the id given to kNoiseFieldSpace, because gradientStops is handed the id itself; the two
// strings must stay equal.
constexpr const char* kNoiseFieldSpaceId = "noiseField.space";
constexpr auto kNoiseFieldParams =
    paramTable(kOrigin, kUniform, kNoiseFieldDensity, kDensityX, kDensityY, kNoiseFieldRotation, kNoiseFieldEvolution,
               kNoiseFieldSpeed, kNoiseFieldDetail, kNoiseFieldContrast, kNoiseFieldBrightness, kCreases,
               kNoiseFieldInvert, kNoiseFieldColors, kNoiseFieldSpace);

// Bounds the octave loop, which hashes eight lattice corners per octave for each texel.
constexpr double kNoiseFieldMaxDetail = 10;

constexpr KernelSignature kNoiseKernel{"noise-field",
                                       {16, 16, 1},
                                       "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                       "2 P: uniform NoiseFieldParams, 3 G: uniform GradientStops"};

// The lattice corner's hash (32-bit, wrapping).
std::uint32_t noiseFieldCornerHash(std::int32_t x, std::int32_t y, std::int32_t z) {
    // The casts to unsigned make negative coordinates and overflowing products wrap, where signed
    // overflow would be undefined.
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u) ^
                      (static_cast<std::uint32_t>(z) * 83492791u);
    // The shifts bring high bits down, which matters because gradient looks at the lowest four
    // bits alone.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Gives the dot product of (x, y, z) with one of twelve directions, each with two components of 1
// or -1, without multiplying. k = 0 gives x + y and k = 5 gives z - x; the values 12 to 15 repeat
// four of the twelve so that the choice needs just four bits.
float gradient(std::uint32_t h, float x, float y, float z) {
    const std::uint32_t k = h & 15;
    const float u = k < 8 ? x : y;
    const float v = k < 4 ? y : (k == 12 || k == 14 ? x : z);
    return ((k & 1) ? -u : u) + ((k & 2) ? -v : v);
}

// Runs from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells join
// without a visible seam. The middle stays put: t = 0.5 gives 0.5.
float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }
float noiseFieldMix(float a, float b, float t) { return a + (b - a) * t; }

void runNoise(const gpu::Workgroup& wg) {
    const TexelView out(wg.texture(1));
    const NoiseFieldParams& P = *wg.buffer<const NoiseFieldParams>(2);
    const GradientStops& G = *wg.buffer<const GradientStops>(3);
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        const float lx = static_cast<float>(x) + 0.5f - P.originX, ly = static_cast<float>(y) + 0.5f - P.originY;
        // Written as a negated test so that a NaN coordinate also counts as outside and yields a
        // transparent texel.
        if (!(lx >= 0 && lx < P.layerW && ly >= 0 && ly < P.layerH)) return Float4{};
        // The field's value can leave 0 to 1 through contrast and brightness, so it is clamped
        // just before the gradient lookup.
        return fromDisplay(sampleStops(G, std::clamp(noiseFieldValue(P, lx, ly), 0.0f, 1.0f)));
    });
}

class NoiseField final : public Effect {
public:
    explicit NoiseField(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kNoiseKernel, runNoise)) {}

    int padding(const core::SceneEffect& /*effect*/, double /*scale*/) const override { return 0; }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& /*inputs*/) override {
        if (!source || !destination) return;
        const int w = static_cast<int>(destination.width()), h = static_cast<int>(destination.height());
        dispatch(ctx_, encoder, kernel_,
                 {source, destination, uniform(ctx_, noiseFieldRecord(effect, scale, w, h)),
                  gradientStops(ctx_, effect, kNoiseFieldColors.id(), kNoiseFieldSpaceId)},
                 groups16(destination.width()), groups16(destination.height()));
    }

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

}  // namespace

float noiseFieldPerlin(float x, float y, float z) {
    // floor rather than truncation keeps the fractions in 0 to 1 for negative coordinates too.
    const float ix = std::floor(x), iy = std::floor(y), iz = std::floor(z);
    const float fx = x - ix, fy = y - iy, fz = z - iz;
    const auto X = static_cast<std::int32_t>(ix), Y = static_cast<std::int32_t>(iy), Z = static_cast<std::int32_t>(iz);
    const float u = fade(fx), v = fade(fy), w = fade(fz);
    // Weighs the offset from a lattice corner to the point by that corner's gradient. Adjacent
    // cells hash the same shared corners, so the noise is continuous across them, and it is zero
    // on the lattice points themselves.
    const auto corner = [&](std::int32_t dx, std::int32_t dy, std::int32_t dz) {
        return gradient(noiseFieldCornerHash(X + dx, Y + dy, Z + dz), fx - static_cast<float>(dx),
                        fy - static_cast<float>(dy), fz - static_cast<float>(dz));
    };
    const float x00 = noiseFieldMix(corner(0, 0, 0), corner(1, 0, 0), u),
                x10 = noiseFieldMix(corner(0, 1, 0), corner(1, 1, 0), u);
    const float x01 = noiseFieldMix(corner(0, 0, 1), corner(1, 0, 1), u),
                x11 = noiseFieldMix(corner(0, 1, 1), corner(1, 1, 1), u);
    return noiseFieldMix(noiseFieldMix(x00, x10, v), noiseFieldMix(x01, x11, v), w);
}

float noiseFieldValue(const NoiseFieldParams& p, float lx, float ly) {
    // Going back to layer units first makes the pattern the same at every render scale.
    const float dx = lx / p.scale - p.originX2, dy = ly / p.scale - p.originY2;
    const float ca = std::cos(p.rotation), sa = std::sin(p.rotation);
    // Both axes are divided by the layer's width, so equal densities give square cells whatever
    // the layer's shape. A density of 2 puts 1.6 x 2 = 3.2 cells across the width.
    const float rx = (ca * dx + sa * dy) / p.width * 1.6f, ry = (-sa * dx + ca * dy) / p.width * 1.6f;
    float qx = rx * p.densityX, qy = ry * p.densityY, qz = p.evolution;
    const bool creases = (p.flags & kNoiseCreases) != 0;
    float sum = 0, amp = 0.83f;
    // A detail of 2.3 runs three octaves weighted 1, 1 and 0.3, so animating it does not make an
    // octave pop in. A detail of 0 runs none and leaves a flat field.
    const int octaves = static_cast<int>(std::ceil(p.detail));
    for (int o = 0; o < octaves; ++o) {
        const auto of = static_cast<float>(o);
        const float w = std::clamp(p.detail - of, 0.0f, 1.0f);  // a fraction fades the last octave in
        // The per-octave offset keeps the lattices from lining up; without it every octave would
        // be zero at the noise origin when evolution is 0.
        float n = noiseFieldPerlin(qx + of * 17.13f, qy + of * 31.71f, qz + of * 7.37f);
        if (creases) n = std::abs(n);
        sum += n * amp * w;
        amp *= 0.5f;
        qx *= 2;
        qy *= 2;
        // Doubling z as well makes finer octaves evolve faster than coarse ones.
        qz *= 2;
    }
    // Signed noise is centred on 0.5. Folded noise has no negative part, so it starts from 0 and
    // shows its creases as the low end of the gradient.
    float v =
        creases ? 0.92f * sum * p.contrast + 0.5f * p.brightness : 0.5f + 0.5f * (sum * p.contrast + p.brightness);
    if (p.flags & kNoiseInvert) v = 1 - v;
    return v;
}

NoiseFieldParams noiseFieldRecord(const core::SceneEffect& effect, double scale, int width, int height) {
    const core::Vec2 S = effect.layerSize, O = effect.layerOrigin;
    NoiseFieldParams p;
    // Rounded to whole texels and centred: a layer 100.4 texels wide in a texture of 120 becomes
    // 100 wide with its corner at 10.
    const double layerW = std::max(std::round(S.x * scale), 1.0), layerH = std::max(std::round(S.y * scale), 1.0);
    p.layerW = static_cast<float>(layerW);
    p.layerH = static_cast<float>(layerH);
    p.originX = static_cast<float>(std::floor((width - layerW) * 0.5));
    p.originY = static_cast<float>(std::floor((height - layerH) * 0.5));
    p.scale = static_cast<float>(atLeast(scale, 0.000001));
    // Stored relative to the content's corner, as noiseFieldValue measures from there.
    const core::Vec2 origin = kOrigin(effect, {O.x + S.x / 2, O.y + S.y / 2});
    p.originX2 = static_cast<float>(origin.x - O.x);
    p.originY2 = static_cast<float>(origin.y - O.y);
    p.width = static_cast<float>(atLeast(S.x, 1));
    // With the flag on, the single density drives both axes and the separate X and Y values are
    // ignored.
    const bool uniform = kUniform(effect);
    p.densityX = static_cast<float>(finiteOr(uniform ? kNoiseFieldDensity(effect) : kDensityX(effect), 2));
    p.densityY = static_cast<float>(finiteOr(uniform ? kNoiseFieldDensity(effect) : kDensityY(effect), 2));
    p.rotation = static_cast<float>(finiteOr(kNoiseFieldRotation(effect), 0) * std::numbers::pi / 180);
    // Layer time multiplied by the frame rate is a frame count, so speed is per frame: 2 seconds
    // at 24 frames with speed 0.01 add 0.48. Rates below 1 count as 1.
    const double evolution =
        kNoiseFieldEvolution(effect) + effect.layerTime * std::max(effect.frameRate, 1.0) * kNoiseFieldSpeed(effect);
    p.evolution = static_cast<float>(finiteOr(evolution, 0));
    p.detail = static_cast<float>(std::min(atLeast(kNoiseFieldDetail(effect), 0), kNoiseFieldMaxDetail));
    p.contrast = static_cast<float>(finiteOr(kNoiseFieldContrast(effect), 1));
    p.brightness = static_cast<float>(finiteOr(kNoiseFieldBrightness(effect), 0));
    p.flags = (kCreases(effect) ? kNoiseCreases : 0) | (kNoiseFieldInvert(effect) ? kNoiseInvert : 0);
    return p;
}

std::unique_ptr<Effect> makeNoiseField(gpu::Context& context) { return std::make_unique<NoiseField>(context); }

std::span<const ParamSpec> noiseFieldParams() { return kNoiseFieldParams; }

}  // namespace oxle::effects
