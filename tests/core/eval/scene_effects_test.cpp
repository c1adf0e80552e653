/*
 * Checks how a layer's list of effect instances turns into the scene effects handed to rendering.
 * Most tests evaluate a small project with evaluateLayer and read the resulting effects, their
 * parameters, inputs and times; groupMaskRuns and sceneEffects are also called directly, where the
 * finished layer doesn't show enough. Instances can be dropped, extended by hooks, given other
 * layers as inputs, preceded by a colour grade, or collected apart as duplicates. Effect hooks are
 * registered outside the project and have to be cleared after use.
 */
#include "core/eval/scene_effects.h"

#include "core/eval/grade_helpers.h"
#include "core/eval/scene_layer.h"

#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using namespace scene_fixture;

// Joins a footage layer to its item: sceneEffectsFootageLayer stores it as the source, and
// sceneEffectsProjectWith gives it to the footage item.
constexpr ObjectId kFootage{50};

Layer solid(std::uint64_t id) {
    Layer layer;
    layer.id = ObjectId{id};
    layer.kind = LayerKind::Solid;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    layer.contents = {property("solid.size", Vec2{200, 100}), property("solid.color", Color{1, 0, 0, 1})};
    return layer;
}

Layer sceneEffectsFootageLayer(std::uint64_t id) {
    Layer layer;
    layer.id = ObjectId{id};
    layer.kind = LayerKind::Footage;
    layer.source = kFootage;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    layer.sourceOut = layer.out;  // plays its source at normal speed
    return layer;
}

FootageData videoFootage() {
    FootageData f;
    f.path = "/media/clip.mov";
    f.width = 640;
    f.height = 360;
    f.video = true;
    // Differs from the composition's 30 fps on purpose of telling the two counts apart: 2 s is
    // frame 50 of the footage but frame 60 of the composition.
    f.rate = FrameRate{25, 1};
    f.duration = Time{20 * kSecond};
    return f;
}

// Leaves video, rate and duration at their defaults, and the unset video flag is what makes it a
// still.
FootageData stillFootage() {
    FootageData f;
    f.path = "/media/still.png";
    f.width = 640;
    f.height = 360;
    return f;
}

// A test with footage layers has to pass the footage as well, or their source id has no item in
// the project.
Project sceneEffectsProjectWith(std::vector<Layer> layers, std::optional<FootageData> footage = std::nullopt) {
    Project project;
    CompData comp;
    comp.frameRate = FrameRate{30, 1};
    comp.layers = std::move(layers);
    project.items.push_back(Item{scene_fixture::kComp, "Comp", ObjectId{}, comp});
    if (footage) project.items.push_back(Item{kFootage, "Footage", ObjectId{}, *footage});
    return project;
}

// Returns the type names of the effects in list order, not the ids of the instances.
std::vector<std::string> sceneEffectsEffectIds(const SceneLayer& s) {
    std::vector<std::string> ids;
    for (const SceneEffect& e : s.effects) ids.push_back(e.effect);
    return ids;
}

