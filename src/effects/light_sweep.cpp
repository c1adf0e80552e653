/*
 * Encodes a light band in three compute passes: a Gaussian blur along rows, the same blur along
 * columns, and a shade pass that reads the untouched source beside the blurred copy. encode()
 * builds both uniforms through sigma() and params(), and the passes must run in that order because
 * each reads what the one before wrote. The shade kernel takes just the alpha of the blurred copy
 * and hands each texel to shadeTexel(), which derives rim and surface strengths from the distance
 * to the band. Intermediates live in two pool slots, so the instance carries scratch textures from
 * one encode to the next.
 */
#include "effects/light_sweep.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/check.h"
#include "effects/kernels/lanes.h"
#include "effects/layer_texels.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kLightSweepAngle{kLightSweepId, "lightSweep.angle", 60};  // degrees
constexpr NumberParam kLightSweepPosition{kLightSweepId, "lightSweep.position", 0};
constexpr ChoiceParam kCurve{kLightSweepId, "lightSweep.curve", LightSweep::kGauss};
constexpr FlagParam kLightSweepEdge{kLightSweepId, "lightSweep.edge", true};
constexpr NumberParam kEdgeIntensity{kLightSweepId, "lightSweep.edgeIntensity", 1};
constexpr NumberParam kEdgeSpread{kLightSweepId, "lightSweep.edgeSpread", 0.1};
constexpr NumberParam kLightSweepThickness{kLightSweepId, "lightSweep.thickness", 2};  // layer pixels
constexpr NumberParam kEdgeSoftness{kLightSweepId, "lightSweep.edgeSoftness", 0.2};
constexpr FlagParam kSurface{kLightSweepId, "lightSweep.surface", true};
constexpr NumberParam kSurfaceIntensity{kLightSweepId, "lightSweep.surfaceIntensity", 0.85};
constexpr NumberParam kSurfaceSpread{kLightSweepId, "lightSweep.surfaceSpread", 0.1};
constexpr auto kLightSweepParams =
    paramTable(kLightSweepAngle, kLightSweepPosition, kCurve, kLightSweepEdge, kEdgeIntensity, kEdgeSpread,
               kLightSweepThickness, kEdgeSoftness, kSurface, kSurfaceIntensity, kSurfaceSpread);

constexpr KernelSignature kLightSweepBlurKernel{
    "light-sweep-blur",
    {16, 16, 1},
    "struct BlurParams { sigma: f32, horizontal: i32, pad0: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform BlurParams"};
constexpr KernelSignature kLightSweepShadeKernel{
    "light-sweep-shade",
    {16, 16, 1},
    "struct Params { originX: f32, originY: f32, layerW: f32, layerH: f32, angle: f32, position: f32, "
    "softness: f32, intensity: f32, spread: f32, intensitySurface: f32, spreadSurface: f32, curve: i32 }; "
    "0 src: texture_2d<f32>, 1 blurred: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params"};

// Both records are read in place by the kernels, so size and field order must agree with the
// struct text in the signatures: twelve 4-byte fields make the 48 bytes.
static_assert(sizeof(LightSweep::BlurParams) == 16);
static_assert(sizeof(LightSweep::Params) == 48);

// The two slots must differ, since the second blur pass reads one while it writes the other.
constexpr int kSlotAcross = 0;
constexpr int kLightSweepSlotBlurred = 1;
// The rim's blur reaches 3 sigma; the cap keeps the taps' weights on the
// kernel's stack.
constexpr float kLightSweepMaxSigma = 256;
// 768 texels each way, so the weight array holds 1537 floats whatever the sigma.
constexpr int kLightSweepMaxReach = 3 * static_cast<int>(kLightSweepMaxSigma);
constexpr float kRimLow = 0.001f, kRimHigh = 0.999f;
constexpr float kLightSweepPi = 3.1415926535f;
// A blend weight below one float step of the result changes nothing.
constexpr float kNoChange = 0x1p-24f;

