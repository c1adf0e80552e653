// The MinMax effect: grows (dilates, positive amounts) or shrinks (erodes,
// negative amounts) the bright and opaque parts of a layer per axis, with a
// Box, Linear or Gaussian falloff in two separable passes, or through an
// antialiased ellipse (Circle) in one pass. It works on premultiplied
// display values.
//
// Thread rule: an instance belongs to its registry's renderer thread; one
// encode uses its pool slot, so encodes on one instance are recorded one at
// a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kMinMaxId = "oxle.minMax";

std::unique_ptr<Effect> makeMinMax(gpu::Context& context);
std::span<const ParamSpec> minMaxParams();

// The loop bounds of the kernels: taps reach at most this many texels.
constexpr std::int64_t kMinMaxMaxTaps = 2048;
constexpr std::int64_t kMinMaxMaxCircleTaps = 512;

class MinMax final : public Effect {
public:
    // The separable pass's uniform (32 bytes).
    struct PassParams {
        std::int32_t horizontal = 1;
        std::int32_t dilate = 1;  // 1 maximum, 0 minimum
        std::int32_t shape = 0;   // 0 Box, 1 Linear, 2 Gaussian
        std::int32_t pad0 = 0;
        float radius = 0;  // texels
        float pad1 = 0, pad2 = 0, pad3 = 0;
    };
    // The Circle pass's uniform (32 bytes).
    struct CircleParams {
        std::int32_t dilate = 1;
        std::int32_t displayed = 0;  // 1: the source holds premultiplied display values already
        std::int32_t pad1 = 0, pad2 = 0;
        float rx = 0, ry = 0;  // texels
        float pad3 = 0, pad4 = 0;
    };
    // What one encode records: a copy, two separable passes, or one Circle
    // pass.
    struct Plan {
        enum class Kind { Copy, Separable, Circle } kind = Kind::Copy;
        PassParams horizontal, vertical;
        CircleParams circle;
    };

    explicit MinMax(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }

    static Plan plan(const core::SceneEffect& effect, double scale);
    // The tap weight of a separable pass at |k| texels from the centre.
    static float weight(std::int32_t shape, float radius, std::int64_t k);
    // The Circle's tap weight at (dx, dy).
    static float circleWeight(float rx, float ry, std::int64_t dx, std::int64_t dy);

private:
    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::ComputeKernel pass_;
    gpu::ComputeKernel circle_;
    gpu::ComputeKernel display_;
};

}  // namespace oxle::effects
