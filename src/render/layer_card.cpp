// What the 3D engine asks of the 2D renderer while it draws a run of 3D
// layers: flat pictures of layers ("cards") to texture planes with, track
// matte pictures, the 2D outlines of shapes and text to extrude, placed glyph
// outlines, the coloured parts of SVG drawings, and the picture already drawn
// beneath the run. Every answer is computed afresh; caching is the engine's.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include "canvas/path_measure.h"
#include "canvas/path_ops.h"
#include "core/eval/scene_hash.h"
#include "core/model/char_styles.h"
#include "gpu/textures.h"
#include "render/compositing.h"
#include "render/renderer.h"
#include "render/shape_source.h"
#include "render/text/font_library.h"
#include "render/text_source.h"

namespace oxle::render {

namespace {

using core::SceneKind;

// Cards: the longer side with margins stays within kMaxCardSide pixels; a
// card that would pass it is redrawn at the scale that makes it kFittedSide.
constexpr double kMaxCardSide = 4096;
// Kept a little under kMaxCardSide so that rounding the margin up at the new scale does not push
// the card over the limit again.
constexpr double kFittedSide = 4000;
// Margins depend on the scale and the scale on the margins, so renderCard repeats both, at most
// this many times.
constexpr int kMarginRounds = 4;
constexpr const char* kCardLabel = "layer-card";
constexpr const char* kMatteLabel = "layer-matte";
constexpr const char* kBeneathLabel = "glass-behind";
constexpr int kBeneathRowMultiple = 16;
// Placements with a determinant smaller than this count as collapsed and are not inverted.
constexpr double kTinyDeterminant = 1e-12;
// The fold of the key of the picture beneath.
constexpr std::uint64_t kKeySeed = 0x9e3779b97f4a7c15ULL;

bool invertedMatte(std::int32_t mode) {
    return mode == std::int32_t(core::MatteMode::AlphaInverted) || mode == std::int32_t(core::MatteMode::LumaInverted);
}

bool lumaMatte(std::int32_t mode) {
    return mode == std::int32_t(core::MatteMode::Luma) || mode == std::int32_t(core::MatteMode::LumaInverted);
}

// A canvas matrix as the six numbers of a view transform.
std::array<double, 6> transformOf(const canvas::Matrix& m) { return {m.m[0], m.m[3], m.m[1], m.m[4], m.m[2], m.m[5]}; }

// The transform has to be the same matrix the caller sets on its canvas; renderCard and
// mattePicture hand one matrix to both.
View flatView(int width, int height, const canvas::Matrix& transform) {
    View view;
    view.width = width;
    view.height = height;
    view.transform = transformOf(transform);
    view.resolution = 1;
    view.drawBackground = true;
    view.interactive = true;
    view.useProxies = false;
    return view;
}

// The outline of `path` drawn in the shape's style: the path itself when it
// is filled or not stroked, and the area of its stroke (dashes included)
// when it is stroked with a width.
canvas::Path styledOutline(const canvas::Path& path, const core::SceneShape& shape) {
    canvas::Path out;
    // Fill and stroke can both contribute, and then the result holds the shape's area as well as
    // the outline of its stroke. A shape that is stroked with width 0 and not filled gives an
    // empty path.
    if (shape.fill || !shape.stroke) out.addPath(path);
    if (shape.stroke && shape.strokeWidth > 0) {
        canvas::Paint pen;
        pen.stroke.width = shape.strokeWidth;
        strokeStyle(pen, shape);
        canvas::Path source;
        // Dashing needs at least one dash and one gap. With fewer intervals, or when dashPath
        // fails, the stroke is taken as solid.
        if (!(pen.dashIntervals.size() >= 2 && canvas::dashPath(path, pen.dashIntervals, pen.dashPhase, source)))
            source = path;
        out.addPath(canvas::strokeOutline(source, pen.stroke));
    }
    return out;
}

// The first three columns and the last of the first, second and fourth rows:
// the map of the plane z = 0 that the 4x4 matrix gives, dropping z.
canvas::Matrix onPlane(const core::Mat4& a) {
    const auto& m = a.m;
    return {{m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]}};
}

core::Mat4 translation(double x, double y, double z) { return {{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}}; }

// T(pivot + offset) R S(k) T(place - pivot): the letter turned and scaled
// about its pivot, then moved by its offset.
core::Mat4 glyphPlacement(const core::oxta::CharState& s, canvas::Point pivot, canvas::Point place) {
    constexpr double toRadians = std::numbers::pi / 180;
    const double s1 = std::sin(s.rotX * toRadians), c1 = std::cos(s.rotX * toRadians);
    const double s2 = std::sin(s.rotY * toRadians), c2 = std::cos(s.rotY * toRadians);
    const double s3 = std::sin(s.rotZ * toRadians), c3 = std::cos(s.rotZ * toRadians);
    // The rotation about Z acts first, then Y, then X, with the Z axis mirrored against the usual
    // right-handed form, hence the signs of the third row and column. With rotZ = 90 alone the
    // point (1, 0) goes to (0, 1).
    const core::Mat4 r{{c2 * c3, -c2 * s3, -s2, 0,                                    //
                        c1 * s3 + s1 * s2 * c3, c1 * c3 - s1 * s2 * s3, s1 * c2, 0,   //
                        c1 * s2 * c3 - s1 * s3, -c1 * s2 * s3 - s1 * c3, c1 * c2, 0,  //
                        0, 0, 0, 1}};
    const double k = s.size;
    const core::Mat4 scale{{k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1}};
    // Read from right to left. With place (100, 50), pivot (110, 50), size 2 and no turn or
    // offset, the glyph's own origin goes to (-10, 0), is scaled to (-20, 0) and lands at (90,
    // 50). The glyph point (10, 0) sits on the pivot and stays at (110, 50). Changing the order
    // would make letters swing about the layer's origin.
    return translation(pivot.x + s.x, pivot.y + s.y, s.z) * r * scale *
           translation(place.x - pivot.x, place.y - pivot.y, 0);
}

// The text layer's glyphs placed in layer space for extrusion: the animated
// letter states when the layer has them, else every glyph at rest in its
// character's colour.
std::vector<Engine3D::Glyph> layerGlyphs(const core::SceneLayer& layer) {
    std::vector<Engine3D::Glyph> out;
    if (layer.kind != SceneKind::text) return out;
    const core::SceneText& text = layer.text;
    // The places below point at glyphs inside this object, so it has to stay alive until the last
    // loop is done.
    const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(text.style);
    if (!shaped) return out;
    std::vector<GlyphPlace> places;
    if (text.chars.empty()) {
        for (const Glyph& g : shaped->glyphs) {
            core::oxta::CharState rest;
            const std::optional<core::Color> own = core::charStyleAt(text.style.charStyles, g.index).color;
            rest.color = own ? *own : text.color;
            // At rest the pivot is the middle of the glyph's advance on the baseline, which lies
            // the ascent below the layer's top. With no turn, offset or scaling the pivot cancels
            // out.
            const canvas::Point pivot{g.x + layer.origin.x + g.advance / 2.0, g.y + layer.origin.y + text.ascent};
            places.push_back({&g, rest, pivot});
        }
    } else {
        places = glyphPlaces(layer, *shaped);
    }
    for (const GlyphPlace& p : places) {
        const Glyph& g = *p.glyph;
        // Glyphs without an outline, such as spaces, and glyphs whose index lies past the text
        // give nothing to extrude. Glyphs of opacity 0 are still passed on with that opacity,
        // whereas layerOutlineOnce drops them.
        if (g.path.empty() || g.index >= text.style.text.size()) continue;
        const canvas::Point place{g.x + layer.origin.x, g.y + layer.origin.y + text.ascent};
        out.push_back({outlinePath(g.path), glyphPlacement(p.state, p.anchor, place), p.state.opacity, p.state.color});
    }
    return out;
}

core::Color modelColor(const canvas::Color4f& c) { return {c.r, c.g, c.b, c.a}; }

// What lies beneath a run whose first layer is `first`, as a key: the
// content of every layer below it, the view and the render size.
std::uint64_t beneathKey(const core::SceneFrame& frame, int first, const std::array<double, 6>& transform,
                         int renderWidth, int renderHeight) {
    std::uint64_t h = kKeySeed;
    // Layers from first upwards belong to the run or lie above it and must not enter the key, or a
    // change to them would make the picture beneath look out of date.
    for (int i = 0; i < first && i < int(frame.layers.size()); ++i)
        foldKey(h, core::layerHash(frame.layers[std::size_t(i)]));
    // The exact bits are folded, so the smallest change of the view gives different input to the
    // key; 0.0 and -0.0 count as different too.
    for (const double t : transform) foldKey(h, std::bit_cast<std::uint64_t>(t));
    foldKey(h, std::bit_cast<std::uint64_t>(double(renderWidth)));
    foldKey(h, std::bit_cast<std::uint64_t>(double(renderHeight)));
    return h;
}

}  // namespace

