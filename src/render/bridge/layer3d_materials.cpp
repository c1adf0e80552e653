/*
 * Turns scene material settings into renderer materials and slots, and into key text that changes
 * with those settings. edgeSlots shows the usual path: a material is made from plain colours,
 * completed by the caller's fill, passed through surface for emission or unlit display, and
 * wrapped by directSlot, which handles glass. Emission takes precedence over glass and presets
 * throughout. The preset cache is the only shared state, and its mutex guards each use.
 */
#include "render/bridge/layer3d_materials.h"

#include "effects/display_color.h"
#include "ox3d/material_presets.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace oxle::render {

namespace {

// The preset cache holds at most this many materials: a miss past it
// empties the cache before its material goes in.
constexpr std::size_t kPresetCacheLimit = 64;
// Edges fainter than this are blended.
constexpr double kOpaqueEdge = 0.999;
constexpr float kEmitRange = 40;

// Preset materials made with tiling 1 and normal strength 1, by preset text.
struct PresetCache {
    std::mutex mutex;
    std::unordered_map<std::string, ox3d::Material> m;
};

PresetCache& presetCache() {
    static PresetCache cache;
    return cache;
}

// Values outside 0 to 1 are cut off before decoding, so a colour channel cannot carry extra
// brightness; emissionStrength does that.
float decode(double v) { return static_cast<float>(effects::decodeDisplay(std::clamp(v, 0.0, 1.0))); }

}  // namespace

ox3d::vec3 linear(const core::Color& color) { return {decode(color.r), decode(color.g), decode(color.b)}; }

ox3d::Material unlit(ox3d::Material m) {
    // The base colour and its texture must be copied to the emissive side before the colour is set
    // to black. With black base, no specular and full roughness, lights add next to nothing and
    // the layer's own colour shows.
    m.emissive = m.baseColor;
    m.emissiveStrength = 1;
    m.emissiveTex = m.baseColorTex;
    m.baseColor = {0, 0, 0};
    m.metallic = 0;
    m.roughness = 1;
    m.specular = 0;
    m.metalRoughTex.clear();
    m.normalTex.clear();
    m.occlusionTex.clear();
    return m;
}

ox3d::Material surface(ox3d::Material m, const core::SceneMaterial& sm, bool lit) {
    // Tested first, so an emissive material ignores both lit and glass. The strength is set after
    // unlit, which would otherwise reset it to 1.
    if (sm.emission) {
        m = unlit(std::move(m));
        m.emissiveStrength = static_cast<float>(sm.emissionStrength);
        m.glow = true;
        m.emitLight = true;
        m.emitRange = kEmitRange;
        m.glowIntensity = static_cast<float>(sm.bloomAmount);
        m.bloomRadius = static_cast<float>(sm.bloomRadius);
        m.emitShadows = sm.castShadows;
        m.emitShadowSoftness = static_cast<float>(sm.shadowSoftness);
        m.emitShadowStrength = static_cast<float>(sm.shadowStrength);
        return m;
    }
    // Glass keeps its full material even on an unlit layer.
    if (lit || sm.glass) return m;
    return unlit(std::move(m));
}

ox3d::MatSlotCfg directSlot(const ox3d::Material& m, const core::SceneMaterial& sm) {
    ox3d::MatSlotCfg slot;
    slot.mode = 3;
    slot.custom = m;
    // The same precedence as in surface: with emission on, the glass settings are ignored.
    if (sm.glass && !sm.emission) {
        slot.transparency = 1;
        slot.custom.ior = static_cast<float>(sm.refraction);
        slot.custom.dispersion = static_cast<float>(sm.aberration);
        // For glass the opacity becomes coverage: 0.4 turns into coverage 0.4 with opacity 1, so
        // the fade is not applied twice.
        slot.custom.coverage = std::clamp(m.opacity, 0.0f, 1.0f);
        slot.custom.opacity = 1;
        slot.custom.fade = false;
    }
    return slot;
}