// One direction of a separable Gaussian; two runs with the same sigma give the full 2D blur at the
// cost of two lines of taps per texel.
void runLightSweepBlur(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const LightSweep::BlurParams>(2);
    const float sigma = std::min(P.sigma, kLightSweepMaxSigma);
    // Zero, negative and NaN sigma all land here, because std::min keeps a NaN first argument. The
    // pass then copies, and the rim is computed from the unblurred alpha.
    if (!(sigma > 0)) {
        storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) { return src.texels(y)[x]; });
        return;
    }
    // Sigma 2 gives a reach of 6 and 13 taps. The cap on sigma above keeps every index inside the
    // array.
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::array<float, 2 * kLightSweepMaxReach + 1> weight;
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        weight[static_cast<std::size_t>(i + reach)] = std::exp(-static_cast<float>(i * i) / (2 * sigma * sigma));
        sum += weight[static_cast<std::size_t>(i + reach)];
    }
    // Dividing by the sum of the truncated weights keeps a flat area at its own value.
    const float norm = 1 / sum;
    const bool across = P.horizontal != 0;
    OXLE_CHECK(src.pitch % sizeof(Float4) == 0, "work texture rows hold whole texels");
    // Counted in Float4 units: 1 moves along a row, a whole pitch moves down a column. The check
    // above makes that division exact; a remainder would make the column walk drift sideways.
    const std::int64_t step = across ? 1 : static_cast<std::int64_t>(src.pitch / sizeof(Float4));
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        Lanes acc{0, 0, 0, 0};
        const std::int64_t at = across ? x : y, extent = across ? src.w : src.h;
        // With a reach of 6 and an extent of 100, positions 6 to 93 take the direct walk and the
        // rest take the clamped reads.
        if (at - reach >= 0 && at + reach < extent) {
            // Every tap inside: walk the row or column without the clamps.
            const Float4* t = src.texels(y) + x - reach * step;
            for (int i = 0; i <= 2 * reach; ++i, t += step) acc += lanes(*t) * weight[static_cast<std::size_t>(i)];
        } else {
            for (int i = -reach; i <= reach; ++i) {
                const Float4 t = across ? src.clamped(x + i, y) : src.clamped(x, y + i);
                acc += lanes(t) * weight[static_cast<std::size_t>(i + reach)];
            }
        }
        acc *= norm;
        return Float4{acc[0], acc[1], acc[2], acc[3]};
    });
}

// The normal is the same for the whole dispatch, so its sine and cosine are taken once per
// workgroup instead of once per texel.
void runLightSweepShade(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), blurred(wg.texture(1)), dst(wg.texture(2));
    const auto& P = *wg.buffer<const LightSweep::Params>(3);
    const LightSweep::Normal n = LightSweep::bandNormal(P);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        return LightSweep::shadeTexel(P, n, src.texels(y)[x], blurred.load(x, y).w, x, y);
    });
}

}  // namespace

std::unique_ptr<Effect> makeLightSweep(gpu::Context& context) { return std::make_unique<LightSweep>(context); }

std::span<const ParamSpec> lightSweepParams() { return kLightSweepParams; }

