// The film grain's clouds added one by one to a tile's sums: the box of
// texels a cloud can reach and its Gaussian over the box, on four or eight
// lanes, and the small boxes of a cell's clouds worked out eight at a time.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/film_grain/cell_lanes.h"
#include "effects/film_grain/lane_math.h"
#include "effects/film_grain/noise.h"
#include "effects/film_grain/tile_sums.h"

namespace oxle::effects::film_grain {

// The first and last index (0 to n - 1) of the texel centres from lo to hi
// (film positions over the texel pitch, less the first centre's); false
// where there are none (or lo or hi is NaN).
inline bool boxIndices(float lo, float hi, std::int64_t n, std::int64_t& first, std::int64_t& last) {
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (!(hi >= 0 && lo < static_cast<float>(n) && lo <= hi)) return false;
    first = lo > 0 ? static_cast<std::int64_t>(lo) : 0;
    last = hi < static_cast<float>(n - 1) ? static_cast<std::int64_t>(hi) : n - 1;
    return true;
}

// Adds cloud c to the sums of the texels it reaches, on runs of N lanes (4
// or 8): the cloud's Gaussian is the product of its two axes, so it takes
// one exp per column and row of its box instead of one per texel. Texels of
// the box it does not reach add 0, which leaves their sums as they are. xs
// and ys hold the film positions of the workgroup's columns and rows; the
// box is found with a margin (bound), the reach itself decides.
template <class V, class I>
[[gnu::always_inline]] inline void addCloud(const LayerSetup& L, const Cloud& c, const float* xs, const float* ys,
                                            std::int64_t w, std::int64_t h, float firstX, float firstY, float perUm,
                                            float* sums) {
    constexpr std::int64_t N = sizeof(V) / sizeof(float);
    const float b = L.bound[c.k], lim = L.limit2[c.k], half = L.halfInv[c.k], weight = L.weight[c.k];
    std::int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!boxIndices((c.x - b) * perUm - firstX, (c.x + b) * perUm - firstX, w, c0, c1) ||
        !boxIndices((c.y - b) * perUm - firstY, (c.y + b) * perUm - firstY, h, r0, r1))
        return;
    if constexpr (N == 8) {
        // A box of up to 4 x 4 texels (most clouds): the exps of its columns
        // and rows side by side in one run.
        if (c1 - c0 < 4 && r1 - r0 < 4) {
            Lanes x, y;
            loadRun(xs + c0, x);
            loadRun(ys + r0, y);
            const Lanes dx = c.x - x, dy = c.y - y;
            const Lanes dx2 = dx * dx, dy2 = dy * dy;
            const V d2 = __builtin_shufflevector(dx2, dy2, 0, 1, 2, 3, 4, 5, 6, 7);
            V e;
            expNear<V, I>(d2 * half, e);
            const Lanes ex = __builtin_shufflevector(e, e, 0, 1, 2, 3);
            const Lanes ey = __builtin_shufflevector(e, e, 4, 5, 6, 7);
            const Lanes wy = ey * weight;
            // All four rows without a branch: a row past the box lies past
            // the reach (or past the tile, in the spare rows), so its lanes
            // add 0.
            float* row = sums + r0 * kStride + c0;
            for (int i = 0; i < 4; ++i, row += kStride) {
                const Lanes r2 = dx2 + dy2[i];
                const Lanes add = ex * wy[i];
                Lanes s;
                loadRun(row, s);
                s += r2 < lim ? add : Lanes{};
                std::memcpy(row, &s, sizeof s);
            }
            return;
        }
        // A box of up to 8 x 8 texels (the largest clouds at the usual
        // zooms): one run of exps for its columns and one for its rows, and
        // all eight rows without a branch, as above.
        if (c1 - c0 < 8 && r1 - r0 < 8) {
            V x, y;
            loadRun(xs + c0, x);
            loadRun(ys + r0, y);
            const V dx = c.x - x, dy = c.y - y;
            const V dx2 = dx * dx, dy2 = dy * dy;
            V ex, ey;
            expNear<V, I>(dx2 * half, ex);
            expNear<V, I>(dy2 * half, ey);
            const V wy = ey * weight;
            float* row = sums + r0 * kStride + c0;
            for (int i = 0; i < 8; ++i, row += kStride) {
                const V r2 = dx2 + dy2[i];
                const V add = ex * wy[i];
                V s;
                loadRun(row, s);
                s += r2 < lim ? add : V{};
                std::memcpy(row, &s, sizeof s);
            }
            return;
        }
    }
    float dy2[kStride], wy[kStride];
    for (std::int64_t r = r0; r <= r1; r += N) {
        V y;
        loadRun(ys + r, y);
        const V dy = c.y - y, d2 = dy * dy;
        V e;
        expNear<V, I>(d2 * half, e);
        const V we = e * weight;
        std::memcpy(dy2 + r, &d2, sizeof d2);
        std::memcpy(wy + r, &we, sizeof we);
    }
    for (std::int64_t cb = c0; cb <= c1; cb += N) {
        V x;
        loadRun(xs + cb, x);
        const V dx = c.x - x, dx2 = dx * dx;
        V ex;
        expNear<V, I>(dx2 * half, ex);
        for (std::int64_t r = r0; r <= r1; ++r) {
            if (!(dy2[r] < lim)) continue;  // no texel of the row is reached
            const V r2 = dx2 + dy2[r];
            const V e = ex * wy[r];
            float* row = sums + r * kStride + cb;
            V s;
            loadRun(row, s);
            s += r2 < lim ? e : V{};
            std::memcpy(row, &s, sizeof s);
        }
    }
}

