// The line blurs that the Directional and Spin blurs record: an even average
// along a straight path or an arc around a centre, in one pass, or for long
// paths without a map in two (pieces of the path first, then the whole path
// over the stored pieces). The records and per-texel function are exposed
// for tests.
//
// Thread rule: a LineBlur belongs to its effect instance, on the renderer
// thread that records it.
#pragma once

#include <cstdint>

#include "effects/texel_view.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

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

// The number of pieces of the two-pass line blur for a path of e texels.
int linePieces(double e, bool stylized);
// One texel of the single-pass line blur at p.
gpu::Float4 lineBlurTexel(const LineBlurParams& p, const TexelView& source, const TexelView& map, std::int64_t x,
                          std::int64_t y);

// The path of a line blur in texels of the source. A straight path has a
// length and a direction theta (radians, 0 pointing up); an arc has an angle
// (radians) around the centre cx, cy. What a path does not use is 0.
struct LinePath {
    bool spin = false, repeat = false, stylized = false;
    double length = 0, theta = 0, angle = 0, cx = 0, cy = 0;
};

class LineBlur {
public:
    explicit LineBlur(gpu::Context& context);

    // Records the blur along the path. `reach` is the longest path in
    // texels: without a map and with `split`, a path from 24 texels on is
    // blurred in two passes (the pieces in the pool's pieces slot).
    void encode(gpu::CommandEncoder& encoder, TexturePool& pool, const LinePath& path, double reach, bool split,
                const gpu::Texture& source, const gpu::Texture& destination, const gpu::Texture* map);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel line_;
    gpu::ComputeKernel split_;
    gpu::Texture noMap_;
};

}  // namespace oxle::effects
