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

#include <cstdint>
#include <span>

namespace ox3d {

// The terms of light that stay the same over a frame.
LightTerms lightTerms(const Light& light);

// Fills frame.lightTerms from frame.lights; call again whenever the lights change.
void prepareLightTerms(Frame& frame);

// The RGBA colour of the point of tri with weights b1 and b2 on its vertices
// 1 and 2 (vertex 0 has 1 - b1 - b2). Opaque materials give alpha 1; blending
// ones give premultiplied colour with their alpha.
vec4 shadeHit(const Frame& frame, const RTri& tri, float b1, float b2);

// One point to shade: raster triangle tri of the frame's list at weights b1, b2.
struct ShadeRequest {
    uint32_t tri = 0;
    float b1 = 0;
    float b2 = 0;
};

// out[i] = shadeHit(frame, tris[requests[i].tri], requests[i].b1,
// requests[i].b2), bit for bit: opaque materials without pictures shade
// several points at once in vector lanes, anything else one by one.
// laneWidth 0 or 8 takes the widest lanes the processor has (8 with AVX2,
// else 4); 4 asks for four lanes. With outAt, request i goes to
// out[outAt[i]] instead. With display (opaque materials only), each colour
// comes out as displayPremultiplied makes it of the opaque sample.
void shadeHits(const Frame& frame, std::span<const RTri> tris, std::span<const ShadeRequest> requests, vec4* out,
               int laneWidth = 0, const uint32_t* outAt = nullptr, const RenderSettings* display = nullptr);

}  // namespace ox3d
