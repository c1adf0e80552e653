/* Draws the program's two logo pictures with Cairo: a rounded tile in a
 * warm gradient holding a ring with a dot on its orbit. logo.png suits the
 * dark appearance, logo_light.png (deeper colours) the light one.
 *   cc draw_logos.c $(pkg-config --cflags --libs cairo) -lm -o draw_logos
 *   ./draw_logos logo.png logo_light.png */
#include <cairo.h>
#include <math.h>

static void draw(const char* path, double r0, double g0, double b0, double r1, double g1, double b1) {
    const int size = 128;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    const double inset = 4, radius = 30, w = size - 2 * inset;
    cairo_new_sub_path(cr);
    cairo_arc(cr, inset + w - radius, inset + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, inset + w - radius, inset + w - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, inset + radius, inset + w - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, inset + radius, inset + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, size, size);
    cairo_pattern_add_color_stop_rgb(g, 0, r0, g0, b0);
    cairo_pattern_add_color_stop_rgb(g, 1, r1, g1, b1);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);

    /* The ring, open where the dot passes. */
    const double cx = size / 2.0, cy = size / 2.0 + 2, ring = 30;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 13);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, cx, cy, ring, -M_PI / 4 + 0.55, -M_PI / 4 + 2 * M_PI - 0.55);
    cairo_stroke(cr);
    cairo_arc(cr, cx + ring * cos(-M_PI / 4), cy + ring * sin(-M_PI / 4), 10, 0, 2 * M_PI);
    cairo_fill(cr);

    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path);
    cairo_surface_destroy(s);
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    draw(argv[1], 1.0, 0.55, 0.25, 0.86, 0.24, 0.62);
    draw(argv[2], 0.90, 0.40, 0.12, 0.62, 0.12, 0.50);
    return 0;
}
