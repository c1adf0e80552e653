// Counts heap allocations of the Sharpen, Invert, MinMax, Grid, Keyer and
// Colorama kernels once warm, with their uniforms and bind groups made once.
#include <gtest/gtest.h>

#include <vector>

#include "effects/colorama.h"
#include "effects/grid.h"
#include "effects/keyer.h"
#include "effects/min_max.h"
#include "effects/prelude.h"
#include "effects/sharpen_invert.h"
#include "effects_fixture.h"
#include "support/counting_allocator.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::buffer;
using testing::testContext;

// Neither side is a multiple of 16, so the last workgroups across and down reach past the picture.
constexpr int kFilterW = 40, kFilterH = 20;

// One dispatch: a kernel over the source into the destination with one
// uniform, and the gradient stops when given.
struct Dispatch {
    // Given both as label and as kernel name when the pipeline is made, so it has to match a
    // registered kernel.
    const char* label;
    gpu::Buffer params;
    // An empty handle tests false and leaves binding 3 out of the bind group. Of the runs below
    // only colorama fills it.
    gpu::Buffer stops = {};
};

TEST(FilterAllocations, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    // Made once, so that every kernel is registered.
    const Sharpen sharpen(ctx);
    const Invert invert(ctx);
    const MinMax minMax(ctx);
    const Grid grid(ctx);
    const Keyer keyer(ctx);
    const Colorama colorama(ctx);
    const gpu::Texture src = testing::filledTexture(kFilterW, kFilterH, [](int x, int y) {
        return Float4{0.5f, float(x) / kFilterW, float(y) / kFilterH, float((x + y) % 3) / 2};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kFilterW, kFilterH, "out");

    // The two records differ in direction, dilate and shape as well as in radius, so min-max is
    // counted on more than one path.
    MinMax::PassParams across, wide;
    across.radius = 10;
    wide.radius = 5000;  // cut to the loop bound
    wide.horizontal = 0;
    wide.dilate = 0;
    wide.shape = 2;
    MinMax::CircleParams disc, oval;
    disc.rx = disc.ry = 10;
    oval.rx = 600;  // cut to the loop bound
    oval.ry = 0.5f;
    Sharpen::Params sharp;
    sharp.amount = 2;
    Keyer::Params key;
    key.kind = 1;
    key.despill = 0.5f;
    // The first stop keeps the record's defaults; the second is opaque white at position 1.
    GradientStops stops;
    stops.count = 2;
    stops.color[1] = {1, 1, 1, 1};
    stops.pos[1] = {1, 0, 0, 0};
    const std::vector<Dispatch> runs = {
        {"sharpen", buffer(sharp)},
        {"invert", buffer(Invert::Params{})},
        {"min-max", buffer(across)},
        {"min-max", buffer(wide)},
        {"min-max-circle", buffer(disc)},
        {"min-max-circle", buffer(oval)},
        {"grid", buffer(Grid::params(core::SceneEffect{}, 1, kFilterW, kFilterH))},
        {"keyer", buffer(key)},
        {"colorama", buffer(Colorama::Params{}), buffer(stops)},
    };
    std::vector<gpu::ComputePipeline> pipes;
    std::vector<gpu::BindGroup> groups;
    for (const Dispatch& r : runs) {
        // The lookup goes by name, so the effects above must exist first. A missing kernel ends
        // the test here, before any dispatch.
        pipes.push_back(ctx.device().createComputePipeline({r.label, r.label}));
        ASSERT_TRUE(pipes.back().valid()) << r.label;
        std::vector<gpu::BindGroupEntry> entries = {gpu::textureEntry(0, src), gpu::textureEntry(1, out),
                                                    gpu::bufferEntry(2, r.params)};
        if (r.stops) entries.push_back(gpu::bufferEntry(3, r.stops));
        groups.push_back(ctx.device().createBindGroup({r.label, entries}));
    }
    // Records the nine dispatches in one compute pass and submits them. Pipelines and bind groups
    // are made outside, but the encoder, the pass and the submission are made in here and so fall
    // under the count.
    const auto frame = [&] {
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = enc.beginComputePass();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            pass.setPipeline(pipes[i]);
            pass.setBindGroup(0, groups[i]);
            pass.dispatchWorkgroups(groups16(kFilterW), groups16(kFilterH));
        }
        pass.end();
        ctx.queue().submit(enc.finish());
    };
    // Two uncounted frames come first, so that whatever storage grows on first use has grown
    // before the count starts.
    for (int i = 0; i < 2; ++i) frame();
    // The counter is a running total, so only the difference over the five frames says anything.
    const long before = oxle::testing::allocationCount();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(oxle::testing::allocationCount() - before, 0);
}

}  // namespace
}  // namespace oxle::effects
