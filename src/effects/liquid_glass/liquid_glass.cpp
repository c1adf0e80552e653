/*
 * Reads a layer's Liquid Glass parameters and records the compute passes that draw the style.
 * encode() drives the work: read() turns the parameters into blur sigmas and the glass uniform,
 * the backdrop is brought into a pooled texture, the layer's shape and the backdrop are blurred,
 * and a last pass combines them into the destination. Intermediate textures come from a pool by
 * slot and the blurs share one temporary slot, so the order of the recorded passes matters.
 * padding() estimates from the same parameters how far the effect reaches, and has to follow any
 * change to those reaches.
 */
#include "effects/liquid_glass.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/check.h"
#include "effects/layer_style.h"
#include "effects/liquid_glass/passes.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kEdgeType{kLiquidGlassId, "liquidGlass.edgeType", 0};
constexpr ChoiceParam kRefractionMode{kLiquidGlassId, "liquidGlass.refractionMode", 0};
constexpr NumberParam kEdgeWidth{kLiquidGlassId, "liquidGlass.edgeWidth", 50};
constexpr NumberParam kRefraction{kLiquidGlassId, "liquidGlass.refraction", 40};
constexpr NumberParam kZoom{kLiquidGlassId, "liquidGlass.zoom", 0};
constexpr NumberParam kAberration{kLiquidGlassId, "liquidGlass.aberration", 0.25};
constexpr NumberParam kLiquidGlassBlur{kLiquidGlassId, "liquidGlass.blur", 5};
constexpr NumberParam kFrostOpacity{kLiquidGlassId, "liquidGlass.frostOpacity", 0};
constexpr ColorParam kFrostTint{kLiquidGlassId, "liquidGlass.frostTint", {1, 1, 1, 1}};
constexpr NumberParam kGlowIntensity{kLiquidGlassId, "liquidGlass.glowIntensity", 0.3};
constexpr NumberParam kGlowThickness{kLiquidGlassId, "liquidGlass.glowThickness", 50};
constexpr NumberParam kGlowSoftness{kLiquidGlassId, "liquidGlass.glowSoftness", 1};
constexpr ColorParam kGlowTint{kLiquidGlassId, "liquidGlass.glowTint", {1, 1, 1, 1}};
constexpr ChoiceParam kLiquidGlassLight{kLiquidGlassId, "liquidGlass.light", 0};
constexpr NumberParam kLightAngle{kLiquidGlassId, "liquidGlass.lightAngle", -45};
constexpr NumberParam kHighlightIntensity{kLiquidGlassId, "liquidGlass.highlightIntensity", 2};
constexpr NumberParam kHighlightThickness{kLiquidGlassId, "liquidGlass.highlightThickness", 20};
constexpr NumberParam kHighlightWidth{kLiquidGlassId, "liquidGlass.highlightWidth", 0.5};
constexpr NumberParam kHighlightSoftness{kLiquidGlassId, "liquidGlass.highlightSoftness", 1};
constexpr NumberParam kSecondHighlight{kLiquidGlassId, "liquidGlass.secondHighlight", 0.6};
constexpr ColorParam kHighlightTint{kLiquidGlassId, "liquidGlass.highlightTint", {1, 1, 1, 1}};
constexpr NumberParam kLiquidGlassShadowOpacity{kLiquidGlassId, "liquidGlass.shadowOpacity", 0.2};
constexpr NumberParam kShadowDistance{kLiquidGlassId, "liquidGlass.shadowDistance", 30};
constexpr NumberParam kLiquidGlassShadowSoftness{kLiquidGlassId, "liquidGlass.shadowSoftness", 40};
// A parameter declared above but left out here would still be read by the effect, yet be missing
// from what liquidGlassParams() reports.
constexpr auto kLiquidGlassParams =
    paramTable(kEdgeType, kRefractionMode, kEdgeWidth, kRefraction, kZoom, kAberration, kLiquidGlassBlur, kFrostOpacity,
               kFrostTint, kGlowIntensity, kGlowThickness, kGlowSoftness, kGlowTint, kLiquidGlassLight, kLightAngle,
               kHighlightIntensity, kHighlightThickness, kHighlightWidth, kHighlightSoftness, kSecondHighlight,
               kHighlightTint, kLiquidGlassShadowOpacity, kShadowDistance, kLiquidGlassShadowSoftness);

