// The geometry the renderer sizes its offscreen work by, and the text rest
// map: how far a layer reaches beyond its rectangle, margins rounded to
// power-of-two steps, the on-screen scale of a layer, and the map of the
// letters' rest positions that text effects read, and the fold of the keys
// kept pictures are found by.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "canvas/blend.h"
#include "canvas/canvas.h"
#include "canvas/geometry.h"
#include "core/eval/scene.h"
#include "render/text/outline.h"
#include "render/view.h"

namespace oxle::render {

// An offscreen margin of e pixels rounded up to a multiple of a step that
// starts at 16 and doubles while e > 8 steps; 0 stays 0.
int roundMargin(int e);

// The value clamped to the range of int; NaN gives 0.
int saturateToInt(double v);

// One word folded into a kept picture's key (FNV-1a's step on whole words).
inline void foldKey(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 0x100000001b3ULL; }

// The row-major 3x3 matrix as a canvas matrix.
inline canvas::Matrix matrixOf(const core::Mat3& m) { return {m.m}; }
inline canvas::Matrix matrixOf(const std::array<double, 6>& t) {
    return canvas::Matrix::affine(t[0], t[2], t[4], t[1], t[3], t[5]);
}

// A model colour as a paint colour: the model holds sRGB-encoded red, green
// and blue, as the user chose them, and the canvas paints in linear light,
// so they are decoded here, once, for every source that paints a colour;
// alpha stays straight until the paint premultiplies it.
inline canvas::Color4f colorOf(const core::Color& c) {
    return {canvas::srgbDecode(float(c.r)), canvas::srgbDecode(float(c.g)), canvas::srgbDecode(float(c.b)), float(c.a)};
}

// Whether the effect is a layer style in the catalogue.
bool isLayerStyle(const core::SceneEffect& effect);

// Target pixels per layer unit at the layer's centre under the view (the
// square root of the mapped area of a small step on each axis).
double screenScale(const core::SceneLayer& layer, const View& view);
// The largest scale of the layer's copies, at least 1.
double copiesScale(const core::SceneLayer& layer);

// How far the drawn source reaches beyond the content rectangle (reach) and
// the extent of its stroke, in layer units.
std::pair<double, double> baseOverhang(const core::SceneLayer& layer);
// How far the layer's content and copies reach outside its rectangle, in
// layer units.
double overhang(const core::SceneLayer& layer);

// Draws the text layer's rest-position map: each letter filled with its
// position across the content rectangle at rest in red and green.
void drawRestMap(canvas::Canvas& canvas, const core::SceneLayer& layer);

}  // namespace oxle::render
