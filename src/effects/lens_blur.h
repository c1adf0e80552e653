// The Lens Blur effect: a defocus that gathers taps on a golden-angle spiral
// shaped as a bokeh, weights bright taps more, and can vary its strength by
// a mask layer. The per-texel function is exposed for tests.
//
// Thread rule: an instance belongs to its registry's renderer thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texel_view.h"

namespace oxle::effects {

// Record of the lens blur kernel (64 bytes).
struct LensBlurParams {
    float radius = 0;
    float highlights = 0;
    float ringStrength = 0;
    float ringEdge = 0;
    float cateye = 0;
    std::int32_t samples = 0;
    std::int32_t shape = 0;  // 0 Circle, 1 Triangle, 2 Pentagon, 3 Hexagon, 4 Heart
    std::int32_t mirror = 0;
    float originX = 0;
    float originY = 0;
    float width = 1;
    float height = 1;
    std::int32_t hasMask = 0;
    std::int32_t pad0 = 0;
    std::int32_t pad1 = 0;
    std::int32_t pad2 = 0;
};
static_assert(sizeof(LensBlurParams) == 64);

constexpr std::string_view kLensBlurId = "oxle.lensBlur";

std::unique_ptr<Effect> makeLensBlur(gpu::Context& context);
std::span<const ParamSpec> lensBlurParams();

// The record of an encode at scale s on a source of w x h texels.
LensBlurParams lensBlurRecord(const core::SceneEffect& effect, double scale, int w, int h, bool hasMask);
// The spiral's taps, the same for every texel: the offset in content units
// for a radius of 1 (shape applied, before the cat eye and the aspect) and
// the soap bubble weight.
constexpr int kMaxLensTaps = 2000;
struct LensTaps {
    int count = 0;
    float x[kMaxLensTaps];
    float y[kMaxLensTaps];
    float ring[kMaxLensTaps];
};
void lensBlurTaps(const LensBlurParams& p, LensTaps& taps);
// One output texel at p.
gpu::Float4 lensBlurTexel(const LensBlurParams& p, const LensTaps& taps, const TexelView& source, const TexelView& mask,
                          std::int64_t x, std::int64_t y);

}  // namespace oxle::effects
