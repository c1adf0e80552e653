/*
 * Replays the verbs as Cairo path calls, adding the offset to each point on the way, with a
 * running index that pointCount advances. The outline must hold all the points its verbs take.
 */
#include "render/text/outline_cairo.h"

#include <cstddef>

namespace oxle::render {

void traceOutline(cairo_t* cr, const Outline& outline, double dx, double dy) {
    std::size_t p = 0;
    const auto& pts = outline.points;
    for (const OutlineVerb verb : outline.verbs) {
        switch (verb) {
            case OutlineVerb::Move: cairo_move_to(cr, pts[p].x + dx, pts[p].y + dy); break;
            case OutlineVerb::Line: cairo_line_to(cr, pts[p].x + dx, pts[p].y + dy); break;
            case OutlineVerb::Quad: {
                double x0 = 0, y0 = 0;
                // Cairo's current point already includes the offset, so x0 and y0 are not shifted
                // again.
                cairo_get_current_point(cr, &x0, &y0);
                const double cx = pts[p].x + dx, cy = pts[p].y + dy;
                const double x = pts[p + 1].x + dx, y = pts[p + 1].y + dy;
                // Each cubic control lies two thirds of the way from an end to the quad's control:
                // with start 0, control 3 and end 6 they are 2 and 4.
                cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                               y + 2.0 / 3 * (cy - y), x, y);
                break;
            }
            case OutlineVerb::Cubic:
                cairo_curve_to(cr, pts[p].x + dx, pts[p].y + dy, pts[p + 1].x + dx, pts[p + 1].y + dy,
                               pts[p + 2].x + dx, pts[p + 2].y + dy);
                break;
            case OutlineVerb::Close: cairo_close_path(cr); break;
        }
        p += static_cast<std::size_t>(pointCount(verb));
    }
}

}  // namespace oxle::render
