// The passes of the Liquid Glass layer style: the separable blur of the
// frost and of shapes too wide for the shape blur, the four blurs of the
// shape's alpha at once, and the glass itself; the reach of a blur and the
// thresholds below which the glass leaves a part out.
//
// Thread rule: the passes run on the compute device's workers, each on its
// own workgroup; the rest are constants and pure functions.
#pragma once

#include <cstdint>

#include "gpu/kernel.h"

namespace oxle::effects::liquid_glass {

// Below these the glass leaves out its shadow, its glow, a texel outside
// the shape and the red and blue fringe.
constexpr float kMinShadow = 0.0005f, kMinGlow = 0.0005f, kMinShape = 0.0005f, kMinAberration = 0.0001f;

// Blurs of a reach up to this keep their normalised weights on the stack.
constexpr std::int64_t kTableReach = 2048;
constexpr std::int64_t kLiquidGlassTile = 16;

// The reach of a blur's taps; 0 for a copy.
std::int64_t reachOf(float sigma);

// "liquid-glass-blur": LiquidGlass::BlurParams.
void runLiquidGlassBlur(const gpu::Workgroup& wg);
// "liquid-glass-shape-blur": LiquidGlass::ShapeBlurParams.
void runShapeBlur(const gpu::Workgroup& wg);
// "liquid-glass": LiquidGlass::Params.
void runGlass(const gpu::Workgroup& wg);

}  // namespace oxle::effects::liquid_glass
