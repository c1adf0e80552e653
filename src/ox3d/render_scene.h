// The frame renderer of the 3D engine: one scene rendered into a float
// picture (premultiplied RGBA, rows from the bottom up), either by the
// calling thread's raster backend or by the CPU tile rasterizer with depth
// of field, glow, dither and background, and the stages of a frame the
// renderer derives on the way (glow groups, lights of glowing surfaces, the
// fading passes of the GPU path).
//
// Thread rule: renderScene runs on the caller's thread and fans its heavy
// stages out on the shared parallelFor pool. Its per-thread state (raster
// backend, planned and pending shadow maps, backend cache) belongs to that
// thread, so threads with different backends do not interfere; the CPU
// shadow-map cache is shared and locks itself.
#pragma once

#include "ox3d/frame.h"
#include "ox3d/raster_tris.h"
#include "ox3d/render_backend.h"
#include "ox3d/render_options.h"
#include "ox3d/scene.h"

#include <span>
#include <vector>

namespace ox3d {

// Renders scene into out (width x height x 4 floats, from options) and
// fills stats when given. True: the frame is in out, or stayed on the GPU
// when stats->keptOnGpu says so. False: abandoned through options.cancel
// (stats->cancelled set); out is then incomplete.
bool renderScene(const Scene& scene, const RenderOptions& options, float* out, RenderStats* stats);

// At most this many glow groups a frame; further keys share the last.
inline constexpr int kMaxGlowGroups = 8;
// At most this many lights cast shadows in a frame.
inline constexpr int kMaxShadowCasters = 8;
// At most this many fading passes on the GPU path, the opaque pass included.
inline constexpr int kMaxGpuPasses = 13;

// Gives every glowing frame material (glow set, positive glow intensity and
// emissive strength) the group of its radius and strength keys, appending
// groups to frame.glowRadii and glowStrengths; others get -1.
void assignGlowGroups(Frame& frame);

// Appends one point light per object whose light-emitting surfaces have area,
// placed at their centroid with their average colour and strength, its size
// the angle a sphere of their area subtends from the frame's centre.
void addEmitterLights(Frame& frame);

// The fading passes of the GPU path: pass 0 with every opaque triangle, then
// the fading objects, each joining the first later pass it keeps clear of by
// 2 ss + 2 samples. Stops early once more than kMaxGpuPasses are needed.
std::vector<GpuPass> fadingPasses(const Frame& frame, std::span<const RTri> tris);

}  // namespace ox3d
