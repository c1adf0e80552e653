// The sources of layers: the picture a layer contributes before its effects,
// matte and blend mode, once per Duplicate copy. Solids are drawn here,
// shapes by shape_source.cpp, text by text_source.cpp, nested compositions
// through renders of their own; the other kinds draw nothing yet.
#include <algorithm>
#include <cmath>

#include "core/eval/text_hooks.h"
#include "gpu/textures.h"
#include "render/compositing.h"
#include "render/renderer.h"
#include "render/rigging.h"
#include "render/shape_source.h"
#include "render/text_source.h"

namespace oxle::render {

namespace {

// Nested compositions deeper than this are not drawn.
constexpr int kMaxNestDepth = 7;
// Nested renders are never coarser than this many pixels per unit...
constexpr double kMinNestedScale = 1.0 / 16;
// ... nor wider or taller than this many pixels.
constexpr double kMaxNestedSide = 4096;
// How close the canvas's scale must come to the render's, relatively, for
// the render to be placed without resampling.
constexpr double kSameScale = 1e-4;
constexpr double kSizeSlack = 1e-6;
// Rig coverages are sampled on a grid of this many cells a side, over the
// layer grown by a margin.
constexpr int kRigGrid = 256;
constexpr double kRigMargin = 2;

// The layer this thread is drawing through a bending canvas, so that the
// nested draw does not bend it again.
thread_local const core::SceneLayer* bendingLayer = nullptr;

// Solids and shapes take a copy's tint into their colours while drawing.
bool recolouredWhileDrawn(core::SceneKind kind) {
    return kind == core::SceneKind::solid || kind == core::SceneKind::rectangle || kind == core::SceneKind::ellipse ||
           kind == core::SceneKind::path;
}

std::pair<double, double> sourceOverhang(const core::SceneLayer& layer) {
    const core::SceneShape& s = layer.shape;
    switch (layer.kind) {
        case core::SceneKind::rectangle:
        case core::SceneKind::ellipse:
        case core::SceneKind::path: {
            // Mitres of a path's corners reach further than a box's.
            const double perWidth = layer.kind == core::SceneKind::path ? 2 : 0.75;
            const double extent = s.stroke ? s.strokeWidth * perWidth + 1 : 1;
            return {1.5 * s.softEdge + extent, extent};
        }
        case core::SceneKind::text:
            return {0.25 * core::largestTextSize(layer.text->style) + core::largestBaselineShift(layer.text->style) +
                        layer.text->reach,
                    layer.text->reach};
        default: return {0.0, 1.5};
    }
}

}  // namespace

std::pair<double, double> baseOverhang(const core::SceneLayer& layer) {
    std::pair<double, double> o = sourceOverhang(layer);
    if (!layer.rig.pins.empty()) o.first += rigging::reach(layer);
    return o;
}

void Renderer::drawSource(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint,
                          double scale) {
    if (layer.copies.empty()) {
        drawSourceOnce(canvas, layer, paint, scale, nullptr);
        return;
    }
    // Copies under a fade or a blend mode are blended as one picture.
    const bool grouped = paint.color.a < 1 || paint.blender != canvas::Blender{} || paint.pixelBlender;
    int group = -1;
    if (grouped) group = saveGroup(canvas, paint);
    for (const core::SceneCopy& copy : layer.copies) {
        if (copy.opacity <= 0) continue;
        const core::SceneLayer& drawn = copy.source ? *copy.source : layer;
        const double alpha = std::min(copy.opacity, 1.0) * (grouped ? 1.0 : paint.color.a);
        const auto& m = copy.place.m;
        const double copyScale = scale * std::sqrt(std::abs(m[0] * m[4] - m[1] * m[3]));
        canvas::Paint fresh;
        fresh.color.a = float(alpha);
        canvas.save();
        canvas.concat(matrixOf(copy.place));
        if (copy.tinted && recolouredWhileDrawn(drawn.kind)) {
            drawSourceOnce(canvas, drawn, fresh, copyScale, &copy);
        } else if (copy.tinted) {
            const canvas::Color4f tint = colorOf({copy.tint.r, copy.tint.g, copy.tint.b, 1});
            fresh.colorFilter =
                canvas::modeFilter(tint, copy.blend == 1 ? canvas::BlendMode::Modulate : canvas::BlendMode::SrcIn);
            const bool unbounded = drawn.kind == core::SceneKind::footage || drawn.kind == core::SceneKind::precomp;
            const double r = baseOverhang(drawn).first + 2;
            const canvas::Rect bounds{drawn.origin.x - r, drawn.origin.y - r, drawn.origin.x + drawn.size.x + r,
                                      drawn.origin.y + drawn.size.y + r};
            canvas.saveLayer(unbounded ? nullptr : &bounds, &fresh);
            drawSourceOnce(canvas, drawn, canvas::Paint{}, copyScale, nullptr);
            canvas.restore();
        } else {
            drawSourceOnce(canvas, drawn, fresh, copyScale, nullptr);
        }
        canvas.restore();
    }
    if (grouped) canvas.restoreToCount(group);
}

void Renderer::drawSourceOnce(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint,
                              double scale, const core::SceneCopy* copy) {
    if (!layer.rig.pins.empty() && bendingLayer != &layer) {
        if (const std::shared_ptr<const rigging::State> state = rigState(layer)) {
            if (const std::unique_ptr<canvas::Canvas> bent = rigging::bendingCanvas(canvas, *state, scale)) {
                const core::SceneLayer* previous = bendingLayer;
                bendingLayer = &layer;
                drawSourceOnce(*bent, layer, paint, scale, copy);
                bendingLayer = previous;
                return;
            }
        }
    }
    switch (layer.kind) {
        case core::SceneKind::solid: {
            canvas::Paint p = paint;
            const canvas::Color4f c = colorOf(tinted(layer.solidColor, copy));
            p.color = {c.r, c.g, c.b, c.a * paint.color.a};
            p.antiAlias = true;
            p.style = canvas::PaintStyle::Fill;
            canvas.drawRect(
                {layer.origin.x, layer.origin.y, layer.origin.x + layer.size.x, layer.origin.y + layer.size.y}, p);
            break;
        }
        case core::SceneKind::rectangle:
        case core::SceneKind::ellipse:
        case core::SceneKind::path: drawShape(canvas, layer, paint, copy); break;
        case core::SceneKind::precomp: drawPrecomp(canvas, layer, paint, scale); break;
        case core::SceneKind::text: drawText(canvas, layer, paint); break;
        case core::SceneKind::footage: drawFootage(canvas, layer, paint); break;
        default: break;
    }
}

std::shared_ptr<const rigging::State> Renderer::rigState(const core::SceneLayer& layer) {
    if (layer.rig.pins.empty()) return nullptr;
    const canvas::Rect box = canvas::Rect::fromXYWH(layer.origin.x, layer.origin.y, layer.size.x, layer.size.y);
    core::rig::Coverage coverage;
    switch (layer.kind) {
        case core::SceneKind::rectangle:
        case core::SceneKind::ellipse:
        case core::SceneKind::path: {
            const canvas::Path outline = shapePath(layer);
            const canvas::Rect b = outline.bounds();
            const canvas::Rect room{std::min(b.left, box.left), std::min(b.top, box.top), std::max(b.right, box.right),
                                    std::max(b.bottom, box.bottom)};
            coverage = rigging::coverageOf(outline, room.outset(kRigMargin), kRigGrid);
            break;
        }
        default: break;
    }
    if (coverage.count <= 0) coverage = rigging::coverageOfBox(box);
    return rigging::solve(coverage, layer.rig, layer);
}

void Renderer::drawPrecomp(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint,
                           double scale) {
    if (!layer.precomp || nestDepth_ > kMaxNestDepth) return;
    const core::SceneFrame& frame = *layer.precomp;
    const double side = std::max({double(frame.width), double(frame.height), 1.0});
    const double s = scale < kMinNestedScale ? kMinNestedScale : std::min(scale, kMaxNestedSide / side);
    const canvas::Matrix m = canvas.totalMatrix();
    const auto near = [&](double v) { return std::abs(v - s) < s * kSameScale; };
    canvas.save();
    if (m.isScaleTranslate() && near(m.m[0]) && near(m.m[4])) {
        // Shown at the render's own scale: placed at a whole pixel with the
        // sub-pixel rest drawn into the render, so nothing is resampled.
        const double tx = m.m[2], ty = m.m[5];
        const canvas::Image image = renderPrecomp(frame, s, {tx - std::floor(tx), ty - std::floor(ty)});
        if (image) {
            canvas.setMatrix(canvas::Matrix::translate(std::floor(tx), std::floor(ty)));
            canvas.drawImage(image, 0, 0, {canvas::FilterMode::Nearest}, &paint);
        }
    } else if (const canvas::Image image = renderPrecomp(frame, s, {0, 0})) {
        canvas.scale(1 / s, 1 / s);
        canvas.drawImage(image, 0, 0, {canvas::FilterMode::Linear, canvas::MipmapMode::None}, &paint);
    }
    canvas.restore();
}

canvas::Image Renderer::renderPrecomp(const core::SceneFrame& frame, double scale, core::Vec2 offset) {
    const int room = offset.x != 0 || offset.y != 0 ? 1 : 0;
    // The raster scale comes from measured steps; a rounding error must not
    // add a pixel.
    const int w = std::max(saturateToInt(std::ceil(frame.width * scale - kSizeSlack)) + room, 1);
    const int h = std::max(saturateToInt(std::ceil(frame.height * scale - kSizeSlack)) + room, 1);
    const std::shared_ptr<gpu::PaintSurface> surface = nestedSurface(w, h);
    if (!surface) return {};
    View view;
    view.width = w;
    view.height = h;
    view.transform = {scale, 0, 0, scale, offset.x, offset.y};
    view.resolution = currentView_.resolution;
    view.drawBackground = false;
    view.interactive = currentView_.interactive;
    view.useProxies = currentView_.useProxies;
    ++nestDepth_;
    drawFrame(*surface, frame, view);
    --nestDepth_;
    return canvas::imageOf(gpu::wrapAsImage(context_, surface->texture));
}

}  // namespace oxle::render
