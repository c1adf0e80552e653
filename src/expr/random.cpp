/*
 * Turns a property's key hash and a frame number into generator seeds, draws numbers from that
 * state and computes smooth noise. Seeding and the choice of lattice gradients both rest on the
 * same bit mixer. The only state is the generator word the caller owns: it must be seeded first,
 * and each draw replaces it.
 */
#include "expr/random.h"

#include "expr/saturate.h"

#include <algorithm>
#include <cmath>

namespace oxle::expr {

namespace {

constexpr std::uint64_t kSeedModulus = 10'007;

}  // namespace

// Each step can be undone, so different inputs give different outputs; 0 stays 0.
std::uint64_t fmix64(std::uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ull;
    v ^= v >> 33;
    return v;
}

std::uint64_t keyHash(std::string_view key) {
    constexpr std::uint64_t kOffsetBasis = 0x14650fb0739d0383ull;
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t h = kOffsetBasis;
    for (char c : key) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed and
        // change the upper bits too.
        h ^= static_cast<unsigned char>(c);
        h *= kPrime;
    }
    return h;
}

Seeds frameSeeds(std::uint64_t hash, std::int64_t frame) {
    Seeds s;
    // The | 1 keeps the state off 0, where nextRandom would stay for good.
    s.rng = fmix64(hash ^ fmix64(static_cast<std::uint64_t>(frame) + 1)) | 1;
    // Leaves the frame out, so the seed is the same on each frame of a property.
    s.seed = static_cast<double>(fmix64(hash) % kSeedModulus);
    return s;
}

Seeds reseeded(std::uint64_t hash, double seed, bool timeless, std::int64_t frame) {
    // Three decimals count: a seed of 1.5 becomes 1500.
    const auto u = static_cast<std::uint64_t>(truncToInt64(seed * 1000));
    // Timeless gives 0, which fmix64 keeps at 0, so the frame drops out; the + 1 keeps frame 0
    // apart from that.
    const std::uint64_t f = timeless ? 0 : static_cast<std::uint64_t>(frame) + 1;
    Seeds s;
    s.rng = fmix64(hash ^ fmix64(u + 7) ^ fmix64(f)) | 1;
    s.seed = static_cast<double>(fmix64(hash ^ u) % kSeedModulus);
    return s;
}

double nextRandom(std::uint64_t& state) {
    std::uint64_t s = state;
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    state = s;
    // The top 53 bits fill a double's precision, so the largest result is 1 - 2^-53.
    return static_cast<double>((s * 0x2545F4914F6CDD1Dull) >> 11) * 0x1p-53;
}

namespace {

double gradient(std::int64_t i, std::int64_t j, std::int64_t k, double a, double b, double c) {
    const std::uint64_t g = fmix64(static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full ^
                                   static_cast<std::uint64_t>(k) * 0x165667B19E3779F9ull) %
                            12;
    switch (g) {
        case 0: return a + b;
        case 1: return b - a;
        case 2: return a - b;
        case 3: return -a - b;
        case 4: return a + c;
        case 5: return c - a;
        case 6: return a - c;
        case 7: return -a - c;
        case 8: return b + c;
        case 9: return c - b;
        case 10: return b - c;
        default: return -b - c;
    }
}

double fade(double f) { return f * f * f * (f * (f * 6 - 15) + 10); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

double noise(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0;
    // Rounds down for negatives too: -0.25 lies in cell -1 at 0.75.
    const double fx0 = std::floor(x), fy0 = std::floor(y), fz0 = std::floor(z);
    const std::int64_t i = truncToInt64(fx0), j = truncToInt64(fy0), k = truncToInt64(fz0);
    const double fx = x - fx0, fy = y - fy0, fz = z - fz0;
    // Corner values indexed by dx + 2 dy + 4 dz. The lattice wraps in
    // unsigned arithmetic past the ends of the range.
    double corner[8];
    for (int d = 0; d < 8; ++d) {
        const int dx = d & 1, dy = (d >> 1) & 1, dz = (d >> 2) & 1;
        // Hashed by absolute position, so neighbouring cells agree on shared corners.
        corner[d] = gradient(static_cast<std::int64_t>(static_cast<std::uint64_t>(i) + static_cast<std::uint64_t>(dx)),
                             static_cast<std::int64_t>(static_cast<std::uint64_t>(j) + static_cast<std::uint64_t>(dy)),
                             static_cast<std::int64_t>(static_cast<std::uint64_t>(k) + static_cast<std::uint64_t>(dz)),
                             fx - dx, fy - dy, fz - dz);
    }
    const double u = fade(fx), v = fade(fy), w = fade(fz);
    const double x00 = lerp(corner[0], corner[1], u), x10 = lerp(corner[2], corner[3], u);
    const double x01 = lerp(corner[4], corner[5], u), x11 = lerp(corner[6], corner[7], u);
    const double y0 = lerp(x00, x10, v), y1 = lerp(x01, x11, v);
    const double r = lerp(y0, y1, w);
    return std::isnan(r) ? 0 : std::clamp(r, -1.0, 1.0);
}

}  // namespace oxle::expr
