// The Keyer effect: a matte from brightness (Luma) or from nearness to a key
// colour (Color) multiplies the layer's alpha; the Color keyer also takes
// the key's tint out of what remains (spill suppression), and the matte can
// be shown on its own as an opaque grey picture.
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

constexpr std::string_view kKeyerId = "oxle.keyer";

std::unique_ptr<Effect> makeKeyer(gpu::Context& context);
std::span<const ParamSpec> keyerParams();

class Keyer final : public Effect {
public:
    // The kernel's uniform (64 bytes).
    struct Params {
        float key[4] = {0, 0, 0, 1};  // display rgb, 1
        std::int32_t kind = 0;        // 0 Luma, 1 Color
        std::int32_t invert = 0;
        std::int32_t showMatte = 0;
        std::int32_t pad0 = 0;
        float low = 0, high = 1, lowSoft = 0, highSoft = 0;
        float tolerance = 0, softness = 0, despill = 0;
        float pad1 = 0;
    };

    explicit Keyer(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }

    static Params params(const core::SceneEffect& effect);
    // One texel: the work texel keyed by the uniform.
    static gpu::Float4 texel(const Params& p, gpu::Float4 raw);
    // The same from the texel's straight display colour (toDisplay of it,
    // with the table encode; all zero for alpha at or below 1e-6).
    static gpu::Float4 keyShown(const Params& p, gpu::Float4 shown);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

}  // namespace oxle::effects
