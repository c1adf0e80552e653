/*
 * Draws the interface's shapes, text, pictures and shadows on a Cairo context. Drawing methods
 * wrap their changes to the context in a save and restore, while clips and transforms last until
 * the caller restores. Small rounded shapes and icons, as well as shadows, are drawn once into
 * alpha masks that are kept per thread and painted again in whatever colour is asked for. Masks
 * and blurs are made in device pixels, so the code switches to the identity matrix to put them on
 * the canvas. beginLayer() and endLayer() have to be paired, like save() and restore().
 */
#include "ui/painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "base/check.h"
#include "ui/blur.h"
#include "ui/ink.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

constexpr float kIconGrid = 16;
constexpr float kIconStroke = 1.4f;

std::uint32_t alphaOf(Color c) { return c >> 24; }

void setColor(cairo_t* cr, Color c) {
    // Splits 0xAARRGGBB into channels from 0 to 1: 0x80FF0000 is red with an alpha of 128 / 255,
    // about 0.5. Cairo expects the colour here without premultiplied alpha.
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                          (c >> 24) / 255.0);
}

void rrectPath(cairo_t* cr, const Rect& r, float radius) {
    cairo_new_path(cr);
    // The radius is held to half the shorter side, so the corners cannot overlap: a box of 30 by
    // 20 with radius 12 gets 10. What leaves no positive radius is drawn as a plain rectangle.
    const double rad = std::min({static_cast<double>(radius), r.width() / 2.0, r.height() / 2.0});
    if (!(rad > 0)) {
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        return;
    }
    constexpr double kQuarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    // The arcs run clockwise from the top right. Cairo connects an arc to the current point with a
    // straight line, which draws the sides.
    cairo_arc(cr, r.right - rad, r.top + rad, rad, -kQuarter, 0);
    cairo_arc(cr, r.right - rad, r.bottom - rad, rad, 0, kQuarter);
    cairo_arc(cr, r.left + rad, r.bottom - rad, rad, kQuarter, 2 * kQuarter);
    cairo_arc(cr, r.left + rad, r.top + rad, rad, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

// One NaN or infinite coordinate makes fillPath() and strokePath() drop the whole path, so no such
// value reaches Cairo.
bool finitePath(const Path& path) {
    for (const PathElement& e : path.elements) {
        for (const Point& p : e.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        }
    }
    return true;
}

void addPath(cairo_t* cr, const Path& path) {
    // Discards whatever path was left on the context, which would otherwise be drawn along with
    // this one.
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
    // The square root of the factor by which areas grow: scaling by 2 and 8 gives 4, a pure
    // rotation gives 1. A mirrored matrix has a negative determinant, hence fabs.
    return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
}

// Cairo puts a context into a lasting error state on a negative dash or when the dashes are all 0.
// Such lists are refused here and the line is drawn solid.
bool usableDashes(std::span<const float> dashes) {
    bool any = false;
    for (const float d : dashes) {
        if (!std::isfinite(d) || d < 0) return false;
        any = any || d > 0;
    }
    return any;
}

// Strokes the current path. Widths and dashes are in user space, but for a
// hairline (width 0), which strokes one device pixel wide with its dashes
// scaled into device pixels.
void strokeCurrentPath(cairo_t* cr, Color color, const Stroke& s) {
    if (!std::isfinite(s.width) || s.width < 0) {
        // Drops the path too, as it would otherwise stay on the context.
        cairo_new_path(cr);
        return;
    }
    cairo_save(cr);
    setColor(cr, color);
    static constexpr cairo_line_cap_t kCaps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    static constexpr cairo_line_join_t kJoins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_cap(cr, kCaps[static_cast<int>(s.cap)]);
    cairo_set_line_join(cr, kJoins[static_cast<int>(s.join)]);
    cairo_set_miter_limit(cr, std::isfinite(s.miterLimit) ? std::max(1.0f, s.miterLimit) : 4.0f);
    const bool hair = s.width == 0;
    // Read before the matrix becomes the identity, after which the scale would come out as 1.
    const double dashScale = hair ? deviceScale(cr) : 1;
    if (hair) {
        // The path is already in device space; strokes from here on are too.
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, 1);
    } else {
        cairo_set_line_width(cr, s.width);
    }
    if (usableDashes(s.dashes)) {
        constexpr std::size_t kMaxDashes = 16;
        double dashes[kMaxDashes];
        // Dashes after the sixteenth are left out, which allows a fixed array on the stack.
        const std::size_t n = std::min(s.dashes.size(), kMaxDashes);
        for (std::size_t i = 0; i < n; ++i) dashes[i] = s.dashes[i] * dashScale;
        const double phase = std::isfinite(s.dashPhase) ? s.dashPhase * dashScale : 0;
        cairo_set_dash(cr, dashes, static_cast<int>(n), phase);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// A box of whole device pixels; x1 and y1 lie one past the last pixel.
struct DeviceBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

DeviceBox deviceBoxOfUser(cairo_t* cr, double left, double top, double right, double bottom) {
    // All four corners are mapped, because under a rotation the extremes may come from any of
    // them. Rounding outwards keeps partly covered pixels in the box.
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
    // Keeps huge coordinates within the range of int before the cast and leaves room for the
    // padding that blurBox() adds.
    const auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -kLimit, kLimit)); };
    return {clampInt(std::floor(minX)), clampInt(std::floor(minY)), clampInt(std::ceil(maxX)),
            clampInt(std::ceil(maxY))};
}

