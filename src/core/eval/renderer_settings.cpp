/*
 * Builds the default list of a composition's renderer settings, looks settings up by id, and turns
 * them into the plain numbers of a SceneRenderer at a time. The settings live in the composition's
 * own list, and a missing one or one of another type falls back to a fixed default instead of
 * failing. The engine choice is read first, through scopedValue, and decides which other settings
 * apply. The remaining numbers of a SceneRenderer come from keyed values, brought into range
 * before they are narrowed or used as an index.
 */
#include "core/eval/renderer_settings.h"

#include "core/eval/property_eval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

namespace oxle::core {

namespace {

// The index of "renderer.denoiser" at which the denoise amount applies.
constexpr std::int64_t kDenoiserFast = 1;

// The first match wins. The pointer leads into the vector itself, so adding or removing settings
// can leave it dangling.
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

// The type of each default matters: the readers below ask for exactly std::int64_t or double and
// convert nothing, so 16 samples must be written 16.0. Where sceneRenderer has a fallback, it
// repeats the default given here; change both together.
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
    // Passed as the composition's own object, not a copy: scopedValue finds a property by its
    // address, and a copy would lose its expression and modifiers.
    const Value v = scopedValue(*engine, t);
    const auto* index = std::get_if<std::int64_t>(&v);
    if (!index) return renderer::kRasterizer;
    // Relies on kRasterizer being the lowest engine index and kFlat the highest; an index beyond
    // either end becomes the nearest engine.
    return std::clamp(*index, renderer::kRasterizer, renderer::kFlat);
}

bool flatRenderer(const CompData& comp, Time t) { return rendererEngine(comp, t) == renderer::kFlat; }

// Null when no layer's kind needs an engine, as in an empty composition. Just the kind counts, not
// whether the layer is visible or in its span at some time.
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
    // Answered before the engine is looked at, so the engine choice stays available under the flat
    // renderer too, which turns off the settings below.
    if (id == "renderer.engine") return true;
    const std::int64_t engine = rendererEngine(comp, t);
    if (engine == renderer::kFlat) return false;
    if (id == "renderer.aa") return engine == renderer::kRasterizer;
    if (id == renderer::kSamples || id == renderer::kBounces || id == "renderer.quality" || id == "renderer.denoiser") {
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
    // Exposure and tone mapping end up here: they apply to the Rasterizer and the Raytracer alike.
    return true;
}

namespace {

// The keyed value of a renderer setting when it holds a T.
template <typename T>
std::optional<T> keyedSetting(const CompData& comp, std::string_view id, Time t) {
    const Property* p = comp.rendererProperty(id);
    if (!p) return std::nullopt;
    const Value v = p->valueAt(t);
    if (const auto* x = std::get_if<T>(&v)) return *x;
    return std::nullopt;
}

// `top` is the last valid index, inclusive. The fallback is returned unclamped, so it must itself
// be a valid index.
std::int32_t menuSetting(const CompData& comp, std::string_view id, Time t, std::int64_t top, std::int64_t fallback) {
    const auto menu = keyedSetting<std::int64_t>(comp, id, t);
    return static_cast<std::int32_t>(menu ? std::clamp<std::int64_t>(*menu, 0, top) : fallback);
}

double numberSetting(const CompData& comp, std::string_view id, Time t, double lo, double hi, double fallback) {
    const auto number = keyedSetting<double>(comp, id, t);
    // A NaN counts as missing, so a damaged file cannot give NaN counts.
    if (!number || std::isnan(*number)) return fallback;
    // Infinities are brought to the bounds as well, which keeps the callers' casts to 32-bit
    // integers defined.
    return std::clamp(*number, lo, hi);
}

}  // namespace

SceneRenderer sceneRenderer(const CompData& comp, Time t) {
    constexpr std::array<std::int32_t, 4> kSupersample{1, 2, 4, 8};
    constexpr double kMaxSamples = 1024;
    constexpr double kMaxBounces = 16;
    SceneRenderer r;
    r.engine = static_cast<std::int32_t>(rendererEngine(comp, t));
    // The top of 3 keeps the index inside the four entries: a stored 7 becomes 3 and gives 8,
    // while a missing setting takes index 1 and gives 2.
    r.supersample = kSupersample[static_cast<std::size_t>(menuSetting(comp, "renderer.aa", t, 3, 1))];
    // Clamped first, then cut to a whole number: 2000 gives 1024, 0.2 gives 1 and 16.9 gives 16.
    r.samples = static_cast<std::int32_t>(numberSetting(comp, renderer::kSamples, t, 1, kMaxSamples, 16));
    r.bounces = static_cast<std::int32_t>(numberSetting(comp, renderer::kBounces, t, 1, kMaxBounces, 4));
    r.denoise = numberSetting(comp, renderer::kDenoise, t, 0, 1, 0.5);
    // A missing setting compares as an empty optional, which is unequal to 1, so the result is
    // false.
    r.finalQuality = keyedSetting<std::int64_t>(comp, "renderer.quality", t) == std::optional<std::int64_t>{1};
    r.denoiser = menuSetting(comp, "renderer.denoiser", t, 2, 0);
    // No upper limit here: a keyed value above the 100 given with the default passes through
    // unchanged, and negative ones become 0.
    r.exposure = numberSetting(comp, renderer::kExposure, t, 0, std::numeric_limits<double>::infinity(), 1);
    r.toneMap = menuSetting(comp, "renderer.toneMap", t, 2, 1);
    return r;
}

}  // namespace oxle::core
