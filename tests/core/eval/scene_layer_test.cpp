/*
 * Evaluates single layers of small, hand-built projects and checks what comes out as a SceneLayer:
 * visibility, placement, opacity, mattes, size and footage frame. Builders fill a Project,
 * evaluateInComp looks a layer up by id and evaluates it, and the nesting tests go through
 * evaluate or evaluateSample to get a whole SceneFrame. Two thread values, tShutterOffset and
 * tPrecompDepth, outlive a single call, so several tests also check that they are back at zero
 * afterwards.
 */
#include "core/eval/scene_layer.h"

#include "core/eval/comp_helpers.h"
#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_readers.h"
#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;
// Id 1 belongs to the composition, so the layers under test take ids from 2 upwards.
constexpr ObjectId kLayerComp{1};

using testing::property;

// Builds an opaque red solid that lasts from 0 to 10 s. The size must stay the first entry of
// contents, because SolidAndShapeSizes replaces it by index.
Layer sceneLayerSolid(std::uint64_t id, Vec2 size = {100, 50}) {
    Layer layer;
    layer.id = ObjectId{id};
    layer.kind = LayerKind::Solid;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    layer.contents = {property("solid.size", size), property("solid.color", Color{1, 0, 0, 1})};
    return layer;
}

// The source is stored as a bare id, so the nested composition may be added to the project after
// the layer that refers to it.
Layer precompLayer(std::uint64_t id, ObjectId source) {
    Layer layer;
    layer.id = ObjectId{id};
    layer.kind = LayerKind::Comp;
    layer.source = source;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    return layer;
}

// Every composition gets the same name and differs only by id, so the id passed here must be the
// one that layers use as their source.
void sceneLayerAddComp(Project& project, ObjectId id, std::vector<Layer> layers) {
    CompData comp;
    comp.layers = std::move(layers);
    project.items.push_back(Item{id, "Comp", ObjectId{}, comp});
}

// The layer evaluated as composition evaluation would, inside its scopes.
SceneLayer evaluateInComp(const Project& project, ObjectId compId, ObjectId layerId, Time t) {
    // Kept as a named local so that it lives until sceneLayer has returned; an unnamed temporary
    // would already end at its own semicolon.
    const ExpressionScope scope(project);
    // Both lookups are dereferenced unchecked, so the ids passed in must exist in the project.
    const CompData& comp = *project.comp(compId);
    return sceneLayer(project, comp, *comp.layer(layerId), t, 0, sceneCamera(project, comp, t));
}

