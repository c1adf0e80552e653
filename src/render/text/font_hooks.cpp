/*
 * Answers text measuring, glyph layout and label drawing from the font library's shaped text. The
 * measuring functions copy figures out of a shaped result, while `rasteriseLabel` fills the shaped
 * outline with cairo and converts it to a coverage mask. Labels first pass through `labelStyle`,
 * which turns a pixel height into a font size, so measuring and drawing agree on the same shaping.
 * The install functions register callbacks that fetch the shared library when they are called.
 */
#include "render/text/font_hooks.h"

#include "core/eval/text_hooks.h"
#include "effects/tracer/tracer_effect.h"

#include "base/c_handle.h"
#include "render/text/outline_cairo.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace oxle::render {

namespace {

// The size at which a face is asked for its metrics; only the ratio to it matters in `labelStyle`.
constexpr double kLabelMetricsSize = 100;
// Cairo's largest image side; a bigger label cannot be rasterised.
constexpr double kLargestMaskSide = 32767;

using SurfacePtr = base::CHandle<cairo_surface_t, cairo_surface_destroy>;
using ContextPtr = base::CHandle<cairo_t, cairo_destroy>;

}  // namespace

core::TextMetrics measureTextWith(FontLibrary& library, const core::TextStyle& style) {
    const auto shaped = library.shape(style);
    return {shaped->width, shaped->ascent, shaped->descent, shaped->lineHeight, shaped->lineCount};
}

std::vector<core::GlyphBox> layoutGlyphsWith(FontLibrary& library, const core::TextStyle& style) {
    const auto shaped = library.shape(style);
    std::vector<core::GlyphBox> boxes;
    boxes.reserve(shaped->glyphs.size());
    for (const Glyph& g : shaped->glyphs) {
        // These bounds are relative to the glyph's own origin; the glyph's position is added below
        // to bring them into the text's coordinates.
        const OutlineBounds b = outlineBounds(g.path);
        core::GlyphBox box;
        box.index = static_cast<std::int64_t>(g.index);
        box.x = g.x;
        box.advance = g.advance;
        box.baseline = g.y;
        box.left = static_cast<double>(b.left) + g.x;
        box.top = static_cast<double>(b.top) + g.y;
        box.right = static_cast<double>(b.right) + g.x;
        box.bottom = static_cast<double>(b.bottom) + g.y;
        // A glyph without area, such as a space, keeps its box and advance and is only marked as
        // having no ink.
        box.inked = b.top < b.bottom && b.left < b.right;
        boxes.push_back(box);
    }
    return boxes;
}

core::TextStyle labelStyle(FontLibrary& library, const TextFont& font, float pixelSize, std::string_view text) {
    core::TextStyle style;
    style.text = std::string(text);
    style.font = font.family.empty() ? std::string("Arial") : font.family;
    style.style = font.style.empty() ? std::string("Regular") : font.style;
    FontMetrics m;
    {
        // `typefaceLocked` needs the mutex held. The block ends the lock before the caller goes on
        // to `shape`, which does its own locking.
        std::lock_guard lock(library.mutex());
        if (const auto face = library.typefaceLocked(style.font, style.style)) m = face->metrics(kLabelMetricsSize);
    }
    // Scales the size so that ascent to descent fills the asked height. Metrics of -90 and 30 at
    // size 100 span 120, so 20 pixels need size 20 * 100 / 120 = 16.67. The lower limit keeps the
    // division finite when the span is zero or negative.
    style.size = static_cast<double>(pixelSize) * kLabelMetricsSize / std::max(m.descent - m.ascent, 0.001);
    style.align = 0;
    return style;
}

float measureLabel(FontLibrary& library, const TextFont& font, float pixelSize, std::string_view text) {
    return static_cast<float>(library.shape(labelStyle(library, font, pixelSize, text))->width);
}

