// Heap allocations of kernels run again and again once warm: the steps'
// pipelines and bind groups are made once, then every frame dispatches each
// step over the same texture size. Link oxle_test_counting_allocator.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "effects/toolkit.h"
#include "effects_fixture.h"
#include "support/counting_allocator.h"

namespace oxle::effects::testing {

// One dispatch of a registered 16 x 16 kernel.
struct KernelStep {
    const char* label;
    std::vector<gpu::BindGroupEntry> entries;
};

// Heap allocations of ten frames of the steps over w x h texels after three
// warm-up frames.
inline long warmAllocations(const std::vector<KernelStep>& steps, int w, int h) {
    gpu::Context& ctx = testContext();
    std::vector<gpu::ComputePipeline> pipes;
    std::vector<gpu::BindGroup> groups;
    for (const KernelStep& step : steps) {
        pipes.push_back(ctx.device().createComputePipeline({step.label, step.label}));
        EXPECT_TRUE(pipes.back().valid()) << step.label;
        groups.push_back(ctx.device().createBindGroup({step.label, step.entries}));
    }
    const auto frame = [&] {
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = enc.beginComputePass();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            pass.setPipeline(pipes[i]);
            pass.setBindGroup(0, groups[i]);
            pass.dispatchWorkgroups(groups16(std::uint32_t(w)), groups16(std::uint32_t(h)));
        }
        pass.end();
        ctx.queue().submit(enc.finish());
    };
    for (int i = 0; i < 3; ++i) frame();
    const long before = oxle::testing::allocationCount();
    for (int i = 0; i < 10; ++i) frame();
    return oxle::testing::allocationCount() - before;
}

}  // namespace oxle::effects::testing
