#include "ui/painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ui/blur.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

constexpr float kIconGrid = 16;
constexpr float kIconStroke = 1.4f;

std::uint32_t alphaOf(Color c) { return c >> 24; }

void setColor(cairo_t* cr, Color c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

void rrectPath(cairo_t* cr, const Rect& r, float radius) {
    cairo_new_path(cr);
    const double rad = std::min({static_cast<double>(radius), r.width() / 2.0, r.height() / 2.0});
    if (!(rad > 0)) {
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        return;
    }
    constexpr double kQuarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right - rad, r.top + rad, rad, -kQuarter, 0);
    cairo_arc(cr, r.right - rad, r.bottom - rad, rad, 0, kQuarter);
    cairo_arc(cr, r.left + rad, r.bottom - rad, rad, kQuarter, 2 * kQuarter);
    cairo_arc(cr, r.left + rad, r.top + rad, rad, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

void addPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const PathElement& e : path.elements) {
        switch (e.verb) {
            case PathElement::Verb::Move: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
            case PathElement::Verb::Line: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
            case PathElement::Verb::Cubic:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case PathElement::Verb::Close: cairo_close_path(cr); break;
        }
    }
}

// How much the canvas magnifies lengths: blur sigmas follow it.
double deviceScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
}

struct DeviceBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

DeviceBox deviceBoxOfUser(cairo_t* cr, double left, double top, double right, double bottom) {
    double xs[4] = {left, right, right, left};
    double ys[4] = {top, top, bottom, bottom};
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        minX = std::min(minX, xs[i]);
        maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
    }
    static constexpr double kLimit = 1 << 24;
    const auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -kLimit, kLimit)); };
    return {clampInt(std::floor(minX)), clampInt(std::floor(minY)), clampInt(std::ceil(maxX)),
            clampInt(std::ceil(maxY))};
}

// The device pixels a blur of `bounds` can reach inside the clip.
DeviceBox blurBox(cairo_t* cr, const Rect& bounds, double sigma) {
    DeviceBox box = deviceBoxOfUser(cr, bounds.left, bounds.top, bounds.right, bounds.bottom);
    const int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
    box = {box.x0 - pad, box.y0 - pad, box.x1 + pad, box.y1 + pad};
    double cl, ct, cr2, cb;
    cairo_clip_extents(cr, &cl, &ct, &cr2, &cb);
    const DeviceBox clip = deviceBoxOfUser(cr, cl, ct, cr2, cb);
    return {std::max(box.x0, clip.x0), std::max(box.y0, clip.y0), std::min(box.x1, clip.x1), std::min(box.y1, clip.y1)};
}

struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// A picture covering `box` in device pixels, with a context that draws in
// the user space of `cr`.
struct Offscreen {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
    std::unique_ptr<cairo_t, ContextDeleter> cr;
};

Offscreen makeOffscreen(cairo_t* cr, const DeviceBox& box, cairo_format_t format) {
    Offscreen o;
    o.surface.reset(cairo_image_surface_create(format, box.x1 - box.x0, box.y1 - box.y0));
    o.cr.reset(cairo_create(o.surface.get()));
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    m.x0 -= box.x0;
    m.y0 -= box.y0;
    cairo_set_matrix(o.cr.get(), &m);
    return o;
}

void blurSurface(cairo_surface_t* s, int channels, double sigma) {
    cairo_surface_flush(s);
    gaussianBlur(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                 cairo_image_surface_get_stride(s), channels, static_cast<float>(sigma));
    cairo_surface_mark_dirty(s);
}

cairo_font_options_t* textOptions() {
    struct Deleter {
        void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
    };
    static const std::unique_ptr<cairo_font_options_t, Deleter> options = [] {
        std::unique_ptr<cairo_font_options_t, Deleter> o(cairo_font_options_create());
        // Grey anti-aliasing: subpixel edges fringe on pictures with alpha.
        cairo_font_options_set_antialias(o.get(), CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o.get(), CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(o.get(), CAIRO_HINT_METRICS_OFF);
        return o;
    }();
    return options.get();
}

void drawRuns(cairo_t* cr, const std::vector<TextRun>& runs, float x, float y, Color color) {
    cairo_save(cr);
    setColor(cr, color);
    cairo_set_font_options(cr, textOptions());
    std::vector<cairo_glyph_t> glyphs;
    for (const TextRun& run : runs) {
        cairo_font_face_t* face = cairoFontFace(run.font.typeface);
        if (!face || run.glyphs.empty()) continue;
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, run.font.size);
        glyphs.clear();
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            glyphs.push_back({run.glyphs[i], static_cast<double>(x + run.x + run.offsets[i]), static_cast<double>(y)});
        }
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
    cairo_restore(cr);
}

