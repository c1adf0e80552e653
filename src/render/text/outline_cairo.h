// Hands an outline to Cairo as its current path, for filling coverage masks.
// Safe on any thread for a cairo_t the calling thread owns.
#pragma once

#include "render/text/outline.h"

#include <cairo.h>

namespace oxle::render {

// Appends the outline, moved by (dx, dy), to the context's current path;
// quads become the equal cubics.
void traceOutline(cairo_t* cr, const Outline& outline, double dx, double dy);

}  // namespace oxle::render
