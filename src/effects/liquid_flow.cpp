/*
 * Generates an animated pattern of coloured bands that fills the layer's frame with opaque colour
 * and leaves the texels outside it empty; the source texture is not read. LiquidFlow::encode has
 * params turn the effect's settings into one uniform, and runFlow calls flowTexel for the texels
 * of its workgroup. A texel's result depends only on that uniform, the sines and cosines derived
 * from it by turns, and its coordinates, so no state passes between texels or frames. Colours are
 * mixed in display encoding and converted once at the end.
 */
#include "effects/liquid_flow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/layer_texels.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr core::Color rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }

constexpr NumberParam kLiquidFlowSpeed{kLiquidFlowId, "liquidFlow.speed", 0.5};
constexpr NumberParam kLiquidFlowEvolution{kLiquidFlowId, "liquidFlow.evolution", 0};
constexpr NumberParam kLiquidFlowDensity{kLiquidFlowId, "liquidFlow.density", 5};
constexpr NumberParam kLiquidFlowContrast{kLiquidFlowId, "liquidFlow.contrast", 8};
constexpr NumberParam kLiquidFlowDetail{kLiquidFlowId, "liquidFlow.detail", 3};
constexpr NumberParam kDistortion{kLiquidFlowId, "liquidFlow.distortion", 0.3};
constexpr NumberParam kSizeX{kLiquidFlowId, "liquidFlow.sizeX", 1};
constexpr NumberParam kSizeY{kLiquidFlowId, "liquidFlow.sizeY", 1};
constexpr NumberParam kLiquidFlowRotation{kLiquidFlowId, "liquidFlow.rotation", 0};  // degrees
constexpr PointParam kLiquidFlowPosition{kLiquidFlowId, "liquidFlow.position"};  // layer pixels; the centre when absent
constexpr ChoiceParam kPreset{kLiquidFlowId, "liquidFlow.preset", LiquidFlow::kKineticMetal};
constexpr ChoiceParam kBlendMode{kLiquidFlowId, "liquidFlow.blendMode", 0};  // 0 Additive, 1 Multiply
constexpr NumberParam kSpread{kLiquidFlowId, "liquidFlow.spread", 0.02};
constexpr ColorParam kColor1{kLiquidFlowId, "liquidFlow.color1", rgb8(230, 38, 64)};
constexpr ColorParam kColor2{kLiquidFlowId, "liquidFlow.color2", rgb8(38, 89, 242)};
constexpr ColorParam kColor3{kLiquidFlowId, "liquidFlow.color3", rgb8(242, 217, 89)};
constexpr ColorParam kBaseColor{kLiquidFlowId, "liquidFlow.baseColor", {0, 0, 0, 1}};
constexpr NumberParam kMix{kLiquidFlowId, "liquidFlow.mix", 1};
constexpr NumberParam kHue{kLiquidFlowId, "liquidFlow.hue", 0};  // degrees
constexpr auto kLiquidFlowParams =
    paramTable(kLiquidFlowSpeed, kLiquidFlowEvolution, kLiquidFlowDensity, kLiquidFlowContrast, kLiquidFlowDetail,
               kDistortion, kSizeX, kSizeY, kLiquidFlowRotation, kLiquidFlowPosition, kPreset, kBlendMode, kSpread,
               kColor1, kColor2, kColor3, kBaseColor, kMix, kHue);

// The field order must match LiquidFlow::Params byte for byte. Twenty 4-byte scalars, pad0
// included, make 80 bytes, a multiple of 16 as the vec4f fields need; the four colours add 64 for
// the 144 asserted below.
constexpr KernelSignature kFlowKernel{
    "liquid-flow",
    {16, 16, 1},
    "struct Params { originX: f32, originY: f32, layerW: f32, layerH: f32, rot: f32, sizeX: f32, sizeY: f32, "
    "posX: f32, posY: f32, time: f32, detail: f32, distort: f32, density: f32, contrast: f32, chanOff: f32, "
    "hue: f32, blend: f32, mode: i32, blendMode: i32, pad0: i32, col1: vec4f, col2: vec4f, col3: vec4f, "
    "base: vec4f }; "
    "0 dst: texture_storage_2d<rgba32float, write>, 1 P: uniform Params"};

static_assert(sizeof(LiquidFlow::Params) == 144);

// flowTexel divides by both sizes, so they must stay above zero.
constexpr double kLiquidFlowMinSize = 0.01;
// Warp iterations are a whole number of at least one; the cap only keeps
// absurd values from stalling the kernel.
constexpr double kLiquidFlowMaxDetail = 100;
constexpr float kLiquidFlowTiny = 1e-6f;

// Clamped to 0..1 and rounded to 8-bit steps, alpha 1.
Float4 eightBit(const core::Color& c) {
    const auto step = [](double v) { return static_cast<float>(std::round(clamp01(v) * 255) / 255); };
    return {step(c.r), step(c.g), step(c.b), 1};
}

void runFlow(const gpu::Workgroup& wg) {
    const TexelView dst(wg.texture(0));
    const auto& P = *wg.buffer<const LiquidFlow::Params>(1);
    const LiquidFlow::Turns turns = LiquidFlow::turns(P);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) { return LiquidFlow::flowTexel(P, turns, x, y); });
}

}  // namespace