Engine3D::Card Renderer::renderCard(const core::SceneLayer& layer, double scale, bool withMatte) {
    // The negated test also catches NaN. The scale is used as a divisor below.
    if (!(scale > 0) || !std::isfinite(scale)) return {};
    // The copy loses its placement, opacity, blend mode and matte, so the card shows the layer
    // upright and at full strength. Its effects stay. The matte is taken from the untouched layer
    // further down.
    core::SceneLayer flat = layer;
    flat.matrix = {};
    flat.threeD = false;
    flat.opacity = 1;
    flat.blendMode = 0;
    flat.matte = nullptr;
    flat.matteMode = 0;

    const double w = layer.size.x, h = layer.size.y;
    const double side = std::max(w, h);
    double m = 0;
    for (int round = 0; round < kMarginRounds; ++round) {
        // The overhang is in layer units and turned into whole pixels, rounded up; each effect
        // then adds the padding it needs at this scale. Too small a margin would cut glows and
        // blurs off at the card's edge.
        int e = saturateToInt(std::ceil(scale * overhang(flat)));
        for (const core::SceneEffect& effect : layer.effects) {
            if (const effects::Effect* found = registry_->find(effect.effect))
                e = saturateToInt(double(e) + std::max(0, found->padding(effect, scale)));
        }
        double margin = e;
        if (e >= 1) margin = roundMargin(e) + extraRoomForTests();
        // The margin goes back to layer units, the form the card's matrix and the caller use.
        m = margin / scale;
        const double total = scale * (2 * m + side);
        if (total <= kMaxCardSide) break;
        // A layer 1920 long at scale 4 without margins needs 7680 pixels, so the scale becomes 4 *
        // 4000 / 7680 = 2.083. The next round measures 4000 and stops. Margins are worked out
        // again because effect padding may change with the scale.
        scale *= kFittedSide / total;
    }

    // The clamp gives a layer of no size a one-pixel card and holds the limit even if the rounds
    // above ended without settling.
    const auto pixels = [](double units) { return int(std::clamp(std::ceil(units), 1.0, kMaxCardSide)); };
    const int width = pixels((w + 2 * m) * scale), height = pixels((h + 2 * m) * scale);
    gpu::Texture texture = gpu::createWorkTexture(context_, width, height, kCardLabel);
    if (!texture || int(texture.width()) != width || int(texture.height()) != height) return {};
    const canvas::Pixmap pixmap = canvas::pixmapOf(texture);
    if (!pixmap) return {};

    // The layer's corner at origin lands one margin in from the card's corner. With scale 2, m =
    // 10 and origin.x = -50, the point x = -50 goes to 2 * (-50 + 10 + 50) = 20 pixels, which is
    // the margin at that scale.
    const canvas::Matrix card =
        canvas::Matrix::affine(scale, 0, scale * (m - layer.origin.x), 0, scale, scale * (m - layer.origin.y));
    {
        canvas::Canvas canvas(pixmap);
        canvas.clear({0, 0, 0, 0});
        canvas.concat(card);
        drawLayer(canvas, flat, canvas::Paint{}, flatView(width, height, card));
        // The matte is drawn in composition space, brought into the card by
        // undoing the layer's flat placement.
        const std::optional<canvas::Matrix> fromComp =
            std::abs(matrixOf(layer.flatMatrix).determinant()) < kTinyDeterminant
                ? std::nullopt
                : canvas::invert(matrixOf(layer.flatMatrix));
        // A layer whose flat placement collapses has no way back from the composition, so its card
        // is left without the matte.
        if (withMatte && layer.matte && fromComp) {
            const canvas::Matrix toCard = card * *fromComp;
            canvas::Paint mattePaint;
            // DstIn keeps the card where the matte is opaque, DstOut where it is not: a matte
            // alpha of 0.25 leaves 0.25 or 0.75 of the card. For luma mattes the filter turns
            // brightness into that alpha first.
            mattePaint.blender = canvas::modeBlender(invertedMatte(layer.matteMode) ? canvas::BlendMode::DstOut
                                                                                    : canvas::BlendMode::DstIn);
            if (lumaMatte(layer.matteMode)) mattePaint.colorFilter = canvas::lumaToAlphaFilter();
            // Replaces the card matrix instead of adding to it, since toCard already contains it.
            canvas.setMatrix(toCard);
            // The whole matte is gathered in a layer and applied once on restore. Blending its
            // parts one by one would let each part cut away what the others had kept.
            canvas.saveLayer(nullptr, &mattePaint);
            drawComposited(canvas, *layer.matte, flatView(width, height, toCard), 1);
            canvas.restore();
        }
    }
    // The margin is returned in layer units so that the caller can place a plane larger than the
    // layer by m on each side.
    return {canvas::imageOf(gpu::wrapAsImage(context_, texture)), m};
}

