/*
 * Lights a layer's edges: the layer is converted to display colours, its blurred alpha serves as a
 * height map, and a compute kernel tints slopes by how they face the light before the result goes
 * back to linear. BevelEmboss::read turns the effect's parameters into Settings on each encode,
 * and encode then either copies the layer through or records conversion, blur, shading and
 * conversion in that order. The kernel gets its numbers from the Params uniform and mixes colours
 * through BevelEmboss::blend, which decides modes 5 and 10 on the whole colour and hands the other
 * modes to channel.
 */
#include "effects/bevel_emboss.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr ChoiceParam kBevelEmbossStyle{kBevelEmbossId, "bevel.style", 0};
constexpr ChoiceParam kBevelEmbossDirection{kBevelEmbossId, "bevel.direction", 0};
constexpr NumberParam kDepth{kBevelEmbossId, "bevel.depth", 100};
constexpr NumberParam kBevelEmbossSize{kBevelEmbossId, "bevel.size", 2};
constexpr NumberParam kSoften{kBevelEmbossId, "bevel.soften", 0};
constexpr ChoiceParam kBevelEmbossLight{kBevelEmbossId, "bevel.light", 0};
constexpr NumberParam kBevelEmbossAngle{kBevelEmbossId, "bevel.angle", 120};
constexpr NumberParam kAltitude{kBevelEmbossId, "bevel.altitude", 30};
constexpr FlagParam kHighlight{kBevelEmbossId, "bevel.highlight", true};
constexpr ChoiceParam kHighlightMode{kBevelEmbossId, "bevel.highlightMode", 7};
constexpr ColorParam kHighlightColor{kBevelEmbossId, "bevel.highlightColor", {1, 1, 1, 1}};
constexpr NumberParam kHighlightOpacity{kBevelEmbossId, "bevel.highlightOpacity", 0.75};
constexpr FlagParam kBevelEmbossShadow{kBevelEmbossId, "bevel.shadow", true};
constexpr ChoiceParam kShadowMode{kBevelEmbossId, "bevel.shadowMode", 2};
constexpr ColorParam kShadowColor{kBevelEmbossId, "bevel.shadowColor", {0, 0, 0, 1}};
constexpr NumberParam kBevelEmbossShadowOpacity{kBevelEmbossId, "bevel.shadowOpacity", 0.75};
constexpr auto kBevelEmbossParams =
    paramTable(kBevelEmbossStyle, kBevelEmbossDirection, kDepth, kBevelEmbossSize, kSoften, kBevelEmbossLight,
               kBevelEmbossAngle, kAltitude, kHighlight, kHighlightMode, kHighlightColor, kHighlightOpacity,
               kBevelEmbossShadow, kShadowMode, kShadowColor, kBevelEmbossShadowOpacity);

constexpr KernelSignature kBevelEmbossShadeKernel{
    "bevel-shade",
    {16, 16, 1},
    "fn blendMode;\n"
    "0 src: texture_2d<f32>, 1 height: texture_2d<f32>, "
    "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform BevelParams"};

constexpr double kBevelEmbossMinSize = 0.01;  // layer pixels
constexpr double kMinDepth = 0.01;  // percent
constexpr double kMinAltitude = 1, kMaxAltitude = 89;
constexpr float kBevelEmbossMinAlpha = 0.0001f;
constexpr std::int64_t kOuter = 1;
constexpr std::int64_t kDown = 1;
constexpr std::int64_t kBevelEmbossLayerFrame = 1;
constexpr float kSlopeGain = 3;  // how fast a slope saturates the light

// Pool slots.
constexpr int kBevelEmbossSlotDisplay = 0;
constexpr int kBevelEmbossSlotBlurTemp = 1;
constexpr int kSlotHeight = 2;
constexpr int kBevelEmbossSlotResult = 3;

float lum(Float4 c) { return 0.3f * c.x + 0.59f * c.y + 0.11f * c.z; }

