// The Drop Shadow layer style: the layer's alpha blurred, moved and tinted
// under the layer, its direction fixed in the composition or turning with
// the layer.
//
// Thread rule: as every layer style (layer_style.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "effects/effect_params.h"
#include "effects/layer_style.h"

namespace oxle::effects {

constexpr std::string_view kDropShadowId = "oxle.dropShadow";

std::unique_ptr<Effect> makeDropShadow(gpu::Context& context);
std::span<const ParamSpec> dropShadowParams();

// The composite of the layer over its tinted shadow in display values
// (bindings: the layer, the shadow's alpha, the destination, ShadowParams),
// registered under the label given; a style that lays a shadow of its own
// under the layer reuses it under its own label. Drop Shadow itself runs
// "drop-shadow-linear": the vertical half of the shadow's blur and the same
// composite, with the layer and the result in linear light, converted in
// the pass.
gpu::ComputeKernel shadowComposite(gpu::Context& context, const char* label);

class DropShadow final : public Style {
public:
    // The uniform of the shadow composites (32 bytes).
    struct ShadowParams {
        float r = 0, g = 0, b = 0;
        float opacity = 0.5f;
        std::int32_t shadowOnly = 0;
        std::int32_t pad[3] = {0, 0, 0};
    };
    static_assert(sizeof(ShadowParams) == 32);

    // What an encode at `scale` works with: the blur's sigma and the read
    // offset in texels.
    struct Settings {
        ShadowParams params;
        float sigma = 0;
        float offX = 0, offY = 0;
    };
    static Settings read(const core::SceneEffect& effect, double scale);

    explicit DropShadow(gpu::Context& context);

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    double styleReach(const core::SceneEffect& effect) const override;

private:
    gpu::ComputeKernel rows_;
    gpu::ComputeKernel shadow_;
    // The blur's weights, kept while the sigma stays.
    std::vector<float> weightsScratch_;
    Bind weights_;
    float weightsSigma_ = -1;
};

}  // namespace oxle::effects
