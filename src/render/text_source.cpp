// Text layers. Static text is one path draw, or one per distinct colour of
// the character styles. Animated letters are drawn one by one with the capped
// source-over blender inside one group, so letters that overlap or touch do
// not build up and the layer's opacity applies to the text as one picture.
#include "render/text_source.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

#include "core/eval/layer_transform.h"
#include "core/model/char_styles.h"
#include "render/compositing.h"
#include "render/shape_source.h"

namespace oxle::render {

namespace {

// Blurs at or below this sigma-to-be are drawn sharp.
constexpr double kSharpBlur = 0.01;
// A blurred letter's layer reaches this many sigmas, plus a margin, beyond it.
constexpr double kBlurReach = 3.5;
constexpr double kBlurMargin = 2;
// Determinants below this leave the camera's projection uninvertible.
constexpr double kTextTinyDeterminant = 1e-12;

// Matrices are row-major and act on column vectors, so the offset sits in the last column and the
// rightmost factor of a product acts first.
core::Mat4 textTranslation(double x, double y, double z) { return {{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}}; }

// A positive angle takes +y towards +z, while `rotationY` takes +x towards -z; `animatedGlyphs`
// negates both angles.
core::Mat4 rotationX(double degrees) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    return {{1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1}};
}

core::Mat4 rotationY(double degrees) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    return {{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1}};
}

core::Mat4 rotationZ(double degrees) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    return {{c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// A projective map of the plane as a 4x4 matrix that keeps z.
core::Mat4 planar(const core::Mat3& p) {
    // Row and column 2 stay those of the identity, and the projective row of `p` becomes the w
    // row. `textOnPlane` picks the same nine entries back out.
    const auto& m = p.m;
    return {{m[0], m[1], 0, m[2], m[3], m[4], 0, m[5], 0, 0, 1, 0, m[6], m[7], 0, m[8]}};
}

// The map of the plane z = 0 to the target plane, dropping z.
canvas::Matrix textOnPlane(const core::Mat4& a) {
    const auto& m = a.m;
    return {{m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]}};
}

// A glyph without an outline, such as a space, gets a flat box on the baseline: pen x 10 and
// advance 6 give 10 to 16, centre 13. It thus still has an anchor and widens its word's or line's
// box.
canvas::Rect boxOf(const Glyph& g) {
    const OutlineBounds b = outlineBounds(g.path);
    if (b.empty()) return {g.x, g.y, g.x + g.advance, g.y};
    return {b.left + g.x, b.top + g.y, b.right + g.x, b.bottom + g.y};
}

canvas::Rect joined(const canvas::Rect& a, const canvas::Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// `rotZ` is not tested, as it turns the letter within its plane and needs no perspective.
bool turnsInDepth(const core::oxta::CharState& s) { return s.z != 0 || s.rotX != 0 || s.rotY != 0; }

void drawStatic(canvas::Canvas& canvas, const core::SceneLayer& layer, const FontLibrary::Shaped& shaped,
                const canvas::Paint& paint) {
    const core::SceneText& text = layer.text;
    const float alpha = paint.color.a;
    const bool grouped = alpha < 1;
    int group = -1;
    if (grouped) group = saveGroup(canvas, paint);
    canvas::Paint ink;
    ink.antiAlias = true;
    ink.color = colorOf(text.color);
    // Without a group the ink itself must carry the paint's alpha and blenders; with one,
    // `saveGroup` has received them and the ink keeps its own alpha.
    if (!grouped) {
        ink.color.a *= alpha;
        ink.blender = paint.blender;
        ink.pixelBlender = paint.pixelBlender;
    }
    canvas.save();
    // Glyph coordinates start at this baseline point. `glyphPlaces` and `animatedGlyphs` compute
    // the same point as `base`, so the three must change together or text would shift once it is
    // animated.
    canvas.translate(layer.origin.x, layer.origin.y + text.ascent);
    const std::vector<core::StyleRun>& runs = text.style.charStyles;
    const bool coloured =
        std::any_of(runs.begin(), runs.end(), [](const core::StyleRun& r) { return r.charStyle.color.has_value(); });
    if (!coloured) {
        canvas.drawPath(outlinePath(shaped.outline), ink);
    } else {
        // Groups in order of first appearance, one path per distinct colour.
        std::vector<std::pair<core::Color, Outline>> groups;
        for (const Glyph& g : shaped.glyphs) {
            // Skipping these keeps a colour used only by spaces from getting an empty path of its
            // own.
            if (g.path.empty()) continue;
            const std::optional<core::Color> own = core::charStyleAt(runs, g.index).color;
            const core::Color c = own ? *own : text.color;
            // Letters coloured red, blue, red give two paths, and the blue one is painted over
            // both reds where they touch.
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == c; });
            if (it == groups.end()) it = groups.insert(groups.end(), {c, Outline{}});
            appendOutline(it->second, g.path, g.x, g.y);
        }
        for (const auto& [c, outline] : groups) {
            canvas::Paint p = ink;
            p.color = colorOf(c);
            // `colorOf(c)` replaced the alpha scaled above, so it is scaled again here. Inside a
            // group that would apply it twice: 0.5 would come out as 0.25.
            if (!grouped) p.color.a *= alpha;
            canvas.drawPath(outlinePath(outline), p);
        }
    }
    canvas.restore();
    if (grouped) canvas.restoreToCount(group);
}

