// The toolkit's drawing vocabulary on a Cairo canvas: rounded rectangles,
// soft shadows, cards, popups, frosted glass, lines, gradients, blurred
// images, the keyframe diamond, check boxes, the pick-whip, icons and UTF-8
// text in the font roles. Colours are 0xAARRGGBB; coordinates are logical
// points (the caller scales the canvas by the display density). Blurs are
// measured in logical points and follow the canvas's scale.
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
#include "ui/theme.h"

namespace oxle::ui {

using theme::Color;

// The 0xAARRGGBB form of a float colour: each channel clamped to 0..1 (NaN
// as 0), times 255, rounded.
Color toColor(const Color4f& c);

class Painter {
public:
    cairo_t* canvas = nullptr;  // not owned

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
    // Draws what follows into a layer, composited with the opacity by endLayer.
    void beginLayer();
    void endLayer(float opacity = 1);
    // Replaces everything inside the clip with the colour (source mode).
    void clear(Color color);
};

}  // namespace oxle::ui