// The binding numbers in a signature are the indices the kernel function looks up, and the bind
// lists in blur() and encode() follow the same order, so all three change together.
constexpr KernelSignature kLiquidGlassBlurKernel{
    "liquid-glass-blur",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform BlurParams"};
// The struct text fixes the uniform's layout: 16 bytes of sigmas, then four 32-bit integers, 32
// bytes in all. The C++ ShapeBlurParams has to match it field for field.
constexpr KernelSignature kShapeBlurKernel{
    "liquid-glass-shape-blur",
    {16, 16, 1},
    "struct ShapeBlurParams { sigma: vec4f, horizontal: i32, planar: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform ShapeBlurParams"};
constexpr KernelSignature kGlassKernel{
    "liquid-glass",
    {16, 16, 1},
    "0 bg: texture_2d<f32>, 1 src: texture_2d<f32>, 2 bs: texture_2d<f32>, 3 hb: texture_2d<f32>, "
    "4 shd: texture_2d<f32>, 5 glw: texture_2d<f32>, 6 blb: texture_2d<f32>, "
    "7 dst: texture_storage_2d<rgba32float, write>, 8 P: uniform Params"};

constexpr std::int64_t kLiquidGlassLayerFrame = 1;  // "liquidGlass.light": the angle turns with the layer
constexpr double kLiquidGlassDegrees = 0.01745329252;
constexpr double kZoomPerUnit = 1.0 / 200;
constexpr double kMinZoom = -3, kMaxZoom = 0.9;
// Floors applied after scaling, so a thickness of 0 still gives a small blur and not the plain
// copy that a sigma of 0 means.
constexpr double kMinBezelSigma = 0.75, kMinGlowSigma = 0.5, kMinHighlightSigma = 0.5, kMinShadowSigma = 0.25;
constexpr double kMinGlowSoftness = 0.25, kMaxGlowSoftness = 8;

// A tint held to 0..1 per channel, rounded to 8-bit steps, opaque.
Float4 tintOf(core::Color c) {
    // Example: 0.5 x 255 = 127.5 rounds to 128, which gives 128 / 255 = 0.50196.
    const auto step = [](double v) { return static_cast<float>(std::round(clamp01(v) * 255) / 255); };
    return {step(c.r), step(c.g), step(c.b), 1};
}

// max(value, 0) x scale, held below the largest style sigma.
float liquidGlassTexels(double value, double scale) {
    return static_cast<float>(std::min(atLeast(value, 0) * scale, kMaxStyleSigma));
}

// The zoom as a fraction, shared by read() and padding() so that both see the same limits. 20
// gives 0.1; from 180 up it stays at 0.9, and from -600 down at -3.
double zoomOf(const core::SceneEffect& effect) {
    const double zoom = kZoom(effect);
    // NaN is caught first because its comparisons are all false, so the clamp would let it
    // through.
    return std::isnan(zoom) ? 0.0 : std::clamp(zoom * kZoomPerUnit, kMinZoom, kMaxZoom);
}

}  // namespace

