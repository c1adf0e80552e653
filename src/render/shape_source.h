// Shape sources: the outlines of rectangles, ellipses and bezier paths, their
// trim, and the fill and stroke they are painted with (dashes, dots, soft
// edges, strokes whose gradient runs along the untrimmed outline).
// Thread rule: pure functions on the caller's canvas, safe on any thread.
#pragma once

#include <vector>

#include "canvas/canvas.h"
#include "canvas/path_measure.h"
#include "core/eval/scene.h"

namespace oxle::render {

// The colour under a copy's tint: red, green and blue multiplied (blend 1)
// or replaced, alpha kept. Unchanged without a copy or a tint.
core::Color tinted(core::Color color, const core::SceneCopy* copy);

// Opens an unbounded save layer carrying only the paint's alpha and blender,
// so what is drawn inside is blended as one picture; the caller restores it.
int saveGroup(canvas::Canvas& canvas, const canvas::Paint& paint);

// The outline of a rectangle, ellipse or path layer in layer space; empty for
// other kinds and for paths without vertices.
canvas::Path shapePath(const core::SceneLayer& layer);

// Trimming of shape outlines is the canvas's.
using canvas::trimPath;

// Caps and the dash or dot pattern of the shape's line style.
void strokeStyle(canvas::Paint& paint, const core::SceneShape& shape);
// The blurred edge of the shape, as a mask blur in layer units.
void softEdge(canvas::Paint& paint, const core::SceneShape& shape);
// Draws one path; strokes under perspective are outlined in layer space first
// so the pen is foreshortened with the plane.
void drawPathInPlane(canvas::Canvas& canvas, const canvas::Path& path, const canvas::Paint& paint);

// Fills and strokes the drawn path in the shape's style with the paint's
// alpha and blender. `untrimmed` (null: the drawn path) carries the stroke
// gradient, which starts at `gradientStart` and spans `gradientSpan` of it.
void fillAndStroke(canvas::Canvas& canvas, const canvas::Path& drawn, const core::SceneShape& shape,
                   const canvas::Path* untrimmed, double gradientStart, double gradientSpan, const canvas::Paint& paint,
                   const core::SceneCopy* copy);

// A rectangle, ellipse or path layer: its outline, trimmed, filled and stroked.
void drawShape(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint,
               const core::SceneCopy* copy);

// Points along a stretch of the outline with the gradient's colour at each.
struct StrokeRun {
    std::vector<canvas::Point> points;
    std::vector<canvas::Color4f> colors;
};

// The stretches of a gradient stroke over the untrimmed path: a span of `span`
// from `start` on every contour, sampled every `step` units or finer.
std::vector<StrokeRun> gradientRuns(const canvas::Path& untrimmed, const core::SceneShape& shape, double start,
                                    double span, const core::SceneCopy* copy);
// One device pixel in layer units under the matrix when every colour of the
// runs is opaque; 0 (no feather) otherwise.
double ribbonFeather(const std::vector<StrokeRun>& runs, const canvas::Matrix& matrix);
// Triangles of half width w along the runs with discs at their points, an
// outer strip fading to alpha 0 over `feather`, and with `widen` discs that
// grow at corners so the mitred stroke is covered (h is half the stroke width,
// step the sampling distance).
canvas::Vertices ribbonMesh(const std::vector<StrokeRun>& runs, double w, double feather, bool widen, double h,
                            double step);

}  // namespace oxle::render