canvas::Path Renderer::layerOutline(const core::SceneLayer& layer) {
    if (layer.copies.empty()) return layerOutlineOnce(layer);
    canvas::Path out;
    for (const core::SceneCopy& copy : layer.copies) {
        // A copy without a source of its own repeats this layer. Just one level is followed:
        // copies that the source itself has are not expanded.
        const core::SceneLayer& source = copy.source ? *copy.source : layer;
        out.addPath(canvas::transformed(layerOutlineOnce(source), matrixOf(copy.place)));
    }
    return out;
}

canvas::Path Renderer::layerOutlineOnce(const core::SceneLayer& layer) {
    if (layer.kind == SceneKind::text) {
        canvas::Path out;
        const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(layer.text->style);
        if (!shaped) return out;
        if (layer.text->chars.empty()) {
            out.addPath(outlinePath(shaped->outline),
                        canvas::Matrix::translate(layer.origin.x, layer.origin.y + layer.text->ascent));
            return out;
        }
        for (const AnimatedGlyph& a : animatedGlyphs(layer, *shaped)) {
            // Invisible letters are left out, because an outline carries no opacity and they would
            // come out solid.
            if (!(a.state.opacity > 0) || a.glyph->path.empty()) continue;
            out.addPath(canvas::transformed(outlinePath(a.glyph->path), onPlane(a.matrix)));
        }
        return out;
    }
    const core::SceneShape& s = layer.shape;
    canvas::Path p = shapePath(layer);
    // Trimming comes before styling, so the stroke and its dashes follow only the part of the path
    // that is left. The default range of 0 to 1 without offset leaves the path untouched.
    if (s.trimStart > 0 || s.trimEnd < 1 || s.trimOffset != 0) p = trimPath(p, s.trimStart, s.trimEnd, s.trimOffset);
    return styledOutline(p, s);
}

