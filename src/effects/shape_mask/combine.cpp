// The shape masks' passes over textures: a rectangle's or ellipse's
// coverage, one mask combined into the run's coverage by its mode, invert
// and opacity, both in one pass, and the layer cut out to the coverage.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "effects/prelude.h"
#include "effects/shape_mask.h"
#include "effects/shape_mask/passes.h"
#include "effects/texel_view.h"

namespace oxle::effects::shape_mask {
namespace {

// The run's coverage a with one mask's coverage c combined into it.
float combined(const ShapeMask::Combine& M, float a, float c) {
    switch (static_cast<ShapeMask::Mode>(M.mode)) {
        case ShapeMask::Mode::Add: return combineAs<ShapeMask::Mode::Add>(M, a, c);
        case ShapeMask::Mode::Subtract: return combineAs<ShapeMask::Mode::Subtract>(M, a, c);
        case ShapeMask::Mode::Intersect: return combineAs<ShapeMask::Mode::Intersect>(M, a, c);
        default: return combineAs<ShapeMask::Mode::Difference>(M, a, c);
    }
}

// The 16 x 16 tile of a workgroup, when every texture has the size of the
// destination: each row of it through f(y, x0, n), so that the per-texel
// work runs over plain rows; otherwise false, and the caller goes texel by
// texel.
template <typename F>
bool eachTileRow(const gpu::Workgroup& wg, const TexelView& dst, std::initializer_list<const TexelView*> inputs,
                 F&& f) {
    for (const TexelView* t : inputs)
        if (t->w != dst.w || t->h != dst.h) return false;
    if (wg.size.x != 16 || wg.size.y != 16) return false;
    const std::int64_t x0 = std::int64_t{wg.id.x} * 16, y0 = std::int64_t{wg.id.y} * 16;
    const std::int64_t nx = std::clamp<std::int64_t>(dst.w - x0, 0, 16), y1 = std::min<std::int64_t>(y0 + 16, dst.h);
    for (std::int64_t y = y0; y < y1 && nx > 0; ++y) f(y, x0, nx);
    return true;
}

// combined over a row: out[i] = combined(M, a[i].x, c[i]), red 0 0 1, the
// mode chosen once for the row (the same operations texel by texel).
template <ShapeMask::Mode kMode>
void combineRowAs(const ShapeMask::Combine& M, const Float4* a, const float* c, std::int64_t n, Float4* out) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = {combineAs<kMode>(M, a[i].x, c[i]), 0, 0, 1};
}

void combineRow(const ShapeMask::Combine& M, const Float4* a, const float* c, std::int64_t n, Float4* out) {
    switch (static_cast<ShapeMask::Mode>(M.mode)) {
        case ShapeMask::Mode::Add: combineRowAs<ShapeMask::Mode::Add>(M, a, c, n, out); return;
        case ShapeMask::Mode::Subtract: combineRowAs<ShapeMask::Mode::Subtract>(M, a, c, n, out); return;
        case ShapeMask::Mode::Intersect: combineRowAs<ShapeMask::Mode::Intersect>(M, a, c, n, out); return;
        default: combineRowAs<ShapeMask::Mode::Difference>(M, a, c, n, out); return;
    }
}

}  // namespace

void runCoverage(const gpu::Workgroup& wg) {
    const TexelView dst(wg.texture(0));
    const auto& C = *wg.buffer<const ShapeMask::Coverage>(1);
    const bool rows = eachTileRow(wg, dst, {}, [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
        float c[16];
        coverageRow(C, x0, y, n, c);
        Float4* out = dst.texels(y) + x0;
        for (std::int64_t i = 0; i < n; ++i) out[i] = {c[i], 0, 0, 1};
    });
    if (rows) return;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 { return {coverageAt(C, x, y), 0, 0, 1}; });
}

void runShapeMaskCombine(const gpu::Workgroup& wg) {
    const TexelView acc(wg.texture(0)), cov(wg.texture(1)), dst(wg.texture(2));
    const auto& M = *wg.buffer<const ShapeMask::Combine>(3);
    const bool rows = eachTileRow(wg, dst, {&acc, &cov}, [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
        const Float4* a = acc.texels(y) + x0;
        const Float4* c = cov.texels(y) + x0;
        Float4* out = dst.texels(y) + x0;
        for (std::int64_t i = 0; i < n; ++i) out[i] = {combined(M, a[i].x, c[i].x), 0, 0, 1};
    });
    if (rows) return;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        return {combined(M, acc.load(x, y).x, cov.load(x, y).x), 0, 0, 1};
    });
}

// The two in one pass for a rectangle or ellipse, whose coverage no other
// pass reads: the same values without writing and reading it back.
void runCovCombine(const gpu::Workgroup& wg) {
    const TexelView acc(wg.texture(0)), dst(wg.texture(1));
    const auto& C = *wg.buffer<const ShapeMask::Coverage>(2);
    const auto& M = *wg.buffer<const ShapeMask::Combine>(3);
    const bool rows = eachTileRow(wg, dst, {&acc}, [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
        float c[16];
        coverageRow(C, x0, y, n, c);
        combineRow(M, acc.texels(y) + x0, c, n, dst.texels(y) + x0);
    });
    if (rows) return;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        return {combined(M, acc.load(x, y).x, coverageAt(C, x, y)), 0, 0, 1};
    });
}

void runApply(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), acc(wg.texture(1)), dst(wg.texture(2));
    const auto& A = *wg.buffer<const ShapeMask::Apply>(3);
    const bool rows = eachTileRow(wg, dst, {&src, &acc}, [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
        const Float4* s = src.texels(y) + x0;
        const Float4* a = acc.texels(y) + x0;
        Float4* out = dst.texels(y) + x0;
        if (A.start >= 0) {
            for (std::int64_t i = 0; i < n; ++i) out[i] = {A.start, 0, 0, 1};
        } else {
            for (std::int64_t i = 0; i < n; ++i) out[i] = s[i] * std::clamp(a[i].x, 0.0f, 1.0f);
        }
    });
    if (rows) return;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        if (A.start >= 0) return {A.start, 0, 0, 1};
        return src.load(x, y) * std::clamp(acc.load(x, y).x, 0.0f, 1.0f);
    });
}

}  // namespace oxle::effects::shape_mask
