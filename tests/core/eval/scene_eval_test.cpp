/*
 * Checks the evaluation of whole compositions: which layers a SceneFrame holds and in what order,
 * and how camera, lights, renderer settings and sample times are resolved. The tests build
 * projects from short layer specs, evaluate them, and compare ids or field values. Repeated
 * evaluation, on two threads or with records read ahead, must give the same frame as the plain
 * path. The last tests cover helpers beside it: the choice of temporal hooks, clip frame ranges
 * and the search for videos that start soon.
 */
#include "core/eval/scene_eval.h"

#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/read_ahead.h"
#include "core/eval/renderer_settings.h"
#include "core/eval/scene_layer.h"
#include "core/eval/scene_readers.h"
#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace oxle::core {
namespace {

using testing::kComp;
using testing::kSecond;
using testing::projectWith;
using testing::property;

// The tests fill this by position, as in {2, LayerKind::Solid, true, -500}, so reordering the
// fields would change the meaning of those lists. The default position is the centre of a 1920 x
// 1080 frame.
struct Spec {
    std::uint64_t id = 0;
    LayerKind kind = LayerKind::Solid;
    bool threeD = false;
    double z = 0;
    Vec2 position{960, 540};
    bool adjustment = false;
};

Layer sceneEvalMakeLayer(const Spec& spec) {
    Layer layer;
    layer.id = ObjectId{spec.id};
    layer.kind = spec.kind;
    layer.threeD = spec.threeD;
    layer.adjustment = spec.adjustment;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    layer.contents = {property("solid.size", Vec2{100, 100})};
    // The anchor is the middle of the 100 x 100 solid, so the given position is where its centre
    // lies. Position has to stay the first entry, since one test replaces it through front().
    layer.transform = {property("transform.position", spec.position), property("transform.positionZ", spec.z),
                       property("transform.anchorPoint", Vec2{50, 50})};
    return layer;
}

// Keeps the order of the frame, which is the drawing order from the bottom up.
std::vector<std::uint64_t> drawnIds(const SceneFrame& frame) {
    std::vector<std::uint64_t> ids;
    for (const SceneLayer& l : frame.layers) ids.push_back(l.id.value);
    return ids;
}

// Layers are listed top first; the frame draws bottom first.
TEST(Evaluate, ThreeDRunsSortFarthestFirstAndTwoDLayersSplitThem) {
    struct Case {
        const char* label;
        std::vector<Spec> layers;
        // Expected ids, first drawn first, while the layers beside them are listed top first.
        std::vector<std::uint64_t> drawn;
    };
    // A larger z is farther away. In the longer run with nulls, the bottom-up order is 7, 6, 3, 5,
    // 2. The nulls 6 and 5 move to the front, and the solids follow by z: 2 at 800, 7 at 0, 3 at
    // -500.
    const std::vector<Case> cases = {
        {"far before near", {{2, LayerKind::Solid, true, -500}, {3, LayerKind::Solid, true, 800}}, {3, 2}},
        {"near below far is reordered", {{2, LayerKind::Solid, true, 800}, {3, LayerKind::Solid, true, -500}}, {2, 3}},
        {"coplanar layers keep layer order even when the lower is nearer",
         {{2, LayerKind::Solid, true, 0, {1500, 540}}, {3, LayerKind::Solid, true, 0, {960, 540}}},
         {3, 2}},
        {"a 2D layer splits the run",
         {{2, LayerKind::Solid, true, 800}, {4, LayerKind::Solid}, {3, LayerKind::Solid, true, -500}},
         {3, 4, 2}},
        {"a null does not split the run",
         {{2, LayerKind::Solid, true, 800}, {4, LayerKind::Null}, {3, LayerKind::Solid, true, -500}},
         {4, 2, 3}},
        {"nulls among a longer run go before it in their order",
         {{2, LayerKind::Solid, true, 800},
          {5, LayerKind::Null},
          {3, LayerKind::Solid, true, -500},
          {6, LayerKind::Null},
          {7, LayerKind::Solid, true, 0}},
         {6, 5, 2, 7, 3}},
        {"an adjustment null splits the run",
         {{2, LayerKind::Solid, true, 800},
          {4, LayerKind::Null, false, 0, {960, 540}, true},
          {3, LayerKind::Solid, true, -500}},
         {3, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Layer> layers;
        for (const Spec& s : c.layers) layers.push_back(sceneEvalMakeLayer(s));
        const Project project = projectWith(layers);
        EXPECT_EQ(drawnIds(evaluate(project, kComp, Time{})), c.drawn);
    }
}

TEST(Evaluate, CameraOverrideShowsThreeDLayersOnly) {
    const Project flat = projectWith({sceneEvalMakeLayer({2}), sceneEvalMakeLayer({3})});
    // Starts from the composition's own camera and changes the zoom alone, so that the override
    // can be recognised in the frame.
    SceneCamera camera = sceneCamera(flat, *flat.comp(kComp), Time{});
    camera.zoom = 500;
    const SceneFrame frame = evaluate(flat, kComp, Time{}, &camera);
    // Both layers are 2D, and a frame seen through an override camera leaves such layers out.
    EXPECT_TRUE(frame.layers.empty());
    EXPECT_EQ(frame.camera.zoom, 500);

    const Project mixed = projectWith({sceneEvalMakeLayer({2}), sceneEvalMakeLayer({3, LayerKind::Solid, true})});
    EXPECT_EQ(drawnIds(evaluate(mixed, kComp, Time{}, &camera)), (std::vector<std::uint64_t>{3}));
}

TEST(Evaluate, UpToTheBottomLayerKeepsCameraLightsAndRenderer) {
    Layer light = sceneEvalMakeLayer({5, LayerKind::Light});
    Project project = projectWith({light, sceneEvalMakeLayer({2}), sceneEvalMakeLayer({3})});
    project.comp(kComp)->renderer = {property("renderer.samples", 64.0)};
    const CompData& comp = *project.comp(kComp);
    const ExpressionScope scope(project);
    // An empty id sets no limit, so the whole composition is evaluated.
    const SceneFrame all = evaluateUpTo(project, comp, Time{}, nullptr, ObjectId{});
    EXPECT_EQ(drawnIds(all), (std::vector<std::uint64_t>{3, 2}));
    // The limit is exclusive: layer 2 and what lies above it are left out, and layer 3 remains.
    const SceneFrame below2 = evaluateUpTo(project, comp, Time{}, nullptr, ObjectId{2});
    EXPECT_EQ(drawnIds(below2), (std::vector<std::uint64_t>{3}));
    const SceneFrame none = evaluateUpTo(project, comp, Time{}, nullptr, ObjectId{3});
    EXPECT_TRUE(none.layers.empty());
    // The light is listed above the limit and still counts. Lights, renderer settings and camera
    // belong to the whole composition, not to the part that is drawn.
    EXPECT_EQ(none.lights.size(), 1u);
    EXPECT_EQ(none.renderer.samples, 64);
    EXPECT_EQ(none.camera.zoom, defaultCameraZoom(comp));
}

TEST(Evaluate, LightsFollowSpanVisibilityAndDefaults) {
    Layer shown = sceneEvalMakeLayer({2, LayerKind::Light});
    // Out-of-range values are limited: type 9 becomes 3, intensity -3 becomes 0 and softness 4
    // becomes 1. The number given for the hdri isn't text and leaves it empty.
    shown.contents = {property("light.type", std::int64_t{9}),
                      property("light.intensity", -3.0),
                      property("light.coneSoftness", 4.0),
                      property("light.castShadows", false),
                      property("light.color", Color{0.5, 0.25, 1, 1}),
                      property("light.hdri", 7.0)};
    Layer hidden = sceneEvalMakeLayer({3, LayerKind::Light});
    hidden.visible = false;
    Layer later = sceneEvalMakeLayer({4, LayerKind::Light});
    later.in = Time{5 * kSecond};
    Layer plain = sceneEvalMakeLayer({6, LayerKind::Light});
    // The type is given as a floating-point 1.0, not as an integer menu value, so the default type
    // 2 applies.
    plain.contents = {property("light.type", 1.0), property("light.castShadows", 1.0)};
    const Project project = projectWith({shown, hidden, later, plain});
    const SceneFrame frame = evaluate(project, kComp, Time{});
    // Of four lights two remain: one is hidden and one starts at 5 s, after the evaluated time 0.
    ASSERT_EQ(frame.lights.size(), 2u);
    const SceneLight& a = frame.lights[0];
    EXPECT_EQ(a.id, ObjectId{2});
    EXPECT_EQ(a.type, 3);
    EXPECT_EQ(a.intensity, 0);
    EXPECT_EQ(a.coneSoftness, 1);
    EXPECT_FALSE(a.castShadows);
    EXPECT_EQ(a.color, (Color{0.5, 0.25, 1, 1}));
    EXPECT_EQ(a.hdri, "");
    // The position comes from the transform as it stands; the anchor point of 50, 50 doesn't move
    // it.
    EXPECT_EQ(a.position, (Vec3{960, 540, 0}));
    const SceneLight& b = frame.lights[1];
    EXPECT_EQ(b.type, 2);  // a number is not a menu value
    EXPECT_TRUE(b.castShadows);
    EXPECT_EQ(b.range, 4000);
    EXPECT_EQ(b.shadowStrength, 0.6);
    EXPECT_EQ(b.color, (Color{1, 1, 1, 1}));
    EXPECT_FALSE(b.showBackground);
}

TEST(Evaluate, MotionBlurSamplePastTheOutPointShowsTheLastTick) {
    Layer layer = sceneEvalMakeLayer({2});
    layer.out = Time{2 * kSecond};
    Property position = property("transform.position", Vec2{});
    // The layer moves one pixel per tick, so its x position tells at which tick it was evaluated.
    position.keys = {Keyframe{Time{0}, Vec2{0, 0}}, Keyframe{Time{2 * kSecond}, Vec2{2 * kSecond, 0}}};
    layer.transform = {position};
    const Project project = projectWith({layer});
    const Time frameTime = layer.out - Time{10};
    // The frame lies 10 ticks before the out point and the sample 40 ticks after it. The layer is
    // visible in the frame, so it must not vanish from the samples that follow within it.
    const SceneFrame sample = evaluateSample(project, kComp, frameTime, layer.out + Time{40});
    ASSERT_EQ(sample.layers.size(), 1u);
    // The out point is exclusive, so the last tick of the layer is one before it.
    EXPECT_NEAR(sample.layers[0].matrix.m[2], static_cast<double>((layer.out - Time{1}).ticks), 1e-3);
    // The layer is held at its last tick, but the frame reports the sample time that was asked
    // for.
    EXPECT_EQ(sample.time, layer.out + Time{40});
    // The shutter offset of the thread must be back at zero, or the next evaluation would be
    // shifted.
    EXPECT_EQ(tShutterOffset, Time{});
    // The same time as a frame of its own is past the out point.
    EXPECT_TRUE(evaluate(project, kComp, layer.out + Time{40}).layers.empty());
}

TEST(Evaluate, InvisibleAndTransparentLayersAreLeftOut) {
    Layer clear = sceneEvalMakeLayer({2});
    clear.transform.push_back(property("transform.opacity", 0.0));
    Layer off = sceneEvalMakeLayer({3});
    off.visible = false;
    Layer camera = sceneEvalMakeLayer({4, LayerKind::Camera});
    const Project project = projectWith({clear, off, camera, sceneEvalMakeLayer({5})});
    // Full transparency, a hidden layer and a camera each keep a layer out of the frame, leaving
    // layer 5.
    EXPECT_EQ(drawnIds(evaluate(project, kComp, Time{})), (std::vector<std::uint64_t>{5}));
}

TEST(Evaluate, MissingCompositionGivesTheDefaultFrame) {
    const Project project = projectWith({sceneEvalMakeLayer({2})});
    // An unknown id isn't an error: the result is an empty frame that keeps the requested time.
    const SceneFrame frame = evaluate(project, ObjectId{77}, Time{123});
    EXPECT_EQ(frame.time, Time{123});
    EXPECT_EQ(frame.width, 0);
    EXPECT_TRUE(frame.layers.empty());
}

// Declared ahead because the two comparisons call each other: a frame compares its layers, and a
// precomposition layer compares its inner frame.
bool sameLayers(const SceneFrame& a, const SceneFrame& b);

bool sameLayer(const SceneLayer& a, const SceneLayer& b) {
    // Compares numbers exactly, without a tolerance, since equal input has to give identical
    // results. Effects, copies and mattes aren't compared.
    if (a.id != b.id || a.kind != b.kind || a.matrix != b.matrix || a.world != b.world || a.opacity != b.opacity ||
        a.size != b.size || (a.precomp == nullptr) != (b.precomp == nullptr)) {
        return false;
    }
    return !a.precomp || sameLayers(*a.precomp, *b.precomp);
}

bool sameLayers(const SceneFrame& a, const SceneFrame& b) {
    // The sizes are compared first, so the loop below can use one index for both lists.
    if (a.layers.size() != b.layers.size() || a.time != b.time || a.camera.view != b.camera.view) return false;
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        if (!sameLayer(a.layers[i], b.layers[i])) return false;
    }
    return true;
}

TEST(Evaluate, TwoThreadsGetEqualFrames) {
    Layer moving = sceneEvalMakeLayer({2, LayerKind::Solid, true});
    Property position = property("transform.position", Vec2{});
    position.keys = {Keyframe{Time{0}, Vec2{0, 0}}, Keyframe{Time{10 * kSecond}, Vec2{1000, 500}}};
    moving.transform = {position};
    Layer pre = sceneEvalMakeLayer({3, LayerKind::Comp});
    pre.source = ObjectId{8};
    Project project = projectWith({moving, pre, sceneEvalMakeLayer({4})});
    CompData inner;
    // The moving layer appears in both compositions, so the threads evaluate the same animation at
    // the top level and inside the nested one.
    inner.layers = {sceneEvalMakeLayer({9}), moving};
    project.items.push_back(Item{ObjectId{8}, "Inner", ObjectId{}, inner});

    constexpr int kFrames = 20;
    // Evaluated before the threads start, as the reference for both of them.
    std::vector<std::shared_ptr<const SceneFrame>> serial;
    for (int i = 0; i < kFrames; ++i) {
        serial.push_back(std::make_shared<const SceneFrame>(evaluate(project, kComp, Time{i * kSecond / 4})));
    }
    std::vector<std::shared_ptr<const SceneFrame>> a(kFrames), b(kFrames);
    auto work = [&project](std::vector<std::shared_ptr<const SceneFrame>>& out) {
        for (int i = 0; i < kFrames; ++i) {
            // Uses a sample time equal to the frame time, which must match what evaluate gives for
            // that frame. The threads share the project for reading, and each writes to its own
            // vector.
            out[static_cast<std::size_t>(i)] = std::make_shared<const SceneFrame>(
                evaluateSample(project, kComp, Time{i * kSecond / 4}, Time{i * kSecond / 4}));
        }
    };
    // std::thread copies its arguments, so without std::ref the results would not reach a and b.
    std::thread first(work, std::ref(a));
    std::thread second(work, std::ref(b));
    first.join();
    second.join();
    for (std::size_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(serial[i]->layers.size(), 3u);
        EXPECT_TRUE(sameLayers(*serial[i], *a[i]));
        EXPECT_TRUE(sameLayers(*serial[i], *b[i]));
    }
}

// Long compositions read their records ahead while evaluating, which may
// change no layer, nor the order, nor what a copy or move of the frame holds.
TEST(Evaluate, LongCompositionMatchesItsLayersEvaluatedOneByOne) {
    // Has to exceed kReadAheadLayers, or the reading ahead that this test is about would not take
    // place.
    const std::size_t count = kReadAheadLayers + 44;
    std::vector<Layer> layers;
    std::vector<std::uint64_t> bottomFirst;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t id = 10 + i;
        // 3D layers always between 2D ones, so every run holds one layer.
        Layer layer = sceneEvalMakeLayer({id, LayerKind::Solid, i % 2 == 1, static_cast<double>(i % 7) * 100});
        Property position = property("transform.position", Vec2{});
        position.keys = {Keyframe{Time{0}, Vec2{static_cast<double>(i), 0}},
                         Keyframe{Time{10 * kSecond}, Vec2{1000, static_cast<double>(i)}}};
        layer.transform.front() = position;
        if (i % 5 == 0) layer.transform.push_back(property("transform.opacity", 50.0));
        // Index 11, 33, 55 and so on are odd and therefore 3D. Hiding a 2D layer instead would
        // join two 3D runs, which would then be sorted by depth and no longer match bottomFirst.
        if (i % 22 == 11) layer.visible = false;  // 3D ones only, so runs stay apart
        layers.push_back(std::move(layer));
    }
    // Ids start at 10, so layer 13 uses layer 14 as its matte. Layer 14 is still expected in the
    // drawn list.
    layers[3].matte = layers[4].id;
    // Tests i before lowering it, so the loop reaches index 0 and ends without the unsigned
    // counter wrapping into the body.
    for (std::size_t i = count; i-- > 0;) {
        if (layers[i].visible) bottomFirst.push_back(layers[i].id.value);
    }
    const Project project = projectWith(layers);
    const CompData& comp = *project.comp(kComp);
    const Time t{3 * kSecond};

    // Held by pointer so that the frame can be destroyed below while its copy is still in use.
    auto frame = std::make_unique<SceneFrame>(evaluate(project, kComp, t));
    EXPECT_EQ(drawnIds(*frame), bottomFirst);
    const ExpressionScope scope(project);
    for (const SceneLayer& drawn : frame->layers) {
        const Layer* layer = comp.layer(drawn.id);
        ASSERT_NE(layer, nullptr);
        // Evaluates the layer again by itself, at depth 0 and with the frame's camera, which is
        // the path without the frame around it.
        EXPECT_TRUE(sameLayer(drawn, sceneLayer(project, comp, *layer, t, 0, frame->camera))) << drawn.id.value;
    }
    const auto matted = std::find_if(frame->layers.begin(), frame->layers.end(),
                                     [](const SceneLayer& l) { return l.id == ObjectId{13}; });
    ASSERT_NE(matted, frame->layers.end());
    // Checked by itself because sameLayer doesn't look at mattes.
    EXPECT_NE(matted->matte, nullptr);

    const SceneFrame copy = *frame;
    // Destroys the first frame before the copy is read, so a copy that still pointed into it would
    // not go unnoticed.
    frame.reset();
    SceneFrame again = evaluate(project, kComp, t);
    EXPECT_TRUE(sameLayers(copy, again));
    // The frame must stay complete when moved as well as when copied.
    const SceneFrame moved = std::move(again);
    EXPECT_TRUE(sameLayers(copy, moved));
}

TEST(SceneRenderer, ReadsKeyedSettingsWithDefaults) {
    struct Case {
        const char* label;
        std::vector<Property> settings;
        SceneRenderer expected;
    };
    SceneRenderer defaults;
    // Holds the nearest allowed value for most settings of the last case: 5000.7 samples become
    // 1024, -3 bounces become 1, denoiser 9 becomes 2 and tone map -4 becomes 0. The aa menu value
    // 7 gives a supersample of 8.
    SceneRenderer clamped;
    clamped.supersample = 8;
    clamped.samples = 1024;
    clamped.bounces = 1;
    clamped.denoise = 0;
    clamped.exposure = 0;
    clamped.denoiser = 2;
    clamped.toneMap = 0;
    clamped.finalQuality = true;
    clamped.engine = 1;
    // Menu settings need an integer and amounts a floating-point number. A value of the other
    // type, or a NaN exposure, counts as not set and gives the default, with no conversion.
    const std::vector<Case> cases = {
        {"no settings", {}, defaults},
        {"wrong types",
         {property("renderer.aa", 3.0), property("renderer.samples", std::int64_t{100}),
          property("renderer.toneMap", true), property("renderer.quality", 1.0),
          property("renderer.exposure", std::nan(""))},
         defaults},
        {"clamped",
         {property("renderer.engine", std::int64_t{1}), property("renderer.aa", std::int64_t{7}),
          property("renderer.samples", 5000.7), property("renderer.bounces", -3.0), property("renderer.denoise", -1.0),
          property("renderer.exposure", -2.0), property("renderer.denoiser", std::int64_t{9}),
          property("renderer.toneMap", std::int64_t{-4}), property("renderer.quality", std::int64_t{1})},
         clamped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CompData comp;
        comp.renderer = c.settings;
        const SceneRenderer r = sceneRenderer(comp, Time{});
        EXPECT_EQ(r.engine, c.expected.engine);
        EXPECT_EQ(r.supersample, c.expected.supersample);
        EXPECT_EQ(r.samples, c.expected.samples);
        EXPECT_EQ(r.bounces, c.expected.bounces);
        EXPECT_EQ(r.denoise, c.expected.denoise);
        EXPECT_EQ(r.exposure, c.expected.exposure);
        EXPECT_EQ(r.finalQuality, c.expected.finalQuality);
        EXPECT_EQ(r.denoiser, c.expected.denoiser);
        EXPECT_EQ(r.toneMap, c.expected.toneMap);
    }
}

TEST(TemporalHooks, FirstNonEmptyPrefixInKeyOrderServes) {
    setTemporalHook("zz.", [](const SceneEffect&) { return std::vector<double>{3}; });
    setTemporalHook("zz.a", [](const SceneEffect&) { return std::vector<double>{1}; });
    setTemporalHook("zz.ab", [](const SceneEffect&) { return std::vector<double>{2}; });
    const SceneEffect effect;
    ASSERT_NE(temporalHookFor("zz.abc"), nullptr);
    // All three keys are prefixes of "zz.abc". The first in key order wins, not the longest, so
    // "zz." answers with 3.
    EXPECT_EQ((*temporalHookFor("zz.abc"))(effect), std::vector<double>{3});
    setTemporalHook("zz.", nullptr);  // an empty hook is passed over
    // With "zz." emptied the next key in order is "zz.a", which answers with 1.
    EXPECT_EQ((*temporalHookFor("zz.abc"))(effect), std::vector<double>{1});
    EXPECT_EQ(temporalHookFor("zy.abc"), nullptr);
}

TEST(ClipFrames, SourceInAndOutPickTheClip) {
    FootageData footage;
    footage.video = true;
    footage.rate = FrameRate{25, 1};
    footage.duration = Time{4 * kSecond};  // 100 frames
    struct Case {
        const char* label;
        double in;  // seconds
        double out;
        std::pair<std::int64_t, std::int64_t> clip;
    };
    // Out is exclusive: 1 to 2 s at 25 fps is frames 25 to 49. An end inside a frame includes that
    // frame, so 0.5 s, or 12.5 frames, ends at 12. Limits outside the footage are cut to 0 and 99,
    // and an unset or reversed range gives the whole clip.
    const std::vector<Case> cases = {
        {"unset", 0, 0, {0, 99}},
        {"reversed", 2, 1, {0, 99}},
        {"inside", 1, 2, {25, 49}},
        {"past the end", 1, 60, {25, 99}},
        {"shorter than a frame", 1, 1.01, {25, 25}},
        {"before the start", -1, 0.5, {0, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer;
        layer.sourceIn = Time{static_cast<std::int64_t>(c.in * kSecond)};
        layer.sourceOut = Time{static_cast<std::int64_t>(c.out * kSecond)};
        EXPECT_EQ(clipFrames(layer, footage), c.clip);
    }
}

TEST(UpcomingVideos, LayersStartingInTheWindow) {
    Project project;
    FootageData video;
    video.path = "/m/a.mov";
    video.proxy = "/m/a_proxy.mov";
    video.video = true;
    video.rate = FrameRate{10, 1};
    video.duration = Time{20 * kSecond};
    project.items.push_back(Item{ObjectId{20}, "a", ObjectId{}, video});
    FootageData sound;
    sound.audio = true;
    sound.audioOnly = true;
    project.items.push_back(Item{ObjectId{21}, "s", ObjectId{}, sound});
    auto footageLayer = [](std::uint64_t id, std::uint64_t source, double in) {
        Layer l;
        l.id = ObjectId{id};
        l.kind = LayerKind::Footage;
        l.source = ObjectId{source};
        l.in = Time{static_cast<std::int64_t>(in * kSecond)};
        l.out = Time{30 * kSecond};
        l.start = Time{0};
        return l;
    };
    Layer hidden = footageLayer(4, 20, 2);
    hidden.visible = false;
    Layer soundStreams = footageLayer(5, 20, 2);
    soundStreams.streams = StreamsSound;
    CompData comp;
    Layer clipped = footageLayer(2, 20, 2.5);
    clipped.sourceIn = Time{5 * kSecond / 2};
    clipped.sourceOut = Time{10 * kSecond};
    // The window runs from 1 to 3 s. Layer 3 starts exactly at 1 s and is left out, while layer 7
    // at 3 s is included. The hidden layer, the one with sound streams and the one with audio-only
    // footage don't count.
    comp.layers = {clipped,      footageLayer(3, 20, 1), hidden,
                   soundStreams, footageLayer(6, 21, 2), footageLayer(7, 20, 3)};
    project.items.push_back(Item{kComp, "Comp", ObjectId{}, comp});

    const std::vector<UpcomingVideo> videos = upcomingVideos(project, kComp, Time{1 * kSecond}, Time{3 * kSecond});
    ASSERT_EQ(videos.size(), 2u);
    EXPECT_EQ(videos[0].layer, ObjectId{2});
    EXPECT_EQ(videos[0].path, "/m/a.mov");
    EXPECT_EQ(videos[0].proxyPath, "/m/a_proxy.mov");
    // The clipped layer begins 2.5 s into its source, which is frame 25 at 10 fps.
    EXPECT_EQ(videos[0].startFrame, 25);
    EXPECT_EQ(videos[0].clipFirst, 25);
    // The source out point of 10 s is frame 100 and exclusive, so the clip ends at 99. Layer 7
    // sets no range and runs to 199, the last frame of 20 s.
    EXPECT_EQ(videos[0].clipLast, 99);
    EXPECT_EQ(videos[1].clipLast, 199);
    EXPECT_EQ(videos[1].layer, ObjectId{7});
    EXPECT_TRUE(upcomingVideos(project, ObjectId{99}, Time{}, Time{kSecond}).empty());
}

}  // namespace
}  // namespace oxle::core