TEST(SceneEffects, WhichInstancesBecomeSceneEffects) {
    Layer layer = solid(2);
    EffectInstance disabled = effect(10, "oxle.gaussianBlur");
    disabled.enabled = false;
    layer.effects = {
        disabled,
        effect(11, "oxle.rigging"),
        effect(12, "oxle.voiceIsolation"),  // sound
        effect(13, "oxle.sliderControl"),   // not a filter
        effect(14, "oxle.glass3d"),         // 3D, on a 2D layer
        effect(15, "oxle.duplicate"),
        effect(16, "plugin.unknownEffect"),  // the renderer decides
        effect(17, "oxle.gaussianBlur", {property("amount", 12.0), property("blur.amountX", 3.0)}),
    };
    const Project project = sceneEffectsProjectWith({layer});
    const SceneLayer s = evaluateLayer(project, layer.id, Time{2 * kSecond});
    // Of eight instances two remain, in their original order. An unknown type is kept, while a
    // known one that is no picture filter is dropped.
    EXPECT_EQ(sceneEffectsEffectIds(s), (std::vector<std::string>{"plugin.unknownEffect", "oxle.gaussianBlur"}));
    ASSERT_EQ(s.effects.size(), 2u);
    const SceneEffect& blur = s.effects[1];
    EXPECT_EQ(blur.id, ObjectId{17});
    // Both parameters come through under their own names and in the order of the instance.
    ASSERT_EQ(blur.params.size(), 2u);
    EXPECT_EQ(blur.params[0].first, "amount");
    EXPECT_EQ(blur.params[0].second, Value{12.0});
    EXPECT_EQ(blur.params[1].first, "blur.amountX");
    EXPECT_EQ(blur.layerSize, (Vec2{200, 100}));
    EXPECT_DOUBLE_EQ(blur.frameRate, 30);
    // The in point is 0, so inTime equals the composition time of 2 s, and the duration is the
    // whole span of 10 s.
    EXPECT_DOUBLE_EQ(blur.inTime, 2);
    EXPECT_DOUBLE_EQ(blur.duration, 10);
    EXPECT_EQ(blur.compSize, (Vec2{1920, 1080}));
    EXPECT_TRUE(s.deforms.empty());
}

TEST(SceneEffects, TimesCountFromTheLayerStartAndInPoint) {
    Layer layer = solid(2);
    layer.start = Time{-1 * kSecond};
    layer.in = Time{1 * kSecond};
    layer.out = Time{5 * kSecond};
    layer.effects = {effect(10, "oxle.dataMosh")};
    Project project = sceneEffectsProjectWith({layer});
    project.revision = 42;
    // The three times differ here. From the start at -1 s it is 4 1/60 s, from the in point at 1 s
    // it is 2 1/60 s, and the span from 1 to 5 s lasts 4 s.
    const SceneLayer s = evaluateLayer(project, layer.id, Time{3 * kSecond + kSecond / 60});
    ASSERT_EQ(s.effects.size(), 1u);
    const SceneEffect& e = s.effects[0];
    EXPECT_NEAR(e.layerTime, 4 + 1.0 / 60, 1e-12);
    EXPECT_NEAR(e.inTime, 2 + 1.0 / 60, 1e-12);
    EXPECT_DOUBLE_EQ(e.duration, 4);
    // 2 1/60 seconds at 30 fps is frame 60.5, rounded away from zero.
    ASSERT_NE(e.param("@mosh.frame"), nullptr);
    // The frame counts from the in point: (2 + 1/60) * 30 = 60.5, which becomes 61. Counting from
    // the layer start would give 120.5.
    EXPECT_EQ(*e.param("@mosh.frame"), Value{61.0});
    // The project revision is passed on as a floating-point parameter, like the frame.
    EXPECT_EQ(*e.param("@mosh.revision"), Value{42.0});
}

