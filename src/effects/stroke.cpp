/*
 * Draws an outline of a given width along the line where a layer's alpha crosses one half. encode
 * converts the source to premultiplied display colour, seeds a field with points on that line,
 * spreads them by jump flooding between two textures, composites by distance and converts the
 * result back to linear. The three kernels share one field layout: x and y hold a point in texel
 * coordinates, and z is 1 where a point is stored and 0 where there is none. The order of passes
 * matters, since each reads what the one before it wrote.
 */
#include "effects/stroke.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kStrokeSize{kStrokeId, "stroke.size", 4};
constexpr NumberParam kStrokeOpacity{kStrokeId, "stroke.opacity", 100};
constexpr ColorParam kStrokeColor{kStrokeId, "stroke.color", {0, 0, 0, 1}};
constexpr ChoiceParam kStrokePosition{kStrokeId, "stroke.position", Stroke::Outside};
constexpr auto kStrokeParams = paramTable(kStrokeSize, kStrokeOpacity, kStrokeColor, kStrokePosition);

constexpr KernelSignature kSeedKernel{
    "stroke-seed", {16, 16, 1}, "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>"};
constexpr KernelSignature kFloodKernel{"stroke-flood",
                                       {16, 16, 1},
                                       "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                       "2 P: uniform FloodParams"};
constexpr KernelSignature kStrokeCompKernel{"stroke-comp",
                                            {16, 16, 1},
                                            "0 src: texture_2d<f32>, 1 field: texture_2d<f32>, "
                                            "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform CompParams"};

// At or below either limit encode copies the layer and runs no pass.
constexpr double kStrokeMinSize = 0.01;  // texels
constexpr double kStrokeMinOpacity = 0.0001;
// Alpha change per texel at or below which runSeed takes no direction from the gradient, as
// dividing by so short a length would be unstable.
constexpr float kMinSlope = 0.0001f;
// Bounds the side used by floodSteps, so each step is at most 2^30 and fits the uniform's 32-bit
// integer.
constexpr std::int64_t kStrokeMaxStep = std::int64_t{1} << 30;

// Pool slots.
constexpr int kStrokeSlotDisplay = 0;
// Two textures, because a flood pass reads one while it writes the other.
constexpr int kSlotFieldA = 1;
constexpr int kSlotFieldB = 2;
constexpr int kStrokeSlotResult = 3;

// The edge texels, each with the point near it where the alpha is one half.
void runSeed(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const float a = alphaAt(src, x, y);
        // Reads outside the texture give 0, so a layer that is opaque right up to the border still
        // gets an edge there.
        const float l = alphaAt(src, x - 1, y), r = alphaAt(src, x + 1, y);
        const float u = alphaAt(src, x, y - 1), d = alphaAt(src, x, y + 1);
        const bool inside = a >= 0.5f;
        // Texels on both sides of the crossing pass this test, so the line is seeded from inside
        // and outside.
        const bool edge =
            (l >= 0.5f) != inside || (r >= 0.5f) != inside || (u >= 0.5f) != inside || (d >= 0.5f) != inside;
        if (!edge) return {};
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        const float gx = (r - l) / 2, gy = (d - u) / 2;
        const float len = std::sqrt(gx * gx + gy * gy);
        // A line one texel wide has equal neighbours and no slope; the texel's own centre then
        // stands for the edge point.
        if (!(len > kMinSlope)) return {cx, cy, 1, 0};
        // Moves along the gradient by the alpha still missing to one half, at most one texel. With
        // l = 1, a = 0.25, r = 0 and u = d, gx is -0.5 and len 0.5, so t = 0.5 and the point lies
        // half a texel to the left, towards the opaque side.
        const float t = std::clamp((0.5f - a) / len, -1.0f, 1.0f);
        return {cx + gx / len * t, cy + gy / len * t, 1, 0};
    });
}

inline float distanceSquared(float cx, float cy, Float4 p) {
    const float dx = cx - p.x, dy = cy - p.y;
    return dx * dx + dy * dy;
}

// One jump-flooding step: each texel keeps the nearest of the edge points
// stored at it and at its eight neighbours `step` texels away.
void runFlood(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const std::int64_t step = wg.buffer<const Stroke::FloodParams>(2)->step;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        // This read is unchecked, so src must be at least as large as dst; encode makes both
        // fields W x H.
        Float4 best = src.texels(y)[x];
        // A texel without a point starts at kFar, so the first valid neighbour replaces it.
        float bestD = best.z > 0.5f ? distanceSquared(cx, cy, best) : Stroke::kFar;
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            const std::int64_t qy = y + dy * step;
            if (qy < 0 || qy >= src.h) continue;
            const Float4* line = src.texels(qy);
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                const std::int64_t qx = x + dx * step;
                if ((dx == 0 && dy == 0) || qx < 0 || qx >= src.w) continue;
                const Float4 q = line[qx];
                if (q.z < 0.5f) continue;
                const float d = distanceSquared(cx, cy, q);
                // On a tie the point found first stays, starting with the texel's own.
                if (d < bestD) {
                    bestD = d;
                    best = q;
                }
            }
        }
        return best;
    });
}