// Lengths are multiplied by scale, while intensities, ratios and tints are not. Widths,
// thicknesses and the shadow softness are halved to give a sigma: an edge width of 50 at scale 2
// becomes 50 x 0.5 x 2 = 50 texels. The frame and the shapeBlurs flag are not set here; encode()
// fills them in.
LiquidGlass::Settings LiquidGlass::read(const core::SceneEffect& effect, double scale) {
    Settings s;
    Params& p = s.params;
    p.edgeMode = kEdgeType(effect) > 0 ? 1 : 0;
    p.refrMode = kRefractionMode(effect) > 0 ? 1 : 0;
    // The floor comes last: an edge width of 1 at scale 1 gives 0.5, raised to 0.75.
    s.bezelSigma = std::max(liquidGlassTexels(kEdgeWidth(effect) * 0.5, scale), static_cast<float>(kMinBezelSigma));
    // The glass gets the very sigma the bezel was blurred with, floor included; hiThick below does
    // the same for the highlight.
    p.edgeSigma = s.bezelSigma;
    p.refr = liquidGlassTexels(kRefraction(effect), scale);
    p.magZ = static_cast<float>(zoomOf(effect));
    p.ca = static_cast<float>(std::min(atLeast(kAberration(effect), 0), kMaxStyleSigma));
    s.frostSigma = liquidGlassTexels(kLiquidGlassBlur(effect), scale);
    p.milk = static_cast<float>(clamp01(kFrostOpacity(effect)));
    p.tint = tintOf(kFrostTint(effect));
    p.glowInt = static_cast<float>(std::min(atLeast(kGlowIntensity(effect), 0), kMaxStyleSigma));
    s.glowSigma = std::max(liquidGlassTexels(kGlowThickness(effect) * 0.5, scale), static_cast<float>(kMinGlowSigma));
    // A value that is not finite becomes 1 before the clamp to 0.25..8.
    p.glowSoft = static_cast<float>(std::clamp(finiteOr(kGlowSoftness(effect), 1), kMinGlowSoftness, kMaxGlowSoftness));
    p.glowTint = tintOf(kGlowTint(effect));
    p.hiInt = static_cast<float>(std::min(atLeast(kHighlightIntensity(effect), 0), kMaxStyleSigma));
    s.highlightSigma =
        std::max(liquidGlassTexels(kHighlightThickness(effect) * 0.5, scale), static_cast<float>(kMinHighlightSigma));
    p.hiThick = s.highlightSigma;
    p.hiWidth = static_cast<float>(clamp01(kHighlightWidth(effect)));
    p.hiSoft = static_cast<float>(clamp01(kHighlightSoftness(effect)));
    p.hiSec = static_cast<float>(std::min(atLeast(kSecondHighlight(effect), 0), kMaxStyleSigma));
    p.hiTint = tintOf(kHighlightTint(effect));
    p.shOp = static_cast<float>(clamp01(kLiquidGlassShadowOpacity(effect)));
    s.shadowSigma = std::max(liquidGlassTexels(kLiquidGlassShadowSoftness(effect) * 0.5, scale),
                             static_cast<float>(kMinShadowSigma));

    // The light's direction in texels (y down); the shadow falls away from it.
    const double turn = kLiquidGlassLight(effect) == kLiquidGlassLayerFrame ? 0.0 : finiteOr(layerRotation(effect), 0);
    // Both terms are in radians. Unless the light is set to turn with the layer, the layer's
    // rotation is taken off, which keeps the light's direction fixed while the layer turns.
    // Example: -45 degrees with no turn gives a light of (-0.707, -0.707), up and to the left, and
    // a distance of 30 texels puts the shadow at (21.2, 21.2), down and to the right.
    const double theta = finiteOr(kLightAngle(effect), 0) * kLiquidGlassDegrees - turn;
    const double dist = liquidGlassTexels(kShadowDistance(effect), scale);
    p.lightX = static_cast<float>(std::sin(theta));
    p.lightY = static_cast<float>(-std::cos(theta));
    p.shOffX = static_cast<float>(-std::sin(theta) * dist);
    p.shOffY = static_cast<float>(std::cos(theta) * dist);
    const core::Vec2 c = centerTexel(effect);
    p.magCX = static_cast<float>(c.x);
    p.magCY = static_cast<float>(c.y);
    return s;
}

// The backdrop's rectangle as left, top, right and bottom, cut to the texel range 0..w-1 and
// 0..h-1. With w = 100 and h = 50, {-10, 5, 120, 40} becomes {0, 5, 99, 40}.
gpu::Float4 LiquidGlass::frame(const core::SceneEffect& effect, int w, int h) {
    const std::array<double, 4> r = backdropRect(effect);
    const auto W = static_cast<float>(w - 1), H = static_cast<float>(h - 1);
    // Written as a negated test so that a NaN edge, like an inverted rectangle, falls back to the
    // whole texture.
    if (!(r[2] >= r[0] && r[3] >= r[1])) return {0, 0, W, H};
    return {static_cast<float>(std::max(r[0], 0.0)), static_cast<float>(std::max(r[1], 0.0)),
            std::min(static_cast<float>(r[2]), W), std::min(static_cast<float>(r[3]), H)};
}

