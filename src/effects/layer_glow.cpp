#include "effects/layer_glow.h"

#include <algorithm>
#include <cmath>

#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kType{kLayerGlowId, "layerGlow.type", LayerGlow::Outer};
constexpr ColorParam kColor{kLayerGlowId, "layerGlow.color", {1, 1, 1, 1}};
constexpr NumberParam kStrength{kLayerGlowId, "layerGlow.strength", 5};
constexpr NumberParam kSize{kLayerGlowId, "layerGlow.size", 2};
constexpr FlagParam kGlowOnly{kLayerGlowId, "layerGlow.glowOnly", false};
constexpr auto kParams = paramTable(kType, kColor, kStrength, kSize, kGlowOnly);

constexpr KernelSignature kGlowKernel{"layer-glow",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 blur1: texture_2d<f32>, 2 blur3: texture_2d<f32>, "
                                      "3 blur8: texture_2d<f32>, 4 blur21: texture_2d<f32>, "
                                      "5 dst: texture_storage_2d<rgba32float, write>, 6 P: uniform GlowParams"};

constexpr double kMaxSize = 100;  // layer pixels
constexpr double kMaxStrength = 5;
constexpr double kMinSize = 0.01;
constexpr float kFieldScale = 0.1f;  // per unit of strength and blurred alpha
constexpr float kMinAlpha = 0.0001f;
constexpr double kSigmasOfReach = 3;

// Pool slots: the blurs go into slots 2 .. 5.
constexpr int kSlotDisplay = 0;
constexpr int kSlotBlurTemp = 1;
constexpr int kSlotBlur = 2;
constexpr int kSlotResult = 6;

void runGlow(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), b1(wg.texture(1)), b3(wg.texture(2)), b8(wg.texture(3)), b21(wg.texture(4));
    const TexelView dst(wg.texture(5));
    const LayerGlow::Params& P = *wg.buffer<const LayerGlow::Params>(6);
    const Float4 col{P.r, P.g, P.b, 1};
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 s = src.load(x, y);
        const float sa = s.w;
        const float sum = b1.load(x, y).w + b3.load(x, y).w + b8.load(x, y).w + b21.load(x, y).w;
        const float ga = std::clamp(kFieldScale * P.strength * sum, 0.0f, 1.0f);
        if (P.glowOnly != 0) {
            const float w = P.glowType == LayerGlow::Inner ? ga * sa : ga * (1 - sa);
            return {col.x * w, col.y * w, col.z * w, w};
        }
        if (P.glowType != LayerGlow::Inner) {
            const float w = ga * (1 - sa);  // a coloured layer under the layer
            return {s.x + col.x * w, s.y + col.y * w, s.z + col.z * w, sa + w};
        }
        if (!(sa > kMinAlpha)) return s;
        const Float4 straight = s * (1 / sa);
        const Float4 mixed = straight + (col - straight) * ga;
        return {mixed.x * sa, mixed.y * sa, mixed.z * sa, sa};
    });
}

}  // namespace

LayerGlow::Settings LayerGlow::read(const core::SceneEffect& effect) {
    Settings s;
    s.size = std::clamp(atLeast(kSize(effect), 0), 0.0, kMaxSize);
    s.params.glowType = kType(effect) == Inner ? Inner : Outer;
    s.params.glowOnly = kGlowOnly(effect) ? 1 : 0;
    s.params.strength = static_cast<float>(std::clamp(atLeast(kStrength(effect), 0), 0.0, kMaxStrength));
    const core::Color c = kColor(effect);
    s.params.r = static_cast<float>(c.r);
    s.params.g = static_cast<float>(c.g);
    s.params.b = static_cast<float>(c.b);
    return s;
}

LayerGlow::LayerGlow(gpu::Context& context) : Style(context), glow_(kernel(context, kGlowKernel, runGlow)) {}

double LayerGlow::styleReach(const core::SceneEffect& effect) const {
    const Settings s = read(effect);
    if (s.params.glowType == Inner) return 0;
    return s.size * kWidths.back() * 0.5 * kSigmasOfReach;
}

void LayerGlow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Settings s = read(effect);
    if (s.params.glowOnly == 0 && (s.size <= kMinSize || s.params.strength <= 0)) {
        copyThrough(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    const gpu::Texture display = pool_.get(kSlotDisplay, W, H);
    const gpu::Texture temporary = pool_.get(kSlotBlurTemp, W, H);
    std::array<gpu::Texture, kWidths.size()> blurs;
    for (std::size_t k = 0; k < blurs.size(); ++k) blurs[k] = pool_.get(kSlotBlur + static_cast<int>(k), W, H);
    const gpu::Texture result = pool_.get(kSlotResult, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    // The inner glow grows inward from the edge: the alpha is inverted, and
    // outside the texture counts as outside the layer.
    const bool invert = s.params.glowType == Inner;
    for (std::size_t k = 0; k < blurs.size(); ++k) {
        const auto sigma = static_cast<float>(s.size * kWidths[k] * 0.5 * scale);
        alphaBlur(encoder, display, temporary, blurs[k], sigma, invert, 0, 0);
    }
    run(encoder, glow_, {display, blurs[0], blurs[1], blurs[2], blurs[3], result, uniform(ctx_, s.params)}, result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeLayerGlow(gpu::Context& context) { return std::make_unique<LayerGlow>(context); }

std::span<const ParamSpec> layerGlowParams() { return kParams; }

}  // namespace oxle::effects
