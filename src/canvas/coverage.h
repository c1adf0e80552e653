// Coverage masks: paths and strokes rasterised by Cairo into 8-bit alpha
// masks (Cairo does nothing else here: all colour work is ours).
// Thread rule: a Mask belongs to one thread; the functions are safe on any
// thread for distinct masks.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas/geometry.h"
#include "canvas/path.h"
#include "canvas/path_ops.h"

typedef struct _cairo cairo_t;

namespace oxle::canvas {

// An A8 mask over a device rectangle; the storage is kept between uses.
struct Mask {
    IRect bounds;
    int stride = 0;  // bytes per row
    std::vector<std::uint8_t> bytes;
    std::uint8_t at(int x, int y) const {
        return bytes[static_cast<std::size_t>(y - bounds.top) * static_cast<std::size_t>(stride) +
                     static_cast<std::size_t>(x - bounds.left)];
    }
};

// Clears the mask to cover `bounds` with nothing.
void resetMask(Mask& mask, const IRect& bounds);
// Adds the path, already in device pixels, filled under its fill type.
// Parts far outside the mask are cut away first, so huge coordinates are
// safe. False when the path is not finite.
bool fillMask(Mask& mask, const Path& devicePath, bool antiAlias);
// Adds the stroke of a path in local units drawn through an affine matrix
// (the pen follows the matrix). A hairline (width 0) is one device pixel
// wide.
bool strokeMask(Mask& mask, const Path& localPath, const Matrix& affine, const StrokeStyle& style, bool antiAlias);

// Replaces the Cairo context's current path with the path (quads become
// cubics), in the context's user space.
void sendPath(cairo_t* cr, const Path& path);

}  // namespace oxle::canvas
