/*
 * Describes a rotational blur as a LinePath and leaves the drawing to LineBlur. encode converts
 * the angle to radians, maps the centre from layer space to source texels and passes along the
 * longest arc any content can travel. padding estimates separately how far the spin carries
 * content past the layer's edges.
 */
#include "effects/spin_blur.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/line_blur.h"

namespace oxle::effects {
namespace {

constexpr NumberParam kSpinBlurAngle{kSpinBlurId, "spin.angle", 10};  // degrees
constexpr ChoiceParam kLook{kSpinBlurId, "spin.look", 0};     // 0 realistic, 1 stylized
constexpr PointParam kSpinBlurCenter{kSpinBlurId, "spin.center"};  // layer space; the layer's centre when absent
constexpr FlagParam kSpinBlurRepeatEdges{kSpinBlurId, "spin.repeatEdgePixels", false};
constexpr LayerParam kSpinBlurMap{kSpinBlurId, "spin.map"};
constexpr auto kSpinBlurParams = paramTable(kSpinBlurAngle, kLook, kSpinBlurCenter, kSpinBlurRepeatEdges, kSpinBlurMap);

class SpinBlur final : public Effect {
public:
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    SpinBlur(gpu::Context& context, BlurOptions options) : options_(options), pool_(context), line_(context) {}

    int padding(const core::SceneEffect& effect, double scale) const override {
        if (kSpinBlurRepeatEdges(effect)) return 0;
        // A spin either way reaches as far.
        const double angle = std::abs(kSpinBlurAngle(effect));
        const double diagonal = std::hypot(effect.layerSize.x, effect.layerSize.y);
        // Half the chord of the swept arc at half the layer's diagonal. A 300 by 400 layer has a
        // diagonal of 500, so 60 degrees at scale 1 gives 250 * sin(30°) = 125 texels. The angle
        // stops at 180 because the sine peaks there and would fall again beyond it.
        const double reach = diagonal * 0.5 * scale * std::sin(std::min(angle, 180.0) * std::numbers::pi / 360);
        // The comparison is false for NaN, which then gives 1 instead of an undefined conversion
        // to int.
        return reach >= 0 ? static_cast<int>(std::ceil(std::min(reach, kMaxBlurTexels))) + 1 : 1;
    }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double s, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        LinePath path;
        path.spin = true;
        path.repeat = kSpinBlurRepeatEdges(effect);
        path.stylized = kLook(effect) == 1;
        const double angle = kSpinBlurAngle(effect);
        path.angle = (std::isfinite(angle) ? angle : 0.0) * std::numbers::pi / 180;
        // The layer's content lies centred in the source.
        const double W = source.width(), H = source.height();
        const core::Vec2 size = effect.layerSize, origin = effect.layerOrigin;
        // Rounds the scaled layer up and the margin down, so the content starts on a whole texel.
        const double ox = std::floor((W - std::ceil(s * size.x)) / 2), oy = std::floor((H - std::ceil(s * size.y)) / 2);
        const core::Vec2 c = kSpinBlurCenter(effect, {origin.x + size.x / 2, origin.y + size.y / 2});
        // The layer's origin is taken off before scaling, and the margin, already in texels, is
        // added after.
        path.cx = ox + (c.x - origin.x) * s;
        path.cy = oy + (c.y - origin.y) * s;
        const double cx = path.cx, cy = path.cy;
        // The longest arc: at the content's corner farthest from the centre.
        const double reach =
            std::abs(path.angle) * std::hypot(std::max(std::abs(cx - ox), std::abs(ox + s * size.x - cx)),
                                              std::max(std::abs(cy - oy), std::abs(oy + s * size.y - cy)));
        line_.encode(encoder, pool_, path, reach, options_.lineSplit, source, destination,
                     kSpinBlurMap.texture(inputs));
    }

private:
    BlurOptions options_;
    TexturePool pool_;
    LineBlur line_;
};

}  // namespace

std::unique_ptr<Effect> makeSpinBlur(gpu::Context& context, BlurOptions options) {
    return std::make_unique<SpinBlur>(context, options);
}

std::span<const ParamSpec> spinBlurParams() { return kSpinBlurParams; }

}  // namespace oxle::effects
