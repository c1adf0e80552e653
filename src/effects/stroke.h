// The Stroke layer style: an outline of the layer's shape outside, centred
// on or inside its edge. The edge is found where the alpha crosses one half,
// to a fraction of a texel, and its distance field is spread by jump
// flooding, so the cost grows with the log of the width.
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

constexpr std::string_view kStrokeId = "oxle.stroke";

std::unique_ptr<Effect> makeStroke(gpu::Context& context);
std::span<const ParamSpec> strokeParams();

class Stroke final : public Style {
public:
    enum Position : std::int32_t { Outside = 0, Center = 1, Inside = 2 };

    // The uniform of one flood pass (16 bytes).
    struct FloodParams {
        std::int32_t step = 1;
        std::int32_t pad[3] = {0, 0, 0};
    };
    static_assert(sizeof(FloodParams) == 16);
    // The uniform of the composite (32 bytes).
    struct CompParams {
        std::int32_t mode = Outside;
        std::int32_t pad0 = 0;
        float size = 0;  // texels
        float opacity = 1;
        float r = 0, g = 0, b = 0;
        float pad1 = 0;
    };
    static_assert(sizeof(CompParams) == 32);

    // The flood steps, largest first: powers of two from the smallest not
    // below ceil(size) + 2 down to 1, then 1 once more; steps longer than the
    // texture's longer side reach no texel inside it and are left out.
    struct FloodSteps {
        std::array<std::int32_t, 34> step{};
        int count = 0;
    };
    static FloodSteps floodSteps(double sizeTexels, std::int64_t longerSide);

    // What a stored point of the distance field means when it holds no edge.
    static constexpr float kFar = 1e30f;

    explicit Stroke(gpu::Context& context);

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    double styleReach(const core::SceneEffect& effect) const override;

private:
    gpu::ComputeKernel seed_;
    gpu::ComputeKernel flood_;
    gpu::ComputeKernel comp_;
};

}  // namespace oxle::effects