// The clouds of one cell, eight at a time: which of them have a box of at
// most 4 x 4 texels, where it starts, and the exps of its columns and rows,
// as addCloud's first path works them out (the same operations lane by
// lane), so that the exps of eight clouds run side by side.
struct FilmGrainSmallBoxes {
    std::int32_t small[kCellRoom];  // -1: a box of at most 4 x 4 texels
    std::int32_t c0[kCellRoom], r0[kCellRoom];
    float lim[kCellRoom];
    float ex[kCellRoom][4], dx2[kCellRoom][4];  // per cloud, its four columns
    float wy[4][kCellRoom], dy2[4][kCellRoom];  // per row of the box, all clouds
};

// floor and ceil lane by lane for |v| < 2^22 (the caller keeps to that).
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainFloorCeil(const V& v, V& floor, V& ceil) {
    const V t = __builtin_convertvector(__builtin_convertvector(v, I), V);  // towards zero
    floor = t > v ? t - 1.0f : t;
    ceil = t < v ? t + 1.0f : t;
}

// boxIndices on eight lanes: first and last index as floats and whether
// the box holds texel centres; lanes whose positions are out of the range
// the lane floor keeps to are marked not valid.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainBoxRun(const V& lo, const V& hi, float n, V& first, V& last, I& valid) {
    constexpr float kLaneRange = 4194304.0f;  // 2^22
    const I inRange = (lo > -kLaneRange) & (lo < kLaneRange) & (hi > -kLaneRange) & (hi < kLaneRange);
    const V l = inRange ? lo : V{}, u = inRange ? hi : V{};
    V lf, lc, uf, uc;
    filmGrainFloorCeil<V, I>(l, lf, lc);
    filmGrainFloorCeil<V, I>(u, uf, uc);
    valid = inRange & (uf >= 0) & (lc < n) & (lc <= uf);
    first = lc > 0 ? lc : V{};
    last = uf < n - 1 ? uf : V{} + (n - 1);
}

// Eight clouds from i: their places, and which of the three sizes each has.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainCloudsAt(const float* cloudX, const float* cloudY,
                                                     const std::int32_t* cloudK, int i, V& x, V& y, I& k0, I& k1) {
    I k;
    loadRun(cloudX + i, x);
    loadRun(cloudY + i, y);
    std::memcpy(&k, cloudK + i, sizeof k);
    k0 = k == 0;
    k1 = k == 1;
}

// Each lane's value of a setting held per size.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainBySize(const I& k0, const I& k1, const float (&v)[3], V& out) {
    out = k0 ? V{} + v[0] : (k1 ? V{} + v[1] : V{} + v[2]);
}