// The device pixels a blur of `bounds` can reach inside the clip.
DeviceBox blurBox(cairo_t* cr, const Rect& bounds, double sigma) {
    DeviceBox box = deviceBoxOfUser(cr, bounds.left, bounds.top, bounds.right, bounds.bottom);
    // A Gaussian has almost no weight beyond three sigmas, and one more pixel allows for rounding:
    // a sigma of 12 pads by 37.
    const int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
    box = {box.x0 - pad, box.y0 - pad, box.x1 + pad, box.y1 + pad};
    double cl, ct, cr2, cb;
    cairo_clip_extents(cr, &cl, &ct, &cr2, &cb);
    // Cairo reports the clip in user space, so it is mapped back to pixels. The intersection keeps
    // offscreen pictures no larger than the visible part and is empty when nothing of the blur
    // shows.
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
    // A Cairo matrix applies its offsets last, in device pixels, so taking the box's corner off
    // them puts that corner at pixel 0, 0 of the new surface while the scale and rotation stay the
    // same.
    m.x0 -= box.x0;
    m.y0 -= box.y0;
    cairo_set_matrix(o.cr.get(), &m);
    return o;
}

void blurSurface(cairo_surface_t* s, int channels, double sigma) {
    // The blur writes to the pixels behind Cairo's back: the flush completes pending drawing
    // first, and marking the surface dirty afterwards makes Cairo read the new contents.
    cairo_surface_flush(s);
    gaussianBlur(cairo_image_surface_get_data(s), cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                 cairo_image_surface_get_stride(s), channels, static_cast<float>(sigma));
    cairo_surface_mark_dirty(s);
}

// The blurred mask of a rounded rectangle's shadow over `box`. Panels paint
// the same shadows every frame (cards, popups, dialogs), so the last few
// masks are kept by everything that decides their pixels: the box's size,
// the user-to-box matrix, the rectangle, its radius and the blur.
cairo_surface_t* shadowMask(cairo_t* cr, const DeviceBox& box, const Rect& rect, float radius, double sigma) {
    struct Key {
        int width = 0, height = 0;
        double matrix[6] = {};
        float rect[4] = {};
        float radius = 0;
        double sigma = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask;
    };
    constexpr std::size_t kKept = 16;
    // Ordered from the most to the least recently used. The returned surface belongs to this list,
    // so it has to be painted before later calls can push it out.
    thread_local std::vector<Entry> kept;

    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    Key key;
    key.width = box.x1 - box.x0;
    key.height = box.y1 - box.y0;
    // The offsets are relative to the box, so a shadow moved by whole pixels together with its box
    // keeps its key and finds its old mask.
    const double matrix[6] = {m.xx, m.yx, m.xy, m.yy, m.x0 - box.x0, m.y0 - box.y0};
    std::copy(std::begin(matrix), std::end(matrix), key.matrix);
    const float corners[4] = {rect.left, rect.top, rect.right, rect.bottom};
    std::copy(std::begin(corners), std::end(corners), key.rect);
    key.radius = radius;
    key.sigma = sigma;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->key == key) {
            // Brings the found entry to the front and shifts those before it back by one, which
            // leaves the longest unused mask at the end for pop_back().
            std::rotate(kept.begin(), it, it + 1);
            return kept.front().mask.get();
        }
    }
    Offscreen mask = makeOffscreen(cr, box, CAIRO_FORMAT_A8);
    rrectPath(mask.cr.get(), rect, radius);
    cairo_fill(mask.cr.get());
    blurSurface(mask.surface.get(), 1, sigma);
    if (kept.size() == kKept) kept.pop_back();
    kept.insert(kept.begin(), Entry{key, std::move(mask.surface)});
    return kept.front().mask.get();
}

// The coverage of a fixed shape (an icon, the pick-whip's spiral) kept as
// an 8-bit mask, so a frame that paints the same shapes again composites
// masks instead of stroking paths. A mask is kept by everything that decides
// its pixels: the shape and its parameters, the shape-to-device matrix's
// linear part and the fraction of a device pixel its origin lands on; the
// whole pixels of the origin only move it. One fill or one stroke painted
// through its coverage gives what painting it directly gives.
struct ShapeKey {
    int kind = 0;
    float params[7] = {};
    double linear[4] = {};
    double fraction[2] = {};
    bool operator==(const ShapeKey&) const = default;
};

struct ShapeKeyHash {
    // Hashes raw bytes, so keys that compare equal must also have equal bits. 0.0 and -0.0 compare
    // equal but differ in bits, which is why paintKeptShape() turns one into the other before the
    // lookup.
    std::size_t operator()(const ShapeKey& k) const {
        std::uint64_t h = 1469598103934665603ull;
        const auto mix = [&h](const void* data, std::size_t n) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        };
        mix(&k.kind, sizeof k.kind);
        mix(k.params, sizeof k.params);
        mix(k.linear, sizeof k.linear);
        mix(k.fraction, sizeof k.fraction);
        return static_cast<std::size_t>(h);
    }
};

struct KeptShape {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask;
    int x0 = 0, y0 = 0;  // the mask's top-left from the origin's whole pixel
};