canvas::Image Renderer::mattePicture(const core::SceneLayer& layer, const core::SceneFrame& frame, int width,
                                     int height) {
    if (!layer.matte || width < 1 || height < 1 || frame.width < 1 || frame.height < 1) return {};
    gpu::Texture texture = gpu::createWorkTexture(context_, width, height, kMatteLabel);
    if (!texture || int(texture.width()) != width || int(texture.height()) != height) return {};
    const canvas::Pixmap pixmap = canvas::pixmapOf(texture);
    if (!pixmap) return {};
    const bool inverted = invertedMatte(layer.matteMode);
    // The axes are scaled separately, so the whole composition fills the picture even if the
    // proportions differ.
    const canvas::Matrix toPicture = canvas::Matrix::scale(double(width) / frame.width, double(height) / frame.height);
    {
        canvas::Canvas canvas(pixmap);
        // An inverted matte starts full and has the matte cut out of it: alpha 0.25 leaves 0.75,
        // and places the matte does not reach stay 1. A normal one starts empty and receives the
        // matte as it is.
        canvas.clear(inverted ? canvas::Color4f{1, 1, 1, 1} : canvas::Color4f{0, 0, 0, 0});
        canvas.concat(toPicture);
        canvas::Paint paint;
        paint.blender = canvas::modeBlender(inverted ? canvas::BlendMode::DstOut : canvas::BlendMode::SrcOver);
        if (lumaMatte(layer.matteMode)) paint.colorFilter = canvas::lumaToAlphaFilter();
        canvas.saveLayer(nullptr, &paint);
        drawComposited(canvas, *layer.matte, flatView(width, height, toPicture), 1);
        canvas.restore();
    }
    return canvas::imageOf(gpu::wrapAsImage(context_, texture));
}

