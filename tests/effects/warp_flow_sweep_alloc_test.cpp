// Counts heap allocations of the stabilising warp, Liquid Flow and Light
// Sweep kernels once warm, with their bind groups made once.
#include <gtest/gtest.h>

#include "effects/light_sweep.h"
#include "effects/liquid_flow.h"
#include "effects/prelude.h"
#include "effects/stabilize.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::bufferEntry;
using gpu::Float4;
using gpu::textureEntry;
using testing::buffer;
using testing::testContext;

TEST(WarpFlowSweepAllocations, WarmKernelsAllocateNothing) {
    constexpr int kW = 40, kH = 24;
    gpu::Context& ctx = testContext();
    // Must come before warmAllocations, which creates its pipelines by label and needs the kernels
    // registered by then.
    Registry registry(ctx);  // the effects register their kernels
    for (std::string_view id : {kTrackerId, kLiquidFlowId, kLightSweepId})
        ASSERT_NE(registry.find(std::string(id)), nullptr) << id;
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        return Float4{0.5f, float(x) / kW, float(y) / kH, float((x + y) % 3) / 2};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
    const gpu::Texture blurred = gpu::createWorkTexture(ctx, kW, kH, "blurred");
    // Scale, shear and shift are all set, so the warp has real resampling to do.
    Stabilize::Params warp;
    warp.row0[0] = 0.8f;
    warp.row0[1] = 0.3f;
    warp.row1[2] = -4;
    LiquidFlow::Params flow;
    flow.layerW = kW;
    flow.layerH = kH;
    flow.mode = 1;
    // The steps run in this order within one pass. The blur writes the texture that the shade step
    // reads, so it has to stay ahead of it; liquid-flow binds no source and only writes its
    // output. The entries refer to textures declared above, which outlive the call.
    const std::vector<testing::KernelStep> steps = {
        {"affine-warp", {textureEntry(0, src), textureEntry(1, out), bufferEntry(2, buffer(warp))}},
        {"liquid-flow", {textureEntry(0, out), bufferEntry(1, buffer(flow))}},
        {"light-sweep-blur",
         {textureEntry(0, src), textureEntry(1, blurred), bufferEntry(2, buffer(LightSweep::BlurParams{3, 1}))}},
        {"light-sweep-shade",
         {textureEntry(0, src), textureEntry(1, blurred), textureEntry(2, out),
          bufferEntry(3, buffer(LightSweep::Params{}))}},
    };
    // Only the ten frames after the three warm-up frames are counted, so making the pipelines and
    // bind groups does not spoil the zero.
    EXPECT_EQ(testing::warmAllocations(steps, kW, kH), 0);
}

}  // namespace
}  // namespace oxle::effects
