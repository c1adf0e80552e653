// What the shape masks and the AI mask share: the separable Gaussian blur of
// a coverage texture (one pass along one axis, edges repeated), the remap
// that moves a blurred edge out or in to grow or shrink a mask, and the
// two-pass blur into alternating pool slots that both effects run.
//
// Thread rule: the kernels run on many threads at once, each writing only
// its own workgroup's texels; the rest are pure functions. maskBlur records
// into the caller's encoder and belongs to the effect's renderer thread.
#pragma once

#include <cstdint>

#include "effects/texture_pool.h"
#include "effects/toolkit.h"
#include "gpu/context.h"
#include "gpu/kernel.h"
#include "gpu/textures.h"

namespace oxle::effects {

// The uniform of one blur pass (32 bytes).
struct MaskBlurPass {
    float sigma = 0;  // texels
    std::int32_t radius = 0;
    std::int32_t horizontal = 0;
    std::int32_t redOnly = 0;  // 1: red alone (see runMaskBlur)
    // Above 1, a stepped pass of red alone (see runMaskBlur): with `fill`
    // the cubic fill, else the blur at every step-th texel.
    std::int32_t step = 1;
    std::int32_t fill = 0;
    std::int32_t pad0 = 0, pad1 = 0;
};
static_assert(sizeof(MaskBlurPass) == 32);

// The uniform of the grow or shrink remap (16 bytes).
struct MaskShapeParams {
    float level = 0;  // the blurred coverage that becomes the new edge
    float width = 0;  // half width of the remap, coverage units
    float pad0 = 0, pad1 = 0;
};
static_assert(sizeof(MaskShapeParams) == 16);

// The uniform of a stepped blur pass over coverage planes (64 bytes): one
// float per texel, row after row through a work texture (four texels to each
// of its texels), which hold the coverage only inside `box`, 0 elsewhere.
// The pass writes the outputs in `out` alone. Horizontal: each source row in
// out's rows blurred at the samples' columns, sample i at texel (i - 1) x
// step; vertical: each column of samples blurred at the samples' rows. The
// same weights, sums and order as runMaskBlur's stepped passes, so the
// outputs keep their bits (zeros outside the box add nothing).
struct MaskPlanePass {
    float sigma = 0;  // texels
    std::int32_t radius = 0;
    std::int32_t step = 2;
    std::int32_t horizontal = 1;
    std::int32_t box[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 of the source
    std::int32_t out[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 of the outputs
    std::int32_t width = 0, height = 0;  // the source's texels; its edges repeat
    // Planes of several masks stacked in one texture: the source's and the
    // outputs' first rows there. With groupRows above 0 the binding holds one
    // pass a mask and each mask has that many workgroup rows, mask after
    // mask (the first pass's groupRows counts).
    std::int32_t sourceRow = 0, outRow = 0;
    std::int32_t groupRows = 0;
    std::int32_t pad0 = 0, pad1 = 0, pad2 = 0;
};
static_assert(sizeof(MaskPlanePass) == 80);

// The bindings of the two kernels as their shaders declare them.
constexpr const char* kMaskBlurBindings =
    "struct Pass { sigma: f32, radius: i32, horizontal: i32, redOnly: i32, step: i32, fill: i32, pad0: i32, "
    "pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Pass";
constexpr const char* kMaskPlaneBlurBindings =
    "struct Pass { sigma: f32, radius: i32, step: i32, horizontal: i32, box: vec4i, out: vec4i, width: i32, "
    "height: i32, sourceRow: i32, outRow: i32, groupRows: i32, pad0: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: storage array<Pass>";
constexpr const char* kMaskShapeBindings =
    "struct Shape { level: f32, width: f32, pad0: f32, pad1: f32 }; "
    "0 base: texture_2d<f32>, 1 blurred: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 S: uniform Shape";

// One blur pass over all four channels: weights exp(-i^2 / (2 sigma^2)) for
// i = -radius .. radius, texels past the edge repeating the edge texel, the
// sum divided by the sum of the weights. 16 x 16 workgroups. With redOnly
// the pair of passes blurs red alone, to the same bits as red of the full
// blur: the horizontal pass keeps its result as floats, one per texel from
// each row's start, which only the vertical red-only pass reads; that one
// writes red, 0, 0, 1.
//
// Stepped passes (step above 1, red alone) work a wide blur out at every
// step-th texel of each axis, sample i at texel (i - 1) x step: the
// horizontal one blurs each source row at the samples' columns into a
// texture of (W - 1) / step + 4 columns, the vertical one blurs those along
// the columns at the samples' rows ((H - 1) / step + 4 of them), and the fill
// pass makes the full-size result (red, 0, 0, 1) from the samples by the
// four-point cubic. Edges repeat as in the full passes; workgroups are 16 x
// 16 over each pass's output.
void runMaskBlur(const gpu::Workgroup& wg);
// One MaskPlanePass, or one a mask (see groupRows); 16 x 16 workgroups over
// each pass's outputs from their first (out's x0, y0).
void runMaskPlaneBlur(const gpu::Workgroup& wg);
// Floats per row of a coverage plane in a work texture.
inline std::int64_t maskPlaneStride(const gpu::Texture& t) { return static_cast<std::int64_t>(t.rowPitch() / 4); }
// The work texture width that holds `texels` floats a row.
inline int maskPlaneTexels(int texels) { return (texels + 3) / 4; }
// red = smoothstep(level - width, level + width, blurred.red), green the
// base's green, blue 0, alpha 1. 16 x 16 workgroups.
void runMaskShape(const gpu::Workgroup& wg);

// Expansions and feathers below this many texels skip their passes.
constexpr double kMinMaskTexels = 0.25;

// How an expansion of E texels (plus grows, minus shrinks) is made: the
// blur's sigma and the remap that puts a fresh edge 1.5 sigma out or in.
struct EdgeShift {
    float sigma = 0;
    MaskShapeParams shape;
};
EdgeShift edgeShift(double expansion);

// Blur passes of a mask effect over its own pool: the horizontal pass into
// the scratch slot, the vertical one into slots 8 and 7 by turns (8 first).
// Sigmas of kSteppedSigma and more take the stepped passes, through slots
// 10 and 11, within 2.5e-4 of the full blur.
class MaskBlur {
public:
    static constexpr float kSteppedSigma = 16;
    static constexpr int kSlotSteppedRows = 10, kSlotSteppedSamples = 11;
    // sigma / 8 from kSteppedSigma on, else 1.
    static std::int32_t step(float sigma);

    // The kernel is the effect's own, which must outlive this.
    MaskBlur(gpu::Context& context, TexturePool& pool, const gpu::ComputeKernel& kernel, int scratchSlot)
        : ctx_(context), pool_(pool), kernel_(kernel), scratch_(scratchSlot) {}
    // Records the passes (radius ceil(3 sigma)) of red alone, which is all
    // the masks read, and returns the result (red, 0, 0, 1).
    gpu::Texture run(gpu::CommandEncoder& encoder, const gpu::Texture& texture, float sigma, int width, int height);
    // The slot of the last result (7 before the first).
    int lastSlot() const { return last_; }

private:
    gpu::Context& ctx_;
    TexturePool& pool_;
    const gpu::ComputeKernel& kernel_;
    int scratch_;
    int last_ = 7;
};

}  // namespace oxle::effects