void drawAnimated(canvas::Canvas& canvas, const core::SceneLayer& layer, const FontLibrary::Shaped& shaped,
                  const canvas::Paint& paint) {
    const int group = saveGroup(canvas, paint);
    for (const AnimatedGlyph& a : animatedGlyphs(layer, shaped)) {
        const core::oxta::CharState& s = a.state;
        // Only the letter's own opacity and colour alpha count here, for example 0.5 * 0.8 = 0.4;
        // the layer's alpha goes with the group.
        const double alpha = s.opacity * s.color.a;
        // Size 0 would collapse the glyph to a point and make its matrix singular; a negative size
        // is still drawn, mirrored.
        if (alpha <= 0 || a.glyph->path.empty() || s.size == 0) continue;
        canvas::Paint ink;
        ink.antiAlias = true;
        ink.color = colorOf({s.color.r, s.color.g, s.color.b, alpha});
        ink.blender = canvas::cappedOver();
        const canvas::Path path = outlinePath(a.glyph->path);
        canvas.save();
        canvas.concat(textOnPlane(a.matrix));
        if (s.blur > kSharpBlur) {
            const double sigma = s.blur * 0.5;
            canvas::Paint layerPaint;
            layerPaint.blender = canvas::cappedOver();
            auto filter = std::make_shared<canvas::ImageFilter>();
            filter->sigmaX = filter->sigmaY = sigma;
            layerPaint.imageFilter = std::move(filter);
            // The matrix is already on the canvas, so these bounds are in the glyph's own space. A
            // blur of 8 gives sigma 4 and an outset of 4 * 3.5 + 2 = 16.
            const canvas::Rect bounds = path.bounds().outset(sigma * kBlurReach + kBlurMargin);
            canvas.saveLayer(&bounds, &layerPaint);
            // The letter is alone in its layer, so the capped blender is needed only when the
            // `restore` below merges the blurred result with the other letters.
            ink.blender = {};
            canvas.drawPath(path, ink);
            canvas.restore();
        } else {
            canvas.drawPath(path, ink);
        }
        canvas.restore();
    }
    canvas.restoreToCount(group);
}

}  // namespace

