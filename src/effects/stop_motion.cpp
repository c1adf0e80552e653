#include "effects/stop_motion.h"

#include <algorithm>
#include <cmath>

#include "core/eval/scene_copies.h"
#include "core/eval/stop_motion.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

// The catalogue's one parameter, read by heldOffset.
constexpr NumberParam kHold{kStopMotionId, "stopMotion.hold", 2};
constexpr auto kStopMotionParams = paramTable(kHold);
// Hidden, set by scene evaluation (so not in the table): how far the held
// frame's content reaches outside the current content, layer units.
constexpr NumberParam kStopMotionReach{kStopMotionId, "stopMotion.@reach", 0};
// Margin kept round the held content, layer units.
constexpr double kStopMotionReachMargin = 8;

// A held frame of another size: the overlapping area copied, the rest
// cleared. The renderer normally renders it at the source's size.
constexpr KernelSignature kFitKernel{
    "stop-motion-fit", {16, 16, 1}, "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>"};

void runFit(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), out(wg.texture(1));
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return src.load(x, y); });
}

class StopMotion final : public Effect {
public:
    explicit StopMotion(gpu::Context& context) : ctx_(context), fit_(kernel(context, kFitKernel, runFit)) {}

    int padding(const core::SceneEffect& effect, double scale) const override {
        const double reach = kStopMotionReach(effect);
        if (!(reach > 0)) return 0;
        return static_cast<int>(
            std::ceil(std::min(reach + kStopMotionReachMargin, core::kMaxHeldReach) * std::max(scale, 0.0)));
    }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double /*scale*/,
                const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        const gpu::Texture* from = &source;
        const double offset = core::stop_motion::heldOffset(effect);
        if (offset != 0) {
            const auto held = inputs.find(core::temporalInputName(offset));
            if (held != inputs.end() && held->second) from = &held->second;
        }
        if (from->width() == source.width() && from->height() == source.height()) {
            encoder.copyTextureToTexture({*from}, {destination}, {source.width(), source.height()});
            return;
        }
        dispatch(ctx_, encoder, fit_, {*from, destination}, groups16(destination.width()),
                 groups16(destination.height()));
    }

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel fit_;
};

}  // namespace

std::unique_ptr<Effect> makeStopMotion(gpu::Context& context) { return std::make_unique<StopMotion>(context); }

std::span<const ParamSpec> stopMotionParams() { return kStopMotionParams; }

}  // namespace oxle::effects
