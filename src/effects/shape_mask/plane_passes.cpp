// The shape masks' passes over planes of one float a texel: one mask
// combined into the run's coverage in place (a path's coverage from its
// plane or its stepped blur's cubic fill, a rectangle's or ellipse's worked
// out where it is combined), the layer cut out to the run's coverage, and a
// whole run in one pass; each with the bits of the texture passes.
#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/kernels/cubic_axis.h"
#include "effects/prelude.h"
#include "effects/shape_mask.h"
#include "effects/shape_mask/passes.h"
#include "effects/texel_view.h"

namespace oxle::effects::shape_mask {
namespace {

// combineRowAs over floats: the run's coverage a (or start, when 0 or
// more) with one mask's c into out, which may be a.
template <ShapeMask::Mode kMode>
void maskCombinePlaneAs(const ShapeMask::Combine& M, const float* a, float start, const float* c, std::int64_t n,
                        float* out) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = combineAs<kMode>(M, start >= 0 ? start : a[i], c[i]);
}

void maskCombinePlane(const ShapeMask::Combine& M, float* a, float start, const float* c, std::int64_t n) {
    switch (static_cast<ShapeMask::Mode>(M.mode)) {
        case ShapeMask::Mode::Add: maskCombinePlaneAs<ShapeMask::Mode::Add>(M, a, start, c, n, a); return;
        case ShapeMask::Mode::Subtract: maskCombinePlaneAs<ShapeMask::Mode::Subtract>(M, a, start, c, n, a); return;
        case ShapeMask::Mode::Intersect: maskCombinePlaneAs<ShapeMask::Mode::Intersect>(M, a, start, c, n, a); return;
        default: maskCombinePlaneAs<ShapeMask::Mode::Difference>(M, a, start, c, n, a); return;
    }
}

// A path mask's coverage over the tile x0 .. x1 - 1, y0 .. y1 - 1 (at most
// 16 x 16) into cov, from its plane (rows from firstRow on): the plane
// itself, or with step above 1 the cubic fill of the stepped blur's samples
// in it, worked out as runMaskBlur's fill does it; 0 outside the box, as
// the fill leaves it there.
void maskPathTile(const TexelView& plane, std::int64_t firstRow, std::int64_t step, std::int64_t samplesW,
                  std::int64_t samplesH, const std::int32_t (&box)[4], std::int64_t x0, std::int64_t x1,
                  std::int64_t y0, std::int64_t y1, float (&cov)[16][16]) {
    for (auto& row : cov) std::fill(row, row + 16, 0.0f);
    const std::int64_t bx0 = std::max<std::int64_t>(x0, box[0]), bx1 = std::min<std::int64_t>(x1, box[2]);
    const std::int64_t by0 = std::max<std::int64_t>(y0, box[1]), by1 = std::min<std::int64_t>(y1, box[3]);
    if (bx0 >= bx1 || by0 >= by1) return;
    const std::int64_t stride = static_cast<std::int64_t>(plane.pitch / 4);
    const float* base = reinterpret_cast<const float*>(plane.base) + firstRow * stride;
    if (step <= 1) {
        if (firstRow + by1 > plane.h || bx1 > stride) return;
        for (std::int64_t y = by0; y < by1; ++y)
            std::copy(base + y * stride + bx0, base + y * stride + bx1, cov[y - y0] + (bx0 - x0));
        return;
    }
    // The sample rows the box's rows read, each across once (runSteppedFill).
    CubicAxis cols[16];
    for (std::int64_t x = bx0; x < bx1; ++x) cols[x - x0] = cubicAxisAt(x, step, samplesW);
    const std::int64_t first = cubicAxisAt(by0, step, samplesH).at[0];
    const std::int64_t count = cubicAxisAt(by1 - 1, step, samplesH).at[3] - first + 1;
    if (count > 16 || firstRow + samplesH > plane.h || samplesW > stride) return;
    float across[16][16];
    cubicRowsAcross(base, stride, first, count, cols, bx0 - x0, bx1 - x0, across);
    for (std::int64_t y = by0; y < by1; ++y) {
        const CubicAxis r = cubicAxisAt(y, step, samplesH);
        const float* rows[4] = {across[r.at[0] - first], across[r.at[1] - first], across[r.at[2] - first],
                                across[r.at[3] - first]};
        for (std::int64_t x = bx0; x < bx1; ++x) {
            float v = 0;
            for (int j = 0; j < 4; ++j) v += rows[j][x - x0] * r.w[j];
            cov[y - y0][x - x0] = v;
        }
    }
}

// Texels x0 .. x1 of a layer row cut out to coverage a (a[0] is texel
// x0's): each texel times its coverage held to 0 .. 1. Aligned rows are stored past the cache (the
// layer is written once and read by the next pass, not this one): the
// caller fences once its rows are done.
void maskCutRow(const Float4* s, const float* a, Float4* out, std::int64_t x0, std::int64_t x1) {
#if defined(__x86_64__)
    if (reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
        for (std::int64_t x = x0; x < x1; ++x) {
            const Float4 v = s[x] * std::clamp(a[x - x0], 0.0f, 1.0f);
            _mm_stream_ps(&out[x].x, _mm_setr_ps(v.x, v.y, v.z, v.w));
        }
        return;
    }
#endif
    for (std::int64_t x = x0; x < x1; ++x) out[x] = s[x] * std::clamp(a[x - x0], 0.0f, 1.0f);
}

}  // namespace

