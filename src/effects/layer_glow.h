// The Layer Glow layer style: a glow of the layer's shape outside it or
// growing inward from its edge, made of four blurs of the alpha with widths
// of 1, 3, 8 and 21 times half the size.
//
// Thread rule: as every layer style (layer_style.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect_params.h"
#include "effects/layer_style.h"

namespace oxle::effects {

constexpr std::string_view kLayerGlowId = "oxle.layerGlow";

std::unique_ptr<Effect> makeLayerGlow(gpu::Context& context);
std::span<const ParamSpec> layerGlowParams();

class LayerGlow final : public Style {
public:
    enum Type : std::int32_t { Outer = 0, Inner = 1 };

    // The uniform of "layer-glow" (32 bytes).
    struct Params {
        std::int32_t glowType = Outer;
        std::int32_t glowOnly = 0;
        std::int32_t pad[2] = {0, 0};
        float strength = 5;
        float r = 1, g = 1, b = 1;
    };
    static_assert(sizeof(Params) == 32);

    // The blurs' widths in halves of the size.
    static constexpr std::array<float, 4> kWidths = {1, 3, 8, 21};

    // The uniform, and the size (layer pixels, clamped) it goes with.
    struct Settings {
        Params params;
        double size = 2;
    };
    static Settings read(const core::SceneEffect& effect);

    explicit LayerGlow(gpu::Context& context);

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    double styleReach(const core::SceneEffect& effect) const override;

private:
    gpu::ComputeKernel glow_;
};

}  // namespace oxle::effects
