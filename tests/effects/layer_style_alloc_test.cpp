// Counts heap allocations of the layer styles' kernels once warm, with their
// records and bind groups made once.
#include <gtest/gtest.h>

#include <vector>

#include "effects/background_box.h"
#include "effects/drop_shadow.h"
#include "effects/layer_glow.h"
#include "effects/layer_style.h"
#include "effects/stroke.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

// Neither side is a multiple of 16, so a grid of 16-texel blocks ends partly outside the texture.
constexpr int kLayerStyleW = 70, kLayerStyleH = 45;

TEST(LayerStyleAllocations, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    // Registers the kernels.
    const auto stroke = makeStroke(ctx);
    const auto box = makeBackgroundBox(ctx);
    const auto shadow = makeDropShadow(ctx);
    const auto glow = makeLayerGlow(ctx);
    // The colour is scaled by the same v that serves as alpha, so the texels are premultiplied; v
    // takes 13 levels from 0 to 1.
    const gpu::Texture a = testing::filledTexture(kLayerStyleW, kLayerStyleH, [](int x, int y) {
        const float v = float((x * 5 + y * 3) % 13) / 12;
        return Float4{0.4f * v, 0.2f * v, 0.6f * v, v};
    });
    const gpu::Texture b = gpu::createWorkTexture(ctx, kLayerStyleW, kLayerStyleH, "b");
    const gpu::Texture c = gpu::createWorkTexture(ctx, kLayerStyleW, kLayerStyleH, "c");
    std::vector<float> weights;
    Style::blurWeights(7.5f, weights);
    // The size is in bytes, four for each float. The blur steps with sigma 7.5 share this one
    // buffer, so their records must keep the sigma the weights were made for.
    const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
    Style::BlurParams horizontal;
    horizontal.sigma = 7.5f;
    horizontal.invert = 1;
    horizontal.offX = 3.3f;
    horizontal.offY = -1.2f;
    // A copy that differs in direction alone; inversion and the fractional offsets stay set in
    // both records.
    Style::BlurParams vertical = horizontal;
    vertical.horizontal = 0;
    Stroke::FloodParams flood;
    flood.step = 4;
    const Stroke::CompParams comp;
    const BackgroundBox::Params boxParams;
    const DropShadow::ShadowParams shadowParams;
    LayerGlow::Params glowParams;
    glowParams.glowType = LayerGlow::Inner;
    LayerGlow::SteppedParams stepped;
    stepped.sigma = 7.5f;
    stepped.step = 3;
    stepped.invert = 1;
    // A row pass whose taps and lines outgrow one chunk and the stack.
    std::vector<float> wideWeights;
    // Sigma 1000 reaches about 3000 texels to each side, so a sample sums some 6000 taps, far more
    // than the 70 texels of a row. The step of 125 is sigma / 8.
    Style::blurWeights(1000, wideWeights);
    const gpu::Buffer wide = storageBuffer(ctx, wideWeights.data(), wideWeights.size() * 4);
    LayerGlow::SteppedParams wideRows;
    wideRows.sigma = 1000;
    wideRows.step = 125;
    // Runs while the list below is built, so the record buffers exist before warmAllocations
    // starts and are not part of what it counts.
    const auto record = [&](const auto& r) { return uniformBuffer(ctx, &r, sizeof r); };
    // The picture does not matter here, just the bindings each kernel expects. That is why one
    // texture can fill several slots, such as c in the four blur slots of "layer-glow", and why a
    // step may overwrite what an earlier one wrote.
    const std::vector<testing::KernelStep> steps = {
        {"style-alpha-blur",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(horizontal)),
          gpu::bufferEntry(3, wb)}},
        {"style-alpha-blur",
         {gpu::textureEntry(0, b), gpu::textureEntry(1, c), gpu::bufferEntry(2, record(vertical)),
          gpu::bufferEntry(3, wb)}},
        {"stroke-seed", {gpu::textureEntry(0, a), gpu::textureEntry(1, b)}},
        {"stroke-flood", {gpu::textureEntry(0, b), gpu::textureEntry(1, c), gpu::bufferEntry(2, record(flood))}},
        {"stroke-comp",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::textureEntry(2, b),
          gpu::bufferEntry(3, record(comp))}},
        {"background-box", {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(boxParams))}},
        {"drop-shadow-rows",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::bufferEntry(2, record(horizontal)),
          gpu::bufferEntry(3, wb)}},
        {"drop-shadow-linear",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::textureEntry(2, b),
          gpu::bufferEntry(3, record(shadowParams)), gpu::bufferEntry(4, record(vertical)), gpu::bufferEntry(5, wb)}},
        {"layer-glow",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::textureEntry(2, c), gpu::textureEntry(3, c),
          gpu::textureEntry(4, c), gpu::textureEntry(5, b), gpu::bufferEntry(6, record(glowParams))}},
        {"layer-glow-stepped-rows",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(stepped)),
          gpu::bufferEntry(3, wb)}},
        {"layer-glow-stepped-columns",
         {gpu::textureEntry(0, b), gpu::textureEntry(1, c), gpu::bufferEntry(2, record(stepped)),
          gpu::bufferEntry(3, wb)}},
        {"layer-glow-stepped-rows",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(wideRows)),
          gpu::bufferEntry(3, wide)}},
    };
    // Each step is run at the full 70 x 45, the stepped passes included, although their sample
    // grids would be smaller in a real glow.
    EXPECT_EQ(testing::warmAllocations(steps, kLayerStyleW, kLayerStyleH), 0);
}

}  // namespace
}  // namespace oxle::effects
