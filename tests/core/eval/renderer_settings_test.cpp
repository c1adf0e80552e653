/*
 * Pins down how a composition's renderer settings are listed, read and offered. Apart from the
 * check of the default list, the tests start from compWith, which fills a CompData with the
 * defaults and sets engine and denoiser, and then question the comp at a given time. Engine 0 is
 * the rasterizer, 1 the raytracer and 2 the flat renderer, and that number decides most of the
 * answers.
 */
#include "core/eval/renderer_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

CompData compWith(std::int64_t engine, std::int64_t denoiser = 0) {
    CompData comp;
    comp.renderer = defaultRendererSettings();
    // The default list has to be in place first: both lookups are dereferenced unchecked, so they
    // rely on the defaults holding these two ids.
    comp.rendererProperty("renderer.engine")->value = engine;
    comp.rendererProperty("renderer.denoiser")->value = denoiser;
    return comp;
}

TEST(RendererSettings, DefaultsInOrder) {
    const std::vector<Property> settings = defaultRendererSettings();
    // Stops the test on a wrong size, because the indexed reads below would run past a shorter
    // list. Order is part of the expectation: a setting inserted early shifts the entries read at
    // 2, 9, 10 and 14.
    ASSERT_EQ(settings.size(), 20u);
    EXPECT_EQ(settings.front().match, "renderer.engine");
    EXPECT_EQ(settings.front().value, Value{std::int64_t{0}});
    EXPECT_EQ(settings[2].match, renderer::kSamples);
    EXPECT_EQ(settings[2].value, Value{16.0});
    EXPECT_EQ(settings[2].max, 1024);
    EXPECT_EQ(settings[9].match, "physics.world.gravity");
    EXPECT_EQ(settings[9].value, Value{9.8});
    EXPECT_EQ(settings[9].min, -100);
    EXPECT_EQ(settings[10].min, std::nullopt);
    EXPECT_EQ(settings[14].match, "physics.world.ceiling");
    EXPECT_EQ(settings[14].value, Value{false});
    EXPECT_EQ(settings.back().match, "physics.world.gusts");
    EXPECT_EQ(settings.back().name, "Gusts");
    for (const Property& p : settings) {
        SCOPED_TRACE(p.match);
        EXPECT_TRUE(p.keys.empty());
        EXPECT_TRUE(p.expression.empty());
        EXPECT_TRUE(p.expressionEnabled);
    }
}

TEST(RendererSettings, EngineIsClampedAndFallsBackToTheRasterizer) {
    // Numbers out of range go to the nearest end, 5 to 2 and -3 to 0. A value of another type is
    // not converted: the string "2" gives the rasterizer, not engine 2.
    EXPECT_EQ(rendererEngine(compWith(5), Time{}), renderer::kFlat);
    EXPECT_EQ(rendererEngine(compWith(-3), Time{}), renderer::kRasterizer);
    EXPECT_EQ(rendererEngine(compWith(1), Time{}), 1);
    CompData text = compWith(0);
    text.rendererProperty("renderer.engine")->value = std::string("2");
    EXPECT_EQ(rendererEngine(text, Time{}), renderer::kRasterizer);
    EXPECT_EQ(rendererEngine(CompData{}, Time{}), renderer::kRasterizer);
    EXPECT_TRUE(flatRenderer(compWith(2), Time{}));

    // Keyed engines are read at the time asked.
    CompData keyed = compWith(0);
    Property& engine = *keyed.rendererProperty("renderer.engine");
    // The static value stays 0, so the 2 read at two seconds can come only from the keys: the Hold
    // key at one second keeps its value after the last key.
    engine.keys = {Keyframe{Time{0}, Value{std::int64_t{0}}, Interpolation::Hold},
                   Keyframe{Time{kTicksPerSecond}, Value{std::int64_t{2}}, Interpolation::Hold}};
    EXPECT_EQ(rendererEngine(keyed, Time{0}), 0);
    EXPECT_EQ(rendererEngine(keyed, Time{2 * kTicksPerSecond}), 2);
}

TEST(RendererSettings, FlatRendererRefusesLayersThatNeedTheEngine) {
    CompData comp = compWith(2);
    comp.layers.resize(2);
    comp.layers[0].kind = LayerKind::Rectangle;
    comp.layers[1].kind = LayerKind::Camera;
    // Null means the flat renderer can draw the comp, so a camera beside a rectangle is accepted.
    // Below, one layer of a refused kind is enough to get the message.
    EXPECT_EQ(flatRendererUnavailable(comp), nullptr);
    for (LayerKind kind : {LayerKind::Light, LayerKind::Model, LayerKind::Primitive, LayerKind::Polyline3d}) {
        SCOPED_TRACE(layerKindName(kind));
        comp.layers[1].kind = kind;
        const char* text = flatRendererUnavailable(comp);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text,
                     "Oxle's 2.5D draws flat layers only. This comp has 3D models, 3D Shapes or lights: they "
                     "need Oxle's Rasterizer or Raytracer.");
    }
}

TEST(RendererSettings, SettingsOfferedPerEngine) {
    struct Case {
        const char* id;
        bool rasterizer;
        bool raytracer;
        bool raytracerFastDenoiser;
        bool flat;
    };
    // An unknown id is offered by both full engines but not by the flat one, whereas
    // physics.world.gravity is refused in every column although it sits in the default list.
    const Case cases[] = {
        {"renderer.engine", true, true, true, true},     {"renderer.aa", true, false, false, false},
        {"renderer.samples", false, true, true, false},  {"renderer.bounces", false, true, true, false},
        {"renderer.quality", false, true, true, false},  {"renderer.denoiser", false, true, true, false},
        {"renderer.denoise", false, false, true, false}, {"renderer.exposure", true, true, true, false},
        {"renderer.toneMap", true, true, true, false},   {"physics.world.gravity", false, false, false, false},
        {"unknown.setting", true, true, true, false},
    };
    const CompData rasterizer = compWith(0);
    const CompData raytracer = compWith(1);
    const CompData fast = compWith(1, 1);
    // Denoiser 1 is set here too, so the refusal of renderer.denoise in the flat column comes from
    // the engine and not from the denoiser.
    const CompData flat = compWith(2, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Property p = makeProperty(c.id, "", 0.0);
        EXPECT_EQ(rendererPropertyApplies(rasterizer, p, Time{}), c.rasterizer);
        EXPECT_EQ(rendererPropertyApplies(raytracer, p, Time{}), c.raytracer);
        EXPECT_EQ(rendererPropertyApplies(fast, p, Time{}), c.raytracerFastDenoiser);
        EXPECT_EQ(rendererPropertyApplies(flat, p, Time{}), c.flat);
    }
    CompData noDenoiser = compWith(1);
    // With the denoiser setting gone, renderer.denoise is refused just as it is for denoiser 0.
    std::erase_if(noDenoiser.renderer, [](const Property& p) { return p.match == "renderer.denoiser"; });
    EXPECT_FALSE(rendererPropertyApplies(noDenoiser, makeProperty("renderer.denoise", "", 0.5), Time{}));
}

}  // namespace
}  // namespace oxle::core
