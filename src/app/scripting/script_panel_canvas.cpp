// Canvases of extension panels: the script's draw callback records commands
// on a pen; the panel asks for them once per node key and integer size,
// keeps the list in `drawLists`, and replays it with Cairo inside the
// node's rectangle every frame. The replay keeps a drawing state (opacity,
// blend, dash, shadow) with a save stack of its own beside Cairo's, and a
// current path that save and restore leave alone.
// Colours are plain colours or gradient values; gradients pad at their
// ends. A drop shadow is the shape's alpha drawn into a mask of its own,
// blurred by three box passes (the cost does not grow with the blur),
// tinted and put under the shape, the two composited together with the
// state's blend.
#include "app/scripting/script_panel.h"
#include "app/scripting/script_panel_values.h"

#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/text_layout.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxle::app {
namespace {

using nlohmann::json;
using ui::theme::Color;

constexpr double kPi = 3.14159265358979323846;
// The largest text drawn, in device pixels.
constexpr double kMaxGlyphPixels = 8192;

struct BlendName {
    std::string_view name;
    cairo_operator_t mode;
};
constexpr std::array<BlendName, 9> kBlends{{
    {"normal", CAIRO_OPERATOR_OVER},
    {"multiply", CAIRO_OPERATOR_MULTIPLY},
    {"screen", CAIRO_OPERATOR_SCREEN},
    {"overlay", CAIRO_OPERATOR_OVERLAY},
    {"add", CAIRO_OPERATOR_ADD},
    {"darken", CAIRO_OPERATOR_DARKEN},
    {"lighten", CAIRO_OPERATOR_LIGHTEN},
    {"difference", CAIRO_OPERATOR_DIFFERENCE},
    {"erase", CAIRO_OPERATOR_DEST_OUT},
}};

cairo_operator_t blendOf(const json& name) {
    if (name.is_string())
        for (const BlendName& blend : kBlends)
            if (blend.name == name.get_ref<const std::string&>()) return blend.mode;
    return CAIRO_OPERATOR_OVER;
}

// Argument i of a command; 0 when missing or not a number.
double arg(const json& command, std::size_t i) {
    if (i >= command.size()) return 0;
    const json& v = command[i];
    return v.is_number() ? v.get<double>() : 0;
}

const json& element(const json& command, std::size_t i) {
    static const json none;
    return i < command.size() ? command[i] : none;
}

// The drawing state kept by save and restore.
struct State {
    double opacity = 1;
    cairo_operator_t blend = CAIRO_OPERATOR_OVER;
    std::vector<double> dash;
    bool shadowOn = false;
    bool transformed = false;
    Color shadowColor = 0xFF000000u;
    double shadowBlur = 0, shadowDx = 0, shadowDy = 0;
    // The canvas was scaled to nothing (or beyond what Cairo can map):
    // nothing draws until a restore. Cairo refuses such a matrix and would
    // stop drawing for the whole window.
    bool flat = false;
};

// Whether Cairo accepts the matrix: finite, and invertible with room to spare.
bool usable(const cairo_matrix_t& m) {
    const double det = m.xx * m.yy - m.xy * m.yx;
    return std::isfinite(det) && std::abs(det) > 1e-12 && std::abs(det) < 1e12 && std::isfinite(m.x0) &&
           std::isfinite(m.y0) && std::abs(m.x0) < 1e9 && std::abs(m.y0) < 1e9;
}

double channel(Color c, int shift) { return static_cast<double>((c >> shift) & 0xFF) / 255.0; }

void addStop(cairo_pattern_t* pattern, double at, Color c, double opacity) {
    cairo_pattern_add_color_stop_rgba(pattern, at, channel(c, 16), channel(c, 8), channel(c, 0),
                                      channel(c, 24) * opacity);
}

// What a colour value paints with: a colour, or a gradient (owned).
struct Paint {
    Color color = 0xFF000000u;  // its alpha already multiplied by the opacity
    cairo_pattern_t* gradient = nullptr;

