#include "core/eval/scene_materials.h"

#include "core/model/gradient.h"
#include "core/model/layer_kinds.h"
#include "core/eval/materials.h"
#include "core/eval/property_eval.h"
#include "core/eval/renderer_settings.h"
#include "core/eval/scene_layer.h"
#include "core/eval/scene_readers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace oxle::core {

namespace {

constexpr std::string_view kMainPrefix = "material.";
constexpr std::string_view kMaterialEdgePrefix = "material.edge.";

constexpr int kSurfaceColor = 1;
constexpr int kSurfaceTexture = 2;
constexpr int kSurfacePreset = 3;

std::optional<Value> materialValue(const Layer& layer, std::string_view name, Time te) {
    const Property* p = layer.materialProperty(name);
    if (!p) return std::nullopt;
    return scopedValue(*p, te);
}

// A NaN (an expression gone wrong) reads as missing, so no clamp lets it through.
std::optional<double> finite(std::optional<double> v) {
    if (v && std::isnan(*v)) return std::nullopt;
    return v;
}

// A whole number of a double, cut towards zero and kept inside int32.
std::int32_t truncated(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(v), kLow, kHigh));
}

// Readers of the main and edge materials, all under one prefix. A number may
// be stored as a double, a flag (0 or 1) or a menu value. A flag is read from
// a flag value only: a flag setting stored as anything else counts as
// missing and gives its default.
struct MaterialReader {
    const Layer& layer;
    Time te;
    std::string_view prefix;

    std::optional<Value> value(std::string_view name) const {
        // The full name is put together on the stack: these reads run for
        // every 3D layer of every frame.
        std::array<char, 64> full;
        if (prefix.size() + name.size() > full.size()) {
            return materialValue(layer, std::string(prefix) + std::string(name), te);
        }
        const auto end = std::copy(name.begin(), name.end(), std::copy(prefix.begin(), prefix.end(), full.begin()));
        return materialValue(layer, std::string_view(full.data(), static_cast<std::size_t>(end - full.begin())), te);
    }
    double number(std::string_view name, double fallback) const {
        const std::optional<Value> v = value(name);
        return finite(v ? numberOf(*v) : std::nullopt).value_or(fallback);
    }
    bool flag(std::string_view name, bool fallback) const {
        const std::optional<Value> v = value(name);
        const auto* on = v ? std::get_if<bool>(&*v) : nullptr;
        return on ? *on : fallback;
    }
    // The value when it is of type T.
    template <typename T>
    std::optional<T> as(std::string_view name) const {
        const std::optional<Value> v = value(name);
        const T* typed = v ? std::get_if<T>(&*v) : nullptr;
        return typed ? std::optional<T>(*typed) : std::nullopt;
    }
};

// The texture layer a material names, evaluated at te one level deeper; null
// for no id, the layer itself, a layer that cannot texture or a missing one.
std::shared_ptr<const SceneLayer> textureLayer(const Project& project, const CompData& comp, const Layer& layer,
                                               Time te, int depth, const SceneCamera& camera,
                                               const std::optional<Value>& pick) {
    const ObjectId id = pick ? pickedLayerId(*pick) : ObjectId{};
    if (id.value == 0 || id == layer.id) return nullptr;
    std::shared_ptr<const SceneLayer> found;
    for (const Layer& other : comp.layers) {
        if (other.id != id || !fitsMaterialTexture(other)) continue;
        found = std::make_shared<const SceneLayer>(sceneLayer(project, comp, other, te, depth + 1, camera));
    }
    return found;
}

// The layer-texture members of the main or edge material. The size and the
// rotation are read as doubles only; any other type leaves them as they are.
void readTexture(const Project& project, const CompData& comp, const MaterialReader& r, int depth,
                 const SceneCamera& camera, SceneMaterial& m) {
    constexpr double kMinTextureSize = 0.1;
    if (const auto size = r.as<double>("layerSize"); size && !std::isnan(*size)) {
        m.textureSize = std::max(*size, kMinTextureSize);
    }
    if (const auto rotation = r.as<double>("layerRotation"); rotation && !std::isnan(*rotation)) {
        m.textureRotation = *rotation;
    }
    if (const auto position = r.as<Vec2>("layerPosition")) m.texturePosition = *position;
    if (depth <= kTextureDepthLimit) {
        m.textureLayer = textureLayer(project, comp, r.layer, r.te, depth, camera, r.value("layer"));
    }
}

