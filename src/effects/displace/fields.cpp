// The displacement fields of the Displace modes but Turbulence's: each mode's
// displacement of a subsample (Fisheye, Swipe and Squeeze by their warp),
// and the hash, bands and wave shapes they are made of.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/displace.h"
#include "effects/displace/modes.h"
#include "effects/kernel_math.h"

namespace oxle::effects {
namespace displace {
namespace {

// Pushes a subsample along its line from the centre by a sine of its distance. At the centre
// itself vx and vy are 0, so the offset is 0, and the 0.001 floor on r keeps the divisions
// defined.
DisplaceOffset ripple(const Displace::Params& p, float px, float py, float W1, float H1) {
    const float vx = px - p.cx, vy = py - p.cy;
    const float r = std::max(length2(vx, vy), 0.001f);
    const float k = kTau / p.size;
    const float R = std::max(0.5f * std::min(W1, H1), 1.0f);
    // The sine need not be 0 at the centre, where the direction of the push flips, so the ramp
    // raises the push from nothing over the first quarter wavelength: with size 300 it is full
    // from r = 75 on.
    const float ramp = smoothstep01(std::min(r / (0.25f * p.size), 1.0f));
    // Distance counts in half shorter sides here, so the decay looks alike at any layer size:
    // falloff 1 leaves about 0.37 of the push at r = R.
    const float envelope = std::exp(-p.falloff * r / R);
    const float dr = p.amt * std::sin(k * r - kTau * p.z) * ramp * envelope;
    return {vx / r * dr, vy / r * dr};
}

// Sideways shifts that depend on the row alone. The floor of p.z picks the pattern, so it holds
// still for one whole unit of p.z and then jumps. The differing constants in the hash calls keep
// the draws for border, choice and distance apart.
DisplaceOffset glitch(const Displace::Params& p, float py) {
    const float g = std::floor(p.z), bh = p.size;
    float offset = 0;
    const float shift = displaceHash(g, 41.7f, 0, p.sb) * bh;
    const float row = displaceBandRow(py + shift, bh, p.blockVar, 91.3f, g, p.sb);
    if (displaceHash(row, g, 3.1f, p.sb) < p.density) offset = (2 * displaceHash(row, g, 7.7f, p.sb) - 1) * p.amt;
    // A second, sparser layer of bands 3.7 times as high: 740 for a size of 200. It hits 0.4 times
    // as often but moves up to 1.5 times as far, and its shift adds to the first layer's.
    const float shift2 = displaceHash(g, 55.3f, 0, p.sb) * 3.7f * bh;
    const float row2 = displaceBandRow(py + shift2, 3.7f * bh, p.blockVar, 97.1f, g, p.sb);
    if (displaceHash(row2, g, 13.3f, p.sb) < 0.4f * p.density)
        offset += (2 * displaceHash(row2, g, 17.9f, p.sb) - 1) * 1.5f * p.amt;
    offset += (2 * displaceHash(std::floor(py / p.jitterSize), g, 23.1f, p.sb) - 1) * p.fineJitter;
    return {offset, 0};
}

// A transverse wave: the cycle is counted across the direction and the push goes along it. At 90
// degrees c is 0 and s is 1, so the wave runs along x and moves pixels in y.
DisplaceOffset wave(const DisplaceField& f, float px, float py) {
    const Displace::Params& p = f.p;
    const float c = f.cosDirection, s = f.sinDirection;
    const float w = displaceWaveValue(p.sub, (-px * s + py * c) / p.size + p.z);
    return {p.amt * w * c, p.amt * w * s};
}

// Cuts the layer into Voronoi cells and moves each as a rigid shard with a tilt. The cells are
// laid out in a logarithmically warped plane q, which makes shards smaller near the middle.
DisplaceOffset shatter(const Displace::Params& p, float px, float py, float W1, float H1) {
    const float cx = 0.5f * W1, cy = 0.5f * H1;
    const float vx = px - cx, vy = py - cy;
    const float r = std::max(length2(vx, vy), 0.001f);
    const float R = std::max(0.5f * std::min(W1, H1), 1.0f), a = 0.25f * R;
    // Chosen so that shards measure p.size along the radius at r = 0.5 R: the warp's slope is grow
    // / (a + r), which is 1 / p.size there and 3 / p.size at the centre.
    const float grow = (a + 0.5f * R) / p.size;
    const float k = std::log(1 + r / a) * grow / r;
    const float qx = vx * k, qy = vy * k;
    const float fx = std::floor(qx), fy = std::floor(qy);
    float best = 0, sx = 0, sy = 0, ptx = 0, pty = 0;
    bool found = false;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const float gx = fx + static_cast<float>(i), gy = fy + static_cast<float>(j);
            const float ux = gx + displaceHash(gx, gy, 3.7f, p.sb), uy = gy + displaceHash(gx, gy, 9.1f, p.sb);
            const float d2 = (ux - qx) * (ux - qx) + (uy - qy) * (uy - qy);
            // The first candidate is taken whatever its distance, and a tie keeps the earlier
            // cell. The winning cell's indices, not the position, seed the draws below, so a whole
            // shard shares them.
            if (!found || d2 < best) {
                found = true;
                best = d2;
                sx = gx;
                sy = gy;
                ptx = ux;
                pty = uy;
            }
        }
    const float ox = (2 * displaceHash(sx, sy, 7.7f, p.sb) - 1) * p.amt;
    const float oy = (2 * displaceHash(sx, sy, 13.3f, p.sb) - 1) * p.amt;
    const float tq = std::max(length2(ptx, pty), 0.0001f);
    // Inverts the warp, |q| = grow * log(1 + r / a), to bring the shard's point back to pixels as
    // the pivot of its tilt.
    const float rf = a * (std::exp(tq / grow) - 1);
    const float pivotX = cx + ptx / tq * rf, pivotY = cy + pty / tq * rf;
    const float tilt = (2 * displaceHash(sx, sy, 21.7f, p.sb) - 1) * p.zDist;
    const float theta = kTau * displaceHash(sx, sy, 27.1f, p.sb);
    const float nx = std::cos(theta), ny = std::sin(theta);
    // The tilt adds nothing at the pivot and grows linearly away from it along the random axis
    // (nx, ny), stretching or squeezing the shard in that direction.
    const float along = tilt * ((px - pivotX) * nx + (py - pivotY) * ny);
    return {ox + along * nx, oy + along * ny};
}

// Drags pixels from the start towards the end, inside a capsule of width p.size around the
// segment. The offset points backwards because it says where to sample from.
DisplaceOffset smear(const Displace::Params& p, float px, float py) {
    const float ex = p.endX - p.cx, ey = p.endY - p.cy;
    const float L = std::max(length2(ex, ey), 1.0f);
    const float ax = ex / L, ay = ey / L;
    const float along = std::clamp((px - p.cx) * ax + (py - p.cy) * ay, 0.0f, L);
    const float ds = length2(px - (p.cx + ax * along), py - (p.cy + ay * along));
    const float ee = ds / (0.5f * p.size);
    // Written as a negation so that a NaN distance also leaves the pixel in place.
    if (!(ee < 1)) return {};
    const float sf = std::max(p.softness, 0.05f);
    const float w = 1 - smoothstep01((ee - (1 - sf)) / sf);
    // Quadratic in the distance travelled, so the drag starts gently: with strength 100 and L =
    // 200 it is 50 halfway and 200 at the end.
    const float pull = p.amt * 0.01f * along * along / L;
    return {-pull * w * ax, -pull * w * ay};
}

// Offsets proportional to the distance from the layer's middle, which stays put. Except for Jello,
// the sine and cosine come from the field, computed once.
DisplaceOffset wobble(const DisplaceField& f, float px, float py) {
    const Displace::Params& p = f.p;
    const float W1 = f.W1, H1 = f.H1;
    const float vx = px - 0.5f * W1, vy = py - 0.5f * H1;
    constexpr std::int32_t kShear = 1, kTwist = 2, kJello = 3;
    float sn = f.sinPhase, cs = f.cosPhase;
    if (p.sub == kJello) {
        // Jello's phase falls behind by 2.5 radians per half shorter side, so the outer parts
        // follow the middle late. It varies by pixel and can't use the stored phase.
        const float theta = kTau * p.z - 2.5f * length2(vx, vy) / std::max(0.5f * std::min(W1, H1), 1.0f);
        sn = std::sin(theta);
        cs = std::cos(theta);
    }
    const float wx = p.dir == 0 ? sn : cs, wy = p.dir == 0 ? cs : sn;
    switch (p.sub) {
        case kShear: return {vy * p.amt * wx, vx * p.amt * wy};
        case kTwist: return {-vy * p.amt * wx, vx * p.amt * wx};
        default: return {vx * p.amt * wx, vy * p.amt * wy};  // Stretch, and Jello with its lag
    }
}

}  // namespace
}  // namespace displace

