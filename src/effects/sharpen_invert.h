// Sharpen and Invert: two per-texel effects on display values. Sharpen
// pushes each texel away from the mean of its four neighbours; Invert turns
// the colour (all three channels or one of them) or the alpha upside down.
//
// Thread rule: an instance belongs to its registry's renderer thread; it
// holds only its kernel, so encodes share nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kSharpenId = "oxle.sharpen";
constexpr std::string_view kInvertId = "oxle.invert";

std::unique_ptr<Effect> makeSharpen(gpu::Context& context);
std::span<const ParamSpec> sharpenParams();
std::unique_ptr<Effect> makeInvert(gpu::Context& context);
std::span<const ParamSpec> invertParams();

class Sharpen final : public Effect {
public:
    // The kernel's uniform (16 bytes).
    struct Params {
        float amount = 0;  // 1 is 100 %
        float pad0 = 0, pad1 = 0, pad2 = 0;
    };

    explicit Sharpen(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }

    static Params params(const core::SceneEffect& effect);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

class Invert final : public Effect {
public:
    // The kernel's uniform (16 bytes).
    struct Params {
        std::int32_t channel = 0;  // 0 RGB, 1 Red, 2 Green, 3 Blue, 4 Alpha
        std::int32_t pad0 = 0, pad1 = 0, pad2 = 0;
    };

    explicit Invert(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }

    static Params params(const core::SceneEffect& effect);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

}  // namespace oxle::effects
