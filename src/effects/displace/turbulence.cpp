// Turbulence's displacement field: fractional-octave sums of Heatmap's
// simplex noise (plain, or ridged) and of bubbles, one subsample at a time,
// and its batches of subsamples, eight noise points to a register on AVX2,
// with the bits of the one at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/check.h"
#include "canvas/curve_table.h"
#include "effects/displace.h"
#include "effects/displace/modes.h"
#include "effects/heatmap.h"
#include "effects/kernel_math.h"
#include "effects/simplex_corner.h"

namespace oxle::effects {
namespace {

// A fractional-octave sum: octave o weighs min(octf - o, 1) times an
// amplitude halving from 1, at a doubling frequency; `octave` gives an
// octave's value at its shifted position and seed.
template <class Value, class Octave>
Value octaveSum(float x, float y, float z, float seed, float octf, Octave&& octave) {
    // With octf = 2.5 the three octaves weigh 1, 0.5 and 0.5 x 0.25 = 0.125, so the sum is divided
    // by 1.625. The last octave grows from nothing as octf rises, so a keyframed complexity fades
    // detail in instead of popping it in at whole numbers.
    Value sum{};
    float weights = 0, amplitude = 1, f = 1;
    for (int o = 0; o < 10 && octf - static_cast<float>(o) > 0; ++o) {
        const float of = static_cast<float>(o);
        const float w = std::min(octf - of, 1.0f) * amplitude;
        // The shifts keep the octaves' noise lattices from meeting at the origin, and the seed
        // moves by 17 an octave. Finer octaves also evolve faster: z is scaled by 1 at octave 0
        // and by 1.7 at octave 2.
        octave(sum, w, x * f + 19.19f * of, y * f + 7.77f * of, z * (1 + 0.35f * of), seed + 17 * of);
        weights += w;
        amplitude *= 0.5f;
        f *= 2;
    }
    // Dividing by the weights keeps the range the same for any octave count. When octf is 0 or
    // less no octave runs, and the floor turns 0 / 0 into 0 x 10000 = 0.
    const float k = 1 / std::max(weights, 0.0001f);
    if constexpr (std::is_same_v<Value, float>) {
        return sum * k;
    } else {
        return {sum.x * k, sum.y * k};
    }
}

}  // namespace

namespace displace {

DisplaceOffset turbulence(const DisplaceField& f, float px, float py) {
    const Displace::Params& p = f.p;
    // Noise space: the field's centre is the origin and p.size pixels make one unit, so p.size
    // must not be zero.
    const float lx = (px - p.cx) / p.size, ly = (py - p.cy) / p.size;
    // The twelve choices are six kinds twice over: 8, for example, is kind 2 in its smoother form.
    // The upper six use plain noise where the lower six use ridged noise, and soft bubbles where
    // the lower six use the steeper profile.
    const std::int32_t kind = p.sub % 6;
    const bool smoother = p.sub >= 6;
    const bool ridged = !smoother;
    const auto fbm = [&](float x, float y, float seed) { return displaceFbm(x, y, p.z, seed, p.octf, ridged); };
    switch (kind) {
        // Two reads far apart, the second with another seed as well, so that the x and y moves are
        // not visibly related.
        case 0: return {p.amt * fbm(lx + 311.7f, ly + 137.3f, p.sb), p.amt * fbm(lx + 61.3f, ly + 47.7f, p.sb + 60)};
        case 1:
        case 2: {
            constexpr float e = 0.35f;
            // Differences across 0.7 noise units, left undivided, so p.amt scales the raw
            // difference. Kind 1 pushes along the slope; kind 2 turns the same vector a quarter
            // turn, (gx, gy) to (-gy, gx), which follows the noise's contour lines.
            const float gx = fbm(lx + e, ly, p.sb) - fbm(lx - e, ly, p.sb);
            const float gy = fbm(lx, ly + e, p.sb) - fbm(lx, ly - e, p.sb);
            if (kind == 1) return {p.amt * gx, p.amt * gy};
            return {-p.amt * gy, p.amt * gx};
        }
        case 3:
        case 4: {
            const DisplaceOffset b = displaceBubbleFbm(1.5f * lx, 1.5f * ly, p.z, p.sb, p.octf, smoother, kind == 4);
            return {1.4f * p.amt * b.x, 1.4f * p.amt * b.y};
        }
        default: {
            const float v = p.amt * fbm(lx + 311.7f, ly + 137.3f, p.sb);
            return {v * f.cosDirection, v * f.sinDirection};
        }
    }
}

}  // namespace displace

namespace {

// Heatmap's simplex noise (heatmapSimplex) at many points at once: on
// processors with AVX2 eight points to a register, lane by lane the same
// operations in the same order, so the same bits.

// The points to a register.
constexpr int kDisplaceSimplexLanes = 8;

[[gnu::target("avx2")]] void displaceSimplexAvx2(const float* x, const float* y, const float* z, const float* seed,
                                                 float* out, int count) {
    for (int first = 0; first < count; first += kDisplaceSimplexLanes) {
        const int m = std::min(kDisplaceSimplexLanes, count - first);
        // Lanes past m stay zero, so a short last group still loads whole registers without
        // reading beyond the inputs. A count of 13 runs as 8 and then 5, and the store below
        // copies out just those 5.
        alignas(32) float bx[kDisplaceSimplexLanes] = {}, by[kDisplaceSimplexLanes] = {},
                          bz[kDisplaceSimplexLanes] = {}, bs[kDisplaceSimplexLanes] = {}, bo[kDisplaceSimplexLanes];
        for (int l = 0; l < m; ++l) {
            bx[l] = x[first + l], by[l] = y[first + l], bz[l] = z[first + l], bs[l] = seed[first + l];
        }
        const __m256 X = _mm256_load_ps(bx), Y = _mm256_load_ps(by), Z = _mm256_load_ps(bz), S = _mm256_load_ps(bs);
        _mm256_store_ps(bo, simplexNoiseAvx2<9>(X, Y, Z, S));
        for (int l = 0; l < m; ++l) out[first + l] = bo[l];
    }
}

}  // namespace

void displaceSimplexMany(const float* x, const float* y, const float* z, const float* seed, float* out, int count) {
    OXLE_CHECK(count >= 0 && count <= kDisplaceBatch, "displace noise batch too large");
    if (canvas::hasAvx2()) {
        displaceSimplexAvx2(x, y, z, seed, out, count);
    } else {
        for (int l = 0; l < count; ++l) out[l] = heatmapSimplex(x[l], y[l], z[l], seed[l]);
    }
}

// False means that nothing was written to `out` and the caller has to evaluate the field one
// subsample at a time: another mode, a bubble kind (3 or 4), or more noise points than the buffers
// hold. True with a count of 0 writes nothing either.
bool displaceTurbulenceOffsets(const DisplaceField& f, const float* px, const float* py, int count,
                               DisplaceOffset* out) {
    const Displace::Params& p = f.p;
    const std::int32_t kind = p.sub % 6;
    if (p.mode != kDisplaceTurbulence || kind == 3 || kind == 4) return false;
    // The fields each subsample needs: kind 0 two, kinds 1 and 2 four
    // (the gradient's differences), the directional kind one.
    const int per = kind == 0 ? 2 : (kind == 5 ? 1 : 4);
    if (count < 0 || count * per > kDisplaceBatch) return false;
    const int m = count * per;
    const bool ridged = p.sub < 6;
    float bx[kDisplaceBatch], by[kDisplaceBatch], bs[kDisplaceBatch];
    for (int q = 0; q < count; ++q) {
        const float lx = (px[q] - p.cx) / p.size, ly = (py[q] - p.cy) / p.size;
        // Subsample q owns the `per` entries from q x per on, in the batch's inputs and in `sum`.
        // The order filled in here is the order the last loop reads back.
        float* x = bx + q * per;
        float* y = by + q * per;
        float* s = bs + q * per;
        constexpr float e = 0.35f;
        switch (kind) {
            case 0:
                x[0] = lx + 311.7f, y[0] = ly + 137.3f, s[0] = p.sb;
                x[1] = lx + 61.3f, y[1] = ly + 47.7f, s[1] = p.sb + 60;
                break;
            case 5: x[0] = lx + 311.7f, y[0] = ly + 137.3f, s[0] = p.sb; break;
            default:
                // Right, left, up, down: the last loop takes b[0] - b[1] as gx and b[2] - b[3] as
                // gy, so the order and the step e must match turbulence's.
                x[0] = lx + e, y[0] = ly, x[1] = lx - e, y[1] = ly;
                x[2] = lx, y[2] = ly + e, x[3] = lx, y[3] = ly - e;
                s[0] = s[1] = s[2] = s[3] = p.sb;
                break;
        }
    }
    // octaveSum's octaves, each over the whole batch.
    float sum[kDisplaceBatch] = {}, ox[kDisplaceBatch], oy[kDisplaceBatch], oz[kDisplaceBatch], os[kDisplaceBatch],
          v[kDisplaceBatch];
    float weights = 0, amplitude = 1, fq = 1;
    for (int o = 0; o < 10 && p.octf - static_cast<float>(o) > 0; ++o) {
        const float of = static_cast<float>(o);
        const float w = std::min(p.octf - of, 1.0f) * amplitude;
        const float zo = p.z * (1 + 0.35f * of);
        for (int l = 0; l < m; ++l) {
            ox[l] = bx[l] * fq + 19.19f * of;
            oy[l] = by[l] * fq + 7.77f * of;
            oz[l] = zo;
            os[l] = bs[l] + 17 * of;
        }
        displaceSimplexMany(ox, oy, oz, os, v, m);
        for (int l = 0; l < m; ++l) {
            float a = v[l];
            // The same expression and clamp as in displaceFbm. A change to one has to be made in
            // the other, or the batch no longer gives the bits of the single call.
            if (ridged) a = 1 - 2 * (std::sqrt(a * a + 0.0144f) - 0.12f) - 0.3f;
            sum[l] += w * std::clamp(a, -1.0f, 1.0f);
        }
        weights += w;
        amplitude *= 0.5f;
        fq *= 2;
    }
    const float k = 1 / std::max(weights, 0.0001f);
    for (int q = 0; q < count; ++q) {
        const float* b = sum + q * per;
        switch (kind) {
            case 0: out[q] = {p.amt * (b[0] * k), p.amt * (b[1] * k)}; break;
            case 5: {
                const float a = p.amt * (b[0] * k);
                out[q] = {a * f.cosDirection, a * f.sinDirection};
                break;
            }
            default: {
                // Each sum is scaled by k before the subtraction, because turbulence subtracts
                // finished displaceFbm values. (b[0] - b[1]) * k would round differently.
                const float gx = b[0] * k - b[1] * k, gy = b[2] * k - b[3] * k;
                out[q] = kind == 1 ? DisplaceOffset{p.amt * gx, p.amt * gy} : DisplaceOffset{-p.amt * gy, p.amt * gx};
                break;
            }
        }
    }
    return true;
}

float displaceFbm(float x, float y, float z, float seed, float octf, bool ridged) {
    return octaveSum<float>(x, y, z, seed, octf, [ridged](float& sum, float w, float ox, float oy, float oz, float os) {
        float v = heatmapSimplex(ox, oy, oz, os);
        // A soft absolute value, without sharp notches.
        if (ridged) v = 1 - 2 * (std::sqrt(v * v + 0.0144f) - 0.12f) - 0.3f;
        sum += w * std::clamp(v, -1.0f, 1.0f);
    });
}

DisplaceOffset displaceBubbles(float x, float y, float z, float seed, bool soft, bool swirl) {
    const float fx = std::floor(x), fy = std::floor(y);
    DisplaceOffset sum;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const float gx = fx + static_cast<float>(i), gy = fy + static_cast<float>(j);
            const float h1 = displaceHash(gx, gy, 3.7f, seed), h2 = displaceHash(gx, gy, 9.1f, seed);
            const float h3 = displaceHash(gx, gy, 5.3f, seed);
            // The centre circles inside its cell, 0.35 around the middle, once for each unit of z.
            // The two hashes give its axes separate starting phases.
            const float vx = x - (gx + 0.5f + 0.35f * std::sin(displace::kTau * z + displace::kTau * h1));
            const float vy = y - (gy + 0.5f + 0.35f * std::cos(displace::kTau * z + displace::kTau * h2));
            const float d = displace::length2(vx, vy), r = 0.75f + 0.45f * h3;
            // Written as !(d < r) so that a distance that is not a number is skipped too. The
            // second test keeps the division by d below away from zero.
            if (!(d < r) || d < 0.0001f) continue;
            const float u = d / r, a = 2 * displaceHash(gx, gy, 7.9f, seed) - 1;
            const float m = 1 - u * u;
            // Both profiles are 0 at the centre and at the rim, so a bubble joins the still area
            // around it without a step. The soft one also has zero slope at the rim. The sign of
            // `a` decides between pushing outwards and pulling inwards.
            const float k = soft ? 2.6f * u * m * m : 1.5f * u * m;
            const float s = a * k / d;
            if (swirl) {
                sum.x -= vy * s;
                sum.y += vx * s;
            } else {
                sum.x += vx * s;
                sum.y += vy * s;
            }
        }
    return sum;
}

DisplaceOffset displaceBubbleFbm(float x, float y, float z, float seed, float octf, bool soft, bool swirl) {
    return octaveSum<DisplaceOffset>(
        x, y, z, seed, octf, [soft, swirl](DisplaceOffset& sum, float w, float ox, float oy, float oz, float os) {
            const DisplaceOffset b = displaceBubbles(ox, oy, oz, os, soft, swirl);
            sum.x += w * b.x;
            sum.y += w * b.y;
        });
}

}  // namespace oxle::effects
