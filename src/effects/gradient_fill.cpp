/*
 * Paints a solid, edge-to-edge, four-corner or stop-based gradient over a picture's own colours,
 * keeping its alpha. GradientFill::encode reads the settings into one uniform block, converts the
 * source to premultiplied display values, runs the fill kernel from one pooled texture into
 * another and converts the result back to linear light. For each texel the kernel finds a place in
 * layer pixels; the corner kinds mix by the place's share of the layer box, while the stop kind
 * goes through position, then repeated, then sampleStops.
 */
#include "effects/gradient_fill.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr core::Color kWhite{1, 1, 1, 1};
constexpr ChoiceParam kGradientFillType{kGradientId, "gradient.type", GradientFill::Stops};
constexpr ColorParam kGradientFillColor{kGradientId, "gradient.color", kWhite};
constexpr ColorParam kLeft{kGradientId, "gradient.left", kWhite};
constexpr ColorParam kRight{kGradientId, "gradient.right", kWhite};
constexpr ColorParam kTop{kGradientId, "gradient.top", kWhite};
constexpr ColorParam kBottom{kGradientId, "gradient.bottom", kWhite};
constexpr ColorParam kTopLeft{kGradientId, "gradient.topLeft", kWhite};
constexpr ColorParam kTopRight{kGradientId, "gradient.topRight", kWhite};
constexpr ColorParam kBottomLeft{kGradientId, "gradient.bottomLeft", kWhite};
constexpr ColorParam kBottomRight{kGradientId, "gradient.bottomRight", kWhite};
constexpr ChoiceParam kGradientFillShape{kGradientId, "gradient.shape", GradientFill::Linear};
constexpr PointParam kStart{kGradientId, "gradient.start"};
constexpr PointParam kEnd{kGradientId, "gradient.end"};
constexpr GradientTextParam kGradientFillColors{kGradientId, "gradient.colors"};
// Named apart from the parameter because encode hands the bare id to gradientStops.
constexpr const char* kGradientFillSpaceId = "gradient.space";
constexpr ChoiceParam kGradientFillSpace{kGradientId, kGradientFillSpaceId, 0};
constexpr NumberParam kGradientFillOffset{kGradientId, "gradient.offset", 0};
constexpr ChoiceParam kRepeat{kGradientId, "gradient.repeat", GradientFill::Once};
constexpr NumberParam kGradientFillOpacity{kGradientId, "gradient.opacity", 100};
constexpr auto kGradientFillParams =
    paramTable(kGradientFillType, kGradientFillColor, kLeft, kRight, kTop, kBottom, kTopLeft, kTopRight, kBottomLeft,
               kBottomRight, kGradientFillShape, kStart, kEnd, kGradientFillColors, kGradientFillSpace,
               kGradientFillOffset, kRepeat, kGradientFillOpacity);

// The binding numbers here, the indices the kernel body reads and the order of the resource list
// in encode must change together.
constexpr KernelSignature kGradientFillFillKernel{
    "gradient-fill",
    {16, 16, 1},
    "fn sampleStops;\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform GradientParams, 3 G: uniform GradientStops, "
    "4 rest: texture_2d<f32>"};

constexpr float kGradientFillClear = 1e-6f;  // alpha at or below which a texel is left alone
constexpr float kRestCovered = 0.001f;  // rest alpha above which the rest place counts
// Floor for the lengths divided by below, so that a layer without width or a gradient whose ends
// coincide gives no division by zero.
constexpr float kGradientFillMinLength = 1e-4f;  // layer pixels
constexpr float kGradientFillTwoPi = 6.28318530718f;

// Pool slots.
constexpr int kGradientFillSlotDisplay = 0;
// Apart from the display slot because the kernel reads that texture while it writes this one.
constexpr int kGradientFillSlotResult = 1;

// Colour and alpha are mixed independently, so a transparent end still lends its colour: halfway
// from opaque red to transparent blue is purple at alpha 0.5.
Float4 gradientFillMix(Float4 a, Float4 b, float t) { return a + (b - a) * t; }

