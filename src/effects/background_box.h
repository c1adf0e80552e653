// The Background Box layer style: a box, optionally rounded, behind the
// layer's bounds grown by paddings. The box is placed in layer pixels, so it
// turns and scales with the layer.
//
// Thread rule: as every layer style (layer_style.h).
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "effects/effect_params.h"
#include "effects/layer_style.h"

namespace oxle::effects {

constexpr std::string_view kBackgroundBoxId = "oxle.backgroundBox";

std::unique_ptr<Effect> makeBackgroundBox(gpu::Context& context);
std::span<const ParamSpec> backgroundBoxParams();

class BackgroundBox final : public Style {
public:
    // The uniform of "background-box" (80 bytes).
    struct Params {
        float toLayer0[4] = {1, 0, 0, 1};  // a, b, c, d of texel to layer pixel
        float toLayer1[4] = {0, 0, 1, 0};  // tx, ty, texels per layer pixel, 0
        float boxMin[2] = {0, 0};          // layer pixels
        float boxMax[2] = {0, 0};
        float radius = 0;  // layer pixels
        float opacity = 1;
        float pad[2] = {0, 0};
        float color[4] = {0, 0, 0, 1};
    };
    static_assert(sizeof(Params) == 80);

    // The uniform an encode of the scene effect uses.
    static Params read(const core::SceneEffect& effect);

    explicit BackgroundBox(gpu::Context& context);

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    double styleReach(const core::SceneEffect& effect) const override;

private:
    gpu::ComputeKernel box_;
};

}  // namespace oxle::effects
