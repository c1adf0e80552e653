// The passes of the shape masks (coverage, combine and cut-out over
// textures; the same over planes of one float a texel; a whole run in one
// pass), their pool slots, and what the encode's parts share: a mask's path
// and a rectangle's or ellipse's coverage.
//
// Thread rule: the passes run on the compute device's workers, each on its
// own workgroup; the rest are constants and pure functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/shape_mask.h"
#include "gpu/kernel.h"

namespace oxle::effects::shape_mask {

// Pool slots.
constexpr int kSlotAcc = 1;  // the run's coverage plane
constexpr int kShapeMaskSlotGrown = 5;
constexpr int kShapeMaskSlotBlurScratch = 6;
constexpr int kSlotPlaceholder = 9;
constexpr int kSlotPath = 20;  // + the mask's place in the run
// The rows and samples of a path's stepped blur, and the coverage planes of
// a run's paths stacked (a path combined on its own has its plane in slot
// kSlotPath + its place).
constexpr int kMaskSlotPlaneRows = 12;
constexpr int kMaskSlotPlaneSamples = 13;
constexpr int kMaskSlotPlanes = 14;  // and 15, 16: the stacked rows and samples
constexpr int kMaskSlotStackedRows = 15;
constexpr int kMaskSlotStackedSamples = 16;

// A closed path of at least three vertices, or null.
const core::Path* validPath(const core::SceneEffect& e);

// The coverage of a rectangle or ellipse at texel (x, y) (red of
// "shape-mask-cov"); a shape of no size covers nothing.
float coverageAt(const ShapeMask::Coverage& C, std::int64_t x, std::int64_t y);
// coverageAt for texels x0 .. x0 + n - 1 (n at most 16) of row y into out,
// eight at a time where the processor has AVX2: the same bits.
void coverageRow(const ShapeMask::Coverage& C, std::int64_t x0, std::int64_t y, std::int64_t n, float* out);

// The run's coverage v with one mask's coverage c combined into it by the
// mode kMode, after the mask's invert and opacity: the one rule of the
// texture passes and the plane passes.
template <ShapeMask::Mode kMode>
inline float combineAs(const ShapeMask::Combine& M, float v, float c) {
    float m = std::clamp(c, 0.0f, 1.0f);
    if (M.invert != 0) m = 1 - m;
    m *= M.opacity;
    if constexpr (kMode == ShapeMask::Mode::Add) {
        return std::min(v + m, 1.0f);
    } else if constexpr (kMode == ShapeMask::Mode::Subtract) {
        return std::max(v - m, 0.0f);
    } else if constexpr (kMode == ShapeMask::Mode::Intersect) {
        return std::min(v, m);
    } else {
        return std::abs(v - m);
    }
}

// "shape-mask-cov", "shape-mask-combine", "shape-mask-cov-combine" and
// "shape-mask-apply": texture to texture, the coverage in red.
void runCoverage(const gpu::Workgroup& wg);
void runShapeMaskCombine(const gpu::Workgroup& wg);
void runCovCombine(const gpu::Workgroup& wg);
void runApply(const gpu::Workgroup& wg);
// "shape-mask-fill-combine" and "shape-mask-plane-apply": the run's
// coverage as a plane (ShapeMask::FillCombine).
void maskFillCombine(const gpu::Workgroup& wg);
void maskPlaneApply(const gpu::Workgroup& wg);
// "shape-mask-run": a whole run in one pass (ShapeMask::RunMask).
void maskRunPass(const gpu::Workgroup& wg);

}  // namespace oxle::effects::shape_mask
