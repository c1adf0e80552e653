#include "effects/film_grain/tile_sums.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "canvas/curve_table.h"
#include "effects/film_grain/cell_blocks.h"
#include "effects/film_grain/cell_lanes.h"
#include "effects/film_grain/cloud_boxes.h"
#include "effects/film_grain/lane_math.h"

namespace oxle::effects::film_grain {
namespace {

// The noise sums of layer L over the w x h texels from (x0, y0), in sums:
// the clouds of the cells that can reach them, cell row by cell row, as
// noiseAt adds them.
template <class V, class I, class U>
[[gnu::always_inline]] inline void sumTile(const LayerSetup& L, std::int64_t x0, std::int64_t y0, std::int64_t w,
                                           std::int64_t h, float um, float* sums) {
    float xs[kStride], ys[kStride];
    for (std::int64_t i = 0; i < kStride; ++i) {
        xs[i] = (static_cast<float>(x0 + i) + 0.5f) * um;
        ys[i] = (static_cast<float>(y0 + i) + 0.5f) * um;
    }
    std::fill(sums, sums + h * kStride, 0.0f);
    const float perUm = 1 / um;
    const float firstX = static_cast<float>(x0) + 0.5f, firstY = static_cast<float>(y0) + 0.5f;
    const CellSpan sx = cellsAround(L, xs[0], xs[w - 1]), sy = cellsAround(L, ys[0], ys[h - 1]);
    // On sixteen lanes the cells that take the per-cloud paths take them on
    // eight.
    using B = std::conditional_t<sizeof(V) == 64, FilmGrainLanes8, V>;
    using BI = std::conditional_t<sizeof(V) == 64, Ints8, I>;
    float cellX[kFilmGrainPairRoom16], cellY[kFilmGrainPairRoom16];
    std::int32_t cellK[kFilmGrainPairRoom16];
    FilmGrainSmallBoxes boxes;
    // The clouds of a run of cells of a row (on eight or sixteen lanes),
    // and on sixteen the rows' part of their blocks.
    float rowX[kFilmGrainRowRoom], rowY[kFilmGrainRowRoom];
    std::int32_t rowK[kFilmGrainRowRoom];
    thread_local std::unique_ptr<FilmGrainPairRows> keptRows;
    FilmGrainPairRows* pairRows = nullptr;
    if constexpr (sizeof(V) == 64) {
        if (!keptRows) keptRows = std::make_unique<FilmGrainPairRows>();
        pairRows = keptRows.get();
    }
    constexpr std::int64_t N = sizeof(V) / sizeof(float), M = filmGrainCountRuns<V>();
    std::uint32_t hashes[M * N];
    std::int32_t counts[M * N], first[M * N + 1];
    // The columns each cell of a row reaches, the same in every row: worked
    // out once where the tile's cells fit the table.
    constexpr std::int64_t kSpanRoom = 512;
    FilmGrainSpan colSpans[kSpanRoom];
    bool colKnown[kSpanRoom];
    const bool tabled = sizeof(V) >= 32 && sx.last - sx.first < kSpanRoom;
    if (tabled)
        for (std::int64_t cx = sx.first; cx <= sx.last; ++cx)
            colKnown[cx - sx.first] = filmGrainCellSpan(L, cx, w, firstX, perUm, colSpans[cx - sx.first]);
    const auto columnsOf = [&](std::int64_t cx, FilmGrainSpan& out) {
        if (!tabled) return filmGrainCellSpan(L, cx, w, firstX, perUm, out);
        out = colSpans[cx - sx.first];
        return colKnown[cx - sx.first];
    };
    for (std::int64_t cy = sy.first; cy <= sy.last; ++cy) {
        FilmGrainSpan rows;
        const bool rowsKnown = filmGrainCellSpan(L, cy, h, firstY, perUm, rows);
        if (rowsKnown && rows.first > rows.last) continue;  // no cloud of the row reaches the tile
        for (std::int64_t cx = sx.first; cx <= sx.last; ++cx) {
            // The counts of the next cells of the row at once, and their
            // clouds.
            const std::int64_t lane = (cx - sx.first) % (M * N);
            if (lane == 0) {
                grainCounts<V, I, U>(L, cx, cy, sx.last - cx + 1, hashes, counts);
                if constexpr (sizeof(V) >= 32) {
                    const int cells = static_cast<int>(std::min(M * N, sx.last - cx + 1));
                    filmGrainRowClouds<V, I, U>(L, cx, cy, cells, hashes, counts, first, rowX, rowY, rowK);
#if defined(__x86_64__)
                    // On sixteen lanes the rows' part of the blocks of the
                    // run, all at once: every block of the row starts at
                    // the same texel row.
                    if constexpr (sizeof(V) == 64)
                        if (rowsKnown && rows.last - rows.first <= 7)
                            filmGrainPairRowsFor(static_cast<int>(rows.last - rows.first) + 1, L, rowY, rowK,
                                                 first[cells], ys, static_cast<std::int32_t>(rows.first), *pairRows);
#endif
                }
            }
            if constexpr (sizeof(V) >= 32) {
                // Where the cell's reach fits a block of 8 x 8 texels (the
                // usual zooms), its clouds go there; where it misses the
                // tile, they are left out.
                FilmGrainSpan cols;
                const bool known = rowsKnown && columnsOf(cx, cols);
                if (known && cols.first > cols.last) continue;
                const float* cloudX = rowX + first[lane];
                const float* cloudY = rowY + first[lane];
                const std::int32_t* cloudK = rowK + first[lane];
                int n = counts[lane];
                const bool fits = known && cols.last - cols.first <= 7 && rows.last - rows.first <= 7;
                // Where the next cell of the row (its count drawn in the
                // same run) reaches the tile and both fit one block, its
                // clouds, which follow, go in the same block, as noiseAt adds
                // them.
                FilmGrainSpan next;
                if (fits && lane + 1 < M * N && cx < sx.last && columnsOf(cx + 1, next) && next.first <= next.last &&
                    next.last - cols.first <= 7) {
                    n += counts[lane + 1];
                    ++cx;
                }
                if (n == 0) continue;
                if (fits) {
                    filmGrainAddBlock<V, I>(static_cast<int>(rows.last - rows.first) + 1, L, cloudX, cloudY, cloudK, n,
                                            xs, ys, pairRows, first[lane], static_cast<std::int32_t>(cols.first),
                                            static_cast<std::int32_t>(rows.first), sums);
                    continue;
                }
                std::int32_t col = 0, row = 0;
                bool reaches = false;
                if (grainCellBlockOf<B, BI>(L, cloudX, cloudY, cloudK, n, w, h, firstX, firstY, perUm, col, row,
                                            reaches)) {
                    if (reaches) grainAddCellBlock<B, BI, 8>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
                    continue;
                }
                filmGrainBoxes<B, BI>(L, cloudX, cloudY, cloudK, n, x0, y0, w, h, um, firstX, firstY, perUm, boxes);
                for (int i = 0; i < n; ++i) {
                    if (boxes.small[i]) filmGrainAddSmallBox(boxes, i, sums);
                    else
                        addCloud<B, BI>(L, Cloud{cloudX[i], cloudY[i], cloudK[i]}, xs, ys, w, h, firstX, firstY, perUm,
                                        sums);
                }
            } else {
                const int n = cellClouds<V, I, U>(L, cx, cy, hashes[lane], counts[lane], cellX, cellY, cellK);
                for (int i = 0; i < n; ++i)
                    addCloud<V, I>(L, Cloud{cellX[i], cellY[i], cellK[i]}, xs, ys, w, h, firstX, firstY, perUm, sums);
            }
        }
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void sumTileAvx2(const LayerSetup& L, std::int64_t x0, std::int64_t y0, std::int64_t w,
                                             std::int64_t h, float um, float* sums) {
    sumTile<FilmGrainLanes8, Ints8, Uints8>(L, x0, y0, w, h, um, sums);
}

// The file is built without products and sums fused by the compiler, which
// would round them differently here than on the narrower paths and in the
// plain loop; the exps' polynomial is fused on every path as written.
[[gnu::target("avx512f,avx512dq,fma")]] void sumTileAvx512(const LayerSetup& L, std::int64_t x0, std::int64_t y0,
                                                           std::int64_t w, std::int64_t h, float um, float* sums) {
    sumTile<FilmGrainLanes16, Ints16, Uints16>(L, x0, y0, w, h, um, sums);
}

bool filmGrainHasAvx512() {
    static const bool avx512 =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma");
    return avx512;
}

bool filmGrainHasAvx2() {
    static const bool avx2 = canvas::hasAvx2() && __builtin_cpu_supports("fma");
    return avx2;
}
#endif

}  // namespace

void sumLayer(const LayerSetup& L, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, float um,
              float* sums) {
#if defined(__x86_64__)
    if (filmGrainHasAvx512()) {
        sumTileAvx512(L, x0, y0, w, h, um, sums);
        return;
    }
    if (filmGrainHasAvx2()) {
        sumTileAvx2(L, x0, y0, w, h, um, sums);
        return;
    }
#endif
    sumTile<Lanes, Ints, Uints>(L, x0, y0, w, h, um, sums);
}

}  // namespace oxle::effects::film_grain
