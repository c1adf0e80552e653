#include "effects/drop_shadow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ColorParam kColor{kDropShadowId, "dropShadow.color", {0, 0, 0, 1}};
constexpr NumberParam kOpacity{kDropShadowId, "dropShadow.opacity", 50};
constexpr NumberParam kDirection{kDropShadowId, "dropShadow.direction", 135};
constexpr ChoiceParam kLight{kDropShadowId, "dropShadow.light", 0};
constexpr NumberParam kDistance{kDropShadowId, "dropShadow.distance", 5};
constexpr NumberParam kSoftness{kDropShadowId, "dropShadow.softness", 0};
constexpr FlagParam kShadowOnly{kDropShadowId, "dropShadow.shadowOnly", false};
constexpr auto kParams = paramTable(kColor, kOpacity, kDirection, kLight, kDistance, kSoftness, kShadowOnly);

constexpr const char* kShadowLabel = "drop-shadow";
constexpr const char* kShadowBindings =
    "0 src: texture_2d<f32>, 1 shadow: texture_2d<f32>, "
    "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform ShadowParams";

constexpr double kMinOpacity = 0.0001;
constexpr std::int64_t kMovesWithLayer = 1;

// Pool slots.
constexpr int kSlotDisplay = 0;
constexpr int kSlotBlurTemp = 1;
constexpr int kSlotShadow = 2;
constexpr int kSlotResult = 3;

void runShadow(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), shadow(wg.texture(1)), dst(wg.texture(2));
    const DropShadow::ShadowParams& P = *wg.buffer<const DropShadow::ShadowParams>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const float a = std::clamp(shadow.load(x, y).w, 0.0f, 1.0f) * P.opacity;
        const Float4 sh{P.r * a, P.g * a, P.b * a, a};
        if (P.shadowOnly != 0) return sh;
        const Float4 s = src.load(x, y);
        return s + sh * (1 - s.w);  // the layer over its shadow
    });
}

}  // namespace

DropShadow::Settings DropShadow::read(const core::SceneEffect& effect, double scale) {
    Settings s;
    const core::Color c = kColor(effect);
    s.params.r = static_cast<float>(c.r);
    s.params.g = static_cast<float>(c.g);
    s.params.b = static_cast<float>(c.b);
    s.params.opacity = static_cast<float>(clamp01(kOpacity(effect) / 100));
    s.params.shadowOnly = kShadowOnly(effect) ? 1 : 0;
    const double turn = kLight(effect) == kMovesWithLayer ? 0.0 : layerRotation(effect);
    double angle = kDirection(effect) * std::numbers::pi / 180 - turn;
    if (!std::isfinite(angle)) angle = 0;
    const double dist = std::min(atLeast(kDistance(effect), 0) * scale, kMaxStyleSigma);
    s.offX = static_cast<float>(std::sin(angle) * dist);
    s.offY = static_cast<float>(-std::cos(angle) * dist);
    s.sigma = static_cast<float>(std::min(atLeast(kSoftness(effect), 0) / 3 * scale, kMaxStyleSigma));
    return s;
}

gpu::ComputeKernel shadowComposite(gpu::Context& context, const char* label) {
    return kernel(context, KernelSignature{label, {16, 16, 1}, kShadowBindings}, runShadow);
}

DropShadow::DropShadow(gpu::Context& context) : Style(context), shadow_(shadowComposite(context, kShadowLabel)) {}

double DropShadow::styleReach(const core::SceneEffect& effect) const {
    return atLeast(kDistance(effect), 0) + atLeast(kSoftness(effect), 0) + 2;
}

void DropShadow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Settings s = read(effect, scale);
    if (s.params.opacity <= kMinOpacity && s.params.shadowOnly == 0) {
        copyThrough(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    const gpu::Texture display = pool_.get(kSlotDisplay, W, H);
    const gpu::Texture temporary = pool_.get(kSlotBlurTemp, W, H);
    const gpu::Texture shadow = pool_.get(kSlotShadow, W, H);
    const gpu::Texture result = pool_.get(kSlotResult, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    alphaBlur(encoder, display, temporary, shadow, s.sigma, false, s.offX, s.offY);
    run(encoder, shadow_, {display, shadow, result, uniform(ctx_, s.params)}, result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeDropShadow(gpu::Context& context) { return std::make_unique<DropShadow>(context); }

std::span<const ParamSpec> dropShadowParams() { return kParams; }

}  // namespace oxle::effects