void applyPreset(ox3d::Material& m, const core::SceneMaterial& sm) {
    if (sm.preset.empty() || sm.emission) return;
    ox3d::Material preset;
    {
        PresetCache& cache = presetCache();
        const std::lock_guard lock(cache.mutex);
        auto it = cache.m.find(sm.preset);
        if (it == cache.m.end()) {
            if (cache.m.size() > kPresetCacheLimit) cache.m.clear();
            it = cache.m.emplace(sm.preset, ox3d::presetMaterial(sm.preset, 1, 1)).first;
        }
        // Copied under the lock, so the moves below empty only this local copy and the cached
        // material stays whole for the next caller.
        preset = it->second;
    }
    m.baseColor = preset.baseColor;
    m.baseColorTex = std::move(preset.baseColorTex);
    m.metallic = preset.metallic;
    m.roughness = preset.roughness;
    m.roughnessTex = std::move(preset.roughnessTex);
    m.metallicTex = std::move(preset.metallicTex);
    m.normalTex = std::move(preset.normalTex);
    m.occlusionTex = std::move(preset.occlusionTex);
    // The preset brings separate roughness and metallic textures, so a combined one left from
    // before must go.
    m.metalRoughTex.clear();
    // Tiling and normal strength are applied here and not in the cache, so one cached entry serves
    // every setting. The floor keeps the scale above zero.
    m.uvScale = static_cast<float>(std::max(sm.presetTiling, 0.01));
    m.normalScale = static_cast<float>(sm.presetNormal);
}

std::size_t presetCacheSize() {
    PresetCache& cache = presetCache();
    const std::lock_guard lock(cache.mutex);
    return cache.m.size();
}

void edgeSlots(ox3d::SceneObject& obj, const ox3d::MatSlotCfg& face, const core::SceneLayer& layer, bool lit,
               double opacity, const MaterialFill& fill) {
    // Slot order matters: the face goes in slot 0, the edge in 1 and 2, and the face again in 3.
    // Without an edge material the object gets slot 0 alone.
    obj.slots.push_back(face);
    if (!layer.hasEdgeMaterial) return;
    const core::SceneMaterial& em = layer.edgeMaterial;
    ox3d::Material edge;
    edge.name = "Edge";
    edge.baseColor = linear(em.color);
    edge.metallic = static_cast<float>(em.metallic);
    edge.roughness = static_cast<float>(em.roughness);
    const double edgeOpacity = std::clamp(em.color.a * opacity, 0.0, 1.0);
    edge.opacity = static_cast<float>(edgeOpacity);
    edge.fade = true;
    if (edgeOpacity < kOpaqueEdge) edge.alphaMode = 2;
    // Runs after the plain values, so it can replace them, and before surface, so that a texture
    // it sets is carried over to the emissive side.
    fill(edge, em);
    const ox3d::MatSlotCfg slot = directSlot(surface(std::move(edge), em, lit), em);
    obj.slots.push_back(slot);
    obj.slots.push_back(slot);
    obj.slots.push_back(face);
}

void putPreset(std::string& key, const core::SceneMaterial& sm) {
    key += sm.preset;
    key += '|';
    key += std::to_string(sm.presetTiling);
    key += '|';
    key += std::to_string(sm.presetNormal);
    key += '|';
    // Emission settings enter the key only while emission is on, so editing them on an ordinary
    // material leaves the key unchanged.
    if (!sm.emission) return;
    key += 'E';
    key += std::to_string(sm.emissionStrength);
    key += ',';
    key += std::to_string(sm.bloomAmount);
    key += ',';
    key += std::to_string(sm.bloomRadius);
    key += ',';
    key += sm.castShadows ? '1' : '0';
    key += ',';
    key += std::to_string(sm.shadowSoftness);
    key += ',';
    key += std::to_string(sm.shadowStrength);
    key += '|';
}

void putEdge(std::string& key, const core::SceneLayer& layer) {
    if (!layer.hasEdgeMaterial) return;
    const core::SceneMaterial& e = layer.edgeMaterial;
    key += "edge:";
    for (double v : {e.color.r, e.color.g, e.color.b, e.color.a, e.roughness, e.metallic}) {
        key += std::to_string(v);
        key += ',';
    }
    // Refraction and aberration are written only for glass, matching directSlot, which reads them
    // only then; the dash marks the other case.
    if (e.glass) {
        key += 'G';
        key += std::to_string(e.refraction);
        key += ',';
        key += std::to_string(e.aberration);
    } else {
        key += '-';
    }
    key += '|';
    putPreset(key, e);
}

}  // namespace oxle::render
