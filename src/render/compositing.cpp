// One layer into a canvas: its source, its effect chain on pooled work
// textures, its track matte, opacity and blend mode; and the geometry that
// sizes the work (raster scale, padding, overhang) and the text rest map.
#include "render/compositing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>

#include "canvas/color_filter.h"
#include "canvas/pixel_pass.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/scene_hash.h"
#include "effects/toolkit.h"
#include "gpu/textures.h"
#include "render/renderer.h"
#include "render/text_source.h"
#include "render/text/font_library.h"

namespace oxle::render {

namespace {

constexpr double kMinRasterScale = 1.0 / 16;
constexpr double kMaxRasterScale = 8;
constexpr double kMinRefinedScale = 1.0 / 64;
constexpr double kMaxWorkSide = 8192;
constexpr double kRefinedWorkSide = 8000;
constexpr int kMinScreenBudget = 512;
constexpr int kRefinementRounds = 4;
constexpr int kMaxMatteDepth = 3;
constexpr double kScreenStep = 0.001;
constexpr double kTinyDivisor = 1e-12;

using core::SceneKind;

// The projective image of a point, (0, 0) when it lands at w ~ 0.
canvas::Point project(const canvas::Matrix& m, canvas::Point p) {
    const auto h = m.mapHomogeneous(p);
    if (std::abs(h[2]) < kTinyDivisor) return {0, 0};
    return {h[0] / h[2], h[1] / h[2]};
}

// Kinds whose raster scale follows their size on screen.
bool scalesWithScreen(const core::SceneLayer& layer) {
    switch (layer.kind) {
        case SceneKind::solid:
        case SceneKind::precomp:
        case SceneKind::rectangle:
        case SceneKind::ellipse:
        case SceneKind::text:
        case SceneKind::path: return true;
        case SceneKind::footage: return !layer.video && isSvgFile(layer.path);
        default: return false;
    }
}

struct Listed {
    effects::Effect* effect = nullptr;
    const core::SceneEffect* scene = nullptr;
    bool layerStyle = false;
};

int paddingOf(const std::vector<Listed>& listed, double scale) {
    int sum = 0;
    for (const Listed& l : listed) sum += std::max(0, l.effect->padding(*l.scene, scale));
    return sum;
}

int marginAt(const core::SceneLayer& layer, const std::vector<Listed>& listed, double scale) {
    return int(std::ceil(scale * overhang(layer))) + paddingOf(listed, scale);
}

canvas::Paint layerPaint(double alpha, const canvas::Blender& blender) {
    canvas::Paint paint;
    paint.color.a = float(alpha);
    paint.blender = blender;
    return paint;
}

canvas::Blender layerBlender(std::int32_t mode) { return canvas::gammaBlend(float(mode)); }

std::optional<canvas::Matrix> invertible(const canvas::Matrix& m) {
    if (std::abs(m.determinant()) < kTinyDivisor) return std::nullopt;
    return canvas::invert(m);
}

core::Affine2 affineOf(const canvas::Matrix& m) { return {m.m[0], m.m[3], m.m[1], m.m[4], m.m[2], m.m[5]}; }

void clearTransparent(canvas::Canvas& canvas) { canvas.clear({0, 0, 0, 0}); }

// A layer whose source is one fill that never overlaps itself (a solid
// without copies, bending or effects): its group would hold exactly that
// fill.
bool drawnInOnePiece(const core::SceneLayer& layer) {
    return layer.kind == SceneKind::solid && layer.copies.empty() && layer.rig.pins.empty() && layer.effects.empty();
}

// Kinds whose drawn source follows only the layer's evaluated content.
bool drawnFromContent(SceneKind kind) {
    switch (kind) {
        case SceneKind::solid:
        case SceneKind::rectangle:
        case SceneKind::ellipse:
        case SceneKind::text:
        case SceneKind::path: return true;
        default: return false;
    }
}

// Kinds whose drawn source follows only what the layer's hash holds: its
// content, the file and frame of its footage, the evaluated layers of its
// nested composition.
bool keptKind(SceneKind kind) {
    switch (kind) {
        case SceneKind::footage:
        case SceneKind::precomp: return true;
        default: return drawnFromContent(kind);
    }
}

// What else a kept picture was drawn for: the view its sources read (the
// raster scale of bitmaps, proxies, waiting for slow results), how deep in
// nested compositions it lies (deeper ones are cut off), and the layer's
// turn that its layer styles are told, NaN when none is told.
struct KeptContext {
    const View& view;
    int nestDepth = 0;
    double turn = std::numeric_limits<double>::quiet_NaN();
};

void leaveOutTime(core::SceneEffect& effect) {
    effect.layerTime = 0;
    effect.frameRate = 0;
    effect.inTime = 0;
    effect.duration = 0;
}

// Whether the effect is told a time that its picture does not follow.
bool toldTimeItIgnores(const core::SceneEffect& e, const effects::Registry& registry) {
    if (e.layerTime == 0 && e.frameRate == 0 && e.inTime == 0 && e.duration == 0) return false;
    if (!e.inputs.empty()) return false;
    const effects::Effect* effect = registry.find(e.effect);
    return effect && effect->followsItsParameters(e);
}

// A nested frame as its picture sees it: the time its layers' effects are
// told is left out where their pictures do not follow it, so a still nested
// composition keys alike at every time. The frame itself when nothing is
// left out.
std::shared_ptr<const core::SceneFrame> stillNested(const std::shared_ptr<const core::SceneFrame>& frame,
                                                    const effects::Registry& registry) {
    if (!frame) return frame;
    std::shared_ptr<core::SceneFrame> still;
    for (std::size_t i = 0; i < frame->layers.size(); ++i) {
        const core::SceneLayer& layer = frame->layers[i];
        std::shared_ptr<const core::SceneFrame> nested = stillNested(layer.precomp, registry);
        const bool timed = std::ranges::any_of(
            layer.effects, [&](const core::SceneEffect& e) { return toldTimeItIgnores(e, registry); });
        if (nested == layer.precomp && !timed) continue;
        if (!still) still = std::make_shared<core::SceneFrame>(*frame);
        core::SceneLayer& copy = still->layers[i];
        copy.precomp = std::move(nested);
        for (core::SceneEffect& e : copy.effects)
            if (toldTimeItIgnores(e, registry)) leaveOutTime(e);
    }
    if (!still) return frame;
    return still;
}

// The key of the layer's picture after its effects at raster scale m, margin
// e and size w x h, of which the window is drawn: its content without what
// only places it (matrix, opacity, blend mode, matte) and without the time
// its effects are told (the layer's own effects all follow only their
// parameters, those of its nested composition where they do).
std::uint64_t keptPictureKey(const core::SceneLayer& layer, double m, int e, int w, int h, const canvas::IRect& window,
                             const KeptContext& context, const effects::Registry& registry) {
    core::SceneLayer still = layer;
    still.matrix = {};
    still.flatMatrix = {};
    still.opacity = 1;
    still.blendMode = 0;
    still.matte = nullptr;
    still.matteMode = 0;
    for (core::SceneEffect& effect : still.effects) leaveOutTime(effect);
    still.precomp = stillNested(layer.precomp, registry);
    std::uint64_t key = core::layerHash(still);
    foldKey(key, std::bit_cast<std::uint64_t>(m));
    foldKey(key, std::uint64_t(std::uint32_t(e)));
    foldKey(key, std::uint64_t(std::uint32_t(w)));
    foldKey(key, std::uint64_t(std::uint32_t(h)));
    foldKey(key, std::bit_cast<std::uint64_t>(context.view.resolution));
    foldKey(key, (context.view.interactive ? 1u : 0u) | (context.view.useProxies ? 2u : 0u));
    foldKey(key, std::uint64_t(std::uint32_t(context.nestDepth)));
    if (!std::isnan(context.turn)) foldKey(key, std::bit_cast<std::uint64_t>(context.turn + 0.0));
    for (const int side : {window.left, window.top, window.right, window.bottom})
        foldKey(key, std::uint64_t(std::uint32_t(side)));
    return key | 1;  // never 0
}

// The rest map's colour: the point's place across the content rectangle.
struct RestUniforms {
    float offset[2];
    float invSize[2];
};

canvas::Float4 restColor(const canvas::PixelPass& pass, canvas::Point p) {
    const RestUniforms& u = pass.uniforms<RestUniforms>();
    return {float((p.x + u.offset[0]) * u.invSize[0]), float((p.y + u.offset[1]) * u.invSize[1]), 0, 1};
}

}  // namespace

bool isLayerStyle(const core::SceneEffect& effect) {
    const core::EffectDesc* desc = core::findEffect(effect.effect);
    return desc && desc->kind == core::EffectKind::LayerStyle;
}

int saturateToInt(double v) {
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    if (std::isnan(v)) return 0;
    return int(std::clamp(v, lo, hi));
}

int roundMargin(int e) {
    if (e < 1) return std::max(e, 0);
    int q = 16;
    while (e > 8 * q && q < (1 << 26)) q *= 2;
    return int((std::int64_t(e) + q - 1) / q * q);
}

double screenScale(const core::SceneLayer& layer, const View& view) {
    const canvas::Matrix m = matrixOf(view.transform) * matrixOf(layer.matrix);
    if (m.m[6] == 0 && m.m[7] == 0 && m.m[8] != 0) {
        // Affine: the area scale of the linear part, the same wherever the
        // layer is placed (the step below would round with the place).
        const double x = std::sqrt(std::abs(m.m[0] * m.m[4] - m.m[1] * m.m[3])) / std::abs(m.m[8]);
        return std::isfinite(x) ? x : 0.0;
    }
    const canvas::Point c{layer.origin.x + layer.size.x / 2, layer.origin.y + layer.size.y / 2};
    const canvas::Point p0 = project(m, c);
    const canvas::Point px = project(m, {c.x + kScreenStep, c.y});
    const canvas::Point py = project(m, {c.x, c.y + kScreenStep});
    const double area = canvas::cross(px - p0, py - p0);
    const double x = std::sqrt(std::abs(area) / (kScreenStep * kScreenStep));
    return std::isfinite(x) ? x : 0.0;
}

double copiesScale(const core::SceneLayer& layer) {
    double k = 1;
    for (const core::SceneCopy& copy : layer.copies) {
        const auto& m = copy.place.m;
        k = std::max(k, std::sqrt(std::abs(m[0] * m[4] - m[1] * m[3])));
    }
    return k;
}

double overhang(const core::SceneLayer& layer) {
    double o = baseOverhang(layer).first;
    const double x = layer.origin.x, y = layer.origin.y, w = layer.size.x, h = layer.size.y;
    for (const core::SceneCopy& copy : layer.copies) {
        const core::SceneLayer& src = copy.source ? *copy.source : layer;
        const double r = baseOverhang(src).first;
        const canvas::Rect box{src.origin.x - r, src.origin.y - r, src.origin.x + src.size.x + r,
                               src.origin.y + src.size.y + r};
        const canvas::Matrix m = matrixOf(copy.place);
        for (const canvas::Point corner : {canvas::Point{box.left, box.top}, canvas::Point{box.right, box.top},
                                           canvas::Point{box.right, box.bottom}, canvas::Point{box.left, box.bottom}}) {
            const canvas::Point p = project(m, corner);
            o = std::max({o, x - p.x, p.x - (x + w), y - p.y, p.y - (y + h)});
        }
    }
    return o;
}

namespace {

// Where a layer drawn from its content alone (no effect, no footage or
// nested composition) can reach, in the space its matrix maps into: its
// content rectangle with its overhang and a texel to spare, as its tinted
// copies are bounded. Its group then covers that, not the whole frame.
std::optional<canvas::Rect> groupBounds(const core::SceneLayer& layer, bool effects) {
    if (effects || !drawnFromContent(layer.kind)) return std::nullopt;
    const double r = overhang(layer) + 2;
    const canvas::Rect local{layer.origin.x - r, layer.origin.y - r, layer.origin.x + layer.size.x + r,
                             layer.origin.y + layer.size.y + r};
    return matrixOf(layer.matrix).mapRect(local);
}

// Texel bounds of a picture, left and top inclusive, right and bottom not.
struct WindowNeeds {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The part of the padded picture w x h (mapped from the layer by `padded`)
// whose texels can change what the canvas shows: the canvas's clip mapped
// into the picture, grown by what each effect reads around the texels the
// next one needs; beside the source's transparent surroundings the first
// effect may need less. Empty when nothing can be seen; the whole picture
// when an effect needs all of it or the layer's place is not an invertible
// affine map.
canvas::IRect visibleWindow(const canvas::Canvas& canvas, const core::SceneLayer& layer,
                            const std::vector<Listed>& listed, double m, const canvas::Matrix& padded, int w, int h) {
    const canvas::IRect whole{0, 0, w, h};
    std::vector<effects::WindowReach> reaches;
    for (const Listed& l : listed) {
        const std::optional<effects::WindowReach> r = l.effect->windowReach(*l.scene, m, w, h);
        if (!r) return whole;
        reaches.push_back(*r);
    }
    const canvas::Matrix g = canvas.totalMatrix() * matrixOf(layer.matrix);
    const std::optional<canvas::Matrix> inverse = g.hasPerspective() ? std::nullopt : invertible(g);
    const canvas::IRect clip = canvas.deviceClipBounds();
    if (!inverse || clip.isEmpty()) return whole;
    // A device pixel more on each side for the antialiased edge of the
    // placed picture, and two texels for its linear sampling.
    constexpr double kEdgePixel = 1;
    constexpr double kSampled = 2;
    const canvas::Rect shown = (padded * *inverse)
                                   .mapRect({double(clip.left) - kEdgePixel, double(clip.top) - kEdgePixel,
                                             double(clip.right) + kEdgePixel, double(clip.bottom) + kEdgePixel});
    if (!shown.isFinite()) return whole;
    WindowNeeds n{std::floor(shown.left) - kSampled, std::floor(shown.top) - kSampled,
                  std::ceil(shown.right) + kSampled, std::ceil(shown.bottom) + kSampled};
    // Where the source drawn into the picture ends, antialiasing included.
    const double r = overhang(layer);
    const canvas::Rect source = padded.mapRect(
        {layer.origin.x - r, layer.origin.y - r, layer.origin.x + layer.size.x + r, layer.origin.y + layer.size.y + r});
    const WindowNeeds drawn{std::floor(source.left) - 1, std::floor(source.top) - 1, std::ceil(source.right) + 1,
                            std::ceil(source.bottom) + 1};
    long long align = 1;
    for (std::size_t i = reaches.size(); i-- > 0;) {
        const effects::WindowReach& q = reaches[i];
        align = std::lcm(align, std::max<long long>(q.align, 1));
        if (i > 0) {
            n = {n.left - q.reach, n.top - q.reach, n.right + q.reach, n.bottom + q.reach};
            continue;
        }
        n = {std::min(n.left - q.edge, std::max(n.left - q.reach, drawn.left - q.border)),
             std::min(n.top - q.edge, std::max(n.top - q.reach, drawn.top - q.border)),
             std::max(n.right + q.edge, std::min(n.right + q.reach, drawn.right + q.border)),
             std::max(n.bottom + q.edge, std::min(n.bottom + q.reach, drawn.bottom + q.border))};
    }
    // On the effects' grid from the picture's origin, ending on it too unless
    // it ends with the picture.
    const auto span = [align](double from, double to, int size) -> std::pair<int, int> {
        const double a = double(align);
        const double lo = std::max(0.0, std::floor(from / a) * a);
        const double hi = std::min(double(size), to);
        if (!(hi > lo)) return {0, 0};
        const double end = lo + std::ceil((hi - lo) / a) * a;
        return {int(lo), end >= size ? size : int(end)};
    };
    const auto [left, right] = span(n.left, n.right, w);
    const auto [top, bottom] = span(n.top, n.bottom, h);
    return {left, top, right, bottom};
}

// Whether the registry knows one of the layer's effects (the others are not
// drawn).
bool hasKnownEffect(const effects::Registry& registry, const core::SceneLayer& layer) {
    return std::any_of(layer.effects.begin(), layer.effects.end(),
                       [&](const core::SceneEffect& e) { return registry.find(e.effect) != nullptr; });
}

// A matted layer's group bounds: its own cut to where its matte reaches. An
// alpha or a luma matte keeps nothing where its picture is transparent (a
// transparent texel has no luminance either), so the layer need not be drawn
// there. Inverted mattes keep the layer there, mattes past the nesting limit
// are not applied, and the reach of a matte drawn with effects or from a
// file is not known: those leave the bounds as they are.
std::optional<canvas::Rect> mattedBounds(const std::optional<canvas::Rect>& own, const core::SceneLayer& layer,
                                         const effects::Registry& registry, int depth) {
    if (!layer.matte || depth > kMaxMatteDepth) return own;
    const auto mode = core::MatteMode(layer.matteMode);
    if (mode != core::MatteMode::Alpha && mode != core::MatteMode::Luma) return own;
    const std::optional<canvas::Rect> matte = groupBounds(*layer.matte, hasKnownEffect(registry, *layer.matte));
    if (!matte) return own;
    if (!own) return matte;
    // Where the two do not meet nothing shows, and the matte's bounds hold
    // that as well as any.
    const canvas::Rect both = canvas::intersect(*own, *matte);
    return both.isEmpty() ? matte : both;
}

}  // namespace

// Each letter where the animation places it (its opacity does not count),
// coloured by where it rests; letters scaled to nothing are left out.
void drawRestMap(canvas::Canvas& canvas, const core::SceneLayer& layer) {
    if (layer.size.x <= 0 || layer.size.y <= 0) return;
    const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(layer.text->style);
    if (!shaped) return;
    const canvas::Point textOrigin{layer.origin.x, layer.origin.y + layer.text->ascent};
    for (const AnimatedGlyph& placed : animatedGlyphs(layer, *shaped)) {
        const Glyph& glyph = *placed.glyph;
        if (glyph.path.empty() || placed.state.size == 0) continue;
        const canvas::Point pen{glyph.x + textOrigin.x, glyph.y + textOrigin.y};
        auto shader = std::make_shared<canvas::Shader>();
        canvas::PixelShader pass;
        pass.fn = restColor;
        pass.setUniforms(RestUniforms{{float(pen.x - layer.origin.x), float(pen.y - layer.origin.y)},
                                      {float(1 / layer.size.x), float(1 / layer.size.y)}});
        shader->source = std::move(pass);
        canvas::Paint paint;
        paint.shader = std::move(shader);
        paint.antiAlias = true;
        // The placement on the plane z = 0, z dropped.
        const auto& m = placed.matrix.m;
        canvas.save();
        canvas.concat(canvas::Matrix{{m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]}});
        canvas.drawPath(outlinePath(glyph.path), paint);
        canvas.restore();
    }
}

void Renderer::drawComposited(canvas::Canvas& canvas, const core::SceneLayer& layer, const View& view, int depth) {
    const double alpha = std::clamp(layer.opacity, 0.0, 1.0);
    if (collapsible(layer)) {
        const canvas::Paint group = layerPaint(alpha, layerBlender(layer.blendMode));
        canvas.saveLayer(nullptr, &group);
        drawCollapsed(canvas, layer, view);
        canvas.restore();
        return;
    }
    bool knownEffect = false;
    for (const core::SceneEffect& e : layer.effects) knownEffect = knownEffect || registry_->find(e.effect);
    const bool direct = layer.kind == SceneKind::footage || layer.kind == SceneKind::precomp || knownEffect;
    const canvas::Blender blender = layerBlender(layer.blendMode);
    if (direct && !layer.matte) {
        drawLayer(canvas, layer, layerPaint(alpha, blender), view);
        return;
    }
    if (drawnInOnePiece(layer) && !layer.matte) {
        // A layer of this one draw composites as its group would when its
        // coverage fades the source: no group picture to clear and blend.
        canvas::Paint paint = layerPaint(alpha, blender);
        paint.coverageAsAlpha = true;
        drawLayer(canvas, layer, paint, view);
        return;
    }
    const canvas::Paint outer = layerPaint(alpha, blender);
    const std::optional<canvas::Rect> bounds = mattedBounds(groupBounds(layer, knownEffect), layer, *registry_, depth);
    canvas.saveLayer(bounds ? &*bounds : nullptr, &outer);
    drawLayer(canvas, layer, canvas::Paint{}, view);
    if (layer.matte && depth <= kMaxMatteDepth) {
        const auto mode = core::MatteMode(layer.matteMode);
        canvas::Paint mattePaint;
        const bool inverted = mode == core::MatteMode::AlphaInverted || mode == core::MatteMode::LumaInverted;
        mattePaint.blender = canvas::modeBlender(inverted ? canvas::BlendMode::DstOut : canvas::BlendMode::DstIn);
        if (mode == core::MatteMode::Luma || mode == core::MatteMode::LumaInverted)
            mattePaint.colorFilter = canvas::lumaToAlphaFilter();
        canvas.saveLayer(nullptr, &mattePaint);
        drawComposited(canvas, *layer.matte, view, depth + 1);
        canvas.restore();
    }
    canvas.restore();
}

void Renderer::drawLayer(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint,
                         const View& view) {
    if (layer.kind == SceneKind::none) return;
    const double x = screenScale(layer, view);
    const double k = copiesScale(layer);
    const double content = std::max(layer.size.x, layer.size.y);
    double m = std::clamp(view.resolution, kMinRasterScale, 1.0);
    if (scalesWithScreen(layer)) {
        m = std::clamp(x * k, kMinRasterScale, kMaxRasterScale);
        const double side = content + 2 * overhang(layer);
        if (m * side > kMaxWorkSide) m = kMaxWorkSide / std::max(side, 1.0);
    }

    std::vector<Listed> listed;
    bool wantsBackdrop = false;
    bool wantsRestMap = false;
    for (const core::SceneEffect& e : layer.effects) {
        effects::Effect* effect = registry_->find(e.effect);
        if (!effect) continue;
        const bool style = isLayerStyle(e);
        listed.push_back({effect, &e, style});
        wantsBackdrop = wantsBackdrop || (style && effect->wantsBackdrop());
        wantsRestMap = wantsRestMap || effect->wantsRestMap();
    }
    if (listed.empty()) {
        canvas.save();
        canvas.concat(matrixOf(layer.matrix));
        drawSource(canvas, layer, paint, m);
        canvas.restore();
        return;
    }

    // Lower the raster scale while the padding dominates a work texture that
    // would outgrow the view, or while the texture passes the size limit.
    int e = marginAt(layer, listed, m);
    const double mScreen = std::clamp(x * k, kMinRefinedScale, kMaxRasterScale);
    const double budget = std::max({double(view.width), double(view.height), double(kMinScreenBudget)});
    for (int round = 0; round < kRefinementRounds; ++round) {
        const double size = m * content;
        const double total = 2.0 * e + size;
        double j = m;
        if (2.0 * e > size && total > budget) j = std::max(m * budget / total, std::min(mScreen, m));
        if (total * j / m > kMaxWorkSide) j = m * kRefinedWorkSide / total;
        j = std::max(j, kMinRefinedScale);
        if (j >= 0.999 * m) break;
        e = marginAt(layer, listed, j);
        m = j;
    }
    e = roundMargin(e);
    const double widthD = std::ceil(m * layer.size.x) + 2.0 * e;
    const double heightD = std::ceil(m * layer.size.y) + 2.0 * e;
    if (!(widthD >= 1 && heightD >= 1) || widthD > std::numeric_limits<int>::max() ||
        heightD > std::numeric_limits<int>::max())
        return;
    const int fullWidth = int(widthD), fullHeight = int(heightD);
    const canvas::Matrix padded = canvas::Matrix::translate(e, e) * canvas::Matrix::scale(m, m) *
                                  canvas::Matrix::translate(-layer.origin.x, -layer.origin.y);
    // The work textures hold the part of the padded picture that can be seen.
    const canvas::IRect window = visibleWindow(canvas, layer, listed, m, padded, fullWidth, fullHeight);
    if (window.isEmpty()) return;
    const bool clipped = window != canvas::IRect{0, 0, fullWidth, fullHeight};
    const effects::WorkWindow workWindow =
        clipped ? effects::WorkWindow{window.left, window.top, fullWidth, fullHeight} : effects::WorkWindow{};
    const int w = window.width(), h = window.height();
    const canvas::Matrix tl = canvas::Matrix::translate(-window.left, -window.top) * padded;
    const auto place = [&](const gpu::Texture& picture) {
        canvas.save();
        canvas.concat(matrixOf(layer.matrix));
        canvas.translate(layer.origin.x, layer.origin.y);
        canvas.scale(1 / m, 1 / m);
        canvas.translate(window.left - e, window.top - e);
        canvas.drawImage(canvas::imageOf(gpu::wrapAsImage(context_, picture)), 0, 0, {canvas::FilterMode::Linear},
                         &paint);
        canvas.restore();
    };

    // A layer that only moves keeps its picture after the effects from frame
    // to frame: noted on its first sighting, kept on its second, drawn from
    // then on while its key stays.
    // Layer styles and effects told the content rectangle get their context
    // from the work texture's geometry, which the key holds, and the layer's
    // turn, which it holds when a style is told it.
    const double turn = std::atan2(layer.matrix.m[3], layer.matrix.m[0]);
    bool keepable = keeping_ && keptKind(layer.kind) && !wantsBackdrop && !wantsRestMap;
    KeptContext keptContext{currentView_, nestDepth_};
    for (const Listed& l : listed) {
        keepable = keepable && l.scene->inputs.empty() && l.effect->followsItsParameters(*l.scene);
        if (l.layerStyle) keptContext.turn = turn;
    }
    const std::uint64_t key =
        keepable ? keptPictureKey(layer, m, e, fullWidth, fullHeight, window, keptContext, *registry_) : 0;
    bool noted = false;
    if (key) {
        if (const gpu::Texture* kept = keptPicture(key, noted)) {
            place(*kept);
            return;
        }
    }
    // Whether this layer's own drawing completed, apart from the frame's.
    const bool frameSoFar = frameComplete_;
    const bool markedSoFar = key && effects::takeFrameIncomplete();
    frameComplete_ = true;

    gpu::Texture a = acquireWork(w, h);
    gpu::Texture b = acquireWork(w, h);
    if (!a || !b) {
        frameComplete_ = false;
        if (markedSoFar) effects::markFrameIncomplete();
        return;
    }
    {
        canvas::Canvas work(canvas::pixmapOf(a));
        clearTransparent(work);
        work.concat(tl);
        drawSource(work, layer, canvas::Paint{}, m);
    }

    gpu::Texture rest;
    if (layer.kind == SceneKind::text && !layer.text->chars.empty() && layer.copies.empty() && wantsRestMap) {
        rest = acquireWork(w, h);
        if (rest) {
            canvas::Canvas restCanvas(canvas::pixmapOf(rest));
            clearTransparent(restCanvas);
            restCanvas.concat(tl);
            drawRestMap(restCanvas, layer);
        }
    }

    // What lies under the layer, mapped into the work texture's pixels.
    gpu::Texture backdrop;
    std::array<double, 4> backdropRect{0, 0, -1, -1};
    if (wantsBackdrop && canvas.target()) {
        const canvas::Matrix g = canvas.totalMatrix() * matrixOf(layer.matrix);
        if (const std::optional<canvas::Matrix> inverse = invertible(g)) {
            const canvas::Matrix d = tl * *inverse;
            const canvas::IRect clip = canvas.deviceClipBounds();
            const canvas::IRect r = canvas::roundOut(
                d.mapRect({double(clip.left), double(clip.top), double(clip.right), double(clip.bottom)}));
            backdrop = acquireWork(w, h);
            if (backdrop) {
                canvas::Canvas k2(canvas::pixmapOf(backdrop));
                clearTransparent(k2);
                k2.setMatrix(d);
                canvas::Paint src;
                src.blender = canvas::modeBlender(canvas::BlendMode::Src);
                k2.drawImage(canvas::imageOf(canvas.target().view()), 0, 0, {canvas::FilterMode::Linear}, &src);
                backdropRect = {double(r.left), double(r.top), double(r.right) - 1, double(r.bottom) - 1};
            }
        }
    }

    const bool raster =
        layer.kind == SceneKind::footage || layer.kind == SceneKind::solid || layer.kind == SceneKind::precomp;
    const std::optional<canvas::Matrix> placementInverse = invertible(matrixOf(layer.flatMatrix));
    for (const Listed& l : listed) {
        core::SceneEffect withContext;
        const core::SceneEffect* scene = l.scene;
        if (l.layerStyle || l.effect->wantsContentRect()) {
            withContext = *l.scene;
            effects::RenderContext context;
            context.layerToTexture = affineOf(tl);
            const canvas::Point centre = tl.map({layer.origin.x + layer.size.x / 2, layer.origin.y + layer.size.y / 2});
            context.centerTexel = {centre.x, centre.y};
            context.layerRect = {layer.origin.x, layer.origin.y, layer.size.x, layer.size.y};
            context.layerRotation = l.layerStyle ? turn : 0.0;
            context.backdropRect = backdropRect;
            context.pictureLayer = raster;
            effects::setRenderContext(withContext, context);
            withContext.renderFlags[1] = false;
            scene = &withContext;
        }
        effects::InputMap inputs;
        if (!scene->inputs.empty() && placementInverse)
            inputs = renderInputs(*scene, tl * *placementInverse, w, h, view);
        if (backdrop && l.effect->wantsBackdrop()) inputs["@backdrop"] = backdrop;
        if (rest && l.effect->wantsRestMap()) inputs["@rest"] = rest;
        encodeEffect(*l.effect, *scene, m, a, b, inputs, workWindow);
    }

    if (key) {
        const bool marked = effects::takeFrameIncomplete();
        if (marked || markedSoFar) effects::markFrameIncomplete();
        if (noted && frameComplete_ && !marked) keepPicture(key, a);
    }
    frameComplete_ = frameComplete_ && frameSoFar;
    place(a);
}

void Renderer::encodeEffect(effects::Effect& effect, const core::SceneEffect& sceneEffect, double scale,
                            gpu::Texture& source, gpu::Texture& destination, const effects::InputMap& inputs,
                            const effects::WorkWindow& window) {
    gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
    if (window.fullWidth > 0) {
        effect.encodeWindow(encoder, sceneEffect, scale, window, source, destination, inputs);
    } else {
        effect.encode(encoder, sceneEffect, scale, source, destination, inputs);
    }
    if (effect.lastIncomplete()) frameComplete_ = false;
    if (registry_->needsMix(sceneEffect, inputs)) {
        gpu::Texture mixed = acquireWork(int(source.width()), int(source.height()));
        if (mixed) {
            registry_->encodeMix(encoder, sceneEffect, source, destination, mixed, inputs);
            destination = mixed;
        }
    }
    context_.queue().submit(encoder.finish());
    std::swap(source, destination);
}

effects::InputMap Renderer::renderInputs(const core::SceneEffect& effect, const canvas::Matrix& matrix, int width,
                                         int height, const View& view) {
    effects::InputMap inputs;
    for (const auto& [id, layer] : effect.inputs) {
        if (!layer) continue;
        gpu::Texture texture = acquireWork(width, height);
        if (!texture) continue;
        canvas::Canvas canvas(canvas::pixmapOf(texture));
        clearTransparent(canvas);
        canvas.setMatrix(matrix);
        View inputView = view;
        inputView.transform = {matrix.m[0], matrix.m[3], matrix.m[1], matrix.m[4], matrix.m[2], matrix.m[5]};
        drawComposited(canvas, *layer, inputView, 1);
        inputs[id] = texture;
    }
    return inputs;
}

}  // namespace oxle::render
