// The Gaussian Blur effect, with its optional Blur Map: two separable row
// passes (the second reading the first's output turned), or for wide blurs
// the same passes at every step-th texel and a cubic fill. The records of its
// two kernels and the plan of a pass are exposed for tests.
//
// Thread rule: an instance belongs to its registry's renderer thread (its
// pool and weights cache are shared by every layer it blurs, which is safe
// because passes are recorded one after another).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/blur_shared.h"
#include "effects/effect_params.h"

namespace oxle::effects {

constexpr std::string_view kGaussianBlurId = "oxle.gaussianBlur";

std::unique_ptr<Effect> makeGaussianBlur(gpu::Context& context, BlurOptions options = {});
std::span<const ParamSpec> gaussianBlurParams();

// Record of one Gaussian row pass (32 bytes).
struct GaussianParams {
    std::int32_t radius = 0;
    std::int32_t repeatEdges = 0;
    std::int32_t readTurned = 0;
    std::int32_t writeTurned = 0;
    std::int32_t step = 1;
    std::int32_t origin = 0;
    std::int32_t cols = 0;
    std::int32_t pad = 0;
};
static_assert(sizeof(GaussianParams) == 32);

// Record of the fill of a stepped Gaussian (16 bytes).
struct BlurFillParams {
    std::int32_t stepX = 1;
    std::int32_t stepY = 1;
    std::int32_t marginX = 0;
    std::int32_t marginY = 0;
};
static_assert(sizeof(BlurFillParams) == 16);

// How the blur of a Gaussian with that radius (texels) is laid out.
struct GaussianPlan {
    double sigma = 0;
    int halfWidth = 0;  // R; 0 means the pass is a copy
    int step = 1;
};
GaussianPlan planGaussian(double radius, bool stepped);

}  // namespace oxle::effects
