// The Grid effect: lines every cell through an anchor, drawn over the layer
// or alone, inside the layer's content only. Lines are antialiased, may be
// feathered and inverted, and a line thinner than a texel gets fainter
// rather than wider.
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

constexpr std::string_view kGridId = "oxle.grid";

std::unique_ptr<Effect> makeGrid(gpu::Context& context);
std::span<const ParamSpec> gridParams();

class Grid final : public Effect {
public:
    // The kernel's uniform (64 bytes); positions and sizes in texels.
    struct Params {
        float origin[2] = {0, 0};  // the content's top-left corner
        float layer[2] = {0, 0};   // the content's size
        float anchor[2] = {0, 0};  // a point the lines pass through
        float cell[2] = {1, 1};
        float color[4] = {0, 0, 0, 1};  // display rgb, opacity
        float border = 0;
        float feather = 0;
        std::int32_t invert = 0;
        std::int32_t gridOnly = 0;  // 1: the grid alone, 0: over the layer
    };

    explicit Grid(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The uniform for a source of width x height texels at the scale.
    static Params params(const core::SceneEffect& effect, double scale, std::int64_t width, std::int64_t height);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

}  // namespace oxle::effects