    Paint() = default;
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;
    ~Paint() {
        if (gradient) cairo_pattern_destroy(gradient);
    }
    void apply(cairo_t* cr) const {
        // A pattern Cairo refused would stop the context; it paints nothing.
        if (gradient && cairo_pattern_status(gradient) != CAIRO_STATUS_SUCCESS) cairo_set_source_rgba(cr, 0, 0, 0, 0);
        else if (gradient) cairo_set_source(cr, gradient);
        else cairo_set_source_rgba(cr, channel(color, 16), channel(color, 8), channel(color, 0), channel(color, 24));
    }
};

Color scaledAlpha(Color c, double opacity) {
    const double a = std::round(channel(c, 24) * opacity * 255);
    return (c & 0x00FFFFFFu) | static_cast<Color>(std::clamp(a, 0.0, 255.0)) << 24;
}

void paintOf(const json& value, double opacity, Paint& paint) {
    const Color text = ui::theme::colors().text;
    if (!(value.is_object() && value.contains("$grad") && value.contains("p") && value.contains("stops"))) {
        paint.color = scaledAlpha(colorOf(value, text), opacity);
        return;
    }
    const json& stops = value.at("stops");
    const std::size_t n = stops.is_array() ? stops.size() : 0;
    if (n == 0) {
        paint.color = scaledAlpha(0xFF000000u, opacity);
        return;
    }
    std::vector<std::pair<double, Color>> list;
    list.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const json& stop = stops[i];
        if (stop.is_array() && stop.size() == 2 && stop[0].is_number()) {
            list.emplace_back(stop[0].get<double>(), colorOf(stop[1], text));
        } else {
            list.emplace_back(n < 2 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1), colorOf(stop, text));
        }
    }
    std::vector<double> p;
    const json& points = value.at("p");
    if (points.is_array() && std::all_of(points.begin(), points.end(), [](const json& v) { return v.is_number(); }))
        for (const json& v : points) p.push_back(v.get<double>());
    const bool radial = value.at("$grad") == "radial" && p.size() >= 3;
    if (n < 2 || (!radial && p.size() < 4)) {
        paint.color = scaledAlpha(list.front().second, opacity);
        return;
    }
    paint.gradient = radial ? cairo_pattern_create_radial(p[0], p[1], 0, p[0], p[1], std::max(p[2], 0.001))
                            : cairo_pattern_create_linear(p[0], p[1], p[2], p[3]);
    // Positions clamp to 0..1 and never go back, as the gradient's stops must.
    double last = 0;
    for (const auto& [at, color] : list) {
        last = std::max(last, std::clamp(std::isnan(at) ? 0.0 : at, 0.0, 1.0));
        addStop(paint.gradient, last, color, opacity);
    }
    cairo_pattern_set_extend(paint.gradient, CAIRO_EXTEND_PAD);
}

// The current path as its segments, appended to a context when drawn.
class PathRecord {
public:
    void clear() {
        segments_.clear();
        have_ = false;
    }
    void moveTo(double x, double y) {
        segments_.push_back({Kind::Move, {x, y}});
        start_ = last_ = {x, y};
        have_ = true;
    }
    void lineTo(double x, double y) {
        begin();
        segments_.push_back({Kind::Line, {x, y}});
        last_ = {x, y};
    }
    void cubicTo(double x1, double y1, double x2, double y2, double x, double y) {
        begin();
        segments_.push_back({Kind::Cubic, {x1, y1, x2, y2, x, y}});
        last_ = {x, y};
    }
    void quadTo(double qx, double qy, double x, double y) {
        begin();
        const auto [x0, y0] = last_;
        cubicTo(x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y), x,
                y);
    }
    void close() {
        if (!have_) return;
        segments_.push_back({Kind::Close, {}});
        last_ = start_;
    }
    void append(cairo_t* cr) const {
        cairo_new_path(cr);
        for (const Segment& s : segments_) {
            const auto& v = s.v;
            switch (s.kind) {
                case Kind::Move: cairo_move_to(cr, v[0], v[1]); break;
                case Kind::Line: cairo_line_to(cr, v[0], v[1]); break;
                case Kind::Cubic: cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]); break;
                case Kind::Close: cairo_close_path(cr); break;
            }
        }
    }