// Uses the position as a clock: the evaluated x translation reveals at which time the layer was
// really read, which the drawn flag alone could not show.
TEST(SceneLayer, SpanAndMotionBlurSamplesUseTheFrameTime) {
    // Position x moves one pixel per tick-free second: x = 100 * seconds.
    Layer layer = sceneLayerSolid(2);
    layer.in = Time{1 * kSecond};
    layer.out = Time{3 * kSecond};
    Property position = property("transform.position", Vec2{});
    // The keys span 0 to 10 s although the layer lasts only from 1 to 3 s, so a time outside the
    // layer would give a different x instead of a held end value.
    position.keys = {Keyframe{Time{0}, Vec2{0, 0}}, Keyframe{Time{10 * kSecond}, Vec2{1000, 0}}};
    layer.transform = {position};
    Project project;
    sceneLayerAddComp(project, kLayerComp, {layer});

    struct Case {
        const char* label;
        Time t;
        // Distance of the sample from its frame, so the frame time is t minus offset. The frame
        // time decides whether the layer is drawn, then the sample is held inside the span. With t
        // at out and offset 2, the frame lies at out - 2, so the layer is drawn and shows out - 1.
        // With t at out - 5 and offset -10, the frame lies at out + 5 and nothing is drawn.
        Time offset;
        bool drawn;
        Time te;  // the time the layer shows
    };
    const Time out = layer.out;
    const std::vector<Case> cases = {
        {"in point is inside", layer.in, Time{}, true, layer.in},
        {"out point is outside", out, Time{}, false, Time{}},
        {"just before out", out - Time{1}, Time{}, true, out - Time{1}},
        {"sample 1 tick past out", out, Time{2}, true, out - Time{1}},
        {"sample before in for a frame inside", layer.in - Time{5}, Time{-10}, true, layer.in},
        {"sample inside for a frame past out", out - Time{5}, Time{-10}, false, Time{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Has to be in place before the evaluation, and is undone at the end of each pass so that
        // the next case starts from the unshifted value.
        const ScopedThreadValue<Time> shutter(tShutterOffset, c.offset);
        const SceneLayer s = evaluateInComp(project, kLayerComp, layer.id, c.t);
        EXPECT_EQ(s.kind == SceneKind::solid, c.drawn);
        if (c.drawn) {
            // At the in point, 1 s, this gives 100; the cast comes first so that ticks are not
            // divided as integers.
            const double expected = 100.0 * static_cast<double>(c.te.ticks) / kSecond;
            EXPECT_NEAR(s.matrix.m[2], expected, 1e-6);
        }
    }
}

// The restore has to happen in the destructor, since an exception skips any statement placed after
// the guarded work.
TEST(SceneLayer, ThreadValueIsRestoredWhenAnExceptionLeaves) {
    EXPECT_EQ(tPrecompDepth, 0);
    try {
        const ScopedThreadValue<int> depth(tPrecompDepth, 7);
        EXPECT_EQ(tPrecompDepth, 7);
        // Unwinding destroys the guard before the handler runs, so the check after the try block
        // already sees the old value.
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(tPrecompDepth, 0);
}

// Entries 2 and 5 of the matrix hold the x and y translation. A 2D layer uses its flat matrix
// directly, while a 3D layer keeps a world matrix that the camera projects.
TEST(SceneLayer, PlacementOf2DAnd3DLayers) {
    Layer flat = sceneLayerSolid(2);
    flat.transform = {property("transform.position", Vec2{300, 200})};
    Layer deep = sceneLayerSolid(3);
    deep.threeD = true;
    deep.transform = {property("transform.position", Vec2{300, 200}), property("transform.positionZ", 500.0)};
    Project project;
    sceneLayerAddComp(project, kLayerComp, {flat, deep});
    const CompData& comp = *project.comp(kLayerComp);
    // Made from the same project, composition and time as inside evaluateInComp, which is why the
    // projected matrices can be compared exactly below.
    const SceneCamera camera = sceneCamera(project, comp, Time{});

    const SceneLayer f = evaluateInComp(project, kLayerComp, flat.id, Time{});
    EXPECT_FALSE(f.threeD);
    EXPECT_EQ(f.matrix.m[2], 300);
    EXPECT_EQ(f.matrix.m[5], 200);
    EXPECT_EQ(f.flatMatrix, f.matrix);

    const SceneLayer d = evaluateInComp(project, kLayerComp, deep.id, Time{});
    EXPECT_TRUE(d.threeD);
    EXPECT_EQ(d.matrix, camera.project(d.world));
    // The flat placement ignores the z position.
    EXPECT_EQ(d.flatMatrix.m[2], 300);
    EXPECT_EQ(d.flatMatrix.m[5], 200);
    // The last entry is the perspective divisor at the layer's origin; at zero that point could
    // not be projected.
    EXPECT_NE(d.matrix.m[8], 0);
}

// Culling depends on depth only for 3D layers; the same z on a 2D layer must have no effect.
TEST(SceneLayer, LayerBehindTheCameraIsCulled) {
    struct Case {
        const char* label;
        double z;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"in front", 0, true},
        {"far behind", -20000, false},
        {"2D layer far behind is not culled", -20000, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        Layer layer = sceneLayerSolid(2);
        // The first two rows are 3D and the last is 2D, so the order of the table matters when
        // rows are added.
        layer.threeD = i < 2;
        layer.transform = {property("transform.positionZ", cases[i].z)};
        Project project;
        sceneLayerAddComp(project, kLayerComp, {layer});
        EXPECT_EQ(evaluateInComp(project, kLayerComp, layer.id, Time{}).kind == SceneKind::solid, cases[i].drawn);
    }
}

// Opacity is stored in percent and multiplied by the fade: 50 % gives 0.5, one second into a fade
// of length 2 gives 0.5, and the product is 0.25.
TEST(SceneLayer, OpacityTimesPictureFade) {
    Layer layer = sceneLayerSolid(2);
    layer.transform = {property("transform.opacity", 50.0)};
    layer.pictureFade.inLength = 2;
    Project project;
    sceneLayerAddComp(project, kLayerComp, {layer});
    const Time t{1 * kSecond};
    // Pins the fade factor first, so that a failure in the next line points at the multiplication.
    ASSERT_DOUBLE_EQ(fadeAt(layer.pictureFade, layer.in, layer.out, t, false), 0.5);
    EXPECT_DOUBLE_EQ(evaluateInComp(project, kLayerComp, layer.id, t).opacity, 0.25);
}

// Stored 150 becomes 1.5 and is cut to 1. NaN needs care because comparisons with it are false, so
// a plain clamp can let it through; the expected result is 0.
TEST(SceneLayer, OpacityOutOfRangeIsClamped) {
    const std::vector<std::pair<double, double>> cases = {{150, 1}, {-20, 0}, {std::nan(""), 0}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        Layer layer = sceneLayerSolid(2);
        layer.transform = {property("transform.opacity", stored)};
        Project project;
        sceneLayerAddComp(project, kLayerComp, {layer});
        EXPECT_EQ(evaluateInComp(project, kLayerComp, layer.id, Time{}).opacity, expected);
    }
}

// A matte is taken only when its id names another layer that exists in the composition; otherwise
// the pointer stays null.
TEST(SceneLayer, MatteRules) {
    struct Case {
        const char* label;
        std::uint64_t matte;
        bool hasMatte;
    };
    const std::vector<Case> cases = {
        {"another layer", 3, true},
        {"its own id", 2, false},
        {"a missing layer", 99, false},
        {"none", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer = sceneLayerSolid(2);
        layer.matte = ObjectId{c.matte};
        // Set in each case, so that only the id decides whether there is a matte.
        layer.matteMode = MatteMode::Luma;
        Project project;
        // The size of 7 by 9 differs from the default solid, which proves that the matte was
        // evaluated from layer 3 and not from the layer itself.
        sceneLayerAddComp(project, kLayerComp, {layer, sceneLayerSolid(3, {7, 9})});
        const SceneLayer s = evaluateInComp(project, kLayerComp, layer.id, Time{});
        ASSERT_EQ(s.matte != nullptr, c.hasMatte);
        if (c.hasMatte) {
            EXPECT_EQ(s.matte->id, ObjectId{3});
            EXPECT_EQ(s.matte->size, (Vec2{7, 9}));
            EXPECT_EQ(s.matteMode, static_cast<std::int32_t>(MatteMode::Luma));
        }
    }
}

// Six layers allow five links, and layer 7 names a matte that does not exist. The limit is what
// ends the chain only while kMatteDepthLimit is below five; a higher limit needs more layers.
TEST(SceneLayer, MattesOfMattesStopAtTheDepthLimit) {
    // Each layer uses the next one as its matte: 2 -> 3 -> 4 -> 5 -> 6 -> 7.
    std::vector<Layer> layers;
    for (std::uint64_t id = 2; id <= 7; ++id) {
        Layer l = sceneLayerSolid(id);
        l.matte = ObjectId{id + 1};
        layers.push_back(l);
    }
    Project project;
    sceneLayerAddComp(project, kLayerComp, layers);
    const SceneLayer s = evaluateInComp(project, kLayerComp, ObjectId{2}, Time{});
    int chain = 0;
    // Counts links, not layers: a layer without a matte gives 0.
    for (const SceneLayer* m = &s; m->matte; m = m->matte.get()) ++chain;
    EXPECT_EQ(chain, kMatteDepthLimit);
}

// Both layers carry the switch, and only the solid may keep it.
TEST(SceneLayer, AdjustmentSwitchIsIgnoredOnPrecompositions) {
    Project project;
    Layer adjust = sceneLayerSolid(2);
    adjust.adjustment = true;
    Layer pre = precompLayer(3, ObjectId{5});
    pre.adjustment = true;
    sceneLayerAddComp(project, kLayerComp, {adjust, pre});
    sceneLayerAddComp(project, ObjectId{5}, {sceneLayerSolid(6)});
    EXPECT_TRUE(evaluateInComp(project, kLayerComp, ObjectId{2}, Time{}).adjustment);
    const SceneLayer p = evaluateInComp(project, kLayerComp, ObjectId{3}, Time{});
    EXPECT_EQ(p.kind, SceneKind::precomp);
    EXPECT_FALSE(p.adjustment);
}

// Walks down one branch and counts the nested frames; a frame without any gives 0. Where several
// precompositions sit side by side it follows the last one, so it suits chains and not trees.
int nestedLevels(const SceneFrame& frame) {
    int levels = 0;
    const SceneFrame* f = &frame;
    while (true) {
        const SceneFrame* next = nullptr;
        for (const SceneLayer& l : f->layers) {
            // The kind alone does not promise a nested frame, so the pointer is tested as well.
            if (l.kind == SceneKind::precomp && l.precomp) next = l.precomp.get();
        }
        if (!next) return levels;
        ++levels;
        f = next;
    }
}

// Eighteen compositions would give seventeen nested levels, one more than the limit in the test's
// name, so the cut is visible. A larger kMaxPrecompDepth needs a longer chain.
TEST(SceneLayer, PrecompositionChainStopsAtSixteenLevels) {
    // Composition i holds a solid and a precomposition layer of i + 1.
    constexpr std::uint64_t kChain = 18;
    Project project;
    for (std::uint64_t i = 1; i <= kChain; ++i) {
        std::vector<Layer> layers = {sceneLayerSolid(1000 + i)};
        // The last composition gets no nested layer, as composition 19 does not exist.
        if (i < kChain) layers.push_back(precompLayer(2000 + i, ObjectId{i + 1}));
        sceneLayerAddComp(project, ObjectId{i}, layers);
    }
    const SceneFrame frame = evaluate(project, ObjectId{1}, Time{});
    EXPECT_EQ(nestedLevels(frame), kMaxPrecompDepth);
    EXPECT_EQ(tPrecompDepth, 0);
}

// A depth limit alone would not be enough here: three self references on each of sixteen levels
// would mean 3^16, about 43 million, evaluations. A composition that is already being evaluated
// must therefore not be entered again.
TEST(SceneLayer, CyclicNestingEndsWithoutFanningOut) {
    // Composition 1 holds itself three times and composition 2, which holds 1.
    Project project;
    sceneLayerAddComp(project, ObjectId{1},
                      {precompLayer(10, ObjectId{1}), precompLayer(11, ObjectId{1}), precompLayer(12, ObjectId{1}),
                       precompLayer(13, ObjectId{2}), sceneLayerSolid(14)});
    sceneLayerAddComp(project, ObjectId{2}, {precompLayer(20, ObjectId{1}), sceneLayerSolid(21)});
    const SceneFrame frame = evaluate(project, ObjectId{1}, Time{});
    // The self references stay empty; 2 is drawn once, and the 1 inside it is not entered again.
    ASSERT_EQ(frame.layers.size(), 2u);
    // The frame lists layers from the last to the first of the composition, so solid 14 comes
    // before layer 13.
    EXPECT_EQ(frame.layers[1].id, ObjectId{13});
    ASSERT_TRUE(frame.layers[1].precomp);
    EXPECT_EQ(frame.layers[1].precomp->layers.size(), 1u);
    EXPECT_EQ(tPrecompDepth, 0);
}

// The frame is at 3 s and the sample 100 ticks later. The nested start of 1 s is subtracted from
// the sample time, which leaves 2 s + 100; using the frame time would lose the 100 ticks.
TEST(SceneLayer, MotionBlurOffsetIsCarriedIntoTheNestedTime) {
    Project project;
    Layer pre = precompLayer(2, ObjectId{5});
    pre.start = Time{1 * kSecond};  // nested time = t - 1 s
    sceneLayerAddComp(project, kLayerComp, {pre});
    sceneLayerAddComp(project, ObjectId{5}, {sceneLayerSolid(6)});
    const SceneFrame frame = evaluateSample(project, kLayerComp, Time{3 * kSecond}, Time{3 * kSecond + 100});
    ASSERT_EQ(frame.layers.size(), 1u);
    ASSERT_TRUE(frame.layers[0].precomp);
    EXPECT_EQ(frame.layers[0].precomp->time, Time{2 * kSecond + 100});
    EXPECT_EQ(tShutterOffset, Time{});
}

// Roundness is a percentage of half the shorter side and comes out as a radius: 150 is cut to 100,
// and half of 100 pixels gives 50. Negative roundness gives 0.
TEST(SceneLayerContents, SolidAndShapeSizes) {
    struct Case {
        const char* label;
        Layer layer;
        SceneKind kind;
        Vec2 size;
        double radius;
    };
    auto rect = [](std::vector<Property> contents) {
        Layer l;
        l.id = ObjectId{2};
        l.kind = LayerKind::Rectangle;
        l.in = Time{0};
        l.out = Time{10 * kSecond};
        l.contents = std::move(contents);
        return l;
    };
    Layer numberSize = sceneLayerSolid(2);
    // Puts a number where a Vec2 belongs; the stored value is then ignored and the size stays at 0
    // by 0.
    numberSize.contents[0].value = 40.0;
    const std::vector<Case> cases = {
        {"solid", sceneLayerSolid(2, {30, 20}), SceneKind::solid, {30, 20}, 0},
        {"solid size of a number keeps the layer size", numberSize, SceneKind::solid, {0, 0}, 0},
        {"rectangle without size", rect({}), SceneKind::rectangle, {0, 0}, 0},
        {"roundness 150",
         rect({property("shape.size", Vec2{200, 100}), property("shape.roundness", 150.0)}),
         SceneKind::rectangle,
         {200, 100},
         50},
        {"roundness -10",
         rect({property("shape.size", Vec2{200, 100}), property("shape.roundness", -10.0)}),
         SceneKind::rectangle,
         {200, 100},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project project;
        sceneLayerAddComp(project, kLayerComp, {c.layer});
        const SceneLayer s = evaluateInComp(project, kLayerComp, c.layer.id, Time{});
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.size, c.size);
        EXPECT_DOUBLE_EQ(s.shape->roundness, c.radius);
    }
}

// Source times very close to a whole frame snap to it without a blend, and times outside the clip
// are held at its first or last frame.
TEST(SceneLayerContents, FootageFrameAndBlend) {
    constexpr double kFps = 24;
    struct Case {
        double frames;  // source time in frames
        std::int64_t frame;
        double blend;
    };
    // 3.25 shows frame 3 with a quarter of the next one. 47.5 has no next frame to blend with,
    // because 47 is the last, so its blend is 0.
    const std::vector<Case> cases = {
        {2.9999999, 3, 0}, {3.0005, 3, 0}, {3.25, 3, 0.25}, {47.5, 47, 0}, {-3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        Project project;
        FootageData footage;
        footage.path = "/media/clip.mov";
        footage.video = true;
        // Must agree with kFps, which turns the frame numbers of the table into source time.
        footage.rate = FrameRate{24, 1};
        footage.duration = Time{2 * kSecond};  // 48 frames
        project.items.push_back(Item{ObjectId{9}, "clip", ObjectId{}, footage});
        Layer layer;
        layer.id = ObjectId{2};
        layer.kind = LayerKind::Footage;
        layer.source = ObjectId{9};
        // The layer plays its source at normal speed from in to out, so that
        // composition time 5 s shows the asked source time.
        layer.in = Time{0};
        layer.out = Time{10 * kSecond};
        // Five seconds are taken off because the layer is read at 5 s. For 3.25 frames, about
        // 0.135 s, the source starts near -4.865 s.
        layer.sourceIn = Time{static_cast<std::int64_t>(std::llround(c.frames / kFps * kSecond))} - Time{5 * kSecond};
        layer.sourceOut = layer.sourceIn + Time{10 * kSecond};
        sceneLayerAddComp(project, kLayerComp, {layer});
        const SceneLayer s = evaluateInComp(project, kLayerComp, layer.id, Time{5 * kSecond});
        EXPECT_EQ(s.kind, SceneKind::footage);
        EXPECT_EQ(s.path, "/media/clip.mov");
        EXPECT_EQ(s.frame, c.frame);
        EXPECT_NEAR(s.frameBlend, c.blend, 1e-6);
        EXPECT_EQ(s.clipFirst, 0);
        // Two seconds at 24 frames make 48 frames, and the last index is inclusive.
        EXPECT_EQ(s.clipLast, 47);
    }
}

}  // namespace
}  // namespace oxle::core
