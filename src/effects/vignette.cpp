/*
 * Fades a picture toward one colour with distance from a centre, in a single compute pass from
 * source to destination. An encode has params() turn the effect's values into a Params record, and
 * the kernel then runs vignetteTexel on each texel, which needs no neighbours. All conversion from
 * layer units and percentages happens in params(), so the per-texel code sees only texels,
 * fractions and linear colour.
 */
#include "effects/vignette.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/display_color.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kVignetteAmount{kVignetteId, "vignette.amount", 50};
constexpr NumberParam kMidpoint{kVignetteId, "vignette.midpoint", 50};
constexpr NumberParam kVignetteRoundness{kVignetteId, "vignette.roundness", 0};
constexpr NumberParam kVignetteFeather{kVignetteId, "vignette.feather", 50};
constexpr PointParam kVignetteCenter{kVignetteId, "vignette.center"};  // layer units; the content's centre when absent
constexpr ColorParam kVignetteColor{kVignetteId, "vignette.color", {0, 0, 0, 1}};
constexpr auto kVignetteParams =
    paramTable(kVignetteAmount, kMidpoint, kVignetteRoundness, kVignetteFeather, kVignetteCenter, kVignetteColor);

constexpr KernelSignature kVignetteKernel{
    "vignette",
    {16, 16, 1},
    "struct Params { center: vec2f, radius: vec2f, amount: f32, midpoint: f32, feather: f32, power: f32, "
    "color: vec4f }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// The kernel text declares the same fields in the same order. The eight floats before color fill
// 32 bytes, so color starts on the 16-byte boundary a vec4f needs.
static_assert(sizeof(Vignette::Params) == 48);

// Shifts a midpoint of 0 to 100 to 0.35 to 1.35 radii, so the lowest setting does not collapse the
// fade onto the centre.
constexpr double kMidpointOffset = 0.35;  // radii
// At this limit the inner edge still lies at 2 % of the midpoint distance, so the exact centre
// keeps its colour.
constexpr double kMaxFeather = 0.98;
constexpr float kVignetteMinRadius = 0.001f;  // texels

void runVignette(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Vignette::Params>(2);
    storeEachTexel(wg, dst,
                   [&](std::int64_t x, std::int64_t y) { return Vignette::vignetteTexel(P, src.texels(y)[x], x, y); });
}

}  // namespace

std::unique_ptr<Effect> makeVignette(gpu::Context& context) { return std::make_unique<Vignette>(context); }

std::span<const ParamSpec> vignetteParams() { return kVignetteParams; }

Vignette::Vignette(gpu::Context& context) : ctx_(context), vignette_(kernel(context, kVignetteKernel, runVignette)) {}

Float4 Vignette::vignetteTexel(const Params& p, Float4 c, std::int64_t x, std::int64_t y) {
    // Distances run from texel centres, hence the half. The absolute value matters for pow, which
    // gives NaN for a negative base with a fractional exponent.
    const float qx = std::abs((static_cast<float>(x) + 0.5f - p.center[0]) / std::max(p.radius[0], kVignetteMinRadius));
    const float qy = std::abs((static_cast<float>(y) + 0.5f - p.center[1]) / std::max(p.radius[1], kVignetteMinRadius));
    // The ellipse of roundness 0 and above without the general powers.
    const float d = p.power == 2 ? std::sqrt(qx * qx + qy * qy)
                                 : std::pow(std::pow(qx, p.power) + std::pow(qy, p.power), 1 / p.power);
    // Midpoint 0.85 and feather 0.5 fade from 0.425 to about 1.275 radii. With feather 0 both
    // edges meet, and the added 1e-4 keeps the division below from being by zero.
    const float inner = p.midpoint * (1 - p.feather);
    const float outer = p.midpoint * (1 + p.feather) + 1e-4f;
    const float t = std::clamp((d - inner) / (outer - inner), 0.0f, 1.0f);
    // A quintic ease with zero slope at both ends, so no visible ring marks the edges; t = 0.5
    // gives exactly half the amount.
    const float m = t * t * t * (t * (6 * t - 15) + 10) * p.amount;
    // The texel is premultiplied, so the target colour is multiplied by its alpha first; a fully
    // transparent texel gains no colour.
    return {c.x + (p.color[0] * c.w - c.x) * m, c.y + (p.color[1] * c.w - c.y) * m, c.z + (p.color[2] * c.w - c.z) * m,
            c.w};
}

Vignette::Params Vignette::params(const core::SceneEffect& effect, double scale, int w, int h) {
    const core::Vec2 size = boundsSize(effect), origin = boundsOrigin(effect);
    const double ex = size.x * scale, ey = size.y * scale;
    // The content sits centred in a possibly larger texture: 100 texels of content in 110 start at
    // texel 5.
    const double offX = std::floor((w - std::ceil(ex)) * 0.5), offY = std::floor((h - std::ceil(ey)) * 0.5);
    const core::Vec2 c = kVignetteCenter(effect, {origin.x + size.x / 2, origin.y + size.y / 2});

    Params p;
    p.center[0] = static_cast<float>(finiteOr(offX + (c.x - origin.x) * scale, 0));
    p.center[1] = static_cast<float>(finiteOr(offY + (c.y - origin.y) * scale, 0));

    const double r = std::clamp(finiteOr(kVignetteRoundness(effect) / 100, 0), -1.0, 1.0);
    // g is the geometric mean, so a full circle covers the same area as the ellipse: half axes 960
    // and 540 both become 720 at roundness 100.
    const double hx = atLeast(ex, 1) / 2, hy = atLeast(ey, 1) / 2, g = std::sqrt(hx * hy);
    p.radius[0] = static_cast<float>(r > 0 ? hx + (g - hx) * r : hx);
    p.radius[1] = static_cast<float>(r > 0 ? hy + (g - hy) * r : hy);
    // Negative roundness leaves the half axes alone and raises the exponent instead, from 2 at 0
    // to 8 at -100.
    p.power = static_cast<float>(r < 0 ? 2 - 6 * r : 2.0);

    p.amount = static_cast<float>(clamp01(kVignetteAmount(effect) / 100));
    p.midpoint = static_cast<float>(clamp01(kMidpoint(effect) / 100) + kMidpointOffset);
    p.feather = static_cast<float>(std::min(clamp01(kVignetteFeather(effect) / 100), kMaxFeather));
    const std::array<double, 3> rgb = linearRgb(kVignetteColor(effect));
    for (int i = 0; i < 3; ++i) p.color[i] = static_cast<float>(rgb[static_cast<std::size_t>(i)]);
    p.color[3] = 1;
    return p;
}

void Vignette::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                      const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(
        ctx_, encoder, vignette_,
        {source, destination,
         uniform(ctx_, params(effect, scale, static_cast<int>(source.width()), static_cast<int>(source.height())))},
        groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