private:
    enum class Kind : std::uint8_t { Move, Line, Cubic, Close };
    struct Segment {
        Kind kind;
        std::array<double, 6> v;
    };
    // A contour without a start begins at the origin.
    void begin() {
        if (!have_) moveTo(0, 0);
    }
    std::vector<Segment> segments_;
    std::pair<double, double> start_{0, 0}, last_{0, 0};
    bool have_ = false;
};

// The widths of three box passes that together blur like a Gaussian of sigma.
std::array<int, 3> boxWidths(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4);
    const auto passes = static_cast<int>(std::round(m));
    return {passes > 0 ? lower : upper, passes > 1 ? lower : upper, passes > 2 ? lower : upper};
}

// One box pass of the odd width along `count` samples, with zero beyond
// the ends; `line` is scratch of `count` samples.
void boxPass(std::uint8_t* data, int count, int width, std::vector<std::uint8_t>& line) {
    const int r = width / 2;
    std::memcpy(line.data(), data, static_cast<std::size_t>(count));
    int sum = 0;
    for (int i = 0; i < std::min(r, count); ++i) sum += line[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i) {
        if (i + r < count) sum += line[static_cast<std::size_t>(i + r)];
        if (i - r - 1 >= 0) sum -= line[static_cast<std::size_t>(i - r - 1)];
        data[i] = static_cast<std::uint8_t>((sum + r) / width);
    }
}

// A rectangle of device pixels.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// The bounds of the pixels above 0 of an 8-bit alpha surface.
Box inkOf(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const std::uint8_t* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::vector<std::uint8_t> blank(static_cast<std::size_t>(w), 0);
    Box box{w, h, 0, 0};
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        if (std::memcmp(row, blank.data(), blank.size()) == 0) continue;
        int first = 0, last = w;
        while (row[first] == 0) ++first;
        while (row[last - 1] == 0) --last;
        box = {std::min(box.left, first), std::min(box.top, y), std::max(box.right, last), y + 1};
    }
    return box;
}

// Blurs the box of an 8-bit alpha surface with the box passes; the box
// holds all of the result. Rows are blurred along themselves; columns a
// row at a time with a running sum per column, so memory is read in order.
void blurAlpha(cairo_surface_t* surface, const Box& box, const std::array<int, 3>& widths) {
    std::uint8_t* data = cairo_image_surface_get_data(surface);
    const std::ptrdiff_t stride = cairo_image_surface_get_stride(surface);
    const int w = box.right - box.left, h = box.bottom - box.top;
    const auto cols = static_cast<std::size_t>(w);
    std::uint8_t* origin = data + box.top * stride + box.left;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(w));
    std::vector<std::uint8_t> copy(cols * static_cast<std::size_t>(h));
    std::vector<int> sums(cols);
    for (const int width : widths) {
        if (width <= 1) continue;
        const int r = width / 2;
        for (int y = 0; y < h; ++y) boxPass(origin + y * stride, w, width, line);
        for (int y = 0; y < h; ++y) std::memcpy(&copy[static_cast<std::size_t>(y) * cols], origin + y * stride, cols);
        const auto rowOf = [&](int y) { return &copy[static_cast<std::size_t>(y) * cols]; };
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = 0; y < std::min(r, h); ++y)
            for (std::size_t x = 0; x < cols; ++x) sums[x] += rowOf(y)[x];
        for (int y = 0; y < h; ++y) {
            if (y + r < h)
                for (std::size_t x = 0; x < cols; ++x) sums[x] += rowOf(y + r)[x];
            if (y - r - 1 >= 0)
                for (std::size_t x = 0; x < cols; ++x) sums[x] -= rowOf(y - r - 1)[x];
            std::uint8_t* out = origin + y * stride;
            for (std::size_t x = 0; x < cols; ++x) out[x] = static_cast<std::uint8_t>((sums[x] + r) / width);
        }
    }
    cairo_surface_mark_dirty(surface);
}

