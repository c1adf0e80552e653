/*
 * Draws a shadow that streaks away from a light point, behind the layer's picture. read turns the
 * effect's parameters into texel units, and encode then records the passes in a fixed order:
 * convert to display values, smear the alpha, blur it, composite it with the picture, convert back
 * to linear. The smear kernel, runSmear, averages alpha along the line from each texel towards the
 * light, with addAlphaRow doing the bilinear reads. styleReach estimates from the same parameters
 * how far the shadow extends.
 */
#include "effects/real_shadow.h"

#include <algorithm>
#include <cmath>

#include "effects/drop_shadow.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// Used both as the parameter's default and by sampleCount when the value is not a number.
constexpr double kRealShadowSamplesFallback = 100;
constexpr NumberParam kRealShadowOpacity{kRealShadowId, "realShadow.opacity", 0.5};
constexpr ChoiceParam kRealShadowLight{kRealShadowId, "realShadow.light", 0};
constexpr PointParam kRealShadowPosition{kRealShadowId, "realShadow.position"};
constexpr PointParam kCompPosition{kRealShadowId, "realShadow.compPosition"};
constexpr NumberParam kRealShadowLength{kRealShadowId, "realShadow.length", 0.55};
constexpr NumberParam kRealShadowSamples{kRealShadowId, "realShadow.samples", kRealShadowSamplesFallback};
constexpr NumberParam kRealShadowBlur{kRealShadowId, "realShadow.blur", 20};
constexpr auto kRealShadowParams = paramTable(kRealShadowOpacity, kRealShadowLight, kRealShadowPosition, kCompPosition,
                                              kRealShadowLength, kRealShadowSamples, kRealShadowBlur);