LiquidGlass::LiquidGlass(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      blur_(kernel(context, kLiquidGlassBlurKernel, liquid_glass::runLiquidGlassBlur)),
      shapeBlur_(kernel(context, kShapeBlurKernel, liquid_glass::runShapeBlur)),
      glass_(kernel(context, kGlassKernel, liquid_glass::runGlass)) {}

// Takes the larger of two reaches in unscaled units, then scales it, rounds up and adds 2 texels.
// With the default values at scale 1, w = 30 + 60 + 50 = 140 and f = 15 + 1.0875 x 40 = 58.5, so
// the result is 142 before the cap.
int LiquidGlass::padding(const core::SceneEffect& effect, double scale) const {
    const core::Vec2 bounds = boundsSize(effect);
    // The shadow's sigma is half its softness, so 1.5 x softness is three sigmas past the shadow's
    // offset.
    const double w = atLeast(kShadowDistance(effect), 0) + 1.5 * atLeast(kLiquidGlassShadowSoftness(effect), 0) +
                     atLeast(kGlowThickness(effect), 0);
    // Three sigmas of frost, plus the refraction and the zoom's shift, both widened by the
    // aberration. The zoom moves a corner furthest, by half the diagonal times the zoom: bounds of
    // 300 x 400 at 0.1 give 250 x 0.1 = 25.
    const double f =
        3 * atLeast(kLiquidGlassBlur(effect), 0) +
        (0.35 * atLeast(kAberration(effect), 0) + 1) *
            (atLeast(kRefraction(effect), 0) + 0.5 * std::hypot(bounds.x, bounds.y) * std::abs(zoomOf(effect)));
    const double reach = atLeast(std::ceil(std::max(w, f) * scale) + 2, 0);
    // The cap is applied while the value is still a double, so a huge reach cannot overflow the
    // int.
    return static_cast<int>(std::min(reach, kMaxPadding));
}

// The number of workgroups comes from the size of over, which therefore has to be the texture the
// pass writes.
void LiquidGlass::run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& k, std::initializer_list<Bind> binds,
                      const gpu::Texture& over) const {
    dispatch(ctx_, encoder, k, binds, groups16(over.width()), groups16(over.height()));
}

// Blurs along rows into the temporary, then along columns into the destination. Neither source nor
// destination may be the temporary slot's texture.
void LiquidGlass::blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                       float sigma, const gpu::Float4* bound) {
    const gpu::Texture temporary =
        pool_.get(kSlotTemporary, static_cast<int>(destination.width()), static_cast<int>(destination.height()));
    BlurParams h{sigma, 1, -1, -1}, v{sigma, 0, -1, -1};
    if (bound) {
        // Rounding inwards keeps to whole texels inside the bound: 10.3..99.6 becomes 11..99. Rows
        // take x and z, columns y and w; without a bound both ends stay -1.
        h.lo = static_cast<std::int32_t>(std::ceil(bound->x));
        h.hi = static_cast<std::int32_t>(std::floor(bound->z));
        v.lo = static_cast<std::int32_t>(std::ceil(bound->y));
        v.hi = static_cast<std::int32_t>(std::floor(bound->w));
    }
    run(encoder, blur_, {source, temporary, uniform(ctx_, h)}, temporary);
    run(encoder, blur_, {temporary, destination, uniform(ctx_, v)}, destination);
}

