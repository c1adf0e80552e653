// The Shake effect: the whole picture moves along a smooth random curve of
// position, size and rotation over the layer's local time, with an optional
// motion blur that averages taps across a shutter around the frame's time.
// Outside the picture the edge mode decides: transparent, clamped, wrapped
// or mirrored.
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

constexpr std::string_view kShakeId = "oxle.shake";

std::unique_ptr<Effect> makeShake(gpu::Context& context);
std::span<const ParamSpec> shakeParams();

// Smooth 1D value noise in -1..1.
float shakeValueNoise(float t);

class Shake final : public Effect {
public:
    // How a tap reads outside the picture.
    enum Edge : std::int32_t { Canvas = 0, Duplicate = 1, Wrap = 2, Mirror = 3 };
    static constexpr std::int32_t kMaxTaps = 256;

    // The kernel's uniform (48 bytes, uniform layout).
    struct Params {
        std::int32_t edgeMode = Mirror;
        std::int32_t taps = 1;
        std::int32_t pad0 = 0;
        std::int32_t pad1 = 0;
        float baseTime = 0;    // the layer's local time, seconds
        float freq = 6;        // shake cycles per second
        float shutterSec = 0;  // seconds the shutter stays open
        float seedBase = 0;
        float ampX = 0, ampY = 0;  // texels
        float ampS = 0;            // scale amplitude
        float ampR = 0;            // radians
    };

    explicit Shake(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The uniform of an encode at `scale` texels per layer unit.
    static Params params(const core::SceneEffect& effect, double scale);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel shake_;
};

}  // namespace oxle::effects
