// Shape sources: outlines, trims, fills and strokes. A gradient stroke is
// drawn as the stroke's coverage filled, through a source-in layer, by two
// ribbons of per-vertex colours along the untrimmed outline: the exact ribbon
// (feathered by a device pixel when every colour is opaque) and, below it,
// a wider one that gives caps, dash ends, mitres and soft edges the colour of
// the nearest part of the path.
#include "render/shape_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/path_ops.h"
#include "core/model/gradient.h"
#include "render/compositing.h"

namespace oxle::render {

namespace {

// Control distance of a cubic quarter circle, as a fraction of its radius.
constexpr double kQuarterCircle = 0.5522847498307936;
// Soft edges at or below this width are drawn sharp.
constexpr double kSharpEdge = 0.01;
// The gradient stroke samples at most this many points over the outline...
constexpr double kMaxSamples = 1024;
// ... and no closer than this in layer units.
constexpr double kMinStep = 1.5;
// A disc is a polygon inscribed in its circle, so with 16 sides the middle of an edge still lies
// at about 98% of the radius.
constexpr int kDiscSides = 16;

// Floor, not truncation, keeps negative input in range: -0.25 gives 0.75, so a start moved
// backwards wraps round to the end of the outline.
double frac(double x) { return x - std::floor(x); }

// Runs from the top edge through right, bottom and left back to the start. The radius must be at
// most half the shorter side, or the straight edges would run backwards; shapePath clamps it
// before calling.
void addRoundRect(canvas::Path& path, const canvas::Rect& r, double radius) {
    // Distance from the box corner to a control point, measured along the edge. With radius 10 it
    // is about 4.48, which puts the control point 5.52 from the end of the arc.
    const double k = radius * (1 - kQuarterCircle);
    path.moveTo(r.left + radius, r.top);
    path.lineTo(r.right - radius, r.top);
    path.cubicTo({r.right - k, r.top}, {r.right, r.top + k}, {r.right, r.top + radius});
    path.lineTo(r.right, r.bottom - radius);
    path.cubicTo({r.right, r.bottom - k}, {r.right - k, r.bottom}, {r.right - radius, r.bottom});
    path.lineTo(r.left + radius, r.bottom);
    path.cubicTo({r.left + k, r.bottom}, {r.left, r.bottom - k}, {r.left, r.bottom - radius});
    path.lineTo(r.left, r.top + radius);
    path.cubicTo({r.left, r.top + k}, {r.left + k, r.top}, {r.left + radius, r.top});
    path.close();
}

// The in and out handles are offsets from their own vertex, so they are added to its position
// here. When both handles facing the segment are zero it is a plain line.
void addSegment(canvas::Path& path, const core::PathVertex& from, const core::PathVertex& to) {
    if (from.outX == 0 && from.outY == 0 && to.inX == 0 && to.inY == 0) {
        path.lineTo(to.x, to.y);
    } else {
        path.cubicTo({from.x + from.outX, from.y + from.outY}, {to.x + to.inX, to.y + to.inY}, {to.x, to.y});
    }
}

// The colour as 8-bit ARGB would keep it, as a paint colour.
canvas::Color4f quantized(const core::Color& c) {
    // Clamping comes first, so out-of-range channels end at 0 or 1. A value of 0.5 becomes
    // 128/255, about 0.502.
    auto q = [](double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255) / 255; };
    return colorOf({q(c.r), q(c.g), q(c.b), q(c.a)});
}

// Gives no direction for a zero, infinite or NaN length; the negated comparison is what catches
// NaN. Callers must test the result, since coinciding samples do occur.
std::optional<canvas::Point> unit(canvas::Point d) {
    const double l = canvas::length(d);
    if (!(l > 0) || !std::isfinite(l)) return std::nullopt;
    return d * (1 / l);
}

// Appends to a vertex list it does not own. Every triangle adds three positions and three colours,
// so both arrays stay the same length and match by index.
struct MeshBuilder {
    canvas::Vertices& v;

