// The helpers every effect kernel is written with: colour transfer curves,
// the display conversions of premultiplied work texels, lumas, edge modes
// and bilinear reads by hand, and the gradient sampler of the gradient
// kernels. Work textures are RGBA32Float, premultiplied, linear light; the
// format cannot be filtered, so bilinear reads are done here.
//
// Thread rule: pure functions, safe on any thread; none allocates.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gpu/device.h"

namespace oxle::effects {

using gpu::Float4;

// How reads outside a texture behave.
constexpr std::int32_t EDGE_TRANSPARENT = 0;
constexpr std::int32_t EDGE_REPEAT = 1;
constexpr std::int32_t EDGE_MIRROR = 2;

// Linear to display, clamped to 0..1 first.
float srgbEncode(float c);
// Display to linear.
float srgbDecode(float c);
// As srgbEncode, but values above 1 keep growing.
float srgbEncodeHdr(float c);
// The three functions on red, green and blue; alpha is kept.
Float4 srgbEncode(Float4 c);
Float4 srgbDecode(Float4 c);
Float4 srgbEncodeHdr(Float4 c);

// Premultiplied linear to straight display; 0 for alpha at or below 1e-6.
Float4 toDisplay(Float4 c);
// The alpha of a texel as toDisplay keeps it.
inline float displayAlphaOf(float a) { return a <= 1e-6f ? 0.0f : a; }
// Straight display to premultiplied linear, alpha clamped to 0..1.
inline Float4 fromDisplay(Float4 c) {
    const float a = std::clamp(c.w, 0.0f, 1.0f);
    return {srgbDecode(std::max(c.x, 0.0f)) * a, srgbDecode(std::max(c.y, 0.0f)) * a,
            srgbDecode(std::max(c.z, 0.0f)) * a, a};
}

float luma709(Float4 c);
float luma601(Float4 c);

// WGSL's smoothstep: the Hermite step of x between e0 and e1 (e0 below e1).
inline float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Index i reflected into 0..n-1 (0 when n <= 1).
std::int64_t mirrorIndex(std::int64_t i, std::int64_t n);
// The texel at p with the edge mode applied outside the texture.
Float4 loadEdge(const gpu::Texture& t, std::int64_t x, std::int64_t y, std::int32_t edge);
// Bilinear read at texel coordinates (texel centres at +0.5).
Float4 sampleEdge(const gpu::Texture& t, float u, float v, std::int32_t edge);

// The gradient stops uniform of the gradient kernels (1040 bytes).
struct GradientStops {
    std::int32_t count = 0;
    std::int32_t space = 0;  // 0 RGB, 1 HLS, 2 HSV, 3 LAB
    std::int32_t pad0 = 0;
    std::int32_t pad1 = 0;
    Float4 color[32];  // display-encoded, straight
    Float4 pos[32];    // position in x
};
static_assert(sizeof(GradientStops) == 1040);

// Colour-space helpers of the gradient sampler, on display-encoded values
// in x, y, z (w is kept).
Float4 rgbToHsv(Float4 c);
Float4 hsvToRgb(Float4 c);
Float4 rgbToHls(Float4 c);
Float4 hlsToRgb(Float4 c);
Float4 rgbToLab(Float4 c);
Float4 labToRgb(Float4 c);
float lerpHue(float a, float b, float t);
// Two stop colours mixed by f in the stops' space.
Float4 mixStops(const GradientStops& g, Float4 a, Float4 b, float f);
// The gradient's colour at t.
Float4 sampleStops(const GradientStops& g, float t);

}  // namespace oxle::effects