// The span of one axis a shadow's mask must hold, from the shape's ink
// [inkLo, inkHi) and the span [viewLo, viewHi) of the mask whose blur shows
// on the canvas, blurred by boxes of these radii one after another: after
// pass k a sample can hold something only within the ink grown by the radii
// so far, and matters only within the view grown by the radii still to come.
// Samples beyond the span are zero or never read, so the blur is exact over
// the view. Empty (lo >= hi) when no ink reaches the view.
std::pair<double, double> shadowSpan(double inkLo, double inkHi, double viewLo, double viewHi,
                                     const std::array<int, 3>& radii) {
    const int total = radii[0] + radii[1] + radii[2];
    if (!(std::max(inkLo, viewLo - total) < std::min(inkHi, viewHi + total))) return {0, 0};
    double lo = inkLo, hi = inkHi;
    int done = 0;
    for (int k = 0; k <= 3; ++k) {
        const int left = total - done;
        lo = std::min(lo, std::max(inkLo - done, viewLo - left));
        hi = std::max(hi, std::min(inkHi + done, viewHi + left));
        if (k < 3) done += radii[static_cast<std::size_t>(k)];
    }
    // The ink that no blur of the view reaches is left out.
    return {std::max(lo, viewLo - total), std::min(hi, viewHi + total)};
}

// A shape's alpha in device pixels, blurred where its shadow falls.
class ShadowMask {
public:
    ShadowMask() = default;
    ShadowMask(const ShadowMask&) = delete;
    ShadowMask& operator=(const ShadowMask&) = delete;
    ~ShadowMask() {
        if (mask) cairo_surface_destroy(mask);
    }

    // Draws the shape into a mask bounded by what its blurred shadow can
    // bring onto the clip: the shape's ink within the blur's reach of the
    // clip moved back by the offset, and the samples the blur passes need
    // in between. False when no shadow shows or there is nothing to draw.
    template <class Shape>
    bool make(cairo_t* cr, const State& state, Shape& shape) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        cairo_restore(cr);
        const double scale = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
        widths = boxWidths(std::clamp(state.shadowBlur / 2 * scale, 0.0, 1000.0));
        if (!(state.shadowBlur / 2 * scale >= 0.5)) widths = {1, 1, 1};
        reach = (widths[0] + widths[1] + widths[2] - 3) / 2;
        dx = m.xx * state.shadowDx + m.xy * state.shadowDy;
        dy = m.yx * state.shadowDx + m.yy * state.shadowDy;
        if (!std::isfinite(dx + dy) || !(x2 > x1) || !(y2 > y1)) return false;

        // The shape's ink on the device, from a recording of it.
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
        cairo_t* rec = cairo_create(recording);
        cairo_set_matrix(rec, &m);
        shape(rec);
        cairo_destroy(rec);
        double ix = 0, iy = 0, iw = 0, ih = 0;
        cairo_recording_surface_ink_extents(recording, &ix, &iy, &iw, &ih);
        cairo_surface_destroy(recording);
        if (!(iw > 0) || !(ih > 0) || !std::isfinite(ix + iy + iw + ih)) return false;
        shapeBox = {std::floor(ix), std::floor(iy), std::ceil(ix + iw), std::ceil(iy + ih)};

