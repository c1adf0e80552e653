/*
 * Makes grain noise as a sum of Gaussian clouds scattered at random over the film. setupLayer
 * turns a layer's size and the shared parameters into constants, including the mean and deviation
 * the sum is expected to have. forEachCloud then draws a cell's clouds purely from hashes of its
 * coordinates and the layer's key, so separate tiles agree on them without sharing state.
 * layerNoise evaluates one position by this route and normalises the sum.
 */
#include "effects/film_grain/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/film_grain/lane_math.h"

namespace oxle::effects::film_grain {
namespace {

// The three cloud sizes of a layer as multiples of its size, their shares
// and how far a cloud reaches in effective deviations.
constexpr float kSizes[3] = {0.6f, 1.0f, 1.6f};
// The running totals of these shares, 0.3 and 0.75, are the thresholds forEachCloud picks a size
// by, so they must change together. A pick of 0.5 gives size 1.
constexpr float kShares[3] = {0.3f, 0.45f, 0.25f};
constexpr float kFilmGrainReach = 2.5f;

template <class F>
void forEachCloud(const LayerSetup& L, std::int64_t cx, std::int64_t cy, F&& f) {
    // Negative cell indices wrap to unsigned, which is well defined and keeps neighbouring cells
    // distinct.
    const std::uint32_t h0 = FilmGrain::hash(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy), L.key);
    const int n = FilmGrain::poisson(L.lambda, h0);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t h = FilmGrain::hash(h0, static_cast<std::uint32_t>(i), 0x68e31da4u);
        const float x = (static_cast<float>(cx) + FilmGrain::unit(h)) * L.cell;
        const float y = (static_cast<float>(cy) + FilmGrain::unit(FilmGrain::hash(h, 1, 2))) * L.cell;
        const float pick = FilmGrain::unit(FilmGrain::hash(h, 3, 4));
        f(Cloud{x, y, pick < 0.3f ? 0 : (pick < 0.75f ? 1 : 2)});
    }
}

// What cloud c adds to the noise at (x, y): its Gaussian, the product of its
// two axes, where it reaches; 0 elsewhere.
inline float cloudAt(const LayerSetup& L, const Cloud& c, float x, float y) {
    const float dx = c.x - x, dy = c.y - y;
    const float dx2 = dx * dx, dy2 = dy * dy;
    // A cloud that passes has an exponent no lower than -0.5 x 6.25 = -3.125 on either axis,
    // inside the -3.2 that expNearOne holds to.
    if (!(dx2 + dy2 < L.limit2[c.k])) return 0;
    return expNearOne(dx2 * L.halfInv[c.k]) * (expNearOne(dy2 * L.halfInv[c.k]) * L.weight[c.k]);
}

inline float normalised(const LayerSetup& L, float sum) { return (sum - L.mean) * L.invDeviation; }

// The plain per-position sum: every cloud of the cells round (x, y), cell
// row by cell row; the kernel adds the same clouds in the same order.
float noiseAt(const LayerSetup& L, float x, float y) {
    const CellSpan sx = cellsAround(L, x, x), sy = cellsAround(L, y, y);
    float sum = 0;
    for (std::int64_t cy = sy.first; cy <= sy.last; ++cy)
        for (std::int64_t cx = sx.first; cx <= sx.last; ++cx)
            forEachCloud(L, cx, cy, [&](const Cloud& c) { sum += cloudAt(L, c, x, y); });
    return normalised(L, sum);
}

}  // namespace

