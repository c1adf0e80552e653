// The Magic Particles effect: the layer shows only through a field of
// circles, squares and triangles, solid or outlined, scattered over a
// rectangle or an ellipse of the layer. Each particle keeps its place, size,
// kind and rotation for a number of consecutive frames and is then rolled
// anew, the particles staggered so that they change on different frames.
// The particles are rolled on the CPU from the seed and the frame number
// with a fixed integer hash, so a seed gives the same particles at the same
// frame on every machine; the kernel multiplies each texel by the largest
// coverage any particle gives it.
//
// Thread rule: an instance belongs to its registry's renderer thread; its
// particle list is reused by every encode of that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kMagicParticlesId = "oxle.magicParticles";

std::unique_ptr<Effect> makeMagicParticles(gpu::Context& context);
std::span<const ParamSpec> magicParticlesParams();

// The hash steps of the particle roll, on wrapping unsigned 32-bit integers.
std::uint32_t particleMixPart(std::uint32_t x);
std::uint32_t particleMix(std::uint32_t x);
// The top bits of x as a value in [0, 1) with 24 bits.
double particleUnit(std::uint32_t x);
double particleDraw(std::uint32_t hash, std::uint32_t salt);

class MagicParticles final : public Effect {
public:
    static constexpr int kMaxParticles = 1000;

    // The kernel's uniform (16 bytes).
    struct Params {
        std::int32_t count = 0;  // particles in the buffer to visit
        float halfThick = 0;     // half the outline width, texels
        float pad0 = 0, pad1 = 0;
    };
    // One particle record of the storage buffer (32 bytes).
    struct Particle {
        float x = 0, y = 0;  // centre, texels
        float halfSize = 0;  // texels
        float cosR = 1, sinR = 0;
        float kind = 0;     // 0 circle, 1 square, 2 triangle
        float outline = 0;  // 0 solid, 1 outline
        float pad = 0;
    };

    explicit MagicParticles(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool wantsContentRect() const override { return true; }

    // The particles of the effect's frame into `particles` (emptied first;
    // at most kMaxParticles) and the uniform that goes with them.
    static Params roll(const core::SceneEffect& effect, std::vector<Particle>& particles);
    // The coverage particle p gives the texel centre (lx, ly): 0..1.
    static float coverage(const Particle& p, float halfThick, float lx, float ly);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel mask_;
    std::vector<Particle> particles_;
};

}  // namespace oxle::effects