        const std::array<int, 3> radii{widths[0] / 2, widths[1] / 2, widths[2] / 2};
        const auto [left, right] = shadowSpan(shapeBox[0], shapeBox[2], std::floor(x1 - dx), std::ceil(x2 - dx), radii);
        const auto [top, bottom] = shadowSpan(shapeBox[1], shapeBox[3], std::floor(y1 - dy), std::ceil(y2 - dy), radii);
        if (!(right > left) || !(bottom > top)) return false;
        if (right - left > 16384 || bottom - top > 16384) return false;
        mask =
            cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(right - left), static_cast<int>(bottom - top));
        if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) return false;
        x = left;
        y = top;
        cairo_t* own = cairo_create(mask);
        m.x0 -= left;
        m.y0 -= top;
        cairo_set_matrix(own, &m);
        shape(own);
        cairo_destroy(own);
        if (inkOf(mask).empty()) return false;
        // The blur runs over the whole mask, whose bounds hold all it needs.
        blurred = {0, 0, cairo_image_surface_get_width(mask), cairo_image_surface_get_height(mask)};
        return true;
    }
    // Turns the mask into the shadow's (the shape's own pixels are lost).
    void blur() { blurAlpha(mask, blurred, widths); }

    cairo_surface_t* mask = nullptr;
    double x = 0, y = 0;    // the mask's corner on the device
    double dx = 0, dy = 0;  // the offset in device pixels
    std::array<int, 3> widths{1, 1, 1};
    int reach = 0;
    std::array<double, 4> shapeBox{};  // the shape's ink on the device: left, top, right, bottom
    Box blurred;                       // in the mask
};