    void triangle(canvas::Point a, canvas::Color4f ca, canvas::Point b, canvas::Color4f cb, canvas::Point c,
                  canvas::Color4f cc) {
        v.positions.insert(v.positions.end(), {a, b, c});
        v.colors.insert(v.colors.end(), {ca, cb, cc});
    }
    // Splits along the diagonal from a to c, so the corners must be given in order around the
    // edge; a crossed order would leave a bow tie with gaps.
    void quad(canvas::Point a, canvas::Color4f ca, canvas::Point b, canvas::Color4f cb, canvas::Point c,
              canvas::Color4f cc, canvas::Point d, canvas::Color4f cd) {
        triangle(a, ca, b, cb, c, cc);
        triangle(a, ca, c, cc, d, cd);
    }
    // A fan of triangles around the centre. With a feather, each side also gets an outer strip
    // that fades from the full colour at r to zero alpha at r + feather.
    void disc(canvas::Point centre, double r, double feather, canvas::Color4f color) {
        const canvas::Color4f clear{color.r, color.g, color.b, 0};
        auto at = [&](int i, double radius) {
            const double a = 2 * std::numbers::pi * i / kDiscSides;
            return canvas::Point{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
        };
        for (int i = 0; i < kDiscSides; ++i) {
            triangle(centre, color, at(i, r), color, at(i + 1, r), color);
            if (feather > 0)
                quad(at(i, r), color, at(i + 1, r), color, at(i + 1, r + feather), clear, at(i, r + feather), clear);
        }
    }
};

}  // namespace

core::Color tinted(core::Color color, const core::SceneCopy* copy) {
    if (!copy || !copy->tinted) return color;
    if (copy->blend == 1) return {color.r * copy->tint.r, color.g * copy->tint.g, color.b * copy->tint.b, color.a};
    return {copy->tint.r, copy->tint.g, copy->tint.b, color.a};
}

// Only alpha and the blenders move to the layer, so they act once on the finished group. The
// caller must restore to the returned count, and must draw the contents at full alpha with the
// default blend or both would apply twice.
int saveGroup(canvas::Canvas& canvas, const canvas::Paint& paint) {
    canvas::Paint group;
    group.color.a = paint.color.a;
    group.blender = paint.blender;
    group.pixelBlender = paint.pixelBlender;
    return canvas.saveLayer(nullptr, &group);
}

// Builds the full outline in layer units, before any trim. A kind without an outline, or a path
// without vertices, gives an empty path, which drawShape skips.
canvas::Path shapePath(const core::SceneLayer& layer) {
    canvas::Path path;
    const canvas::Rect box = canvas::Rect::fromXYWH(layer.origin.x, layer.origin.y, layer.size.x, layer.size.y);
    switch (layer.kind) {
        case core::SceneKind::ellipse: path.addOval(box); break;
        case core::SceneKind::rectangle: {
            // Limited to half the shorter side: a 100 by 40 box with roundness 30 gets radius 20.
            // Zero or less falls through to a plain rectangle.
            const double radius = std::min(layer.shape->roundness, std::min(box.width(), box.height()) / 2);
            if (radius > 0) {
                addRoundRect(path, box, radius);
            } else {
                path.addRect(box);
            }
            break;
        }
        case core::SceneKind::path: {
            const std::vector<core::PathVertex>& v = layer.shape->path.v;
            if (v.empty()) break;
            path.moveTo(v[0].x, v[0].y);
            for (std::size_t i = 1; i < v.size(); ++i) addSegment(path, v[i - 1], v[i]);
            // The last segment is added explicitly because it may be curved; close() alone would
            // join the ends with a straight line.
            if (layer.shape->path.closed && v.size() >= 2) {
                addSegment(path, v.back(), v[0]);
                path.close();
            }
            break;
        }
        default: break;
    }
    return path;
}

void strokeStyle(canvas::Paint& paint, const core::SceneShape& shape) {
    paint.stroke.cap = shape.lineCap == 1   ? canvas::Cap::Round
                       : shape.lineCap == 2 ? canvas::Cap::Square
                                            : canvas::Cap::Butt;
    paint.dashPhase = 0;
    if (shape.lineStyle == 1) {
        // The lower limits keep both intervals above zero, so the dash pattern always advances.
        paint.dashIntervals = {std::max(shape.dashLength, 0.5), std::max(shape.gapLength, 0.5)};
    } else if (shape.lineStyle == 2) {
        // Round caps on (near) zero-length dashes make dots spaced by the gap.
        paint.stroke.cap = canvas::Cap::Round;
        // Round caps reach half the stroke width into the gap from both sides, so the width is
        // added back. With gap 4 and width 6 the interval is 10, which leaves 4 visible between
        // the dots.
        paint.dashIntervals = {std::max(shape.dashLength, 0.01), std::max(shape.gapLength + shape.strokeWidth, 0.5)};
    } else {
        paint.dashIntervals.clear();
    }
}

// The blur sigma is half the soft edge, so an edge of 4 blurs with sigma 2. Below the threshold
// the paint is left as it was.
void softEdge(canvas::Paint& paint, const core::SceneShape& shape) {
    if (shape.softEdge > kSharpEdge) paint.blurSigma = shape.softEdge * 0.5;
}

// Under perspective a stroke is first turned into an outline in layer units and then filled, so
// its width is projected along with the plane. Fills, and strokes without perspective, are drawn
// directly.
void drawPathInPlane(canvas::Canvas& canvas, const canvas::Path& path, const canvas::Paint& paint) {
    const canvas::Matrix& m = canvas.totalMatrix();
    if (paint.style == canvas::PaintStyle::Fill || !m.hasPerspective()) {
        canvas.drawPath(path, paint);
        return;
    }
    // Dashes must be cut before outlining, because the outline is drawn as a fill. If there is no
    // dash pattern or dashing fails, the whole path is outlined.
    canvas::Path source;
    if (!(paint.dashIntervals.size() >= 2 && canvas::dashPath(path, paint.dashIntervals, paint.dashPhase, source)))
        source = path;
    // The finest the plane is shown at: the largest scale over the path's
    // corners under the projection.
    double res = 1;
    const canvas::Rect b = path.bounds();
    for (const canvas::Point p :
         {canvas::Point{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}}) {
        const auto h = m.mapHomogeneous(p);
        // Corners with a non-positive w lie behind the viewer and have no usable scale. A largest
        // scale of 2 at w 0.5 gives 4; the result never drops below 1.
        if (h[2] > 0) res = std::max(res, m.maxScale() / h[2]);
    }
    // The limit of 64 matters when a corner's w is close to zero, where the scale would grow
    // without bound.
    canvas::Path outline = canvas::strokeOutline(source, paint.stroke, std::min(res, 64.0));
    if (paint.style == canvas::PaintStyle::StrokeAndFill) outline.addPath(path);
    if (outline.isEmpty()) {
        canvas.drawPath(path, paint);
        return;
    }
    canvas::Paint fill = paint;
    fill.style = canvas::PaintStyle::Fill;
    // The dashes are already part of the outline; left in place they would still describe a
    // pattern for the stroke that is no longer drawn.
    fill.dashIntervals.clear();
    canvas.drawPath(outline, fill);
}

// Samples the visible part of each contour into points with matching colours. Start and span are
// fractions applied to every contour on its own, while the gradient runs once over the length of
// all contours together.
std::vector<StrokeRun> gradientRuns(const canvas::Path& untrimmed, const core::SceneShape& shape, double start,
                                    double span, const core::SceneCopy* copy) {
    std::vector<StrokeRun> runs;
    const std::vector<canvas::ContourMeasure> contours = canvas::measureContours(untrimmed);
    double total = 0;
    for (const canvas::ContourMeasure& c : contours) total += c.length();
    if (!(total > 0)) return runs;
    // An outline 600 long is sampled every 1.5 units, one 3072 long every 3.
    const double step = std::max(total / kMaxSamples, kMinStep);
    double before = 0;
    for (const canvas::ContourMeasure& c : contours) {
        const double l = c.length();
        std::vector<std::pair<double, double>> spans;
        if (span >= 1) {
            spans.push_back({0, l});
        } else {
            // A range past the end wraps into a second run. For a length of 100, start 0.8 and
            // span 0.5 give 80 to 100 and 0 to 30.
            spans.push_back({start * l, std::min(start + span, 1.0) * l});
            if (start + span > 1) spans.push_back({0, (start + span - 1) * l});
        }
        for (const auto& [s, e] : spans) {
            const int n = std::max(int(std::ceil((e - s) / step)), 1);
            StrokeRun run;
            for (int i = 0; i <= n; ++i) {
                // Both ends are included, so the ribbon reaches exactly to the ends of the range.
                const double d = s + (e - s) * i / n;
                const auto pt = c.posTan(d);
                if (!pt) continue;
                run.points.push_back(pt->position);
                // The colour follows the distance along the untrimmed outline, so trimming does
                // not shift the gradient. With contours of 100 and 300, a point 50 into the second
                // is at 150/400 = 0.375.
                run.colors.push_back(quantized(tinted(
                    core::sampleGradient(shape.strokeGradient, (d + before) / total, core::GradientSpace::Rgb), copy)));
            }
            // ribbonMesh reads the first point without checking, so a run is never returned empty.
            if (run.points.size() >= 2) runs.push_back(std::move(run));
        }
        before += l;
    }
    return runs;
}

// Zero means no feathering and also makes gradientStroke overwrite instead of blend. One
// translucent colour is enough, because overlapping triangles would otherwise build up their
// alpha.
double ribbonFeather(const std::vector<StrokeRun>& runs, const canvas::Matrix& m) {
    for (const StrokeRun& run : runs)
        for (const canvas::Color4f& c : run.colors)
            if (c.a < 1) return 0;
    // One device pixel in layer units, taken from the area scale of the matrix: at scale 2 it is
    // 0.5. The lower limit avoids dividing by zero for a collapsed matrix.
    return 1 / std::max(std::sqrt(std::abs(m.m[0] * m.m[4] - m.m[1] * m.m[3])), 0.001);
}

// Joins the samples with quads of half-width w and puts a disc on each sample to close the wedges
// at bends. Later pieces are appended after earlier ones, so they win where the ribbon overlaps
// itself. Here h is the stroke's half-width and step the sample spacing, used only for widening.
canvas::Vertices ribbonMesh(const std::vector<StrokeRun>& runs, double w, double feather, bool widen, double h,
                            double step) {
    canvas::Vertices v;
    MeshBuilder mesh{v};
    // The number of samples that cover about one half-width, so the turn is measured over the size
    // of a corner and not between neighbouring samples.
    const int k = std::max(int(std::ceil(h / step)), 1);
    const int firstWidened = int(std::ceil(h / step));
    for (const StrokeRun& run : runs) {
        const std::vector<canvas::Point>& p = run.points;
        const std::vector<canvas::Color4f>& c = run.colors;
        const int n = int(p.size()) - 1;
        mesh.disc(p[0], w, feather, c[0]);
        for (int i = 1; i <= n; ++i) {
            // Coinciding samples have no direction and get no quad; their discs still cover the
            // spot.
            if (const auto dir = unit(p[i] - p[i - 1])) {
                const canvas::Point normal{-dir->y, dir->x};
                const canvas::Point o = normal * w;
                mesh.quad(p[i - 1] + o, c[i - 1], p[i] + o, c[i], p[i] - o, c[i], p[i - 1] - o, c[i - 1]);
                if (feather > 0) {
                    const canvas::Point of = normal * (w + feather);
                    const canvas::Color4f c0{c[i - 1].r, c[i - 1].g, c[i - 1].b, 0};
                    const canvas::Color4f c1{c[i].r, c[i].g, c[i].b, 0};
                    mesh.quad(p[i - 1] + o, c[i - 1], p[i] + o, c[i], p[i] + of, c1, p[i - 1] + of, c0);
                    mesh.quad(p[i - 1] - o, c[i - 1], p[i] - o, c[i], p[i] - of, c1, p[i - 1] - of, c0);
                }
            }
            double radius = w;
            // Keeps i - k and i + k inside the run, so samples near its ends keep the plain
            // radius.
            if (widen && i >= firstWidened && i + k < n + 1) {
                const auto d1 = unit(p[i] - p[i - k]);
                const auto d2 = unit(p[i + k] - p[i]);
                if (d1 && d2) {
                    // The cosine of half the turning angle. A right-angle turn has a dot product
                    // of 0 and gives about 0.707.
                    const double cosine =
                        std::sqrt(std::max((std::clamp(canvas::dot(*d1, *d2), -1.0, 1.0) + 1) / 2, 0.0));
                    // A mitre tip lies h / cosine from the corner. For h = 10 and a 120 degree
                    // turn the cosine is 0.5, so the radius is at least 21. At 0.25 or below,
                    // where the tip would be four half-widths away or more, h is used instead.
                    radius = std::max(w, (cosine > 0.25 ? h / cosine : h) + 1);
                }
            }
            mesh.disc(p[i], radius, feather, c[i]);
        }
    }
    return v;
}

namespace {

// Nests two layers: the outer holds the stroke's shape in white, the inner holds the colours and
// is cut to that shape on restore. The caller's alpha and blend act only when the outer layer is
// put down.
void gradientStroke(canvas::Canvas& canvas, const canvas::Path& drawn, const canvas::Path& untrimmed,
                    const core::SceneShape& shape, double start, double span, const canvas::Paint& stroke, double alpha,
                    const canvas::Paint* blend, const core::SceneCopy* copy) {
    const double h = shape.strokeWidth / 2;
    const double wide = 0.75 * shape.strokeWidth + 1.5 * shape.softEdge + 1;
    // The layer bounds must hold mitre tips up to 4h, the wide ribbon and the blur. A sharp stroke
    // of width 20 gets max(40, 16) + 4 = 44.
    const double margin = std::max(4 * h, wide) + 3 * shape.softEdge + 4;
    const canvas::Rect room = untrimmed.bounds().outset(margin);

    canvas::Paint outer;
    outer.color.a = float(alpha);
    if (blend) {
        outer.blender = blend->blender;
        outer.pixelBlender = blend->pixelBlender;
    }
    const int restoreTo = canvas.saveLayer(&room, &outer);

    // Width, caps, dashes and blur stay from the stroke. Opaque white makes the layer's alpha pure
    // coverage, so the shared alpha is not applied a second time.
    canvas::Paint coverage = stroke;
    coverage.color = {1, 1, 1, 1};
    coverage.blender = {};
    coverage.pixelBlender = nullptr;
    drawPathInPlane(canvas, drawn, coverage);

    canvas::Paint colourLayer;
    // Source-in multiplies the colours by the coverage beneath. Without any runs the inner layer
    // stays empty, so the stroke disappears instead of showing white.
    colourLayer.blender = canvas::modeBlender(canvas::BlendMode::SrcIn);
    canvas.saveLayer(&room, &colourLayer);
    const std::vector<StrokeRun> runs = gradientRuns(untrimmed, shape, start, span, copy);
    if (!runs.empty()) {
        // Must match the spacing used in gradientRuns, since ribbonMesh turns h into a sample
        // count with it.
        const double step = std::max(canvas::totalLength(untrimmed) / kMaxSamples, kMinStep);
        const double feather = ribbonFeather(runs, canvas.totalMatrix());
        canvas::Paint ribbon;
        // A feathered edge needs blending to fade over what is already drawn. Without a feather
        // the triangles overwrite, so translucent overlaps do not get denser.
        ribbon.blender = canvas::modeBlender(feather > 0 ? canvas::BlendMode::SrcOver : canvas::BlendMode::Src);
        const canvas::Vertices exact = ribbonMesh(runs, h, feather, false, h, step);
        if (!exact.positions.empty()) canvas.drawVertices(exact, ribbon);
        // Under the exact ribbon: the parts of the coverage it leaves empty.
        const canvas::Vertices widened = ribbonMesh(runs, wide, 0, true, h, step);
        if (!widened.positions.empty()) {
            canvas::Paint under;
            under.blender = canvas::modeBlender(canvas::BlendMode::DstOver);
            // The wide ribbon gets its own layer so that its triangles can overwrite each other
            // first; the finished ribbon then goes beneath the exact one as a whole.
            canvas.saveLayer(&room, &under);
            ribbon.blender = canvas::modeBlender(canvas::BlendMode::Src);
            canvas.drawVertices(widened, ribbon);
            canvas.restore();
        }
    }
    // Closes the colour layer and then the outer one, in that order, since the count was taken
    // before both.
    canvas.restoreToCount(restoreTo);
}

}  // namespace

// Draws the fill first and the stroke over it. The gradient start and span describe which part of
// the untrimmed outline is drawn; without an untrimmed path the drawn one serves for the gradient
// too.
void fillAndStroke(canvas::Canvas& canvas, const canvas::Path& drawn, const core::SceneShape& shape,
                   const canvas::Path* untrimmed, double gradientStart, double gradientSpan, const canvas::Paint& paint,
                   const core::SceneCopy* copy) {
    const bool stroked = shape.stroke && shape.strokeWidth > 0;
    // Faded with both parts, the stroke must not show the fill through it.
    const bool grouped = paint.color.a < 1 && shape.fill && stroked;
    int group = -1;
    if (grouped) group = saveGroup(canvas, paint);
    // Inside a group the parts are drawn at full strength, because the group fades them together.
    // At alpha 0.5 the stroke then hides the fill fully before both are halved.
    const double alpha = grouped ? 1.0 : paint.color.a;
    canvas::Paint base;
    if (!grouped) {
        base.blender = paint.blender;
        base.pixelBlender = paint.pixelBlender;
    }
    base.antiAlias = true;
    if (shape.fill) {
        canvas::Paint fill = base;
        const canvas::Color4f c = colorOf(tinted(shape.fillColor, copy));
        fill.color = {c.r, c.g, c.b, float(c.a * alpha)};
        fill.style = canvas::PaintStyle::Fill;
        softEdge(fill, shape);
        drawPathInPlane(canvas, drawn, fill);
    }
    if (stroked) {
        canvas::Paint stroke = base;
        stroke.style = canvas::PaintStyle::Stroke;
        stroke.stroke.width = shape.strokeWidth;
        strokeStyle(stroke, shape);
        softEdge(stroke, shape);
        if (shape.strokeGradient.empty()) {
            const canvas::Color4f c = colorOf(tinted(shape.strokeColor, copy));
            stroke.color = {c.r, c.g, c.b, float(c.a * alpha)};
            drawPathInPlane(canvas, drawn, stroke);
        } else {
            // In a group the blend is passed as null, since the group layer already carries it.
            gradientStroke(canvas, drawn, untrimmed ? *untrimmed : drawn, shape, gradientStart, gradientSpan, stroke,
                           alpha, grouped ? nullptr : &paint, copy);
        }
    }
    if (grouped) canvas.restoreToCount(group);
}

// Trims the outline if needed and passes on the full one as well, so gradient colours stay in
// place while the trim moves. An empty result draws nothing, not even the fill.
void drawShape(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint,
               const core::SceneCopy* copy) {
    const core::SceneShape& s = layer.shape;
    const canvas::Path outline = shapePath(layer);
    const bool trimmed = s.trimStart > 0 || s.trimEnd < 1 || s.trimOffset != 0;
    if (!trimmed) {
        if (!outline.isEmpty()) fillAndStroke(canvas, outline, s, &outline, 0, 1, paint, copy);
        return;
    }
    const canvas::Path drawn = trimPath(outline, s.trimStart, s.trimEnd, s.trimOffset);
    if (drawn.isEmpty()) return;
    // The trim ends may come in either order, so the smaller is the start. Trim 0.2 to 0.7 with
    // offset 0.9 starts at frac(1.1) = 0.1 and spans 0.5, and the span is capped at one full turn.
    fillAndStroke(canvas, drawn, s, &outline, frac(std::min(s.trimStart, s.trimEnd) + s.trimOffset),
                  std::min(std::abs(s.trimEnd - s.trimStart), 1.0), paint, copy);
}

}  // namespace oxle::render
