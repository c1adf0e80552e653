// The fill of Heatmap's stepped blur: the full-size blur from the samples,
// each texel the four-point cubic over its neighbouring samples across and
// then down, the cubic across worked out once a sample row for the whole
// workgroup.
#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/check.h"
#include "canvas/curve_table.h"
#include "effects/heatmap.h"
#include "effects/heatmap/passes.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects::heatmap {
namespace {

#if defined(__x86_64__)
// Sixteen texels of a packed fill's row: 0, 0, 0 and the sum of the four
// sample rows' values across times their weights, added in turn from zero
// as the plain loop adds them (no fused multiply-add, so the same bits).
// Where the target lies on 32 bytes the stores go past the cache: nothing
// reads the fill again before the final pass, by which time the texture
// would have left it; the caller fences them.
[[gnu::target("avx2")]] void packedFillRow16Avx2(const float* const rows[4], const float w[4], gpu::Float4* target) {
    __m256 lo = _mm256_setzero_ps(), hi = _mm256_setzero_ps();
    for (int j = 0; j < 4; ++j) {
        const __m256 wj = _mm256_set1_ps(w[j]);
        lo = _mm256_add_ps(lo, _mm256_mul_ps(_mm256_loadu_ps(rows[j]), wj));
        hi = _mm256_add_ps(hi, _mm256_mul_ps(_mm256_loadu_ps(rows[j] + 8), wj));
    }
    float* out = reinterpret_cast<float*>(target);
    const bool aligned = reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
    const __m256 zero = _mm256_setzero_ps();
    for (int half = 0; half < 2; ++half) {
        const __m256 v = half == 0 ? lo : hi;
        for (int k = 0; k < 4; ++k) {
            // Texels 2k and 2k + 1 of the half: their values in lanes 3 and 7.
            const __m256i at = _mm256_setr_epi32(0, 0, 0, 2 * k, 0, 0, 0, 2 * k + 1);
            const __m256 texels = _mm256_blend_ps(zero, _mm256_permutevar8x32_ps(v, at), 0x88);
            float* to = out + 32 * half + 8 * k;
            if (aligned) {
                _mm256_stream_ps(to, texels);
            } else {
                _mm256_storeu_ps(to, texels);
            }
        }
    }
}

[[gnu::target("avx2")]] void fenceStreamedStores() { _mm_sfence(); }
#endif

}  // namespace

// The full-size blur from a stepped blur's samples: texel x lies between
// samples x / step + 1 and the next; a texel on a sample takes it alone.
void runHeatmapSteppedFill(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Heatmap::SteppedParams& P = *wg.buffer<const Heatmap::SteppedParams>(2);
    const std::int64_t step = std::max(P.step, 1);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    const std::int64_t x1 = std::min(x0 + kHeatmapGroup, out.w), y1 = std::min(y0 + kHeatmapGroup, out.h);
    // The fill across each sample row the workgroup's rows read, worked out
    // once for all of them: across[r - lo][x - x0] is the cubic over row r's
    // samples at column x, which each texel then weighs down the column.
    if (x1 <= x0 || y1 <= y0) return;
    CubicAxis cols[kHeatmapGroup], down[kHeatmapGroup];
    const bool packed = P.packed != 0;
    cubicAxisRun(x0, x1 - x0, step, packed ? 4 * in.w : in.w, cols);
    cubicAxisRun(y0, y1 - y0, step, in.h, down);
    const auto axis = [&](std::int64_t y) -> const CubicAxis& { return down[y - y0]; };
    const std::int64_t lo = axis(y0).at[0], hi = axis(y1 - 1).at[3];
    constexpr std::int64_t kRows = kHeatmapGroup + 3;  // 16 cells at most (a step of 1) and 3 more
    OXLE_CHECK(hi - lo < kRows, "stepped fill rows out of range");
    const std::int64_t nx = x1 - x0;
    if (packed) {
        float across[kRows][kHeatmapGroup];
        // The alpha lane of the four-channel sums below, from the packed
        // samples: sample i of a row is its float i.
        const auto stride = static_cast<std::int64_t>(in.pitch / sizeof(float));
        cubicRowsAcross(reinterpret_cast<const float*>(in.row(lo)), stride, 0, hi - lo + 1, cols, 0, nx, across);
        for (std::int64_t r = 0; r <= hi - lo; ++r) std::fill(across[r] + nx, across[r] + kHeatmapGroup, 0.0f);
#if defined(__x86_64__)
        if (nx == kHeatmapGroup && canvas::hasAvx2()) {
            for (std::int64_t y = y0; y < y1; ++y) {
                const CubicAxis& r = axis(y);
                const float* const rows[4] = {across[r.at[0] - lo], across[r.at[1] - lo], across[r.at[2] - lo],
                                              across[r.at[3] - lo]};
                packedFillRow16Avx2(rows, r.w, out.row(y) + x0);
            }
            fenceStreamedStores();
            return;
        }
#endif
        for (std::int64_t y = y0; y < y1; ++y) {
            const CubicAxis& r = axis(y);
            float v[kHeatmapGroup] = {};
            for (int j = 0; j < 4; ++j) {
                const float* a = across[r.at[j] - lo];
                const float w = r.w[j];
                for (std::int64_t i = 0; i < kHeatmapGroup; ++i) v[i] += a[i] * w;
            }
            Float4* target = out.row(y) + x0;
            for (std::int64_t i = 0; i < nx; ++i) target[i] = Float4{0, 0, 0, v[i]};
        }
        return;
    }
    Lanes across[kRows][kHeatmapGroup];
    for (std::int64_t r = lo; r <= hi; ++r) {
        const Float4* row = in.row(r);
        Lanes* a = across[r - lo];
        for (std::int64_t i = 0; i < nx; ++i) {
            const CubicAxis& c = cols[i];
            Lanes line = lanes(row[c.at[0]]) * c.w[0];
            for (int k = 1; k < 4; ++k) line += lanes(row[c.at[k]]) * c.w[k];
            a[i] = line;
        }
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        const CubicAxis& r = axis(y);
        Float4* target = out.row(y) + x0;
        for (std::int64_t i = 0; i < nx; ++i) {
            Lanes v{};
            for (int j = 0; j < 4; ++j) v += across[r.at[j] - lo][i] * r.w[j];
            target[i] = Float4{v[0], v[1], v[2], v[3]};
        }
    }
}

}  // namespace oxle::effects::heatmap