// Draws the shape with the state's blend, over its shadow when one is on:
// the shape and its shadow are drawn together in a layer over their own
// pixels, which is then put down with the blend. The shape sets its own
// source and path and fills or strokes.
template <class Shape>
void drawShape(cairo_t* cr, const State& state, Shape&& shape) {
    ShadowMask shadow;
    if (!state.shadowOn || !shadow.make(cr, state, shape)) {
        cairo_set_operator(cr, state.blend);
        shape(cr);
        return;
    }
    shadow.blur();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    const double left = std::min(shadow.shapeBox[0], shadow.x + shadow.dx + shadow.blurred.left);
    const double top = std::min(shadow.shapeBox[1], shadow.y + shadow.dy + shadow.blurred.top);
    const double right = std::max(shadow.shapeBox[2], shadow.x + shadow.dx + shadow.blurred.right);
    const double bottom = std::max(shadow.shapeBox[3], shadow.y + shadow.dy + shadow.blurred.bottom);
    cairo_rectangle(cr, std::floor(left), std::floor(top), std::ceil(right) - std::floor(left),
                    std::ceil(bottom) - std::floor(top));
    cairo_clip(cr);
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const Color c = state.shadowColor;
    cairo_set_source_rgba(cr, channel(c, 16), channel(c, 8), channel(c, 0), channel(c, 24));
    cairo_mask_surface(cr, shadow.mask, shadow.x + shadow.dx, shadow.y + shadow.dy);
    cairo_set_matrix(cr, &m);
    shape(cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, state.blend);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Whether cairo can flatten an arc of radius r (user units) on this context.
// It splits an arc into more segments the larger it is on the device, and
// for absurd sizes (an extension's 1e57) that split does not end; an arc a
// billion pixels wide is straight wherever it crosses a panel.
bool flattenable(cairo_t* cr, double r) {
    double ax = r, ay = 0, bx = 0, by = r;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    const double major = std::max(std::hypot(ax, ay), std::hypot(bx, by));
    return major <= 1e9;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    // Radii too big for a side shrink to fit it; corners too large to
    // flatten are drawn square.
    const double r = std::min({std::max(radius, 0.0), w / 2, h / 2});
    cairo_new_path(cr);
    if (!(r > 0) || !flattenable(cr, r)) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void strokeStyle(cairo_t* cr, const State& state, double width, bool round) {
    if (width > 0) {
        cairo_set_line_width(cr, width);
    } else {  // a hairline: one device pixel
        double dx = 1, dy = 0;
        cairo_device_to_user_distance(cr, &dx, &dy);
        cairo_set_line_width(cr, std::hypot(dx, dy));
    }
    cairo_set_line_cap(cr, round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4);
    if (state.dash.size() >= 2) cairo_set_dash(cr, state.dash.data(), static_cast<int>(state.dash.size()), 0);
    else cairo_set_dash(cr, nullptr, 0, 0);
}

// The text of a "tx" command at its baseline in the font, filled with the paint.
void drawText(cairo_t* cr, const std::string& text, double x, double y, const ui::SizedFont& font, const Paint& paint) {
    if (!paint.gradient) {
        ui::Painter(cr).textAt(text, {static_cast<float>(x), static_cast<float>(y)}, font, paint.color);
        return;
    }
    // A gradient shows through the glyphs drawn as a mask.
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    ui::Painter(cr).textAt(text, {static_cast<float>(x), static_cast<float>(y)}, font, 0xFFFFFFFFu);
    cairo_pattern_t* glyphs = cairo_pop_group(cr);
    paint.apply(cr);
    cairo_mask(cr, glyphs);
    cairo_pattern_destroy(glyphs);
}

// Replays one draw list; the context is already clipped and moved to the
// canvas's corner, and is left as it was found.
class Replay {
public:
    Replay(ScriptPanel& panel, cairo_t* cr) : panel_(panel), cr_(cr) {}

    void run(const json& list) {
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        for (const json& command : list) {
            if (!command.is_array() || command.empty() || !command[0].is_string()) continue;
            step(command[0].get_ref<const std::string&>(), command);
        }
        for (; !stack_.empty(); stack_.pop_back()) cairo_restore(cr_);
    }

private:
    template <class Path>
    void fill(const json& color, const Path& path) {
        Paint paint;
        paintOf(color, state_.opacity, paint);
        drawShape(cr_, state_, [&](cairo_t* cr) {
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            path(cr);
            paint.apply(cr);
            cairo_fill(cr);
        });
    }
    template <class Path>
    void stroke(const json& color, double width, bool round, bool sharp, const Path& path) {
        Paint paint;
        paintOf(color, state_.opacity, paint);
        drawShape(cr_, state_, [&](cairo_t* cr) {
            cairo_set_antialias(cr, sharp ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
            path(cr);
            paint.apply(cr);
            strokeStyle(cr, state_, width, round);
            cairo_stroke(cr);
        });
    }
    void step(const std::string& op, const json& c);
    // Applies the step to the canvas's matrix unless the result is unusable.
    void transform(const cairo_matrix_t& step) {
        if (state_.flat) return;
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        cairo_matrix_t next;
        cairo_matrix_multiply(&next, &step, &m);
        if (usable(next)) cairo_set_matrix(cr_, &next);
        else state_.flat = true;
    }
    void text(const json& c);
    void picture(const json& c);
    void dash(const json& pattern);

    ScriptPanel& panel_;
    cairo_t* cr_;
    State state_;
    std::vector<State> stack_;
    PathRecord path_;
};

void Replay::step(const std::string& op, const json& c) {
    const auto a = [&c](std::size_t i) { return arg(c, i); };
    const auto circle = [&](cairo_t* cr) {
        cairo_new_path(cr);
        // A circle too large to flatten draws nothing.
        if (flattenable(cr, std::abs(a(3)))) cairo_arc(cr, a(1), a(2), std::abs(a(3)), 0, 2 * kPi);
    };
    const auto current = [this](cairo_t* cr) { path_.append(cr); };
    static constexpr std::string_view kDrawing[] = {"fr", "sr", "ln", "ci", "sc", "fp", "sp", "tx", "im", "cr", "cl"};
    if (state_.flat && std::find(std::begin(kDrawing), std::end(kDrawing), op) != std::end(kDrawing)) return;
    if (op == "fr") {
        fill(element(c, 5), [&](cairo_t* cr) { roundedRect(cr, a(1), a(2), a(3), a(4), a(6)); });
    } else if (op == "sr") {
        const double w = a(6);
        stroke(element(c, 5), w, false, false,
               [&](cairo_t* cr) { roundedRect(cr, a(1) + w / 2, a(2) + w / 2, a(3) - w, a(4) - w, a(7)); });
    } else if (op == "ln") {
        stroke(element(c, 5), a(6), false, !state_.transformed, [&](cairo_t* cr) {
            cairo_new_path(cr);
            cairo_move_to(cr, a(1), a(2));
            cairo_line_to(cr, a(3), a(4));
        });
    } else if (op == "ci") {
        fill(element(c, 4), circle);
    } else if (op == "sc") {
        stroke(element(c, 4), a(5), false, false, circle);
    } else if (op == "bp") {
        path_.clear();
    } else if (op == "mt") {
        path_.moveTo(a(1), a(2));
    } else if (op == "lt") {
        path_.lineTo(a(1), a(2));
    } else if (op == "ct") {
        path_.cubicTo(a(1), a(2), a(3), a(4), a(5), a(6));
    } else if (op == "qt") {
        path_.quadTo(a(1), a(2), a(3), a(4));
    } else if (op == "cp") {
        path_.close();
    } else if (op == "fp") {
        fill(element(c, 1), current);
    } else if (op == "sp") {
        stroke(element(c, 1), a(2), true, false, current);
    } else if (op == "tx") {
        text(c);
    } else if (op == "im") {
        picture(c);
    } else if (op == "sv") {
        stack_.push_back(state_);
        cairo_save(cr_);
    } else if (op == "rs") {
        if (stack_.empty()) return;
        state_ = std::move(stack_.back());
        stack_.pop_back();
        cairo_restore(cr_);
    } else if (op == "tr") {
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, a(1), a(2));
        transform(m);
    } else if (op == "ro") {
        // Around (cx, cy): move there, turn, move back.
        const double t = a(1) * kPi / 180, cx = a(2), cy = a(3);
        const double cos = std::cos(t), sin = std::sin(t);
        const cairo_matrix_t m{cos, sin, -sin, cos, cx - cos * cx + sin * cy, cy - sin * cx - cos * cy};
        transform(m);
        state_.transformed = true;
    } else if (op == "scl") {
        const double sx = a(1);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, sx, c.size() > 2 && c[2].is_number() ? a(2) : sx);
        transform(m);
        state_.transformed = true;
    } else if (op == "cr") {
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
        roundedRect(cr_, a(1), a(2), a(3), a(4), a(5));
        cairo_clip(cr_);
    } else if (op == "cl") {
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
        path_.append(cr_);
        cairo_clip(cr_);
    } else if (op == "op") {
        state_.opacity = std::isnan(a(1)) ? 0.0 : std::clamp(a(1), 0.0, 1.0);
    } else if (op == "bl") {
        state_.blend = blendOf(element(c, 1));
    } else if (op == "ds") {
        dash(element(c, 1));
    } else if (op == "sh") {
        const json& color = element(c, 1);
        state_.shadowOn = !color.is_null();
        state_.shadowColor = colorOf(color, 0xFF000000u);
        state_.shadowBlur = a(2);
        state_.shadowDx = a(3);
        state_.shadowDy = a(4);
    }
}

void Replay::dash(const json& pattern) {
    state_.dash.clear();
    if (!pattern.is_array()) return;
    for (const json& v : pattern)
        if (v.is_number()) state_.dash.push_back(std::max(v.get<double>(), 0.01));
    if (state_.dash.size() % 2 == 1) state_.dash.insert(state_.dash.end(), state_.dash.begin(), state_.dash.end());
}

void Replay::text(const json& c) {
    if (c.size() < 7) return;
    const std::string s = textOfValue(c[1]);
    ui::SizedFont font = ui::font(static_cast<ui::Font>(fontOfValue(c[5])));
    if (arg(c, 7) > 0) font.size = static_cast<float>(std::min(arg(c, 7), kMaxGlyphPixels));
    // Glyphs beyond what FreeType can scale would stop the context for good.
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    if (!(font.size * std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy)) <= kMaxGlyphPixels)) return;
    double x = arg(c, 2);
    const std::string align = c[6].is_string() ? c[6].get<std::string>() : "left";
    if (align == "center" || align == "right") {
        float width = 0;
        for (const ui::TextRun& run : ui::layoutText(s, font)) width += run.width;
        x -= align == "center" ? width / 2.0 : width;
    }
    const double y = arg(c, 3);
    Paint paint;
    paintOf(c[4], state_.opacity, paint);
    drawShape(cr_, state_, [&](cairo_t* cr) { drawText(cr, s, x, y, font, paint); });
}

