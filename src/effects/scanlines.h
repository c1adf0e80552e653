// The Scanlines effect: evenly spaced lines of one colour over the layer,
// horizontal or vertical, anchored at the layer's top-left corner and sized
// in layer pixels. The lines are anti-aliased at any spacing, roll with a
// speed and shift with an offset; they are mixed into display-encoded
// straight colour, so the layer's alpha is kept and transparent texels stay
// as they are.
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

constexpr std::string_view kScanlinesId = "oxle.scanlines";

std::unique_ptr<Effect> makeScanlines(gpu::Context& context);
std::span<const ParamSpec> scanlinesParams();

class Scanlines final : public Effect {
public:
    // The kernel's uniform (48 bytes, uniform layout).
    struct Params {
        float origin[2] = {0, 0};  // the layer's top-left corner, texels
        float spacing = 4;         // texels from one line to the next
        float width = 0.5f;        // 0..1 of the spacing
        float softness = 0.3f;     // 0..1 of a line's half width
        float opacity = 0.5f;      // 0..1
        float shift = 0;           // texels
        std::int32_t vertical = 0;
        float color[4] = {0, 0, 0, 1};  // display-encoded, alpha 1
    };

    explicit Scanlines(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool wantsContentRect() const override { return true; }

    // The uniform of an encode at `scale` texels per layer pixel.
    static Params params(const core::SceneEffect& effect, double scale);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel lines_;
};

}  // namespace oxle::effects
