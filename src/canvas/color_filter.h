// Colour filters of a paint: what happens to the paint's colour after its
// shader and before coverage and blending. A 4 x 5 colour matrix on straight
// colours, luminance to alpha (track mattes by luma), a colour blended over
// the input with a blend mode (tints), and the composition of two filters.
// Thread rule: immutable once made; safe to share and apply on any thread.
#pragma once

#include <array>
#include <memory>
#include <variant>

#include "canvas/blend.h"

namespace oxle::canvas {

// Rows for red, green, blue and alpha; each row multiplies the straight
// (unpremultiplied) r, g, b, a and adds its fifth entry. With clamping the
// results are held to 0..1 before they are premultiplied again.
struct ColorMatrix {
    std::array<float, 20> m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    bool clamp = true;
};
// Rec. 709 luma of the premultiplied colour as alpha (clamped to 0..1), with
// red, green and blue 0.
struct LumaToAlpha {};
// The colour as the source of the blend mode over the input.
struct ModeFilter {
    Color4f color;
    BlendMode mode = BlendMode::SrcOver;
};
struct ColorFilter;
// outer applied to what inner gives.
struct ComposedFilter {
    std::shared_ptr<const ColorFilter> outer;
    std::shared_ptr<const ColorFilter> inner;
};

struct ColorFilter {
    std::variant<ColorMatrix, LumaToAlpha, ModeFilter, ComposedFilter> kind;
};

std::shared_ptr<const ColorFilter> matrixFilter(const ColorMatrix& matrix);
std::shared_ptr<const ColorFilter> lumaToAlphaFilter();
std::shared_ptr<const ColorFilter> modeFilter(Color4f color, BlendMode mode);
// Null parts drop out: compose(f, null) is f.
std::shared_ptr<const ColorFilter> compose(std::shared_ptr<const ColorFilter> outer,
                                           std::shared_ptr<const ColorFilter> inner);

// One premultiplied pixel through the filter.
Float4 filterPixel(const ColorFilter& filter, Float4 c);
// A row in place; the same results as filterPixel on each pixel.
void filterRow(const ColorFilter& filter, Float4* pixels, int count);

}  // namespace oxle::canvas
