// Where the film grain's clouds lie, on lanes: the hashes, Poisson counts
// and cloud places of many film cells at once, each lane with the
// operations of FilmGrain::hash, FilmGrain::poisson and the plain cloud
// placement (noise.cpp) in their order, so the same clouds.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/film_grain.h"
#include "effects/film_grain/lane_math.h"
#include "effects/film_grain/noise.h"

namespace oxle::effects::film_grain {

// FilmGrain::hash on N lanes (4 or 8), lane by lane.
template <class U>
[[gnu::always_inline]] inline void hashRun(const U& a, const U& b, std::uint32_t c, U& out) {
    U h = (a * 0x8da6b343u) ^ (b * 0xd8163841u) ^ (c * 0xcb1ab31fu);
    h = (h ^ (h >> 16)) * 0x7feb352du;
    h = (h ^ (h >> 15)) * 0x846ca68bu;
    out = h ^ (h >> 16);
}

// FilmGrain::unit on N lanes: the top 24 bits are exact in a signed int.
template <class V, class I, class U>
[[gnu::always_inline]] inline void unitRun(const U& h, V& out) {
    out = __builtin_convertvector(__builtin_convertvector(h >> 8, I), V) / 16777216.0f;
}

// The clouds of one run of N lanes: each lane's cloud `at` of the cell
// whose hash is h0 and whose column is cellX, in cell row cellY.
template <class V, class I, class U>
[[gnu::always_inline]] inline void cloudRun(const LayerSetup& L, const U& h0, const U& at, const V& cellX, float cellY,
                                            float* xs, float* ys, std::int32_t* ks) {
    U h, hy, hk;
    hashRun<U>(h0, at, 0x68e31da4u, h);
    hashRun<U>(h, U{} + 1u, 2, hy);
    hashRun<U>(h, U{} + 3u, 4, hk);
    V ux, uy, pick;
    unitRun<V, I, U>(h, ux);
    unitRun<V, I, U>(hy, uy);
    unitRun<V, I, U>(hk, pick);
    const V x = (cellX + ux) * L.cell, y = (cellY + uy) * L.cell;
    // Each comparison goes straight into a selection: one kept as a
    // register of integers is taken apart lane by lane on sixteen lanes.
    const I k = pick < 0.3f ? I{} : (pick < 0.75f ? I{} + 1 : I{} + 2);
    std::memcpy(xs, &x, sizeof x);
    std::memcpy(ys, &y, sizeof y);
    std::memcpy(ks, &k, sizeof k);
}

// The clouds of cell (cx, cy), as forEachCloud makes them, N at a time; n
// of them, with room for a run past the last.
constexpr int kCellRoom = 48;
static_assert(FilmGrain::kMaxClouds + 7 <= kCellRoom);
// The clouds of two neighbouring cells of a row, one after the other, and a
// run of eight past the last.
constexpr int kFilmGrainPairRoom = 2 * kCellRoom;
static_assert(2 * FilmGrain::kMaxClouds + 8 <= kFilmGrainPairRoom);
// The same with a run of sixteen past the last.
constexpr int kFilmGrainPairRoom16 = 112;
static_assert(2 * FilmGrain::kMaxClouds + 16 <= kFilmGrainPairRoom16 &&
              FilmGrain::kMaxClouds + kCellRoom <= kFilmGrainPairRoom16);

template <class V, class I, class U>
[[gnu::always_inline]] inline int cellClouds(const LayerSetup& L, std::int64_t cx, std::int64_t cy, std::uint32_t h0,
                                             int n, float* xs, float* ys, std::int32_t* ks) {
    constexpr int N = sizeof(V) / sizeof(float);
    U index;
    for (int j = 0; j < N; ++j) index[j] = static_cast<std::uint32_t>(j);
    const V fx = V{} + static_cast<float>(cx);
    const float fy = static_cast<float>(cy);
    for (int i = 0; i < n; i += N) {
        cloudRun<V, I, U>(L, U{} + h0, index + static_cast<std::uint32_t>(i), fx, fy, xs + i, ys + i, ks + i);
    }
    return n;
}

// The clouds of `cells` neighbouring cells of a row from (cx, cy) (hashes
// and counts as grainCounts draws them), as forEachCloud makes them, each
// cell's right after the last's, so that the runs of N lanes go across
// cells with none left empty; first[j] is where cell j's clouds start,
// first[cells] past the last. Two runs past the last hold clouds at the
// film's origin, worked out and never added.
constexpr int kFilmGrainRowRoom = 32 * FilmGrain::kMaxClouds + 64;

template <class V, class I, class U>
[[gnu::always_inline]] inline void filmGrainRowClouds(const LayerSetup& L, std::int64_t cx, std::int64_t cy, int cells,
                                                      const std::uint32_t* hashes, const std::int32_t* counts,
                                                      std::int32_t* first, float* xs, float* ys, std::int32_t* ks) {
    constexpr int N = sizeof(V) / sizeof(float);
    static_assert(32 * FilmGrain::kMaxClouds + 3 * N <= kFilmGrainRowRoom);
    // Each lane's cell hash, index in its cell and cell column.
    std::uint32_t laneHash[kFilmGrainRowRoom], laneIndex[kFilmGrainRowRoom];
    float laneCell[kFilmGrainRowRoom];
    U index;
    for (int j = 0; j < N; ++j) index[j] = static_cast<std::uint32_t>(j);
    int total = 0;
    for (int c = 0; c < cells; ++c) {
        first[c] = total;
        const U h = U{} + hashes[c];
        const V fc = V{} + static_cast<float>(cx + c);
        for (int i = 0; i < counts[c]; i += N) {
            const U at = index + static_cast<std::uint32_t>(i);
            std::memcpy(laneHash + total + i, &h, sizeof h);
            std::memcpy(laneIndex + total + i, &at, sizeof at);
            std::memcpy(laneCell + total + i, &fc, sizeof fc);
        }
        total += counts[c];
    }
    first[cells] = total;
    for (int i = 0; i < 2 * N; i += N) {
        const U none{};
        const V origin{};
        std::memcpy(laneHash + total + i, &none, sizeof none);
        std::memcpy(laneIndex + total + i, &none, sizeof none);
        std::memcpy(laneCell + total + i, &origin, sizeof origin);
    }
    const float fy = static_cast<float>(cy);
    for (int i = 0; i < total + N; i += N) {
        U h0, at;
        V fc;
        std::memcpy(&h0, laneHash + i, sizeof h0);
        std::memcpy(&at, laneIndex + i, sizeof at);
        std::memcpy(&fc, laneCell + i, sizeof fc);
        cloudRun<V, I, U>(L, h0, at, fc, fy, xs + i, ys + i, ks + i);
    }
}
// The hashes and cloud counts of the kFilmGrainCountRuns x N cells from
// (cx, cy) along the row, as forEachCloud draws them (those past the
// `cells` the row still needs may be left out): below the exact draw's
// limit the draws run side by side, one step of each at a time, each lane
// with FilmGrain::poisson's operations in its order (the steps' index is
// the same in every lane), several runs at once so that their chains of
// hashes overlap; larger means take FilmGrain::poisson per cell.
constexpr int kFilmGrainCountRuns = 4;

// The runs drawn at once on N lanes: two of sixteen, as a tile's row of
// cells (about ninety at the defaults) is then split with little to spare.
template <class V>
constexpr int filmGrainCountRuns() {
    return sizeof(V) == 64 ? 2 : kFilmGrainCountRuns;
}

template <class V, class I, class U>
[[gnu::always_inline]] inline void grainCounts(const LayerSetup& L, std::int64_t cx, std::int64_t cy,
                                               std::int64_t cells, std::uint32_t* hashes, std::int32_t* counts) {
    constexpr int N = sizeof(V) / sizeof(float), M = filmGrainCountRuns<V>();
    U h0[M];
    for (int m = 0; m < M; ++m) {
        U col;
        for (int j = 0; j < N; ++j) col[j] = static_cast<std::uint32_t>(cx + m * N + j);
        hashRun<U>(col, U{} + static_cast<std::uint32_t>(cy), L.key, h0[m]);
        std::memcpy(hashes + m * N, &h0[m], sizeof h0[m]);
    }
    if (!(L.lambda < kPoissonExact)) {
        for (int j = 0; j < M * N && j < cells; ++j) counts[j] = FilmGrain::poisson(L.lambda, hashes[j]);
        return;
    }
    const float limit = std::exp(-L.lambda);
    if constexpr (sizeof(V) == 64) {
        // The product only falls (each unit is below 1), so a lane's count
        // is the number of steps whose product is still above the limit, up
        // to the last step the exact draw takes: the same counts, with each
        // comparison straight into a selection (see cloudRun).
        V p[M];
        I n[M];
        U s[M];
        for (int m = 0; m < M; ++m) {
            p[m] = V{} + 1.0f;
            n[m] = I{};
            s[m] = h0[m];
        }
        for (int k = 0; k < FilmGrain::kMaxClouds; ++k) {
            V highest = V{} + limit;
            for (int m = 0; m < M; ++m) {
                hashRun<U>(s[m], U{} + 0x51ed27u, static_cast<std::uint32_t>(k), s[m]);
                V u;
                unitRun<V, I, U>(s[m], u);
                p[m] *= u;
                n[m] += p[m] > limit ? I{} + 1 : I{};
                highest = p[m] > highest ? p[m] : highest;
            }
            if (!filmGrainAnyAbove(highest, limit)) break;
        }
        for (int m = 0; m < M; ++m) std::memcpy(counts + m * N, &n[m], sizeof n[m]);
    } else {
        V p[M];
        I open[M], n[M];  // open: -1 while the lane's draw goes on
        U s[M];
        for (int m = 0; m < M; ++m) {
            p[m] = V{} + 1.0f;
            open[m] = I{} - 1;
            n[m] = I{};
            s[m] = h0[m];
        }
        for (int k = 0;; ++k) {
            I anyOpen{};
            for (int m = 0; m < M; ++m) {
                hashRun<U>(s[m], U{} + 0x51ed27u, static_cast<std::uint32_t>(k), s[m]);
                V u;
                unitRun<V, I, U>(s[m], u);
                p[m] *= u;
                const I stop = (p[m] <= limit) | (I{} + k > FilmGrain::kMaxClouds - 1);
                n[m] = (open[m] & stop) ? I{} + k : n[m];
                open[m] &= ~stop;
                anyOpen |= open[m];
            }
            if (!filmGrainAnyLane(anyOpen)) break;
        }
        for (int m = 0; m < M; ++m) std::memcpy(counts + m * N, &n[m], sizeof n[m]);
    }
}

}  // namespace oxle::effects::film_grain
