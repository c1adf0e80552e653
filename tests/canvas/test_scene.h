// A scene that exercises every kind of drawing of the float canvas:
// gradients, strokes with caps, joins and dashes, a projective image, a
// half-opacity group, blend modes, a blur, clips and vertex colours.
#pragma once

#include "canvas/canvas.h"

namespace oxle::canvas::testing {

constexpr int kSceneWidth = 480;
constexpr int kSceneHeight = 320;

// A small checkered picture with coloured corners.
Bitmap sceneImage();
void drawScene(Canvas& canvas, const Image& image);

}  // namespace oxle::canvas::testing