TEST(SceneEffects, PickedLayersBecomeInputs) {
    Layer map = solid(3);
    Layer layer = solid(2);
    layer.effects = {
        effect(10, "oxle.gaussianBlur",
               {property("blur.map", std::int64_t{3}), property("directional.map", std::int64_t{3})}),
        effect(11, "oxle.gaussianBlur", {property("blur.map", std::int64_t{2})}),   // itself
        effect(12, "oxle.gaussianBlur", {property("blur.map", std::int64_t{99})}),  // no such layer
        effect(13, "oxle.gaussianBlur", {property("blur.map", std::int64_t{-3})}),  // not an id
        effect(14, "plugin.effect", {property("custom.map", std::int64_t{3})}),     // no descriptor
        effect(15, "oxle.gaussianBlur", {property("blur.map", 3.0)}),               // not a menu value
    };
    const Project project = sceneEffectsProjectWith({layer, map});
    const SceneLayer s = evaluateLayer(project, layer.id, Time{kSecond});
    // A pick that leads nowhere doesn't drop its effect: all six remain.
    ASSERT_EQ(s.effects.size(), 6u);
    const SceneEffect& twice = s.effects[0];
    EXPECT_EQ(inputNames(twice), (std::vector<std::string>{"blur.map", "directional.map"}));
    ASSERT_EQ(twice.inputs.size(), 2u);
    EXPECT_EQ(twice.inputs[0].second->id, ObjectId{3});
    EXPECT_EQ(twice.inputs[0].second->kind, SceneKind::solid);
    // Compares pointers, not content: two parameters that pick the same layer get two separate
    // results.
    EXPECT_NE(twice.inputs[0].second, twice.inputs[1].second);  // evaluated once per parameter
    for (std::size_t i = 1; i < s.effects.size(); ++i) {
        SCOPED_TRACE(s.effects[i].id.value);
        EXPECT_TRUE(s.effects[i].inputs.empty());
        // The picked id stays among the parameters even when no input could be made from it.
        EXPECT_EQ(s.effects[i].params.size(), 1u);  // the parameter keeps its value
    }
}

TEST(SceneEffects, PickedInputsStopAtDepthThree) {
    // Each layer picks the next: 2 -> 3 -> 4 -> 5 -> 6.
    std::vector<Layer> layers;
    for (std::uint64_t id = 2; id <= 6; ++id) {
        Layer l = solid(id);
        // Layer 6 picks layer 7, which doesn't exist, but the depth limit ends the chain before
        // that matters.
        l.effects = {effect(10 + id, "oxle.gaussianBlur", {property("blur.map", static_cast<std::int64_t>(id + 1))})};
        layers.push_back(l);
    }
    const Project project = sceneEffectsProjectWith(layers);
    const SceneLayer s = evaluateLayer(project, ObjectId{2}, Time{kSecond});
    int chain = 0;
    const SceneLayer* at = &s;
    // Follows the first input of the first effect from layer to layer and counts the steps until a
    // layer has no input.
    while (!at->effects.empty() && !at->effects[0].inputs.empty()) {
        at = at->effects[0].inputs[0].second.get();
        ++chain;
    }
    // Layer 2 at depth 0 picks 3, layer 3 at depth 1 picks 4, and layer 4 at depth 2 picks 5.
    // Layer 5 is evaluated at depth 3, so its own pick of 6 is ignored.
    EXPECT_EQ(chain, 3);  // depths 0, 1 and 2 pick; depth 3 does not
    EXPECT_EQ(at->id, ObjectId{5});
}

