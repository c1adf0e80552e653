/*
 * Checks which properties matter for a layer as it is set up, why some are unavailable, which ones
 * a renderer hides and under which heading they appear. Layers come from a chained builder that
 * adds just the records a rule reads, so a row also shows what happens when a record is missing.
 * Most tests are tables: a row pairs a setup and a property name with the expected answer. Comps
 * differ in their renderer engine, and a null comp stands for an unknown renderer.
 */
#include "core/eval/property_applies.h"

#include "core/eval/renderer_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using I = std::int64_t;

// A layer of a kind with the given contents and material properties.
struct LayerBuilder {
    // Starts with nothing but its kind. Records that a test does not add are really absent, which
    // is how the rows described as "by default" test the fallback values.
    Layer layer;

    explicit LayerBuilder(LayerKind kind) { layer.kind = kind; }
    LayerBuilder& contents(std::string match, Value v) {
        // The label stays empty because the rules under test look records up by match name.
        layer.contents.push_back(makeProperty(std::move(match), "", std::move(v)));
        return *this;
    }
    LayerBuilder& material(std::string match, Value v) {
        layer.material.push_back(makeProperty(std::move(match), "", std::move(v)));
        return *this;
    }
    LayerBuilder& threeD() {
        layer.threeD = true;
        return *this;
    }
    LayerBuilder& physics() {
        layer.physics = true;
        return *this;
    }
    LayerBuilder& effect(std::string id) {
        EffectInstance instance;
        instance.effect = std::move(id);
        layer.effects.push_back(instance);
        return *this;
    }
    // For fields that have no method of their own here, such as the adjustment flag or the joint a
    // line belongs to.
    LayerBuilder& change(const std::function<void(Layer&)>& fn) {
        fn(layer);
        return *this;
    }
    // Lets a chain end directly in a Layer variable or a table row. The methods return references
    // to a temporary builder, so the layer has to be copied out before the full expression ends;
    // this conversion does that.
    operator Layer() const { return layer; }
};

LayerBuilder make(LayerKind kind) { return LayerBuilder(kind); }

// The number is the position in the engine menu: 0 for the rasterizer, 1 for the raytracer, 2 for
// the flat 2.5D renderer. The lookup needs the default settings in place first, since it changes
// an existing record.
CompData compWithEngine(I engine) {
    CompData comp;
    comp.renderer = defaultRendererSettings();
    comp.rendererProperty("renderer.engine")->value = engine;
    return comp;
}

