// Particle positions: the fixed cloud of a particle system. Each particle's
// place in the particle space comes from an integer hash of its index and the
// seed; a gradient-noise turbulence field moves it, and time enters only
// through the turbulence drift. Nothing is kept between frames, so any frame
// is drawn on its own and gives the same points on every thread.
//
// Threads: safe on any thread, several callers at once on different output
// vectors; keeps no shared state. Large turbulent clouds are split into parts
// that run through the shared parallelFor and are finished before the call
// returns.
#pragma once

#include "core/eval/scene.h"

#include <cstdint>
#include <vector>

namespace oxle::core {

// One particle, in layer pixels centred on the middle of the particle space.
struct ParticlePoint {
    double x = 0;
    double y = 0;
    double z = 0;
    double size = 0;    // pixels
    double random = 0;  // 0..1, the particle's place along the colour gradient

    bool operator==(const ParticlePoint&) const = default;
};

// A turbulent cloud is split only into parts of at least this many particles.
constexpr std::int32_t kParticlesPerPart = 4096;
// At most this many parts work on one cloud.
constexpr int kMaxParticleParts = 16;

// The number of parts the particles are computed in on a machine with
// `threads` hardware threads: 1 without turbulence or below 4096 particles,
// otherwise min(threads limited to 1..16, count / 4096).
int particleParts(const SceneParticles& particles, int threads);

// Particle i of the record, on the calling thread.
ParticlePoint particlePoint(const SceneParticles& particles, std::int32_t i);

// Every particle of the record: `out` is cleared and resized to max(count, 0)
// entries, entry i being particle i. Reuse `out` between frames so that
// steady playback does not allocate.
void particlePoints(const SceneParticles& particles, std::vector<ParticlePoint>& out);

}  // namespace oxle::core