void Replay::picture(const json& c) {
    if (c.size() < 7 || !c[1].is_string()) return;
    const std::shared_ptr<const ui::Image> image = panel_.image(c[1].get<std::string>());
    if (!image) return;
    const double iw = image->width(), ih = image->height();
    const double w = arg(c, 4) > 0 ? arg(c, 4) : iw, h = arg(c, 5) > 0 ? arg(c, 5) : ih;
    const double alpha = std::clamp(std::isnan(arg(c, 6)) ? 0.0 : arg(c, 6), 0.0, 1.0) * state_.opacity;
    const double x = arg(c, 2), y = arg(c, 3);
    drawShape(cr_, state_, [&](cairo_t* cr) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, w / iw, h / ih);
        cairo_set_source_surface(cr, image->surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    });
}

// The integer part of a size, for the cache key.
long long whole(float v) { return std::isfinite(v) ? static_cast<long long>(v) : 0; }

// The commands of a draw call's answer; a fault goes to *error, the
// commands read before it kept.
json commandsOf(const std::string& answer, std::string* error) {
    json list = json::array();
    try {
        json parsed = json::parse(answer.empty() ? std::string("[]") : answer);
        if (!parsed.is_array()) (void)parsed.get<json::array_t>();  // throws the reader's message
        for (json& command : parsed) {
            if (!command.is_array()) (void)command.get<json::array_t>();
            list.push_back(std::move(command));
        }
    } catch (const json::exception& fault) { *error = fault.what(); }
    return list;
}

}  // namespace

