// Surface shading of the CPU renderer: the colour of one visible point of a
// raster triangle, with the triangle's material and textures, every scene
// light (through its shadow maps) and the environment's lighting, in a
// metallic-roughness microfacet model.
//
// Thread rule: a pure function of the frame, which must not change during
// the call; every tile worker calls it at once. Textures, the environment
// and shadow maps are read-only during a frame.
#pragma once

#include "ox3d/frame.h"
#include "ox3d/raster_tris.h"
#include "ox3d/vecmath.h"

namespace ox3d {

// The RGBA colour of the point of tri with weights b1 and b2 on its vertices
// 1 and 2 (vertex 0 has 1 - b1 - b2). Opaque materials give alpha 1; blending
// ones give premultiplied colour with their alpha.
// The terms of light that stay the same over a frame.
LightTerms lightTerms(const Light& light);

// Fills frame.lightTerms from frame.lights; call again whenever the lights change.
void prepareLightTerms(Frame& frame);

vec4 shadeHit(const Frame& frame, const RTri& tri, float b1, float b2);

}  // namespace ox3d
