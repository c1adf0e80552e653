#include <span>

#include "effects/directional_blur.h"
#include "effects/dispersion.h"
#include "effects/edge_detect.h"
#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/fast_box_blur.h"
#include "effects/gaussian_blur.h"
#include "effects/glow.h"
#include "effects/heatmap.h"
#include "effects/lens_blur.h"
#include "effects/lightrays.h"
#include "effects/modulation.h"
#include "effects/motion_tile.h"
#include "effects/scanlines.h"
#include "effects/spin_blur.h"

namespace oxle::effects {
namespace {

// One built-in effect: its catalogue id, its maker and its declared
// parameters.
struct BuiltIn {
    std::string_view id;
    std::unique_ptr<Effect> (*make)(gpu::Context&);
    std::span<const ParamSpec> (*params)();
};

// Each built-in effect adds its line here as it is written; the makers never
// return null.
const BuiltIn kBuiltIns[] = {
    {kGaussianBlurId, [](gpu::Context& c) { return makeGaussianBlur(c); }, gaussianBlurParams},
    {kFastBoxBlurId, makeFastBoxBlur, fastBoxBlurParams},
    {kDirectionalBlurId, [](gpu::Context& c) { return makeDirectionalBlur(c); }, directionalBlurParams},
    {kSpinBlurId, [](gpu::Context& c) { return makeSpinBlur(c); }, spinBlurParams},
    {kLensBlurId, makeLensBlur, lensBlurParams},
    {kGlowId, makeGlow, glowParams},
    {kHeatmapId, makeHeatmap, heatmapParams},
    {kDispersionId, makeDispersion, dispersionParams},
    {kEdgeDetectId, makeEdgeDetect, edgeDetectParams},
    {kModulationId, makeModulation, modulationParams},
    {kMotionTileId, makeMotionTile, motionTileParams},
    {kScanlinesId, makeScanlines, scanlinesParams},
    {kLightraysId, makeLightrays, lightraysParams},
};

}  // namespace

void addBuiltInEffects(gpu::Context& context, std::map<std::string, EffectFactory>& factories) {
    gpu::Context* ctx = &context;
    for (const BuiltIn& b : kBuiltIns) {
        const auto make = b.make;
        factories[std::string(b.id)] = [ctx, make] { return make(*ctx); };
    }
}

std::vector<ParamSpec> builtInEffectParams() {
    std::vector<ParamSpec> all;
    for (const BuiltIn& b : kBuiltIns) {
        const std::span<const ParamSpec> params = b.params();
        all.insert(all.end(), params.begin(), params.end());
    }
    const std::span<const ParamSpec> mix = mixParams();
    all.insert(all.end(), mix.begin(), mix.end());
    return all;
}

}  // namespace oxle::effects