std::unique_ptr<Effect> makeLiquidFlow(gpu::Context& context) { return std::make_unique<LiquidFlow>(context); }

std::span<const ParamSpec> liquidFlowParams() { return kLiquidFlowParams; }

LiquidFlow::LiquidFlow(gpu::Context& context) : ctx_(context), flow_(kernel(context, kFlowKernel, runFlow)) {}

// These angles are the same for the whole frame, so their sines and cosines are computed here once
// per workgroup instead of per texel.
LiquidFlow::Turns LiquidFlow::turns(const Params& p) {
    return {std::cos(p.rot), std::sin(p.rot), std::cos(p.hue), std::sin(p.hue)};
}

Float4 LiquidFlow::flowTexel(const Params& p, const Turns& t, std::int64_t x, std::int64_t y) {
    const float lx = static_cast<float>(x) - p.originX, lyi = static_cast<float>(y) - p.originY;
    if (!(lx >= 0 && lx < p.layerW && lyi >= 0 && lyi < p.layerH)) return {};

    const float ly = p.layerH - 1 - lyi;  // y up
    // Dividing by the size minus one puts the first and last texel exactly at 0 and 1; the maximum
    // keeps a layer one texel wide or high from dividing by 0.
    const float u = lx / std::max(p.layerW - 1, 1.0f), v = ly / std::max(p.layerH - 1, 1.0f);
    // Scaling by the aspect ratio keeps the pattern's proportions on a wide layer: at 1920 x 1080
    // qx runs from about -0.889 to 0.889 while qy runs from -0.5 to 0.5.
    const float qx = (u - 0.5f) * p.layerW / p.layerH, qy = v - 0.5f;
    const float cr = t.cosRot, sr = t.sinRot;
    // The turn is about the frame's centre and comes before the size and position. It turns the
    // coordinates, not the image, so a positive rotation turns the pattern clockwise. With the
    // default position of 0.5 the centre maps to (0.5, 0.5).
    const float fx = (qx * cr - qy * sr) / p.sizeX + 1 - p.posX;
    const float fy = (qx * sr + qy * cr) / p.sizeY + 1 - p.posY;

    const int n = std::max(static_cast<int>(std::ceil(p.detail)), 1);
    const auto warp = [&](float off) {
        float px = fx + off, py = fy + off;
        for (int i = 1; i <= n; ++i) {
            const float fi = static_cast<float>(i);
            // Later iterations have a higher frequency and a smaller weight: detail 3 and
            // distortion 0.3 give 0.3, 0.15 and 0.1. A fractional detail would fade in the last
            // one, though params passes whole numbers.
            const float w = std::clamp(p.detail - (fi - 1), 0.0f, 1.0f) * p.distort / fi;
            // py is updated from the px just changed, so swapping these two lines changes the
            // pattern.
            px += w * std::sin(3 * fi * py + p.time);
            py += w * std::cos(3 * fi * px + p.time);
        }
        return px;
    };
    float band[3];
    for (int k = 0; k < 3; ++k) {
        // The three bands are the same field read at slightly shifted points; with chanOff 0 they
        // coincide, and Kinetic Metal turns grey.
        const float b = std::sin(warp(static_cast<float>(k) * p.chanOff) * p.density) * 0.5f + 0.5f;
        // A positive contrast above 1 narrows the bands: at 8, 0.9 becomes about 0.43 and 0.5
        // about 0.004. The test also turns a NaN into 0.
        band[k] = b > 0 ? std::pow(b, p.contrast) : 0.0f;
    }

    // Both branches split the bands into a normalized colour c and two strengths: cov, the opacity
    // for Multiply, and addScale, the factor that restores the original brightness for Additive.
    float cov = 0, addScale = 0;
    Float4 c{};
    if (p.mode == 0) {  // Kinetic Metal: the bands are the channels
        cov = std::max({band[0], band[1], band[2]});
        addScale = cov;
        if (cov > kLiquidFlowTiny) c = Float4{band[0], band[1], band[2], 0} * (1 / cov);
    } else {
        const float total = band[0] + band[1] + band[2];
        // Bands of 0.8, 0.6 and 0.1 total 1.5: the opacity stops at 1, while addScale keeps the
        // full 1.5.
        cov = std::min(total, 1.0f);
        addScale = total;
        if (total > kLiquidFlowTiny) c = (p.col1 * band[0] + p.col2 * band[1] + p.col3 * band[2]) * (1 / total);
    }

    const float hc = t.cosHue, hs = t.sinHue;
    // A hue rotation that roughly preserves luma. At hue 0 the matrix is the identity to within
    // 0.001, and greys stay nearly unchanged at other angles. Strong turns can push a channel
    // below 0, hence the maxima.
    const Float4 h{std::max((0.299f + 0.701f * hc + 0.168f * hs) * c.x + (0.587f - 0.587f * hc + 0.330f * hs) * c.y +
                                (0.114f - 0.114f * hc - 0.497f * hs) * c.z,
                            0.0f),
                   std::max((0.299f - 0.299f * hc - 0.328f * hs) * c.x + (0.587f + 0.413f * hc + 0.035f * hs) * c.y +
                                (0.114f - 0.114f * hc + 0.292f * hs) * c.z,
                            0.0f),
                   std::max((0.299f - 0.300f * hc + 1.250f * hs) * c.x + (0.587f - 0.588f * hc - 1.050f * hs) * c.y +
                                (0.114f + 0.886f * hc - 0.203f * hs) * c.z,
                            0.0f),
                   0};

    Float4 o;
    if (p.blendMode == kMultiply) {
        const float a = std::min(cov * p.blend, 1.0f);
        // Blends from white to h by a before multiplying: h = 0.2 at a = 0.5 scales the base by
        // 0.6. A black base, the default, stays black in this mode.
        o = p.base * (Float4{1, 1, 1, 0} - (Float4{1, 1, 1, 0} - h) * a);
    } else {
        o = p.base + h * (addScale * p.blend);
    }
    // Only negative values are cut; an additive sum above 1 goes on to the conversion as it is.
    return fromDisplay({std::max(o.x, 0.0f), std::max(o.y, 0.0f), std::max(o.z, 0.0f), 1});
}

