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

// The same picture as straight 8-bit sRGB RGBA bytes, 32 x 32.
std::vector<std::byte> sceneImageBytes();
// The second scene, of pictures: an 8-bit still on a floor in perspective
// (linear mipmaps on the left, anisotropic on the right), colour filters (a
// desaturating matrix, a tint, a luma matte), a per-pixel shader and blender.
// `still` is the view of sceneImageBytes(). The wide light (a blur of sigma
// 96) is left out on request: its reference loops take seconds.
void drawPictureScene(Canvas& canvas, const ImageView& still, bool wideLight = true);

}  // namespace oxle::canvas::testing