DisplaceOffset displaceOffset(const Displace::Params& p, float px, float py) { return DisplaceField(p)(px, py); }

// Does the trigonometry that is the same for the whole layer once, so keep one field for many
// subsamples. W1 and H1 are last pixel indices, held to at least 1 because they are divisors.
DisplaceField::DisplaceField(const Displace::Params& params)
    : p(params),
      W1(static_cast<float>(std::max(params.w - 1, 1))),
      H1(static_cast<float>(std::max(params.h - 1, 1))),
      cosDirection(std::cos(params.direction)),
      sinDirection(std::sin(params.direction)),
      sinPhase(std::sin(displace::kTau * params.z)),
      cosPhase(std::cos(displace::kTau * params.z)) {}

DisplaceOffset DisplaceField::operator()(float px, float py) const {
    switch (p.mode) {
        case kDisplaceTurbulence: return displace::turbulence(*this, px, py);
        case kDisplaceFisheye:
        case kDisplaceSwipe:
        case kDisplaceSqueeze: {
            float u = 0, v = 0;
            // The warp works in 0 to 1 coordinates and returns a position, so the result is scaled
            // back and the subsample's own place subtracted to get an offset.
            displaceWarp(p, p.bend, px / W1, py / H1, u, v);
            return {u * W1 - px, v * H1 - py};
        }
        case kDisplaceRipple: return displace::ripple(p, px, py, W1, H1);
        case kDisplaceGlitch: return displace::glitch(p, py);
        case kDisplaceWave: return displace::wave(*this, px, py);
        case kDisplaceShatter: return displace::shatter(p, px, py, W1, H1);
        case kDisplaceSmear: return displace::smear(p, px, py);
        case kDisplaceWobble: return displace::wobble(*this, px, py);
        default: return {};
    }
}

