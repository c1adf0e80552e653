// The film grain's shading: a texel darkened in density by the noise of its
// emulsion layers, following the print's response to its brightness.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cstdint>

#include "effects/film_grain.h"
#include "effects/film_grain/noise.h"
#include "effects/prelude.h"

namespace oxle::effects::film_grain {

inline bool anyGrain(const FilmGrain::Params& p) { return p.sigma[0] > 0 || p.sigma[1] > 0 || p.sigma[2] > 0; }

// Whether red and blue have noise layers of their own.
inline bool ownLayers(const FilmGrain::Params& p) { return p.mono == 0 && p.response[3] > 0; }

// The n texels of a tile row (n at most kFilmGrainTile) from in into out,
// shaded by the row's noise sums of each layer drawn (noise[layer]; red and
// blue only when `own`), on the widest lanes the processor has: the bits of
// FilmGrain::grainTexel texel by texel.
void filmGrainShadeRowAny(const FilmGrain::Params& p, const LayerSetup* setups, const float* const* noise, bool own,
                          const Float4* in, Float4* out, std::int64_t n);

}  // namespace oxle::effects::film_grain
