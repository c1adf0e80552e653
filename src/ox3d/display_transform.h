// The display transform of a rendered 3D picture: a linear colour exposed,
// tone-mapped and encoded as the scene's render settings say. The CPU
// finishing passes that still see linear light (the glow's source, the
// depth-of-field compose) apply it themselves. Safe on any thread.
#pragma once

#include "ox3d/scene.h"
#include "ox3d/vecmath.h"

#include <span>

namespace ox3d {

// One channel of a colour that is not premultiplied: times exposure, then
// tone map 1 (a filmic curve, 0..1) or 2 (c / (c + 1)), any other unchanged;
// then encoding 0 (the sRGB curve), 1 (power 1/2.4) or any other unchanged.
float displayChannel(float c, float exposure, int toneMap, int encoding);

// displayChannel on each channel with the settings' exposure, tone map and
// encoding.
vec3 displayTransform(const vec3& c, const RenderSettings& settings);

// The display transform of premultiplied samples in place: each colour
// divided by its alpha, displayChannel on each channel, multiplied by alpha
// again; alpha 0 or less gives black. A sample equal to the one before it
// (bit for bit) takes that one's result.
void displayPremultiplied(std::span<vec4> samples, const RenderSettings& settings);

// displayChannel on every value in place (channels of opaque colours), with
// the settings' exposure, tone map and encoding, bit for bit.
void displayChannels(std::span<float> values, const RenderSettings& settings);

}  // namespace ox3d
