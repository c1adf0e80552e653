/*
 * Holds the one table that ties each built-in effect's id to its maker and its declared
 * parameters, and serves it in two forms. One function turns the rows into factories that create
 * effects on demand; the other gathers the declarations into a single list and needs no GPU
 * context. Both walk the same table, so a new row reaches the factories and the parameter list
 * together. The rows hold plain function pointers, which is why makers that take more than a
 * context are wrapped in lambdas without captures.
 */
#include <span>

#include "effects/ai_mask.h"
#include "effects/background_box.h"
#include "effects/bevel_emboss.h"
#include "effects/brightness_contrast.h"
#include "effects/colorama.h"
#include "effects/deband.h"
#include "effects/directional_blur.h"
#include "effects/displace.h"
#include "effects/dirt.h"
#include "effects/dispersion.h"
#include "effects/drop_shadow.h"
#include "effects/edge_detect.h"
#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/fast_box_blur.h"
#include "effects/film_grain.h"
#include "effects/flicker.h"
#include "effects/gaussian_blur.h"
#include "effects/glow.h"
#include "effects/gradient_fill.h"
#include "effects/grade.h"
#include "effects/grid.h"
#include "effects/halation.h"
#include "effects/heatmap.h"
#include "effects/keyer.h"
#include "effects/layer_glow.h"
#include "effects/lens_blur.h"
#include "effects/light_sweep.h"
#include "effects/lightrays.h"
#include "effects/liquid_flow.h"
#include "effects/liquid_glass.h"
#include "effects/magic_particles.h"
#include "effects/min_max.h"
#include "effects/mirror.h"
#include "effects/modulation.h"
#include "effects/noise_field.h"
#include "effects/real_shadow.h"
#include "effects/mosaic.h"
#include "effects/tracer/tracer_effect.h"
#include "effects/motion_tile.h"
#include "effects/scanlines.h"
#include "effects/shake.h"
#include "effects/shape_mask.h"
#include "effects/sharpen_invert.h"
#include "effects/spin_blur.h"
#include "effects/stabilize.h"
#include "effects/stop_motion.h"
#include "effects/stroke.h"
#include "effects/vignette.h"
#include "effects/zoom_blur.h"

