// Motion between two pictures and the pictures in between: pyramidal
// Lucas-Kanade on luminance, computed at no more than 960 texels of width,
// and a warp that pushes both pictures along the flow and mixes them. The 2D
// renderer keeps one per renderer to make in-between frames of footage; it
// is not an effect of the registry.
//
// Thread rule: one object is used by one thread (its renderer's). interpolate
// submits to the context's queue itself; the caller submits its drawing into
// the two pictures before the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "gpu/context.h"
#include "gpu/textures.h"

namespace oxle::effects {

// The uniform blocks of the three kernels, 16 bytes each.
struct FlowGrayParams {
    float scale = 1;  // source texels per destination texel
    float pad0 = 1;   // 1: the luminance of the colour; 0: the red channel
    float pad1 = 0, pad2 = 0;
};
struct FlowLkParams {
    std::int32_t mode = 0;      // 0 start, 1 refine, 2 smooth
    std::int32_t coarsest = 0;  // 1 at the coarsest level
    std::int32_t pad0 = 0, pad1 = 0;
};
struct FlowWarpParams {
    float t = 0;
    float flowScale = 1;  // flow texels per output texel
    float pad0 = 0, pad1 = 0;
};
static_assert(sizeof(FlowGrayParams) == 16 && sizeof(FlowLkParams) == 16 && sizeof(FlowWarpParams) == 16);

// The pictures are at most this many texels wide while the flow is computed.
constexpr int kFlowMaxWidth = 960;
constexpr int kFlowMaxLevels = 8;
// A level is made only while its smaller side is at least this (the first
// level always).
constexpr int kFlowMinSide = 8;

// The level-0 scale (source texels per level-0 texel) and the level sizes,
// finest first, of a picture of that size.
struct FlowPyramidSize {
    double scale = 1;
    std::vector<std::pair<int, int>> levels;
};
FlowPyramidSize flowPyramidSize(int width, int height);

class OpticalFlow {
public:
    // One pyramid level. A copy shares the textures.
    struct Level {
        Level(gpu::Context& context, int w, int h);
        int width = 0, height = 0;
        gpu::Texture grayA;  // "flow-gray-a": luminance of picture a in red
        gpu::Texture grayB;  // "flow-gray-b"
        gpu::Texture flow0;  // "flow-0": flow in red and green, texels of this level
        gpu::Texture flow1;  // "flow-1"
    };

    explicit OpticalFlow(gpu::Context& context);
    OpticalFlow(const OpticalFlow&) = delete;
    OpticalFlow& operator=(const OpticalFlow&) = delete;

    // The picture at fraction t from a to b, into out; a and b are of equal
    // size. Records estimate and warp in its own encoder and submits it.
    void interpolate(const gpu::Texture& a, const gpu::Texture& b, float t, const gpu::Texture& out);
    // Builds or reuses the pyramid for a's size and records the gray and
    // Lucas-Kanade passes; the flow of level 0 ends in its "flow-1".
    void estimate(gpu::CommandEncoder& encoder, const gpu::Texture& a, const gpu::Texture& b);
    // Records the in-between picture from the flow estimate left.
    void warp(gpu::CommandEncoder& encoder, const gpu::Texture& a, const gpu::Texture& b, float t,
              const gpu::Texture& out);
    // One compute pass: the inputs as bindings 0, 1, ..., the output, then a
    // uniform buffer of the parameter bytes; 16 x 16 workgroups over the
    // output.
    void dispatch(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel, std::span<const gpu::Texture> inputs,
                  const gpu::Texture& output, const void* params, std::size_t length);

    // The pyramid, finest first, and the level-0 scale it was built with.
    const std::vector<Level>& levels() const { return levels_; }
    double levelScale() const { return scale_; }

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel gray_;
    gpu::ComputeKernel lk_;
    gpu::ComputeKernel warp_;
    std::vector<Level> levels_;
    int width_ = 0, height_ = 0;
    double scale_ = 1;
};

}  // namespace oxle::effects