LightSweep::LightSweep(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      blur_(kernel(context, kLightSweepBlurKernel, runLightSweepBlur)),
      shade_(kernel(context, kLightSweepShadeKernel, runLightSweepShade)) {}

// The three polynomial profiles reach 0 at `rad`; at half of it linear and smoothstep give 0.5 and
// ease-in 0.75. The Gaussian ignores the clamped t and runs on past `rad`, where it is still about
// 0.61. `rad` must not be zero, hence the 0.001 the callers add to half the spread.
float LightSweep::falloff(std::int32_t curve, float dist, float rad) {
    const float t = std::clamp(dist / rad, 0.0f, 1.0f);
    switch (curve) {
        case kLinear: return 1 - t;
        case kSmoothstep: return 1 - t * t * (3 - 2 * t);
        case kEaseIn: return 1 - t * t;
        default: return std::exp(-dist * dist / (2 * rad * rad));
    }
}

// 60 degrees gives about (-0.87, 0.5). At 0 degrees x vanishes, so the band lies level and the
// position no longer moves it.
LightSweep::Normal LightSweep::bandNormal(const Params& p) {
    const float a = p.angle * kLightSweepPi / 180;
    return {-std::sin(a), std::cos(a)};
}

Float4 LightSweep::shadeTexel(const Params& p, Normal n, Float4 orig, float blurredAlpha, std::int64_t x,
                              std::int64_t y) {
    const float A = orig.w;
    // Fully transparent texels leave here, as do NaN alphas, which also protects the division by A
    // at the end.
    if (!(A > 0)) return orig;
    // u runs from 0 at the first texel to 1 at the last; v is flipped, so with 101 rows the top
    // row gives 1 and the bottom row 0. The lower limit of 1 avoids dividing by zero on a layer
    // one texel wide or high.
    const float u = (static_cast<float>(x) - p.originX) / std::max(p.layerW - 1, 1.0f);
    const float v = (p.layerH - 1 - (static_cast<float>(y) - p.originY)) / std::max(p.layerH - 1, 1.0f);
    const float edgeA = blurredAlpha * A;
    // u is scaled by the aspect ratio so both axes count in layer heights: on a 200 x 100 layer a
    // u difference of 0.1 counts as 0.2. Without it the band's angle and width would change with
    // the layer's shape.
    const float dist = std::abs((u - p.position) * (p.layerW / p.layerH) * n.x + (v - 0.5f) * n.y);

    float o = 0;
    // Deep inside an opaque shape the product is close to 1 and outside it is close to 0, so both
    // skip the rim. With softness 0.2 the exponent is about 4.76: a product of 0.5 gives a rim
    // factor near 0.96, and 0.9 gives near 0.39.
    if (edgeA > kRimLow && edgeA < kRimHigh) {
        // The rim factor is at most 1, so a faint band skips its power.
        const float band = p.intensity * falloff(p.curve, dist, p.spread * 0.5f + 0.001f);
        if (band >= kNoChange) o = std::clamp(band * (1 - std::pow(edgeA, 1 / (p.softness + 0.01f))), 0.0f, 1.0f);
    }
    const float fS = falloff(p.curve, dist, p.spreadSurface * 0.5f + 0.001f);
    const float k = std::clamp(p.intensitySurface * fS, 0.0f, 1.0f);
    // Away from the band nothing moves the colour by a float step, so the
    // texel stays as it is unless its straight colour needs the clamp.
    if (o < kNoChange && k < kNoChange && orig.x <= A && orig.y <= A && orig.z <= A) return orig;

    // The display colour is multiplied by A so that white at this coverage is A itself. The fourth
    // component stays 0 through both blends, and A is put back at the end.
    const Float4 s = toDisplay(orig);
    Float4 res{s.x * A, s.y * A, s.z * A, 0};
    const Float4 white{A, A, A, 0};
    // The surface light covers a share of what the rim left: at A = 1 a value of 0.2 with o = 0.5
    // becomes 0.6, then k = 0.5 lifts it to 0.8.
    res = res * (1 - o) + white * o;
    res = res + (white - res) * k;
    const float inv = 1 / A;
    return fromDisplay(
        {std::clamp(res.x, 0.0f, A) * inv, std::clamp(res.y, 0.0f, A) * inv, std::clamp(res.z, 0.0f, A) * inv, A});
}

// Thickness is in layer pixels, so scale turns it into texels: 2 at scale 0.5 gives a sigma of 1.
float LightSweep::sigma(const core::SceneEffect& effect, double scale) {
    return static_cast<float>(
        std::min(atLeast(kLightSweepThickness(effect) * scale, 0), static_cast<double>(kLightSweepMaxSigma)));
}

LightSweep::Params LightSweep::params(const core::SceneEffect& effect, double scale, int w, int h) {
    const core::Vec2 size = boundsSize(effect);
    Params p;
    const LayerTexels rect = layerTexels(size, scale, w, h);
    p.layerW = static_cast<float>(rect.width);
    p.layerH = static_cast<float>(rect.height);
    p.originX = static_cast<float>(rect.originX);
    p.originY = static_cast<float>(rect.originY);
    // The fallbacks for non-finite values repeat the defaults declared with the parameters, so the
    // two must be changed together.
    p.angle = static_cast<float>(finiteOr(kLightSweepAngle(effect), 60));
    // The parameter is an offset from the middle: 0 puts the band's centre at u = 0.5.
    p.position = static_cast<float>(finiteOr(kLightSweepPosition(effect), 0) + 0.5);
    p.softness = static_cast<float>(finiteOr(kEdgeSoftness(effect), 0.2));
    // A part that is switched off gets intensity 0, which makes its blend weight 0; the kernel
    // needs no flags.
    p.intensity = kLightSweepEdge(effect) ? static_cast<float>(finiteOr(kEdgeIntensity(effect), 1)) : 0.0f;
    p.spread = static_cast<float>(finiteOr(kEdgeSpread(effect), 0.1));
    p.intensitySurface = kSurface(effect) ? static_cast<float>(finiteOr(kSurfaceIntensity(effect), 0.85)) : 0.0f;
    p.spreadSurface = static_cast<float>(finiteOr(kSurfaceSpread(effect), 0.1));
    // Clamped before narrowing, so a stored value of 9 becomes kEaseIn.
    p.curve = static_cast<std::int32_t>(std::clamp<std::int64_t>(kCurve(effect), kGauss, kEaseIn));
    return p;
}

void LightSweep::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
    const std::uint32_t gx = groups16(source.width()), gy = groups16(source.height());
    const gpu::Texture across = pool_.get(kSlotAcross, w, h);
    const gpu::Texture blurred = pool_.get(kLightSweepSlotBlurred, w, h);
    const float s = sigma(effect, scale);
    // Blurring goes through `across` because the column pass needs finished rows as input. Both
    // passes share one sigma, or the blur would stretch along one axis.
    dispatch(ctx_, encoder, blur_, {source, across, uniform(ctx_, BlurParams{s, 1})}, gx, gy);
    dispatch(ctx_, encoder, blur_, {across, blurred, uniform(ctx_, BlurParams{s, 0})}, gx, gy);
    dispatch(ctx_, encoder, shade_, {source, blurred, destination, uniform(ctx_, params(effect, scale, w, h))}, gx, gy);
}

}  // namespace oxle::effects
