/*
 * Checks how a layer's material, extrusion and 3D effects become the materials, bevel values,
 * deformations and ball scatter of a SceneLayer. Each test builds its layers with
 * sceneMaterialsLayerOf, places them in a project with one composition and a chosen render engine,
 * and evaluates one of them at 1 s. Most tests run a table of cases, some of which carry their own
 * check function. The recurring questions are what a missing value, a value of another type and a
 * value out of range turn into, and these three have different answers.
 */
#include "core/eval/scene_materials.h"

#include "core/eval/materials.h"
#include "core/eval/scene_layer.h"

#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using namespace scene_fixture;

// Carries the size of a solid and of a shape at once, so that one builder serves different kinds.
// Layers are 3D unless asked otherwise, since 2D layers do not read their material.
Layer sceneMaterialsLayerOf(std::uint64_t id, LayerKind kind, bool threeD = true) {
    Layer layer;
    layer.id = ObjectId{id};
    layer.kind = kind;
    layer.threeD = threeD;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    layer.contents = {property("solid.size", Vec2{100, 100}), property("shape.size", Vec2{100, 100})};
    return layer;
}

// The engine number follows the case labels of the glass test: 0 is the rasterizer, 1 the ray
// tracer and 2 the flat renderer.
Project sceneMaterialsProjectWith(std::vector<Layer> layers, std::int64_t engine = 0) {
    Project project;
    CompData comp;
    comp.layers = std::move(layers);
    comp.renderer = {property("renderer.engine", engine)};
    project.items.push_back(Item{kComp, "Comp", ObjectId{}, comp});
    return project;
}

// Puts the layer alone into its composition. A layer that refers to another one, such as a
// texture, has to be evaluated in a project that holds both. The project is gone when this
// returns, so tests read only the returned SceneLayer.
SceneLayer sceneMaterialsEvaluateOne(const Layer& layer, std::int64_t engine = 0) {
    return evaluateLayer(sceneMaterialsProjectWith({layer}, engine), layer.id, Time{kSecond});
}

