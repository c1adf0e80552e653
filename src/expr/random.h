// The expression engine's deterministic randomness: the key hash of a
// property, the per-frame seeding of its generator, the generator itself and
// gradient noise. Everything depends only on the property's key text, the
// frame number and the seed a script gives, so every render of a frame draws
// the same numbers on every thread. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace oxle::expr {

// MurmurHash3's 64-bit finaliser.
std::uint64_t fmix64(std::uint64_t v);

// FNV-1a over the key text's bytes, with the engine's own offset basis
// (stored projects' random numbers depend on it).
std::uint64_t keyHash(std::string_view key);

// The generator state and noise seed of one evaluation.
struct Seeds {
    std::uint64_t rng = 1;  // never 0
    double seed = 0;        // an integer 0 .. 10006
};

// The seeds a frame starts with: from the key hash and the frame number.
Seeds frameSeeds(std::uint64_t hash, std::int64_t frame);

// The seeds after seedRandom(seed, timeless); `frame` is the frame number
// (ignored when timeless).
Seeds reseeded(std::uint64_t hash, double seed, bool timeless, std::int64_t frame);

// One step of xorshift64*: advances the state, gives a number in [0, 1).
double nextRandom(std::uint64_t& state);

// Gradient noise on the integer lattice, in [-1, 1]; 0 at lattice points
// and for points that are not finite.
double noise(double x, double y, double z);

}  // namespace oxle::expr
