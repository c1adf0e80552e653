// The Real Shadow layer style: the layer's silhouette cast away from a point
// light onto the background, smeared outward from the light, blurred and
// laid black under the layer. The light is fixed in the composition or moves
// with the layer.
//
// Thread rule: as every layer style (layer_style.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect_params.h"
#include "effects/layer_style.h"

namespace oxle::effects {

constexpr std::string_view kRealShadowId = "oxle.realShadow";

std::unique_ptr<Effect> makeRealShadow(gpu::Context& context);
std::span<const ParamSpec> realShadowParams();

class RealShadow final : public Style {
public:
    // Taps of the smear and the reach of the style stop here.
    static constexpr std::int32_t kMaxSamples = 200;
    static constexpr double kMaxReach = 4000;  // layer pixels

    // The uniform of "real-shadow" (32 bytes).
    struct Params {
        float lx = 0, ly = 0;  // the light in texels
        float strength = 0;    // the shadow's length
        float opacity = 0;
        std::int32_t samples = 1;
        std::int32_t pad[3] = {0, 0, 0};
    };
    static_assert(sizeof(Params) == 32);

    // What an encode works with: the smear's record and the blur's sigma in
    // texels.
    struct Settings {
        Params params;
        float sigma = 0;
    };
    static Settings read(const core::SceneEffect& effect);
    // The light in layer pixels.
    static core::Vec2 light(const core::SceneEffect& effect);
    // The taps of a samples value: rounded, held to 1 .. kMaxSamples; not a
    // number gives the fallback.
    static std::int32_t sampleCount(double samples);

    explicit RealShadow(gpu::Context& context);

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    double styleReach(const core::SceneEffect& effect) const override;

private:
    gpu::ComputeKernel smear_;
    gpu::ComputeKernel composite_;
};

}  // namespace oxle::effects