// One channel of the separable modes.
float channel(std::int32_t mode, float b, float s) {
    // The result may leave 0..1 (mode 9 gives 1.5 for b = 0.75 and s = 0.75), so blend clamps it
    // afterwards. Modes 3, 8, 14 and 21 divide by a term of s and test its end value first, so
    // that no channel divides by zero. Mode 0 falls to the default and takes the upper colour as
    // it is.
    switch (mode) {
        case 1: return std::min(b, s);
        case 2: return b * s;
        case 3: return s <= 0 ? (b >= 1 ? 1.0f : 0.0f) : 1 - std::min(1.0f, (1 - b) / s);
        case 4: return b + s - 1;
        case 6: return std::max(b, s);
        case 7: return 1 - (1 - b) * (1 - s);
        case 8: return s >= 1 ? (b <= 0 ? 0.0f : 1.0f) : std::min(1.0f, b / (1 - s));
        case 9: return b + s;
        case 11: return b < 0.5f ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
        case 12: {
            if (s < 0.5f) return b - (1 - 2 * s) * b * (1 - b);
            const float d = b <= 0.25f ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
            return b + (2 * s - 1) * (d - b);
        }
        case 13: return s < 0.5f ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
        case 14: {
            if (s < 0.5f) {
                const float t = 2 * s;
                return t <= 0 ? 0.0f : 1 - std::min(1.0f, (1 - b) / t);
            }
            const float t = 2 * s - 1;
            return t >= 1 ? 1.0f : std::min(1.0f, b / (1 - t));
        }
        case 15: return b + 2 * s - 1;
        case 16: return s < 0.5f ? std::min(b, 2 * s) : std::max(b, 2 * s - 1);
        case 17: return b + s >= 1 ? 1.0f : 0.0f;
        case 18: return std::abs(b - s);
        case 19: return b + s - 2 * b * s;
        case 20: return b - s;
        case 21: return s <= 0 ? 1.0f : std::min(1.0f, b / s);
        default: return s;
    }
}

Float4 mix3(Float4 a, Float4 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w};
}

void runBevelEmbossShade(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), height(wg.texture(1)), dst(wg.texture(2));
    const BevelEmboss::Params& P = *wg.buffer<const BevelEmboss::Params>(3);
    const float ca = std::cos(P.altRad);
    // A unit vector towards the light. The y part is negated because the angle counts with y up
    // while texture rows grow downwards: 120 degrees at altitude 30 gives about (-0.43, -0.75,
    // 0.5), a light from the upper left.
    const float lx = std::cos(P.angRad) * ca, ly = -std::sin(P.angRad) * ca, lz = std::sin(P.altRad);
    const Float4 hi{P.hiR, P.hiG, P.hiB, 1}, sh{P.shR, P.shG, P.shB, 1};
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 s = src.load(x, y);
        const auto h = [&](std::int64_t u, std::int64_t v) { return height.loadEdge(u, v, EDGE_MIRROR).w; };
        // Central differences of the blurred alpha, scaled to texels of height. Mirrored reads at
        // the border let the outermost texels have both neighbours.
        const float gx = (h(x + 1, y) - h(x - 1, y)) * 0.5f * P.bevH;
        const float gy = (h(x, y + 1) - h(x, y - 1)) * 0.5f * P.bevH;
        const float n = 1 / std::sqrt(gx * gx + gy * gy + 1);
        const float dot = (-gx * lx - gy * ly + lz) * n;
        // Subtracting lz makes flat ground neutral: without a slope dot equals lz and d is 0, so
        // neither colour is laid on. With altitude 30, the light from the left and gx = 1, dot is
        // (0.87 + 0.5) / 1.41, about 0.97, and d is 0.47 x 3 = 1.4, which clamps to full
        // highlight.
        const float d = (dot - lz) * kSlopeGain * P.dirSign;
        const float up = std::clamp(d, 0.0f, 1.0f), down = std::clamp(-d, 0.0f, 1.0f);
        if (P.style == BevelEmboss::OuterBevel) {
            // The factor 1 - s.w lays the colour beneath the layer, so it fades out where the
            // layer is opaque. The blend modes are not used for this style, and the sum stays
            // premultiplied.
            const float wHi = up * P.hiOp * (1 - s.w), wSh = down * P.shOp * (1 - s.w);
            const Float4 add = hi * wHi + sh * wSh;
            return {s.x + add.x, s.y + add.y, s.z + add.z, s.w + wHi + wSh};
        }
        // The blend modes work on straight colour, so the texel is divided by its alpha here and
        // multiplied again at the end. Nearly transparent texels leave before that division.
        if (s.w <= kBevelEmbossMinAlpha) return s;
        Float4 c{s.x / s.w, s.y / s.w, s.z / s.w, s.w};
        c = mix3(c, BevelEmboss::blend(P.hiMode, c, hi), up * P.hiOp);
        c = mix3(c, BevelEmboss::blend(P.shMode, c, sh), down * P.shOp);
        return {c.x * s.w, c.y * s.w, c.z * s.w, s.w};
    });
}

}  // namespace

Float4 BevelEmboss::blend(std::int32_t mode, Float4 base, Float4 over) {
    // These two modes compare the luminance of whole colours and keep one of them entire, so they
    // cannot be worked out channel by channel.
    if (mode == 5 || mode == 10) {
        const bool takeOver = mode == 5 ? lum(over) < lum(base) : lum(over) > lum(base);
        const Float4 c = takeOver ? over : base;
        return {std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f), std::clamp(c.z, 0.0f, 1.0f), base.w};
    }
    const auto one = [&](float b, float s) { return std::clamp(channel(mode, b, s), 0.0f, 1.0f); };
    return {one(base.x, over.x), one(base.y, over.y), one(base.z, over.z), base.w};
}

