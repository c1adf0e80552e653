// The sources of layers: the picture a layer contributes before its effects,
// matte and blend mode, once per Duplicate copy. Solids are drawn here; the
// other kinds draw nothing yet.
#include <algorithm>
#include <cmath>

#include "render/compositing.h"
#include "render/renderer.h"

namespace oxle::render {

namespace {

canvas::Color4f colorOf(const core::Color& c) { return {float(c.r), float(c.g), float(c.b), float(c.a)}; }

// The copy's tint over a colour: red, green and blue multiplied or replaced,
// alpha kept.
core::Color tinted(core::Color color, const core::SceneCopy* copy) {
    if (!copy || !copy->tinted) return color;
    if (copy->blend == 1) return {color.r * copy->tint.r, color.g * copy->tint.g, color.b * copy->tint.b, color.a};
    return {copy->tint.r, copy->tint.g, copy->tint.b, color.a};
}

// Solids and shapes take a copy's tint into their colours while drawing.
bool recolouredWhileDrawn(core::SceneKind kind) {
    return kind == core::SceneKind::solid || kind == core::SceneKind::rectangle || kind == core::SceneKind::ellipse ||
           kind == core::SceneKind::path;
}

}  // namespace

std::pair<double, double> baseOverhang(const core::SceneLayer& /*layer*/) {
    // A solid never reaches beyond its rectangle.
    return {0.0, 0.0};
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
    if (grouped) {
        canvas::Paint groupPaint;
        groupPaint.color.a = paint.color.a;
        groupPaint.blender = paint.blender;
        groupPaint.pixelBlender = paint.pixelBlender;
        group = canvas.saveLayer(nullptr, &groupPaint);
    }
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
            const canvas::Color4f tint{float(copy.tint.r), float(copy.tint.g), float(copy.tint.b), 1};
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
                              double /*scale*/, const core::SceneCopy* copy) {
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
        default: break;
    }
}

}  // namespace oxle::render