// Two generations, as the text layouts are kept: what every frame paints
// stays, the rest is dropped a generation later.
struct ShapeCache {
    // The two generations together hold at most 2048 masks.
    static constexpr std::size_t kPerGeneration = 1024;
    using Map = std::unordered_map<ShapeKey, KeptShape, ShapeKeyHash>;
    Map current, previous;

    const KeptShape* find(const ShapeKey& key) {
        if (auto it = current.find(key); it != current.end()) return &it->second;
        if (auto it = previous.find(key); it != previous.end()) {
            // Taken out of previous before add() runs, because add() may replace previous with the
            // full current generation and destroy the entry.
            KeptShape moved = std::move(it->second);
            previous.erase(it);
            return add(key, std::move(moved));
        }
        return nullptr;
    }
    const KeptShape* add(const ShapeKey& key, KeptShape shape) {
        if (current.size() >= kPerGeneration) {
            previous = std::move(current);
            // A moved-from map is valid but may hold anything, so it is emptied explicitly.
            current.clear();
        }
        // The pointer survives later insertions, since unordered_map does not move its elements,
        // and ends when the entry's generation is dropped.
        return &current.emplace(key, std::move(shape)).first->second;
    }
};

// Larger shapes are painted directly: their masks would cost more memory
// than the paths cost time.
constexpr int kLargestKeptShape = 128;

// Paints `color` through the shape that `draw` fills or strokes (with the
// context's default opaque source) in the shape's own coordinates, which
// `toShape` maps into the current user space; `bounds` holds everything the
// shape covers in its own coordinates.
template <class Draw>
void paintKeptShape(cairo_t* cr, ShapeKey key, const cairo_matrix_t& toShape, const Rect& bounds, Color color,
                    Draw&& draw) {
    // The way without a mask, taken when the matrix, the bounds or the size do not suit one.
    const auto direct = [&] {
        cairo_save(cr);
        cairo_transform(cr, &toShape);
        setColor(cr, color);
        draw(cr);
        cairo_restore(cr);
    };
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_matrix_t m;
    // Cairo applies the first matrix first: from the shape to user space, then from there to the
    // device.
    cairo_matrix_multiply(&m, &toShape, &user);
    const double values[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    for (const double v : values) {
        if (!std::isfinite(v) || std::fabs(v) > (1 << 24)) return direct();
    }
    // Splits the origin: 100.25 gives a whole part of 100 and a fraction of 0.25, and -3.25 gives
    // -4 and 0.75. The fraction changes the anti-aliasing and so belongs in the key; the whole
    // part is added when the mask is painted.
    const double wholeX = std::floor(m.x0), wholeY = std::floor(m.y0);
    // Adding 0.0 turns -0.0 into 0.0 and leaves other values alone, so equal keys also hash alike.
    key.linear[0] = m.xx + 0.0;
    key.linear[1] = m.yx + 0.0;
    key.linear[2] = m.xy + 0.0;
    key.linear[3] = m.yy + 0.0;
    key.fraction[0] = m.x0 - wholeX + 0.0;
    key.fraction[1] = m.y0 - wholeY + 0.0;
    for (float& p : key.params) p += 0.0f;

    // Inside a template this variable exists once per thread for each type of Draw, so the callers
    // with their different lambdas fill separate caches.
    thread_local ShapeCache cache;
    const KeptShape* shape = cache.find(key);
    if (!shape) {
        if (!std::isfinite(bounds.left) || !std::isfinite(bounds.top) || !std::isfinite(bounds.right) ||
            !std::isfinite(bounds.bottom)) {
            return direct();
        }
        // The mask is drawn with its origin at the fraction alone, so one picture serves wherever
        // the whole pixels put it.
        cairo_matrix_t local = m;
        local.x0 = key.fraction[0];
        local.y0 = key.fraction[1];
        double xs[4] = {bounds.left, bounds.right, bounds.right, bounds.left};
        double ys[4] = {bounds.top, bounds.top, bounds.bottom, bounds.bottom};
        double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
        for (int i = 0; i < 4; ++i) {
            cairo_matrix_transform_point(&local, &xs[i], &ys[i]);
            minX = std::min(minX, xs[i]);
            maxX = std::max(maxX, xs[i]);
            minY = std::min(minY, ys[i]);
            maxY = std::max(maxY, ys[i]);
        }
        // One spare pixel on each side leaves room for anti-aliased edges. x0 and y0 may be
        // negative, as a shape can reach left of or above its origin.
        const int x0 = static_cast<int>(std::floor(minX)) - 1, y0 = static_cast<int>(std::floor(minY)) - 1;
        const int x1 = static_cast<int>(std::ceil(maxX)) + 1, y1 = static_cast<int>(std::ceil(maxY)) + 1;
        if (x1 - x0 > kLargestKeptShape || y1 - y0 > kLargestKeptShape) return direct();
        KeptShape made;
        made.x0 = x0;
        made.y0 = y0;
        made.mask.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, x1 - x0, y1 - y0));
        {
            std::unique_ptr<cairo_t, ContextDeleter> mcr(cairo_create(made.mask.get()));
            // Shifts the picture so that its top left corner falls on pixel 0, 0 of the mask.
            local.x0 -= x0;
            local.y0 -= y0;
            cairo_set_matrix(mcr.get(), &local);
            draw(mcr.get());
        }
        cairo_surface_flush(made.mask.get());
        shape = cache.add(key, std::move(made));
    }
    cairo_save(cr);
    // At whole pixels under the identity matrix the mask is painted one to one, without
    // resampling. The clip still holds, because Cairo keeps it in device space.
    cairo_identity_matrix(cr);
    setColor(cr, color);
    cairo_mask_surface(cr, shape->mask.get(), wholeX + shape->x0, wholeY + shape->y0);
    cairo_restore(cr);
}