// The emission members shared by the main and the edge material.
void readEmission(const MaterialReader& r, SceneMaterial& m) {
    m.emission = r.flag("emission", false);
    m.emissionStrength = std::max(r.number("emissionStrength", 1), 0.0);
    m.bloomRadius = std::clamp(r.number("bloom.radius", 64), 2.0, 1000.0);
    m.castShadows = r.flag("emission.castShadows", true);
    m.shadowSoftness = std::max(r.number("emission.shadowSoftness", 1), 0.0);
    m.shadowStrength = std::clamp(r.number("emission.shadowStrength", 0.6), 0.0, 1.0);
}

SceneMaterial mainMaterial(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                           const SceneCamera& camera) {
    const MaterialReader r{layer, te, kMainPrefix};
    SceneMaterial m;
    m.lit = r.flag("lit", true);
    m.original = r.flag("original", true);
    m.roughness = std::clamp(r.number("roughness", 0.4), 0.0, 1.0);
    m.metallic = std::clamp(r.number("metallic", 0), 0.0, 1.0);
    if (const auto color = r.as<Color>("color")) m.color = *color;
    m.surface = layer.kind == LayerKind::Model ? 0 : materialSurface(layer, te, false) + 1;
    if (m.surface == kSurfaceColor && r.value("colorMode") == std::optional<Value>{std::int64_t{1}}) {
        if (const auto text = r.as<std::string>("gradient")) m.gradient = parseGradient(*text);
    }
    if (m.surface == kSurfacePreset) {
        if (const auto text = r.as<std::string>("preset")) m.preset = *text;
    }
    if (m.surface == kSurfaceTexture) readTexture(project, comp, r, depth, camera, m);
    m.presetTiling = std::max(r.number("presetTiling", 1), 0.01);
    readEmission(r, m);
    m.presetNormal = std::max(r.number("presetNormal", 1), 0.0);
    return m;
}

SceneMaterial edgeMaterial(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                           const SceneCamera& camera, bool lit) {
    const MaterialReader r{layer, te, kMaterialEdgePrefix};
    SceneMaterial m;
    m.lit = lit;
    m.roughness = std::clamp(r.number("roughness", 0.4), 0.0, 1.0);
    m.metallic = std::clamp(r.number("metallic", 0), 0.0, 1.0);
    m.surface = materialSurface(layer, te, true) + 1;
    if (const auto color = r.as<Color>("color")) m.color = *color;
    if (m.surface == kSurfacePreset) {
        if (const auto text = r.as<std::string>("preset")) m.preset = *text;
    }
    if (m.surface == kSurfaceTexture) readTexture(project, comp, r, depth, camera, m);
    m.presetTiling = std::max(r.number("presetTiling", 1), 0.01);
    m.presetNormal = std::max(r.number("presetNormal", 1), 0.0);
    readEmission(r, m);
    return m;
}

void fillExtrusion(const Layer& layer, Time te, SceneLayer& out) {
    if (!isExtrudable(layer.kind) && !layer.contentsProperty("geometry.depth")) return;
    auto number = [&layer, te](std::string_view name, double fallback) {
        return finite(contentNumber(layer, name, te, fallback)).value_or(fallback);
    };
    out.extrudeDepth = std::max(number("geometry.depth", 0), 0.0);
    out.bevelWidth = std::max(number("geometry.bevelWidth", 0), 0.0);
    out.bevelDepth = std::max(number("geometry.bevelDepth", 0), 0.0);
    out.bevelSegments = truncated(std::clamp(number("geometry.bevelSegments", 8), 1.0, 24.0));
    out.bevelProfile = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(contentMenu(layer, "geometry.bevelProfile", te).value_or(0), 0, 2));
}

// One setting of a model slot, which tells a missing property (`absent`) from
// one of another type (`other`). Numbers are doubles and whole numbers; a
// flag is of another type.
double slotNumber(const std::optional<Value>& v, double absent, double other) {
    if (!v) return absent;
    if (const auto* d = std::get_if<double>(&*v)) return std::isnan(*d) ? other : *d;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    return other;
}

