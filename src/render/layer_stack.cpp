// The order of drawing inside a frame: the layer stack split at transformed
// adjustment layers, ranges that apply the other adjustment layers in place
// and hand runs of 3D layers on as one picture, the adjustment pass itself,
// nested compositions drawn straight into their parent and the reach of a
// layer beyond its rectangle.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "effects/toolkit.h"
#include "gpu/textures.h"
#include "render/compositing.h"
#include "render/renderer.h"

namespace oxle::render {

namespace {

using core::SceneKind;

// Tolerances of untransformed(): this one for the four scale and rotation entries, the next for
// where the layer's corner lands, in composition units.
constexpr double kUntransformedLinear = 1e-9;
constexpr double kUntransformedOffset = 1e-6;
constexpr double kStackTinyDeterminant = 1e-12;
constexpr double kMinAdjustmentScale = 0.001;
constexpr double kMaxAdjustmentScale = 64;
constexpr double kMaxAdjustmentSide = 8192;
constexpr int kMaxCollapsedDepth = 7;
constexpr double kReachMargin = 2;
constexpr double kMax3DSide = 4096;
constexpr double kMin3DScale = 0.02;
constexpr double kPixelAligned = 1e-9;
// The value of frame.renderer.engine for which flushRun draws a 3D run straight onto the canvas
// with drawFlat3D instead of asking engine3d_ for a picture.
constexpr std::int32_t kFlatEngine = 2;

// The square root of the area factor, so a view that stretches by 2 across and 0.5 down counts as
// scale 1. Rotation does not change it.
double viewScaleOf(const View& view) {
    const auto& t = view.transform;
    return std::sqrt(std::abs(t[0] * t[3] - t[1] * t[2]));
}

// A matrix that flattens the plane has no usable inverse, and a uniform scale under 1e-6 already
// falls below the limit. The identity keeps the mappings that follow finite.
canvas::Matrix inverseOrIdentity(const canvas::Matrix& m) {
    if (std::abs(m.determinant()) < kStackTinyDeterminant) return {};
    return canvas::invert(m).value_or(canvas::Matrix{});
}

// The layer's drawing matrix without its projective row.
canvas::Matrix affinePart(const core::SceneLayer& layer) {
    const auto& m = layer.matrix.m;
    return canvas::Matrix::affine(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// An adjustment layer whose content space is the composition itself.
bool untransformed(const core::SceneLayer& layer, const core::SceneFrame& frame) {
    const auto& m = layer.matrix.m;
    if (std::abs(m[0] - 1) > kUntransformedLinear || std::abs(m[1]) > kUntransformedLinear ||
        std::abs(m[3]) > kUntransformedLinear || std::abs(m[4] - 1) > kUntransformedLinear)
        return false;
    // Layer content is centred on its origin, so its top left corner is (-W/2, -H/2), and that
    // corner must land on (0, 0). With the linear part near identity in a 1920 by 1080 frame, m[2]
    // has to be 960 and m[5] 540.
    const double x = -frame.width / 2.0, y = -frame.height / 2.0;
    return std::abs(m[0] * x + m[1] * y + m[2]) <= kUntransformedOffset &&
           std::abs(m[3] * x + m[4] * y + m[5]) <= kUntransformedOffset;
}

// Maps a composition-sized rectangle (0, 0, W, H) onto the adjustment
// layer's place in target pixels.
canvas::Matrix alignedMatrix(const core::SceneLayer& layer, const core::SceneFrame& frame, const View& view) {
    // Read from right to left: centre the rectangle on the layer's origin, place it with the
    // layer, then apply the view.
    return matrixOf(view.transform) * affinePart(layer) *
           canvas::Matrix::translate(-frame.width / 2.0, -frame.height / 2.0);
}

canvas::Image imageOfSurface(gpu::Context& context, const gpu::PaintSurface& surface) {
    return canvas::imageOf(gpu::wrapAsImage(context, surface.texture));
}

// The picture's pixels from (left, top) on into the whole of the target,
// replacing what was there. Work pictures are copied row by row; others are
// drawn with the Source mode, which gives the same pixels.
void copyInto(const canvas::Pixmap& target, const canvas::Image& image, int left, int top) {
    const canvas::ImageView& v = image.base;
    const bool plain = v.format == canvas::PixelFormat::RGBA32F && v.alpha == canvas::AlphaType::Premultiplied &&
                       v.transfer == canvas::Transfer::Linear;
    // The row copy does no clipping, so it is taken only when the whole target lies inside the
    // picture. A target 100 wide read from left 70 needs a picture at least 170 wide.
    if (plain && left >= 0 && top >= 0 && left + target.width <= v.width && top + target.height <= v.height) {
        const std::size_t rowBytes = std::size_t(target.width) * sizeof(canvas::Float4);
        for (int y = 0; y < target.height; ++y)
            std::memcpy(target.row(y), v.row(top + y) + std::size_t(left) * sizeof(canvas::Float4), rowBytes);
        return;
    }
    canvas::Canvas canvas(target);
    canvas::Paint source;
    source.blender = canvas::modeBlender(canvas::BlendMode::Src);
    source.antiAlias = false;
    canvas.drawImage(image, -left, -top, {canvas::FilterMode::Nearest}, &source);
}

}  // namespace

// Draws the lowest n layers. The topmost transformed adjustment layer, at index k, splits them:
// the layers below it are drawn by recursion, the layer is applied, and those above it go to
// drawRange. Each recursion gets a smaller n, so it ends.
void Renderer::drawStack(const gpu::PaintSurface& surface, const core::SceneFrame& frame, int n, const View& view) {
    n = std::clamp(n, 0, int(frame.layers.size()));
    int k = n - 1;
    while (k >= 0 && !(frame.layers[std::size_t(k)].adjustment && !untransformed(frame.layers[std::size_t(k)], frame)))
        --k;
    if (k < 0) {
        drawRange(surface, frame, 0, n, view);
        return;
    }
    const core::SceneLayer& layer = frame.layers[std::size_t(k)];
    const double opacity = layer.opacity;
    if (!(opacity > 0)) {
        drawRange(surface, frame, 0, n, view);
        return;
    }
    const canvas::Pixmap target = canvas::pixmapOf(surface);
    if (!target) return;
    // The layers below go on the surface unadjusted at every opacity: where
    // the layer does not reach they must show unchanged.
    drawStack(surface, frame, k, view);

    const canvas::Matrix aligned = alignedMatrix(layer, frame, view);
    const auto& a = aligned.m;
    // The longer of the two transformed axes, so the adjusted picture has enough pixels in the
    // direction stretched most. A layer scaled 200% across and 50% down under a view of scale 1
    // gives 2.
    const double scale =
        std::clamp(std::max(std::hypot(a[0], a[3]), std::hypot(a[1], a[4])), kMinAdjustmentScale, kMaxAdjustmentScale);
    double padding = 0;
    for (const core::SceneEffect& e : layer.effects)
        if (const effects::Effect* effect = registry_->find(e.effect))
            padding += std::max(0, effect->padding(e, scale));
    // Effects report padding in pixels at the given scale, while the rectangles below are in
    // composition units: 30 pixels at scale 2 become 15 units.
    const double pad = padding / scale;
    const double w = frame.width, h = frame.height;
    const canvas::Rect grown{-pad, -pad, w + pad, h + pad};

    const canvas::Matrix toAligned = inverseOrIdentity(aligned);
    // The part of the layer's space that the target can show. It is grown by the padding because
    // effects near the visible edge read from, and spread out of, pixels just beyond it.
    const canvas::Rect seen = toAligned.mapRect({0, 0, double(target.width), double(target.height)}).outset(pad);
    canvas::Rect area = canvas::intersect(seen, grown);
    if (area.isEmpty() || !area.isFinite()) area = {};
    // Caps the longer side of the work picture at kMaxAdjustmentSide pixels. An area 10000 units
    // wide at scale 2 is drawn at 0.8192 and enlarged when it is placed. The 1.0 keeps an empty
    // area from dividing by zero.
    const double areaScale = std::min(kMaxAdjustmentSide / std::max({area.width(), area.height(), 1.0}), scale);
    const double areaWidth = std::ceil(area.width() * areaScale), areaHeight = std::ceil(area.height() * areaScale);

    // Without its surfaces the layer and everything above it are missing:
    // the frame is not the final picture.
    const std::shared_ptr<gpu::PaintSurface> mixed = nestedSurface(target.width, target.height);
    if (!mixed) {
        frameComplete_ = false;
        return;
    }
    // The mix starts as a copy of what is already on the surface, so wherever the adjusted picture
    // is not drawn, the final mix brings in the same pixels again.
    copyInto(canvas::pixmapOf(*mixed), imageOfSurface(context_, surface), 0, 0);
    canvas::Canvas mixedCanvas(canvas::pixmapOf(*mixed));

    if (areaWidth > 0 && areaHeight > 0) {
        View inner = view;
        inner.width = int(areaWidth);
        inner.height = int(areaHeight);
        // Puts the area's top left corner at pixel (0, 0). With area.left at -15 and areaScale 2
        // the offset is 30, so the composition's left edge falls on pixel 30, with room for the
        // padding before it.
        inner.transform = {areaScale, 0, 0, areaScale, -area.left * areaScale, -area.top * areaScale};
        const std::shared_ptr<gpu::PaintSurface> adjusted = nestedSurface(inner.width, inner.height);
        if (!adjusted) {
            frameComplete_ = false;
            return;
        }
        canvas::Canvas(canvas::pixmapOf(*adjusted)).clear({0, 0, 0, 0});
        // The layers below are drawn a second time, now in the composition's own axes, so that the
        // effects run before the layer's rotation and scale are applied. The picture is opaque to
        // the layer's opacity here: 1 is passed, and the real value is used once, in the last mix.
        drawStack(*adjusted, frame, k, inner);
        applyAdjustment(*adjusted, frame, layer, inner, {}, 1, true);

        // Inside the layer's rectangle the adjusted picture replaces the one
        // below; what its effects spread into the padding goes over it.
        const canvas::Image picture = imageOfSurface(context_, *adjusted);
        const canvas::Matrix fromInner = inverseOrIdentity(matrixOf(inner.transform));
        const canvas::Rect inside{0, 0, w, h};
        canvas::Paint replace;
        replace.blender = canvas::modeBlender(canvas::BlendMode::Src);
        mixedCanvas.save();
        mixedCanvas.concat(aligned);
        // The clip is set while the matrix still works in composition units. Only then does
        // fromInner turn the picture's pixels into those units, so swapping the two would clip the
        // wrong area.
        mixedCanvas.clipRect(inside, canvas::ClipOp::Intersect, true);
        mixedCanvas.concat(fromInner);
        mixedCanvas.drawImage(picture, 0, 0, {canvas::FilterMode::Linear}, &replace);
        mixedCanvas.restore();
        if (pad > 0) {
            canvas::Paint over;
            over.blender = canvas::gammaBlend(0);
            mixedCanvas.save();
            mixedCanvas.concat(aligned);
            mixedCanvas.clipRect(grown, canvas::ClipOp::Intersect, true);
            mixedCanvas.clipRect(inside, canvas::ClipOp::Difference, true);
            mixedCanvas.concat(fromInner);
            mixedCanvas.drawImage(picture, 0, 0, {canvas::FilterMode::Linear}, &over);
            mixedCanvas.restore();
        }
    }
    // No effects run in this pass. It blends the finished mix over the untouched layers below by
    // the layer's opacity, inside the composition's rectangle.
    applyAdjustment(surface, frame, layer, view, imageOfSurface(context_, *mixed), opacity, false);
    // The search for k started at the top, so no adjustment layer in this range is transformed and
    // drawRange can apply them in place.
    drawRange(surface, frame, k + 1, n, view);
}

// Consecutive 3D layers collect in run and are rendered together, so they can share one scene. A
// drawn 2D layer or an adjustment layer ends the run; a null does not. For 3D A, null, 3D B, 2D C,
// A and B form one picture and C goes over it.
void Renderer::drawRange(const gpu::PaintSurface& surface, const core::SceneFrame& frame, int first, int last,
                         const View& view) {
    const canvas::Pixmap target = canvas::pixmapOf(surface);
    if (!target) return;
    canvas::Canvas canvas(target);
    canvas.save();
    canvas.setMatrix(matrixOf(view.transform));
    canvas.clipRect({0, 0, double(frame.width), double(frame.height)}, canvas::ClipOp::Intersect, true);
    const double viewScale = viewScaleOf(view);
    std::vector<const core::SceneLayer*> run;
    const int end = std::min(last, int(frame.layers.size()));
    for (int i = std::max(first, 0); i < end; ++i) {
        const core::SceneLayer& layer = frame.layers[std::size_t(i)];
        if (layer.adjustment) {
            // An adjustment reads the pixels on the surface, so the waiting 3D layers must be
            // there first.
            flushRun(surface, canvas, run, frame, view, viewScale);
            applyAdjustment(surface, frame, layer, view, {}, layer.opacity, true);
        } else if (layer.threeD) {
            if (layer.kind != SceneKind::null) run.push_back(&layer);
        } else if (layer.kind != SceneKind::null) {
            flushRun(surface, canvas, run, frame, view, viewScale);
            drawComposited(canvas, layer, view, 0);
        }
    }
    // A run that reaches the end of the range has no later layer to flush it.
    flushRun(surface, canvas, run, frame, view, viewScale);
    canvas.restore();
}

void Renderer::flushRun(const gpu::PaintSurface& surface, canvas::Canvas& canvas,
                        std::vector<const core::SceneLayer*>& run, const core::SceneFrame& frame, const View& view,
                        double viewScale) {
    if (run.empty()) return;
    if (frame.renderer.engine == kFlatEngine) {
        drawFlat3D(canvas, run, frame, view);
        run.clear();
        return;
    }
    const double w = frame.width, h = frame.height;
    // Keeps the longer side within 4096 pixels: a 1920 by 1080 frame may be rendered at up to
    // about 2.13 pixels per unit.
    const double largest = kMax3DSide / std::max({w, h, 1.0});
    // The negated comparison also sends a scale that is not a number to the minimum.
    const double shown = !(viewScale >= kMin3DScale) ? kMin3DScale : std::min(viewScale, largest);
    const int displayWidth = std::max(int(std::lround(shown * w)), 1);
    const int displayHeight = std::max(int(std::lround(shown * h)), 1);
    int renderWidth = displayWidth, renderHeight = displayHeight;
    // The space view shows the scene through the viewer's own camera, at the
    // size it is shown; otherwise the raster resolution may ask for more.
    if (!frame.spaceView) {
        // With a view scale of 0.5 and a resolution of 1, a 1920 by 1080 frame is shown at 960 by
        // 540 but rendered at 1920 by 1080. The render size is never below the shown size.
        const double wanted = std::max(shown, view.resolution);
        const double detail = wanted < kMin3DScale ? kMin3DScale : std::min(wanted, largest);
        renderWidth = std::max(displayWidth, int(std::lround(detail * w)));
        renderHeight = std::max(displayHeight, int(std::lround(detail * h)));
    }
    // The first layer's index comes from pointer subtraction, so run must hold pointers into
    // frame.layers and must not be cleared before this.
    const Engine3D::Callbacks callbacks =
        runCallbacks(surface, frame, int(run.front() - frame.layers.data()), view, renderWidth, renderHeight);
    const canvas::Image image = engine3d_->render(run, frame, renderWidth, renderHeight, view.interactive, callbacks,
                                                  displayWidth, displayHeight);
    // The engine may still be refining its picture, so the frame is not reported as complete.
    if (engine3d_->progressive()) frameComplete_ = false;
    run.clear();
    if (!image) return;
    canvas::Paint paint;
    paint.blender = canvas::gammaBlend(0);
    const auto& t = view.transform;
    // Without rotation or skew, and with the size matching to within a pixel, the picture is
    // placed pixel for pixel. Its position is rounded to a whole pixel, a shift of at most half a
    // pixel, so nothing is resampled. Otherwise it is stretched over the composition's rectangle
    // through the canvas's view matrix.
    if (std::abs(t[1]) < kPixelAligned && std::abs(t[2]) < kPixelAligned && std::abs(t[0] * w - displayWidth) < 1 &&
        std::abs(t[3] * h - displayHeight) < 1) {
        canvas.save();
        canvas.setMatrix({});
        canvas.drawImage(image, double(std::lround(t[4])), double(std::lround(t[5])), {canvas::FilterMode::Nearest},
                         &paint);
        canvas.restore();
    } else {
        canvas.drawImageRect(image, {0, 0, w, h}, {canvas::FilterMode::Linear, canvas::MipmapMode::None}, &paint);
    }
}

// Copies the source into a work texture, runs the effects there, then mixes the result into the
// surface by opacity. An empty image means the surface is its own source; a given image must share
// the surface's pixel grid, since the same region offsets are used for both.
void Renderer::applyAdjustment(const gpu::PaintSurface& surface, const core::SceneFrame& frame,
                               const core::SceneLayer& layer, const View& view, const canvas::Image& image,
                               double opacity, bool effects) {
    const double viewScale = viewScaleOf(view);
    std::vector<std::pair<effects::Effect*, const core::SceneEffect*>> listed;
    double padding = 0;
    if (effects) {
        for (const core::SceneEffect& e : layer.effects) {
            effects::Effect* effect = registry_->find(e.effect);
            if (!effect) continue;
            listed.emplace_back(effect, &e);
            padding += std::max(0, effect->padding(e, viewScale));
        }
    }
    if (!(opacity > 0)) return;
    // With neither effects nor another picture, the surface would only be mixed with itself.
    if (listed.empty() && !image) return;
    const canvas::Pixmap target = canvas::pixmapOf(surface);
    if (!target) return;

    const double w = frame.width, h = frame.height;
    canvas::Path outline;
    outline.addRect({0, 0, w, h});
    const canvas::Path shown = canvas::transformed(outline, matrixOf(view.transform));
    const canvas::Rect bounds = shown.bounds();
    const canvas::IRect whole{0, 0, target.width, target.height};
    const canvas::IRect covered =
        canvas::intersect({saturateToInt(std::floor(bounds.left)), saturateToInt(std::floor(bounds.top)),
                           saturateToInt(std::ceil(bounds.right)), saturateToInt(std::ceil(bounds.bottom))},
                          whole);
    if (covered.isEmpty()) return;
    // Effects need the pixels around the composition's edge, so the region grows by their summed
    // padding, up to the target's borders. With covered.left at 100 and a padding of 30 it starts
    // at 70. The clip before the final draw keeps this margin out of the result.
    const canvas::IRect region =
        canvas::intersect({saturateToInt(covered.left - padding), saturateToInt(covered.top - padding),
                           saturateToInt(covered.right + padding), saturateToInt(covered.bottom + padding)},
                          whole);
    if (region.isEmpty()) return;

    const canvas::Image source = image ? image : imageOfSurface(context_, surface);
    gpu::Texture a = acquireWork(region.width(), region.height());
    gpu::Texture result = acquireWork(region.width(), region.height());
    if (!a || !result) {
        frameComplete_ = false;
        return;
    }
    copyInto(canvas::pixmapOf(a), source, region.left, region.top);

    const canvas::Matrix toRegion = canvas::Matrix::translate(-region.left, -region.top) * matrixOf(view.transform);
    for (const auto& [effect, sceneEffect] : listed) {
        core::SceneEffect withContext;
        const core::SceneEffect* scene = sceneEffect;
        if (effect->wantsContentRect()) {
            // The composition is the content: its centre is the origin of
            // the content space, as on the adjustment layer itself.
            const auto& t = view.transform;
            // The composition's centre in region pixels. For a width of 1920, a view scale of 0.5
            // without rotation, an offset of 10 and region.left at 0, it is 0.5 * 960 + 10 = 490.
            const double e = t[0] * w / 2 + t[2] * h / 2 + t[4] - region.left;
            const double f = t[1] * w / 2 + t[3] * h / 2 + t[5] - region.top;
            withContext = *sceneEffect;
            effects::RenderContext context;
            context.layerToTexture = {t[0], t[1], t[2], t[3], e, f};
            context.centerTexel = {e, f};
            context.layerRect = {-w / 2, -h / 2, w, h};
            context.pictureLayer = true;
            effects::setRenderContext(withContext, context);
            withContext.renderFlags[1] = true;
            scene = &withContext;
        }
        const effects::InputMap inputs = renderInputs(*scene, toRegion, region.width(), region.height(), view);
        // Effects run in list order. The code relies on the newest picture being in a after each
        // call, because a feeds the next effect and is drawn at the end.
        encodeEffect(*effect, *scene, viewScale, a, result, inputs);
    }

    canvas::Canvas canvas(target);
    canvas.save();
    // The outline is the composition's rectangle under the view; as a
    // rectangle the canvas clips a pixel-aligned one without a mask.
    canvas.setMatrix(matrixOf(view.transform));
    canvas.clipRect({0, 0, w, h}, canvas::ClipOp::Intersect, true);
    // The clip stays as set under the view, while the picture is already in target pixels and must
    // not be transformed again.
    canvas.setMatrix({});
    canvas::Paint mix;
    mix.blender = canvas::gammaMix(float(std::clamp(opacity, 0.0, 1.0)));
    canvas.drawImage(canvas::imageOf(gpu::wrapAsImage(context_, a)), region.left, region.top, {}, &mix);
    canvas.restore();
}

// Tells whether a nested composition's layers can be drawn directly into the parent. Anything that
// needs the nested picture as a whole rules this out: a matte, copies, a rig, a layer style or a
// known effect. An effect the registry does not find does not count.
bool Renderer::collapsible(const core::SceneLayer& layer) const {
    if (layer.kind != SceneKind::precomp || !layer.precomp) return false;
    if (nestDepth_ > kMaxCollapsedDepth || layer.matte || layer.adjustment || layer.threeD) return false;
    if (!layer.copies.empty() || !layer.rig.pins.empty()) return false;
    for (const core::SceneEffect& e : layer.effects)
        if (isLayerStyle(e) || registry_->find(e.effect)) return false;
    // drawCollapsed passes its layers to drawComposited one by one, without the handling of
    // adjustment layers and 3D runs that drawRange has.
    return std::none_of(layer.precomp->layers.begin(), layer.precomp->layers.end(),
                        [](const core::SceneLayer& l) { return l.adjustment || l.threeD; });
}

void Renderer::drawCollapsed(canvas::Canvas& canvas, const core::SceneLayer& layer, const View& view) {
    if (!layer.precomp) return;
    const core::SceneFrame& nested = *layer.precomp;
    View inner = view;
    const canvas::Matrix m = matrixOf(view.transform) * affinePart(layer);
    // The view lists its entries column by column and the matrix row by row, hence the crossed
    // indices. The nested layers then see the parent's view and this layer's placement as one
    // transform.
    inner.transform = {m.m[0], m.m[3], m.m[1], m.m[4], m.m[2], m.m[5]};
    inner.drawBackground = false;
    canvas.save();
    // m already contains the view, so it replaces the canvas's matrix; concatenating it would
    // apply the view twice.
    canvas.setMatrix(m);
    canvas.clipRect({0, 0, double(nested.width), double(nested.height)}, canvas::ClipOp::Intersect, true);
    // The depth counts collapsed levels as well as rendered ones, which bounds compositions nested
    // in each other. It must be lowered again after the loop.
    ++nestDepth_;
    for (const core::SceneLayer& l : nested.layers)
        if (l.kind != SceneKind::null) drawComposited(canvas, l, inner, 0);
    --nestDepth_;
    canvas.restore();
}

double Renderer::layerReach(const core::SceneLayer& layer) const {
    double padding = 0;
    // Padding is asked for at scale 1, which makes it layer units like the overhang. An overhang
    // of 3 with effects of 10 and 5 gives 3 + 15 + 2 = 20.
    for (const core::SceneEffect& e : layer.effects)
        if (const effects::Effect* effect = registry_->find(e.effect)) padding += effect->padding(e, 1.0);
    return overhang(layer) + padding + kReachMargin;
}

}  // namespace oxle::render