constexpr std::int64_t kRealShadowGroup = 16;
// The binding numbers must match the indices runSmear reads and the order of the list encode
// passes to run.
constexpr KernelSignature kSmearKernel{"real-shadow",
                                       {16, 16, 1},
                                       "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                       "2 P: uniform RealShadowParams"};
static_assert(kSmearKernel.workgroupSize.x == kRealShadowGroup && kSmearKernel.workgroupSize.y == kRealShadowGroup);
constexpr const char* kCompositeLabel = "real-shadow-comp";

constexpr double kRealShadowMinOpacity = 0.0001;
constexpr double kRealShadowMaxLength = 10;
constexpr std::int64_t kRealShadowMovesWithLayer = 1;
// Bounds of 200 x 100 at the origin put the light at (-90, -30), above and left of the layer.
constexpr double kLightX = -0.45, kLightY = -0.3;  // the fallback light, in fractions of the bounds
constexpr float kSmearStep = 0.4f;                 // how far the last tap reaches towards the light, per length
// Slightly under half of pi, so the last weight stays just above 0 (about 0.0008) and none turns
// negative.
constexpr float kQuarterTurn = 1.57f;              // the taps' weights fall as a cosine over this

// Pool slots.
constexpr int kRealShadowSlotDisplay = 0;
// encode holds all five textures at the same time, so each needs a slot number of its own.
constexpr int kSlotSmear = 1;
constexpr int kRealShadowSlotBlurTemp = 2;
constexpr int kRealShadowSlotBlurred = 3;
constexpr int kRealShadowSlotResult = 4;

// One row of bilinear alpha reads, transparent outside (the prelude's read
// on the alpha channel alone): taps at u0, u0 + du, ... of the row at v,
// weighted by w and added into acc.
void addAlphaRow(const TexelView& t, float u0, float du, float v, float w, float* acc, std::int64_t n) {
    const float fy = v - 0.5f, by = std::floor(fy);
    // Row -1 is let through because its lower neighbour, row 0, still contributes. The negated
    // test also turns away a coordinate that is not a number, before the cast to an integer.
    if (!(by >= -1 && by < static_cast<float>(t.h))) return;
    const float ay = fy - by;
    const auto y = static_cast<std::int64_t>(by);
    const Float4* top = y >= 0 ? t.texels(y) : nullptr;
    const Float4* bottom = y + 1 < t.h ? t.texels(y + 1) : nullptr;
    // The tap's weight is folded into the two row weights once, so the column loop only
    // interpolates horizontally.
    const float wTop = w * (1 - ay), wBottom = w * ay;
    for (std::int64_t c = 0; c < n; ++c) {
        const float fx = u0 + du * static_cast<float>(c) - 0.5f, bx = std::floor(fx);
        if (!(bx >= -1 && bx < static_cast<float>(t.w))) continue;
        const float ax = fx - bx;
        const auto x = static_cast<std::int64_t>(bx);
        if (top && bottom && x >= 0 && x + 1 < t.w) {  // inside: no edge tests
            const float a = top[x].w, b = top[x + 1].w, c0 = bottom[x].w, d = bottom[x + 1].w;
            acc[c] += (a + (b - a) * ax) * wTop + (c0 + (d - c0) * ax) * wBottom;
            continue;
        }
        // A missing row or column counts as 0, which makes the alpha fade out across the border
        // instead of ending hard.
        const auto at = [&](const Float4* row, std::int64_t i) { return row && i >= 0 && i < t.w ? row[i].w : 0.0f; };
        const float upper = at(top, x) + (at(top, x + 1) - at(top, x)) * ax;
        const float lower = at(bottom, x) + (at(bottom, x + 1) - at(bottom, x)) * ax;
        acc[c] += upper * wTop + lower * wBottom;
    }
}

// Each output texel is opacity times the weighted mean of the source alpha at the texel itself and
// at n taps towards the light. Reading towards the light is what makes the shadow stretch away
// from it.
void runSmear(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const RealShadow::Params& P = *wg.buffer<const RealShadow::Params>(2);
    // Zero strength would put every tap on the texel itself, so none is taken. The upper clamp
    // also keeps the loops inside the arrays below.
    const std::int32_t n = P.strength != 0 ? std::clamp(P.samples, 0, RealShadow::kMaxSamples) : 0;
    // The taps' weights and steps, once per workgroup.
    float weight[RealShadow::kMaxSamples + 1];
    float step[RealShadow::kMaxSamples + 1];
    // Starts at 1 for the unmoved texel, which is loaded into acc with full weight.
    float total = 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(n);
        weight[i] = std::cos(kQuarterTurn * f);
        // With strength 1 and n = 2 the steps are 0.2 and 0.4. A strength above 2.5 takes the last
        // step past 1, so that tap lands beyond the light and k below becomes negative.
        step[i] = kSmearStep * P.strength * f;
        total += weight[i];
    }
    const float scale = P.opacity / total;
    const std::int64_t x0 = std::int64_t{wg.id.x} * kRealShadowGroup, y0 = std::int64_t{wg.id.y} * kRealShadowGroup;
    // Workgroups at the right and bottom may overhang the output: at a width of 100, the one
    // starting at 96 has 4 columns left.
    const std::int64_t nx = std::clamp<std::int64_t>(dst.w - x0, 0, kRealShadowGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(dst.h - y0, 0, kRealShadowGroup);
    if (nx == 0 || ny == 0) return;
    // Tap by tap over the whole workgroup, so that each tap reads one small
    // neighbourhood of the source for all its texels.
    float acc[kRealShadowGroup][kRealShadowGroup];
    for (std::int64_t r = 0; r < ny; ++r)
        for (std::int64_t c = 0; c < nx; ++c) acc[r][c] = src.load(x0 + c, y0 + r).w;
    for (std::int32_t i = 1; i <= n; ++i) {
        const float w = weight[i], k = 1 - step[i];
        // q = c - step (c - L) = c (1 - step) + step L
        const float offX = step[i] * P.lx, offY = step[i] * P.ly;
        // The 0.5 makes c a texel centre. For x0 = 16, a step of 0.2 and a light at x = 100, u0 is
        // 16.5 * 0.8 + 20 = 33.2. Neighbouring texels read k apart, which is why k is also passed
        // as du.
        const float u0 = (static_cast<float>(x0) + 0.5f) * k + offX;
        for (std::int64_t r = 0; r < ny; ++r) {
            const float qy = (static_cast<float>(y0 + r) + 0.5f) * k + offY;
            addAlphaRow(src, u0, k, qy, w, acc[r], nx);
        }
    }
    for (std::int64_t r = 0; r < ny; ++r) {
        Float4* out = dst.texels(y0 + r) + x0;  // rows and columns bounded above
        for (std::int64_t c = 0; c < nx; ++c) out[c] = {0, 0, 0, acc[r][c] * scale};
    }
}

}  // namespace