template <class V, class I>
[[gnu::always_inline]] inline void filmGrainBoxes(const LayerSetup& L, const float* cloudX, const float* cloudY,
                                                  const std::int32_t* cloudK, int n, std::int64_t x0, std::int64_t y0,
                                                  std::int64_t w, std::int64_t h, float um, float firstX, float firstY,
                                                  float perUm, FilmGrainSmallBoxes& out) {
    for (int i = 0; i < n; i += 8) {
        V x, y;
        I k0, k1;
        filmGrainCloudsAt<V, I>(cloudX, cloudY, cloudK, i, x, y, k0, k1);
        V b;
        filmGrainBySize<V, I>(k0, k1, L.bound, b);
        V lim;
        filmGrainBySize<V, I>(k0, k1, L.limit2, lim);
        V half;
        filmGrainBySize<V, I>(k0, k1, L.halfInv, half);
        V weight;
        filmGrainBySize<V, I>(k0, k1, L.weight, weight);
        V c0, c1, r0, r1;
        I validX, validY;
        filmGrainBoxRun<V, I>((x - b) * perUm - firstX, (x + b) * perUm - firstX, static_cast<float>(w), c0, c1,
                              validX);
        filmGrainBoxRun<V, I>((y - b) * perUm - firstY, (y + b) * perUm - firstY, static_cast<float>(h), r0, r1,
                              validY);
        const I small = validX & validY & (c1 - c0 < 4.0f) & (r1 - r0 < 4.0f);
        const I ic0 = small ? __builtin_convertvector(c0, I) : I{};
        const I ir0 = small ? __builtin_convertvector(r0, I) : I{};
        std::memcpy(out.small + i, &small, sizeof small);
        std::memcpy(out.c0 + i, &ic0, sizeof ic0);
        std::memcpy(out.r0 + i, &ir0, sizeof ir0);
        std::memcpy(out.lim + i, &lim, sizeof lim);
        V ex[4], dx2[4];
        const I cx = ic0 + static_cast<std::int32_t>(x0), ry = ir0 + static_cast<std::int32_t>(y0);
        for (int j = 0; j < 4; ++j) {
            // The positions of xs and ys in sumTile, worked out the same way.
            const V px = (__builtin_convertvector(cx + j, V) + 0.5f) * um;
            const V py = (__builtin_convertvector(ry + j, V) + 0.5f) * um;
            const V dx = x - px, dy = y - py;
            dx2[j] = dx * dx;
            const V dy2 = dy * dy;
            V e, f;
            expNear<V, I>(dx2[j] * half, e);
            expNear<V, I>(dy2 * half, f);
            ex[j] = e;
            const V wy = f * weight;
            std::memcpy(out.wy[j] + i, &wy, sizeof wy);
            std::memcpy(out.dy2[j] + i, &dy2, sizeof dy2);
        }
        // Each cloud's four columns side by side: a 4 x 4 transpose in each
        // half.
        const auto transposeOut = [&](const V* v, float(*dst)[4]) {
            const V t0 = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
            const V t1 = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
            const V t2 = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
            const V t3 = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
            const V u[4] = {__builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13),
                            __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15),
                            __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                            __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15)};
            for (int j = 0; j < 4; ++j) {
                const Lanes lo = __builtin_shufflevector(u[j], u[j], 0, 1, 2, 3);
                const Lanes hi = __builtin_shufflevector(u[j], u[j], 4, 5, 6, 7);
                std::memcpy(dst[i + j], &lo, sizeof lo);
                std::memcpy(dst[i + j + 4], &hi, sizeof hi);
            }
        };
        transposeOut(ex, out.ex);
        transposeOut(dx2, out.dx2);
    }
}

// Adds a small-box cloud worked out by filmGrainBoxes to the sums: all four
// rows without a branch, as addCloud's first path does.
[[gnu::always_inline]] inline void filmGrainAddSmallBox(const FilmGrainSmallBoxes& b, int i, float* sums) {
    Lanes ex, dx2;
    std::memcpy(&ex, b.ex[i], sizeof ex);
    std::memcpy(&dx2, b.dx2[i], sizeof dx2);
    const float lim = b.lim[i];
    float* row = sums + std::int64_t{b.r0[i]} * kStride + b.c0[i];
    for (int j = 0; j < 4; ++j, row += kStride) {
        const Lanes r2 = dx2 + b.dy2[j][i];
        const Lanes add = ex * b.wy[j][i];
        Lanes s;
        loadRun(row, s);
        s += r2 < lim ? add : Lanes{};
        std::memcpy(row, &s, sizeof s);
    }
}

}  // namespace oxle::effects::film_grain
