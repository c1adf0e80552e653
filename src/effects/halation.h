// The Halation effect: the red-orange glow that bright areas of film pick up
// from light reflected off the film base. The light above a soft threshold
// is extracted, spread by four Gaussians of growing width (red furthest),
// each blurred on the smallest half-size level where it is still at least
// two texels wide, and added back tinted; with Keep Highlights the light
// that scatters leaves its source, so a bright area keeps its own colour and
// only its surroundings glow. Works on linear premultiplied texels.
//
// Thread rule: an instance belongs to its registry's renderer thread; its
// texture pool is reused by every encode, so two encodes on one instance
// must not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kHalationId = "oxle.halation";

std::unique_ptr<Effect> makeHalation(gpu::Context& context);
std::span<const ParamSpec> halationParams();

class Halation final : public Effect {
public:
    // The uniform of "halation-extract" (16 bytes).
    struct Extract {
        float threshold = 0;  // linear
        float knee = 0.0001f;
        float pad0 = 0, pad1 = 0;
    };
    // The uniform of one "halation-blur" pass (32 bytes).
    struct Pass {
        float sigma[4] = {0, 0, 0, 0};  // red, green, blue in this level's texels; w 0
        std::int32_t sr = 0;            // samples each side
        std::int32_t horizontal = 0;
        std::int32_t pad0 = 0, pad1 = 0;
    };
    // The uniform of "halation-comp" (64 bytes).
    struct Params {
        float weights[4] = {0, 0, 0, 0};
        float color[4] = {0, 0, 0, 0};  // linear colour x amount; w 0
        float level[4] = {1, 1, 1, 1};  // each copy's size divisor
        std::int32_t keep = 1;
        std::int32_t view = 0;  // 1: the halo alone
        std::int32_t pad0 = 0, pad1 = 0;
    };

    static constexpr int kMaxLevels = 7;
    static constexpr int kGaussians = 4;
    // How the four Gaussians of an encode are made.
    struct Plan {
        int levels = 0;                          // reduced levels made, 0 .. 7
        std::array<int, kGaussians> level{};     // the level each Gaussian is read from
        std::array<float, kGaussians> sigma{};   // its sigma at that level, texels
        std::array<bool, kGaussians> blurred{};  // false: the level is used as it is
    };

    explicit Halation(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }

    // The extraction's threshold and knee.
    static Extract extract(const core::SceneEffect& effect);
    // How many reduced levels a w x h source gets.
    static int levelCount(int w, int h);
    // The level a Gaussian of full-size sigma K is blurred on, with that many
    // reduced levels.
    static int levelFor(float K, int levels);
    // The Gaussians of an encode over a w x h source.
    static Plan plan(const core::SceneEffect& effect, double scale, int w, int h);
    // The composite's uniform.
    static Params params(const core::SceneEffect& effect, const Plan& plan);

private:
    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::ComputeKernel extract_;
    gpu::ComputeKernel down_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel comp_;
};

}  // namespace oxle::effects
