// Counts heap allocations around warm dispatches: once the device's pools
// and the worker threads are warm, recording, submitting and running a
// dispatch allocates nothing.
#include <gtest/gtest.h>

#include <memory>

#include "gpu/device.h"
#include "gpu/kernel.h"
#include "base/parallel.h"
#include "support/counting_allocator.h"

namespace oxle::gpu {
namespace {

using oxle::testing::allocationCount;

TEST(GpuDispatchAllocations, WarmDispatchesAllocateNothing) {
    // Each invocation loads, scales and stores its own texel and no other, so the workgroups of
    // one dispatch may run in any order. The factor is read once per workgroup, not once per
    // texel.
    ASSERT_TRUE(registerKernel({"test.scale", {16, 16, 1}, [](const Workgroup& wg) {
                                    const Texture& t = wg.texture(0);
                                    const float s = *wg.buffer<float>(1);
                                    forEachInvocation(wg, [&](const Invocation& i) {
                                        t.store(i.global.x, i.global.y, t.load(i.global.x, i.global.y) * s);
                                    });
                                }}));
    Device device = Instance::create({}).requestAdapter(nullptr).requestDevice({}, nullptr);
    Queue queue = device.getQueue();
    Texture t = device.createTexture({"t", 333, 211, TextureFormat::RGBA32Float, 31});
    Texture copy = device.createTexture({"copy", 333, 211, TextureFormat::RGBA32Float, 31});
    Buffer factor = device.createBuffer({"factor", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
    const ComputePipeline p = device.createComputePipeline({"scale", "test.scale"});
    const BindGroupEntry entries[] = {textureEntry(0, t), bufferEntry(1, factor)};

    // The bind group, the encoder, the pass and the command buffer are made anew in each call, so
    // the count covers their creation too. Textures, buffer and pipeline are made outside, because
    // only repeated work has to be free of allocations.
    auto frame = [&] {
        const float s = 0.5f;
        queue.writeBuffer(factor, 0, &s, 4);
        const BindGroup group = device.createBindGroup({"scale", entries});
        CommandEncoder e = device.createCommandEncoder();
        ComputePass pass = e.beginComputePass();
        pass.setPipeline(p);
        pass.setBindGroup(0, group);
        // The group counts round up so that the partial tiles at the right and bottom edges run
        // too: 348 / 16 gives 21 groups, enough for 336 columns where 333 are needed, and 226 / 16
        // gives 14, enough for 224 rows where 211 are needed.
        pass.dispatchWorkgroups((333 + 15) / 16, (211 + 15) / 16);
        pass.dispatchWorkgroups(1, 1);
        pass.end();
        e.copyTextureToTexture({t}, {copy}, {333, 211});
        queue.submit(e.finish());
    };
    for (int i = 0; i < 3; ++i) frame();  // warms the pools and starts the workers
    const long before = allocationCount();
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(allocationCount() - before, 0);
    auto probe = std::make_unique<int>(1);  // the hook counts at all
    EXPECT_GT(allocationCount() - before, 0);
}

}  // namespace
}  // namespace oxle::gpu