const json& cbOf(const json& props, std::string_view key) {
    static const json none;
    if (!props.is_object()) return none;
    const auto found = props.find(key);
    if (found == props.end() || !found->is_object() || !found->contains("$cb")) return none;
    return *found;
}

void ScriptPanel::dropCanvas(const std::string& key) {
    const std::string prefix = key + "@";
    for (auto it = drawLists.lower_bound(prefix); it != drawLists.end() && it->first.starts_with(prefix);)
        it = drawLists.erase(it);
}

void ScriptPanel::paintCanvas(ui::Painter& painter, const Node& node) {
    const json& cb = cbOf(node.props, "draw");
    if (cb.is_null() || !running()) return;
    const ui::Rect& r = node.rect;
    const std::string key = node.key + "@" + std::to_string(whole(r.width())) + "x" + std::to_string(whole(r.height()));
    auto found = drawLists.find(key);
    if (found == drawLists.end()) {
        dropCanvas(node.key);
        std::string answer, error;
        json list = json::array();
        if (callScript("__oxle_ui_draw", {cb.at("$cb").dump(), formatNumber(r.width(), 6), formatNumber(r.height(), 6)},
                       std::string(), &answer)) {
            list = commandsOf(answer, &error);
            if (!error.empty()) failed("canvas: " + error);
        }
        found = drawLists.insert_or_assign(key, std::move(list)).first;
    }
    cairo_t* cr = painter.context();
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_new_path(cr);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_clip(cr);
    cairo_translate(cr, r.left, r.top);
    Replay(*this, cr).run(found->second);
    cairo_restore(cr);
}

}  // namespace oxle::app