SceneMaterial slotMaterial(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                           const SceneCamera& camera, int slot, bool lit) {
    auto value = [&layer, te, slot](std::string_view name) {
        return materialValue(layer, materialSlotRef(slot, name), te);
    };
    auto number = [&value](std::string_view name, double absent, double other) {
        return slotNumber(value(name), absent, other);
    };
    auto flag = [&value](std::string_view name, bool fallback) {
        const std::optional<Value> v = value(name);
        const auto* on = v ? std::get_if<bool>(&*v) : nullptr;
        return on ? *on : fallback;
    };
    SceneMaterial m;
    m.lit = lit;
    const std::optional<Value> base = value("base");
    const auto* surface = base ? std::get_if<std::int64_t>(&*base) : nullptr;
    m.surface = surface ? static_cast<std::int32_t>(std::clamp<std::int64_t>(*surface, 0, 3)) : 0;
    if (m.surface == kSurfacePreset) {
        const std::optional<Value> preset = value("preset");
        if (const auto* text = preset ? std::get_if<std::string>(&*preset) : nullptr) m.preset = *text;
    }
    const std::optional<Value> color = value("color");
    if (const auto* c = color ? std::get_if<Color>(&*color) : nullptr) m.color = *c;
    // The ranges apply to every reading, a missing property's included.
    m.roughness = std::clamp(number("roughness", 0, 0.5), 0.0, 1.0);
    m.metallic = std::clamp(number("metallic", 0, 0), 0.0, 1.0);
    m.presetTiling = std::max(number("presetTiling", 0, 1), 0.01);
    m.presetNormal = std::max(number("presetNormal", 0, 1), 0.0);
    m.emission = flag("emission", false);
    m.emissionStrength = std::max(number("emissionStrength", 0, 1), 0.0);
    m.bloomRadius = std::clamp(number("bloom.radius", 0, 64), 2.0, 1000.0);
    m.castShadows = flag("emission.castShadows", true);
    m.shadowSoftness = std::clamp(number("emission.shadowSoftness", 0, 1), 0.0, 8.0);
    m.shadowStrength = std::clamp(number("emission.shadowStrength", 0, 0.6), 0.0, 1.0);
    m.textureSize = std::max(number("layerSize", 0, 100), 0.1);
    m.textureRotation = number("layerRotation", 0, 0);
    const std::optional<Value> position = value("layerPosition");
    if (const auto* p = position ? std::get_if<Vec2>(&*position) : nullptr) m.texturePosition = *p;
    if (m.surface == kSurfaceTexture && depth <= kTextureDepthLimit) {
        m.textureLayer = textureLayer(project, comp, layer, te, depth, camera, value("layer"));
    }
    return m;
}

// A parameter of a 3D effect: the first property with that name whose value
// is a number or a menu index. Flags are not numbers here; NaN is skipped.
double effectNumber(const EffectInstance& instance, std::string_view name, Time te, double fallback) {
    for (const Property& p : instance.params) {
        if (p.match != name) continue;
        const Value v = scopedValue(p, te);
        if (const auto* d = std::get_if<double>(&v); d && !std::isnan(*d)) return *d;
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    }
    return fallback;
}

// A flag parameter of a 3D effect: the first property with that name whose
// value is a flag; true when there is none.
bool effectFlag(const EffectInstance& instance, std::string_view name, Time te) {
    for (const Property& p : instance.params) {
        if (p.match != name) continue;
        const Value v = scopedValue(p, te);
        if (const auto* on = std::get_if<bool>(&v)) return *on;
    }
    return true;
}

BallScatter ballScatter(const EffectInstance& e, Time te) {
    auto number = [&e, te](std::string_view name, double fallback) { return effectNumber(e, name, te, fallback); };
    BallScatter s;
    s.grid = std::clamp(number("ballScatter.grid", 8), 1.0, 200.0);
    s.size = std::clamp(number("ballScatter.size", 1), 0.0, 2.0);
    s.vanish = std::clamp(number("ballScatter.vanish", 0) / 100.0, 0.0, 1.0);
    s.priority = truncated(number("ballScatter.priority", 0));
    s.mode = truncated(number("ballScatter.mode", 0));
    s.scatter = std::max(number("ballScatter.scatter", 0), 0.0);
    s.x = effectFlag(e, "ballScatter.x", te);
    s.y = effectFlag(e, "ballScatter.y", te);
    s.z = effectFlag(e, "ballScatter.z", te);
    s.seed = number("ballScatter.seed", 0);
    s.displace = number("ballScatter.displace", 0);
    s.property = truncated(number("ballScatter.property", 0));
    s.axis = truncated(number("ballScatter.axis", 2));
    s.offset = std::clamp(number("ballScatter.offset", 0), -1.0, 1.0);
    return s;
}

// The deformation of a bending, spherising or displacing 3D effect.
SceneDeform deformation(const EffectInstance& e, const Layer& layer, Time te) {
    auto number = [&e, te](std::string_view name, double fallback) { return effectNumber(e, name, te, fallback); };
    SceneDeform d;
    if (e.effect == "oxle.sphere") {
        d.kind = number("sphere.projection", 0) > 0.5 ? 4 : 3;
        d.amount = std::clamp(number("sphere.amount", 100), 0.0, 100.0);
    } else if (e.effect == "oxle.bender3d") {
        d.kind = number("bender3d.mode", 0) > 0.5 ? 1 : 0;
        d.amount = number("bender3d.amount", 90);
    } else {
        // Noise displacement; the amount slider's 0..100 becomes up to 360.
        constexpr double kAmountScale = 3.6;
        d.kind = 2;
        d.amount = number("displace3d.amount", 15) * kAmountScale;
        d.size = std::max(number("displace3d.size", 1), 0.02);
        d.smoothness = std::clamp(number("displace3d.smoothness", 0.2), 0.0, 1.0);
        d.phase = number("displace3d.evolution", 0) + number("displace3d.speed", 0) * toSeconds(te - layer.start);
    }
    return d;
}

}  // namespace

