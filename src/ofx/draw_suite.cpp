// The draw suite: colours, line width and stipple, primitives and one line
// of interface text, drawn with legacy OpenGL into the offscreen pass that
// is current while an interact's draw action runs. Outside such a draw, or
// with another context handle, every function fails.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "ofx/overlay.h"
#include "ofx/suites.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/text_layout.h"

namespace oxle::ofx::detail {

namespace {

struct DrawContext {
    bool active = false;
};

// The only context there is. Its address is the handle that plug-ins receive, and setDrawActive
// opens and closes it around a draw.
DrawContext gDraw;

constexpr float kTextSize = 13;
constexpr int kEllipsePoints = 96;

// Only compares the address and never reads through the handle, so a foreign one simply fails.
bool drawing(OfxDrawContextHandle context) {
    return context == reinterpret_cast<OfxDrawContextHandle>(&gDraw) && gDraw.active;
}

// Indexed by the standard colour's number, so the order matters. Alpha is not multiplied into the
// colours.
constexpr OfxRGBAColourF kStandardColours[] = {
    {0, 0, 0, 1},              // overlay background
    {1, 0.72f, 0.2f, 1},       // overlay active
    {1, 1, 1, 1},              // overlay selected
    {0.75f, 0.75f, 0.75f, 1},  // overlay deselected
    {1, 1, 1, 1},              // marquee foreground
    {0, 0, 0, 0.5f},           // marquee background
    {1, 1, 1, 1},              // overlay text
};

OfxStatus getColour(OfxDrawContextHandle context, int standardColour, OfxRGBAColourF* colour) {
    if (!drawing(context)) return kOfxStatFailed;
    if (!colour || standardColour < 0 || standardColour >= static_cast<int>(std::size(kStandardColours)))
        return kOfxStatErrValue;
    *colour = kStandardColours[standardColour];
    return kOfxStatOK;
}

OfxStatus setColour(OfxDrawContextHandle context, const OfxRGBAColourF* colour) {
    if (!drawing(context)) return kOfxStatFailed;
    if (!colour) return kOfxStatErrValue;
    // The colour stays in the OpenGL state, where later primitives use it and drawText reads it
    // back.
    glColor4f(colour->r, colour->g, colour->b, colour->a);
    return kOfxStatOK;
}

OfxStatus setLineWidth(OfxDrawContextHandle context, float width) {
    if (!drawing(context)) return kOfxStatFailed;
    // glLineWidth rejects zero and negative widths, so these fall back to 1; a value that is not a
    // number fails the comparison and does too.
    glLineWidth(width > 0 ? width : 1);
    return kOfxStatOK;
}

OfxStatus setLineStipple(OfxDrawContextHandle context, int pattern) {
    struct Stipple {
        GLint factor;
        GLushort bits;
    };
    // The factor repeats each of the 16 bits: with factor 2 a pattern spans 32 pixels before it
    // starts again.
    static constexpr Stipple kStipples[] = {{1, 0xAAAA}, {2, 0xF0F0}, {2, 0x0F0F}, {2, 0xF18F}};
    if (!drawing(context)) return kOfxStatFailed;
    // Pattern 0 is a solid line. The others count from 1, hence the index of pattern - 1 below.
    if (pattern == 0) {
        glDisable(GL_LINE_STIPPLE);
        return kOfxStatOK;
    }
    if (pattern < 1 || pattern > static_cast<int>(std::size(kStipples))) return kOfxStatErrValue;
    const Stipple& s = kStipples[pattern - 1];
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(s.factor, s.bits);
    return kOfxStatOK;
}

void vertices(GLenum mode, const OfxPointD* points, int count) {
    glBegin(mode);
    for (int i = 0; i < count; ++i) glVertex2d(points[i].x, points[i].y);
    glEnd();
}

// Checks the number of points for each primitive before any glBegin, so a refused call draws
// nothing and leaves no open primitive behind.
OfxStatus draw(OfxDrawContextHandle context, int primitive, const OfxPointD* points, int count) {
    enum { kLines = 0, kLineStrip = 1, kLineLoop = 2, kRectangle = 3, kPolygon = 4, kEllipse = 5 };
    if (!drawing(context)) return kOfxStatFailed;
    if (!points || count < 1) return kOfxStatErrValue;
    switch (primitive) {
        case kLines:
        case kLineStrip:
        case kLineLoop: {
            if (count < 2) return kOfxStatErrValue;
            // The three line primitives are numbered 0 to 2, so the number itself is the index
            // here.
            const GLenum modes[] = {GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP};
            vertices(modes[primitive], points, count);
            return kOfxStatOK;
        }
        case kPolygon:
            if (count < 3) return kOfxStatErrValue;
            vertices(GL_POLYGON, points, count);
            return kOfxStatOK;
        case kRectangle:
            if (count != 2) return kOfxStatErrValue;
            // The two points are opposite corners, in either order.
            glRectd(points[0].x, points[0].y, points[1].x, points[1].y);
            return kOfxStatOK;
        case kEllipse: {
            if (count != 2) return kOfxStatErrValue;
            // The two points are corners of the bounding box: (0, 0) and (4, 2) give the centre
            // (2, 1) and the radii 2 and 1, so the first vertex is (4, 1). Only the outline is
            // drawn.
            const double cx = (points[0].x + points[1].x) / 2, cy = (points[0].y + points[1].y) / 2;
            const double rx = std::abs(points[1].x - points[0].x) / 2, ry = std::abs(points[1].y - points[0].y) / 2;
            glBegin(GL_LINE_LOOP);
            for (int k = 0; k < kEllipsePoints; ++k) {
                const double angle = k * 2 * std::numbers::pi / kEllipsePoints;
                glVertex2d(cx + rx * std::cos(angle), cy + ry * std::sin(angle));
            }
            glEnd();
            return kOfxStatOK;
        }
        default: return kOfxStatErrValue;
    }
}

// Flags of the text alignment.
constexpr int kAlignLeft = 1;
constexpr int kAlignRight = 2;
constexpr int kAlignTop = 4;
constexpr int kAlignBottom = 8;
constexpr int kAlignBaseline = 16;

// Draws the text into a small canvas, turns its pixels into what OpenGL expects, and places them
// at the position. The text therefore keeps its pixel size whatever the current projection is.
OfxStatus drawText(OfxDrawContextHandle context, const char* text, const OfxPointD* position, int alignment) {
    if (!drawing(context)) return kOfxStatFailed;
    if (!text || !position) return kOfxStatErrValue;
    const ui::SizedFont font{ui::font(ui::Font::Body).typeface, kTextSize};
    if (!ui::resolvedTypeface(font.typeface)) return kOfxStatFailed;
    const std::vector<ui::TextRun> runs = ui::layoutText(text, font);
    const float lineWidth = runs.empty() ? 0 : runs.back().x + runs.back().width;
    const ui::FontMetrics metrics = ui::fontMetrics(font);
    // The font's ascent is negative, measured downwards from the baseline; from here on both
    // values are positive distances.
    const double ascent = -metrics.ascent, descent = metrics.descent;
    // At least one pixel each way, so an empty text still gets a valid canvas.
    const int width = std::max(static_cast<int>(std::ceil(lineWidth)), 1);
    const int height = std::max(static_cast<int>(std::ceil(ascent + descent)), 1);

    GLfloat colour[4] = {1, 1, 1, 1};
    // The colour last given to setColour; white stays if the query yields nothing.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    ui::Canvas canvas(width, height);
    if (!canvas.ok()) return kOfxStatFailed;
    {
        ui::Painter painter(canvas);
        // The baseline lies descent above the canvas's bottom edge, which the offset v - descent
        // below relies on.
        painter.textAt(text, {0, static_cast<float>(height - descent)}, font,
                       ui::toColor({colour[0], colour[1], colour[2], colour[3]}));
    }
    // Cairo's premultiplied ARGB words (BGRA in memory) as RGBA bytes, bottom
    // row first.
    const std::uint8_t* pixels = canvas.pixels();
    const std::size_t stride = canvas.rowBytes();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from = pixels + static_cast<std::size_t>(height - 1 - row) * stride;
        std::uint8_t* to = rgba.data() + static_cast<std::size_t>(row) * width * 4;
        for (int x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }

    const bool right = alignment & kAlignRight;
    const bool top = alignment & kAlignTop;
    // Left and right together mean centred: a width of 80 moves the picture by -40, right alone by
    // -80, and anything else by 0.
    const double u = right && (alignment & kAlignLeft) ? -width / 2.0 : right ? -width : 0;
    // Where the baseline goes relative to the position. With an ascent of 12 and a descent of 3,
    // top and baseline together give -4.5, so the text reaches 7.5 above and below the position.
    // Top alone gives -12, bottom 3.
    const double v = top && (alignment & kAlignBaseline) ? -(ascent - descent) / 2
                     : top                               ? -ascent
                     : (alignment & kAlignBottom)        ? descent
                                                         : 0;
    glRasterPos2d(position->x, position->y);
    // An empty bitmap only moves the raster position, in pixels. Adding the offset to
    // glRasterPos2d instead would scale it with the projection, and a start outside the view would
    // make the whole text vanish.
    glBitmap(0, 0, 0, 0, static_cast<GLfloat>(u), static_cast<GLfloat>(v - descent), nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The canvas colours are already multiplied by alpha, so the source factor must be one. The
    // usual blending is put back afterwards for the primitives that follow.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return kOfxStatOK;
}

// Filled by position, so the order has to stay that of the suite's structure.
constexpr OfxDrawSuiteV1 kDrawSuite = {getColour, setColour, setLineWidth, setLineStipple, draw, drawText};

}  // namespace

const OfxDrawSuiteV1* drawSuite() { return &kDrawSuite; }

OfxDrawContextHandle overlayDrawContext() { return reinterpret_cast<OfxDrawContextHandle>(&gDraw); }

// Has to be switched off when the draw ends; otherwise a plug-in that kept the handle could go on
// drawing.
void setDrawActive(bool active) { gDraw.active = active; }

}  // namespace oxle::ofx::detail
