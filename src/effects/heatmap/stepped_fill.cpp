// The fill of Heatmap's stepped blur: the full-size blur from the samples,
// each texel the four-point cubic over its neighbouring samples across and
// then down, the cubic across worked out once a sample row for the whole
// workgroup.
#include <algorithm>
#include <cstdint>

#include "base/check.h"
#include "effects/heatmap.h"
#include "effects/heatmap/passes.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects::heatmap {

// The full-size blur from a stepped blur's samples: texel x lies between
// samples x / step + 1 and the next; a texel on a sample takes it alone.
void runHeatmapSteppedFill(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Heatmap::SteppedParams& P = *wg.buffer<const Heatmap::SteppedParams>(2);
    const std::int64_t step = std::max(P.step, 1);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    const std::int64_t x1 = std::min(x0 + kHeatmapGroup, out.w), y1 = std::min(y0 + kHeatmapGroup, out.h);
    const auto axis = [&](std::int64_t p, std::int64_t samples) { return cubicAxisAt(p, step, samples); };
    CubicAxis cols[kHeatmapGroup];
    const bool packed = P.packed != 0;
    for (std::int64_t x = x0; x < x1; ++x) cols[x - x0] = axis(x, packed ? 4 * in.w : in.w);
    // The fill across each sample row the workgroup's rows read, worked out
    // once for all of them: across[r - lo][x - x0] is the cubic over row r's
    // samples at column x, which each texel then weighs down the column.
    if (x1 <= x0 || y1 <= y0) return;
    const std::int64_t lo = axis(y0, in.h).at[0], hi = axis(y1 - 1, in.h).at[3];
    constexpr std::int64_t kRows = kHeatmapGroup + 3;  // 16 cells at most (a step of 1) and 3 more
    OXLE_CHECK(hi - lo < kRows, "stepped fill rows out of range");
    const std::int64_t nx = x1 - x0;
    if (packed) {
        float across[kRows][kHeatmapGroup];
        // The alpha lane of the four-channel sums below, from the packed samples.
        const auto sample = [](const Float4* row, std::int64_t i) { return lanes(row[i / 4])[i % 4]; };
        for (std::int64_t r = lo; r <= hi; ++r) {
            const Float4* row = in.row(r);
            float* a = across[r - lo];
            for (std::int64_t i = 0; i < nx; ++i) {
                const CubicAxis& c = cols[i];
                float line = sample(row, c.at[0]) * c.w[0];
                for (int k = 1; k < 4; ++k) line += sample(row, c.at[k]) * c.w[k];
                a[i] = line;
            }
            for (std::int64_t i = nx; i < kHeatmapGroup; ++i) a[i] = 0;
        }
        for (std::int64_t y = y0; y < y1; ++y) {
            const CubicAxis r = axis(y, in.h);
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
        const CubicAxis r = axis(y, in.h);
        Float4* target = out.row(y) + x0;
        for (std::int64_t i = 0; i < nx; ++i) {
            Lanes v{};
            for (int j = 0; j < 4; ++j) v += across[r.at[j] - lo][i] * r.w[j];
            target[i] = Float4{v[0], v[1], v[2], v[3]};
        }
    }
}

}  // namespace oxle::effects::heatmap