TEST(SceneEffects, MaskRunsAreGroupedUnderTheirFirstMask) {
    struct Case {
        const char* label;
        std::vector<const char*> effects;
        // The first mask of a run holds the rest of the run as children, so a run of three gives
        // 2, 0, 0.
        std::vector<std::size_t> children;  // per scene effect
        // True for the masks after the first in a run. Different mask types may share a run, as
        // the polygon and the circle below do.
        std::vector<bool> inRun;
    };
    const std::vector<Case> cases = {
        {"three rectangles and a blur",
         {"oxle.rectMask", "oxle.rectMask", "oxle.rectMask", "oxle.gaussianBlur"},
         {2, 0, 0, 0},
         {false, true, true, false}},
        {"a lone circle", {"oxle.circleMask"}, {0}, {false}},
        {"a blur splits two runs",
         {"oxle.polyMask", "oxle.circleMask", "oxle.gaussianBlur", "oxle.rectMask", "oxle.polyMask"},
         {1, 0, 0, 1, 0},
         {false, true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<SceneEffect> effects;
        for (const char* id : c.effects) {
            SceneEffect e;
            e.effect = id;
            e.params = {{"x", Value{1.0}}};
            effects.push_back(e);
        }
        // Works in place and removes nothing: masks that became children also stay in the list,
        // marked so that they can be told from the first one.
        groupMaskRuns(effects);
        for (std::size_t i = 0; i < effects.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(effects[i].children.size(), c.children[i]);
            // The first mask carries no mark, and neither does a lone mask or an effect of another
            // type.
            EXPECT_EQ(effects[i].param("masks.@inRun") != nullptr, c.inRun[i]);
            if (c.inRun[i]) { EXPECT_EQ(*effects[i].param("masks.@inRun"), Value{true}); }
            for (const SceneEffect& child : effects[i].children) {
                EXPECT_EQ(child.param("masks.@inRun"), nullptr);  // copied before the mark
            }
        }
    }
}

TEST(SceneEffects, ActiveGradeComesFirst) {
    Layer layer = sceneEffectsFootageLayer(2);
    grade::Grade g;
    g.exposure = 0.5;
    // Moves a single point of the warp mesh. The parameters therefore hold a hue and a saturation
    // entry for point 5 and for no other.
    g.warp[5] = grade::WarpPoint{0, 1.2};
    g.lift = grade::Wheel{0.1, 0.2, 0.3};
    layer.grade = g;
    layer.effects = {effect(10, "oxle.gaussianBlur")};
    FootageData video = videoFootage();
    // A depth of 0 stands for an unset one, and for video the grade is expected to fall back to 10
    // bits.
    video.bitDepth = 0;
    video.legalRange = true;
    const Project project = sceneEffectsProjectWith({layer}, video);
    const SceneLayer s = evaluateLayer(project, layer.id, Time{kSecond});
    EXPECT_EQ(sceneEffectsEffectIds(s), (std::vector<std::string>{"oxle.grade", "oxle.gaussianBlur"}));
    const SceneEffect& e = s.effects[0];
    // The grade doesn't come from an effect instance, so it takes the id of the layer.
    EXPECT_EQ(e.id, layer.id);
    EXPECT_EQ(e.layerSize, (Vec2{640, 360}));
    // The grade gets the layer size but no timing, placement or composition size: these fields
    // keep their defaults.
    EXPECT_DOUBLE_EQ(e.inTime, 0);
    EXPECT_DOUBLE_EQ(e.duration, 0);
    EXPECT_EQ(e.toLayer, Affine2{});
    EXPECT_EQ(e.compSize, Vec2{});
    std::vector<std::string> names;
    for (const auto& p : e.params) names.push_back(p.first);
    const std::vector<std::string> expected = {
        "grade.input",       "grade.legal",      "grade.bitDepth",    "grade.exposure",   "grade.contrast",
        "grade.pivot",       "grade.saturation", "grade.hue",         "grade.blackPoint", "grade.whitePoint",
        "grade.temperature", "grade.tint",       "grade.toneMapping", "grade.warpHues",   "grade.warpRings",
        "grade.warpH5",      "grade.warpS5",     "grade.liftX",       "grade.liftY",      "grade.liftM",
        "grade.gammaX",      "grade.gammaY",     "grade.gammaM",      "grade.gainX",      "grade.gainY",
        "grade.gainM",       "grade.offsetX",    "grade.offsetY",     "grade.offsetM"};
    // Compares the full list with its order, so a parameter that is added, lost or moved makes the
    // test fail.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(*e.param("grade.input"), Value{std::string("rec709")});
    EXPECT_EQ(*e.param("grade.legal"), Value{true});
    EXPECT_EQ(*e.param("grade.bitDepth"), Value{std::int64_t{10}});
    EXPECT_EQ(*e.param("grade.exposure"), Value{0.5});
    EXPECT_EQ(*e.param("grade.warpS5"), Value{1.2});
    // The third value of the wheel becomes the M entry, after X and Y.
    EXPECT_EQ(*e.param("grade.liftM"), Value{0.3});
    EXPECT_EQ(*e.param("grade.warpHues"), Value{std::int64_t{grade::kWarpHues}});
}

TEST(SceneEffects, GradeOfStillsNeutralMeshesAndInactiveGrades) {
    struct Case {
        const char* label;
        bool video;
        std::int32_t bitDepth;
        bool graded;
        bool expectGrade;
        std::int64_t expectDepth;
    };
    // The still says 16 bits and legal range, yet 8 bits and full range are expected, because both
    // settings count for video alone. An ungraded layer gets no grade effect at all.
    const std::vector<Case> cases = {
        {"still", false, 16, true, true, 8},
        {"video with its depth", true, 12, true, true, 12},
        {"neutral grade", true, 12, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer = sceneEffectsFootageLayer(2);
        if (c.graded) {
            grade::Grade g;
            g.contrast = 1.3;
            layer.grade = g;
        }
        FootageData f = c.video ? videoFootage() : stillFootage();
        f.bitDepth = c.bitDepth;
        f.legalRange = true;
        const Project project = sceneEffectsProjectWith({layer}, f);
        const SceneLayer s = evaluateLayer(project, layer.id, Time{kSecond});
        ASSERT_EQ(!s.effects.empty(), c.expectGrade);
        // Without a grade the effect list is empty, so there is no first element to read.
        if (!c.expectGrade) continue;
        const SceneEffect& e = s.effects[0];
        EXPECT_EQ(*e.param("grade.bitDepth"), Value{c.expectDepth});
        EXPECT_EQ(*e.param("grade.legal"), Value{c.video});
        // A grade with an untouched mesh sends no warp points, which keeps its parameter list
        // short.
        for (const auto& p : e.params) { EXPECT_FALSE(p.first.starts_with("grade.warpS")) << p.first; }
    }
}

TEST(SceneEffects, ToLayerInvertsThePlacement) {
    Layer flat = solid(2);
    flat.transform = {property("transform.position", Vec2{300, 200}), property("transform.scale", Vec2{200, 50}),
                      property("transform.rotation", 30.0), property("transform.anchorPoint", Vec2{10, 20})};
    flat.effects = {effect(10, "oxle.gaussianBlur")};
    Layer deep = flat;
    deep.id = ObjectId{3};
    deep.threeD = true;
    Layer squashed = flat;
    squashed.id = ObjectId{4};
    // Index 1 is the scale entry in the transform list above. An x scale of 0 flattens the layer,
    // and its matrix then has no inverse.
    squashed.transform[1] = property("transform.scale", Vec2{0, 50});
    const Project project = sceneEffectsProjectWith({flat, deep, squashed});
    // The 3D copy has the same transform, and its toLayer must undo flatMatrix just as for the 2D
    // layer.
    for (const ObjectId id : {flat.id, deep.id}) {
        SCOPED_TRACE(id.value);
        const SceneLayer s = evaluateLayer(project, id, Time{kSecond});
        ASSERT_EQ(s.effects.size(), 1u);
        const Affine2& inv = s.effects[0].toLayer;
        const auto& m = s.flatMatrix.m;
        for (const Vec2 p : {Vec2{0, 0}, Vec2{37, -12}, Vec2{500, 400}}) {
            // Applies the matrix by hand, row by row, with elements 2 and 5 as the translation.
            // Mapping the result back through toLayer must return the starting point.
            const Vec2 comp{m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
            const Vec2 back = inv.map(comp);
            EXPECT_NEAR(back.x, p.x, 1e-9);
            EXPECT_NEAR(back.y, p.y, 1e-9);
        }
    }
    const SceneLayer s = evaluateLayer(project, squashed.id, Time{kSecond});
    ASSERT_EQ(s.effects.size(), 1u);
    // Where no inverse exists, toLayer keeps its default value instead of infinities or NaN from a
    // division by zero.
    EXPECT_EQ(s.effects[0].toLayer, Affine2{});
}

TEST(SceneEffects, HooksGetTheFootageFrame) {
    struct Seen {
        ObjectId effect;
        ObjectId layer;
        // Starts at a value that no case expects, as -1 already means that there is no frame.
        std::int64_t frame = -2;
    };
    std::vector<Seen> seen;
    // Holds a reference to the local seen, so the hooks must be cleared before this test returns.
    auto record = [&seen](SceneEffect& e, const EffectHookContext& c) {
        seen.push_back({e.id, c.layer, c.frame});
        // The hook may alter the effect it is given, and the marker shows that the change reaches
        // the finished scene layer.
        e.params.emplace_back("hook.@ran", Value{true});
    };
    setEffectHook("oxle.aiMask", record);
    setEffectHook("oxle.tracker", record);
    struct Case {
        const char* label;
        std::optional<FootageData> footage;
        std::int64_t aiMaskFrame;
        std::int64_t trackerFrame;
    };
    // At 2 s and 25 fps the footage is at frame 50. A still is frame 0 for the mask but has no
    // frame for the tracker, and a solid has none for either.
    const std::vector<Case> cases = {
        {"video at 2 s", videoFootage(), 50, 50},
        {"still", stillFootage(), 0, -1},
        {"solid", std::nullopt, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer = c.footage ? sceneEffectsFootageLayer(2) : solid(2);
        layer.effects = {effect(10, "oxle.aiMask"), effect(11, "oxle.tracker"), effect(12, "oxle.gaussianBlur")};
        const Project project = sceneEffectsProjectWith({layer}, c.footage);
        // The list would otherwise grow from case to case and break the count below.
        seen.clear();
        const SceneLayer s = evaluateLayer(project, layer.id, Time{2 * kSecond});
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].effect, ObjectId{10});
        EXPECT_EQ(seen[0].layer, layer.id);
        EXPECT_EQ(seen[0].frame, c.aiMaskFrame);
        EXPECT_EQ(seen[1].frame, c.trackerFrame);
        ASSERT_EQ(s.effects.size(), 3u);
        EXPECT_NE(s.effects[0].param("hook.@ran"), nullptr);
        // The blur has no hook under its name and comes out without the marker.
        EXPECT_EQ(s.effects[2].param("hook.@ran"), nullptr);
    }
    // Clears the hooks while seen still exists; a later call would write through a dangling
    // reference.
    setEffectHook("oxle.aiMask", nullptr);
    setEffectHook("oxle.tracker", nullptr);
}

TEST(SceneEffects, DuplicatesAreCollectedOnlyWhereCopiesCanBeDrawn) {
    Layer plain = solid(2);
    plain.effects = {effect(10, "oxle.duplicate"), effect(11, "oxle.duplicate")};
    Layer nullLayer = plain;
    nullLayer.id = ObjectId{3};
    nullLayer.kind = LayerKind::Null;
    Layer adjustment = plain;
    adjustment.id = ObjectId{4};
    adjustment.adjustment = true;
    const Project project = sceneEffectsProjectWith({plain, nullLayer, adjustment});
    const CompData& comp = *project.comp(scene_fixture::kComp);
    // Two Duplicate effects are reported for the plain layer. The null and the adjustment layer
    // have the same effects but report none.
    const std::vector<std::pair<ObjectId, std::size_t>> cases = {{plain.id, 2}, {nullLayer.id, 0}, {adjustment.id, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.value);
        SceneLayer s = evaluateLayer(project, c.first, Time{kSecond});
        EXPECT_TRUE(s.effects.empty());
        s.effects.clear();
        // Calls the effect loop directly because the duplicates come in its return value and not
        // in the effect list of the scene layer. The evaluated layer s serves as the output
        // object, emptied beforehand.
        const EffectLoop loop = sceneEffects(project, comp, *comp.layer(c.first), Time{kSecond}, 0, SceneCamera{}, s);
        EXPECT_EQ(loop.duplicates.size(), c.second);
        EXPECT_TRUE(s.effects.empty());
    }
}

}  // namespace
}  // namespace oxle::core