// The stored surface is a menu index from 0, and the evaluated surface is one higher: stored 1
// gives 2, the layer texture, and stored 2 gives 3, the preset. A missing one gives 1, the plain
// colour. Value 0 remains for models that use their own surface.
TEST(SceneMaterials, MainMaterialCases) {
    using Check = std::function<void(const SceneMaterial&)>;
    struct Case {
        const char* label;
        LayerKind kind;
        std::vector<Property> material;
        // Receives the evaluated main material; the expectations inside it report the case label
        // through the trace set in the loop.
        Check check;
    };
    const std::vector<Case> cases = {
        {"defaults",
         LayerKind::Solid,
         {},
         [](const SceneMaterial& m) {
             EXPECT_TRUE(m.lit);
             EXPECT_TRUE(m.original);
             // The main material starts from 0.4, whereas a model slot with an unusable roughness
             // falls back to 0.5.
             EXPECT_DOUBLE_EQ(m.roughness, 0.4);
             EXPECT_EQ(m.surface, 1);
             EXPECT_DOUBLE_EQ(m.shadowStrength, 0.6);
             EXPECT_DOUBLE_EQ(m.bloomRadius, 64);
         }},
        {"ranges are clamped",
         LayerKind::Solid,
         {property("material.roughness", 1.7), property("material.metallic", -2.0),
          property("material.presetTiling", 0.0), property("material.bloom.radius", 1.0),
          property("material.emission.shadowStrength", 3.0), property("material.emissionStrength", -1.0),
          property("material.presetNormal", -1.0)},
         [](const SceneMaterial& m) {
             EXPECT_DOUBLE_EQ(m.roughness, 1);
             EXPECT_DOUBLE_EQ(m.metallic, 0);
             // Tiling and bloom radius have floors above zero, 0.01 and 2, while the other values
             // here end at 0 or 1.
             EXPECT_DOUBLE_EQ(m.presetTiling, 0.01);
             EXPECT_DOUBLE_EQ(m.bloomRadius, 2);
             EXPECT_DOUBLE_EQ(m.shadowStrength, 1);
             EXPECT_DOUBLE_EQ(m.emissionStrength, 0);
             EXPECT_DOUBLE_EQ(m.presetNormal, 0);
         }},
        {"flags of another type count as missing",
         LayerKind::Solid,
         {property("material.lit", 0.0), property("material.emission", std::int64_t{1}),
          property("material.original", false)},
         [](const SceneMaterial& m) {
             // The stored 0.0 is a number and not a flag, so it does not switch the light off; the
             // default of true stays. For the same reason the integer 1 does not switch the
             // emission on.
             EXPECT_TRUE(m.lit);
             EXPECT_FALSE(m.emission);
             // A real flag is read, which shows that the two results above come from the type and
             // not from flags being skipped.
             EXPECT_FALSE(m.original);
         }},
        {"colour only when a colour",
         LayerKind::Solid,
         {property("material.color", 0.5)},
         [](const SceneMaterial& m) {
             // A single number is not spread over the channels as a grey; the colour stays white.
             EXPECT_EQ(m.color, (Color{1, 1, 1, 1}));
         }},
        {"preset surface without a text",
         LayerKind::Solid,
         {property("material.surface", std::int64_t{2}), property("material.preset", 3.0)},
         [](const SceneMaterial& m) {
             // The surface is still the preset one although its name could not be read, so code
             // that uses it has to cope with an empty preset.
             EXPECT_EQ(m.surface, 3);
             EXPECT_TRUE(m.preset.empty());
         }},
        {"preset surface with a text",
         LayerKind::Solid,
         {property("material.surface", std::int64_t{2}), property("material.preset", std::string("gold.oxmat"))},
         [](const SceneMaterial& m) { EXPECT_EQ(m.preset, "gold.oxmat"); }},
        {"preset text on the colour surface is not read",
         LayerKind::Solid,
         {property("material.preset", std::string("gold.oxmat"))},
         [](const SceneMaterial& m) { EXPECT_TRUE(m.preset.empty()); }},
        {"gradient colour mode",
         LayerKind::Solid,
         {property("material.colorMode", std::int64_t{1}),
          property("material.gradient", std::string("0 1 0 0 1;1 0 0 1 1"))},
         [](const SceneMaterial& m) { EXPECT_EQ(m.gradient.size(), 2u); }},
        {"gradient text in plain colour mode",
         LayerKind::Solid,
         {property("material.colorMode", std::int64_t{0}),
          property("material.gradient", std::string("0 1 0 0 1;1 0 0 1 1"))},
         [](const SceneMaterial& m) { EXPECT_TRUE(m.gradient.empty()); }},
        {"a model's surface is its own",
         LayerKind::Model,
         {property("material.surface", std::int64_t{2})},
         [](const SceneMaterial& m) { EXPECT_EQ(m.surface, 0); }},
        {"texture numbers of another type are not read",
         LayerKind::Solid,
         {property("material.surface", std::int64_t{1}), property("material.layerSize", true),
          property("material.layerRotation", std::int64_t{4}), property("material.layerPosition", Vec2{3, 4})},
         [](const SceneMaterial& m) {
             // The flag and the integer both leave the defaults of 100 and 0 in place: even an
             // integer is not taken for a fractional number here. The position has the right type
             // and is read.
             EXPECT_EQ(m.surface, 2);
             EXPECT_DOUBLE_EQ(m.textureSize, 100);
             EXPECT_DOUBLE_EQ(m.textureRotation, 0);
             EXPECT_EQ(m.texturePosition, (Vec2{3, 4}));
         }},
        {"texture size has a floor",
         LayerKind::Solid,
         {property("material.surface", std::int64_t{1}), property("material.layerSize", 0.0),
          property("material.layerRotation", 45.0)},
         [](const SceneMaterial& m) {
             // A stored 0.0 has the right type, so it is read and then raised to the floor,
             // instead of falling back to 100.
             EXPECT_DOUBLE_EQ(m.textureSize, 0.1);
             EXPECT_DOUBLE_EQ(m.textureRotation, 45);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer = sceneMaterialsLayerOf(2, c.kind);
        layer.material = c.material;
        // The evaluated layer is a temporary that lives until the end of this statement, so the
        // check may use the reference but must not keep it.
        c.check(sceneMaterialsEvaluateOne(layer).material);
    }
}

// A 2D layer skips the whole 3D part: material, depth and the three effects. The effects are not
// left in the list of ordinary effects either, where later drawing would find them.
TEST(SceneMaterials, TwoDLayersKeepTheDefaultMaterial) {
    Layer layer = sceneMaterialsLayerOf(2, LayerKind::Rectangle, false);
    layer.material = {property("material.roughness", 0.9), property("material.color", Color{1, 0, 0, 1})};
    layer.contents.push_back(property("geometry.depth", 50.0));
    layer.effects = {effect(10, "oxle.ballScatter"), effect(11, "oxle.bender3d"), effect(12, "oxle.emission3d")};
    // Uses the ray tracer, so the engine is not the reason why nothing is taken.
    const SceneLayer s = sceneMaterialsEvaluateOne(layer, 1);
    EXPECT_DOUBLE_EQ(s.material->roughness, 0.4);
    // An untouched material has surface 0, while an evaluated 3D solid without settings has 1, so
    // this tells the two apart.
    EXPECT_EQ(s.material->surface, 0);
    EXPECT_FALSE(s.material->emission);
    EXPECT_DOUBLE_EQ(s.extrudeDepth, 0);
    EXPECT_FALSE(s.ballScatter.has_value());
    EXPECT_TRUE(s.deforms.empty());
    EXPECT_TRUE(s.effects.empty());
}

// A texture has to be another layer of the composition, and of a kind that has a picture. Its own
// id would make the layer contain itself, so it gives null just like a missing one.
TEST(SceneMaterials, TextureLayers) {
    Layer texture = sceneMaterialsLayerOf(3, LayerKind::Solid, false);
    Layer nullLayer = sceneMaterialsLayerOf(4, LayerKind::Null, false);
    struct Case {
        const char* label;
        // Held as a general Value so that the last case can store 3.0, which equals the id of the
        // solid but is not a menu integer.
        Value pick;
        bool found;
    };
    const std::vector<Case> cases = {
        {"a solid", std::int64_t{3}, true},
        {"itself", std::int64_t{2}, false},
        {"a null cannot texture", std::int64_t{4}, false},
        {"missing", std::int64_t{77}, false},
        {"not a menu value", 3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer = sceneMaterialsLayerOf(2, LayerKind::Solid);
        // Stored surface 1 selects the layer texture; the picked layer matters only together with
        // it.
        layer.material = {property("material.surface", std::int64_t{1}), property("material.layer", c.pick)};
        const SceneLayer s =
            evaluateLayer(sceneMaterialsProjectWith({layer, texture, nullLayer}), layer.id, Time{kSecond});
        EXPECT_EQ(s.material->textureLayer != nullptr, c.found);
        if (c.found) { EXPECT_EQ(s.material->textureLayer->kind, SceneKind::solid); }
    }
}

// The edge material starts as a copy of the main one, and the properties named by edgeRef then
// replace single values. It exists only with both the separateEdge flag and a depth.
TEST(SceneMaterials, EdgeMaterialAndExtrusion) {
    Layer layer = sceneMaterialsLayerOf(2, LayerKind::Rectangle);
    layer.contents.push_back(property("geometry.depth", 40.0));
    // The three bevel values lie outside their ranges on purpose: 30 segments become 24, a width
    // of -3 becomes 0 and profile 5 becomes 2.
    layer.contents.push_back(property("geometry.bevelSegments", 30.0));
    layer.contents.push_back(property("geometry.bevelWidth", -3.0));
    layer.contents.push_back(property("geometry.bevelProfile", std::int64_t{5}));
    layer.material = {property("material.lit", false),
                      property("material.separateEdge", true),
                      property(edgeRef("roughness"), 0.8),
                      property(edgeRef("surface"), std::int64_t{2}),
                      property(edgeRef("preset"), std::string("rust.oxmat")),
                      property(edgeRef("color"), Color{0, 1, 0, 1}),
                      property(edgeRef("emission"), true),
                      property(edgeRef("emission.shadowSoftness"), -1.0)};
    const SceneLayer s = sceneMaterialsEvaluateOne(layer);
    EXPECT_DOUBLE_EQ(s.extrudeDepth, 40);
    EXPECT_DOUBLE_EQ(s.bevelWidth, 0);
    EXPECT_EQ(s.bevelSegments, 24);
    EXPECT_EQ(s.bevelProfile, 2);
    ASSERT_TRUE(s.hasEdgeMaterial);
    const SceneMaterial& e = s.edgeMaterial;
    EXPECT_FALSE(e.lit);  // copied from the main material
    EXPECT_DOUBLE_EQ(e.roughness, 0.8);
    // The edge uses the same shift of the surface menu as the main material, so the stored 2 gives
    // 3.
    EXPECT_EQ(e.surface, 3);
    EXPECT_EQ(e.preset, "rust.oxmat");
    EXPECT_EQ(e.color, (Color{0, 1, 0, 1}));
    EXPECT_TRUE(e.emission);
    EXPECT_DOUBLE_EQ(e.shadowSoftness, 0);
    // Overriding the edge must not write back into the main material, whose surface stays the
    // plain colour.
    EXPECT_EQ(s.material->surface, 1);

    // Without depth there is no edge, and a fractional segment count is cut.
    layer.contents = {property("shape.size", Vec2{100, 100}), property("geometry.bevelSegments", 3.7)};
    const SceneLayer flat = sceneMaterialsEvaluateOne(layer);
    // The separateEdge flag is still set in layer.material, so the missing depth alone removes the
    // edge.
    EXPECT_FALSE(flat.hasEdgeMaterial);
    EXPECT_EQ(flat.bevelSegments, 3);

    // A kind that cannot extrude reads the extrusion only when it has a depth.
    Layer solidLayer = sceneMaterialsLayerOf(3, LayerKind::Solid);
    solidLayer.contents.push_back(property("geometry.bevelSegments", 3.0));
    // The stored 3 is passed over and the default of 8 stays, because this solid has no depth yet;
    // the rectangle above read its segments without one.
    EXPECT_EQ(sceneMaterialsEvaluateOne(solidLayer).bevelSegments, 8);
    solidLayer.contents.push_back(property("geometry.depth", 10.0));
    EXPECT_EQ(sceneMaterialsEvaluateOne(solidLayer).bevelSegments, 3);
}

// Model slots treat a missing setting differently from one of another type. A missing number
// counts as 0 and is then raised to its floor; a number stored with another type takes the regular
// default. A slot's base is used without the shift by one that the main surface gets.
TEST(SceneMaterials, ModelSlotCases) {
    using Check = std::function<void(const SceneMaterial&)>;
    struct Case {
        const char* label;
        // Names without the slot prefix; the loop adds it through materialSlotRef. At least one
        // entry is needed, since the slots are counted from these names.
        std::vector<std::pair<std::string, Value>> settings;  // slot 0
        Check check;
    };
    const std::vector<Case> cases = {
        {"missing settings",
         {{"base", std::int64_t{1}}},
         [](const SceneMaterial& m) {
             EXPECT_EQ(m.surface, 1);
             EXPECT_DOUBLE_EQ(m.roughness, 0);
             EXPECT_DOUBLE_EQ(m.metallic, 0);
             // Missing means 0, and the floor makes it 0.01. The same path gives 2 for the bloom
             // radius and 0.1 for the texture size.
             EXPECT_DOUBLE_EQ(m.presetTiling, 0.01);
             EXPECT_DOUBLE_EQ(m.emissionStrength, 0);
             EXPECT_DOUBLE_EQ(m.bloomRadius, 2);
             EXPECT_DOUBLE_EQ(m.shadowStrength, 0);
             EXPECT_DOUBLE_EQ(m.textureSize, 0.1);
             // An exception to the zero rule: a missing castShadows counts as true.
             EXPECT_TRUE(m.castShadows);
             EXPECT_FALSE(m.emission);
         }},
        {"settings of another type",
         {{"base", 2.0},
          {"roughness", true},
          {"presetTiling", std::string("x")},
          {"bloom.radius", true},
          {"emission.shadowStrength", Vec2{}},
          {"layerSize", true},
          {"emission", 1.0}},
         [](const SceneMaterial& m) {
             // The base is stored as 2.0 and not as an integer, so it does not select the layer
             // surface and ends at 0.
             EXPECT_EQ(m.surface, 0);
             EXPECT_DOUBLE_EQ(m.roughness, 0.5);
             // Here the property exists but holds text, so the result is the default of 1 and not
             // the floor of 0.01 from the case before.
             EXPECT_DOUBLE_EQ(m.presetTiling, 1);
             EXPECT_DOUBLE_EQ(m.bloomRadius, 64);
             EXPECT_DOUBLE_EQ(m.shadowStrength, 0.6);
             EXPECT_DOUBLE_EQ(m.textureSize, 100);
             EXPECT_FALSE(m.emission);
         }},
        {"values and ranges",
         {{"base", std::int64_t{9}},
          {"preset", std::string("wood.oxmat")},
          {"roughness", 1.5},
          {"emission.shadowSoftness", 20.0},
          {"color", Color{0, 0, 1, 1}},
          {"emission", true}},
         [](const SceneMaterial& m) {
             // Base 9 is cut to 3, the highest surface. That is the preset surface, which is why
             // the preset text is read as well.
             EXPECT_EQ(m.surface, 3);
             EXPECT_EQ(m.preset, "wood.oxmat");
             EXPECT_DOUBLE_EQ(m.roughness, 1);
             EXPECT_DOUBLE_EQ(m.shadowSoftness, 8);
             EXPECT_EQ(m.color, (Color{0, 0, 1, 1}));
             EXPECT_TRUE(m.emission);
         }},
        {"preset only on the preset surface",
         {{"base", std::int64_t{1}}, {"preset", std::string("wood.oxmat")}},
         [](const SceneMaterial& m) { EXPECT_TRUE(m.preset.empty()); }},
        {"a texture layer on the layer surface",
         {{"base", std::int64_t{2}}, {"layer", std::int64_t{3}}},
         [](const SceneMaterial& m) {
             // Inside a lambda a failed ASSERT leaves only the lambda. That is enough to keep the
             // next line from using a null pointer, and the loop goes on with the next case.
             ASSERT_NE(m.textureLayer, nullptr);
             EXPECT_EQ(m.textureLayer->id, ObjectId{3});
         }},
        {"no texture layer on another surface",
         {{"base", std::int64_t{1}}, {"layer", std::int64_t{3}}},
         [](const SceneMaterial& m) { EXPECT_EQ(m.textureLayer, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer model = sceneMaterialsLayerOf(2, LayerKind::Model);
        // The flag is set on the main material only, and no slot setting repeats it, so the slot
        // can have it only from there.
        model.material = {property("material.lit", false)};
        for (const auto& [name, value] : c.settings)
            model.material.push_back(property(materialSlotRef(0, name), value));
        const SceneLayer s =
            evaluateLayer(sceneMaterialsProjectWith({model, sceneMaterialsLayerOf(3, LayerKind::Solid, false)}),
                          model.id, Time{kSecond});
        // Stops the test before slot 0 is read from an empty list.
        ASSERT_EQ(s.slotMaterials.size(), 1u);
        EXPECT_FALSE(s.slotMaterials[0].lit);
        c.check(s.slotMaterials[0]);
    }
}

// The number of slots is the highest slot number plus one, not the number of slots that have
// settings. Slot 2 alone therefore gives three slots, and the gaps are filled as if their settings
// were missing.
TEST(SceneMaterials, SlotsFollowTheHighestSlotNumberUpToTheLimit) {
    Layer model = sceneMaterialsLayerOf(2, LayerKind::Model);
    model.material = {property(materialSlotRef(2, "roughness"), 0.3)};
    const SceneLayer s = sceneMaterialsEvaluateOne(model);
    ASSERT_EQ(s.slotMaterials.size(), 3u);
    // Slot 0 has no settings, so its roughness is 0, as in the missing settings case above.
    EXPECT_DOUBLE_EQ(s.slotMaterials[0].roughness, 0);
    EXPECT_DOUBLE_EQ(s.slotMaterials[2].roughness, 0.3);

    // The slot number comes from a property name, so the list has to be capped before it is sized;
    // otherwise this one name would ask for two billion materials.
    model.material = {property(materialSlotRef(2000000000, "roughness"), 0.3)};
    EXPECT_EQ(sceneMaterialsEvaluateOne(model).slotMaterials.size(), static_cast<std::size_t>(kMaxMaterialSlots));

    Layer solidLayer = sceneMaterialsLayerOf(3, LayerKind::Solid);
    // The same kind of name on a solid is ignored, since only the model has slots here.
    solidLayer.material = {property(materialSlotRef(0, "roughness"), 0.3)};
    EXPECT_TRUE(sceneMaterialsEvaluateOne(solidLayer).slotMaterials.empty());
}

// Glass is taken only with engine 1, and a glow effect removes it whatever the order of the two in
// the list. The glow itself also works in the rasterizer.
TEST(SceneMaterials, GlassNeedsTheRayTracerAndGlowHidesIt) {
    const EffectInstance glass =
        effect(10, "oxle.glass3d", {property("glass3d.refraction", 2.0), property("glass3d.aberration", 50.0)});
    // Its refraction of 1.2 must not appear in the result; only the first glass effect counts.
    const EffectInstance secondGlass = effect(11, "oxle.glass3d", {property("glass3d.refraction", 1.2)});
    // Shadow strength and bloom radius are left out, so the checks below see their defaults, 0.6
    // and 64, next to the values set here.
    const EffectInstance glow =
        effect(12, "oxle.emission3d",
               {property("emission3d.intensity", 3.0), property("emission3d.castShadows", false),
                property("emission3d.shadowSoftness", 12.0)});
    struct Case {
        const char* label;
        std::vector<EffectInstance> effects;
        std::int64_t engine;
        bool glass;
        bool emission;
    };
    const std::vector<Case> cases = {
        {"glass in the ray tracer", {glass, secondGlass}, 1, true, false},
        {"glass in the rasterizer", {glass}, 0, false, false},
        {"glass in the flat renderer", {glass}, 2, false, false},
        {"glow hides glass", {glass, glow}, 1, false, true},
        {"glow before glass hides it too", {glow, glass}, 1, false, true},
        {"glow in the rasterizer", {glow}, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer model = sceneMaterialsLayerOf(2, LayerKind::Model);
        // One slot setting is needed for the model to have a slot that the effects can reach.
        model.material = {property(materialSlotRef(0, "base"), std::int64_t{1})};
        model.effects = c.effects;
        const SceneLayer s = sceneMaterialsEvaluateOne(model, c.engine);
        // The effects leave the ordinary list even where they have no result, as with glass in the
        // rasterizer.
        EXPECT_TRUE(s.effects.empty());
        ASSERT_EQ(s.slotMaterials.size(), 1u);
        // The effects apply to the whole layer, so the main, edge and slot materials must all
        // agree.
        for (const SceneMaterial* m : {&s.material.get(), &s.edgeMaterial.get(), &s.slotMaterials[0]}) {
            EXPECT_EQ(m->glass, c.glass);
            EXPECT_EQ(m->emission, c.emission);
            if (c.glass) {
                EXPECT_DOUBLE_EQ(m->refraction, 2.0);  // the first glass effect only
                // Stored in percent: 50 becomes 0.5.
                EXPECT_DOUBLE_EQ(m->aberration, 0.5);
            } else {
                // Glass that is hidden or not supported leaves nothing behind, so the refraction
                // stays at its default of 1.5 and not at the 2.0 of the effect.
                EXPECT_DOUBLE_EQ(m->refraction, 1.5);
            }
            if (c.emission) {
                EXPECT_DOUBLE_EQ(m->emissionStrength, 3);
                EXPECT_FALSE(m->castShadows);
                // The stored 12 is cut to the upper bound of 8, the same as for a model slot.
                EXPECT_DOUBLE_EQ(m->shadowSoftness, 8);
                EXPECT_DOUBLE_EQ(m->shadowStrength, 0.6);
                EXPECT_DOUBLE_EQ(m->bloomRadius, 64);
            }
        }
    }

    // Particle systems take neither.
    Layer particles = sceneMaterialsLayerOf(3, LayerKind::Particles);
    // The ray tracer is used below, where the glass would count on a model, so only the layer kind
    // can be the reason that it does not.
    particles.effects = {glass, glow};
    const SceneLayer p = sceneMaterialsEvaluateOne(particles, 1);
    EXPECT_FALSE(p.material->glass);
    EXPECT_FALSE(p.material->emission);
}

TEST(SceneMaterials, DeformationsOf3DEffects) {
    struct Case {
        const char* label;
        EffectInstance instance;
        bool added;
        // Not looked at when added is false, which is why those rows leave it empty.
        SceneDeform expected;
    };
    // The default arguments are the values that a deformation keeps when its effect does not set
    // them, so a row names only what differs.
    auto deform = [](std::int32_t kind, double amount, double size = 1, double phase = 0, double smoothness = 0.2) {
        SceneDeform d;
        d.kind = kind;
        d.amount = amount;
        d.size = size;
        d.phase = phase;
        d.smoothness = smoothness;
        return d;
    };
    const std::vector<Case> cases = {
        {"bender below the threshold", effect(10, "oxle.bender3d", {property("bender3d.amount", 0.005)}), false, {}},
        {"negative bender", effect(10, "oxle.bender3d", {property("bender3d.amount", -30.0)}), true, deform(0, -30)},
        {"twist", effect(10, "oxle.bender3d", {property("bender3d.mode", std::int64_t{1})}), true, deform(1, 90)},
        {"sphere defaults", effect(10, "oxle.sphere"), true, deform(3, 100)},
        {"front sphere clamped",
         effect(10, "oxle.sphere", {property("sphere.projection", std::int64_t{1}), property("sphere.amount", 250.0)}),
         true, deform(4, 100)},
        {"displacement two seconds after the start",
         effect(10, "oxle.displace3d",
                {property("displace3d.speed", 2.0), property("displace3d.evolution", 1.0),
                 property("displace3d.size", 0.0), property("displace3d.smoothness", 3.0)}),
         true, deform(2, 54, 0.02, 5, 1)},
        {"a flag is not a number", effect(10, "oxle.bender3d", {property("bender3d.amount", true)}), true,
         deform(0, 90)},
        {"the first numeric property of the name",
         effect(10, "oxle.bender3d",
                {property("bender3d.amount", std::string("x")), property("bender3d.amount", 12.0)}),
         true, deform(0, 12)},
        {"motion displacement adds nothing", effect(10, "oxle.motionDisplace3d"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer = sceneMaterialsLayerOf(2, LayerKind::Solid);
        // Starts the layer one second before zero, so the evaluation at 1 s is 2 s into it. The
        // displacement phase is then evolution plus speed times that time: 1 + 2 * 2 = 5. Using
        // the composition time would give 3.
        layer.start = Time{-1 * kSecond};
        layer.effects = {c.instance};
        const SceneLayer s = evaluateLayer(sceneMaterialsProjectWith({layer}), layer.id, Time{kSecond});
        // Checks the count before the first element is read; for rows that add nothing, the check
        // of the count is the whole test.
        ASSERT_EQ(s.deforms.size(), c.added ? 1u : 0u);
        if (!c.added) continue;
        const SceneDeform& d = s.deforms[0];
        EXPECT_EQ(d.kind, c.expected.kind);
        EXPECT_NEAR(d.amount, c.expected.amount, 1e-12);
        EXPECT_NEAR(d.size, c.expected.size, 1e-12);
        EXPECT_NEAR(d.phase, c.expected.phase, 1e-12);
        EXPECT_NEAR(d.smoothness, c.expected.smoothness, 1e-12);
    }
}

// Two effects of the same kind are given, and only the first is read; the 20 of the second must
// not appear. Several values lie outside their ranges to show where each one is held.
TEST(SceneMaterials, BallScatterTakesTheFirstEffect) {
    Layer layer = sceneMaterialsLayerOf(2, LayerKind::Solid);
    layer.effects = {
        effect(10, "oxle.ballScatter",
               {property("ballScatter.grid", 500.0), property("ballScatter.vanish", 150.0),
                property("ballScatter.mode", std::int64_t{1}), property("ballScatter.priority", 2.9),
                property("ballScatter.y", false), property("ballScatter.offset", -4.0),
                property("ballScatter.scatter", -1.0), property("ballScatter.seed", 7.0),
                property("ballScatter.axis", 1e30)}),
        effect(11, "oxle.ballScatter", {property("ballScatter.grid", 20.0)}),
    };
    const SceneLayer s = sceneMaterialsEvaluateOne(layer);
    ASSERT_TRUE(s.ballScatter.has_value());
    const BallScatter& b = *s.ballScatter;
    // The stored 500 is cut to 200, and neither it nor the 20 of the second effect remains.
    EXPECT_DOUBLE_EQ(b.grid, 200);
    EXPECT_DOUBLE_EQ(b.vanish, 1);
    EXPECT_EQ(b.mode, 1);
    // The fraction is cut off, so 2.9 gives 2 and not 3.
    EXPECT_EQ(b.priority, 2);
    // No property sets x, so it keeps its default of true, while y is switched off by a stored
    // flag.
    EXPECT_TRUE(b.x);
    EXPECT_FALSE(b.y);
    // The offset may be negative, with -1 as its lower bound, whereas the scatter below ends at 0.
    EXPECT_DOUBLE_EQ(b.offset, -1);
    EXPECT_DOUBLE_EQ(b.scatter, 0);
    EXPECT_DOUBLE_EQ(b.seed, 7);
    EXPECT_DOUBLE_EQ(b.size, 1);
    // The number has to be limited before the conversion, because converting a double that does
    // not fit into an integer is undefined in C++.
    EXPECT_EQ(b.axis, 2147483647);  // kept inside the integer's range
    // The second effect is removed as well, although nothing was read from it.
    EXPECT_TRUE(s.effects.empty());

    // Only the kind changes and the effects stay the same, so the missing result comes from the
    // layer being a particle system.
    layer.kind = LayerKind::Particles;
    EXPECT_FALSE(sceneMaterialsEvaluateOne(layer).ballScatter.has_value());
}

}  // namespace
}  // namespace oxle::core
