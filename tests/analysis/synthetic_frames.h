// Synthetic footage for the tracker tests: a square of seeded smooth noise
// texture on a flat background, placed, turned and scaled by a known pose,
// with optional per-pixel noise and a flat occluding rectangle.
#pragma once

#include "analysis/track_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace oxle::test {

struct Pose {
    oxle::core::Vec2 centre;
    double degrees = 0;
    double scale = 1;
};

struct FrameLook {
    double side = 120;       // the square's side at scale 1
    double grain = 1;        // size of the texture's features
    std::uint32_t seed = 7;  // texture
    double noise = 0;        // amplitude of per-pixel noise
    std::uint32_t noiseSeed = 0;
    // A flat rectangle drawn over everything (x0, y0, x1, y1), none when empty.
    double occluder[4] = {0, 0, 0, 0};
};

inline double unitHash(std::int64_t x, std::int64_t y, std::uint64_t seed) {
    std::uint64_t h = seed * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(x) * 0xBF58476D1CE4E5B9ull ^
                      static_cast<std::uint64_t>(y) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53);
}

// Smooth value noise with lattice spacing `cell`, 0..1.
inline double valueNoise(double u, double v, double cell, std::uint64_t seed) {
    const double x = u / cell, y = v / cell;
    const double fx0 = std::floor(x), fy0 = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx0), iy = static_cast<std::int64_t>(fy0);
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double sx = smooth(x - fx0), sy = smooth(y - fy0);
    const double a = unitHash(ix, iy, seed), b = unitHash(ix + 1, iy, seed);
    const double c = unitHash(ix, iy + 1, seed), d = unitHash(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

// The texture at square coordinates (u, v), 0..1.
inline double texture(double u, double v, std::uint32_t seed, double grain = 1) {
    return 0.6 * valueNoise(u, v, 5 * grain, seed) + 0.4 * valueNoise(u, v, 13 * grain, seed + 1000);
}

inline oxle::core::track::Gray flatFrame(std::int32_t w, std::int32_t h, float value = 0.5f) {
    oxle::core::track::Gray g;
    g.width = w;
    g.height = h;
    g.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), value);
    return g;
}

inline oxle::core::track::Gray squareFrame(std::int32_t w, std::int32_t h, const Pose& pose,
                                           const FrameLook& look = {}) {
    oxle::core::track::Gray g = flatFrame(w, h, 0.3f);
    const double t = pose.degrees * std::numbers::pi / 180;
    const double c = std::cos(t), s = std::sin(t);
    const double half = look.side / 2;
    const double reach = half * pose.scale * std::numbers::sqrt2 + 2;
    const auto x0 = std::max(0, static_cast<std::int32_t>(pose.centre.x - reach));
    const auto x1 = std::min(w, static_cast<std::int32_t>(pose.centre.x + reach) + 1);
    const auto y0 = std::max(0, static_cast<std::int32_t>(pose.centre.y - reach));
    const auto y1 = std::min(h, static_cast<std::int32_t>(pose.centre.y + reach) + 1);
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) {
            // Back into square coordinates: undo the scale and the turn.
            const double dx = x - pose.centre.x, dy = y - pose.centre.y;
            const double u = (c * dx + s * dy) / pose.scale, v = (-s * dx + c * dy) / pose.scale;
            const double edge = std::clamp((half - std::max(std::abs(u), std::abs(v))) * pose.scale + 0.5, 0.0, 1.0);
            if (edge <= 0) continue;
            float& px =
                g.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
            px = static_cast<float>(px * (1 - edge) + texture(u, v, look.seed, look.grain) * edge);
        }
    const double* o = look.occluder;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            float& px =
                g.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
            if (x >= o[0] && x < o[2] && y >= o[1] && y < o[3]) px = 0.8f;
            if (look.noise > 0) px += static_cast<float>(look.noise * (unitHash(x, y, look.noiseSeed) - 0.5) * 2);
        }
    return g;
}

}  // namespace oxle::test
