// Counts heap allocations of the grade kernel and of the table lookup once
// warm, with their parameter block, the ACES table, the table's buffers and
// their bind groups made once.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "color/aces2.h"
#include "effects/grade.h"
#include "effects/grade_table.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

// The source, the output and the measured call all take this one size, 1280 texels, so the three
// can't drift apart.
constexpr int kGradeW = 40, kGradeH = 32;

TEST(GradeAllocations, WarmKernelAllocatesNothing) {
    gpu::Context& ctx = testContext();
    const Grade grade(ctx);  // registers the kernel
    core::SceneEffect e;
    // Two settings away from neutral. The neutral grade encodes look as 0, so the assertion on
    // look below stops the test before it measures a kernel run with no look to apply.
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
    // The entries sit in vectors, which allocate, so the whole step list is built before the call
    // that counts. Slots 0 to 3 are source, output, parameters and ACES table.
    const std::vector<testing::KernelStep> steps = {
        {"grade",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, params),
          gpu::bufferEntry(3, aces)}},
    };
    EXPECT_EQ(testing::warmAllocations(steps, kGradeW, kGradeH), 0);
}

// The lookup through a baked table, with every other cell graded per pixel.
TEST(GradeAllocations, WarmTableLookupAllocatesNothing) {
    gpu::Context& ctx = testContext();
    const Grade grade(ctx);  // registers the kernels
    const gpu::Texture src = testing::filledTexture(kGradeW, kGradeH, [](int x, int y) {
        return Float4{float(x) / kGradeW, float(y) / kGradeH, float((x + y) % 5) / 4, 1};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kGradeW, kGradeH, "out");
    core::SceneEffect e;
    e.params = {{"grade.exposure", core::Value{0.5}}};
    const Grade::Params p = Grade::params(e);
    const gpu::Buffer params = uniformBuffer(ctx, &p, sizeof p);
    const std::vector<float> table = color::aces2::gpuTable();
    const gpu::Buffer aces = storageBuffer(ctx, table.data(), table.size() * sizeof(float));
    // The cast on the first factor makes the whole product std::size_t, so the cube isn't computed
    // in int.
    constexpr std::size_t kPoints = std::size_t{kGradeTablePoints} * kGradeTablePoints * kGradeTablePoints;
    // A lattice of one grey will do: the picture is never read back, only the allocation count is
    // checked.
    const std::vector<Float4> points(kPoints, Float4{0.5f, 0.5f, 0.5f, 0});
    const gpu::Buffer lattice = storageBuffer(ctx, points.data(), points.size() * sizeof(Float4));
    // One bit per cell, 32 cells to a word. 0x5 is binary 0101, so each word sets bits 0, 2, 4 and
    // on to 30, and the lookup meets both kinds of cell.
    const std::vector<std::uint32_t> strays(std::size_t{kGradeTableCells} * kGradeTableCells * kGradeTableCells / 32,
                                            0x55555555u);
    const gpu::Buffer strayBits = storageBuffer(ctx, strays.data(), strays.size() * sizeof(std::uint32_t));
    // Slots 0 to 3 are bound as for the per-pixel kernel; the lattice and the cell bits follow at
    // 4 and 5.
    const std::vector<testing::KernelStep> steps = {
        {"grade-table-lookup",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, params), gpu::bufferEntry(3, aces),
          gpu::bufferEntry(4, lattice), gpu::bufferEntry(5, strayBits)}},
    };
    EXPECT_EQ(testing::warmAllocations(steps, kGradeW, kGradeH), 0);
}

}  // namespace
}  // namespace oxle::effects
