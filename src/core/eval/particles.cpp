#include "core/eval/particles.h"

#include "base/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace oxle::core {

namespace {

// The 32-bit integer finaliser every particle value is drawn from.
std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

constexpr double kTwoTo32 = 4294967296.0;

// The random number in 0..1 of key k under the seed's salt.
double random(std::uint32_t key, std::uint32_t salt) { return mix(mix(key) ^ salt) / kTwoTo32; }

// Keys of one particle's values, added to its base key.
constexpr std::uint32_t kIndexKey = 0x85ebca6bU;
constexpr std::uint32_t kSeedKey = 0x9e3779b9U;
constexpr std::uint32_t kYKey = 0xc2b2ae35U;
constexpr std::uint32_t kZKey = 0x85655c6aU;
constexpr std::uint32_t kRandomKey = 0x0acab8d4U;
constexpr std::uint32_t kSizeKey = 0x48180a9fU;

// floor(v) as a 32-bit lattice coordinate. Points beyond the 32-bit range
// (a huge space or a long drift) stay on its last cell, and a NaN on cell 0,
// instead of overflowing the conversion.
std::uint32_t lattice(double floored) {
    constexpr double kLow = -2147483648.0;
    constexpr double kHigh = 2147483647.0;
    if (!(floored >= kLow)) floored = std::isnan(floored) ? 0.0 : kLow;
    if (floored > kHigh) floored = kHigh;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(floored));
}

// The 16 gradient directions of the lattice corners (four edge directions
// twice), looked up rather than switched on: the index is random, so a
// branch on it would mispredict nearly every time. Multiplying by 1, -1 or 0
// and adding gives exactly the sums u + v, w - v and so on.
struct Gradient {
    double x;
    double y;
    double z;
};
constexpr std::array<Gradient, 16> kGradients{{
    {1, 1, 0},
    {-1, 1, 0},
    {1, -1, 0},
    {-1, -1, 0},  // u + v, v - u, u - v, -u - v
    {1, 0, 1},
    {-1, 0, 1},
    {1, 0, -1},
    {-1, 0, -1},  // u + w, w - u, u - w, -u - w
    {0, 1, 1},
    {0, -1, 1},
    {0, 1, -1},
    {0, -1, -1},  // v + w, w - v, v - w, -v - w
    {1, 1, 0},
    {0, -1, 1},
    {-1, 1, 0},
    {0, -1, -1},  // u + v, w - v, v - u, -v - w
}};

double gradient(std::uint32_t h, double u, double v, double w) {
    const Gradient& g = kGradients[h & 15U];
    return g.x * u + g.y * v + g.z * w;
}

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

double lerp(double a, double b, double t) { return a + t * (b - a); }

// Gradient noise with a hashed lattice in place of a permutation table.
double noise(double x, double y, double z) {
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    const double z0 = std::floor(z);
    const std::uint32_t xi = lattice(x0);
    const std::uint32_t yi = lattice(y0);
    const std::uint32_t zi = lattice(z0);
    const double fx = x - x0;
    const double fy = y - y0;
    const double fz = z - z0;
    auto corner = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const std::uint32_t h = mix(((xi + a) * 73856093U) ^ ((yi + b) * 19349663U) ^ ((zi + c) * 83492791U));
        return gradient(h, fx - a, fy - b, fz - c);
    };
    const double u = fade(fx);
    const double v = fade(fy);
    const double w = fade(fz);
    const double x00 = lerp(corner(0, 0, 0), corner(1, 0, 0), u);
    const double x10 = lerp(corner(0, 1, 0), corner(1, 1, 0), u);
    const double x01 = lerp(corner(0, 0, 1), corner(1, 0, 1), u);
    const double x11 = lerp(corner(0, 1, 1), corner(1, 1, 1), u);
    return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

// Two octaves of noise around a base point.
double octaves(double a, double b, double c) {
    constexpr double kScale = 2.03;
    return noise(a, b, c) + 0.5 * noise(kScale * a + 17.1, kScale * b - 5.3, kScale * c + 9.7);
}

void computeRange(const SceneParticles& p, std::int64_t begin, std::int64_t end, ParticlePoint* out) {
    for (std::int64_t i = begin; i < end; ++i) out[i] = particlePoint(p, static_cast<std::int32_t>(i));
}

}  // namespace

int particleParts(const SceneParticles& particles, int threads) {
    if (!(particles.turbulenceAmount > 0) || particles.count < kParticlesPerPart) return 1;
    const int h = std::clamp(threads, 1, kMaxParticleParts);
    return std::max(1, std::min(h, particles.count / kParticlesPerPart));
}

ParticlePoint particlePoint(const SceneParticles& p, std::int32_t i) {
    const std::uint32_t salt = static_cast<std::uint32_t>(p.seed) * kSeedKey;
    const std::uint32_t key = static_cast<std::uint32_t>(i) * kIndexKey;
    ParticlePoint q;
    q.x = p.spaceWidth * (random(key, salt) - 0.5);
    q.y = p.spaceHeight * (random(key + kYKey, salt) - 0.5);
    q.z = p.spaceDepth * (random(key + kZKey, salt) - 0.5);
    if (p.turbulenceAmount > 0) {
        // A turbulence size below 1 (or NaN) counts as 1.
        const double s = 1 / (p.turbulenceSize > 1 ? p.turbulenceSize : 1.0);
        const double w = p.turbulenceSpeed * p.time;
        const double x = q.x * s;
        const double y = q.y * s;
        const double z = q.z * s;
        const double dx = octaves(x + w, y + 31.7, z - 0.6 * w);
        const double dy = octaves(x - 47.2, y + 0.8 * w, z + 13.9);
        const double dz = octaves(x + 0.5 * w + 91.4, y - 23.5, z + w);
        const double reach = p.turbulenceAmount * 0.95;
        q.x += reach * dx;
        q.y += reach * dy;
        q.z += reach * dz;
    }
    // A NaN size variation counts as none.
    const double spread = p.sizeRandom > 0 ? std::min(p.sizeRandom, 1.0) : 0.0;
    q.size = p.size * (1 - random(key + kSizeKey, salt) * spread);
    q.random = random(key + kRandomKey, salt);
    return q;
}

void particlePoints(const SceneParticles& particles, std::vector<ParticlePoint>& out) {
    out.clear();
    if (particles.count <= 0) return;
    const std::int64_t count = particles.count;
    out.resize(static_cast<std::size_t>(count));
    ParticlePoint* points = out.data();
    // Only a cloud large enough to split asks for the pool (and starts it).
    const bool split = particles.turbulenceAmount > 0 && count >= 2 * kParticlesPerPart;
    const std::int64_t parts = split ? particleParts(particles, base::parallelThreadCount()) : 1;
    if (parts == 1) {
        computeRange(particles, 0, count, points);
        return;
    }
    // Each part writes only its own entries of the vector sized above.
    base::parallelFor(base::IndexRange{0, parts}, 1, [&](base::IndexRange r) {
        for (std::int64_t k = r.begin; k < r.end; ++k) {
            computeRange(particles, count * k / parts, count * (k + 1) / parts, points);
        }
    });
}

}  // namespace oxle::core