// Tells keys of different shapes apart even when their parameters are equal, such as an icon
// number and a radius.
enum ShapeKind { kIconShape = 1, kPickWhipShape = 2, kRRectShape = 3 };

cairo_font_options_t* textOptions() {
    struct Deleter {
        void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
    };
    static const std::unique_ptr<cairo_font_options_t, Deleter> options = [] {
        std::unique_ptr<cairo_font_options_t, Deleter> o(cairo_font_options_create());
        // Grey anti-aliasing: subpixel edges fringe on pictures with alpha.
        cairo_font_options_set_antialias(o.get(), CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o.get(), CAIRO_HINT_STYLE_SLIGHT);
        // Keeps glyph metrics from being rounded to whole pixels; drawRuns() places the glyphs
        // itself at fractional positions.
        cairo_font_options_set_hint_metrics(o.get(), CAIRO_HINT_METRICS_OFF);
        return o;
    }();
    return options.get();
}

void drawRuns(cairo_t* cr, const std::vector<TextRun>& runs, float x, float y, Color color) {
    cairo_save(cr);
    setColor(cr, color);
    cairo_set_font_options(cr, textOptions());
    thread_local std::vector<cairo_glyph_t> glyphs;  // kept between calls: no allocation once warm
    for (const TextRun& run : runs) {
        cairo_font_face_t* face = cairoFontFace(run.font.typeface);
        // Skipping a run leaves no shift behind, since the other runs carry their own x.
        if (!face || run.glyphs.empty()) continue;
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, run.font.size);
        glyphs.clear();
        for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
            // run.x places the run on the line and offsets[i] the glyph within the run; the glyphs
            // share one baseline.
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
    // In a box of 16 by 16 at 0, 0 the two strokes run from 3.5, 8 to 6, 12 and from there to 13,
    // 4. Their round caps close the corner where they meet.
    cairo_move_to(cr, r.left + 3.5, r.centerY());
    cairo_line_to(cr, r.left + 6, r.bottom - 4);
    cairo_stroke(cr);
    cairo_move_to(cr, r.left + 6, r.bottom - 4);
    cairo_line_to(cr, r.right - 3, r.top + 4);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace

Painter::Painter(cairo_t* canvas) : cr_(canvas) { OXLE_CHECK(cr_ != nullptr, "a painter needs a canvas"); }

Painter::Painter(Canvas& canvas) : Painter(canvas.context()) {}

Color toColor(const Color4f& c) {
    const auto byte = [](float v) {
        // NaN and both infinities count as 0; other values are clamped and rounded, so 0.5 gives
        // 127.5 and then 128.
        return static_cast<std::uint32_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
    };
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

void Painter::fillRect(const Rect& r, Color color) { fillRRect(r, 0, color); }

void Painter::fillRRect(const Rect& r, float radius, Color color) {
    // Small rounded shapes (buttons, chips, fields, bars) are kept as masks
    // by size and radius; plain rectangles Cairo fills fast as they are.
    if (radius > 0 && std::isfinite(radius) && r.width() > 0 && r.height() > 0 && std::isfinite(r.left) &&
        std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom)) {
        ShapeKey key;
        key.kind = kRRectShape;
        // The position goes into toShape and the size into the key, so equal boxes in different
        // places share a mask when their origins fall on the same fraction of a pixel.
        key.params[0] = r.width();
        key.params[1] = r.height();
        key.params[2] = radius;
        cairo_matrix_t toShape;
        cairo_matrix_init_translate(&toShape, r.left, r.top);
        const Rect local{0, 0, r.width(), r.height()};
        paintKeptShape(cr_, key, toShape, local, color, [&local, radius](cairo_t* cr) {
            rrectPath(cr, local, radius);
            cairo_fill(cr);
        });
        return;
    }
    cairo_save(cr_);
    setColor(cr_, color);
    rrectPath(cr_, r, radius);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Painter::strokeRRect(const Rect& r, float radius, Color color, float width) {
    cairo_save(cr_);
    setColor(cr_, color);
    cairo_set_line_width(cr_, width);
    // Cairo centres a stroke on its path, so the rectangle is inset by half the width to keep the
    // line inside r: with a left edge of 10 and a width of 1 it covers 10 to 11.
    rrectPath(cr_, r.inset(width / 2, width / 2), radius);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void Painter::shadow(const Rect& r, float radius, Color color, float blur, float offsetY) {
    if (alphaOf(color) == 0) return;
    const Rect moved = r.offset(0, offsetY);
    // blur is a sigma in user space: on a canvas scaled by 2, a blur of 12 becomes 24 pixels.
    const double sigma = blur * deviceScale(cr_);
    // A blur too small to matter is drawn as a sharp shape, and the negated test sends NaN the
    // same way.
    if (!(sigma >= 0.1)) {
        fillRRect(moved, radius, color);
        return;
    }
    const DeviceBox box = blurBox(cr_, moved, sigma);
    if (box.empty()) return;
    cairo_surface_t* mask = shadowMask(cr_, box, moved, radius, sigma);
    cairo_save(cr_);
    // The mask is in device pixels, so the box's corner places it without the user matrix. It
    // belongs to the cache and is not destroyed here.
    cairo_identity_matrix(cr_);
    setColor(cr_, color);
    cairo_mask_surface(cr_, mask, box.x0, box.y0);
    cairo_restore(cr_);
}

void Painter::card(const Rect& r, float radius, Color fill, bool outline) {
    const theme::Colors& c = theme::colors();
    if (alphaOf(c.cardShadow) != 0) {
        // A third of the shadow's alpha with the same colour, so an alpha of 0x30 becomes 0x10.
        // This close, faint shadow is painted first and lies under the wide one.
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
    cairo_save(cr_);
    double l, t, rr, b;
    cairo_clip_extents(cr_, &l, &t, &rr, &b);
    rrectPath(cr_, r, radius);
    // Together with the even-odd rule this outer rectangle turns the clip into everything but the
    // panel. Without it the shadow would show through the fill wherever the glass colour is
    // translucent.
    cairo_rectangle(cr_, l, t, rr - l, b - t);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
    shadow(r, radius, c.popupShadow, 14, 6);
    cairo_restore(cr_);
    fillRRect(r, radius, c.glass);
}

void Painter::blurredImage(const Image* image, const Rect& dst, const Rect& clip, float clipRadius, float sigma,
                           Color backdrop) {
    // Returns before the backdrop is painted, so without a picture the area stays as it was.
    if (!image || !*image || dst.isEmpty()) return;
    cairo_save(cr_);
    clipRRect(clip, clipRadius);
    // SOURCE replaces what lies inside the clip, alpha included, so a translucent backdrop does
    // not mix with earlier drawing. OVER is set again for the picture, which has to blend onto the
    // backdrop.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    setColor(cr_, backdrop);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);

    const auto drawImage = [&](cairo_t* cr) {
        cairo_translate(cr, dst.left, dst.top);
        cairo_scale(cr, dst.width() / image->width(), dst.height() / image->height());
        cairo_set_source_surface(cr, image->surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        // Outside the picture the source is transparent, so the blurred edges fade into the
        // backdrop.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
        cairo_rectangle(cr, 0, 0, image->width(), image->height());
        cairo_fill(cr);
    };
    const double deviceSigma = sigma * deviceScale(cr_);
    if (!(deviceSigma >= 0.1)) {
        drawImage(cr_);
    } else if (const DeviceBox box = blurBox(cr_, dst, deviceSigma); !box.empty()) {
        // The layer has the same user space as the canvas, so drawImage() works on both. Once
        // blurred it is a block of device pixels, placed by the box's corner under the identity
        // matrix.
        Offscreen layer = makeOffscreen(cr_, box, CAIRO_FORMAT_ARGB32);
        drawImage(layer.cr.get());
        blurSurface(layer.surface.get(), 4, deviceSigma);
        cairo_identity_matrix(cr_);
        cairo_set_source_surface(cr_, layer.surface.get(), box.x0, box.y0);
        cairo_paint(cr_);
    }
    cairo_restore(cr_);
}

void Painter::line(Point a, Point b, Color color, float width) {
    cairo_save(cr_);
    // A pixel is then either painted or left alone, which gives hard edges. strokeLine() does not
    // switch the smoothing off.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    setColor(cr_, color);
    cairo_set_line_width(cr_, width);
    cairo_new_path(cr_);
    cairo_move_to(cr_, a.x, a.y);
    cairo_line_to(cr_, b.x, b.y);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void Painter::strokeCircle(Point center, float radius, Color color, float width) {
    cairo_save(cr_);
    setColor(cr_, color);
    // Drops a leftover current point, which Cairo would connect to the start of the circle.
    cairo_new_path(cr_);
    cairo_arc(cr_, center.x, center.y, std::max(0.0f, radius), 0, 2 * std::numbers::pi);
    cairo_set_line_width(cr_, width);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void Painter::fillPath(const Path& path, Color color, FillRule rule) {
    if (!finitePath(path)) return;
    cairo_save(cr_);
    setColor(cr_, color);
    addPath(cr_, path);
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Painter::strokePath(const Path& path, Color color, const Stroke& stroke) {
    if (!finitePath(path)) return;
    // Needs no save of its own: the path is not part of Cairo's saved state, and
    // strokeCurrentPath() saves before it changes anything else and uses the path up.
    addPath(cr_, path);
    strokeCurrentPath(cr_, color, stroke);
}

void Painter::strokeLine(Point a, Point b, Color color, const Stroke& stroke) {
    const Point points[] = {a, b};
    polyline(points, color, stroke);
}

void Painter::polyline(std::span<const Point> points, Color color, const Stroke& stroke, bool closed) {
    if (points.size() < 2) return;
    for (const Point& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    }
    cairo_new_path(cr_);
    cairo_move_to(cr_, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
    // Closing adds the last edge and joins it to the first, where an open line would end in two
    // caps.
    if (closed) cairo_close_path(cr_);
    strokeCurrentPath(cr_, color, stroke);
}

void Painter::dashedLine(Point a, Point b, Color color, float width, std::span<const float> dashes, float phase) {
    strokeLine(a, b, color, {.width = width, .dashes = dashes, .dashPhase = phase});
}

void Painter::dashedRect(const Rect& r, Color color, float width, std::span<const float> dashes, float phase) {
    // The corners run clockwise from the top left, so the dash pattern starts there and moves
    // right along the top edge.
    const Point corners[] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    polyline(corners, color, {.width = width, .dashes = dashes, .dashPhase = phase}, true);
}

void Painter::hairline(Point a, Point b, Color color) { strokeLine(a, b, color, {.width = 0}); }

void Painter::image(const Image& image, const Rect& dst, Sampling sampling, float opacity, float radius) {
    // The negated comparisons also turn away NaN. A width or height of 0 would give a scale that
    // cannot be inverted, which puts a Cairo context into an error state.
    if (!image || !(dst.width() > 0) || !(dst.height() > 0) || !(opacity > 0)) return;
    if (!std::isfinite(dst.width()) || !std::isfinite(dst.height())) return;
    cairo_save(cr_);
    if (radius > 0) clipRRect(dst, radius);
    cairo_translate(cr_, dst.left, dst.top);
    // From here on one unit is one image pixel: an image 200 wide in a dst 100 wide is scaled by
    // 0.5.
    cairo_scale(cr_, dst.width() / image.width(), dst.height() / image.height());
    cairo_set_source_surface(cr_, image.surface(), 0, 0);
    cairo_pattern_t* source = cairo_get_source(cr_);
    cairo_pattern_set_filter(source, sampling == Sampling::Nearest  ? CAIRO_FILTER_NEAREST
                                     : sampling == Sampling::Linear ? CAIRO_FILTER_BILINEAR
                                                                    : CAIRO_FILTER_GOOD);
    // Continues the border pixels outwards, so filtering at the edges does not mix in
    // transparency.
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, 0, 0, image.width(), image.height());
    if (opacity >= 1) {
        cairo_fill(cr_);
    } else {
        // cairo_fill() takes no opacity, so the rectangle becomes the clip and the picture is
        // painted through it.
        cairo_clip(cr_);
        cairo_paint_with_alpha(cr_, opacity);
    }
    cairo_restore(cr_);
}

void Painter::imageAtDevicePixels(const Image& image, Point topLeft) {
    if (!image) return;
    double x = topLeft.x, y = topLeft.y;
    cairo_user_to_device(cr_, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    // Whatever the user scale, one image pixel covers one device pixel, and rounding keeps the two
    // grids aligned: 10.3 at a scale of 1.5 is 15.45 and lands on 15.
    cairo_translate(cr_, std::round(x), std::round(y));
    cairo_set_source_surface(cr_, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, 0, 0, image.width(), image.height());
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Painter::checkerboard(const Rect& r, float cell, Color first, Color second, float radius) {
    if (!(cell > 0) || !std::isfinite(cell) || r.isEmpty()) return;
    // A 2 x 2 picture of the two colours, repeated cell by cell with nearest
    // sampling: one paint however many squares, each pixel in one colour.
    // Kept and refilled per call; painting is on the UI thread only.
    static const std::unique_ptr<cairo_surface_t, SurfaceDeleter> tile(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2));
    const auto premultiplied = [](Color c) {
        const std::uint32_t a = c >> 24;
        // ARGB32 surfaces hold colours multiplied by their alpha. Adding 127 rounds the division:
        // 200 at alpha 128 gives 25727 / 255 = 100.
        const auto channel = [a](std::uint32_t v) { return (v * a + 127) / 255; };
        return (a << 24) | (channel((c >> 16) & 0xFF) << 16) | (channel((c >> 8) & 0xFF) << 8) | channel(c & 0xFF);
    };
    cairo_surface_flush(tile.get());
    unsigned char* data = cairo_image_surface_get_data(tile.get());
    const int stride = cairo_image_surface_get_stride(tile.get());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            // Cells with an even sum take the first colour, so the square at the top left of r has
            // it.
            const std::uint32_t v = premultiplied((x + y) % 2 == 0 ? first : second);
            std::memcpy(data + y * stride + x * 4, &v, 4);
        }
    }
    cairo_surface_mark_dirty(tile.get());
    cairo_save(cr_);
    clipRRect(r, radius);
    cairo_translate(cr_, r.left, r.top);
    // Makes one tile pixel as large as one cell. The pattern starts at r's corner and so moves
    // along with r.
    cairo_scale(cr_, cell, cell);
    cairo_set_source_surface(cr_, tile.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_REPEAT);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void Painter::circle(Point center, float radius, Color color) {
    cairo_save(cr_);
    setColor(cr_, color);
    cairo_new_path(cr_);
    cairo_arc(cr_, center.x, center.y, std::max(0.0f, radius), 0, 2 * std::numbers::pi);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void Painter::diamond(Point center, float size, Color fill, Color outline) {
    cairo_save(cr_);
    cairo_translate(cr_, center.x, center.y);
    cairo_rotate(cr_, std::numbers::pi / 4);
    if (outline != 0) {
        // size is the side of the square before it is turned by 45 degrees. The outline is a
        // square 1.5 larger on each side, painted first so that its rim shows around the fill: a
        // size of 8 gives half sides of 5.5 and 4. An outline colour of 0 means none.
        const float h = (size + 3) / 2;
        fillRRect({-h, -h, h, h}, 2, outline);
    }
    const float h = size / 2;
    fillRRect({-h, -h, h, h}, 1.5f, fill);
    cairo_restore(cr_);
}

void Painter::gradient(const Rect& r, Point start, Point end, std::span<const Color4f> colors, float radius) {
    if (colors.empty()) return;
    std::unique_ptr<cairo_pattern_t, void (*)(cairo_pattern_t*)> pattern(
        cairo_pattern_create_linear(start.x, start.y, end.x, end.y), cairo_pattern_destroy);
    const std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Spreads the colours evenly, so three of them sit at 0, 0.5 and 1. A single colour is set
        // apart because n - 1 would be a division by 0.
        const double offset = n == 1 ? 0 : static_cast<double>(i) / static_cast<double>(n - 1);
        const Color4f& c = colors[i];
        cairo_pattern_add_color_stop_rgba(pattern.get(), offset, c.r, c.g, c.b, c.a);
    }
    // Before start and after end the first and last colours continue.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_save(cr_);
    cairo_set_source(cr_, pattern.get());
    rrectPath(cr_, r, radius > 0 ? radius : 0);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

// Narrows the clip and uses the path up without a save, so callers have to save before and restore
// afterwards.
void Painter::clipRRect(const Rect& r, float radius) {
    rrectPath(cr_, r, radius);
    cairo_clip(cr_);
}

void Painter::checkbox(const Rect& r, bool checked, bool hovered) {
    const theme::Colors& c = theme::colors();
    if (checked) {
        fillRRect(r, 4, hovered ? c.accentHover : c.accent);
        checkMark(cr_, r, c.onAccent);
    } else {
        fillRRect(r, 4, hovered ? c.controlHover : c.control);
        strokeRRect(r, 4, hovered ? c.text3 : c.hairline, 1);
    }
}

void Painter::checkboxDisabled(const Rect& r, bool checked) {
    const theme::Colors& c = theme::colors();
    strokeRRect(r, 4, c.textDisabled, 1);
    if (checked) checkMark(cr_, r, c.textDisabled);
}

void Painter::pickWhip(const Rect& r, Color color) {
    constexpr int kSegments = 40;
    constexpr double kTurn = 3.4 * std::numbers::pi;
    const double radius = 0.42 * std::min(r.width(), r.height());
    // The spiral about its centre, kept as a mask per size.
    ShapeKey key;
    key.kind = kPickWhipShape;
    key.params[0] = static_cast<float>(radius);
    cairo_matrix_t toShape;
    cairo_matrix_init_translate(&toShape, r.centerX(), r.centerY());
    // The stroke reaches half its width of 1.3 beyond the spiral, which the extra unit covers.
    const auto reach = static_cast<float>(radius + 1);
    paintKeptShape(cr_, key, toShape, {-reach, -reach, reach, reach}, color, [radius](cairo_t* cr) {
        cairo_set_line_width(cr, 1.3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_new_path(cr);
        cairo_move_to(cr, 0.18 * radius, 0);
        for (int i = 1; i <= kSegments; ++i) {
            const double t = static_cast<double>(i) / kSegments;
            const double a = t * kTurn;
            // The distance from the centre grows from 18 to 100 per cent of the radius while the
            // angle makes 1.7 turns. At t = 0 the formula gives the point of the move_to, so the
            // lines connect without a jump.
            const double rad = radius * (0.18 + 0.82 * t);
            cairo_line_to(cr, rad * std::cos(a), rad * std::sin(a));
        }
        cairo_stroke(cr);
    });
}

void Painter::icon(Icon id, const Rect& r, Color color, float size) {
    const IconInfo* info = iconInfo(id);
    const Path* path = iconPath(id);
    if (!info || !path || path->empty()) return;
    ShapeKey key;
    key.kind = kIconShape;
    // The size is not among the parameters, because it enters the key through the scale in the
    // matrix.
    key.params[0] = static_cast<float>(static_cast<int>(id));
    cairo_matrix_t toShape;
    cairo_matrix_init_translate(&toShape, r.centerX() - size / 2, r.centerY() - size / 2);
    // Icon paths lie on a 16 by 16 grid, so the line width grows with the icon: at size 32 the
    // scale is 2 and the stroke 2.8 wide.
    cairo_matrix_scale(&toShape, size / kIconGrid, size / kIconGrid);
    // The path's points hold its curves; half a stroke around them holds the
    // stroke (round caps and joins reach no further), and a little more.
    Rect bounds{0, 0, kIconGrid, kIconGrid};
    for (const PathElement& e : path->elements) {
        for (const Point& p : e.points) {
            bounds = {std::min(bounds.left, p.x), std::min(bounds.top, p.y), std::max(bounds.right, p.x),
                      std::max(bounds.bottom, p.y)};
        }
    }
    const float reach = kIconStroke;
    bounds = {bounds.left - reach, bounds.top - reach, bounds.right + reach, bounds.bottom + reach};
    const bool filled = info->filled;
    paintKeptShape(cr_, key, toShape, bounds, color, [path, filled](cairo_t* cr) {
        addPath(cr, *path);
        if (filled) {
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, kIconStroke);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
        }
    });
}

float Painter::textBaseline(const Rect& r, Font role) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // The lower bound keeps the division at the end away from 0.
    const double s = std::max(m.yy, 0.001);
    const double t = m.y0;
    const FontMetrics metrics = fontMetrics(font(role));
    // Centres the text in the row, rounds the baseline to a whole device pixel and maps it back,
    // so letters keep the same sharpness from row to row. With a centre of 15, ascent -10, descent
    // 3 and a scale of 1.5, 18.5 becomes 27.75, then 28, and returns as about 18.67.
    const double row = std::round(t + s * (r.centerY() - (metrics.ascent + metrics.descent) / 2.0));
    return static_cast<float>((row - t) / s);
}

// Text wider than r runs over its edge, since nothing is clipped or shortened here; elide() can
// shorten it beforehand. The returned width lets a caller place something beside the text, as Menu
// does with the dot of its On state.
float Painter::text(std::string_view utf8, const Rect& r, Font role, Color color, Align align) {
    const std::vector<TextRun>& runs = keptLayout(utf8, font(role));
    float w = 0;
    for (const TextRun& run : runs) w += run.width;
    float x = r.left;
    if (align == Align::Right) x = r.right - w;
    if (align == Align::Center) x = (r.left + r.right) / 2 - w / 2;
    drawRuns(cr_, runs, x, textBaseline(r, role), color);
    return w;
}

// Uses the baseline as given, without the rounding that textBaseline() does.
void Painter::textAt(std::string_view utf8, Point baseline, Font role, Color color) {
    drawRuns(cr_, keptLayout(utf8, font(role)), baseline.x, baseline.y, color);
}

void Painter::textAt(std::string_view utf8, Point baseline, const SizedFont& sized, Color color) {
    drawRuns(cr_, keptLayout(utf8, sized), baseline.x, baseline.y, color);
}

float Painter::measure(std::string_view utf8, Font role) const { return measureText(utf8, role); }

std::string Painter::elide(std::string_view utf8, Font role, float maxWidth) const {
    return elideText(utf8, role, maxWidth);
}

void Painter::save() { cairo_save(cr_); }
void Painter::restore() { cairo_restore(cr_); }
void Painter::translate(float dx, float dy) { cairo_translate(cr_, dx, dy); }
void Painter::scale(float sx, float sy) { cairo_scale(cr_, sx, sy); }

Painter::DeviceMatrix Painter::deviceMatrix() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // In Cairo's order: device x is xx * x + xy * y + x0, and device y is yx * x + yy * y + y0.
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

Rect Painter::clipBounds() const {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The extents are in user space, so the same clip gives other numbers after a translate() or
    // scale().
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)};
}

void Painter::clipRect(const Rect& r) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
    cairo_clip(cr_);
}

// Sends drawing to a transparent layer until endLayer(). Cairo saves its state here as well, so
// clips and transforms made inside the layer end with it.
void Painter::beginLayer() { cairo_push_group(cr_); }

void Painter::endLayer(float opacity) {
    // The layer covers the whole clip, but what is drawn into it is mostly
    // far smaller (a notice, a handle): only the box of its inked pixels is
    // composited. Elsewhere the layer is transparent, which changes nothing.
    cairo_surface_t* layer = cairo_get_group_target(cr_);
    InkBox box;
    double dx = 0, dy = 0;
    // Pixels can be read directly from an image surface, and the ink has to be measured before the
    // group is popped, while the layer is still the target.
    const bool image = layer && cairo_surface_get_type(layer) == CAIRO_SURFACE_TYPE_IMAGE;
    if (image) {
        cairo_surface_flush(layer);
        box = inkedBox(cairo_image_surface_get_data(layer), cairo_image_surface_get_width(layer),
                       cairo_image_surface_get_height(layer), cairo_image_surface_get_stride(layer));
        cairo_surface_get_device_offset(layer, &dx, &dy);
    }
    cairo_pop_group_to_source(cr_);
    if (!image) {
        // Without a measured box the layer is composited over the whole clip.
        cairo_paint_with_alpha(cr_, std::clamp(opacity, 0.0f, 1.0f));
        return;
    }
    // The group has already been popped, so an empty layer can be left here with begin and end
    // still balanced.
    if (box.empty()) return;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    // Cairo adds the device offset to get from device coordinates to the layer's pixels, so it is
    // subtracted to go back: with an offset of -100, pixel 5 lies at 105. The source keeps the
    // placement it got when the group was popped, though the matrix has changed since.
    cairo_rectangle(cr_, box.x0 - dx, box.y0 - dy, box.x1 - box.x0, box.y1 - box.y0);
    cairo_clip(cr_);
    cairo_paint_with_alpha(cr_, std::clamp(opacity, 0.0f, 1.0f));
    cairo_restore(cr_);
}

void Painter::clear(Color color) {
    cairo_save(cr_);
    // SOURCE overwrites the canvas, alpha included, where the default operator would blend a
    // translucent colour with what is there. A clip still limits the area.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    setColor(cr_, color);
    cairo_paint(cr_);
    cairo_restore(cr_);
}

}  // namespace oxle::ui