std::vector<Engine3D::Part> Renderer::layerParts(const core::SceneLayer& layer) {
    std::vector<Engine3D::Part> out;
    // Only still SVG footage can be split into parts; for any other layer the list is empty.
    if (layer.kind != SceneKind::footage || layer.video || !isSvgFile(layer.path)) return out;
    const SvgDrawing* drawing = svg(layer.path);
    if (!drawing) return out;
    if (layer.recolor) {
        const core::SceneShape& s = layer.shape;
        // Recoloured drawings become a single part, and the fill colour wins when both fill and
        // stroke are on.
        const core::Color color = s.fill ? s.fillColor : s.stroke ? s.strokeColor : s.fillColor;
        out.push_back({styledOutline(drawing->outline, s), color});
        return out;
    }
    for (const SvgDrawing::Part& part : drawing->parts()) out.push_back({part.path, modelColor(part.color)});
    return out;
}

gpu::Texture Renderer::pictureBeneath(const gpu::PaintSurface& surface, const core::SceneFrame& frame, const View& view,
                                      int renderWidth, int renderHeight) {
    if (renderWidth < 1 || renderHeight < 1 || frame.width < 1 || frame.height < 1) return {};
    // Rounds the width up to a multiple of 16: 1910 becomes 1920. The picture is stretched over
    // the full rounded width, so it still spans the composition from edge to edge without an
    // unused strip.
    const int wide = (renderWidth + kBeneathRowMultiple - 1) / kBeneathRowMultiple * kBeneathRowMultiple;
    gpu::Texture texture = gpu::createWorkTexture(context_, wide, renderHeight, kBeneathLabel);
    if (!texture || int(texture.width()) != wide || int(texture.height()) != renderHeight) return {};
    const gpu::PaintSurface target = gpu::wrapAsSurface(context_, texture);
    const canvas::Pixmap pixmap = canvas::pixmapOf(target);
    // The surface is read as it stands at the time of the call, so this has to run before the run
    // itself is drawn onto it.
    const canvas::Image drawn = canvas::imageOf(gpu::wrapAsImage(context_, surface.texture));
    if (!pixmap || !drawn) return {};
    const canvas::Matrix v = matrixOf(view.transform);
    // Undoes the view, taking surface pixels back to composition units. A view that cannot be
    // inverted is replaced by the identity.
    const canvas::Matrix fromTarget =
        std::abs(v.determinant()) < kTinyDeterminant ? canvas::Matrix{} : canvas::invert(v).value_or(canvas::Matrix{});
    canvas::Canvas canvas(pixmap);
    canvas.clear({0, 0, 0, 0});
    // Upside down: the first row is the composition's bottom.
    canvas.setMatrix(canvas::Matrix::translate(0, renderHeight) *
                     canvas::Matrix::scale(double(wide) / frame.width, -double(renderHeight) / frame.height) *
                     fromTarget);
    canvas::Paint source;
    // Src writes the sampled pixels with their alpha in place of what the target holds, with no
    // blending.
    source.blender = canvas::modeBlender(canvas::BlendMode::Src);
    canvas.drawImage(drawn, 0, 0, {canvas::FilterMode::Linear, canvas::MipmapMode::None}, &source);
    return texture;
}

Engine3D::Callbacks Renderer::runCallbacks(const gpu::PaintSurface& surface, const core::SceneFrame& frame, int first,
                                           const View& view, int renderWidth, int renderHeight) {
    // The callbacks hold this, frame, surface and view by reference, so they may be used only
    // while all of these are alive.
    Engine3D::Callbacks c;
    // Layers placed flat get their matte cut into the card. For 3D layers the card comes without
    // it, and the matte is available through the matte callback.
    c.card = [this](const core::SceneLayer& layer, double scale) { return renderCard(layer, scale, !layer.threeD); };
    c.matte = [this, &frame](const core::SceneLayer& layer, int width, int height) {
        return mattePicture(layer, frame, width, height);
    };
    c.outline = [](const core::SceneLayer& layer) { return layerOutline(layer); };
    c.glyphs = [](const core::SceneLayer& layer) { return layerGlyphs(layer); };
    c.parts = [this](const core::SceneLayer& layer) { return layerParts(layer); };
    // With first at 0 nothing lies below the run, and both backdrop callbacks stay unset.
    if (first > 0) {
        const std::array<double, 6> transform = view.transform;
        // The key is computed from the scene alone, without drawing, so it can be compared before
        // the costlier backdrop is asked for.
        c.backdropKey = [&frame, first, transform, renderWidth, renderHeight] {
            return beneathKey(frame, first, transform, renderWidth, renderHeight);
        };
        c.backdrop = [this, &surface, &frame, &view, renderWidth, renderHeight] {
            return pictureBeneath(surface, frame, view, renderWidth, renderHeight);
        };
    }
    return c;
}

}  // namespace oxle::render
