// Counts heap allocations of the Heatmap and Dispersion kernels once warm,
// with their records and bind groups made once.
#include <gtest/gtest.h>

#include <vector>

#include "effects/dispersion.h"
#include "effects/heatmap.h"
#include "effects/prelude.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

constexpr int kW = 40, kH = 32;

using testing::KernelStep;

// Every run here uses the one picture size, so textures made for the steps have to be kW x kH.
long warmAllocations(const std::vector<KernelStep>& steps) { return testing::warmAllocations(steps, kW, kH); }

// A layer of 32 x 24 set 4 texels into the picture. No parameters are given, so Heatmap::read
// works with its defaults.
core::SceneEffect layerStyle() {
    core::SceneEffect e;
    RenderContext rc;
    rc.layerToTexture = {1, 0, 0, 1, 4, 4};
    rc.layerRect = {0, 0, kW - 8, kH - 8};
    setRenderContext(e, rc);
    return e;
}

TEST(Heatmap, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    // Not used by name below, but it has to exist before the steps run: constructing the effect
    // registers the kernels they look up.
    const Heatmap fx(ctx);
    const core::SceneEffect e = layerStyle();
    const Heatmap::Settings s = Heatmap::read(e);
    // Alpha runs through 0, 0.5 and 1, so transparent, partly covered and opaque texels all occur.
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        return Float4{0.5f, float(x) / kW, float(y) / kH, float((x + y) % 3) / 2};
    });
    const gpu::Texture a = gpu::createWorkTexture(ctx, kW, kH, "a");
    const gpu::Texture b = gpu::createWorkTexture(ctx, kW, kH, "b");
    std::vector<float> weights;
    // Made for the same sigma that bp.sigma gets below; the kernel reads both, so change them
    // together.
    Heatmap::tapWeights(5, false, weights);
    const gpu::Buffer wb = storageBuffer(ctx, weights.data(), weights.size() * 4);
    Heatmap::BlurParams bp;
    bp.sigma = 5;
    const gpu::Buffer bb = uniformBuffer(ctx, &bp, sizeof bp);
    const gpu::Buffer tb = uniformBuffer(ctx, &s.texture, sizeof s.texture);
    const gpu::Buffer cb = uniformBuffer(ctx, &s.custom, sizeof s.custom);
    const gpu::Buffer fb = uniformBuffer(ctx, &s.final, sizeof s.final);
    const GradientStops stops;
    const gpu::Buffer g = uniformBuffer(ctx, &stops, sizeof stops);
    // The steps keep the order of the effect's passes. Only allocations are counted and no texel
    // is checked, so a stands in for both glows and the output of the final step. The gradient is
    // bound even though the default palette may not need it, because the kernel has a fourth
    // binding for it.
    const std::vector<KernelStep> steps = {
        {"heatmap-blur",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, a), gpu::bufferEntry(2, bb), gpu::bufferEntry(3, wb)}},
        {"heatmap-texture",
         {gpu::textureEntry(0, b), gpu::bufferEntry(1, tb), gpu::bufferEntry(2, cb), gpu::bufferEntry(3, g)}},
        {"heatmap-final",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, a), gpu::textureEntry(2, a), gpu::textureEntry(3, b),
          gpu::textureEntry(4, a), gpu::bufferEntry(5, fb)}},
    };
    EXPECT_EQ(warmAllocations(steps), 0);
}

TEST(Dispersion, WarmKernelAllocatesNothing) {
    gpu::Context& ctx = testContext();
    const Dispersion fx(ctx);
    core::SceneEffect e;
    e.layerSize = {kW - 8, kH - 8};
    Dispersion::Params p = Dispersion::read(e, 1, kW, kH);
    // Set by hand after read, so that the count covers the work with a mask; src is bound a second
    // time to fill that slot.
    p.hasMask = 1;
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        return Float4{0.5f, float(x) / kW, float(y) / kH, float((x + y) % 3) / 2};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
    const gpu::Buffer pb = uniformBuffer(ctx, &p, sizeof p);
    EXPECT_EQ(warmAllocations({{"dispersion",
                                {gpu::textureEntry(0, src), gpu::textureEntry(1, src), gpu::textureEntry(2, out),
                                 gpu::bufferEntry(3, pb)}}}),
              0);
}

}  // namespace
}  // namespace oxle::effects
