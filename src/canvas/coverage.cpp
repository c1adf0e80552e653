/*
 * Rasterises filled and stroked paths into 8-bit coverage, with Cairo drawing straight into the
 * mask's own bytes. resetMask has to run first: it sets the bounds and stride and zeroes the rows
 * that later fills and strokes draw over. Geometry reaching too far for Cairo's fixed point is
 * flattened and clipped, and a far-reaching wide stroke is first turned into an outline and
 * filled. A false result means unusable input, while an empty mask or path counts as success and
 * draws nothing.
 */
#include "canvas/coverage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace oxle::canvas {

namespace {

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using ContextPtr = std::unique_ptr<cairo_t, ContextFree>;

// Cairo keeps coordinates in 24.8 fixed point; paths reaching further than
// this from the mask are cut to a margin around it first.
constexpr double kCairoSafeReach = 1 << 20;
// Keeps the edges that cutting adds along the box well outside the mask, so they leave no partial
// coverage in its border pixels.
constexpr double kCutMargin = 64;

// A Cairo context drawing into the mask's bytes, its origin at the mask's
// top-left corner.
ContextPtr contextFor(Mask& mask, SurfacePtr& surface) {
    // The surface borrows the bytes, so the vector must not be resized while the surface lives,
    // and the stride must be the one resetMask computed.
    surface.reset(cairo_image_surface_create_for_data(mask.bytes.data(), CAIRO_FORMAT_A8, mask.bounds.width(),
                                                      mask.bounds.height(), mask.stride));
    ContextPtr cr(cairo_create(surface.get()));
    cairo_translate(cr.get(), -mask.bounds.left, -mask.bounds.top);
    return cr;
}

// The distance is measured from the mask because contextFor moves the origin there. For a mask
// spanning 0 to 100, a right edge up to 1048676 still goes to Cairo uncut.
bool reachesFar(const Rect& pathBounds, const IRect& mask) {
    return pathBounds.left < mask.left - kCairoSafeReach || pathBounds.top < mask.top - kCairoSafeReach ||
           pathBounds.right > mask.right + kCairoSafeReach || pathBounds.bottom > mask.bottom + kCairoSafeReach;
}

// Cuts every contour (as a closed polygon) to the mask rectangle grown by a
// margin. Clipping each contour on its own to a convex region keeps the
// winding number of every point inside it, so both fill rules still hold.
Path cutToMask(const Path& path, const IRect& b) {
    const double box[4] = {b.left - kCutMargin, b.top - kCutMargin, b.right + kCutMargin, b.bottom + kCutMargin};
    std::vector<Polyline> out;
    std::vector<Point> next;
    for (Polyline& line : flatten(path, 0.1)) {
        std::vector<Point> poly = std::move(line.points);
        // Clips against one side after another, each pass taking the previous pass's output. The
        // side numbers index box as left, top, right, bottom.
        for (int side = 0; side < 4 && !poly.empty(); ++side) {
            auto inside = [&](Point p) {
                switch (side) {
                    case 0: return p.x >= box[0];
                    case 1: return p.y >= box[1];
                    case 2: return p.x <= box[2];
                    default: return p.y <= box[3];
                }
            };
            // Called only when one end is inside and the other is not, so the divisor cannot be
            // zero. With the edge at -64, a = (-100, 0) and c = (20, 10), t is 36 / 120 = 0.3 and
            // the result is (-64, 3).
            auto cross = [&](Point a, Point c) {
                const bool vertical = side == 0 || side == 2;
                const double edge = box[side];
                const double t = vertical ? (edge - a.x) / (c.x - a.x) : (edge - a.y) / (c.y - a.y);
                return vertical ? Point{edge, a.y + (c.y - a.y) * t} : Point{a.x + (c.x - a.x) * t, edge};
            };
            next.clear();
            for (std::size_t i = 0; i < poly.size(); ++i) {
                // The modulo also tests the edge from the last point back to the first, which a
                // fill closes implicitly.
                const Point a = poly[i], c = poly[(i + 1) % poly.size()];
                const bool ina = inside(a), inc = inside(c);
                if (ina) next.push_back(a);
                if (ina != inc) next.push_back(cross(a, c));
            }
            poly.swap(next);
        }
        if (poly.size() >= 3) out.push_back({std::move(poly), true});
    }
    return pathOf(out, path.fillType());
}

}  // namespace

void resetMask(Mask& mask, const IRect& bounds) {
    mask.bounds = bounds;
    // Cairo accepts only suitably aligned strides, so a row can be longer than the width: 5 pixels
    // take 8 bytes. Readers must step by stride.
    mask.stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, std::max(bounds.width(), 1));
    const std::size_t size =
        static_cast<std::size_t>(mask.stride) * static_cast<std::size_t>(std::max(bounds.height(), 0));
    // The buffer only grows, so it may be larger than the current mask needs; only the first size
    // bytes are cleared and belong to this mask.
    if (mask.bytes.size() < size) mask.bytes.resize(size);
    std::memset(mask.bytes.data(), 0, size);
}

