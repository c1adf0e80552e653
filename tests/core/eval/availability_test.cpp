/*
 * Checks the rules that decide whether an effect, a solid 3D body or a blend mode is possible on a
 * layer, and the exact sentence given when an effect or blend mode is not. Small builders make a
 * plain layer and add one trait each, so a case can be written as one nested expression. The
 * functions under test combine that layer with footage from the shared project and with a comp
 * whose renderer.engine selects the renderer. A null reason means that the feature works, and a
 * null comp means that no renderer is given.
 */
#include "core/eval/availability.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/eval/renderer_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace oxle::core {
namespace {

// Unscoped, so the names convert to the std::uint64_t that footage() and footageLayer() take. 99
// is not among them and stands for footage that is missing.
enum : std::uint64_t { kVideo = 1, kSound, kSvg, kImage, kBareSvg, kMixedSvg, kUpperSvgImage };

// One flag sets both audio and audioOnly, so an item marked as sound has no picture to offer.
Item footage(std::uint64_t id, std::string path, bool video, bool audioOnly) {
    FootageData data;
    data.path = std::move(path);
    data.video = video;
    data.audio = audioOnly;
    data.audioOnly = audioOnly;
    return Item{ObjectId{id}, "", ObjectId{}, data};
}

const Project& project() {
    // Built on first use and then shared by the tests, which only read it.
    static const Project p = [] {
        Project out;
        // The SVG items probe the edges of file type detection. The upper case .SVG counts as an
        // SVG below. The .Svg item, which has video, and the path that is nothing but ".svg" are
        // treated otherwise.
        out.items = {footage(kVideo, "/m/clip.mp4", true, false),
                     footage(kSound, "/m/song.wav", false, true),
                     footage(kSvg, "/m/logo.svg", false, false),
                     footage(kImage, "/m/pic.png", true, false),
                     footage(kBareSvg, ".svg", false, false),
                     footage(kMixedSvg, "/m/logo.Svg", true, false),
                     footage(kUpperSvgImage, "/m/logo.SVG", false, false)};
        return out;
    }();
    return p;
}

// A bare layer: no source, no material, no depth and no effects unless a wrapper adds them.
Layer layer(LayerKind kind, bool threeD = false) {
    Layer l;
    l.kind = kind;
    l.threeD = threeD;
    return l;
}

Layer footageLayer(std::uint64_t source, bool threeD = false) {
    Layer l = layer(LayerKind::Footage, threeD);
    l.source = ObjectId{source};
    return l;
}

// Takes the layer by value, as the other wrappers do, so a shared layer such as rect3d can be
// wrapped without being changed. A depth of 0 gives a layer that has the property but counts as
// flat.
Layer extruded(Layer l, double depth = 30) {
    l.contents.push_back(makeProperty("geometry.depth", "Extrude Depth", depth));
    return l;
}

// The instance gets neither id nor parameters. The effect's name alone is enough for a layer with
// 3D Glow to count as glowing.
Layer with(Layer l, const char* effect) {
    EffectInstance instance;
    instance.effect = effect;
    l.effects.push_back(instance);
    return l;
}

Layer adjusted(Layer l) {
    l.adjustment = true;
    return l;
}

// Limits the layer to its sound even if the source has a picture: the video clip wrapped in this
// refuses a blur.
Layer soundOnly(Layer l) {
    l.streams = StreamsSound;
    return l;
}

Layer physicsOn(Layer l) {
    l.physics = true;
    return l;
}

// Any surface property will do for these tests. 3D Glass refuses a layer without material, since
// it has no surface to change.
Layer surfaced(Layer l) {
    l.material.push_back(makeProperty("material.lit", "Lit", true));
    return l;
}

// Engine 0 is the Rasterizer, 1 the Raytracer and 2 the flat 2.5D renderer.
CompData engine(std::int64_t e) {
    CompData comp;
    // The default settings must come first: they create the renderer.engine property that the next
    // line dereferences without a check.
    comp.renderer = defaultRendererSettings();
    comp.rendererProperty("renderer.engine")->value = e;
    return comp;
}

TEST(SolidObject, ThreeDLayersWithABody) {
    const CompData flat = engine(2);
    const CompData raster = engine(0);
    EXPECT_FALSE(solidObject(project(), layer(LayerKind::Model), Time{}, nullptr));  // 3D switch off
    EXPECT_TRUE(solidObject(project(), layer(LayerKind::Model, true), Time{}, nullptr));
    // The flat renderer gives a primitive no body, even with its 3D switch on.
    EXPECT_FALSE(solidObject(project(), layer(LayerKind::Primitive, true), Time{}, &flat));
    EXPECT_TRUE(solidObject(project(), layer(LayerKind::Particles, true), Time{}, &raster));
    // A star is a flat shape until it has depth. The next two checks show that a depth of 30 makes
    // it solid and a depth of 0 does not.
    EXPECT_FALSE(solidObject(project(), layer(LayerKind::Star, true), Time{}, nullptr));
    EXPECT_TRUE(solidObject(project(), extruded(layer(LayerKind::Star, true)), Time{}, nullptr));
    EXPECT_FALSE(solidObject(project(), extruded(layer(LayerKind::Star, true), 0), Time{}, nullptr));
    // A depth property is not enough on its own: a Solid layer and picture footage stay flat with
    // it, while a star and SVG footage become solid.
    EXPECT_FALSE(solidObject(project(), extruded(layer(LayerKind::Solid, true)), Time{}, nullptr));
    EXPECT_TRUE(solidObject(project(), extruded(footageLayer(kUpperSvgImage, true)), Time{}, nullptr));
    EXPECT_FALSE(solidObject(project(), extruded(footageLayer(kImage, true)), Time{}, nullptr));
    EXPECT_FALSE(solidObject(project(), extruded(footageLayer(kMixedSvg, true)), Time{}, nullptr));  // has video

    // Text can be extruded, but here the depth is the string "30". A value that is not a number
    // counts as no depth.
    Layer textDepth = layer(LayerKind::Text, true);
    textDepth.contents.push_back(makeProperty("geometry.depth", "Extrude Depth", std::string("30")));
    EXPECT_FALSE(solidObject(project(), textDepth, Time{}, nullptr));
}

TEST(EffectUnavailable, ReasonsPerLayerAndRenderer) {
    struct Case {
        const char* label;
        Layer layer;
        const char* effect;
        // Null leaves the renderer open, and then 3D Glass is not refused for the renderer's sake.
        const CompData* comp;
        const char* reason;  // null: the effect works
    };
    const CompData raster = engine(0);
    const CompData raytracer = engine(1);
    // This renderer turns some answers round. Glow, glass and bending are refused under it, while
    // Ball Scatter on an extruded star and Liquid Glass on a 3D layer work only here among the
    // renderers tried.
    const CompData flat = engine(2);
    constexpr const char* kRaster = "3D Glass works in Oxle's Raytracer only. Switch the comp to it to see the glass.";
    // Expected with the Raytracer and with no comp. Under the flat renderer the same glowing layer
    // gets the sentence about the renderer, so that rule comes first.
    constexpr const char* kGlows = "The layer glows: turn its 3D Glow off to make it glass.";
    // Also the answer for missing footage and for an SVG. The .Svg item and the bare ".svg" path
    // are accepted instead.
    constexpr const char* kAiMask = "AI Mask finds objects in videos and pictures: use it on a video or image layer.";
    // Applies where the depth is really drawn. Extruded text under the flat renderer still has a
    // flat picture, so a blur works there.
    constexpr const char* kExtruded =
        "Extruded, it has no flat picture: 2D effects work on flat layers. Set Extrude Depth to 0 to use it.";
    // A 3D rectangle with a surface but no depth. It is flat and still 3D, so it meets the
    // renderer rules without being stopped by the ones on extrusion.
    const Layer rect3d = surfaced(layer(LayerKind::Rectangle, true));

    // Some rows break more than one rule, and the expected sentence fixes which rule is tested
    // first. Text that is sound only and 3D gets the sound reason for a 3D effect. An extruded 3D
    // rectangle with Liquid Glass in the Rasterizer gets the extrusion reason, not the one about
    // what lies behind the layer. Reordering the rules can therefore fail rows even if each rule
    // on its own is still right.
    const Case cases[] = {
        {"unknown effect", layer(LayerKind::Null), "oxle.noSuchEffect", nullptr, nullptr},
        {"auto cut on video", footageLayer(kVideo), "oxle.autoCut", nullptr, nullptr},
        {"auto cut on a solid", layer(LayerKind::Solid), "oxle.autoCut", nullptr, "Auto Cut works on video layers."},
        {"retime on sound", footageLayer(kSound), "oxle.retime", nullptr, nullptr},
        {"retime on text", layer(LayerKind::Text), "oxle.retime", nullptr, "Retime works on video and sound layers."},
        {"sound effect, sound-only text", soundOnly(layer(LayerKind::Text)), "oxle.reverb", nullptr, nullptr},
        {"sound effect, video with sound", footageLayer(kVideo), "oxle.reverb", nullptr,
         "Sound effects work on sound layers."},
        {"sound effect, sound footage", footageLayer(kSound), "oxle.reverb", nullptr, nullptr},
        {"blur on sound only", soundOnly(footageLayer(kVideo)), "oxle.gaussianBlur", nullptr,
         "This layer is sound only: picture effects need a picture."},
        {"3D effect on sound only", soundOnly(layer(LayerKind::Text, true)), "oxle.bender3d", nullptr,
         "This layer is sound only: picture effects need a picture."},
        {"force on a null", layer(LayerKind::Null), "oxle.physicsAttractor", nullptr, nullptr},
        {"force on a shape", layer(LayerKind::Shape), "oxle.physicsExplosion", nullptr,
         "Forces work from a null: put it on a null layer."},
        {"joint on a star", layer(LayerKind::Star), "oxle.physicsPin", nullptr, nullptr},
        {"joint on text", layer(LayerKind::Text), "oxle.physicsRope", nullptr, nullptr},
        {"joint on svg", footageLayer(kSvg), "oxle.physicsWeld", nullptr, nullptr},
        {"joint on video", footageLayer(kVideo), "oxle.physicsSpring", nullptr,
         "Physics effects work on shape, text and SVG layers."},
        {"joint on a null", layer(LayerKind::Null), "oxle.physicsMotor", nullptr,
         "Physics effects work on shape, text and SVG layers."},
        {"text effect on a shape", layer(LayerKind::Shape), "oxle.textWave", nullptr,
         "Text effects work on text layers."},
        {"text effect, physics off", layer(LayerKind::Text), "oxle.textWave", nullptr, nullptr},
        {"text effect, physics on", physicsOn(layer(LayerKind::Text)), "oxle.textWave", nullptr,
         "Physics moves these letters: turn the layer's Physics off to use it."},
        {"voiceover, physics on", physicsOn(layer(LayerKind::Text)), "oxle.aiVoiceover", nullptr, nullptr},
        {"3D effect on adjustment", adjusted(layer(LayerKind::Solid, true)), "oxle.bender3d", nullptr,
         "Adjustment layers work on the flat picture below: always 2D."},
        {"glow, 2D", layer(LayerKind::Rectangle), "oxle.emission3d", nullptr,
         "3D Glow makes 3D layers glow. Turn 3D on to use it."},
        {"glow on particles", layer(LayerKind::Particles, true), "oxle.emission3d", nullptr,
         "Particles glow with their own Enable Glow."},
        {"glow, flat", rect3d, "oxle.emission3d", &flat,
         "Oxle's 2.5D has no lights. Switch the comp to Oxle's Rasterizer to make it glow."},
        {"glow, raster", rect3d, "oxle.emission3d", &raster, nullptr},
        {"glass, 2D", layer(LayerKind::Rectangle), "oxle.glass3d", nullptr,
         "3D Glass turns 3D layers into glass. Turn 3D on to use it."},
        {"glass on particles", layer(LayerKind::Particles, true), "oxle.glass3d", nullptr,
         "Particles can't be glass. 3D Glass works on the other 3D layers."},
        {"glass without material", layer(LayerKind::Rectangle, true), "oxle.glass3d", &raytracer,
         "This layer has no surface to turn into glass."},
        {"glass, raytracer", rect3d, "oxle.glass3d", &raytracer, nullptr},
        {"glass, rasterizer", rect3d, "oxle.glass3d", &raster, kRaster},
        {"glass, flat", rect3d, "oxle.glass3d", &flat,
         "Oxle's 2.5D draws layers flat. Switch the comp to Oxle's Raytracer for glass."},
        {"glass, glowing, raytracer", with(rect3d, "oxle.emission3d"), "oxle.glass3d", &raytracer, kGlows},
        {"glass, glowing, flat", with(rect3d, "oxle.emission3d"), "oxle.glass3d", &flat,
         "Oxle's 2.5D draws layers flat. Switch the comp to Oxle's Raytracer for glass."},
        {"glass, glowing, no comp", with(rect3d, "oxle.emission3d"), "oxle.glass3d", nullptr, kGlows},
        {"glass, no comp", rect3d, "oxle.glass3d", nullptr, nullptr},
        {"bend, 2D", layer(LayerKind::Rectangle), "oxle.bender3d", nullptr,
         "3D effects bend 3D layers. Turn 3D on to use it."},
        {"bend particles", layer(LayerKind::Particles, true), "oxle.bender3d", nullptr,
         "Particles can't be bent. 3D effects work on the other 3D layers."},
        {"bend, flat", rect3d, "oxle.bender3d", &flat,
         "Oxle's 2.5D draws layers flat. Switch the comp to Oxle's Rasterizer to bend them."},
        {"bend, raster", rect3d, "oxle.bender3d", &raster, nullptr},
        {"balls, extruded star, flat", extruded(layer(LayerKind::Star, true)), "oxle.ballScatter", &flat, nullptr},
        {"balls, extruded star, raster", extruded(layer(LayerKind::Star, true)), "oxle.ballScatter", &raster,
         "Ball Scatter breaks a flat picture into balls. Set Extrude Depth to 0 to use it."},
        {"balls, model", layer(LayerKind::Model, true), "oxle.ballScatter", nullptr,
         "Ball Scatter breaks a flat picture into balls: a 3D object has none."},
        {"balls, flat 3D rectangle", rect3d, "oxle.ballScatter", &raster, nullptr},
        {"duplicate on adjustment", adjusted(layer(LayerKind::Solid)), "oxle.duplicate", nullptr,
         "An adjustment layer has no picture of its own to copy."},
        {"motion displace on adjustment", adjusted(layer(LayerKind::Solid)), "oxle.motionDisplace", nullptr,
         "An adjustment layer has no picture of its own to bend."},
        {"stop motion in 3D", layer(LayerKind::Solid, true), "oxle.stopMotion", nullptr,
         "Stop Motion works on 2D layers. Turn 3D off to use it."},
        {"stop motion on adjustment", adjusted(layer(LayerKind::Solid)), "oxle.stopMotion", nullptr,
         "An adjustment layer has no picture of its own to hold."},
        {"AI mask on video", footageLayer(kVideo), "oxle.aiMask", nullptr, nullptr},
        {"AI mask on text", layer(LayerKind::Text), "oxle.aiMask", nullptr, kAiMask},
        {"AI mask on sound", footageLayer(kSound), "oxle.aiMask", nullptr, kAiMask},
        {"AI mask on missing footage", footageLayer(99), "oxle.aiMask", nullptr, kAiMask},
        {"AI mask on .SVG", footageLayer(kUpperSvgImage), "oxle.aiMask", nullptr, kAiMask},
        {"AI mask on .Svg", footageLayer(kMixedSvg), "oxle.aiMask", nullptr, nullptr},
        {"AI mask on bare .svg", footageLayer(kBareSvg), "oxle.aiMask", nullptr, nullptr},
        {"liquid glass, 3D, raster", rect3d, "oxle.liquidGlass", &raster,
         "Liquid Glass bends what lies behind the layer: on 3D layers it works with Oxle's 2.5D."},
        {"liquid glass, 3D, flat", rect3d, "oxle.liquidGlass", &flat, nullptr},
        {"liquid glass, extruded", extruded(rect3d), "oxle.liquidGlass", &raster, kExtruded},
        {"blur on a model", layer(LayerKind::Model, true), "oxle.gaussianBlur", nullptr,
         "A 3D object has no flat picture: 2D effects work on flat layers only."},
        {"blur on extruded text", extruded(layer(LayerKind::Text, true)), "oxle.gaussianBlur", &raster, kExtruded},
        {"blur on extruded text, flat", extruded(layer(LayerKind::Text, true)), "oxle.gaussianBlur", &flat, nullptr},
        {"blur on a solid", layer(LayerKind::Solid), "oxle.gaussianBlur", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An unknown effect is never refused, so a misspelt name in a row that expects null would
        // pass without testing anything. This check catches that. The string_view is needed
        // because == on two const char pointers compares addresses, not text.
        ASSERT_TRUE(std::string_view(c.effect) == "oxle.noSuchEffect" || findEffect(c.effect)) << c.effect;
        EffectInstance instance;
        instance.effect = c.effect;
        // Judged at time 0, with the effect passed in separately: it is not in the layer's own
        // list, as when adding it is only being considered.
        const char* reason = effectUnavailable(project(), c.layer, instance, Time{}, c.comp);
        if (!c.reason) {
            // The text after << is evaluated only when the check fails, and then reason is not
            // null.
            EXPECT_EQ(reason, nullptr) << reason;
        } else {
            // A failed ASSERT leaves the whole test, so the rows after this one do not run.
            ASSERT_NE(reason, nullptr);
            EXPECT_STREQ(reason, c.reason);
        }
    }
}

TEST(EffectUnavailable, JointsFitWhereTheyWork) {
    // Adding a joint and judging one already on a layer answer alike.
    const Layer layers[] = {layer(LayerKind::Rectangle), layer(LayerKind::Ellipse),    layer(LayerKind::Shape),
                            layer(LayerKind::Star),      layer(LayerKind::Text),       footageLayer(kSvg),
                            footageLayer(kVideo),        footageLayer(kMixedSvg),      layer(LayerKind::Solid),
                            layer(LayerKind::Null),      layer(LayerKind::Model, true)};
    // The pin stands in for the joints and needs no parameters, because the answer depends on the
    // layer.
    EffectInstance pin;
    pin.effect = "oxle.physicsPin";
    for (const Layer& l : layers) {
        // Names only the kind, so the three footage layers give the same trace.
        SCOPED_TRACE(layerKindName(l.kind));
        // This compares the two functions with each other only, so both could be wrong in the same
        // way. The fixed answers after the loop guard against that.
        EXPECT_EQ(physicsEffectFits(project(), l), effectUnavailable(project(), l, pin, Time{}, nullptr) == nullptr);
    }
    EXPECT_TRUE(physicsEffectFits(project(), footageLayer(kUpperSvgImage)));
    // The .Svg item has video and is treated as a picture, so it can't take a joint.
    EXPECT_FALSE(physicsEffectFits(project(), footageLayer(kMixedSvg)));
    EXPECT_FALSE(physicsEffectFits(project(), layer(LayerKind::Solid)));
}

TEST(BlendModeUnavailable, ThreeDLayersOutsideTheFlatRendererAtTheStart) {
    constexpr const char* kText =
        "Blend modes work on 2D layers and with Oxle's 2.5D; the 3D engine lays 3D layers over normally.";
    EXPECT_EQ(blendModeUnavailable(layer(LayerKind::Solid), nullptr), nullptr);
    // With no comp given, a 3D layer is refused. This differs from 3D Glass, which is allowed when
    // the renderer is unknown.
    EXPECT_STREQ(blendModeUnavailable(layer(LayerKind::Solid, true), nullptr), kText);
    const CompData flat = engine(2);
    EXPECT_EQ(blendModeUnavailable(layer(LayerKind::Solid, true), &flat), nullptr);

    // Keys after the start do not count.
    CompData keyed = engine(0);
    // The Rasterizer holds from 0 to 1 s and the flat renderer follows. blendModeUnavailable takes
    // no time and goes by the start, so the later switch to engine 2 does not make blend modes
    // available.
    keyed.rendererProperty("renderer.engine")->keys = {
        Keyframe{Time{0}, Value{std::int64_t{0}}, Interpolation::Hold},
        Keyframe{Time{kTicksPerSecond}, Value{std::int64_t{2}}, Interpolation::Hold}};
    EXPECT_STREQ(blendModeUnavailable(layer(LayerKind::Solid, true), &keyed), kText);
}

}  // namespace
}  // namespace oxle::core
