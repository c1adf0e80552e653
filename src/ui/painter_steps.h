// Painter steps the painter has no operation for, drawn over its Cairo
// context: a ring shaded by a sweep (conic) gradient, which Cairo lacks and
// which is built as a mesh of 72 wedges, and a picture added onto what is
// below it (source plus destination) with bilinear filtering.
// Thread rule: UI thread only, like the painter.
#pragma once

#include <span>

#include "ui/canvas.h"
#include "ui/geometry.h"
#include "ui/painter.h"

namespace oxle::ui {

// Strokes the circle of `radius` around `center`, `width` wide and
// anti-aliased, with colours swept clockwise on screen from the right: the
// colours are spread evenly over the full turn, the last one meeting the
// first again at 360 degrees (pass it twice for a seamless ring). Fewer than
// two colours draw nothing.
void strokeSweepCircle(Painter& painter, Point center, float radius, float width, std::span<const Color> colors);

// The image scaled into dst with bilinear filtering, each pixel added to the
// one below it (Cairo's ADD operator: premultiplied sums, clamped), or laid
// over it when `additive` is false.
void addImage(Painter& painter, const Image& image, const Rect& dst, bool additive = true);

}  // namespace oxle::ui
