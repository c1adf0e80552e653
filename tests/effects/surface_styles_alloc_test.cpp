// Counts heap allocations of the Bevel Emboss, Real Shadow and Gradient
// kernels once warm, with their records and bind groups made once.
#include <gtest/gtest.h>

#include "effects/bevel_emboss.h"
#include "effects/drop_shadow.h"
#include "effects/gradient_fill.h"
#include "effects/real_shadow.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

// The kernel steps run at this size, and the textures are made to match it.
constexpr int kSurfaceStylesW = 70, kSurfaceStylesH = 45;

TEST(SurfaceStyleAllocations, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    // Registers the kernels.
    const auto bevel = makeBevelEmboss(ctx);
    const auto shadow = makeRealShadow(ctx);
    const auto gradient = makeGradient(ctx);
    const gpu::Texture a = testing::filledTexture(kSurfaceStylesW, kSurfaceStylesH, [](int x, int y) {
        const float v = float((x * 5 + y * 3) % 13) / 12;
        return Float4{0.4f * v, 0.2f * v, 0.6f * v, v};
    });
    const gpu::Texture b = gpu::createWorkTexture(ctx, kSurfaceStylesW, kSurfaceStylesH, "b");
    // The smear step writes c and the composite step after it takes c at entry 1, so those two
    // stay in this order.
    const gpu::Texture c = gpu::createWorkTexture(ctx, kSurfaceStylesW, kSurfaceStylesH, "c");
    BevelEmboss::Params bevelParams;
    bevelParams.bevH = 3;
    RealShadow::Params smear;
    smear.lx = -20;
    smear.ly = 10;
    smear.strength = 1.5f;
    smear.opacity = 0.5f;
    // The smear loops once per sample, so the maximum gives its longest run.
    smear.samples = RealShadow::kMaxSamples;
    DropShadow::ShadowParams black;
    black.opacity = 1;
    GradientFill::Params fill;
    fill.hasRest = 1;
    fill.size[0] = kSurfaceStylesW;
    fill.size[1] = kSurfaceStylesH;
    fill.end[0] = kSurfaceStylesW;
    fill.shape = GradientFill::Angle;
    fill.repeatMode = GradientFill::PingPong;
    GradientStops stops;
    // Only the second stop is set, white at position 1; the first keeps its default values.
    stops.count = 2;
    stops.color[1] = {1, 1, 1, 1};
    stops.pos[1] = {1, 0, 0, 0};
    // Copies a parameter struct into a uniform buffer. Since r is a reference, sizeof yields the
    // size of the struct itself and not of a pointer, so one lambda serves records of different
    // types.
    const auto record = [&](const auto& r) { return uniformBuffer(ctx, &r, sizeof r); };
    // Building this list calls record for each buffer, so those allocations happen before
    // warmAllocations is entered. The names must match kernels registered by the three effects
    // made above, which is why they come first.
    const std::vector<testing::KernelStep> steps = {
        {"bevel-shade",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, a), gpu::textureEntry(2, b),
          gpu::bufferEntry(3, record(bevelParams))}},
        {"real-shadow", {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::bufferEntry(2, record(smear))}},
        {"real-shadow-comp",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, c), gpu::textureEntry(2, b),
          gpu::bufferEntry(3, record(black))}},
        {"gradient-fill",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(fill)),
          gpu::bufferEntry(3, record(stops)), gpu::textureEntry(4, a)}},
    };
    // The expected count is exactly zero, so a single allocation in any of the four warm steps
    // fails the test.
    EXPECT_EQ(testing::warmAllocations(steps, kSurfaceStylesW, kSurfaceStylesH), 0);
}

}  // namespace
}  // namespace oxle::effects
