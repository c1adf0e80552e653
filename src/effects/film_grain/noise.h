// The film grain's shot noise of one emulsion layer, as the plain sum and
// the kernel's tile sums both see it: the layer's setup (its three cloud
// sizes, their reach and weights, its film cells and their mean count), the
// cells round a span of film and one cloud of a cell.
//
// Thread rule: pure functions and plain records, safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>

#include "effects/film_grain.h"

namespace oxle::effects::film_grain {

constexpr double kFilmGrainPi = 3.14159265358979;
constexpr float kPoissonExact = 12;  // below this mean the count is drawn exactly

// What the noise of one layer needs, worked out once per layer and
// workgroup; a texel's noise is the sum of the clouds that reach it.
struct LayerSetup {
    float limit2[3];   // squared distance within which a cloud of size k counts
    float bound[3];    // that distance with a margin for rounding, µm
    float weight[3];   // a cloud's peak as the aperture sees it
    float halfInv[3];  // -0.5 / its effective variance
    float mean = 0;
    float invDeviation = 1;
    float span = 0;    // µm: the widest cloud's reach with a margin for rounding
    float cell = 1;    // µm: a film cell's side
    float lambda = 0;  // clouds per cell
    std::uint32_t key = 0;
};

LayerSetup setupLayer(const FilmGrain::Params& p, float size, int layer);

// The cells that hold every cloud that can reach positions from lo to hi on
// one axis, first to last.
struct CellSpan {
    std::int64_t first, last;
};
inline CellSpan cellsAround(const LayerSetup& L, float lo, float hi) {
    return {static_cast<std::int64_t>(std::floor((lo - L.span) / L.cell)),
            static_cast<std::int64_t>(std::floor((hi + L.span) / L.cell))};
}

// One cloud: its centre on the film (µm) and its size index.
struct Cloud {
    float x, y;
    std::int32_t k;
};

}  // namespace oxle::effects::film_grain
