// text_picture OUT.png: a shaped paragraph with fallback faces (Hebrew from
// DejaVu Sans, script capitals from DejaVu Math TeX Gyre), tracking, a size
// run and a raised run, drawn from its outline with the glyph boxes (blue,
// grey for spaces) and the caret stops (red) on top, and a line of mixed
// directions in visual order, to look at.
#include "render/text/font_hooks.h"
#include "render/text/outline_cairo.h"

#include "render/text/font_fixture.h"

#include <cairo.h>

#include <cstdio>

using namespace oxle;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: text_picture OUT.png\n");
        return 2;
    }
    render::FontLibrary& lib = render::test::sharedLibrary();
    core::TextStyle style = render::test::openSans(
        "Shaped text with fallback: \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d and \xf0\x9d\x92\x9c\xf0\x9d\x92\x9e.\n"
        "Tracking, a BIG run and a raised run\n"
        "centred \xe2\x86\x92 0123456789\n"
        "abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123 \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d def, "
        "\xd9\x83\xd8\xaa\xd8\xa7\xd8\xa8 2024 \xd8\xb3\xd9\x86\xd8\xa9 end",
        34);
    style.align = 1;
    style.tracking = 20;
    core::CharStyle big;
    big.size = 52;
    core::CharStyle up;
    up.baselineShift = 12;
    up.font = "DejaVu Serif";
    const std::uint64_t line2 = style.text.find('\n') + 1;
    style.charStyles = {{line2 + 12, line2 + 15, big}, {line2 + 26, line2 + 32, up}};

    const auto shaped = lib.shape(style);
    const auto boxes = render::layoutGlyphsWith(lib, style);
    constexpr double kMargin = 24;
    const int width = static_cast<int>(shaped->width + 2 * kMargin);
    const double height0 = shaped->ascent + shaped->descent + shaped->lineHeight * (shaped->lineCount - 1);
    const int height = static_cast<int>(height0 + 2 * kMargin);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const double ox = kMargin;
    const double oy = kMargin + shaped->ascent;

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    render::traceOutline(cr, shaped->outline, ox, oy);
    cairo_fill(cr);

    cairo_set_line_width(cr, 1);
    for (const core::GlyphBox& b : boxes) {
        if (b.inked) cairo_set_source_rgba(cr, 0.1, 0.3, 1, 0.7);
        else cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.7);
        cairo_rectangle(cr, ox + b.left + 0.5, oy + b.top + 0.5, b.right - b.left, b.bottom - b.top);
        cairo_stroke(cr);
    }
    cairo_set_source_rgba(cr, 0.9, 0.1, 0.1, 0.8);
    for (const render::CaretLine& line : shaped->carets) {
        for (const auto& [offset, x] : line.stops) {
            cairo_move_to(cr, ox + x, oy + line.baseline - line.ascent);
            cairo_line_to(cr, ox + x, oy + line.baseline + line.descent);
        }
        cairo_stroke(cr);
    }
    const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
