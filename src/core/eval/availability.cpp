/*
 * Decides whether an effect or a blend mode can work on a given layer, answering null for yes or a
 * fixed sentence for the user. effectUnavailable deals with unknown ids, the two time effects and
 * the sound rules first, then branches on the effect's kind and hands 3D and picture effects to
 * their own helpers. Those helpers rest on solidObject, which depends on the renderer and the
 * extruded depth at t, so an answer can change along the timeline. The first failing test supplies
 * the sentence, so the order of the tests decides what the user reads.
 */
#include "core/eval/availability.h"

#include "core/model/captions.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/layer_size.h"
#include "core/eval/materials.h"
#include "core/model/physics_model.h"
#include "core/eval/property_eval.h"
#include "core/eval/renderer_settings.h"
#include "core/model/retime.h"

#include <variant>

namespace oxle::core {

namespace {

// A footage layer showing an SVG still: a source without video whose file
// ends in ".svg" in any letter case.
bool showsSvg(const Project& project, const Layer& layer) {
    if (layer.kind != LayerKind::Footage) return false;
    const FootageData* footage = project.footage(layer.source);
    return footage && !footage->video && isSvgPath(footage->path);
}

// Without a composition the renderer is unknown and counts as not flat, so callers that pass null
// get the answers for a 3D engine.
bool flatIn(const CompData* comp, Time t) { return comp && rendererEngine(*comp, t) == renderer::kFlat; }

// Extruded depth at t; a missing property or one that is not a number reads as 0.
double depthAt(const Layer& layer, Time t) {
    const Property* depth = layer.contentsProperty("geometry.depth");
    if (!depth) return 0;
    const Value v = scopedValue(*depth, t);
    const auto* d = std::get_if<double>(&v);
    return d ? *d : 0;
}

// Adjustment layers are refused first, whatever the effect. Glow and glass then run their own
// chains of tests, and the remaining 3D effects share the tests at the end.
const char* threeDUnavailable(const Project& project, const Layer& layer, std::string_view id, Time t,
                              const CompData* comp) {
    if (layer.adjustment) return "Adjustment layers work on the flat picture below: always 2D.";
    const bool particles = layer.kind == LayerKind::Particles;
    if (id == "oxle.emission3d") {
        if (!layer.threeD) return "3D Glow makes 3D layers glow. Turn 3D on to use it.";
        if (particles) return "Particles glow with their own Enable Glow.";
        if (flatIn(comp, t)) return "Oxle's 2.5D has no lights. Switch the comp to Oxle's Rasterizer to make it glow.";
        return nullptr;
    }
    if (id == "oxle.glass3d") {
        constexpr const char* kGlows = "The layer glows: turn its 3D Glow off to make it glass.";
        if (!layer.threeD) return "3D Glass turns 3D layers into glass. Turn 3D on to use it.";
        if (particles) return "Particles can't be glass. 3D Glass works on the other 3D layers.";
        if (layer.material.empty()) return "This layer has no surface to turn into glass.";
        const bool glows = emissive(layer, t);
        // Without a composition there is no engine to judge, so a glowing surface is the last
        // thing that can rule glass out.
        if (!comp) return glows ? kGlows : nullptr;
        const std::int64_t engine = rendererEngine(*comp, t);
        if (engine == renderer::kFlat) {
            return "Oxle's 2.5D draws layers flat. Switch the comp to Oxle's Raytracer for glass.";
        }
        // Tested after the flat engine but before the raytracer, so a glowing layer is told about
        // its glow in either of the other engines.
        if (glows) return kGlows;
        if (engine == renderer::kRaytracer) return nullptr;
        return "3D Glass works in Oxle's Raytracer only. Switch the comp to it to see the glass.";
    }
    if (!layer.threeD) return "3D effects bend 3D layers. Turn 3D on to use it.";
    if (particles) return "Particles can't be bent. 3D effects work on the other 3D layers.";
    if (id == "oxle.ballScatter") {
        // No test for the flat renderer is needed here: solidObject is false there, so a layer
        // with depth 20 still passes in that engine.
        if (!solidObject(project, layer, t, comp)) return nullptr;
        if (alwaysThreeD(layer.kind)) return "Ball Scatter breaks a flat picture into balls: a 3D object has none.";
        return "Ball Scatter breaks a flat picture into balls. Set Extrude Depth to 0 to use it.";
    }
    if (flatIn(comp, t)) return "Oxle's 2.5D draws layers flat. Switch the comp to Oxle's Rasterizer to bend them.";
    return nullptr;
}

// A path of at least five characters that ends in ".svg" or ".SVG" exactly.
bool svgExtensionCased(std::string_view path) {
    // Five characters means at least one before the extension: a bare ".svg" has four and fails.
    return path.size() >= 5 && (path.ends_with(".svg") || path.ends_with(".SVG"));
}

// Rules for single effects come before the general test for solid objects, so Stop Motion on an
// extruded layer asks for 3D to be turned off rather than for a depth of 0.
const char* pictureEffectUnavailable(const Project& project, const Layer& layer, std::string_view id, Time t,
                                     const CompData* comp) {
    if (id == "oxle.duplicate" && layer.adjustment) return "An adjustment layer has no picture of its own to copy.";
    if (id == "oxle.motionDisplace" && layer.adjustment) {
        return "An adjustment layer has no picture of its own to bend.";
    }
    if (id == "oxle.stopMotion") {
        if (layer.threeD) return "Stop Motion works on 2D layers. Turn 3D off to use it.";
        if (layer.adjustment) return "An adjustment layer has no picture of its own to hold.";
    }
    if (id == "oxle.aiMask") {
        // Layers of other kinds leave this null, so one test below refuses them together with
        // footage that cannot be found.
        const FootageData* footage = layer.kind == LayerKind::Footage ? project.footage(layer.source) : nullptr;
        if (!footage || footage->audioOnly || svgExtensionCased(footage->path)) {
            return "AI Mask finds objects in videos and pictures: use it on a video or image layer.";
        }
    }
    const bool solid = solidObject(project, layer, t, comp);
    // Solid layers are left to the next test, which has a more fitting sentence for them.
    if (id == "oxle.liquidGlass" && layer.threeD && !flatIn(comp, t) && !solid) {
        return "Liquid Glass bends what lies behind the layer: on 3D layers it works with Oxle's 2.5D.";
    }
    if (solid) {
        // These kinds have no depth to set to 0, so they get a sentence without that advice.
        if (alwaysThreeD(layer.kind)) return "A 3D object has no flat picture: 2D effects work on flat layers only.";
        return "Extruded, it has no flat picture: 2D effects work on flat layers. Set Extrude Depth to 0 to use it.";
    }
    return nullptr;
}

}  // namespace

bool solidObject(const Project& project, const Layer& layer, Time t, const CompData* comp) {
    if (!layer.threeD || flatIn(comp, t)) return false;
    if (alwaysThreeD(layer.kind)) return true;
    // Written as a negated comparison so that a NaN depth counts as flat, like 0 or a negative
    // one.
    if (!(depthAt(layer, t) > 0)) return false;
    if (isExtrudable(layer.kind)) return true;
    // Other kinds have an outline to extrude just when they are footage showing an SVG still.
    return showsSvg(project, layer);
}

bool physicsEffectFits(const Project& project, const Layer& layer) {
    return isShapeLayer(layer.kind) || layer.kind == LayerKind::Text || showsSvg(project, layer);
}

const char* effectUnavailable(const Project& project, const Layer& layer, const EffectInstance& instance, Time t,
                              const CompData* comp) {
    const std::string_view id = instance.effect;
    const EffectDesc* desc = findEffect(id);
    if (!desc) return nullptr;
    // These two come before the sound-only test, so a layer set to sound only is judged by their
    // own checks alone.
    if (id == "oxle.autoCut") return hasAutoCutControls(project, layer) ? nullptr : "Auto Cut works on video layers.";
    if (id == "oxle.retime") return canRetime(project, layer) ? nullptr : "Retime works on video and sound layers.";

    const bool soundOnly = layer.streams == StreamsSound;
    if (desc->kind == EffectKind::Sound) {
        // The layer's stream setting is enough here; its source is not looked at. Otherwise the
        // footage itself must be sound only, so a video with a soundtrack is refused.
        if (soundOnly) return nullptr;
        const FootageData* footage = layer.kind == LayerKind::Footage ? project.footage(layer.source) : nullptr;
        return footage && footage->audioOnly ? nullptr : "Sound effects work on sound layers.";
    }
    if (soundOnly) return "This layer is sound only: picture effects need a picture.";

    switch (desc->kind) {
        case EffectKind::Physics:
            // Forces and the other physics effects exclude each other's layers: a force needs a
            // null, which physicsEffectFits would turn down.
            if (physics::isForceEffect(id)) {
                return layer.kind == LayerKind::Null ? nullptr : "Forces work from a null: put it on a null layer.";
            }
            return physicsEffectFits(project, layer) ? nullptr : "Physics effects work on shape, text and SVG layers.";
        case EffectKind::Text:
            if (layer.kind != LayerKind::Text) return "Text effects work on text layers.";
            // Letters driven by physics block the text effects except this one, which stays
            // available.
            if (!layer.physics || id == "oxle.aiVoiceover") return nullptr;
            return "Physics moves these letters: turn the layer's Physics off to use it.";
        case EffectKind::ThreeD: return threeDUnavailable(project, layer, id, t, comp);
        case EffectKind::Effect:
        case EffectKind::LayerStyle: return pictureEffectUnavailable(project, layer, id, t, comp);
        default: return nullptr;
    }
}

const char* blendModeUnavailable(const Layer& layer, const CompData* comp) {
    // The renderer is read at time zero, so the answer holds for the whole composition even if the
    // engine setting changes later.
    if (!layer.threeD || flatIn(comp, Time{})) return nullptr;
    return "Blend modes work on 2D layers and with Oxle's 2.5D; the 3D engine lays 3D layers over normally.";
}

}  // namespace oxle::core
