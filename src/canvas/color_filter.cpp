/*
 * Builds filter values and evaluates them on premultiplied float colours, one pixel at a time or a
 * whole row in place. Both evaluators test which alternative the filter holds, leave composition
 * for last and recurse into its two parts. They repeat the luma, blend and composition logic, so a
 * change in one must be made in the other to keep their results equal.
 */
#include "canvas/color_filter.h"

#include <algorithm>
#include <cmath>

namespace oxle::canvas {

namespace {

constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }  // NaN becomes 0

Float4 applyMatrix(const ColorMatrix& cm, Float4 c) {
    const auto& m = cm.m;
    // Zero alpha gives a factor of 0 instead of a division by zero, yet the row's fifth entry can
    // still make such a pixel visible. For example, (0.5, 0, 0, 0.5) gets factor 2 and straight
    // red 1.
    const float inv = c.w > 0 ? 1 / c.w : 0;
    const float r = c.x * inv, g = c.y * inv, b = c.z * inv, a = c.w;
    float o[4];
    for (int i = 0; i < 4; ++i) {
        const float* row = &m[static_cast<std::size_t>(i) * 5];
        o[i] = row[0] * r + row[1] * g + row[2] * b + row[3] * a + row[4];
    }
    // Without clamping, colours may leave 0..1, but alpha is still held there because it
    // multiplies the other three below.
    if (cm.clamp)
        for (float& v : o) v = clamp01(v);
    else o[3] = clamp01(o[3]);
    return {o[0] * o[3], o[1] * o[3], o[2] * o[3], o[3]};
}

}  // namespace

std::shared_ptr<const ColorFilter> matrixFilter(const ColorMatrix& matrix) {
    return std::make_shared<const ColorFilter>(ColorFilter{matrix});
}

std::shared_ptr<const ColorFilter> lumaToAlphaFilter() {
    return std::make_shared<const ColorFilter>(ColorFilter{LumaToAlpha{}});
}

std::shared_ptr<const ColorFilter> modeFilter(Color4f color, BlendMode mode) {
    return std::make_shared<const ColorFilter>(ColorFilter{ModeFilter{color, mode}});
}

std::shared_ptr<const ColorFilter> compose(std::shared_ptr<const ColorFilter> outer,
                                           std::shared_ptr<const ColorFilter> inner) {
    // With both parts null the result is null too. Dropping null parts here lets the evaluators
    // dereference both without a check.
    if (!outer) return inner;
    if (!inner) return outer;
    return std::make_shared<const ColorFilter>(ColorFilter{ComposedFilter{std::move(outer), std::move(inner)}});
}

Float4 filterPixel(const ColorFilter& filter, Float4 c) {
    if (const auto* m = std::get_if<ColorMatrix>(&filter.kind)) return applyMatrix(*m, c);
    if (std::holds_alternative<LumaToAlpha>(filter.kind))
        return {0, 0, 0, clamp01(kLumaR * c.x + kLumaG * c.y + kLumaB * c.z)};
    // The filter's colour is the source and the incoming pixel the destination; swapping them
    // changes the result of order-dependent modes.
    if (const auto* f = std::get_if<ModeFilter>(&filter.kind))
        return blendPixel(modeBlender(f->mode), premultiply(f->color), c);
    const auto& k = std::get<ComposedFilter>(filter.kind);
    return filterPixel(*k.outer, filterPixel(*k.inner, c));
}

void filterRow(const ColorFilter& filter, Float4* pixels, int count) {
    if (const auto* m = std::get_if<ColorMatrix>(&filter.kind)) {
        for (int i = 0; i < count; ++i) pixels[i] = applyMatrix(*m, pixels[i]);
        return;
    }
    if (std::holds_alternative<LumaToAlpha>(filter.kind)) {
        for (int i = 0; i < count; ++i) {
            const Float4 c = pixels[i];
            pixels[i] = {0, 0, 0, clamp01(kLumaR * c.x + kLumaG * c.y + kLumaB * c.z)};
        }
        return;
    }
    if (const auto* f = std::get_if<ModeFilter>(&filter.kind)) {
        const Float4 s = premultiply(f->color);
        const Blender blender = modeBlender(f->mode);
        for (int i = 0; i < count; ++i) pixels[i] = blendPixel(blender, s, pixels[i]);
        return;
    }
    const auto& k = std::get<ComposedFilter>(filter.kind);
    filterRow(*k.inner, pixels, count);
    filterRow(*k.outer, pixels, count);
}

}  // namespace oxle::canvas
