// The Colorama effect: a value of every texel (its phase: intensity,
// lightness, hue, saturation, value, one channel or alpha) is repeated and
// shifted into a cycle and mapped through a gradient, whose alpha mixes the
// cycle's colour over the texel's own; the layer's alpha stays.
//
// Thread rule: an instance belongs to its registry's renderer thread; it
// holds only its kernel.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kColoramaId = "oxle.colorama";

std::unique_ptr<Effect> makeColorama(gpu::Context& context);
std::span<const ParamSpec> coloramaParams();

class Colorama final : public Effect {
public:
    // The kernel's uniform (16 bytes).
    struct Params {
        // 0 Intensity, 1 Lightness, 2 Hue, 3 Saturation, 4 Value, 5 Red,
        // 6 Green, 7 Blue, 8 Alpha
        std::int32_t phaseFrom = 0;
        std::int32_t pad0 = 0;
        float shift = 0;  // cycles
        float repetitions = 1;
    };

    explicit Colorama(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }

    static Params params(const core::SceneEffect& effect);
    // Where a phase falls in the cycle, 0 .. 1; a whole number of cycles
    // above 0 lands on the cycle's end.
    static float cyclePosition(const Params& p, float phase);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

}  // namespace oxle::effects
