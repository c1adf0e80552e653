#include "core/eval/renderer_settings.h"

#include "core/eval/property_eval.h"

#include <algorithm>
#include <variant>

namespace oxle::core {

namespace {

constexpr std::int64_t kDenoiserFast = 1;

Property* findSetting(std::vector<Property>& list, std::string_view id) {
    for (Property& p : list) {
        if (p.match == id) return &p;
    }
    return nullptr;
}

}  // namespace

const Property* CompData::rendererProperty(std::string_view id) const {
    for (const Property& p : renderer) {
        if (p.match == id) return &p;
    }
    return nullptr;
}

Property* CompData::rendererProperty(std::string_view id) { return findSetting(renderer, id); }

std::vector<Property> defaultRendererSettings() {
    using I = std::int64_t;
    return {
        makeProperty("renderer.engine", "Renderer", I{0}),
        makeProperty("renderer.aa", "Anti-Aliasing", I{1}),
        makeProperty("renderer.samples", "Samples", 16.0, 1, 1024),
        makeProperty("renderer.bounces", "Bounces", 4.0, 1, 16),
        makeProperty("renderer.denoiser", "Denoiser", I{0}),
        makeProperty("renderer.denoise", "Denoise", 0.5, 0, 1),
        makeProperty("renderer.quality", "Quality", I{0}),
        makeProperty("renderer.exposure", "Exposure", 1.0, 0, 100),
        makeProperty("renderer.toneMap", "Tone Mapping", I{1}),
        makeProperty("physics.world.gravity", "Gravity", 9.8, -100, 100),
        makeProperty("physics.world.direction", "Gravity Direction", 0.0),
        makeProperty("physics.world.floor", "Floor", true),
        makeProperty("physics.world.left", "Left Wall", true),
        makeProperty("physics.world.right", "Right Wall", true),
        makeProperty("physics.world.ceiling", "Ceiling", false),
        makeProperty("physics.world.timeScale", "Time Scale", 1.0, 0.05, 10),
        makeProperty("physics.world.quality", "Quality", I{1}),
        makeProperty("physics.world.wind", "Wind", 0.0, -100000, 100000),
        makeProperty("physics.world.windDirection", "Wind Direction", 0.0),
        makeProperty("physics.world.gusts", "Gusts", 0.0, 0, 100),
    };
}

std::int64_t rendererEngine(const CompData& comp, Time t) {
    const Property* engine = comp.rendererProperty("renderer.engine");
    if (!engine) return renderer::kRasterizer;
    const Value v = scopedValue(*engine, t);
    const auto* index = std::get_if<std::int64_t>(&v);
    if (!index) return renderer::kRasterizer;
    return std::clamp(*index, renderer::kRasterizer, renderer::kFlat);
}

bool flatRenderer(const CompData& comp, Time t) { return rendererEngine(comp, t) == renderer::kFlat; }

const char* flatRendererUnavailable(const CompData& comp) {
    for (const Layer& layer : comp.layers) {
        if (needsEngine(layer.kind)) {
            return "Oxle's 2.5D draws flat layers only. This comp has 3D models, 3D Shapes or lights: they need "
                   "Oxle's Rasterizer or Raytracer.";
        }
    }
    return nullptr;
}

bool rendererPropertyApplies(const CompData& comp, const Property& setting, Time t) {
    const std::string_view id = setting.match;
    if (id.starts_with("physics.world.")) return false;  // shown with the physics settings
    if (id == "renderer.engine") return true;
    const std::int64_t engine = rendererEngine(comp, t);
    if (engine == renderer::kFlat) return false;
    if (id == "renderer.aa") return engine == renderer::kRasterizer;
    if (id == renderer::kSamples || id == renderer::kBounces || id == "renderer.quality" ||
        id == "renderer.denoiser") {
        return engine == renderer::kRaytracer;
    }
    if (id == renderer::kDenoise) {
        if (engine != renderer::kRaytracer) return false;
        const Property* denoiser = comp.rendererProperty("renderer.denoiser");
        if (!denoiser) return false;
        const Value v = scopedValue(*denoiser, t);
        const auto* index = std::get_if<std::int64_t>(&v);
        return index && *index == kDenoiserFast;
    }
    return true;
}

}  // namespace oxle::core