void LiquidGlass::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                         const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) {
    if (!source || !destination) return;
    OXLE_CHECK(source.width() == destination.width() && source.height() == destination.height(),
               "liquid glass of a source and destination of two sizes");
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    Settings s = read(effect, scale);
    s.params.frame = frame(effect, W, H);

    const gpu::Texture bg = pool_.get(kSlotBackdrop, W, H);
    const auto it = inputs.find("@backdrop");
    // A missing entry and an empty texture both count as no backdrop.
    const gpu::Texture* backdrop = it != inputs.end() && it->second ? &it->second : nullptr;
    if (!backdrop || backdrop->width() != destination.width() || backdrop->height() != destination.height()) {
        // Slot 7 is never written: a new texture is zero-filled, so this is
        // a transparent backdrop (also under a backdrop of another size).
        const gpu::Texture transparent = pool_.get(kSlotTransparent, W, H);
        // A sigma of 0 makes the blur kernel a copy, so a single pass is enough to clear what the
        // pooled texture may still hold.
        run(encoder, blur_, {transparent, bg, uniform(ctx_, BlurParams{0, 1, -1, -1})}, bg);
    }
    // Recorded after the clear because both write bg; a smaller backdrop would otherwise be wiped
    // out.
    if (backdrop) convert_.encode(encoder, *backdrop, bg, Display::LinearToDisplayPremultiplied, false, {});

    const gpu::Texture frosted = pool_.get(kSlotFrost, W, H);
    // The glass reads the shape blurs' alpha alone: the four are made side
    // by side in one texture, unless one is too wide for the kernel's table.
    // The lanes go through the temporary as runs of their own, so that each
    // sums only its own taps and equal sigmas are summed once.
    ShapeBlurParams shape;
    // Both passes need the same layout: a row of W four-channel texels holds four runs of W
    // floats, one per lane, and the vertical pass looks for them there.
    shape.planar = 1;
    shape.sigma[0] = s.bezelSigma;
    // A part that is switched off gets sigma 0, hence reach 0: its lane is a cheap copy, and a
    // wide blur nobody will see cannot force the separate path below.
    shape.sigma[1] = s.params.hiInt > 0 ? s.highlightSigma : 0;
    shape.sigma[2] = s.params.shOp > liquid_glass::kMinShadow ? s.shadowSigma : 0;
    shape.sigma[3] = s.params.glowInt > liquid_glass::kMinGlow ? s.glowSigma : 0;
    bool fits = true;
    // The kernel checks the same limit, so one lane with a reach of 2049 sends all the shape blurs
    // down the separate path.
    for (const float sigma : shape.sigma) fits = fits && liquid_glass::reachOf(sigma) <= liquid_glass::kTableReach;
    if (fits) {
        const gpu::Texture blurs = pool_.get(kSlotBezel, W, H);
        const gpu::Texture temporary = pool_.get(kSlotTemporary, W, H);
        run(encoder, shapeBlur_, {source, temporary, uniform(ctx_, shape)}, temporary);
        // Only the direction may change between the two passes. The vertical one works out again
        // from the sigmas which lanes were written, since a repeated sigma is stored once.
        shape.horizontal = 0;
        run(encoder, shapeBlur_, {temporary, blurs, uniform(ctx_, shape)}, blurs);
        // This must follow both shape passes, as blur() overwrites the temporary slot they use.
        blur(encoder, bg, frosted, s.frostSigma, &s.params.frame);
        s.params.shapeBlurs = 1;
        // The one texture fills bindings 2 to 5, and shapeBlurs = 1 tells the glass that its four
        // channels are the four blurs.
        run(encoder, glass_, {bg, source, blurs, blurs, blurs, blurs, frosted, destination, uniform(ctx_, s.params)},
            destination);
        return;
    }
    const gpu::Texture bezel = pool_.get(kSlotBezel, W, H), highlight = pool_.get(kSlotHighlight, W, H);
    const gpu::Texture shadow = pool_.get(kSlotShadow, W, H), glow = pool_.get(kSlotGlow, W, H);
    blur(encoder, source, bezel, s.bezelSigma, nullptr);
    // A skipped blur leaves its texture unwritten although it is still bound below, so these
    // conditions have to agree with those under which the glass leaves the part out.
    if (s.params.hiInt > 0) blur(encoder, source, highlight, s.highlightSigma, nullptr);
    if (s.params.shOp > liquid_glass::kMinShadow) blur(encoder, source, shadow, s.shadowSigma, nullptr);
    if (s.params.glowInt > liquid_glass::kMinGlow) blur(encoder, source, glow, s.glowSigma, nullptr);
    blur(encoder, bg, frosted, s.frostSigma, &s.params.frame);
    s.params.shapeBlurs = 0;
    run(encoder, glass_, {bg, source, bezel, highlight, shadow, glow, frosted, destination, uniform(ctx_, s.params)},
        destination);
}

std::unique_ptr<Effect> makeLiquidGlass(gpu::Context& context) { return std::make_unique<LiquidGlass>(context); }

// The span views a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const ParamSpec> liquidGlassParams() { return kLiquidGlassParams; }

}  // namespace oxle::effects