bool fillMask(Mask& mask, const Path& devicePath, bool antiAlias) {
    if (!devicePath.isFinite()) return false;
    if (mask.bounds.isEmpty() || devicePath.isEmpty()) return true;
    const Path* path = &devicePath;
    // Declared outside the branch because path may point to it until the path has been sent.
    Path cut;
    if (reachesFar(devicePath.bounds(), mask.bounds)) {
        cut = cutToMask(devicePath, mask.bounds);
        path = &cut;
    }
    SurfacePtr surface;
    ContextPtr cr = contextFor(mask, surface);
    cairo_set_antialias(cr.get(), antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr.get(),
                        path->fillType() == FillType::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    sendPath(cr.get(), *path);
    // Cairo's default source and operator composite opaque over what is there, so fills
    // accumulate: half coverage over half gives about three quarters.
    cairo_fill(cr.get());
    // Finishes any pending drawing before callers read the bytes directly.
    cairo_surface_flush(surface.get());
    return true;
}

bool strokeMask(Mask& mask, const Path& localPath, const Matrix& affine, const StrokeStyle& style, bool antiAlias) {
    if (!localPath.isFinite() || !affine.isFinite() || !std::isfinite(style.width) || style.width < 0) return false;
    if (mask.bounds.isEmpty() || localPath.isEmpty()) return true;
    const bool hairline = style.width == 0;
    // A generous allowance for caps and joins that only selects the route below and does not limit
    // drawing. Width 10 at scale 2 adds 80 pixels, while half the stroke is 10.
    const Rect deviceBounds = affine.mapRect(localPath.bounds()).outset(style.width * affine.maxScale() * 4);
    // Cairo puts a context into an error state when given a matrix it cannot invert, such as a
    // scale of (1, 0), so the outline is mapped by our own code instead. Hairlines never hand
    // their matrix to Cairo.
    if (!hairline && (reachesFar(deviceBounds, mask.bounds) || std::abs(affine.determinant()) < 1e-12)) {
        // Far-reaching or degenerate: stroke outline in local space, then fill.
        return fillMask(mask, transformed(strokeOutline(localPath, style, affine.maxScale()), affine), antiAlias);
    }
    SurfacePtr surface;
    ContextPtr cr = contextFor(mask, surface);
    cairo_set_antialias(cr.get(), antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_line_cap(cr.get(), style.cap == Cap::Round    ? CAIRO_LINE_CAP_ROUND
                                 : style.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr.get(), style.join == Join::Round   ? CAIRO_LINE_JOIN_ROUND
                                  : style.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr.get(), std::isfinite(style.miterLimit) ? std::max(style.miterLimit, 1.0) : 4.0);
    if (hairline) {
        // Mapping the points first leaves the pen in device space, so the line stays one pixel
        // wide at any scale.
        sendPath(cr.get(), transformed(localPath, affine));
        cairo_set_line_width(cr.get(), 1);
    } else {
        const auto& m = affine.m;
        cairo_matrix_t cm;
        // Cairo takes the coefficients column by column while m is stored by rows, hence the order
        // 0, 3, 1, 4, 2, 5.
        cairo_matrix_init(&cm, m[0], m[3], m[1], m[4], m[2], m[5]);
        // Combines with the mask offset already set: points go through the affine first, then the
        // shift. The pen is transformed as well, so uneven scaling gives uneven stroke width.
        cairo_transform(cr.get(), &cm);
        sendPath(cr.get(), localPath);
        cairo_set_line_width(cr.get(), style.width);
    }
    cairo_stroke(cr.get());
    cairo_surface_flush(surface.get());
    return true;
}

// Walks verbs and points in step: k must advance by exactly the points each verb owns, and last
// holds the current point that a quadratic needs as its start.
void sendPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    const auto& pts = path.points();
    std::size_t k = 0;
    Point last{};
    for (Verb v : path.verbs()) {
        switch (v) {
            case Verb::Move:
                last = pts[k++];
                cairo_move_to(cr, last.x, last.y);
                break;
            case Verb::Line:
                last = pts[k++];
                cairo_line_to(cr, last.x, last.y);
                break;
            case Verb::Quad: {
                const Point c = pts[k], e = pts[k + 1];
                k += 2;
                // Raises the quadratic to the identical cubic, as Cairo has no quadratic call.
                // From (0, 0) with control (3, 3) to (6, 0), the cubic controls are (2, 2) and (4,
                // 2).
                const Point c1 = last + (c - last) * (2.0 / 3), c2 = e + (c - e) * (2.0 / 3);
                cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
                last = e;
                break;
            }
            case Verb::Cubic:
                cairo_curve_to(cr, pts[k].x, pts[k].y, pts[k + 1].x, pts[k + 1].y, pts[k + 2].x, pts[k + 2].y);
                last = pts[k + 2];
                k += 3;
                break;
            case Verb::Close: cairo_close_path(cr); break;
        }
    }
}

}  // namespace oxle::canvas