ObjectId pickedLayerId(const Value& v) {
    const auto* id = std::get_if<std::int64_t>(&v);
    if (!id || *id <= 0) return ObjectId{};
    return ObjectId{static_cast<std::uint64_t>(*id)};
}

void fillMaterials(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                   const SceneCamera& camera, SceneLayer& out) {
    out.material = mainMaterial(project, comp, layer, te, depth, camera);
    if (separateEdge(layer, te)) {
        out.hasEdgeMaterial = true;
        out.edgeMaterial = edgeMaterial(project, comp, layer, te, depth, camera, out.material->lit);
    }
    fillExtrusion(layer, te, out);
}

void apply3DEffect(const EffectInstance& instance, const Layer& layer, Time te, SceneLayer& out,
                   MaterialOverrides& overrides) {
    const bool particles = layer.kind == LayerKind::Particles;
    const std::string& id = instance.effect;
    if (id == "oxle.glass3d") {
        if (particles || overrides.glass) return;
        GlassOverride g;
        g.refraction = std::clamp(effectNumber(instance, "glass3d.refraction", te, 1.5), 1.0, 2.5);
        g.aberration = std::clamp(effectNumber(instance, "glass3d.aberration", te, 0), 0.0, 100.0) / 100.0;
        overrides.glass = g;
    } else if (id == "oxle.ballScatter") {
        if (particles || out.ballScatter) return;
        out.ballScatter = ballScatter(instance, te);
    } else if (id == "oxle.emission3d") {
        if (particles || overrides.emission) return;
        EmissionOverride g;
        g.strength = std::max(effectNumber(instance, "emission3d.intensity", te, 1), 0.0);
        g.bloomRadius = std::clamp(effectNumber(instance, "emission3d.bloomRadius", te, 64), 2.0, 1000.0);
        g.castShadows = effectFlag(instance, "emission3d.castShadows", te);
        g.shadowSoftness = std::clamp(effectNumber(instance, "emission3d.shadowSoftness", te, 1), 0.0, 8.0);
        g.shadowStrength = std::clamp(effectNumber(instance, "emission3d.shadowStrength", te, 0.6), 0.0, 1.0);
        overrides.emission = g;
    } else if (id == "oxle.motionDisplace3d") {
        // Motion displacement follows the layer's movement over time, which a
        // single evaluated frame cannot describe; it adds no deformation
        // rather than a noise displacement unrelated to its own settings.
    } else {
        constexpr double kMinAmount = 0.01;
        const SceneDeform d = deformation(instance, layer, te);
        if (std::abs(d.amount) > kMinAmount) out.deforms.push_back(d);
    }
}

void finishMaterials(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                     const SceneCamera& camera, const MaterialOverrides& overrides, SceneLayer& out) {
    if (layer.kind == LayerKind::Model) {
        // A model has at most kMaxMaterialSlots slots; a hand-edited slot
        // number far beyond them must not make millions of materials.
        const int slots = std::min(materialSlotCount(layer), kMaxMaterialSlots);
        for (int i = 0; i < slots; ++i) {
            out.slotMaterials.push_back(slotMaterial(project, comp, layer, te, depth, camera, i, out.material->lit));
        }
    }
    auto each = [&out](auto&& apply) {
        apply(out.material.edit());
        apply(out.edgeMaterial.edit());
        for (SceneMaterial& m : out.slotMaterials) apply(m);
    };
    if (const auto& e = overrides.emission) {
        each([&e](SceneMaterial& m) {
            m.emission = true;
            m.emissionStrength = e->strength;
            m.bloomRadius = e->bloomRadius;
            m.castShadows = e->castShadows;
            m.shadowSoftness = e->shadowSoftness;
            m.shadowStrength = e->shadowStrength;
        });
    } else if (const auto& g = overrides.glass; g && rendererEngine(comp, te) == renderer::kRaytracer) {
        each([&g](SceneMaterial& m) {
            m.glass = true;
            m.refraction = g->refraction;
            m.aberration = g->aberration;
        });
    }
}

}  // namespace oxle::core