// A property applies when the layer's other settings give it something to do. The setups above the
// table are shared by several rows, so changing one of them can affect rows far apart.
TEST(PropertyApplies, RulesPerSetup) {
    struct Case {
        const char* label;
        Layer layer;
        const char* match;
        bool applies;
    };
    // No type record: the rows expect it to act as a point light, with a range but no cone.
    const Layer light = make(LayerKind::Light);
    const Layer environment = make(LayerKind::Light).contents("light.type", I{3});
    const Layer spot = make(LayerKind::Light).contents("light.type", I{1});
    const Layer directional = make(LayerKind::Light).contents("light.type", I{0});
    // The shape menu has seven names, numbered 0 to 6, so 7 is one past its end. Radius and
    // segments still apply to it, while height, width and tube do not.
    const Layer beyondList = make(LayerKind::Primitive).contents("geometry.shape", I{7});
    const Layer torus = make(LayerKind::Primitive).contents("geometry.shape", I{4});
    // Without a shape record a primitive counts as a cube, so the box depth applies and the radius
    // does not.
    const Layer cube = make(LayerKind::Primitive);
    const Layer compLayer = make(LayerKind::Comp).material("material.surface", I{1});
    const Layer rectangle = make(LayerKind::Rectangle).material("material.surface", I{1});
    // Preset mode with no preset chosen. Roughness still applies because no preset replaces it;
    // with "Steel" in the next setup it does not. The tiling setting applies already in this
    // state.
    const Layer emptyPreset =
        make(LayerKind::Rectangle).material("material.surface", I{2}).material("material.preset", std::string());
    const Layer preset =
        make(LayerKind::Rectangle).material("material.surface", I{2}).material("material.preset", std::string("Steel"));
    const Layer original = make(LayerKind::Comp).material("material.original", true);
    // Slot menus begin with "Original", so their numbers are one higher than those of
    // "material.surface": Preset is 3 here and 2 there, and Color is 1 here and 0 there.
    const Layer slotPreset = make(LayerKind::Model).material("material.slot.0.base", I{3});
    const Layer slotColor =
        make(LayerKind::Model).material("material.slot.0.base", I{1}).material("material.slot.0.emission", true);
    // Body type 1 is the static body of the rows: density and spin belong to moving bodies, but
    // friction still applies to it.
    const Layer bodyStatic = make(LayerKind::Rectangle).physics().contents("physics.bodyType", I{1});
    // The end is attached to a layer (2), so its layer picker applies. The start has no record,
    // and its picker does not apply.
    const Layer rope =
        make(LayerKind::Shape).physics().contents("physics.rope", true).contents("physics.ropeEnd", I{2});
    // A layer id other than none: the particles are drawn from that layer, so their own colour has
    // no use.
    const Layer particles = make(LayerKind::Particles).contents("particles.layer", I{5});
    const Layer glowing = make(LayerKind::Particles).contents("particles.glow", true);
    const Layer svg = make(LayerKind::Footage).contents("svg.originalColor", true).contents("geometry.depth", 0.0);
    const Layer svgRecolour = make(LayerKind::Footage).contents("svg.originalColor", false);
    const Layer polyline = make(LayerKind::Polyline3d).material("material.colorMode", I{1});
    // Depth is 20 but the layer is not marked 3D. The edge rows therefore show that the edge rules
    // go by the depth value, while "geometry.depth" itself asks for a 3D rectangle.
    const Layer extruded = make(LayerKind::Rectangle)
                               .contents("geometry.depth", 20.0)
                               .material("material.separateEdge", true)
                               .material("material.edge.surface", I{0});
    const Layer glow = make(LayerKind::Rectangle).threeD().effect("oxle.emission3d");

    // Rows for one rule stand together and mostly come in pairs, one setup where the property
    // applies and one where it does not. The last row covers names without a rule: they apply, so
    // a new property shows up until a rule says otherwise.
    const Case cases[] = {
        {"point light by default: range", light, "light.range", true},
        {"point light by default: cone", light, "light.coneAngle", false},
        {"environment: colour", environment, "light.color", false},
        {"environment: range", environment, "light.range", false},
        {"environment: hdri", environment, "light.hdri", true},
        {"environment: rotation", environment, "light.envRotation", true},
        {"environment: background", environment, "light.showBackground", true},
        {"environment: type", environment, "light.type", true},
        {"environment: intensity", environment, "light.intensity", true},
        {"point light: hdri", light, "light.hdri", false},
        {"spot: cone softness", spot, "light.coneSoftness", true},
        {"directional: range", directional, "light.range", false},
        {"shape 7: radius", beyondList, "geometry.radius", true},
        {"shape 7: segments", beyondList, "geometry.segments", true},
        {"shape 7: height", beyondList, "geometry.height", false},
        {"shape 7: width", beyondList, "geometry.width", false},
        {"shape 7: tube", beyondList, "geometry.tubeRadius", false},
        {"torus: tube", torus, "geometry.tubeRadius", true},
        {"cube by default: box depth", cube, "geometry.boxDepth", true},
        {"cube by default: radius", cube, "geometry.radius", false},
        {"primitive 2D: other geometry", cube, "geometry.bevelWidth", true},
        {"comp without depth: texture layer", compLayer, "material.layer", false},
        {"comp without depth: surface", compLayer, "material.surface", false},
        {"rectangle: surface", rectangle, "material.surface", true},
        {"rectangle: texture layer", rectangle, "material.layerSize", true},
        {"rectangle: preset picker in layer mode", rectangle, "material.preset", false},
        {"empty preset: roughness", emptyPreset, "material.roughness", true},
        {"preset: roughness", preset, "material.roughness", false},
        {"preset: tiling", emptyPreset, "material.presetTiling", true},
        {"original colours: roughness", original, "material.roughness", false},
        {"preset: original switch", preset, "material.original", false},
        {"slot preset: tiling", slotPreset, "material.slot.0.presetTiling", true},
        {"slot preset: colour", slotPreset, "material.slot.0.color", false},
        {"slot: name never", slotPreset, "material.slot.0.name", false},
        {"slot without base: base", make(LayerKind::Model), "material.slot.2.base", true},
        {"slot without base: colour", make(LayerKind::Model), "material.slot.2.color", false},
        {"slot colour: colour", slotColor, "material.slot.0.color", true},
        {"slot colour: layer", slotColor, "material.slot.0.layerSize", false},
        {"slot colour: preset", slotColor, "material.slot.0.preset", false},
        {"slot colour: roughness", slotColor, "material.slot.0.roughness", true},
        {"slot emission on: strength", slotColor, "material.slot.0.emissionStrength", true},
        {"slot emission off: bloom", slotPreset, "material.slot.0.bloom.size", false},
        {"physics off", make(LayerKind::Rectangle), "physics.density", false},
        {"static body: density", bodyStatic, "physics.density", false},
        {"static body: friction", bodyStatic, "physics.friction", true},
        {"dynamic body: spin", make(LayerKind::Text).physics(), "physics.spin", true},
        {"rope switch on a text", make(LayerKind::Text).physics(), "physics.rope", false},
        {"letters on a text", make(LayerKind::Text).physics(), "physics.letters", true},
        {"rope: link", rope, "physics.ropeLink", true},
        {"rope: spin", rope, "physics.spin", false},
        {"rope: end layer", rope, "physics.ropeEndLayer", true},
        {"rope: start layer", rope, "physics.ropeStartLayer", false},
        {"rope: density", rope, "physics.density", true},
        {"not a rope: link", make(LayerKind::Shape).physics(), "physics.ropeLink", false},
        {"2D extrusion", make(LayerKind::Rectangle), "geometry.depth", false},
        {"3D extrusion", make(LayerKind::Rectangle).threeD(), "geometry.depth", true},
        {"particles from a layer: colour", particles, "particles.color", false},
        {"particles: own colour", make(LayerKind::Particles), "particles.color", true},
        {"particles: gradient in solid mode", make(LayerKind::Particles), "particles.color.gradient", false},
        {"particles without glow", make(LayerKind::Particles), "particles.glowSize", false},
        {"particles glowing", glowing, "particles.glowIntensity", true},
        {"adjustment solid colour", make(LayerKind::Solid).change([](Layer& l) { l.adjustment = true; }), "solid.color",
         false},
        {"depth blur off", make(LayerKind::Camera), "camera.dof.focus", false},
        {"depth blur on", make(LayerKind::Camera).contents("camera.dof.enable", true), "camera.dof.focus", true},
        {"depth blur switch", make(LayerKind::Camera), "camera.dof.enable", true},
        {"solid line: dashes", make(LayerKind::Shape), "shape.dashLength", false},
        {"dashed line: gaps", make(LayerKind::Shape).contents("shape.lineStyle", I{1}), "shape.gapLength", true},
        {"dotted line: cap", make(LayerKind::Shape).contents("shape.lineStyle", I{2}), "shape.lineCap", false},
        {"shape stroke gradient", make(LayerKind::Shape).contents("shape.strokeColorMode", I{1}),
         "shape.strokeGradient", true},
        {"shape stroke colour in gradient mode", make(LayerKind::Shape).contents("shape.strokeColorMode", I{1}),
         "shape.strokeColor", false},
        {"rectangle stroke gradient", make(LayerKind::Rectangle), "shape.strokeGradient", true},
        {"svg original colours: fill", svg, "shape.fillColor", false},
        {"svg recoloured: fill", svgRecolour, "shape.fillColor", true},
        {"svg: surface", svg, "material.surface", true},
        {"polyline gradient mode: gradient", polyline, "material.gradient", true},
        {"polyline gradient mode: colour", polyline, "material.color", false},
        {"colour in layer mode", rectangle, "material.color", false},
        {"edge without extrusion", make(LayerKind::Rectangle), "material.edge.color", false},
        {"edge colour", extruded, "material.edge.color", true},
        {"edge layer in colour mode", extruded, "material.edge.layer", false},
        {"edge roughness", extruded, "material.edge.roughness", true},
        {"separate edge switch extruded", extruded, "material.separateEdge", true},
        {"separate edge switch flat", make(LayerKind::Rectangle), "material.separateEdge", false},
        {"emissive: strength", glow, "material.emissionStrength", true},
        {"not emissive: shadows", make(LayerKind::Rectangle).threeD(), "material.emission.castShadows", false},
        {"anything else", make(LayerKind::Null), "transform.position", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The probe holds 0.0 in every row, so different answers must come from the layer and the
        // match name.
        EXPECT_EQ(propertyApplies(c.layer, makeProperty(c.match, "", 0.0), Time{}), c.applies);
    }
}

// The rules read a menu at the given time, not its resting value. The light type is keyed with
// hold interpolation: directional (0) from the start, spot (1) from one second on. The cone angle
// follows it, false at 0 and true at one second.
TEST(PropertyApplies, ReadsMenusAtTheTimeAsked) {
    Layer light = make(LayerKind::Light).contents("light.type", I{0});
    light.contents[0].keys = {Keyframe{Time{0}, Value{I{0}}, Interpolation::Hold},
                              Keyframe{Time{kTicksPerSecond}, Value{I{1}}, Interpolation::Hold}};
    const Property cone = makeProperty("light.coneAngle", "", 0.0);
    EXPECT_FALSE(propertyApplies(light, cone, Time{0}));
    EXPECT_TRUE(propertyApplies(light, cone, Time{kTicksPerSecond}));
}

// There are three kinds of answer: null when the property is available, an empty string when it is
// unavailable without an explanation, and a text to show to the user. Callers have to test for
// null, since an empty string still means unavailable.
TEST(PropertyUnavailable, ReasonsPerSetup) {
    struct Case {
        const char* label;
        Layer layer;
        const char* id;
        // Null where no comp is given. Rules about the flat renderer then stay silent, but glass
        // metallic is still reported as unavailable, as it is with the raytracer.
        const CompData* comp;
        const char* reason;  // null: available
    };
    const CompData rasterizer = compWithEngine(0);
    const CompData raytracer = compWithEngine(1);
    const CompData flat = compWithEngine(2);
    constexpr const char* kDrawn = "Drawn by a physics joint (its Line): change it there.";
    // A layer with lineOf set is drawn by a joint. Its path, position and fill are refused with a
    // text, while opacity and stroke width remain available.
    const Layer line = make(LayerKind::Shape).change([](Layer& l) { l.lineOf = ObjectId{7}; });
    // The same line that is also a rope. Here velocity is refused too, whereas on the plain line
    // above, without physics, the answer for velocity is null.
    const Layer ropeLine = make(LayerKind::Shape).physics().contents("physics.rope", true).change([](Layer& l) {
        l.lineOf = ObjectId{7};
    });
    const Layer svg = make(LayerKind::Footage).contents("svg.originalColor", true);
    const Layer threeD = make(LayerKind::Rectangle).threeD();
    // Emission takes over more than glass does: it makes the preset, the lit switch and slot
    // roughness unavailable. Glass leaves roughness and the edge preset alone and takes away
    // metallic, except when the comp uses the rasterizer.
    const Layer glow = make(LayerKind::Rectangle).threeD().effect("oxle.emission3d");
    const Layer glass = make(LayerKind::Rectangle).threeD().effect("oxle.glass3d");

    // The texts are compared word for word, so rewording a reason in the code means changing it
    // here. The flat renderer rows need a 3D layer: a 2D rectangle in the same comp gets null for
    // its depth.
    const Case cases[] = {
        {"line path", line, "shape.path", nullptr, kDrawn},
        {"line position", line, "transform.position", nullptr,
         "A joint's line lies where its joint is: only its Opacity counts."},
        {"line opacity", line, "transform.opacity", nullptr, nullptr},
        {"line fill", line, "shape.fill", nullptr, "A joint's line is a stroke: it has nothing to fill."},
        {"line fill colour", line, "shape.fillColor", nullptr, "A joint's line is a stroke: it has nothing to fill."},
        {"line stroke", line, "shape.strokeWidth", nullptr, nullptr},
        {"rope line velocity", ropeLine, "physics.velocity", nullptr, kDrawn},
        {"plain line velocity", line, "physics.velocity", nullptr, nullptr},
        {"svg original fill", svg, "shape.fillColor", nullptr, ""},
        {"flat extrusion", threeD, "geometry.depth", &flat,
         "Oxle's 2.5D draws layers flat. Switch the comp to Oxle's Rasterizer to extrude."},
        {"flat material", threeD, "material.roughness", &flat,
         "Oxle's 2.5D has no lights: layers show their own colours."},
        {"flat, 2D layer", make(LayerKind::Rectangle), "geometry.depth", &flat, nullptr},
        {"rasterizer extrusion", threeD, "geometry.depth", &rasterizer, nullptr},
        {"flat, transform", threeD, "transform.position", &flat, nullptr},
        {"emissive preset", glow, "material.preset", &rasterizer, ""},
        {"emissive lit", glow, "material.lit", nullptr, ""},
        {"glass metallic, raytracer", glass, "material.metallic", &raytracer, ""},
        {"glass metallic, rasterizer", glass, "material.metallic", &rasterizer, nullptr},
        {"glass metallic, no comp", glass, "material.metallic", nullptr, ""},
        {"glass roughness", glass, "material.roughness", &raytracer, nullptr},
        {"emissive slot roughness", glow, "material.slot.1.roughness", nullptr, ""},
        {"glass slot metallic", glass, "material.slot.1.metallic", nullptr, ""},
        {"glass slot roughness", glass, "material.slot.1.roughness", nullptr, nullptr},
        {"emissive edge preset", glow, "material.edge.preset", nullptr, ""},
        {"glass edge preset", glass, "material.edge.preset", nullptr, nullptr},
        {"glass edge metallic", glass, "material.edge.metallic", nullptr, ""},
        {"plain", threeD, "material.roughness", &rasterizer, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const char* reason = propertyUnavailable(c.layer, c.id, Time{}, c.comp);
        // Null and empty are kept apart here, because they are opposite answers.
        if (!c.reason) {
            EXPECT_EQ(reason, nullptr);
        } else {
            // Ends the whole test at the first missing reason, so later rows are not run in that
            // case.
            ASSERT_NE(reason, nullptr);
            EXPECT_STREQ(reason, c.reason);
        }
    }
}

// Two separate questions: what the flat renderer hides on a 3D layer, and what the raytracer
// hides. For both, a null comp hides nothing.
TEST(PropertyUnavailable, HiddenPerRenderer) {
    const Layer threeD = make(LayerKind::Rectangle).threeD();
    const CompData raytracer = compWithEngine(1);
    const CompData flat = compWithEngine(2);
    EXPECT_TRUE(hiddenInFlat(threeD, "geometry.depth", &flat, Time{}));
    EXPECT_TRUE(hiddenInFlat(threeD, "material.lit", &flat, Time{}));
    EXPECT_FALSE(hiddenInFlat(threeD, "transform.scale", &flat, Time{}));
    EXPECT_FALSE(hiddenInFlat(threeD, "geometry.depth", &raytracer, Time{}));
    EXPECT_FALSE(hiddenInFlat(threeD, "geometry.depth", nullptr, Time{}));
    // The same property and comp as in the first check, but on a 2D layer: it stays visible.
    EXPECT_FALSE(hiddenInFlat(make(LayerKind::Rectangle), "geometry.depth", &flat, Time{}));

    EXPECT_TRUE(hiddenForRenderer(threeD, "camera.dof.type", &raytracer, Time{}));
    EXPECT_FALSE(hiddenForRenderer(threeD, "camera.dof.type", &flat, Time{}));
    EXPECT_FALSE(hiddenForRenderer(threeD, "camera.dof.type", nullptr, Time{}));
    EXPECT_TRUE(hiddenForRenderer(threeD, "emission3d.castShadows", &raytracer, Time{}));
    // The slot number does not matter to the rule; the emission part is recognised inside a slot
    // name as well.
    EXPECT_TRUE(hiddenForRenderer(threeD, "material.slot.3.emission.castShadows", &raytracer, Time{}));
    // The dot belongs to the prefix. With it and nothing after it the name is hidden, without it
    // the name is not.
    EXPECT_TRUE(hiddenForRenderer(threeD, "material.emission.", &raytracer, Time{}));
    EXPECT_FALSE(hiddenForRenderer(threeD, "material.emission", &raytracer, Time{}));
    EXPECT_FALSE(hiddenForRenderer(threeD, "emission3d.castShadows", &flat, Time{}));
    EXPECT_FALSE(hiddenForRenderer(threeD, "emission3d.castShadows", nullptr, Time{}));
}

// Headings go by the start of the name, and the dot is part of it: "trim.start" has a heading,
// "trim" has none. "particles.color" is accepted bare or followed by a dot, but
// "particles.colorful" is not. "physics.world." is taken out of the physics group, while the
// shorter "physics.worl" still falls into it.
TEST(PropertyGroup, HeadingsById) {
    struct Case {
        const char* id;
        // Null when the property has no heading.
        const char* group;
    };
    const Case cases[] = {
        {"trim", nullptr},
        {"trim.start", "Trim Paths"},
        {"geometry.depth", "Geometry"},
        {"geometry.", "Geometry"},
        {"particles.color", "Color"},
        {"particles.color.mode", "Color"},
        {"particles.colorful", nullptr},
        {"physics.density", "Physics"},
        {"physics.worl", "Physics"},
        {"physics.", "Physics"},
        {"physics.world.gravity", nullptr},
        {"particles.space.mode", "Space"},
        {"particles.turbulence.", "Turbulence"},
        {"particles.turbulence", nullptr},
        {"camera.dof.focus", "Depth Blur"},
        {"light.shadowSoftness", "Shadows"},
        {"light.castShadows", "Shadows"},
        {"material.emission.", "Shadows"},
        {"material.emission", nullptr},
        {"transform.position", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const char* group = propertyGroup(c.id);
        if (!c.group) {
            EXPECT_EQ(group, nullptr);
        } else {
            // Guards the text comparison on the next line and ends the test if a heading is
            // missing.
            ASSERT_NE(group, nullptr);
            EXPECT_STREQ(group, c.group);
        }
    }
}

// Slot headings are built from the layer: the slot number plus one, then the slot's name. Slot 0
// named "Steel" gives "1. Steel". An empty name (slot 2) and a slot with no records (slot 5) both
// fall back to "Material".
TEST(PropertyGroup, LayerHeadingsNameMaterialSlots) {
    const Layer model = make(LayerKind::Model)
                            .material("material.slot.0.name", std::string("Steel"))
                            .material("material.slot.2.name", std::string());
    EXPECT_STREQ(layerPropertyGroup(model, "material.slot.0.roughness"), "1. Steel");
    EXPECT_STREQ(layerPropertyGroup(model, "material.slot.2.color"), "3. Material");
    EXPECT_STREQ(layerPropertyGroup(model, "material.slot.5.color"), "6. Material");
    // Compares pointers, not text: settings of one slot must get the same string object, so that
    // callers can group rows by comparing addresses.
    EXPECT_EQ(layerPropertyGroup(model, "material.slot.0.color"), layerPropertyGroup(model, "material.slot.0.base"));
    // With a layer at hand the emission settings go under "Surface", although propertyGroup() puts
    // that prefix under "Shadows". The material rules of this function therefore have to come
    // before the general ones.
    EXPECT_STREQ(layerPropertyGroup(model, "material.emission.castShadows"), "Surface");
    EXPECT_STREQ(layerPropertyGroup(model, "material.roughness"), "Surface");
    EXPECT_STREQ(layerPropertyGroup(model, "material.edge.color"), "Edge");
    EXPECT_EQ(layerPropertyGroup(model, "material.lit"), nullptr);
    // No slot number follows, so this is no slot name and gets no heading.
    EXPECT_EQ(layerPropertyGroup(model, "material.slot."), nullptr);
    // Names outside the material group get the same heading as from propertyGroup().
    EXPECT_STREQ(layerPropertyGroup(model, "geometry.depth"), "Geometry");
}

}  // namespace
}  // namespace oxle::core
