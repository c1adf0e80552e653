// The Brightness Contrast effect: a chain of grading controls on straight
// display values: brightness, lift, gain, gamma, contrast, saturation, an
// input range from low to high and optional clipping of blacks and whites.
// Transparent texels stay as they are; values above 1 are kept.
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
#include "gpu/texel.h"

namespace oxle::effects {

constexpr std::string_view kBrightnessContrastId = "oxle.brightnessContrast";

std::unique_ptr<Effect> makeBrightnessContrast(gpu::Context& context);
std::span<const ParamSpec> brightnessContrastParams();

class BrightnessContrast final : public Effect {
public:
    // The kernel's uniform (48 bytes, uniform layout).
    struct Params {
        float gain = 1, lift = 0, gamma = 1, contrast = 0;
        float brightness = 0, saturation = 1, low = 0, high = 1;
        std::int32_t clipBlack = 0, clipWhite = 0;
        std::int32_t pad[2] = {0, 0};
    };

    explicit BrightnessContrast(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }

    static Params params(const core::SceneEffect& effect);
    // The chain on one straight display colour (alpha kept).
    static gpu::Float4 grade(const Params& p, gpu::Float4 c);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel grade_;
};

}  // namespace oxle::effects
