// Counts heap allocations of the grade kernel once warm, with its parameter
// block, the ACES table and its bind group made once.
#include <gtest/gtest.h>

#include <vector>

#include "color/aces2.h"
#include "effects/grade.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

constexpr int kGradeW = 40, kGradeH = 32;

TEST(GradeAllocations, WarmKernelAllocatesNothing) {
    gpu::Context& ctx = testContext();
    const Grade grade(ctx);  // registers the kernel
    core::SceneEffect e;
    e.params = {{"grade.saturation", core::Value{1.3}}, {"grade.warpH3", core::Value{20.0}}};
    const gpu::Texture src = testing::filledTexture(kGradeW, kGradeH, [](int x, int y) {
        return Float4{float(x) / kGradeW, float(y) / kGradeH, float((x + y) % 5) / 4, 1};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kGradeW, kGradeH, "out");
    const Grade::Params p = Grade::params(e);
    ASSERT_EQ(p.look, 1);
    const gpu::Buffer params = uniformBuffer(ctx, &p, sizeof p);
    const std::vector<float> table = color::aces2::gpuTable();
    const gpu::Buffer aces = storageBuffer(ctx, table.data(), table.size() * sizeof(float));
    const std::vector<testing::KernelStep> steps = {
        {"grade",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, params),
          gpu::bufferEntry(3, aces)}},
    };
    EXPECT_EQ(testing::warmAllocations(steps, kGradeW, kGradeH), 0);
}

}  // namespace
}  // namespace oxle::effects