LiquidFlow::Params LiquidFlow::params(const core::SceneEffect& effect, double scale, int w, int h) {
    const core::Vec2 size = boundsSize(effect), origin = boundsOrigin(effect);
    Params p;
    const LayerTexels rect = layerTexels(size, scale, w, h);
    p.layerW = static_cast<float>(rect.width);
    p.layerH = static_cast<float>(rect.height);
    p.originX = static_cast<float>(rect.originX);
    p.originY = static_cast<float>(rect.originY);

    p.rot = static_cast<float>(finiteOr(kLiquidFlowRotation(effect), 0) * std::numbers::pi / 180);
    p.sizeX = static_cast<float>(atLeast(kSizeX(effect), kLiquidFlowMinSize));
    p.sizeY = static_cast<float>(atLeast(kSizeY(effect), kLiquidFlowMinSize));
    const core::Vec2 pos = kLiquidFlowPosition(effect, {origin.x + size.x / 2, origin.y + size.y / 2});
    // The position becomes a fraction of the layer, with y flipped to point up: (100, 50) in a 400
    // x 200 layer at origin 0 gives 0.25 and 0.75.
    p.posX = static_cast<float>(finiteOr((pos.x - origin.x) / std::max(size.x, 1.0), 0.5));
    p.posY = static_cast<float>(finiteOr(1 - (pos.y - origin.y) / std::max(size.y, 1.0), 0.5));
    // Evolution is added after the speed is applied, so it still moves the pattern when speed is
    // 0. The outer check catches a product that is not finite.
    p.time = static_cast<float>(finiteOr(effect.layerTime * finiteOr(kLiquidFlowSpeed(effect), 0.5), 0) +
                                finiteOr(kLiquidFlowEvolution(effect), 0));
    p.detail = static_cast<float>(wholeIn(kLiquidFlowDetail(effect), 3, 1, kLiquidFlowMaxDetail));
    p.distort = static_cast<float>(finiteOr(kDistortion(effect), 0.3));
    p.density = static_cast<float>(finiteOr(kLiquidFlowDensity(effect), 5));
    p.contrast = static_cast<float>(finiteOr(kLiquidFlowContrast(effect), 8));
    p.chanOff = static_cast<float>(finiteOr(kSpread(effect), 0.02));
    p.hue = static_cast<float>(finiteOr(kHue(effect), 0) * std::numbers::pi / 180);
    p.blend = static_cast<float>(finiteOr(kMix(effect), 1));

    const std::int64_t preset = kPreset(effect);
    p.mode = preset > kKineticMetal ? 1 : 0;
    if (preset > kKineticMetal && preset < kCustomColors) {
        // Preset 1 takes row 0, so kPalettes needs at least kCustomColors - 1 rows. Presets from
        // kCustomColors up use the custom colours, and Kinetic Metal leaves the three colours at
        // their defaults because flowTexel does not read them in mode 0.
        const auto& palette = kPalettes[static_cast<std::size_t>(preset - 1)];
        p.col1 = palette[0];
        p.col2 = palette[1];
        p.col3 = palette[2];
    } else if (preset >= kCustomColors) {
        p.col1 = eightBit(kColor1(effect));
        p.col2 = eightBit(kColor2(effect));
        p.col3 = eightBit(kColor3(effect));
    }
    p.base = eightBit(kBaseColor(effect));
    p.blendMode = kBlendMode(effect) == 1 ? kMultiply : kAdditive;
    return p;
}

void LiquidFlow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture&, const gpu::Texture& destination, const InputMap&) {
    if (destination.width() == 0 || destination.height() == 0) return;
    const int w = static_cast<int>(destination.width()), h = static_cast<int>(destination.height());
    dispatch(ctx_, encoder, flow_, {destination, uniform(ctx_, params(effect, scale, w, h))},
             groups16(destination.width()), groups16(destination.height()));
}

}  // namespace oxle::effects