// One mask combined into the run's coverage plane in place (see
// FillCombine). A path's coverage is its plane, or the cubic fill of its
// blur's samples worked out as runMaskBlur's fill does it; a rectangle's or
// ellipse's is coverageRow's; the combine is combineRow's: the bits of the
// texture passes. Outside the box a path's coverage is 0, as the fill
// leaves it.
void maskFillCombine(const gpu::Workgroup& wg) {
    const TexelView plane(wg.texture(0)), accTexture(wg.texture(1));
    const auto& F = *wg.buffer<const ShapeMask::FillCombine>(2);
    const auto& M = *wg.buffer<const ShapeMask::Combine>(3);
    if (wg.size.x != 16 || wg.size.y != 16) return;
    auto* acc = reinterpret_cast<float*>(accTexture.base);
    const auto accStride = static_cast<std::int64_t>(accTexture.pitch / 4);
    if (F.width > accStride || F.height > accTexture.h) return;
    const std::int64_t x0 = (std::int64_t{wg.id.x} + F.tiles[0]) * 16, y0 = (std::int64_t{wg.id.y} + F.tiles[1]) * 16;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + 16, F.width), y1 = std::min<std::int64_t>(y0 + 16, F.height);
    if (x0 >= x1 || y0 >= y1) return;
    if (F.source == 2) {
        const auto& C = *wg.buffer<const ShapeMask::Coverage>(4);
        for (std::int64_t y = y0; y < y1; ++y) {
            float c[16];
            coverageRow(C, x0, y, x1 - x0, c);
            maskCombinePlane(M, acc + y * accStride + x0, F.start, c, x1 - x0);
        }
        return;
    }
    if (F.source == 1) {
        if (plane.w < F.width || plane.h < F.height) return;
        for (std::int64_t y = y0; y < y1; ++y) {
            const Float4* from = plane.texels(y) + x0;
            float c[16];
            for (std::int64_t i = 0; i < x1 - x0; ++i) c[i] = from[i].x;
            maskCombinePlane(M, acc + y * accStride + x0, F.start, c, x1 - x0);
        }
        return;
    }
    const std::int64_t bx0 = std::max<std::int64_t>(x0, F.box[0]), bx1 = std::min<std::int64_t>(x1, F.box[2]);
    const std::int64_t by0 = std::max<std::int64_t>(y0, F.box[1]), by1 = std::min<std::int64_t>(y1, F.box[3]);
    const bool any = bx0 < bx1 && by0 < by1;
    if (!any && F.whole == 0) return;
    float cov[16][16];
    maskPathTile(plane, 0, F.step, F.samplesW, F.samplesH, F.box, x0, x1, y0, y1, cov);
    for (std::int64_t y = y0; y < y1; ++y) {
        float* a = acc + y * accStride;
        const float* c = cov[y - y0];
        if (F.whole != 0) {
            maskCombinePlane(M, a + x0, F.start, c, x1 - x0);
        } else if (any && y >= by0 && y < by1) {
            maskCombinePlane(M, a + bx0, F.start, c + (bx0 - x0), bx1 - bx0);
        }
    }
}