namespace oxle::effects {
namespace {

// One built-in effect: its catalogue id, its maker and its declared
// parameters.
struct BuiltIn {
    // Becomes the key in the factory map, so it has to be unique in the table: with two rows of
    // the same id the later maker would win, while the parameters of both would still be listed.
    std::string_view id;
    // A plain pointer carries no default arguments, so a maker with an extra options argument
    // can't be named here directly and needs a lambda that calls it with the context alone. The
    // displace rows use the same means to fix which kind they make. Several ids may share one
    // maker, as the rectangle, circle and polygon masks do.
    std::unique_ptr<Effect> (*make)(gpu::Context&);
    // A function and not a stored span, so the declarations are fetched when the list is built.
    // Rows that share a maker still name a parameter function of their own.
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
    {kSharpenId, makeSharpen, sharpenParams},
    {kInvertId, makeInvert, invertParams},
    {kMinMaxId, makeMinMax, minMaxParams},
    {kGridId, makeGrid, gridParams},
    {kKeyerId, makeKeyer, keyerParams},
    {kColoramaId, makeColorama, coloramaParams},
    {kStrokeId, makeStroke, strokeParams},
    {kBackgroundBoxId, makeBackgroundBox, backgroundBoxParams},
    {kDropShadowId, makeDropShadow, dropShadowParams},
    {kLayerGlowId, makeLayerGlow, layerGlowParams},
    {kBevelEmbossId, makeBevelEmboss, bevelEmbossParams},
    {kRealShadowId, makeRealShadow, realShadowParams},
    {kGradientId, makeGradient, gradientParams},
    {kFilmGrainId, makeFilmGrain, filmGrainParams},
    {kHalationId, makeHalation, halationParams},
    {kVignetteId, makeVignette, vignetteParams},
    {kMagicParticlesId, makeMagicParticles, magicParticlesParams},
    {kDebandId, makeDeband, debandParams},
    {kMirrorId, makeMirror, mirrorParams},
    {kShakeId, makeShake, shakeParams},
    {kDirtId, makeDirt, dirtParams},
    {kBrightnessContrastId, makeBrightnessContrast, brightnessContrastParams},
    {kGradeId, makeGrade, gradeParams},
    {kZoomBlurId, makeZoomBlur, zoomBlurParams},
    {kStopMotionId, makeStopMotion, stopMotionParams},
    {kNoiseFieldId, makeNoiseField, noiseFieldParams},
    {kMosaicId, makeMosaic, mosaicParams},
    {kTracerId, makeTracer, tracerParams},
    {kFlickerId, makeFlicker, flickerParams},
    {kTrackerId, makeStabilize, trackerParams},
    {kLiquidFlowId, makeLiquidFlow, liquidFlowParams},
    {kLightSweepId, makeLightSweep, lightSweepParams},
    {kLiquidGlassId, makeLiquidGlass, liquidGlassParams},
    {kRectMaskId, makeShapeMask, rectMaskParams},
    {kCircleMaskId, makeShapeMask, circleMaskParams},
    {kPolyMaskId, makeShapeMask, polyMaskParams},
    {kAiMaskId, makeAiMask, aiMaskParams},
    {kDisplaceIds[kDisplaceTurbulence], [](gpu::Context& c) { return makeDisplace(c, kDisplaceTurbulence); },
     [] { return displaceParams(kDisplaceTurbulence); }},
    {kDisplaceIds[kDisplaceFisheye], [](gpu::Context& c) { return makeDisplace(c, kDisplaceFisheye); },
     [] { return displaceParams(kDisplaceFisheye); }},
    {kDisplaceIds[kDisplaceRipple], [](gpu::Context& c) { return makeDisplace(c, kDisplaceRipple); },
     [] { return displaceParams(kDisplaceRipple); }},
    {kDisplaceIds[kDisplaceGlitch], [](gpu::Context& c) { return makeDisplace(c, kDisplaceGlitch); },
     [] { return displaceParams(kDisplaceGlitch); }},
    {kDisplaceIds[kDisplaceWave], [](gpu::Context& c) { return makeDisplace(c, kDisplaceWave); },
     [] { return displaceParams(kDisplaceWave); }},
    {kDisplaceIds[kDisplaceShatter], [](gpu::Context& c) { return makeDisplace(c, kDisplaceShatter); },
     [] { return displaceParams(kDisplaceShatter); }},
    {kDisplaceIds[kDisplaceSmear], [](gpu::Context& c) { return makeDisplace(c, kDisplaceSmear); },
     [] { return displaceParams(kDisplaceSmear); }},
    {kDisplaceIds[kDisplaceSwipe], [](gpu::Context& c) { return makeDisplace(c, kDisplaceSwipe); },
     [] { return displaceParams(kDisplaceSwipe); }},
    {kDisplaceIds[kDisplaceSqueeze], [](gpu::Context& c) { return makeDisplace(c, kDisplaceSqueeze); },
     [] { return displaceParams(kDisplaceSqueeze); }},
    {kDisplaceIds[kDisplaceWobble], [](gpu::Context& c) { return makeDisplace(c, kDisplaceWobble); },
     [] { return displaceParams(kDisplaceWobble); }},
};

}  // namespace

// Only registers the makers: no effect is created and no kernel compiled until a factory is
// called, and each call makes a new instance. Entries already in the map under other ids are left
// alone.
void addBuiltInEffects(gpu::Context& context, std::map<std::string, EffectFactory>& factories) {
    // The factories keep this pointer, so the context must outlive the map and every copy of a
    // factory taken from it.
    gpu::Context* ctx = &context;
    for (const BuiltIn& b : kBuiltIns) {
        // Copied out so that the closure holds the function pointer itself and not a reference to
        // the loop variable.
        const auto make = b.make;
        // Assigning through the index replaces a factory already registered under the same id, so
        // calling this again with another context rebinds the built-in ids to that context. The
        // key is an owned string made from the row's view.
        factories[std::string(b.id)] = [ctx, make] { return make(*ctx); };
    }
}

// Builds a new vector on each call, with the declarations in table order and those of one effect
// side by side.
std::vector<ParamSpec> builtInEffectParams() {
    std::vector<ParamSpec> all;
    for (const BuiltIn& b : kBuiltIns) {
        const std::span<const ParamSpec> params = b.params();
        // The span only views the effect's own table, so its specs are copied into the result.
        all.insert(all.end(), params.begin(), params.end());
    }
    // The mix parameters belong to no row of the table, so they are added once here, after those
    // of all the effects.
    const std::span<const ParamSpec> mix = mixParams();
    all.insert(all.end(), mix.begin(), mix.end());
    return all;
}

}  // namespace oxle::effects