LayerSetup setupLayer(const FilmGrain::Params& p, float size, int layer) {
    LayerSetup L;
    const float a = 0.35f * p.umPerTexel;
    const float aperture2 = a * a + p.softUm * p.softUm;
    // Grain far finer than the aperture is enlarged to a third of it, which bounds how many clouds
    // a position has to sum.
    const float s = std::max(size, std::sqrt(aperture2) / 3);
    const float pi = static_cast<float>(kFilmGrainPi);
    // Density is the mean number of clouds in a circle of radius s.
    const float rho = p.density / (pi * s * s);
    float mean = 0, variance = 0, eff2Largest = aperture2;
    for (int k = 0; k < 3; ++k) {
        const float sk = kSizes[k] * s;
        const float sk2 = sk * sk;
        const float eff2 = sk2 + aperture2;
        // Mean and variance are the integrals over the plane of a cloud cut at its reach and of
        // its square, per unit of cloud density; rho scales both below.
        mean += kShares[k] * 2 * pi * sk2 * (1 - std::exp(-0.5f * kFilmGrainReach * kFilmGrainReach));
        variance += kShares[k] * pi * sk2 * sk2 / eff2 * (1 - std::exp(-kFilmGrainReach * kFilmGrainReach));
        L.limit2[k] = kFilmGrainReach * kFilmGrainReach * eff2;
        L.bound[k] = 1.01f * std::sqrt(L.limit2[k]);
        L.weight[k] = sk2 / eff2;
        L.halfInv[k] = -0.5f / eff2;
        // Ends as the last size's value, which is the largest only because kSizes ascends.
        eff2Largest = eff2;
    }
    L.mean = mean * rho;
    L.invDeviation = 1 / std::sqrt(std::max(variance * rho, 1e-12f));
    // The 1 % margin keeps rounding from dropping a cell whose cloud still reaches the position.
    L.span = 1.01f * kFilmGrainReach * std::sqrt(eff2Largest);
    L.cell = 2 * 1.6f * s;
    // s cancels out, leaving density x 10.24 / pi: about 19.6 clouds per cell at density 6.
    L.lambda = rho * L.cell * L.cell;
    L.key = static_cast<std::uint32_t>(p.frame) * 0x9e3779b9u ^ static_cast<std::uint32_t>(p.seed) * 0x85ebca6bu ^
            static_cast<std::uint32_t>(layer) * 0xc2b2ae35u;
    return L;
}

}  // namespace oxle::effects::film_grain

namespace oxle::effects {

std::uint32_t FilmGrain::hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = (a * 0x8da6b343u) ^ (b * 0xd8163841u) ^ (c * 0xcb1ab31fu);
    h = (h ^ (h >> 16)) * 0x7feb352du;
    h = (h ^ (h >> 15)) * 0x846ca68bu;
    return h ^ (h >> 16);
}

// The top 24 bits fit a float exactly, so the result stays below 1; 0x80000000 gives 0.5.
float FilmGrain::unit(std::uint32_t h) { return static_cast<float>(h >> 8) / 16777216.0f; }

// Small means multiply uniform draws until the product falls to exp(-lambda). With lambda 1 the
// limit is 0.368, so draws of 0.7, 0.6 and 0.5 return 2. Larger means use a rounded normal draw,
// whose logarithm is kept finite by the 1e-7 floor.
int FilmGrain::poisson(float lambda, std::uint32_t h) {
    if (lambda < film_grain::kPoissonExact) {
        const float limit = std::exp(-lambda);
        float p = 1;
        int k = -1;
        std::uint32_t s = h;
        do {
            ++k;
            s = hash(s, 0x51ed27u, static_cast<std::uint32_t>(k));
            p *= unit(s);
        } while (!(p <= limit || k > kMaxClouds - 1));
        return k;
    }
    const float g = std::sqrt(-2 * std::log(std::max(unit(h), 1e-7f))) *
                    std::cos(2 * static_cast<float>(film_grain::kFilmGrainPi) * unit(hash(h, 0x2545f4u, 7)));
    const float n = std::round(lambda + std::sqrt(lambda) * g);
    // The normal tail is cut where the exact draw stops.
    return n > 0 ? static_cast<int>(std::min(n, static_cast<float>(kMaxClouds))) : 0;
}

// Positions are in micrometres, like size. The setup is rebuilt on each call, so this suits single
// positions rather than whole tiles.
float FilmGrain::layerNoise(const Params& p, float x, float y, float size, int layer) {
    return film_grain::noiseAt(film_grain::setupLayer(p, size, layer), x, y);
}

}  // namespace oxle::effects