// A whole run in one pass (see RunMask): each tile's coverage starts at the
// run's start value, takes each mask's combine in order, and cuts the layer
// out as maskPlaneApply does: the bits of the passes mask by mask,
// without writing the run's coverage anywhere.
void maskRunPass(const gpu::Workgroup& wg) {
    const TexelView planes(wg.texture(0)), samples(wg.texture(1)), src(wg.texture(2)), dst(wg.texture(3));
    const auto* masks = wg.buffer<const ShapeMask::RunMask>(4);
    const auto& R = *wg.buffer<const ShapeMask::RunParams>(5);
    if (wg.size.x != 16 || wg.size.y != 16 || src.w != dst.w || src.h != dst.h || R.width > dst.w || R.height > dst.h)
        return;
    const std::int64_t x0 = std::int64_t{wg.id.x} * 16, y0 = std::int64_t{wg.id.y} * 16;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + 16, R.width), y1 = std::min<std::int64_t>(y0 + 16, R.height);
    if (x0 >= x1 || y0 >= y1) return;
    const std::int64_t n = x1 - x0;
    float acc[16][16];
    for (auto& row : acc) std::fill(row, row + 16, R.start);
    float cov[16][16];
    for (std::int32_t k = 0; k < R.count; ++k) {
        const ShapeMask::RunMask& m = masks[k];
        // A path that covers nothing of the tile and leaves a coverage of 0 as it is.
        const bool outside = x1 <= m.box[0] || x0 >= m.box[2] || y1 <= m.box[1] || y0 >= m.box[3];
        if (m.source == 0 && m.keepsZero != 0 && outside) continue;
        if (m.source == 2) {
            for (std::int64_t y = y0; y < y1; ++y) coverageRow(m.coverage, x0, y, n, cov[y - y0]);
        } else {
            maskPathTile(m.step > 1 ? samples : planes, m.firstRow, m.step, m.samplesW, m.samplesH, m.box, x0, x1, y0,
                         y1, cov);
        }
        for (std::int64_t y = y0; y < y1; ++y) maskCombinePlane(m.combine, acc[y - y0], -1, cov[y - y0], n);
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        const Float4* s = src.texels(y);
        const float* a = acc[y - y0];
        Float4* out = dst.texels(y);
        maskCutRow(s, a, out, x0, x1);
    }
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

// The layer cut out to the run's coverage plane: runApply's products.
void maskPlaneApply(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), accTexture(wg.texture(1)), dst(wg.texture(2));
    if (wg.size.x != 16 || wg.size.y != 16 || src.w != dst.w || src.h != dst.h || accTexture.h != dst.h) return;
    const auto* acc = reinterpret_cast<const float*>(accTexture.base);
    const auto accStride = static_cast<std::int64_t>(accTexture.pitch / 4);
    if (accStride < dst.w) return;
    const std::int64_t x0 = std::int64_t{wg.id.x} * 16, y0 = std::int64_t{wg.id.y} * 16;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + 16, dst.w), y1 = std::min<std::int64_t>(y0 + 16, dst.h);
    for (std::int64_t y = y0; y < y1; ++y) {
        const Float4* s = src.texels(y);
        const float* a = acc + y * accStride + x0;
        Float4* out = dst.texels(y);
        maskCutRow(s, a, out, x0, x1);
    }
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

}  // namespace oxle::effects::shape_mask
