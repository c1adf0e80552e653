// The film grain's noise sums over a workgroup's tile: the tile, its rows of
// sums, and the fastest form the processor runs of the sums of every cloud
// that reaches the tile, added in the plain sum's order (noise.cpp).
//
// Thread rule: pure functions, safe on any thread; the sums of a thread's
// tile may live in that thread's own memory.
#pragma once

#include <cstdint>

#include "effects/film_grain/noise.h"

namespace oxle::effects::film_grain {

// The texels a workgroup covers on each side (four times its invocations':
// the larger the tile, the fewer clouds of the cells round it are drawn by
// two workgroups), and the row stride of its sums (room for a last run of
// eight lanes past the side).
constexpr std::int64_t kFilmGrainTile = 128;
constexpr std::int64_t kStride = kFilmGrainTile + 8;

// Rows past the tile's that the runs of a cloud's box may write into (their
// sums are never read), so that a box takes a fixed number of rows.
constexpr std::int64_t kFilmGrainSpareRows = 7;

// One layer's noise sums over a workgroup's texels, row by row.
struct TileSums {
    float v[(kFilmGrainTile + kFilmGrainSpareRows) * kStride];
};

// The noise sums of layer L over the w x h texels from (x0, y0) at um µm of
// film a texel, row by row at kStride floats, on the widest lanes the
// processor has.
void sumLayer(const LayerSetup& L, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, float um,
              float* sums);

}  // namespace oxle::effects::film_grain
