// Text layers: the shaped text drawn in one piece, grouped by the colours of
// character styles, or letter by letter as the text animator places them.
// Thread rule: on the Renderer's thread; shaping takes the font library's
// lock and the result is read without one.
#pragma once

#include <vector>

#include "canvas/canvas.h"
#include "core/eval/scene.h"
#include "render/text/font_library.h"

namespace oxle::render {

// One glyph with its letter's animated state and the layer-space centre it
// turns and scales around.
struct GlyphPlace {
    const Glyph* glyph = nullptr;
    core::oxta::CharState state;
    canvas::Point anchor;
};

// One glyph to draw: its path in its own space and the map to layer space.
struct AnimatedGlyph {
    const Glyph* glyph = nullptr;
    core::oxta::CharState state;
    core::Mat4 matrix;
};

// The places of every glyph in order; empty unless the layer has one state
// for each of its letters.
std::vector<GlyphPlace> glyphPlaces(const core::SceneLayer& layer, const FontLibrary::Shaped& shaped);
// The animated glyphs in order; glyphs the camera cannot place are left out.
std::vector<AnimatedGlyph> animatedGlyphs(const core::SceneLayer& layer, const FontLibrary::Shaped& shaped);

// The text layer with the paint's alpha and blender.
void drawText(canvas::Canvas& canvas, const core::SceneLayer& layer, const canvas::Paint& paint);

}  // namespace oxle::render