// Each texel leaves with the alpha it came with, so the fill stays within the picture's shape.
void runGradientFillFill(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1)), rest(wg.texture(4));
    const GradientFill::Params& P = *wg.buffer<const GradientFill::Params>(2);
    const GradientStops& G = *wg.buffer<const GradientStops>(3);
    const auto corner = [&](int i) {
        return Float4{P.corners[i][0], P.corners[i][1], P.corners[i][2], P.corners[i][3]};
    };
    const float sx = std::max(P.size[0], kGradientFillMinLength), sy = std::max(P.size[1], kGradientFillMinLength);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 s = src.load(x, y);
        // Also keeps the division by s.w further down away from zero.
        if (s.w <= kGradientFillClear) return s;
        // Texel centres, taken to layer pixels by a 2x2 matrix stored column by column plus a
        // shift.
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        float lx = P.toLayer0[0] * cx + P.toLayer0[2] * cy + P.toLayer1[0];
        float ly = P.toLayer0[1] * cx + P.toLayer0[3] * cy + P.toLayer1[1];
        // The rest texture holds a place as fractions of the layer box, multiplied by its alpha;
        // it replaces the mapped place where it is covered, and elsewhere the mapped place stands.
        if (P.hasRest != 0) {
            const Float4 r = rest.load(x, y);
            if (r.w > kRestCovered) {
                lx = P.origin[0] + r.x / r.w * P.size[0];
                ly = P.origin[1] + r.y / r.w * P.size[1];
            }
        }
        // Clamped, so the corner kinds hold their edge colour outside the box; the stop kind takes
        // lx and ly unclamped and can run on or repeat there.
        const float u = std::clamp((lx - P.origin[0]) / sx, 0.0f, 1.0f);
        const float v = std::clamp((ly - P.origin[1]) / sy, 0.0f, 1.0f);
        Float4 fill;
        switch (P.kind) {
            case GradientFill::Solid: fill = corner(0); break;
            case GradientFill::Horizontal: fill = gradientFillMix(corner(0), corner(1), u); break;
            case GradientFill::Vertical: fill = gradientFillMix(corner(0), corner(1), v); break;
            case GradientFill::FourCorner:
                // Corners run top left, top right, bottom left, bottom right: the upper pair and
                // the lower pair are mixed across, then the two results downwards.
                fill = gradientFillMix(gradientFillMix(corner(0), corner(1), u),
                                       gradientFillMix(corner(2), corner(3), u), v);
                break;
            default:
                // The offset is added before the repeat, so a shifted gradient wraps or mirrors
                // instead of running out.
                fill =
                    sampleStops(G, GradientFill::repeated(P.repeatMode, GradientFill::position(P, lx, ly) + P.offset));
        }
        const float k = std::clamp(fill.w * P.opacity, 0.0f, 1.0f);
        // The blend is done on straight colour and multiplied by alpha again: red 0.2 at alpha 0.5
        // is 0.4 straight, half way to a fill of 1 is 0.7, stored as 0.35.
        const float r = s.x / s.w, g = s.y / s.w, b = s.z / s.w;
        return {(r + (fill.x - r) * k) * s.w, (g + (fill.y - g) * k) * s.w, (b + (fill.z - b) * k) * s.w, s.w};
    });
}

void setColor(float (&out)[4], const core::Color& c) {
    out[0] = static_cast<float>(c.r);
    out[1] = static_cast<float>(c.g);
    out[2] = static_cast<float>(c.b);
    out[3] = static_cast<float>(c.a);
}

void setPoint(float (&out)[2], core::Vec2 p) {
    out[0] = static_cast<float>(p.x);
    out[1] = static_cast<float>(p.y);
}

}  // namespace

// Gives 0 at the start point and, for every shape but Cross and Angle, 1 at the end point; values
// are not limited to that range.
float GradientFill::position(const Params& p, float x, float y) {
    const float ax = p.end[0] - p.start[0], ay = p.end[1] - p.start[1];
    const float length = std::max(std::hypot(ax, ay), kGradientFillMinLength);
    const float ux = ax / length, uy = ay / length;
    const float dx = x - p.start[0], dy = y - p.start[1];
    // Divided by the length a second time to turn pixels into a share of the gradient. From (0, 0)
    // to (200, 0), the point (50, 100) has along 0.25 and across 0.5, so Square gives 0.5 and
    // Cross 0.25.
    const float along = (dx * ux + dy * uy) / length;
    const float across = (dx * -uy + dy * ux) / length;
    switch (p.shape) {
        case Reflect: return std::abs(along);
        case Square: return std::max(std::abs(along), std::abs(across));
        case Cross: return std::min(std::abs(along), std::abs(across));
        case Radial: return std::hypot(dx, dy) / length;
        case Angle: {
            // A turn from the start-to-end direction, clockwise as y grows downwards; atan2's
            // negative half is moved up by a full turn, so a point straight below the start of a
            // rightward gradient gives 0.25.
            const float a = std::atan2(across, along);
            return (a < 0 ? a + kGradientFillTwoPi : a) / kGradientFillTwoPi;
        }
        default: return along;
    }
}