void checkMark(cairo_t* cr, const Rect& r, Color color) {
    cairo_save(cr);
    setColor(cr, color);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_new_path(cr);
    cairo_move_to(cr, r.left + 3.5, r.centerY());
    cairo_line_to(cr, r.left + 6, r.bottom - 4);
    cairo_stroke(cr);
    cairo_move_to(cr, r.left + 6, r.bottom - 4);
    cairo_line_to(cr, r.right - 3, r.top + 4);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace

Color toColor(const Color4f& c) {
    const auto byte = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
    };
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

void Painter::fillRect(const Rect& r, Color color) { fillRRect(r, 0, color); }

void Painter::fillRRect(const Rect& r, float radius, Color color) {
    cairo_save(canvas);
    setColor(canvas, color);
    rrectPath(canvas, r, radius);
    cairo_fill(canvas);
    cairo_restore(canvas);
}

void Painter::strokeRRect(const Rect& r, float radius, Color color, float width) {
    cairo_save(canvas);
    setColor(canvas, color);
    cairo_set_line_width(canvas, width);
    rrectPath(canvas, r.inset(width / 2, width / 2), radius);
    cairo_stroke(canvas);
    cairo_restore(canvas);
}

void Painter::shadow(const Rect& r, float radius, Color color, float blur, float offsetY) {
    if (alphaOf(color) == 0) return;
    const Rect moved = r.offset(0, offsetY);
    const double sigma = blur * deviceScale(canvas);
    if (!(sigma >= 0.1)) {
        fillRRect(moved, radius, color);
        return;
    }
    const DeviceBox box = blurBox(canvas, moved, sigma);
    if (box.empty()) return;
    Offscreen mask = makeOffscreen(canvas, box, CAIRO_FORMAT_A8);
    rrectPath(mask.cr.get(), moved, radius);
    cairo_fill(mask.cr.get());
    blurSurface(mask.surface.get(), 1, sigma);
    cairo_save(canvas);
    cairo_identity_matrix(canvas);
    setColor(canvas, color);
    cairo_mask_surface(canvas, mask.surface.get(), box.x0, box.y0);
    cairo_restore(canvas);
}

void Painter::card(const Rect& r, float radius, Color fill, bool outline) {
    const theme::Colors& c = theme::colors();
    if (alphaOf(c.cardShadow) != 0) {
        const Color faint = ((alphaOf(c.cardShadow) / 3) << 24) | (c.cardShadow & 0x00FFFFFFu);
        shadow(r, radius, faint, 1, 1);
        shadow(r, radius, c.cardShadow, 12, 6);
    }
    fillRRect(r, radius, fill);
    if (outline && alphaOf(c.outline) != 0) strokeRRect(r, radius, c.outline, 1);
}

void Painter::popup(const Rect& r, float radius) {
    const theme::Colors& c = theme::colors();
    shadow(r, radius, c.popupShadow, 16, 8);
    fillRRect(r, radius, c.popup);
    strokeRRect(r, radius, c.hairline, 1);
}

void Painter::glass(const Rect& r, float radius) {
    const theme::Colors& c = theme::colors();
    cairo_save(canvas);
    double l, t, rr, b;
    cairo_clip_extents(canvas, &l, &t, &rr, &b);
    rrectPath(canvas, r, radius);
    cairo_rectangle(canvas, l, t, rr - l, b - t);
    cairo_set_fill_rule(canvas, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(canvas);
    shadow(r, radius, c.popupShadow, 14, 6);
    cairo_restore(canvas);
    fillRRect(r, radius, c.glass);
}

void Painter::blurredImage(const Image* image, const Rect& dst, const Rect& clip, float clipRadius, float sigma,
                           Color backdrop) {
    if (!image || !*image || dst.isEmpty()) return;
    cairo_save(canvas);
    clipRRect(clip, clipRadius);
    cairo_set_operator(canvas, CAIRO_OPERATOR_SOURCE);
    setColor(canvas, backdrop);
    cairo_paint(canvas);
    cairo_set_operator(canvas, CAIRO_OPERATOR_OVER);

    const auto drawImage = [&](cairo_t* cr) {
        cairo_translate(cr, dst.left, dst.top);
        cairo_scale(cr, dst.width() / image->width(), dst.height() / image->height());
        cairo_set_source_surface(cr, image->surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
        cairo_rectangle(cr, 0, 0, image->width(), image->height());
        cairo_fill(cr);
    };
    const double deviceSigma = sigma * deviceScale(canvas);
    if (!(deviceSigma >= 0.1)) {
        drawImage(canvas);
    } else if (const DeviceBox box = blurBox(canvas, dst, deviceSigma); !box.empty()) {
        Offscreen layer = makeOffscreen(canvas, box, CAIRO_FORMAT_ARGB32);
        drawImage(layer.cr.get());
        blurSurface(layer.surface.get(), 4, deviceSigma);
        cairo_identity_matrix(canvas);
        cairo_set_source_surface(canvas, layer.surface.get(), box.x0, box.y0);
        cairo_paint(canvas);
    }
    cairo_restore(canvas);
}

void Painter::line(Point a, Point b, Color color, float width) {
    cairo_save(canvas);
    cairo_set_antialias(canvas, CAIRO_ANTIALIAS_NONE);
    setColor(canvas, color);
    cairo_set_line_width(canvas, width);
    cairo_new_path(canvas);
    cairo_move_to(canvas, a.x, a.y);
    cairo_line_to(canvas, b.x, b.y);
    cairo_stroke(canvas);
    cairo_restore(canvas);
}

void Painter::circle(Point center, float radius, Color color) {
    cairo_save(canvas);
    setColor(canvas, color);
    cairo_new_path(canvas);
    cairo_arc(canvas, center.x, center.y, std::max(0.0f, radius), 0, 2 * std::numbers::pi);
    cairo_fill(canvas);
    cairo_restore(canvas);
}

void Painter::diamond(Point center, float size, Color fill, Color outline) {
    cairo_save(canvas);
    cairo_translate(canvas, center.x, center.y);
    cairo_rotate(canvas, std::numbers::pi / 4);
    if (outline != 0) {
        const float h = (size + 3) / 2;
        fillRRect({-h, -h, h, h}, 2, outline);
    }
    const float h = size / 2;
    fillRRect({-h, -h, h, h}, 1.5f, fill);
    cairo_restore(canvas);
}

void Painter::gradient(const Rect& r, Point start, Point end, std::span<const Color4f> colors, float radius) {
    if (colors.empty()) return;
    std::unique_ptr<cairo_pattern_t, void (*)(cairo_pattern_t*)> pattern(
        cairo_pattern_create_linear(start.x, start.y, end.x, end.y), cairo_pattern_destroy);
    const std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double offset = n == 1 ? 0 : static_cast<double>(i) / static_cast<double>(n - 1);
        const Color4f& c = colors[i];
        cairo_pattern_add_color_stop_rgba(pattern.get(), offset, c.r, c.g, c.b, c.a);
    }
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_save(canvas);
    cairo_set_source(canvas, pattern.get());
    rrectPath(canvas, r, radius > 0 ? radius : 0);
    cairo_fill(canvas);
    cairo_restore(canvas);
}

void Painter::clipRRect(const Rect& r, float radius) {
    rrectPath(canvas, r, radius);
    cairo_clip(canvas);
}

void Painter::checkbox(const Rect& r, bool checked, bool hovered) {
    const theme::Colors& c = theme::colors();
    if (checked) {
        fillRRect(r, 4, hovered ? c.accentHover : c.accent);
        checkMark(canvas, r, c.onAccent);
    } else {
        fillRRect(r, 4, hovered ? c.controlHover : c.control);
        strokeRRect(r, 4, hovered ? c.text3 : c.hairline, 1);
    }
}

void Painter::checkboxDisabled(const Rect& r, bool checked) {
    const theme::Colors& c = theme::colors();
    strokeRRect(r, 4, c.textDisabled, 1);
    if (checked) checkMark(canvas, r, c.textDisabled);
}

void Painter::pickWhip(const Rect& r, Color color) {
    constexpr int kSegments = 40;
    constexpr double kTurn = 3.4 * std::numbers::pi;
    const double radius = 0.42 * std::min(r.width(), r.height());
    const double cx = r.centerX(), cy = r.centerY();
    cairo_save(canvas);
    setColor(canvas, color);
    cairo_set_line_width(canvas, 1.3);
    cairo_set_line_cap(canvas, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(canvas, CAIRO_LINE_JOIN_ROUND);
    cairo_new_path(canvas);
    cairo_move_to(canvas, cx + 0.18 * radius, cy);
    for (int i = 1; i <= kSegments; ++i) {
        const double t = static_cast<double>(i) / kSegments;
        const double a = t * kTurn;
        const double rad = radius * (0.18 + 0.82 * t);
        cairo_line_to(canvas, cx + rad * std::cos(a), cy + rad * std::sin(a));
    }
    cairo_stroke(canvas);
    cairo_restore(canvas);
}

void Painter::icon(Icon id, const Rect& r, Color color, float size) {
    const IconInfo* info = iconInfo(id);
    const Path* path = iconPath(id);
    if (!info || !path || path->empty()) return;
    cairo_save(canvas);
    cairo_translate(canvas, r.centerX() - size / 2, r.centerY() - size / 2);
    cairo_scale(canvas, size / kIconGrid, size / kIconGrid);
    setColor(canvas, color);
    addPath(canvas, *path);
    if (info->filled) {
        cairo_fill(canvas);
    } else {
        cairo_set_line_width(canvas, kIconStroke);
        cairo_set_line_cap(canvas, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(canvas, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(canvas);
    }
    cairo_restore(canvas);
}

float Painter::textBaseline(const Rect& r, Font role) const {
    cairo_matrix_t m;
    cairo_get_matrix(canvas, &m);
    const double s = std::max(m.yy, 0.001);
    const double t = m.y0;
    const FontMetrics metrics = fontMetrics(font(role));
    const double row = std::round(t + s * (r.centerY() - (metrics.ascent + metrics.descent) / 2.0));
    return static_cast<float>((row - t) / s);
}

float Painter::text(std::string_view utf8, const Rect& r, Font role, Color color, Align align) {
    const std::vector<TextRun> runs = layoutText(utf8, font(role));
    float w = 0;
    for (const TextRun& run : runs) w += run.width;
    float x = r.left;
    if (align == Align::Right) x = r.right - w;
    if (align == Align::Center) x = (r.left + r.right) / 2 - w / 2;
    drawRuns(canvas, runs, x, textBaseline(r, role), color);
    return w;
}

void Painter::textAt(std::string_view utf8, Point baseline, Font role, Color color) {
    drawRuns(canvas, layoutText(utf8, font(role)), baseline.x, baseline.y, color);
}

void Painter::textAt(std::string_view utf8, Point baseline, const SizedFont& sized, Color color) {
    drawRuns(canvas, layoutText(utf8, sized), baseline.x, baseline.y, color);
}

float Painter::measure(std::string_view utf8, Font role) const { return measureText(utf8, role); }

std::string Painter::elide(std::string_view utf8, Font role, float maxWidth) const {
    return elideText(utf8, role, maxWidth);
}

void Painter::save() { cairo_save(canvas); }
void Painter::restore() { cairo_restore(canvas); }
void Painter::translate(float dx, float dy) { cairo_translate(canvas, dx, dy); }
void Painter::scale(float sx, float sy) { cairo_scale(canvas, sx, sy); }

void Painter::clipRect(const Rect& r) {
    cairo_new_path(canvas);
    cairo_rectangle(canvas, r.left, r.top, r.width(), r.height());
    cairo_clip(canvas);
}

void Painter::beginLayer() { cairo_push_group(canvas); }

void Painter::endLayer(float opacity) {
    cairo_pop_group_to_source(canvas);
    cairo_paint_with_alpha(canvas, std::clamp(opacity, 0.0f, 1.0f));
}

void Painter::clear(Color color) {
    cairo_save(canvas);
    cairo_set_operator(canvas, CAIRO_OPERATOR_SOURCE);
    setColor(canvas, color);
    cairo_paint(canvas);
    cairo_restore(canvas);
}

}  // namespace oxle::ui