// Works in two passes: the first joins glyph boxes per word or line, the second pairs each glyph
// with its letter's state and the centre of its box. The result points into `shaped`, which must
// outlive it.
std::vector<GlyphPlace> glyphPlaces(const core::SceneLayer& layer, const FontLibrary::Shaped& shaped) {
    const core::SceneText& text = layer.text;
    std::vector<GlyphPlace> places;
    // One letter index is used for both arrays, so their sizes must agree. On a mismatch the list
    // is empty and `drawAnimated` draws no letters.
    if (!text.units || text.chars.empty() || text.units->chars.size() != text.chars.size()) return places;
    const std::vector<core::oxta::UnitChar>& letters = text.units->chars;
    const int basis = text.animatorSide;
    auto letterOf = [&](const Glyph& g) {
        // Finds the last letter starting at or before the glyph's text index, which needs offsets
        // in ascending order. With offsets 0, 1, 4, index 3 belongs to letter 1; an index before
        // the first offset falls back to letter 0.
        const auto it = std::upper_bound(letters.begin(), letters.end(), g.index,
                                         [](std::uint64_t i, const core::oxta::UnitChar& u) { return i < u.offset; });
        return it == letters.begin() ? std::size_t{0} : std::size_t(it - letters.begin() - 1);
    };
    // Side 1 anchors by word and side 2 by line; for other values the key is computed but ignored,
    // and each glyph turns around its own box.
    auto keyOf = [&](std::size_t letter) { return basis == 1 ? letters[letter].word : letters[letter].line; };
    std::map<std::int32_t, canvas::Rect> groupBoxes;
    if (basis == 1 || basis == 2) {
        for (const Glyph& g : shaped.glyphs) {
            const std::int32_t key = keyOf(letterOf(g));
            // A negative key means the letter belongs to no group; the second pass then uses the
            // glyph's own box.
            if (key < 0) continue;
            const auto [it, fresh] = groupBoxes.try_emplace(key, boxOf(g));
            if (!fresh) it->second = joined(it->second, boxOf(g));
        }
    }
    const canvas::Point base{layer.origin.x, layer.origin.y + text.ascent};
    for (const Glyph& g : shaped.glyphs) {
        const std::size_t letter = letterOf(g);
        const std::int32_t key = keyOf(letter);
        const bool inGroup = (basis == 1 || basis == 2) && key >= 0;
        // `at` finds its key because the first pass entered the key of every glyph that passes the
        // same test.
        const canvas::Rect box = inGroup ? groupBoxes.at(key) : boxOf(g);
        places.push_back({&g, text.chars[letter], {base.x + box.centerX(), base.y + box.centerY()}});
    }
    return places;
}

std::vector<AnimatedGlyph> animatedGlyphs(const core::SceneLayer& layer, const FontLibrary::Shaped& shaped) {
    const core::SceneText& text = layer.text;
    std::vector<AnimatedGlyph> out;
    const canvas::Point base{layer.origin.x, layer.origin.y + text.ascent};
    std::optional<core::Mat3> fromComp;
    if (text.camera) {
        const core::Mat3 p = text.camera->project(layer.world);
        // When the projection cannot be inverted, `fromComp` stays empty and letters turned in
        // depth use the simple perspective below instead of the camera.
        if (std::abs(canvas::Matrix{p.m}.determinant()) > kTextTinyDeterminant) fromComp = p.inverted();
    }
    for (const GlyphPlace& place : glyphPlaces(layer, shaped)) {
        const core::oxta::CharState& s = place.state;
        const Glyph& g = *place.glyph;
        const canvas::Point a = place.anchor;
        core::Mat4 m;
        if (fromComp && turnsInDepth(s)) {
            const std::optional<core::Mat3> letter = core::letterToComp(layer, {a.x, a.y}, s);
            if (!letter) continue;
            // `letterToComp` ends in composition space, while the result must be in layer space,
            // so the layer's projection is undone after it.
            m = planar(core::Mat3{(canvas::Matrix{fromComp->m} * canvas::Matrix{letter->m}).m});
        } else {
            m = textTranslation(a.x + s.x, a.y + s.y, 0);
            if (turnsInDepth(s)) {
                core::Mat4 perspective;
                // This makes w = 1 + z / zoom: with zoom 1000, a letter at z 1000 is drawn at half
                // size. The bound of 1 prevents division by zero. As the translation stands to the
                // left, each letter recedes towards its own moved anchor.
                perspective.m[14] = 1 / std::max(text.cameraZoom, 1.0);
                m = m * perspective * textTranslation(0, 0, s.z) * rotationX(-s.rotX) * rotationY(-s.rotY);
            }
        }
        core::Mat4 size;
        size.m[0] = size.m[5] = s.size;
        // Read from the right: the glyph is placed relative to the anchor, scaled, turned, then
        // moved out. With base 100, glyph x 20 and anchor 125 the pen lies at -5, so scaling and
        // turning leave the anchor fixed.
        m = m * rotationZ(s.rotZ) * size * textTranslation(base.x + g.x - a.x, base.y + g.y - a.y, 0);
        out.push_back({&g, s, m});
    }
    return out;
}

void drawText(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint) {
    // Holding the shared pointer until the end keeps the glyphs alive that the animated list
    // points to.
    const std::shared_ptr<const FontLibrary::Shaped> shaped = FontLibrary::get().shape(layer.text->style);
    if (!shaped || shaped->outline.empty()) return;
    if (layer.text->chars.empty()) {
        drawStatic(canvas, layer, *shaped, paint);
    } else {
        drawAnimated(canvas, layer, *shaped, paint);
    }
}

}  // namespace oxle::render
