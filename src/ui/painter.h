// The toolkit's drawing vocabulary on a Cairo canvas: rounded rectangles,
// soft shadows, cards, popups, frosted glass, lines, paths with fills and
// anti-aliased (optionally dashed) strokes, hairlines, gradients, images,
// blurred images, checkerboards, the keyframe diamond, check boxes, the
// pick-whip, icons and UTF-8 text in the font roles. Colours are
// 0xAARRGGBB; coordinates are logical points (the caller scales the canvas
// by the display density). Stroke widths, dash lengths and blurs are
// measured in logical points and follow the canvas's scale; a hairline
// stays one device pixel wide.
// Widgets draw through the painter only; its Cairo context is its own.
// What every frame paints again is kept between frames on the painting
// thread: icons, the pick-whip and small rounded rectangles as coverage
// masks, text as laid-out runs.
// Thread rule: UI thread only (a painter is made per frame).
#pragma once

#include <cairo.h>

#include <span>
#include <string>
#include <string_view>

#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/geometry.h"
#include "ui/icons.h"
#include "ui/svg_path.h"
#include "ui/theme.h"

namespace oxle::ui {

using theme::Color;

// The 0xAARRGGBB form of a float colour: each channel clamped to 0..1 (NaN
// as 0), times 255, rounded.
Color toColor(const Color4f& c);

enum class FillRule { Winding, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
// How an image is sampled when scaled: nearest keeps pixels as hard
// squares; smooth interpolates when enlarging and averages when reducing;
// linear interpolates between the four nearest pixels only, for pictures
// reduced by at most half (a mipmap level's last step).
enum class Sampling { Nearest, Smooth, Linear };

// How a path is stroked. A width of 0 is a hairline: one device pixel wide
// at any density. Dashes alternate on and off lengths from the start of
// each contour, moved along by the phase; an empty list, or one with a
// negative or non-finite length or nothing but zeros, strokes solid.
struct Stroke {
    float width = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miterLimit = 4;
    std::span<const float> dashes{};  // not owned; read while drawing only
    float dashPhase = 0;
};

class Painter {
public:
    // Draws on the context (not owned), or on the canvas's context; either
    // must outlive the painter.
    explicit Painter(cairo_t* canvas);
    explicit Painter(Canvas& canvas);

    void fillRect(const Rect& r, Color color);
    void fillRRect(const Rect& r, float radius, Color color);
    // Strokes r inset by half the width, so the stroke stays inside r.
    void strokeRRect(const Rect& r, float radius, Color color, float width);
    void shadow(const Rect& r, float radius, Color color, float blur, float offsetY);
    void card(const Rect& r, float radius, Color fill, bool outline);
    void popup(const Rect& r, float radius);
    void glass(const Rect& r, float radius);
    void blurredImage(const Image* image, const Rect& dst, const Rect& clip, float clipRadius, float sigma,
                      Color backdrop);
    // Not anti-aliased.
    void line(Point a, Point b, Color color, float width);
    void circle(Point center, float radius, Color color);
    // An anti-aliased ring along the circle.
    void strokeCircle(Point center, float radius, Color color, float width);

    // Paths, anti-aliased. A path with a non-finite coordinate draws nothing.
    void fillPath(const Path& path, Color color, FillRule rule = FillRule::Winding);
    void strokePath(const Path& path, Color color, const Stroke& stroke);
    // An anti-aliased straight stroke.
    void strokeLine(Point a, Point b, Color color, const Stroke& stroke);
    // The points joined in order, and back to the first when closed; nothing
    // for fewer than two points.
    void polyline(std::span<const Point> points, Color color, const Stroke& stroke, bool closed = false);
    void dashedLine(Point a, Point b, Color color, float width, std::span<const float> dashes, float phase = 0);
    // Strokes along r itself (centred on its edges, unlike strokeRRect),
    // the dashes running clockwise from the top-left corner.
    void dashedRect(const Rect& r, Color color, float width, std::span<const float> dashes, float phase = 0);
    // One device pixel wide at any density.
    void hairline(Point a, Point b, Color color);

    // The image scaled into dst (its edge pixels extended, not faded), with
    // the opacity (0..1) and, for a radius above 0, rounded corners.
    void image(const Image& image, const Rect& dst, Sampling sampling = Sampling::Smooth, float opacity = 1,
               float radius = 0);
    // The image one image pixel per device pixel with nearest sampling, its
    // top-left corner at `topLeft` moved to the nearest device pixel (halves
    // away from zero).
    void imageAtDevicePixels(const Image& image, Point topLeft);
    // Squares `cell` wide counted from r's top-left corner, that one in
    // `first` and its neighbours in `second`, inside the rounded r.
    void checkerboard(const Rect& r, float cell, Color first, Color second, float radius = 0);
    // The keyframe mark; an outline of 0 draws none.
    void diamond(Point center, float size, Color fill, Color outline);
    void gradient(const Rect& r, Point start, Point end, std::span<const Color4f> colors, float radius);
    void clipRRect(const Rect& r, float radius);
    void checkbox(const Rect& r, bool checked, bool hovered);
    void checkboxDisabled(const Rect& r, bool checked);
    void pickWhip(const Rect& r, Color color);
    // Centred in r, its 16-unit grid spanning `size`; nothing for an id
    // outside 0..59.
    void icon(Icon id, const Rect& r, Color color, float size);

    // One line in r, vertically centred on a whole device row; returns its width.
    float text(std::string_view utf8, const Rect& r, Font role, Color color, Align align);
    void textAt(std::string_view utf8, Point baseline, Font role, Color color);
    // In a given typeface and size, with fallback for missing characters.
    void textAt(std::string_view utf8, Point baseline, const SizedFont& font, Color color);
    float measure(std::string_view utf8, Font role) const;
    std::string elide(std::string_view utf8, Font role, float maxWidth) const;
    // The baseline `text` uses for r: centred, then snapped to a device row.
    float textBaseline(const Rect& r, Font role) const;

    // Canvas steps for widgets.
    void save();
    void restore();
    void translate(float dx, float dy);
    void scale(float sx, float sy);
    void clipRect(const Rect& r);
    // The map from the current coordinates to device pixels, in Cairo's
    // order: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
    struct DeviceMatrix {
        double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    };
    DeviceMatrix deviceMatrix() const;
    // The bounds of the current clip in the current coordinates.
    Rect clipBounds() const;
    // Draws what follows into a layer, composited with the opacity by endLayer.
    void beginLayer();
    void endLayer(float opacity = 1);
    // Replaces everything inside the clip with the colour (source mode).
    void clear(Color color);
    // The Cairo context, for drawing the toolkit has no step for.
    cairo_t* context() const { return cr_; }

private:
    cairo_t* cr_;  // not owned
};

}  // namespace oxle::ui
