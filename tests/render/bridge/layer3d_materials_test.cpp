/*
 * Checks how a layer's material settings turn into the renderer's materials, slots and key texts.
 * A colour is first made linear, a preset may be laid over the material, the surface rules choose
 * between lit, glowing and glass, and the result goes into one slot or into four when the layer
 * has an edge material. The key tests pin the exact text that stands for these settings, so a
 * change in format or field order fails. Presets are looked up through a cache that outlives a
 * single test, which the cache test has to allow for.
 */
#include "render/bridge/layer3d_materials.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace oxle::render {
namespace {

core::SceneMaterial glassMaterial() {
    core::SceneMaterial sm;
    sm.glass = true;
    sm.refraction = 1.8;
    sm.aberration = 0.25;
    return sm;
}

// For layers whose edges get no texture. An empty function cannot take its place, because
// edgeSlots calls the fill without testing it.
void noFill(ox3d::Material&, const core::SceneMaterial&) {}

TEST(Layer3dMaterials, LinearDecodesSrgbAndClamps) {
    struct Case {
        core::Color color;
        ox3d::vec3 expected;
    };
    // 0.04045 is where the sRGB curve changes from its straight part to its power part: 0.04045 /
    // 12.92 = 0.0031308. Values outside 0 to 1 are clamped, and alpha does not enter the result.
    const Case cases[] = {
        {{0.04045, 0.5, 1, 0.3}, {0.0031308f, 0.21404f, 1}},
        {{-0.5, 1.5, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        const ox3d::vec3 v = linear(c.color);
        EXPECT_NEAR(v.x, c.expected.x, 1e-6);
        EXPECT_NEAR(v.y, c.expected.y, 1e-5);
        EXPECT_NEAR(v.z, c.expected.z, 1e-6);
    }
}

TEST(Layer3dMaterials, UnlitMovesTheBaseIntoTheGlow) {
    ox3d::Material m;
    m.baseColor = {0.2f, 0.4f, 0.6f};
    m.baseColorTex = "base.png";
    m.normalTex = "normal.png";
    m.roughnessTex = "rough.png";
    const ox3d::Material u = unlit(m);
    EXPECT_FLOAT_EQ(u.emissive.y, 0.4f);
    EXPECT_EQ(u.emissiveStrength, 1);
    EXPECT_EQ(u.emissiveTex, "base.png");
    EXPECT_EQ(u.baseColorTex, "base.png");
    // The base goes black, with full roughness and no specular, so that lights add nothing to the
    // colour now carried by the emission.
    EXPECT_EQ(u.baseColor.x + u.baseColor.y + u.baseColor.z, 0);
    EXPECT_EQ(u.roughness, 1);
    EXPECT_EQ(u.specular, 0);
    EXPECT_TRUE(u.normalTex.empty());
    EXPECT_EQ(u.roughnessTex, "rough.png");
}

TEST(Layer3dMaterials, SurfaceFollowsEmissionLightingAndGlass) {
    ox3d::Material m;
    m.baseColor = {0.5f, 0.5f, 0.5f};
    m.baseColorTex = "base.png";

    core::SceneMaterial emitting;
    emitting.emission = true;
    emitting.emissionStrength = 3;
    emitting.bloomAmount = 2;
    emitting.bloomRadius = 100;
    emitting.castShadows = false;
    // Emission takes the unlit path even though the last argument is true: the base turns black
    // and its texture moves to the glow.
    const ox3d::Material glow = surface(m, emitting, true);
    EXPECT_EQ(glow.emissiveTex, "base.png");
    EXPECT_EQ(glow.baseColor.x, 0);
    EXPECT_EQ(glow.emissiveStrength, 3);
    EXPECT_TRUE(glow.glow && glow.emitLight);
    EXPECT_EQ(glow.glowIntensity, 2);
    EXPECT_EQ(glow.bloomRadius, 100);
    EXPECT_FALSE(glow.emitShadows);

    // Glass keeps its base colour with the last argument false, where a plain material is turned
    // into a glowing one.
    const ox3d::Material glass = surface(m, glassMaterial(), false);
    EXPECT_EQ(glass.baseColor.x, 0.5f);
    EXPECT_TRUE(glass.emissiveTex.empty());

    EXPECT_EQ(surface(m, {}, false).baseColor.x, 0);
    EXPECT_EQ(surface(m, {}, true).baseColor.x, 0.5f);
}

TEST(Layer3dMaterials, DirectSlotMakesGlassTransparentThroughTheSlot) {
    ox3d::Material m;
    m.opacity = 0.4f;
    m.fade = true;
    // For glass the material's opacity of 0.4 moves to coverage and opacity becomes 1, so the
    // slot's transparency, not blending, lets the background through.
    const ox3d::MatSlotCfg glass = directSlot(m, glassMaterial());
    EXPECT_EQ(glass.mode, 3);
    EXPECT_EQ(glass.transparency, 1);
    EXPECT_FLOAT_EQ(glass.custom.coverage, 0.4f);
    EXPECT_EQ(glass.custom.opacity, 1);
    EXPECT_FLOAT_EQ(glass.custom.ior, 1.8f);
    EXPECT_FLOAT_EQ(glass.custom.dispersion, 0.25f);
    EXPECT_FALSE(glass.custom.fade);

    // Emission wins over glass: the slot is opaque, opacity stays where it was, and refraction and
    // dispersion are not taken over.
    core::SceneMaterial emittingGlass = glassMaterial();
    emittingGlass.emission = true;
    const ox3d::MatSlotCfg plain = directSlot(m, emittingGlass);
    EXPECT_EQ(plain.mode, 3);
    EXPECT_EQ(plain.transparency, 0);
    EXPECT_FLOAT_EQ(plain.custom.opacity, 0.4f);
    EXPECT_EQ(plain.custom.coverage, 1);
    EXPECT_EQ(plain.custom.ior, 1.5f);
    EXPECT_TRUE(plain.custom.fade);
}

TEST(Layer3dMaterials, ApplyPresetOverlaysThePresetOnly) {
    ox3d::Material m;
    m.name = "Mine";
    m.baseColor = {0.1f, 0.2f, 0.3f};
    m.opacity = 0.7f;
    m.metalRoughTex = "packed.png";

    // An empty preset name leaves the material untouched, and so does a named preset on an
    // emitting material.
    core::SceneMaterial none;
    ox3d::Material same = m;
    applyPreset(same, none);
    EXPECT_EQ(same.baseColor.x, 0.1f);
    EXPECT_EQ(same.metalRoughTex, "packed.png");

    core::SceneMaterial emitting;
    emitting.preset = "/nowhere/missing-emitting";
    emitting.emission = true;
    applyPreset(same, emitting);
    EXPECT_EQ(same.baseColor.x, 0.1f);

    core::SceneMaterial missing;
    missing.preset = "/nowhere/missing-preset";
    missing.presetTiling = 0.001;
    missing.presetNormal = 2;
    applyPreset(m, missing);
    EXPECT_EQ(m.name, "Mine");
    EXPECT_FLOAT_EQ(m.opacity, 0.7f);
    EXPECT_FLOAT_EQ(m.baseColor.x, 0.8f);  // the missing-preset colour
    EXPECT_FLOAT_EQ(m.roughness, 0.6f);
    EXPECT_TRUE(m.metalRoughTex.empty());
    EXPECT_FLOAT_EQ(m.uvScale, 0.01f);
    EXPECT_EQ(m.normalScale, 2);
}

TEST(Layer3dMaterials, PresetCacheEmptiesWholePastItsLimit) {
    // Each number gives a distinct preset text. The files do not exist, yet the failed lookups are
    // cached and counted as well.
    const auto lookUp = [](int i) {
        core::SceneMaterial sm;
        sm.preset = "/nowhere/cache-test-" + std::to_string(i);
        ox3d::Material m;
        applyPreset(m, sm);
    };
    // Fill the cache to its limit of 65 whatever earlier tests left in it.
    int next = 0;
    while (presetCacheSize() < 65) lookUp(next++);
    // The text stored last, which makes the next lookup a sure hit.
    const int newest = next - 1;
    lookUp(newest);
    EXPECT_EQ(presetCacheSize(), 65u);  // a hit does not empty it
    lookUp(next++);
    EXPECT_EQ(presetCacheSize(), 1u);  // the 66th distinct text empties it
    lookUp(newest);
    EXPECT_EQ(presetCacheSize(), 2u);  // an earlier text is built again
}

TEST(Layer3dMaterials, EdgeSlotsGiveFaceEdgeEdgeFace) {
    ox3d::MatSlotCfg face;
    face.mode = 3;
    face.custom.name = "Face";

    core::SceneLayer layer;
    ox3d::SceneObject single;
    // Without an edge material the object has a single slot, used for the whole mesh.
    edgeSlots(single, face, layer, true, 1, noFill);
    ASSERT_EQ(single.slots.size(), 1u);
    EXPECT_EQ(single.slots[0].custom.name, "Face");

    layer.hasEdgeMaterial = true;
    layer.edgeMaterial.edit().color = {1, 0, 0, 1};
    layer.edgeMaterial.edit().roughness = 0.3;
    int fills = 0;
    ox3d::SceneObject extruded;
    edgeSlots(extruded, face, layer, true, 1, [&](ox3d::Material& m, const core::SceneMaterial& sm) {
        ++fills;
        EXPECT_EQ(sm.roughness, 0.3);
        m.baseColorTex = "filled.png";
    });
    // Both edge slots come from one filled material, so the fill runs once and not per slot.
    EXPECT_EQ(fills, 1);
    ASSERT_EQ(extruded.slots.size(), 4u);
    EXPECT_EQ(extruded.slots[0].custom.name, "Face");
    EXPECT_EQ(extruded.slots[3].custom.name, "Face");
    for (int i : {1, 2}) {
        const ox3d::Material& edge = extruded.slots[i].custom;
        EXPECT_EQ(extruded.slots[i].mode, 3);
        EXPECT_EQ(edge.name, "Edge");
        EXPECT_EQ(edge.baseColor.x, 1);
        EXPECT_EQ(edge.baseColor.y, 0);
        EXPECT_FLOAT_EQ(edge.roughness, 0.3f);
        EXPECT_EQ(edge.baseColorTex, "filled.png");
        EXPECT_TRUE(edge.fade);
    }

    ox3d::SceneObject unfilled;
    EXPECT_THROW(edgeSlots(unfilled, face, layer, true, 1, MaterialFill{}), std::bad_function_call);
}

TEST(Layer3dMaterials, FaintEdgesAreBlended) {
    struct Case {
        double factor;
        float opacity;
        int alphaMode;
    };
    // The factor is clamped to 0 to 1 and becomes the edge's opacity. Blending (mode 2) is still
    // on at 0.9985 but off at 0.9995, so a nearly full edge is drawn as opaque.
    const Case cases[] = {{0.9985, 0.9985f, 2}, {0.9995, 0.9995f, 0}, {2, 1, 0}, {-1, 0, 2}};
    core::SceneLayer layer;
    layer.hasEdgeMaterial = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        ox3d::SceneObject obj;
        edgeSlots(obj, {}, layer, true, c.factor, noFill);
        ASSERT_EQ(obj.slots.size(), 4u);
        EXPECT_FLOAT_EQ(obj.slots[1].custom.opacity, c.opacity);
        EXPECT_EQ(obj.slots[1].custom.alphaMode, c.alphaMode);
    }
}

TEST(Layer3dMaterials, KeyTextsWriteSixDecimals) {
    core::SceneLayer layer;
    std::string key = "k";
    // The text is appended to the key, and a layer without an edge material adds nothing.
    putEdge(key, layer);
    EXPECT_EQ(key, "k");

    layer.hasEdgeMaterial = true;
    layer.edgeMaterial.edit().roughness = 0.4;
    putEdge(key, layer);
    EXPECT_EQ(key, "kedge:1.000000,1.000000,1.000000,1.000000,0.400000,0.000000,-||1.000000|1.000000|");

    // This replaces the whole edge material, so the roughness of 0.4 in the next text is the
    // default and not the value set above. Glass writes G with its refraction and aberration where
    // the dash stood.
    layer.edgeMaterial = glassMaterial();
    layer.edgeMaterial.edit().preset = "wood";
    key.clear();
    putEdge(key, layer);
    EXPECT_EQ(key,
              "edge:1.000000,1.000000,1.000000,1.000000,0.400000,0.000000,G1.800000,0.250000|wood|1.000000|1.000000|");

    core::SceneMaterial emitting;
    emitting.emission = true;
    emitting.emissionStrength = 2.5;
    emitting.castShadows = false;
    emitting.shadowStrength = 0.6;
    key.clear();
    // An empty preset name still leaves its bar, so the fields after it keep their places.
    // Emission adds its own group, from the strength of 2.5 to the shadow strength of 0.6.
    putPreset(key, emitting);
    EXPECT_EQ(key, "|1.000000|1.000000|E2.500000,1.000000,64.000000,0,1.000000,0.600000|");
}

}  // namespace
}  // namespace oxle::render
