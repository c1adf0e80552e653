// The passes of the Heatmap layer style (the blurs of the glows and of the
// palette, the stepped blur of wide Gaussians and its fill, the palette
// texture and the final mix) and what they share: the workgroup's side, the
// noise's lanes and octaves.
//
// Thread rule: the passes run on the compute device's workers, each on its
// own workgroup; the rest are constants.
#pragma once

#include <cstdint>

#include "gpu/kernel.h"

namespace oxle::effects::heatmap {

constexpr std::int64_t kHeatmapGroup = 16;
// Noise points and final texels to an AVX2 register.
constexpr int kHeatmapLanes = 8;
constexpr std::int32_t kHeatmapMaxOctaves = 8;

// "heatmap-blur": Heatmap::BlurParams, the tap weights in binding 3.
void runHeatmapBlur(const gpu::Workgroup& wg);
// "heatmap-stepped-blur": Heatmap::SteppedParams, the tap weights in binding 3.
void runHeatmapSteppedBlur(const gpu::Workgroup& wg);
// "heatmap-stepped-fill": Heatmap::SteppedParams.
void runHeatmapSteppedFill(const gpu::Workgroup& wg);
// "heatmap-texture": Heatmap::TextureParams, Custom and the gradient stops.
void runTexture(const gpu::Workgroup& wg);
// "heatmap-final": Heatmap::FinalParams.
void runHeatmapFinal(const gpu::Workgroup& wg);

}  // namespace oxle::effects::heatmap