// A repeatable pseudo-random fraction: the same inputs give the same draw, which keeps shards and
// bands steady between calls. Changing a constant changes the look of every seed.
float displaceHash(float x, float y, float z, float seed) {
    return fract(std::sin(12.9898f * x + 78.2330f * y + 37.7190f * z + seed) * 43758.5453f);
}

// The index of the band holding y when the borders are jittered. Both neighbours of a border
// compute the same jitter from its index, so bands meet without gaps or overlaps.
float displaceBandRow(float y, float bh, float var, float lc, float g, float sb) {
    const float k = std::floor(y / bh);
    // How far the border above band n moves: up to almost half a band.
    const auto jit = [&](float n) {
        const float t = 2 * displaceHash(n, lc, g, sb) - 1, a = std::abs(t);
        // Variation also pushes the draw outwards: a = 0.5 becomes 0.75 at var 1, moving the
        // border by 0.3675 bh. The total stays within 0.49 bh, so two borders can't cross and
        // checking one band either way is enough.
        const float s = (t < 0 ? -1.0f : 1.0f) * (a + (a * (2 - a) - a) * var);
        return 0.5f * s * var * bh * 0.98f;
    };
    if (y < k * bh + jit(k)) return k - 1;
    if (y >= (k + 1) * bh + jit(k + 1)) return k + 1;
    return k;
}

// One wave shape at cyc cycles, from -1 to 1. Types outside 1 to 8 give the sine.
float displaceWaveValue(std::int32_t type, float cyc) {
    const float phi = cyc - std::floor(cyc);
    // The clamp stops rounding just below 0 at the ends of an arc from becoming NaN.
    const auto root = [](float v) { return std::sqrt(std::max(v, 0.0f)); };
    const auto noise = [](float n) { return fract(std::sin(12.9898f * n) * 43758.5453f); };
    switch (type) {
        case 1: return phi < 0.5f ? 1.0f : -1.0f;                    // Square
        case 2: return 1 - 4 * std::abs(fract(phi + 0.25f) - 0.5f);  // Triangle
        case 3: return 2 * phi - 1;                                  // Sawtooth
        case 4: {                                                    // Circle
            const float c = 4 * (phi - (phi < 0.5f ? 0.25f : 0.75f));
            return phi < 0.5f ? root(1 - c * c) : -root(1 - c * c);
        }
        case 5: return 2 * root(1 - (2 * phi - 1) * (2 * phi - 1)) - 1;  // Semicircle
        case 6: {                                                        // Uncircle
            const float c = 4 * (phi - (phi < 0.5f ? 0.25f : 0.75f));
            const float u = 1 - root(1 - c * c);
            return phi < 0.5f ? u : -u;
        }
        case 7: return 2 * noise(std::floor(cyc)) - 1;  // Noise
        case 8: {                                       // Smooth Noise
            // Blends this cycle's value into the next one's, so the curve joins up where the cycle
            // number steps.
            const float a = noise(std::floor(cyc)), b = noise(std::floor(cyc) + 1);
            return 2 * (a + (b - a) * smoothstep01(phi)) - 1;
        }
        default: return std::sin(displace::kTau * phi);  // Sine
    }
}

}  // namespace oxle::effects