void runStrokeComp(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), field(wg.texture(1)), dst(wg.texture(2));
    const Stroke::CompParams& P = *wg.buffer<const Stroke::CompParams>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 s0 = src.load(x, y);
        const Float4 f = field.load(x, y);
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        const float d = f.z > 0.5f ? std::sqrt(distanceSquared(cx, cy, f)) : Stroke::kFar;
        // Signed distance: negative inside the shape, positive outside. Where no point was stored
        // it is kFar in size.
        const float sd = s0.w >= 0.5f ? -d : d;
        float a = 0;
        switch (P.mode) {
            // The 0.5 in each case centres a one-texel soft ramp on the stroke's border. An
            // outside stroke of size 4 covers fully up to sd = 3.5, by half at 4 and not at all
            // from 4.5.
            case Stroke::Center: a = std::clamp(P.size / 2 - std::abs(sd) + 0.5f, 0.0f, 1.0f); break;
            // Past the edge sd is positive and the ramp stays at 1, so the layer's own alpha is
            // what limits the stroke there.
            case Stroke::Inside: a = std::clamp(P.size + sd + 0.5f, 0.0f, 1.0f) * s0.w; break;
            default: a = std::clamp(P.size - sd + 0.5f, 0.0f, 1.0f); break;
        }
        a *= P.opacity;
        const Float4 stroke{P.r * a, P.g * a, P.b * a, a};
        // The layer over an outside stroke, which also fills under the
        // layer's soft inner edge; the other strokes over the layer.
        if (P.mode == Stroke::Outside) return s0 + stroke * (1 - s0.w);
        return stroke + s0 * (1 - a);
    });
}

}  // namespace

// For size 4, v is 6 and w stops at 8, giving 8, 4, 2, 1, 1. With a longer side of 5 the 8 is
// dropped, leaving 4, 2, 1, 1.
Stroke::FloodSteps Stroke::floodSteps(double sizeTexels, std::int64_t longerSide) {
    FloodSteps steps;
    const std::int64_t side = std::clamp<std::int64_t>(longerSide, 1, kStrokeMaxStep);
    const double v = std::ceil(atLeast(sizeTexels, 0)) + 2;
    // Powers of two beyond the side are never run, so the search stops
    // there, whatever the size.
    std::int64_t w = 1;
    while (static_cast<double>(w) < v && w <= side) w *= 2;
    for (; w >= 1; w /= 2) {
        // The search can end one doubling beyond the side, and this test drops that step. At most
        // 31 powers remain, so with the final 1 the array's 34 places suffice.
        if (w <= side) steps.step[static_cast<std::size_t>(steps.count++)] = static_cast<std::int32_t>(w);
    }
    // Jump flooding can leave a texel with a point that is not quite its nearest; a second pass at
    // step 1 mends many of these.
    steps.step[static_cast<std::size_t>(steps.count++)] = 1;
    return steps;
}

Stroke::Stroke(gpu::Context& context)
    : Style(context),
      seed_(kernel(context, kSeedKernel, runSeed)),
      flood_(kernel(context, kFloodKernel, runFlood)),
      comp_(kernel(context, kStrokeCompKernel, runStrokeComp)) {}

// Uses the unscaled size and clamps the position as encode does, so both pick the same case. Size
// 4 gives 6 outside, 4 centred and 0 inside, where the stroke adds nothing beyond the layer.
double Stroke::styleReach(const core::SceneEffect& effect) const {
    const double size = atLeast(kStrokeSize(effect), 0);
    switch (std::clamp<std::int64_t>(kStrokePosition(effect), Outside, Inside)) {
        case Inside: return 0;
        case Center: return size / 2 + 2;
        default: return size + 2;
    }
}

void Stroke::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                    const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const double sizePx = atLeast(kStrokeSize(effect), 0) * scale;
    const double opacity = clamp01(kStrokeOpacity(effect) / 100);
    // Written as a negated comparison so that a size that is not a number also takes the copy.
    if (!(sizePx > kStrokeMinSize) || opacity <= kStrokeMinOpacity) {
        copyThrough(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    const gpu::Texture display = pool_.get(kStrokeSlotDisplay, W, H);
    gpu::Texture read = pool_.get(kSlotFieldA, W, H);
    gpu::Texture write = pool_.get(kSlotFieldB, W, H);
    const gpu::Texture result = pool_.get(kStrokeSlotResult, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    // The seed goes into `read`, where the first flood pass expects it.
    run(encoder, seed_, {display, read}, read);
    const FloodSteps steps = floodSteps(sizePx, std::max(W, H));
    for (int i = 0; i < steps.count; ++i) {
        FloodParams p;
        p.step = steps.step[static_cast<std::size_t>(i)];
        run(encoder, flood_, {read, write, uniform(ctx_, p)}, write);
        // After the swap `read` holds the newest field, so the composite can use it whether the
        // number of passes is odd or even.
        std::swap(read, write);
    }
    CompParams c;
    c.mode = static_cast<std::int32_t>(std::clamp<std::int64_t>(kStrokePosition(effect), Outside, Inside));
    c.size = static_cast<float>(sizePx);
    c.opacity = static_cast<float>(opacity);
    const core::Color colour = kStrokeColor(effect);
    c.r = static_cast<float>(colour.r);
    c.g = static_cast<float>(colour.g);
    c.b = static_cast<float>(colour.b);
    run(encoder, comp_, {display, read, result, uniform(ctx_, c)}, result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeStroke(gpu::Context& context) { return std::make_unique<Stroke>(context); }

std::span<const ParamSpec> strokeParams() { return kStrokeParams; }

}  // namespace oxle::effects
