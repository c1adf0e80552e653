// The finishing passes of a rendered 3D picture (premultiplied RGBA floats,
// four a pixel, rows one after another): the glow of glowing materials
// blurred through a pyramid of half-size levels and screened over the
// picture, a small dither against banding, and a background put under the
// picture. The level plan is shared with the GPU glow so that both make the
// same levels and weights.
//
// Thread rule: every function works on the caller's buffers only and runs
// its rows on the shared parallelFor pool; several renders may call them at
// once on different buffers.
#pragma once

#include "ox3d/render_options.h"
#include "ox3d/scene.h"
#include "ox3d/vecmath.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ox3d {

// The pyramid of one glow group: its level count and sizes (level 0 at half
// the picture, each next level half the one before, rounded up), the weight
// of the smallest level and the sum of the level weights.
struct BloomPlan {
    int32_t levels = 0;
    float lastWeight = 1;
    float totalWeight = 1;
    std::vector<int32_t> widths;
    std::vector<int32_t> heights;
};

// The plan in the GPU glow's form; the level count is the lists' length.
struct BloomLevels {
    std::vector<int32_t> widths;
    std::vector<int32_t> heights;
    float lastWeight = 1;
    float totalWeight = 1;
};

// The plan for a width x height picture and a glow radius in pixels of a
// picture 1080 high.
BloomPlan bloomPlan(int width, int height, float radius);
BloomLevels bloomLevels(int width, int height, float radius);

// One up-sampled value of a level (three floats a pixel, width x height) at
// pixel (x, y) of a picture twice its size: a 3 x 3 tent of bilinear reads
// around the pixel's own position in the level.
vec3 bloomUp(std::span<const float> level, int width, int height, int x, int y);

// Blooms picture (width x height, in place) with the glow of source, the
// glow buffer: per pixel the glowing light (RGB) and the glow group number
// plus 1 (0: none). radii and strengths are per group; a group without a
// strength has strength 1. display: when given, the source is still linear
// light and each counted source pixel is display-transformed with it first.
// No effect for a picture of at most 1 pixel a side, no source or no group.
void bloomCPU(float* picture, const float* source, int width, int height, std::span<const float> radii,
              std::span<const float> strengths, const RenderSettings* display = nullptr);

// bloomCPU for a source that is already display-encoded.
void bloomPicture(float* picture, const float* source, int width, int height, std::span<const float> radii,
                  std::span<const float> strengths);

// Adds a triangular noise of amount 8-bit steps (scaled by alpha) to the
// colour of every pixel with alpha above 0, the same for a pixel position on
// every run; no effect when amount <= 0.
void applyDither(float* pixels, int width, int height, float amount);

// Puts the options' background (sampled nearest, stretched to the picture)
// under pixels; no effect without a background of positive size.
void compositeBackground(float* pixels, int width, int height, const RenderOptions& options);

}  // namespace ox3d
