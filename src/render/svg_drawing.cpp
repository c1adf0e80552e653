/*
 * Turns the visible shapes of an SVG document into a list of paintable items and draws them.
 * `load` parses a file and hands its drawing to `fromDrawing`, which makes a path per shape, pairs
 * it with a fill paint and then a stroke paint through `setPaint`, and keeps one flat colour
 * beside each. The outline is computed last, because it is the union of what `parts` derives from
 * the finished item list. `draw` paints the items in list order into a layer holding sRGB-encoded
 * values, and the layer's blender decodes them to linear light when it is restored. Long lists go
 * through further layers cut by `batchBounds`.
 */
#include "render/svg_drawing.h"

#include <algorithm>
#include <cmath>

#include "canvas/blend.h"
#include "canvas/path_measure.h"
#include "canvas/path_ops.h"
#include "canvas/pixel_pass.h"
#include "canvas/shader.h"
#include "media/svg_image.h"
#include "render/shape_source.h"

namespace oxle::render {

namespace {

// Large drawings are blended in bounded layers of this many items.
constexpr std::size_t kBatchItems = 128;
// Where an item's bounds cannot be told, it counts as this far out.
constexpr double kUnknownReach = 1e9;
// Items whose flat alpha is not above this give no part, and so add nothing to the outline either;
// `draw` still paints them.
constexpr float kLeastPartAlpha = 0.001f;

// The document's own sRGB-encoded colour: SVG interpolates gradients and
// mixes partial opacity in sRGB (its default colour-interpolation), so the
// items are painted in these values and the drawing decoded once drawn.
canvas::Color4f encodedColorOf(const core::Color& c, double opacity) {
    // The opacity goes into alpha alone, so the colour stays straight (not premultiplied).
    return {float(c.r), float(c.g), float(c.b), float(c.a * opacity)};
}

// The restore of the drawing's layer: its sRGB-encoded premultiplied pixel
// decoded to linear light and laid over the destination.
canvas::Float4 decodedOver(const canvas::PixelPass&, canvas::Point, canvas::Float4 src, canvas::Float4 dst) {
    // The transfer curve holds for straight colour only, so the pixel is divided by its alpha,
    // decoded and multiplied again. A premultiplied 0.25 at alpha 0.5 is an encoded 0.5, which
    // decodes to about 0.214 and is laid down as 0.107.
    const float a = std::clamp(src.w, 0.0f, 1.0f);
    // Written as a negation so that a NaN alpha also leaves the destination alone; it keeps zero
    // out of the divisions below too.
    if (!(a > 0)) return dst;
    const canvas::Float4 linear{canvas::srgbDecode(src.x / a) * a, canvas::srgbDecode(src.y / a) * a,
                                canvas::srgbDecode(src.z / a) * a, a};
    // Source-over on premultiplied values: the destination shows through by what the source leaves
    // uncovered.
    return linear + dst * (1 - a);
}

// Pad leaves the switch and shares the clamp below, which is also the answer for a value outside
// the enumeration.
canvas::TileMode tileOf(core::svg::Spread spread) {
    switch (spread) {
        case core::svg::Spread::Reflect: return canvas::TileMode::Mirror;
        case core::svg::Spread::Repeat: return canvas::TileMode::Repeat;
        case core::svg::Spread::Pad: break;
    }
    return canvas::TileMode::Clamp;
}

// A sub-path holds its start point followed by triples of two control points and an end point.
// Seven points give two curves, from i = 1 and i = 4.
canvas::Path pathOf(const core::svg::Shape& shape) {
    canvas::Path path;
    for (const core::svg::SubPath& sub : shape.paths) {
        if (sub.points.empty()) continue;
        path.moveTo(sub.points[0].x, sub.points[0].y);
        // The bound asks for a whole triple, so one or two points left over at the end are
        // ignored, and a sub-path of a single point is only a move.
        for (std::size_t i = 1; i + 2 < sub.points.size(); i += 3) {
            const core::Vec2 a = sub.points[i], b = sub.points[i + 1], c = sub.points[i + 2];
            path.cubicTo({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
        }
        if (sub.closed) path.close();
    }
    if (shape.fillRule == core::svg::FillRule::EvenOdd) path.setFillType(canvas::FillType::EvenOdd);
    return path;
}

canvas::Cap capOf(core::svg::LineCap cap) {
    switch (cap) {
        case core::svg::LineCap::Round: return canvas::Cap::Round;
        case core::svg::LineCap::Square: return canvas::Cap::Square;
        case core::svg::LineCap::Butt: break;
    }
    return canvas::Cap::Butt;
}

canvas::Join joinOf(core::svg::LineJoin join) {
    switch (join) {
        case core::svg::LineJoin::Round: return canvas::Join::Round;
        case core::svg::LineJoin::Bevel: return canvas::Join::Bevel;
        case core::svg::LineJoin::Miter: break;
    }
    return canvas::Join::Miter;
}

// The area an item's paint may touch.
canvas::Rect boundsOf(const SvgDrawing::Item& item) {
    // A stroke reaches past its path by half its width times the miter limit at sharp corners, or
    // times the square root of 2 at the corner of a square cap, whichever is larger, plus one unit
    // of margin. Width 4 with miter limit 4 gives 2 * 4 + 1 = 9 units on each side.
    canvas::Rect r = item.path.bounds();
    if (item.paint.style == canvas::PaintStyle::Stroke) {
        const canvas::StrokeStyle& s = item.paint.stroke;
        const double reach = s.width / 2 * std::max({s.miterLimit, std::sqrt(2.0), 1.0}) + 1;
        r = {r.left - reach, r.top - reach, r.right + reach, r.bottom + reach};
    }
    // A single infinite or NaN side replaces the whole rectangle, so that the unions built from
    // these bounds stay finite.
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
        return {-kUnknownReach, -kUnknownReach, kUnknownReach, kUnknownReach};
    return r;
}

// The area a stroke paint covers, dashes included.
canvas::Path strokeArea(const canvas::Path& path, const canvas::Paint& paint) {
    // Starts as the whole path, which is what gets outlined when there are no dashes or when
    // `dashPath` reports failure.
    canvas::Path dashed = path;
    if (!paint.dashIntervals.empty()) {
        canvas::Path out;
        if (canvas::dashPath(path, paint.dashIntervals, paint.dashPhase, out)) dashed = std::move(out);
    }
    return canvas::strokeOutline(dashed, paint.stroke);
}

}  // namespace

bool isSvgFile(const std::string& path) { return media::isSvg(path); }

bool setPaint(canvas::Paint& paint, const core::svg::Paint& svgPaint, double opacity) {
    using core::svg::PaintKind;
    // A solid colour must drop any shader the paint already carries, or the old gradient would
    // stay attached to it.
    if (svgPaint.kind == PaintKind::Color) {
        paint.color = encodedColorOf(svgPaint.color, opacity);
        paint.shader.reset();
        return true;
    }
    // Past the solid colour only gradients with stops draw; the paint has not been touched when
    // this returns false.
    if ((svgPaint.kind != PaintKind::LinearGradient && svgPaint.kind != PaintKind::RadialGradient) ||
        svgPaint.stops.empty())
        return false;
    // One stop has nothing to interpolate, so it becomes a solid colour and its transform is never
    // looked at.
    if (svgPaint.stops.size() == 1) {
        paint.color = encodedColorOf(svgPaint.stops[0].color, opacity);
        paint.shader.reset();
        return true;
    }
    const core::Affine2& t = svgPaint.transform;
    const std::optional<canvas::Matrix> inverse =
        canvas::invert(canvas::Matrix::affine(t.a, t.c, t.tx, t.b, t.d, t.ty));
    // A gradient squeezed to zero extent has no inverse; the caller then adds no item for this
    // paint.
    if (!inverse || !inverse->isFinite()) return false;
    canvas::Gradient gradient;
    for (const core::svg::GradientStop& stop : svgPaint.stops) {
        gradient.colors.push_back(encodedColorOf(stop.color, opacity));
        gradient.positions.push_back(float(std::clamp(stop.offset, 0.0, 1.0)));
    }
    gradient.tile = tileOf(svgPaint.spread);
    // The geometry is of unit size for both kinds, from (0, 0) to (0, 1) or a circle of radius 1.
    // Position, direction and extent come from the local matrix alone.
    if (svgPaint.kind == PaintKind::LinearGradient) {
        gradient.geometry = canvas::LinearGradient{{0, 0}, {0, 1}};
    } else {
        gradient.geometry = canvas::RadialGradient{{0, 0}, 1};
    }
    auto shader = std::make_shared<canvas::Shader>();
    shader->source = std::move(gradient);
    shader->localMatrix = *inverse;
    paint.shader = std::move(shader);
    // The opacity is already in every stop colour, so the paint's own colour is opaque white and
    // brings in no second factor.
    paint.color = {1, 1, 1, 1};
    return true;
}

canvas::Color4f flatColor(const core::svg::Paint& svgPaint, double opacity) {
    if (svgPaint.kind == core::svg::PaintKind::Color) return encodedColorOf(svgPaint.color, opacity);
    if (svgPaint.stops.empty()) return {0, 0, 0, 0};
    double r = 0, g = 0, b = 0, a = 0;
    // Each stop counts the same whatever its offset. The opacity is applied once, after averaging:
    // stops of alpha 1 and 0 at opacity 0.5 give 0.25.
    for (const core::svg::GradientStop& s : svgPaint.stops) {
        const canvas::Color4f c = encodedColorOf(s.color, 1);
        r += c.r;
        g += c.g;
        b += c.b;
        a += c.a;
    }
    const double n = double(svgPaint.stops.size());
    return {float(r / n), float(g / n), float(b / n), float(a / n * opacity)};
}

std::shared_ptr<SvgDrawing> SvgDrawing::load(const std::string& path, std::string* error) {
    const std::unique_ptr<media::SvgDocument> document = media::parseSvgFile(path, error);
    if (!document) return nullptr;
    return fromDrawing(document->drawing);
}

std::shared_ptr<SvgDrawing> SvgDrawing::fromDrawing(const core::svg::Drawing& drawing) {
    auto out = std::make_shared<SvgDrawing>();
    out->width = float(drawing.width);
    out->height = float(drawing.height);
    for (const core::svg::Shape& shape : drawing.shapes) {
        if (!shape.visible) continue;
        // The fill and stroke items each hold this path, so either can be drawn or outlined
        // without the other.
        const canvas::Path path = pathOf(shape);
        canvas::Paint fill;
        fill.antiAlias = true;
        if (setPaint(fill, shape.fill, shape.opacity))
            out->items.push_back({path, fill, flatColor(shape.fill, shape.opacity)});
        // Also true for a NaN width. The fill item is already in the list by now, which puts the
        // stroke on top of it.
        if (!(shape.strokeWidth > 0)) continue;
        canvas::Paint stroke;
        stroke.antiAlias = true;
        stroke.style = canvas::PaintStyle::Stroke;
        stroke.stroke = {shape.strokeWidth, capOf(shape.cap), joinOf(shape.join), shape.miterLimit};
        if (!shape.dashes.empty()) {
            // The doubling below reads from the shape's list and not from this copy, since a
            // vector cannot insert a range of itself. Dashes 5 3 2 become 5 3 2 5 3 2.
            stroke.dashIntervals = shape.dashes;
            // An odd list is repeated to give the on and off pairs.
            if (shape.dashes.size() % 2 == 1)
                stroke.dashIntervals.insert(stroke.dashIntervals.end(), shape.dashes.begin(), shape.dashes.end());
            stroke.dashPhase = shape.dashOffset;
        }
        if (setPaint(stroke, shape.stroke, shape.opacity))
            out->items.push_back({path, stroke, flatColor(shape.stroke, shape.opacity)});
    }
    // `parts` reads the item list, so this has to wait until every shape has been added.
    std::vector<canvas::Path> areas;
    for (const Part& part : out->parts()) areas.push_back(part.path);
    // If the union fails, a partly written result is thrown away and the areas are put side by
    // side in one path, overlaps included.
    if (!canvas::unionAll(areas, out->outline)) {
        out->outline = canvas::Path{};
        for (const canvas::Path& area : areas) out->outline.addPath(area);
    }
    return out;
}

std::vector<SvgDrawing::Part> SvgDrawing::parts() const {
    std::vector<Part> out;
    for (const Item& item : items) {
        // Skipped items make the result shorter than `items`, so an index into the parts is not an
        // index into the items.
        if (!(item.flat.a > kLeastPartAlpha)) continue;
        canvas::Path area =
            item.paint.style == canvas::PaintStyle::Stroke ? strokeArea(item.path, item.paint) : item.path;
        if (!area.isEmpty()) out.push_back({std::move(area), item.flat});
    }
    return out;
}

void SvgDrawing::draw(canvas::Canvas& canvas, const canvas::Paint& paint) const {
    // A plain paint would change nothing as a group, so the extra layer is opened only when alpha,
    // a filter or a blender has to act on the finished picture.
    const bool plain = paint.color.a >= 1 && !paint.imageFilter && paint.blender == canvas::Blender{} &&
                       !paint.pixelBlender && !paint.colorFilter;
    const int saved = canvas.save();
    if (!plain) canvas.saveLayer(nullptr, &paint);
    // The items blend in sRGB-encoded values in a layer of their own, which
    // is decoded to linear light as it is laid down.
    if (!items.empty()) {
        // The decoding layer is limited to the union of all item bounds, so a bound that is too
        // small would cut off paint.
        canvas::Rect extent = boundsOf(items[0]);
        for (const Item& item : items) extent = canvas::unite(extent, boundsOf(item));
        canvas::Paint decode;
        auto blender = std::make_shared<canvas::PixelBlender>();
        blender->fn = decodedOver;
        decode.pixelBlender = std::move(blender);
        canvas.saveLayer(&extent, &decode);
    }
    const std::vector<canvas::Rect> batches = batchBounds();
    // With at most 128 items there are no batches, and the items go straight into the decoding
    // layer.
    if (batches.empty()) {
        for (const Item& item : items) drawPathInPlane(canvas, item.path, item.paint);
    }
    for (std::size_t b = 0; b < batches.size(); ++b) {
        // A batch layer has no paint of its own, so its encoded pixels are merged unchanged into
        // the decoding layer. With 300 items the batches are 0 to 127, 128 to 255 and 256 to 299.
        canvas.saveLayer(&batches[b], nullptr);
        const std::size_t last = std::min((b + 1) * kBatchItems, items.size());
        for (std::size_t i = b * kBatchItems; i < last; ++i) drawPathInPlane(canvas, items[i].path, items[i].paint);
        canvas.restore();
    }
    // Closes the decoding layer and then the group layer, whichever were opened; the decoded
    // picture is thus complete before the caller's paint is applied to it.
    canvas.restoreToCount(saved);
}

// Entry b must cover the items from b * 128 on, the same slices that `draw` paints; a change to
// the slicing has to be made in both.
std::vector<canvas::Rect> SvgDrawing::batchBounds() const {
    std::vector<canvas::Rect> out;
    if (items.size() <= kBatchItems) return out;
    for (std::size_t first = 0; first < items.size(); first += kBatchItems) {
        const std::size_t last = std::min(first + kBatchItems, items.size());
        canvas::Rect bounds = boundsOf(items[first]);
        for (std::size_t i = first + 1; i < last; ++i) bounds = canvas::unite(bounds, boundsOf(items[i]));
        out.push_back(bounds);
    }
    return out;
}

}  // namespace oxle::render
