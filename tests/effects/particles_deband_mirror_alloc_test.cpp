// Counts heap allocations of the Magic Particles, Debanding and Mirror
// kernels once warm, with their records and bind groups made once, over
// every thread of the pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/deband.h"
#include "effects/magic_particles.h"
#include "effects/mirror.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;

// Used for the textures, the layer rectangle and the run size alike, so all of them agree.
constexpr int kParticlesDebandMirrorW = 80, kParticlesDebandMirrorH = 64;

TEST(ParticlesDebandMirrorAllocations, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testContext();
    // The three objects are not named again. The steps refer to their kernels by name, and the
    // parameters come from static functions.
    const MagicParticles particles(ctx);
    const Deband deband(ctx);
    const Mirror mirror(ctx);
    core::SceneEffect e;
    e.params = {{"mp.count", 300.0}, {"mirror.angle", 30.0}};
    RenderContext rc;
    rc.layerRect = {0, 0, kParticlesDebandMirrorW, kParticlesDebandMirrorH};
    // The context has to be in the effect before it is passed to roll and the params functions.
    setRenderContext(e, rc);
    const gpu::Texture src = testing::filledTexture(kParticlesDebandMirrorW, kParticlesDebandMirrorH, [](int x, int y) {
        // Red and green are ramps and blue alternates in stripes 8 columns wide: 0 for columns 0
        // .. 7, 1 for 8 .. 15.
        return Float4{float(x) / kParticlesDebandMirrorW, float(y) / kParticlesDebandMirrorH, float((x / 8) % 2), 1};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kParticlesDebandMirrorW, kParticlesDebandMirrorH, "out");
    std::vector<MagicParticles::Particle> records;
    // This call fills records and returns the matching uniform. It must precede the storage
    // buffer, whose pointer and byte size are taken from the filled vector.
    const MagicParticles::Params pp = MagicParticles::roll(e, records);
    const gpu::Buffer particleParams = uniformBuffer(ctx, &pp, sizeof pp);
    const gpu::Buffer particleRecords =
        storageBuffer(ctx, records.data(), records.size() * sizeof(MagicParticles::Particle));
    const Deband::Params dp = Deband::params(e, 1);
    const gpu::Buffer debandParams = uniformBuffer(ctx, &dp, sizeof dp);
    const Mirror::Params mp = Mirror::params(e);
    const gpu::Buffer mirrorParams = uniformBuffer(ctx, &mp, sizeof mp);
    // All steps write the same output, which is harmless as its content is not checked. The
    // particle kernel alone needs a fourth binding, for its records.
    const std::vector<testing::KernelStep> steps = {
        {"magic-particles",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, particleParams),
          gpu::bufferEntry(3, particleRecords)}},
        {"deband", {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, debandParams)}},
        {"mirror", {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, mirrorParams)}},
    };
    // The count covers the three kernels together, so a failure does not tell which one allocated.
    EXPECT_EQ(testing::warmAllocations(steps, kParticlesDebandMirrorW, kParticlesDebandMirrorH), 0);
}

}  // namespace
}  // namespace oxle::effects