std::int32_t RealShadow::sampleCount(double samples) {
    const double v = samples == samples ? samples : kRealShadowSamplesFallback;
    // Adding 0.5 before the truncating cast rounds to nearest: 12.4 gives 12 and 12.6 gives 13.
    // Clamping comes first, so the cast never sees a value out of range.
    return static_cast<std::int32_t>(std::clamp(v + 0.5, 1.0, double{kMaxSamples}));
}

// Gives the light in layer coordinates in both modes. The first places it relative to the layer's
// bounds unless a position is set; the other maps a composition point into the layer. styleReach
// uses the result as it is, while read maps it on to texels.
core::Vec2 RealShadow::light(const core::SceneEffect& effect) {
    if (kRealShadowLight(effect) == kRealShadowMovesWithLayer) {
        const core::Vec2 o = boundsOrigin(effect), s = boundsSize(effect);
        return kRealShadowPosition(effect, {o.x + s.x * kLightX, o.y + s.y * kLightY});
    }
    return compToLayer(effect).map(kCompPosition(effect, {0, 0}));
}

RealShadow::Settings RealShadow::read(const core::SceneEffect& effect) {
    Settings s;
    const core::Vec2 l = layerToTexture(effect).map(light(effect));
    s.params.lx = static_cast<float>(l.x);
    s.params.ly = static_cast<float>(l.y);
    s.params.strength =
        static_cast<float>(std::clamp(atLeast(kRealShadowLength(effect), 0), 0.0, kRealShadowMaxLength));
    s.params.opacity = static_cast<float>(clamp01(kRealShadowOpacity(effect)));
    s.params.samples = sampleCount(kRealShadowSamples(effect));
    // The blur is scaled to texels here, since the passes work on textures; styleReach uses it
    // unscaled.
    s.sigma = static_cast<float>(std::min(texelScale(effect) * atLeast(kRealShadowBlur(effect), 0), kMaxStyleSigma));
    return s;
}

RealShadow::RealShadow(gpu::Context& context)
    : Style(context),
      smear_(kernel(context, kSmearKernel, runSmear)),
      composite_(shadowComposite(context, kCompositeLabel)) {}

double RealShadow::styleReach(const core::SceneEffect& effect) const {
    const core::Vec2 l = light(effect), o = boundsOrigin(effect), s = boundsSize(effect);
    // Distance to the middle plus half the diagonal is at least the distance from the light to any
    // point of the bounds. For 200 x 100 bounds at the origin, a light at (-90, -30), length 0.55
    // and blur 20, that is (206.2 + 111.8) * 0.55 + 60, about 235.
    const double fromMiddle = std::hypot(l.x - (o.x + s.x / 2), l.y - (o.y + s.y / 2));
    const double length = std::clamp(atLeast(kRealShadowLength(effect), 0), 0.0, kRealShadowMaxLength);
    const double reach = (fromMiddle + std::hypot(s.x, s.y) / 2) * length + 3 * atLeast(kRealShadowBlur(effect), 0);
    return reach < kMaxReach ? reach : kMaxReach;  // not a number gives the cap
}

void RealShadow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Settings s = read(effect);
    // An invisible shadow skips all the passes, but the destination must still receive the
    // picture.
    if (s.params.opacity <= kRealShadowMinOpacity) {
        copyThrough(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    const gpu::Texture display = pool_.get(kRealShadowSlotDisplay, W, H);
    const gpu::Texture smear = pool_.get(kSlotSmear, W, H);
    const gpu::Texture temporary = pool_.get(kRealShadowSlotBlurTemp, W, H);
    const gpu::Texture blurred = pool_.get(kRealShadowSlotBlurred, W, H);
    const gpu::Texture result = pool_.get(kRealShadowSlotResult, W, H);
    // Smear, blur and composite all work on display-encoded premultiplied values; the last convert
    // returns the result to linear.
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    run(encoder, smear_, {display, smear, uniform(ctx_, s.params)}, smear);
    alphaBlur(encoder, smear, temporary, blurred, s.sigma, false, 0, 0);
    DropShadow::ShadowParams black;
    // The effect's opacity is already in the smear's alpha through P.opacity, so the composite
    // gets 1 instead of the same factor a second time.
    black.opacity = 1;
    run(encoder, composite_, {display, blurred, result, uniform(ctx_, black)}, result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeRealShadow(gpu::Context& context) { return std::make_unique<RealShadow>(context); }

std::span<const ParamSpec> realShadowParams() { return kRealShadowParams; }

}  // namespace oxle::effects
