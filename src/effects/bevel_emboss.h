// The Bevel Emboss layer style: the layer's shape lit as a raised surface.
// The blurred alpha is the height, its slope the normal; slopes facing the
// light take the highlight colour and those facing away the shadow colour,
// each through one of 22 blend modes, on the layer (Inner Bevel) or as flat
// colour under it (Outer Bevel).
//
// Thread rule: as every layer style (layer_style.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect_params.h"
#include "effects/layer_style.h"
#include "effects/prelude.h"

namespace oxle::effects {

constexpr std::string_view kBevelEmbossId = "oxle.bevelEmboss";

std::unique_ptr<Effect> makeBevelEmboss(gpu::Context& context);
std::span<const ParamSpec> bevelEmbossParams();

class BevelEmboss final : public Style {
public:
    enum Kind : std::int32_t { InnerBevel = 0, OuterBevel = 1 };
    // Blend modes 0 .. kLastMode; the result of each is clamped to 0..1.
    static constexpr std::int32_t kLastMode = 21;

    // The uniform of "bevel-shade" (64 bytes).
    struct Params {
        std::int32_t style = InnerBevel;
        std::int32_t hiMode = 7;
        std::int32_t shMode = 2;
        std::int32_t pad0 = 0;
        float bevH = 0;     // height of the surface in texels
        float dirSign = 1;  // -1 turns the surface inside out
        float angRad = 0;   // the light's direction, counter-clockwise from the right with y up
        float altRad = 0;   // the light's height above the ground
        float hiR = 1, hiG = 1, hiB = 1, hiOp = 0.75f;
        float shR = 0, shG = 0, shB = 0, shOp = 0.75f;
    };
    static_assert(sizeof(Params) == 64);

    // What an encode at `scale` works with; `draws` is false when the style
    // leaves the layer as it is.
    struct Settings {
        Params params;
        float sigma = 0;  // of the height map, texels
        bool draws = false;
    };
    static Settings read(const core::SceneEffect& effect, double scale);

    // The straight colour `base` with `blend` laid over it in the mode
    // (rgb; w is kept from base).
    static Float4 blend(std::int32_t mode, Float4 base, Float4 blend);

    explicit BevelEmboss(gpu::Context& context);

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

private:
    gpu::ComputeKernel shade_;
};

}  // namespace oxle::effects
