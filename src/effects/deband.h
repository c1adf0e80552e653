// The Debanding effect: gradients that broke into steps are smoothed back
// into ramps. Each texel is moved, softly, towards the average of a random
// cross of samples around it in up to four iterations of growing radius,
// wherever that average lies within the iteration's threshold of it; edges
// and detail differ by more and stay. It works on display-encoded values and
// adds a triangular grain of a few 8-bit steps, still or new every frame, so
// that the ramp does not step again when stored. The Banding Mask output
// shows where it smoothed.
//
// Thread rule: an instance belongs to its registry's renderer thread; it
// holds no textures, so encodes only share the kernel.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kDebandId = "oxle.deband";

std::unique_ptr<Effect> makeDeband(gpu::Context& context);
std::span<const ParamSpec> debandParams();
// The kernel's cosines and sines of n angles (std::cos and std::sin's bits),
// eight at a time where the processor can and the eight-lane form gives the
// C library's bits, which it returns; for its tests.
bool debandSinCos(const float* angles, float* cosines, float* sines, int n);

class Deband final : public Effect {
public:
    static constexpr int kMaxIterations = 4;

    // The kernel's uniform (32 bytes).
    struct Params {
        float threshold = 0;          // display units 0..1
        float radius = 0.5f;          // texels
        std::int32_t iterations = 1;  // 1..4
        float grain = 0;              // display units
        std::uint32_t frame = 0;      // the grain's seed; 0 when it stands still
        std::int32_t colorGrain = 0;
        std::int32_t showMask = 0;
        std::int32_t pad = 0;
    };

    explicit Deband(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    static Params params(const core::SceneEffect& effect, double scale);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel deband_;
};

}  // namespace oxle::effects
