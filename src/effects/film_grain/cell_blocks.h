// The film grain's clouds of a whole cell (or two neighbouring cells) added
// to a block of at most 8 x 8 texels of a tile's sums at once, the block's
// sums kept in registers: on eight lanes a row a register, on sixteen two
// rows a register.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/film_grain/cell_lanes.h"
#include "effects/film_grain/cloud_boxes.h"
#include "effects/film_grain/lane_math.h"
#include "effects/film_grain/noise.h"
#include "effects/film_grain/tile_sums.h"

namespace oxle::effects::film_grain {

// The texels all clouds of a cell can reach, as a block of at most 8 x 8
// (the union of the boxes addCloud works out for them, lane by lane by
// filmGrainBoxRun): its first column and row, and whether any cloud reaches
// the tile at all. False where the block is larger or a cloud lies outside
// the lane floor's range: the cell then takes the per-cloud paths.
template <class V, class I>
[[gnu::always_inline]] inline bool grainCellBlockOf(const LayerSetup& L, const float* cloudX, const float* cloudY,
                                                    const std::int32_t* cloudK, int n, std::int64_t w, std::int64_t h,
                                                    float firstX, float firstY, float perUm, std::int32_t& col,
                                                    std::int32_t& row, bool& any) {
    constexpr float kLaneRange = 4194304.0f;  // 2^22, as filmGrainBoxRun
    constexpr float kNone = 1e9f;
    V c0min = V{} + kNone, r0min = V{} + kNone, c1max = V{} - kNone, r1max = V{} - kNone;
    I outside = I{};
    I lane;
    for (int j = 0; j < 8; ++j) lane[j] = j;
    for (int i = 0; i < n; i += 8) {
        V x, y;
        I k0, k1;
        filmGrainCloudsAt<V, I>(cloudX, cloudY, cloudK, i, x, y, k0, k1);
        const I real = lane < n - i;
        V b;
        filmGrainBySize<V, I>(k0, k1, L.bound, b);
        const V lx = (x - b) * perUm - firstX, hx = (x + b) * perUm - firstX;
        const V ly = (y - b) * perUm - firstY, hy = (y + b) * perUm - firstY;
        const I inRange = (lx > -kLaneRange) & (lx < kLaneRange) & (hx > -kLaneRange) & (hx < kLaneRange) &
                          (ly > -kLaneRange) & (ly < kLaneRange) & (hy > -kLaneRange) & (hy < kLaneRange);
        outside |= real & ~inRange;
        V c0, c1, r0, r1;
        I validX, validY;
        filmGrainBoxRun<V, I>(lx, hx, static_cast<float>(w), c0, c1, validX);
        filmGrainBoxRun<V, I>(ly, hy, static_cast<float>(h), r0, r1, validY);
        const I valid = real & validX & validY;
        c0min = (valid & (c0 < c0min)) ? c0 : c0min;
        r0min = (valid & (r0 < r0min)) ? r0 : r0min;
        c1max = (valid & (c1 > c1max)) ? c1 : c1max;
        r1max = (valid & (r1 > r1max)) ? r1 : r1max;
    }
    float a = kNone, b = kNone, c = -kNone, d = -kNone;
    bool out = false;
    for (int j = 0; j < 8; ++j) {
        a = std::min(a, c0min[j]);
        b = std::min(b, r0min[j]);
        c = std::max(c, c1max[j]);
        d = std::max(d, r1max[j]);
        out |= outside[j] != 0;
    }
    if (out) return false;
    any = c >= a;
    if (!any) return true;
    if (c - a > 7 || d - b > 7) return false;
    col = static_cast<std::int32_t>(a);
    row = static_cast<std::int32_t>(b);
    return true;
}

// The texels from first to last on one axis that the clouds of cell c can
// reach: cellClouds puts them from c x cell to (c + the largest unit) x
// cell, each reaching no farther than the widest size's bound, and the
// float steps of filmGrainBoxRun never decrease as their inputs grow, so
// the span holds the box addCloud works out for every cloud of the cell.
// False where the span lies outside the lane floor's range (or is NaN).
struct FilmGrainSpan {
    float first = 0, last = -1;  // first > last: no texel of the tile
};
inline bool filmGrainCellSpan(const LayerSetup& L, std::int64_t c, std::int64_t n, float firstTexel, float perUm,
                              FilmGrainSpan& out) {
    constexpr float kLaneRange = 4194304.0f;  // 2^22, as filmGrainBoxRun
    constexpr float kLargestUnit = 16777215.0f / 16777216.0f;
    const float fc = static_cast<float>(c), b = L.bound[2];
    const float lo = (fc * L.cell - b) * perUm - firstTexel;
    const float hi = ((fc + kLargestUnit) * L.cell + b) * perUm - firstTexel;
    if (!(lo > -kLaneRange && hi < kLaneRange)) return false;
    out.first = std::max(std::ceil(lo), 0.0f);
    out.last = std::min(std::floor(hi), static_cast<float>(n - 1));
    return true;
}

// Adds the n clouds of a cell (or of two neighbouring cells of a row, the
// first's then the second's) to the 8 x H texels from (col, row) (H at
// most 8), in their order, as addCloud adds each: the block's sums stay in
// registers from the first cloud to the last. Texels of the block a cloud
// does not reach add 0; those past the tile lie in the spare columns and
// rows of the sums.
template <class V, class I, int H>
[[gnu::always_inline]] inline void grainAddCellBlock(const LayerSetup& L, const float* cloudX, const float* cloudY,
                                                     const std::int32_t* cloudK, int n, const float* xs,
                                                     const float* ys, std::int32_t col, std::int32_t row, float* sums) {
    static_assert(H >= 1 && H <= 8);
    // First the exps of every cloud (independent of each other, so they run
    // side by side): per cloud its eight columns, per row of the block all
    // clouds eight at a time (cellClouds fills whole runs of eight, so the
    // clouds past n are whole clouds too, worked out and never added). Then
    // the sums, cloud after cloud.
    struct alignas(32) Columns {
        float dx2[8], ex[8];
    };
    Columns columns[kFilmGrainPairRoom];
    alignas(32) float rowDy2[H][kFilmGrainPairRoom], rowWy[H][kFilmGrainPairRoom];
    float lims[kFilmGrainPairRoom];
    V x;
    loadRun(xs + col, x);
    constexpr int kAtOnce = 4;
    static_assert(kFilmGrainPairRoom % 8 == 0 && 8 % kAtOnce == 0);
    for (int i = 0; i < n; i += kAtOnce) {
        V t[kAtOnce], e[kAtOnce], dx2[kAtOnce];
        for (int j = 0; j < kAtOnce; ++j) {
            const std::int32_t k = cloudK[i + j];
            lims[i + j] = L.limit2[k];
            const V dx = cloudX[i + j] - x;
            dx2[j] = dx * dx;
            t[j] = dx2[j] * L.halfInv[k];
        }
        filmGrainExpMany<V, I, kAtOnce>(t, e);
        for (int j = 0; j < kAtOnce; ++j) {
            std::memcpy(columns[i + j].dx2, &dx2[j], sizeof dx2[j]);
            std::memcpy(columns[i + j].ex, &e[j], sizeof e[j]);
        }
    }
    for (int i = 0; i < n; i += 8) {
        V y;
        I k;
        loadRun(cloudY + i, y);
        std::memcpy(&k, cloudK + i, sizeof k);
        const I k0 = k == 0, k1 = k == 1;
        V half;
        filmGrainBySize<V, I>(k0, k1, L.halfInv, half);
        V weight;
        filmGrainBySize<V, I>(k0, k1, L.weight, weight);
        V t[H], e[H];
        for (int r = 0; r < H; ++r) {
            const V dy = y - ys[row + r];
            const V dy2 = dy * dy;
            std::memcpy(rowDy2[r] + i, &dy2, sizeof dy2);
            t[r] = dy2 * half;
        }
        filmGrainExpMany<V, I, H>(t, e);
        for (int r = 0; r < H; ++r) {
            const V wy = e[r] * weight;
            std::memcpy(rowWy[r] + i, &wy, sizeof wy);
        }
    }
    float* base = sums + std::int64_t{row} * kStride + col;
    V s[H];
    for (int r = 0; r < H; ++r) loadRun(base + r * kStride, s[r]);
    for (int i = 0; i < n; ++i) {
        const float lim = lims[i];
        V dx2, ex;
        loadRun(columns[i].dx2, dx2);
        loadRun(columns[i].ex, ex);
        for (int r = 0; r < H; ++r) {
            const V r2 = dx2 + rowDy2[r][i];
            const V e = ex * rowWy[r][i];
            s[r] += r2 < lim ? e : V{};
        }
    }
    for (int r = 0; r < H; ++r) std::memcpy(base + r * kStride, &s[r], sizeof s[r]);
}

// grainAddCellBlock for a block of `rows` rows (1 to 8).
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainAddBlockRows(int rows, const LayerSetup& L, const float* cloudX,
                                                         const float* cloudY, const std::int32_t* cloudK, int n,
                                                         const float* xs, const float* ys, std::int32_t col,
                                                         std::int32_t row, float* sums) {
    if (rows <= 4) grainAddCellBlock<V, I, 4>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    else if (rows == 5) grainAddCellBlock<V, I, 5>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    else if (rows == 6) grainAddCellBlock<V, I, 6>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    else if (rows == 7) grainAddCellBlock<V, I, 7>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    else grainAddCellBlock<V, I, 8>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
}

using FilmGrainPairs16 = double __attribute__((vector_size(64)));

// Two values side by side in every pair of sixteen lanes (a and b, a and b
// ...): one 64-bit load, broadcast.
[[gnu::always_inline]] inline void filmGrainPairRun(const float* pair, FilmGrainLanes16& out) {
    double d;
    std::memcpy(&d, pair, sizeof d);
    const FilmGrainPairs16 v = {d, d, d, d, d, d, d, d};
    std::memcpy(&out, &v, sizeof out);
}

// v's lanes A and A + 1, each in eight lanes of sixteen.
template <int A>
[[gnu::always_inline]] inline void filmGrainPairOf(const FilmGrainLanes8& v, FilmGrainLanes16& out) {
    out = __builtin_shufflevector(v, v, A, A, A, A, A, A, A, A, A + 1, A + 1, A + 1, A + 1, A + 1, A + 1, A + 1, A + 1);
}

#if defined(__x86_64__)
// Each lane's value of a setting held per size (k is 0, 1 or 2 in every
// lane), by one permutation of the three values, on eight and on sixteen
// lanes.
[[gnu::target("avx2")]] inline void filmGrainBySize8(const Ints8& k, const float (&v)[3], FilmGrainLanes8& out) {
    __m256i index;
    std::memcpy(&index, &k, sizeof index);
    const __m256 r = _mm256_permutevar8x32_ps(_mm256_setr_ps(v[0], v[1], v[2], 0, 0, 0, 0, 0), index);
    std::memcpy(&out, &r, sizeof out);
}

[[gnu::target("avx512f")]] inline void filmGrainBySize16(const Ints16& k, const float (&v)[3], FilmGrainLanes16& out) {
    __m512i index;
    std::memcpy(&index, &k, sizeof index);
    const __m512 r = _mm512_maskz_permutexvar_ps(
        kAllLanes16, index, _mm512_setr_ps(v[0], v[1], v[2], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    std::memcpy(&out, &r, sizeof out);
}

// The rows' part of filmGrainAddPairBlock for the n clouds of a run of
// cells of a row (all of whose blocks start at the same texel row): per
// pair of rows, per cloud, the two rows' squared distances and exps times
// the weight, side by side, sixteen clouds a register, all rows at once (the
// clouds past n, to the next run of sixteen, are whole clouds too).
struct FilmGrainPairRows {
    alignas(64) float dy2[4][2 * kFilmGrainRowRoom];
    alignas(64) float wy[4][2 * kFilmGrainRowRoom];
};

template <int H>
[[gnu::always_inline]] inline void filmGrainPairRowsOf(const LayerSetup& L, const float* cloudY,
                                                       const std::int32_t* cloudK, int n, const float* ys,
                                                       std::int32_t row, FilmGrainPairRows& out) {
    using V = FilmGrainLanes16;
    using I = Ints16;
    static_assert(H >= 4 && H <= 8);
    constexpr int P = (H + 1) / 2;
    for (int i = 0; i < n; i += 16) {
        V y;
        I k;
        loadRun(cloudY + i, y);
        std::memcpy(&k, cloudK + i, sizeof k);
        V half, weight;
        filmGrainBySize16(k, L.halfInv, half);
        filmGrainBySize16(k, L.weight, weight);
        // Rows from H to 2P lie past every cloud's reach.
        V t[H], e[H], dy2[2 * P];
        for (int r = 0; r < H; ++r) {
            const V dy = y - ys[row + r];
            dy2[r] = dy * dy;
            t[r] = dy2[r] * half;
        }
        filmGrainExpMany<V, I, H>(t, e);
        for (int p = 0; p < P; ++p) {
            const V a = dy2[2 * p], b = 2 * p + 1 < H ? dy2[2 * p + 1] : V{} + INFINITY;
            const V wa = e[2 * p] * weight, wb = 2 * p + 1 < H ? e[2 * p + 1] * weight : V{};
            const V lo = __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const V hi = __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            const V wlo = __builtin_shufflevector(wa, wb, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const V whi = __builtin_shufflevector(wa, wb, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            std::memcpy(out.dy2[p] + 2 * i, &lo, sizeof lo);
            std::memcpy(out.dy2[p] + 2 * i + 16, &hi, sizeof hi);
            std::memcpy(out.wy[p] + 2 * i, &wlo, sizeof wlo);
            std::memcpy(out.wy[p] + 2 * i + 16, &whi, sizeof whi);
        }
    }
}

// filmGrainPairRowsOf for blocks of `rows` rows (1 to 8).
[[gnu::always_inline]] inline void filmGrainPairRowsFor(int rows, const LayerSetup& L, const float* cloudY,
                                                        const std::int32_t* cloudK, int n, const float* ys,
                                                        std::int32_t row, FilmGrainPairRows& out) {
    if (rows <= 4) filmGrainPairRowsOf<4>(L, cloudY, cloudK, n, ys, row, out);
    else if (rows == 5) filmGrainPairRowsOf<5>(L, cloudY, cloudK, n, ys, row, out);
    else if (rows == 6) filmGrainPairRowsOf<6>(L, cloudY, cloudK, n, ys, row, out);
    else if (rows == 7) filmGrainPairRowsOf<7>(L, cloudY, cloudK, n, ys, row, out);
    else filmGrainPairRowsOf<8>(L, cloudY, cloudK, n, ys, row, out);
}

// grainAddCellBlock on sixteen lanes, for a block of 8 columns and H rows
// (4 to 8): each register holds two rows of the block, interleaved (lane
// 2j + h is column j of row 2p + h), so that a cloud takes one step a pair
// of rows. The same values lane by lane as grainAddCellBlock: each column's
// and row's exp, each texel's product and reach, the clouds added in their
// order. A row past the block (the last pair's second where H is odd) lies
// past every cloud's reach, or past the tile in its spare rows, and adds 0.
template <int H>
[[gnu::always_inline]] inline void filmGrainAddPairBlock(const LayerSetup& L, const float* cloudX,
                                                         const std::int32_t* cloudK, int n, const float* xs,
                                                         const FilmGrainPairRows& rowsOf, int at, std::int32_t col,
                                                         std::int32_t row, float* sums) {
    using V = FilmGrainLanes16;
    using I = Ints16;
    using H8 = FilmGrainLanes8;
    static_assert(H >= 4 && H <= 8);
    constexpr int P = (H + 1) / 2;
    // Per cloud, its eight columns' squared distances and exps, each twice
    // (for the two rows of a register); the rows' are in rowsOf from at.
    alignas(64) float colDx2[kFilmGrainPairRoom16][16], colEx[kFilmGrainPairRoom16][16];
    float lims[kFilmGrainPairRoom16];
    const float* pairDy2[P];
    const float* pairWy[P];
    for (int p = 0; p < P; ++p) {
        pairDy2[p] = rowsOf.dy2[p] + 2 * at;
        pairWy[p] = rowsOf.wy[p] + 2 * at;
    }
    H8 x8;
    loadRun(xs + col, x8);
    const V x = __builtin_shufflevector(x8, x8, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    // Two clouds a register, four registers at once (runs of eight clouds:
    // those past n are whole clouds, worked out and never added).
    for (int i = 0; i < n; i += 8) {
        H8 x8s, halves8;
        Ints8 k8;
        loadRun(cloudX + i, x8s);
        std::memcpy(&k8, cloudK + i, sizeof k8);
        H8 lims8;
        filmGrainBySize8(k8, L.halfInv, halves8);
        filmGrainBySize8(k8, L.limit2, lims8);
        std::memcpy(lims + i, &lims8, sizeof lims8);
        V c[4], half[4];
        filmGrainPairOf<0>(x8s, c[0]);
        filmGrainPairOf<2>(x8s, c[1]);
        filmGrainPairOf<4>(x8s, c[2]);
        filmGrainPairOf<6>(x8s, c[3]);
        filmGrainPairOf<0>(halves8, half[0]);
        filmGrainPairOf<2>(halves8, half[1]);
        filmGrainPairOf<4>(halves8, half[2]);
        filmGrainPairOf<6>(halves8, half[3]);
        V t[4], e[4], dx2[4];
        for (int j = 0; j < 4; ++j) {
            const V dx = c[j] - x;
            dx2[j] = dx * dx;
            t[j] = dx2[j] * half[j];
        }
        filmGrainExpMany<V, I, 4>(t, e);
        for (int j = 0; j < 4; ++j) {
            const int a = i + 2 * j;
            const V d0 = __builtin_shufflevector(dx2[j], dx2[j], 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
            const V d1 =
                __builtin_shufflevector(dx2[j], dx2[j], 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
            const V e0 = __builtin_shufflevector(e[j], e[j], 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
            const V e1 =
                __builtin_shufflevector(e[j], e[j], 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
            std::memcpy(colDx2[a], &d0, sizeof d0);
            std::memcpy(colDx2[a + 1], &d1, sizeof d1);
            std::memcpy(colEx[a], &e0, sizeof e0);
            std::memcpy(colEx[a + 1], &e1, sizeof e1);
        }
    }
    float* base = sums + std::int64_t{row} * kStride + col;
    V s[P];
    for (int p = 0; p < P; ++p) {
        H8 a, b;
        loadRun(base + 2 * p * kStride, a);
        loadRun(base + (2 * p + 1) * kStride, b);
        s[p] = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int i = 0; i < n; ++i) {
        V lim;
        filmGrainSplat16(lims[i], lim);
        V dx2, ex;
        loadRun(colDx2[i], dx2);
        loadRun(colEx[i], ex);
        for (int p = 0; p < P; ++p) {
            V dy2, wy;
            filmGrainPairRun(pairDy2[p] + 2 * i, dy2);
            filmGrainPairRun(pairWy[p] + 2 * i, wy);
            const V r2 = dx2 + dy2;
            const V e = ex * wy;
            s[p] += r2 < lim ? e : V{};
        }
    }
    for (int p = 0; p < P; ++p) {
        const H8 a = __builtin_shufflevector(s[p], s[p], 0, 2, 4, 6, 8, 10, 12, 14);
        const H8 b = __builtin_shufflevector(s[p], s[p], 1, 3, 5, 7, 9, 11, 13, 15);
        std::memcpy(base + 2 * p * kStride, &a, sizeof a);
        std::memcpy(base + (2 * p + 1) * kStride, &b, sizeof b);
    }
}

#endif

// The block of `rows` rows (1 to 8) for sumTile's lanes: two rows a
// register on sixteen lanes, one on eight.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainAddBlock(int rows, const LayerSetup& L, const float* cloudX,
                                                     const float* cloudY, const std::int32_t* cloudK, int n,
                                                     const float* xs, const float* ys,
                                                     [[maybe_unused]] const FilmGrainPairRows* rowsOf,
                                                     [[maybe_unused]] int at, std::int32_t col, std::int32_t row,
                                                     float* sums) {
    if constexpr (sizeof(V) == 64) {
#if defined(__x86_64__)
        const FilmGrainPairRows& r = *rowsOf;
        if (rows <= 4) filmGrainAddPairBlock<4>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
        else if (rows == 5) filmGrainAddPairBlock<5>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
        else if (rows == 6) filmGrainAddPairBlock<6>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
        else if (rows == 7) filmGrainAddPairBlock<7>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
        else filmGrainAddPairBlock<8>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
#endif
    } else {
        filmGrainAddBlockRows<V, I>(rows, L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    }
}

}  // namespace oxle::effects::film_grain