BevelEmboss::Settings BevelEmboss::read(const core::SceneEffect& effect, double scale) {
    Settings s;
    const double size = atLeast(kBevelEmbossSize(effect), 0), depth = atLeast(kDepth(effect), 0);
    // Opacities are used as read; one that is not a number draws nothing.
    const auto opacity = [](bool on, double v) { return on && v == v ? v : 0.0; };
    const double hiOp = opacity(kHighlight(effect), kHighlightOpacity(effect));
    const double shOp = opacity(kBevelEmbossShadow(effect), kBevelEmbossShadowOpacity(effect));
    // Comparisons with a value that is not a number are false, so such a size or depth also ends
    // in draws = false.
    s.draws = size > kBevelEmbossMinSize && depth > kMinDepth && (hiOp > 0 || shOp > 0);
    Params& p = s.params;
    p.style = kBevelEmbossStyle(effect) == kOuter ? OuterBevel : InnerBevel;
    p.hiMode = static_cast<std::int32_t>(std::clamp<std::int64_t>(kHighlightMode(effect), 0, kLastMode));
    p.shMode = static_cast<std::int32_t>(std::clamp<std::int64_t>(kShadowMode(effect), 0, kLastMode));
    // With size 2, depth 100 and scale 1 the surface is 2 x 100 / 100 = 2 texels high. The cap
    // bounds what a huge size, depth or scale can produce.
    p.bevH = static_cast<float>(std::min(size * depth / 100 * scale, kMaxStyleSigma));
    p.dirSign = kBevelEmbossDirection(effect) == kDown ? -1.0f : 1.0f;
    // A light fixed to the layer's own frame ignores the rotation; otherwise the layer's rotation
    // is added to the angle. The finite test comes after the sum and so covers both terms.
    const double turn = kBevelEmbossLight(effect) == kBevelEmbossLayerFrame ? 0.0 : layerRotation(effect);
    double angle = kBevelEmbossAngle(effect) * std::numbers::pi / 180 + turn;
    if (!std::isfinite(angle)) angle = 0;
    p.angRad = static_cast<float>(angle);
    const double altitude = kAltitude(effect);
    p.altRad =
        static_cast<float>(std::clamp(altitude == altitude ? altitude : kMinAltitude, kMinAltitude, kMaxAltitude) *
                           std::numbers::pi / 180);
    const core::Color hi = kHighlightColor(effect), sh = kShadowColor(effect);
    p.hiR = static_cast<float>(hi.r);
    p.hiG = static_cast<float>(hi.g);
    p.hiB = static_cast<float>(hi.b);
    p.hiOp = static_cast<float>(hiOp);
    p.shR = static_cast<float>(sh.r);
    p.shG = static_cast<float>(sh.g);
    p.shB = static_cast<float>(sh.b);
    p.shOp = static_cast<float>(shOp);
    // Half the size plus the soften amount, in texels: size 2 and soften 0 at scale 1 give a sigma
    // of 1.
    s.sigma = static_cast<float>(std::min((size * 0.5 + atLeast(kSoften(effect), 0)) * scale, kMaxStyleSigma));
    return s;
}

BevelEmboss::BevelEmboss(gpu::Context& context)
    : Style(context), shade_(kernel(context, kBevelEmbossShadeKernel, runBevelEmbossShade)) {}

void BevelEmboss::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                         const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Settings s = read(effect, scale);
    if (!s.draws) {
        copyThrough(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    // Four distinct slots are needed because display is read twice, first by the blur and then by
    // the shading as its source colour, and so must survive until run. The kernel takes its
    // heights from the alpha of the blurred texture.
    const gpu::Texture display = pool_.get(kBevelEmbossSlotDisplay, W, H);
    const gpu::Texture temporary = pool_.get(kBevelEmbossSlotBlurTemp, W, H);
    const gpu::Texture height = pool_.get(kSlotHeight, W, H);
    const gpu::Texture result = pool_.get(kBevelEmbossSlotResult, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    alphaBlur(encoder, display, temporary, height, s.sigma, false, 0, 0);
    run(encoder, shade_, {display, height, result, uniform(ctx_, s.params)}, result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeBevelEmboss(gpu::Context& context) { return std::make_unique<BevelEmboss>(context); }

std::span<const ParamSpec> bevelEmbossParams() { return kBevelEmbossParams; }

}  // namespace oxle::effects
