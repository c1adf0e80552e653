// The blur effect (Gaussian, Fast Box, Directional and Spin, each with an
// optional Blur Map) and the records its kernels read. The kernels are
// exposed as plain per-texel functions too, so that tests can compare the
// workgroup kernels with straightforward loops.
//
// Thread rule: one Blur instance belongs to its registry's renderer thread
// (its pool and weights cache are shared by every layer it blurs, which is
// safe because passes are recorded one after another). The two switches are
// atomic and may be set from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "effects/effect.h"
#include "effects/texel_view.h"

namespace oxle::effects {

enum class BlurKind : std::int32_t { Gaussian = 0, FastBox = 1, Directional = 2, Spin = 3 };

// Owned effect for one kind; compiles the blur kernels.
std::unique_ptr<Effect> makeBlur(gpu::Context& context, BlurKind kind);

// Wide Gaussians worked out at every step-th texel and filled in (on by
// default).
void setGaussianStepped(bool on);
// Long line blurs without a map in two passes (on by default).
void setLineBlurSplit(bool on);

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

// Record of one Fast Box pass (16 bytes).
struct BoxParams {
    float radius = 0;
    std::int32_t horizontal = 1;
    std::int32_t edge = 0;  // 1 repeat, 0 transparent
    std::int32_t pad = 0;
};
static_assert(sizeof(BoxParams) == 16);

// Record of the Blur Map mix (16 bytes).
struct MapMixParams {
    std::int32_t nearest = 0;
    std::int32_t pad0 = 0;
    std::int32_t pad1 = 0;
    std::int32_t pad2 = 0;
};
static_assert(sizeof(MapMixParams) == 16);

// Record of the single-pass line blur (48 bytes).
struct LineBlurParams {
    std::int32_t mode = 0;  // 0 Directional, 1 Spin, 2 Zoom
    std::int32_t edge = 0;
    std::int32_t hasMap = 0;
    std::int32_t stylized = 0;
    float length = 0;
    float dirX = 0;
    float dirY = 0;
    float angle = 0;
    float zoom = 0;
    float cx = 0;
    float cy = 0;
    float pad = 0;
};
static_assert(sizeof(LineBlurParams) == 48);

// Record of the two-pass line blur (48 bytes).
struct SplitParams {
    std::int32_t stage = 0;  // 0 the pieces, 1 the whole path
    std::int32_t edge = 0;
    std::int32_t stylized = 0;
    std::int32_t mode = 0;
    float length = 0;
    float dirX = 0;
    float dirY = 0;
    float angle = 0;
    float cx = 0;
    float cy = 0;
    float parts = 0;
    float sigma = 0;
};
static_assert(sizeof(SplitParams) == 48);

// How the blur of a Gaussian with that radius (texels) is laid out.
struct GaussianPlan {
    double sigma = 0;
    int halfWidth = 0;  // R; 0 means the pass is a copy
    int step = 1;
};
GaussianPlan planGaussian(double radius, bool stepped);

// The Fast Box's iteration count for "blur.iterations".
int boxIterations(const core::SceneEffect& effect);
// The number of pieces of the two-pass line blur for a path of e texels.
int linePieces(double e, bool stylized);

// One Blur Map level mix: level0 is the source, level[4] the full blur.
gpu::Float4 mapMixTexel(const gpu::Float4 levels[5], gpu::Float4 map, bool nearest);
// One texel of the single-pass line blur at p.
gpu::Float4 lineBlurTexel(const LineBlurParams& p, const TexelView& source, const TexelView& map, std::int64_t x,
                          std::int64_t y);

}  // namespace oxle::effects