float GradientFill::repeated(std::int32_t mode, float t) {
    if (!(t == t)) return 0;  // not a number
    // Infinities are clamped in every mode, since subtracting their floor would give NaN.
    if (mode == Once || !std::isfinite(t)) return std::clamp(t, 0.0f, 1.0f);
    if (mode == Again) return t - std::floor(t);
    // Folds t into a period of 2 and mirrors the second half: 1.25 becomes 0.75, and -0.25 becomes
    // 1.75, then 0.25.
    const float k = t - 2 * std::floor(t / 2);  // Ping-Pong
    return k > 1 ? 2 - k : k;
}

// Leaves hasRest for encode to set, as it depends on the inputs and not on the settings.
GradientFill::Params GradientFill::read(const core::SceneEffect& effect) {
    Params p;
    textureToLayer(effect, p.toLayer0, p.toLayer1);
    const std::array<double, 4> rect = layerRect(effect);
    setPoint(p.origin, {rect[0], rect[1]});
    setPoint(p.size, {rect[2], rect[3]});
    // Unset ends run across the middle of the layer from left to right: a box at (10, 20) of 200
    // by 100 gives (10, 70) to (210, 70).
    setPoint(p.start, kStart(effect, {rect[0], rect[1] + rect[3] / 2}));
    setPoint(p.end, kEnd(effect, {rect[0] + rect[2], rect[1] + rect[3] / 2}));
    // A stored number out of range takes the nearest valid choice, which relies on the first and
    // last enumerators named here being the extremes.
    p.kind = static_cast<std::int32_t>(std::clamp<std::int64_t>(kGradientFillType(effect), Solid, Stops));
    p.shape = static_cast<std::int32_t>(std::clamp<std::int64_t>(kGradientFillShape(effect), Linear, Angle));
    p.repeatMode = static_cast<std::int32_t>(std::clamp<std::int64_t>(kRepeat(effect), Once, PingPong));
    // Counted in whole gradient lengths, unlike the opacity, which is a percentage.
    p.offset = static_cast<float>(kGradientFillOffset(effect));
    p.opacity = static_cast<float>(clamp01(kGradientFillOpacity(effect) / 100));
    // Fills just the corners the kernel reads for this kind; the stops travel in a uniform of
    // their own.
    switch (p.kind) {
        case Solid: setColor(p.corners[0], kGradientFillColor(effect)); break;
        case Horizontal:
            setColor(p.corners[0], kLeft(effect));
            setColor(p.corners[1], kRight(effect));
            break;
        case Vertical:
            setColor(p.corners[0], kTop(effect));
            setColor(p.corners[1], kBottom(effect));
            break;
        case FourCorner:
            setColor(p.corners[0], kTopLeft(effect));
            setColor(p.corners[1], kTopRight(effect));
            setColor(p.corners[2], kBottomLeft(effect));
            setColor(p.corners[3], kBottomRight(effect));
            break;
        default: break;
    }
    return p;
}

GradientFill::GradientFill(gpu::Context& context)
    : Style(context), fill_(kernel(context, kGradientFillFillKernel, runGradientFillFill)) {}

void GradientFill::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double,
                          const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) {
    if (!source || !destination) return;
    Params p = read(effect);
    const auto rest = inputs.find(kRestInput);
    const bool hasRest = rest != inputs.end() && rest->second;
    p.hasRest = hasRest ? 1 : 0;
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    const gpu::Texture display = pool_.get(kGradientFillSlotDisplay, W, H);
    const gpu::Texture result = pool_.get(kGradientFillSlotResult, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    // Without a rest input the display texture fills its binding, and hasRest = 0 keeps the kernel
    // from reading it as places.
    run(encoder, fill_,
        {display, result, uniform(ctx_, p), gradientStops(ctx_, effect, kGradientFillColors.id(), kGradientFillSpaceId),
         hasRest ? rest->second : display},
        result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeGradient(gpu::Context& context) { return std::make_unique<GradientFill>(context); }

std::span<const ParamSpec> gradientParams() { return kGradientFillParams; }

}  // namespace oxle::effects
