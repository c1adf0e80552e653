/*
 * Puts a coloured box behind a layer by blending the two in display-encoded colour. encode turns
 * the linear source into a display-encoded pool texture, lets the kernel lay that picture over the
 * box into a second pool texture, and converts the result back to linear in the destination. read
 * works out the kernel's uniform from the scene effect, in layer pixels, and the kernel maps each
 * texel back to layer pixels to measure its distance from the box. styleReach takes its paddings
 * through the same helper as read, so the limits agree.
 */
#include "effects/background_box.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kPaddingX{kBackgroundBoxId, "box.paddingX", 20};
constexpr NumberParam kPaddingY{kBackgroundBoxId, "box.paddingY", 10};
constexpr NumberParam kBackgroundBoxRoundness{kBackgroundBoxId, "box.roundness", 0};
constexpr ColorParam kBackgroundBoxColor{kBackgroundBoxId, "box.color", {0, 0, 0, 1}};
constexpr NumberParam kBackgroundBoxOpacity{kBackgroundBoxId, "box.opacity", 100};
constexpr auto kBackgroundBoxParams =
    paramTable(kPaddingX, kPaddingY, kBackgroundBoxRoundness, kBackgroundBoxColor, kBackgroundBoxOpacity);

// The binding numbers must match both the indexes the kernel function reads and the order of the
// list encode passes to run.
constexpr KernelSignature kBackgroundBoxBoxKernel{
    "background-box",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform BoxParams"};

constexpr double kBackgroundBoxMinOpacity = 0.0001;
// Bounds infinite or huge paddings, so the edges computed from them stay finite.
constexpr double kBackgroundBoxMaxPadding = 1e7;  // layer pixels

// Pool slots.
constexpr int kBackgroundBoxSlotDisplay = 0;
// Kept apart from the display slot because the kernel reads one texture while it writes the other.
constexpr int kBackgroundBoxSlotResult = 1;

// A padding as a finite length; NaN counts as 0.
double paddingOf(double v) { return v == v ? std::clamp(v, -kBackgroundBoxMaxPadding, kBackgroundBoxMaxPadding) : 0.0; }

// The layer over its box: the box's coverage is the rounded box's signed
// distance in layer pixels, anti-aliased over one texel.
void runBackgroundBoxBox(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const BackgroundBox::Params& P = *wg.buffer<const BackgroundBox::Params>(2);
    // A negative padding can make the edges cross: a 20 wide layer at 0 with padding -30 gives 30
    // and -10. The midpoint still holds, and abs keeps the half width positive at 20.
    const float midX = (P.boxMin[0] + P.boxMax[0]) / 2, midY = (P.boxMin[1] + P.boxMax[1]) / 2;
    const float halfX = std::abs(P.boxMax[0] - P.boxMin[0]) / 2, halfY = std::abs(P.boxMax[1] - P.boxMin[1]) / 2;
    const float r = std::min({P.radius, halfX, halfY});
    const Float4 colour{P.color[0], P.color[1], P.color[2], P.color[3]};
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        const float qx = P.toLayer0[0] * cx + P.toLayer0[2] * cy + P.toLayer1[0];
        const float qy = P.toLayer0[1] * cx + P.toLayer0[3] * cy + P.toLayer1[1];
        const float ex = std::abs(qx - midX) - (halfX - r), ey = std::abs(qy - midY) - (halfY - r);
        const float ox = std::max(ex, 0.0f), oy = std::max(ey, 0.0f);
        // Negative inside, 0 on the edge. With half sizes 50 x 30 and r 10, a point 55 right of
        // the middle has ex 15 and ey -20, so sd is 15 + 0 - 10 = 5.
        const float sd = std::sqrt(ox * ox + oy * oy) + std::min(std::max(ex, ey), 0.0f) - r;
        // The distance is scaled to texels first, so the ramp is one texel wide at any layer
        // scale: 0.5 on the edge, 0 half a texel outside.
        const float a = std::clamp(0.5f - sd * P.toLayer1[2], 0.0f, 1.0f) * P.opacity;
        const Float4 s0 = src.load(x, y);
        return s0 + colour * a * (1 - s0.w);
    });
}

}  // namespace

BackgroundBox::Params BackgroundBox::read(const core::SceneEffect& effect) {
    Params p;
    textureToLayer(effect, p.toLayer0, p.toLayer1);
    p.toLayer1[2] = static_cast<float>(texelScale(effect));
    const std::array<double, 4> rect = layerRect(effect);
    const double padX = paddingOf(kPaddingX(effect)), padY = paddingOf(kPaddingY(effect));
    const double x0 = rect[0] - padX, y0 = rect[1] - padY;
    const double x1 = rect[0] + rect[2] + padX, y1 = rect[1] + rect[3] + padY;
    p.boxMin[0] = static_cast<float>(x0);
    p.boxMin[1] = static_cast<float>(y0);
    p.boxMax[0] = static_cast<float>(x1);
    p.boxMax[1] = static_cast<float>(y1);
    // A percentage of half the shorter side. A 240 x 120 box at 50 gets radius 30, and at 100 it
    // gets 60, which makes the short ends semicircles.
    const double roundness = std::clamp(atLeast(kBackgroundBoxRoundness(effect), 0), 0.0, 100.0);
    p.radius = static_cast<float>(roundness / 100 * std::min(std::abs(x1 - x0), std::abs(y1 - y0)) * 0.5);
    p.opacity = static_cast<float>(clamp01(kBackgroundBoxOpacity(effect) / 100));
    const core::Color c = kBackgroundBoxColor(effect);
    p.color[0] = static_cast<float>(c.r);
    p.color[1] = static_cast<float>(c.g);
    p.color[2] = static_cast<float>(c.b);
    // The colour's own alpha is ignored. The kernel multiplies the whole colour by coverage, which
    // gives a premultiplied value only while this is 1.
    p.color[3] = 1;
    return p;
}

BackgroundBox::BackgroundBox(gpu::Context& context)
    : Style(context), box_(kernel(context, kBackgroundBoxBoxKernel, runBackgroundBoxBox)) {}

// The larger padding plus a margin of 2. Negative paddings count as 0, so the result is never
// below 2.
double BackgroundBox::styleReach(const core::SceneEffect& effect) const {
    return std::max(std::max(paddingOf(kPaddingX(effect)), 0.0), paddingOf(kPaddingY(effect))) + 2;
}

void BackgroundBox::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double,
                           const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Params p = read(effect);
    // An invisible box needs no passes, but the destination must still receive the layer.
    if (p.opacity <= kBackgroundBoxMinOpacity) {
        copyThrough(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    const gpu::Texture display = pool_.get(kBackgroundBoxSlotDisplay, W, H);
    const gpu::Texture result = pool_.get(kBackgroundBoxSlotResult, W, H);
    // The box colour goes into the kernel as it is, so the layer has to be display-encoded before
    // the two are mixed.
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    run(encoder, box_, {display, result, uniform(ctx_, p)}, result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeBackgroundBox(gpu::Context& context) { return std::make_unique<BackgroundBox>(context); }

std::span<const ParamSpec> backgroundBoxParams() { return kBackgroundBoxParams; }

}  // namespace oxle::effects
