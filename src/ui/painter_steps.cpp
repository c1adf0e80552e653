/*
 * Both steps draw straight on the painter's Cairo context: they turn away empty sizes before
 * touching it, then change its state between a save and a restore. The ring builds its gradient
 * first and strokes a plain circle with it as the source, so the stroke alone decides the shape.
 * Cairo's save does not cover the current path, so a path the caller had begun is lost in either
 * step.
 */
#include "ui/painter_steps.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>

namespace oxle::ui {

namespace {

constexpr int kSweepWedges = 72;

struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};

// Reads the colour as 0xAARRGGBB with straight alpha: 0x80FF0000 sets red 1.0 and alpha 128/255.
void setCorner(cairo_pattern_t* mesh, unsigned corner, Color c) {
    cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                             (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
}

// The colour at a fraction 0..1 of the turn, mixed from its two neighbours
// of the list.
Color colorAt(std::span<const Color> colors, double t) {
    const double at = t * static_cast<double>(colors.size() - 1);
    // With four colours t = 0.5 gives 1.5, halfway between colours 1 and 2. At t = 1 the index is
    // held one short of the end and f becomes 1, which yields the last colour. Fewer than two
    // colours would wrap the subtraction; the caller rules that out.
    const std::size_t i = std::min(static_cast<std::size_t>(at), colors.size() - 2);
    const double f = at - static_cast<double>(i);
    const Color a = colors[i], b = colors[i + 1];
    Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= static_cast<Color>(std::lround(ca + (cb - ca) * f)) << shift;
    }
    return out;
}

}  // namespace

void strokeSweepCircle(Painter& painter, Point center, float radius, float width, std::span<const Color> colors) {
    // Written as negated comparisons so that NaN is turned away too.
    if (colors.size() < 2 || !(radius > 0) || !(width > 0)) return;
    if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(radius)) return;
    cairo_t* cr = painter.context();
    std::unique_ptr<cairo_pattern_t, PatternDeleter> mesh(cairo_pattern_create_mesh());
    // Wedges from the centre reaching past the stroke's outer edge; their
    // straight outer sides stay outside the ring.
    const double reach = (radius + width) / std::cos(std::numbers::pi / kSweepWedges) + 1;
    for (int k = 0; k < kSweepWedges; ++k) {
        const double t0 = static_cast<double>(k) / kSweepWedges, t1 = static_cast<double>(k + 1) / kSweepWedges;
        const double a0 = 2 * std::numbers::pi * t0, a1 = 2 * std::numbers::pi * t1;
        const Color c0 = colorAt(colors, t0), c1 = colorAt(colors, t1);
        cairo_mesh_pattern_begin_patch(mesh.get());
        cairo_mesh_pattern_move_to(mesh.get(), center.x, center.y);
        cairo_mesh_pattern_line_to(mesh.get(), center.x + reach * std::cos(a0), center.y + reach * std::sin(a0));
        cairo_mesh_pattern_line_to(mesh.get(), center.x + reach * std::cos(a1), center.y + reach * std::sin(a1));
        cairo_mesh_pattern_line_to(mesh.get(), center.x, center.y);
        // Corners 0 and 3 both lie at the centre, 1 and 2 on the wedge's two outer points. Pairing
        // 0 with 1 and 2 with 3 keeps the colour constant along a radius and changes it only with
        // the angle.
        setCorner(mesh.get(), 0, c0);
        setCorner(mesh.get(), 1, c0);
        setCorner(mesh.get(), 2, c1);
        setCorner(mesh.get(), 3, c1);
        cairo_mesh_pattern_end_patch(mesh.get());
    }
    cairo_save(cr);
    cairo_set_source(cr, mesh.get());
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_new_path(cr);
    cairo_arc(cr, center.x, center.y, radius, 0, 2 * std::numbers::pi);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void addImage(Painter& painter, const Image& image, const Rect& dst, bool additive) {
    if (!image || !(dst.width() > 0) || !(dst.height() > 0)) return;
    if (!std::isfinite(dst.width()) || !std::isfinite(dst.height())) return;
    cairo_t* cr = painter.context();
    cairo_save(cr);
    cairo_translate(cr, dst.left, dst.top);
    cairo_scale(cr, dst.width() / image.width(), dst.height() / image.height());
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    // Filter and extend belong to the pattern made by the call above, so they must follow it. PAD
    // repeats the edge pixels; without it bilinear sampling would fade the border into
    // transparency.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    if (additive) cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, image.width(), image.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace oxle::ui