bool rasteriseLabel(FontLibrary& library, const TextFont& font, float pixelSize, std::string_view text,
                    TextMask& mask) {
    const auto shaped = library.shape(labelStyle(library, font, pixelSize, text));
    // Clears whatever the caller's mask held, so a label without ink comes back with its advance
    // and no pixels.
    mask = TextMask{};
    mask.advance = static_cast<float>(shaped->width);
    const auto top = static_cast<float>(shaped->ascent);
    OutlineBounds b = outlineBounds(shaped->outline);
    // Adding the ascent makes the vertical bounds count from the top of the line instead of the
    // baseline.
    b.top += top;
    b.bottom += top;
    if (b.empty()) return true;
    // Whole pixels around the ink, plus one spare column and row. Ink from 1.3 to 8.2 gives x = 1
    // and w = 9 - 1 + 1 = 9.
    const double x = std::floor(b.left);
    const double y = std::floor(b.top);
    const double w = std::ceil(b.right) - x + 1;
    const double h = std::ceil(b.bottom) - y + 1;
    // Tested while still in doubles, because converting an out-of-range or NaN value to an integer
    // is undefined.
    const bool fits = std::isfinite(w) && std::isfinite(h) && w <= kLargestMaskSide && h <= kLargestMaskSide &&
                      std::abs(x) < std::numeric_limits<std::int32_t>::max() &&
                      std::abs(y) < std::numeric_limits<std::int32_t>::max();
    if (!fits) return false;
    mask.x = static_cast<std::int32_t>(x);
    mask.y = static_cast<std::int32_t>(y);
    mask.width = static_cast<std::int32_t>(w);
    mask.height = static_cast<std::int32_t>(h);

    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height));
    // Cairo signals failure through the surface's status and not through a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    {
        // The block destroys the context before the pixels are read.
        ContextPtr cr(cairo_create(surface.get()));
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
        cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
        // Shifts the outline so that the mask's corner (x, y) falls on pixel (0, 0); the ascent is
        // added here just as it was to the bounds.
        traceOutline(cr.get(), shaped->outline, -x, static_cast<double>(top) - y);
        cairo_fill(cr.get());
    }
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Cairo pads rows to a multiple of four bytes, so a width of 9 has a stride of 12. The
    // coverage is packed without padding, hence the two different row steps below.
    const int stride = cairo_image_surface_get_stride(surface.get());
    mask.coverage.resize(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height));
    for (int row = 0; row < mask.height; ++row)
        for (int col = 0; col < mask.width; ++col)
            mask.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(mask.width) +
                          static_cast<std::size_t>(col)] =
                static_cast<float>(data[static_cast<std::size_t>(row) * static_cast<std::size_t>(stride) +
                                        static_cast<std::size_t>(col)]) /
                255.0f;
    return true;
}

// The callbacks capture nothing and call `get` on each use, so installing them does not itself
// create the library.
void FontLibrary::install() {
    core::setTextMeasurer([](const core::TextStyle& style) { return measureTextWith(FontLibrary::get(), style); });
    core::setGlyphLayout([](const core::TextStyle& style) { return layoutGlyphsWith(FontLibrary::get(), style); });
    installLabelHooks();
}

void installLabelHooks() {
    effects::TextRaster raster;
    raster.measure = [](const TextFont& font, float pixelSize, std::string_view line) {
        return measureLabel(FontLibrary::get(), font, pixelSize, line);
    };
    raster.rasterise = [](const TextFont& font, float pixelSize, std::string_view line, TextMask& mask) {
        // The library succeeds for a label without ink; the hook reports a
        // mask only when it has area.
        return rasteriseLabel(FontLibrary::get(), font, pixelSize, line, mask) && mask.width > 0 && mask.height > 0;
    };
    // Both callbacks are set before the record is handed over, so the effects receive measure and
    // raster together.
    effects::setTextRaster(std::move(raster));
}

}  // namespace oxle::render
