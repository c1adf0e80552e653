/*
 * Turns the effect's length and direction into a LinePath and hands it to LineBlur, along with the
 * instance's texture pool and the optional map. The margin from padding and the path built in
 * encode come from the same scaled and capped length, so a change to one must be made to the
 * other.
 */
#include "effects/directional_blur.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/line_blur.h"

namespace oxle::effects {
namespace {

constexpr NumberParam kDirectionalBlurLength{kDirectionalBlurId, "directional.length", 0};
constexpr NumberParam kDirectionalBlurDirection{kDirectionalBlurId, "directional.direction", 0};  // degrees, 0 up
constexpr FlagParam kDirectionalBlurRepeatEdges{kDirectionalBlurId, "directional.repeatEdgePixels", false};
constexpr LayerParam kDirectionalBlurMap{kDirectionalBlurId, "directional.map"};
constexpr auto kDirectionalBlurParams =
    paramTable(kDirectionalBlurLength, kDirectionalBlurDirection, kDirectionalBlurRepeatEdges, kDirectionalBlurMap);

class DirectionalBlur final : public Effect {
public:
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    DirectionalBlur(gpu::Context& context, BlurOptions options) : options_(options), pool_(context), line_(context) {}

    int padding(const core::SceneEffect& effect, double scale) const override {
        // Repeated edges ask for no margin, whatever the length.
        if (kDirectionalBlurRepeatEdges(effect)) return 0;
        // Half the length reaches out to each side, plus one spare texel: a scaled length of 50
        // texels gives 25 + 1 = 26.
        double r = std::min(blurAmount(kDirectionalBlurLength(effect)) * scale, kMaxBlurTexels);
        // The negated test also catches NaN, which r < 0 would let through to the integer cast.
        if (!(r >= 0)) r = 0;
        return static_cast<int>(std::ceil(r * 0.5)) + 1;
    }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        LinePath path;
        path.repeat = kDirectionalBlurRepeatEdges(effect);
        path.length = std::min(blurAmount(kDirectionalBlurLength(effect)) * scale, kMaxBlurTexels);
        const double direction = kDirectionalBlurDirection(effect);
        // A direction that is not finite falls back to 0 degrees, so theta stays usable; 90
        // degrees becomes pi / 2.
        path.theta = (std::isfinite(direction) ? direction : 0.0) * std::numbers::pi / 180;
        line_.encode(encoder, pool_, path, path.length, options_.lineSplit, source, destination,
                     kDirectionalBlurMap.texture(inputs));
    }

private:
    BlurOptions options_;
    TexturePool pool_;
    LineBlur line_;
};

}  // namespace

std::unique_ptr<Effect> makeDirectionalBlur(gpu::Context& context, BlurOptions options) {
    return std::make_unique<DirectionalBlur>(context, options);
}

std::span<const ParamSpec> directionalBlurParams() { return kDirectionalBlurParams; }

}  // namespace oxle::effects
