/*
 * Checks how layer evaluation builds repeated copies of a layer and how it attaches the layer's
 * picture at other times as inputs of an effect. The tests build a project with one composition in
 * memory, call evaluateLayer at a chosen time and compare the copies, effects and inputs of the
 * returned SceneLayer with values worked out from a linear movement. Temporal hooks and the
 * datamosh planner live outside the project, so a test that installs one also takes it out again.
 * The flags tInCopy and tNestedInputs steer evaluation and are expected back at rest after it.
 */
#include "core/eval/scene_copies.h"

#include "core/eval/scene_eval.h"
#include "core/eval/stop_motion.h"

#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

using namespace scene_fixture;

// A 200 x 100 solid from 0 to 10 seconds that moves right by 300 pixels a
// second.
Layer movingSolid(std::uint64_t id) {
    // With two keys the x position is 300 times the time in seconds: 600 at 2 s, 570 at 1.9 s, and
    // 10 pixels per frame at 30 fps. The expected offsets below rest on these numbers.
    Layer layer;
    layer.id = ObjectId{id};
    layer.kind = LayerKind::Solid;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    layer.contents = {property("solid.size", Vec2{200, 100}), property("solid.color", Color{1, 0, 0, 1})};
    Property position = property("transform.position", Vec2{0, 0});
    position.keys = {Keyframe{Time{0}, Vec2{0, 0}}, Keyframe{Time{10 * kSecond}, Vec2{3000, 0}}};
    layer.transform = {position};
    return layer;
}

// The rate of 30 fps turns settings counted in frames into seconds. A duplicate.timeOffset of 3 is
// 0.1 s and one of 30 is a full second.
Project copiesProjectWith(std::vector<Layer> layers) {
    Project project;
    CompData comp;
    comp.frameRate = FrameRate{30, 1};
    comp.layers = std::move(layers);
    project.items.push_back(Item{kComp, "Comp", ObjectId{}, comp});
    return project;
}

std::vector<std::uint64_t> effectIds(const SceneLayer& s) {
    std::vector<std::uint64_t> ids;
    for (const SceneEffect& e : s.effects) ids.push_back(e.id.value);
    return ids;
}

// Installs a temporal hook for the test's lifetime.
class ScopedHook {
public:
    // The key is moved into key_ first and then read from there, because the destructor needs it
    // again. Hooks are found by prefix, so the key "oxp.test." serves "oxp.test.echo" too.
    ScopedHook(std::string key, TemporalHook hook) : key_(std::move(key)) { setTemporalHook(key_, std::move(hook)); }
    // Runs also when an ASSERT leaves the test early, so the hook can't reach later tests.
    ~ScopedHook() { setTemporalHook(key_, nullptr); }
    // A copy would clear the hook in its own destructor while the first object still counts on it.
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

private:
    std::string key_;
};

TEST(LayerCopies, DefaultDuplicateDrawsThreeCopiesOfTheLayerItself) {
    Layer layer = movingSolid(2);
    layer.effects = {effect(10, "oxle.duplicate")};
    const SceneLayer s = evaluateLayer(copiesProjectWith({layer}), layer.id, Time{kSecond});
    ASSERT_EQ(s.copies.size(), 3u);
    const std::vector<double> xs = {200, 100, 0};  // highest index first
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Places are relative to the layer. At 1 s the layer itself stands at x = 300, yet copy 0
        // has place 0, and copies 1 and 2 add the default step of 100 pixels.
        EXPECT_EQ(s.copies[i].place.m, (std::array<double, 9>{1, 0, xs[i], 0, 1, 0, 0, 0, 1}));
        EXPECT_DOUBLE_EQ(s.copies[i].opacity, 1);
        EXPECT_FALSE(s.copies[i].tinted);
        // A null source means that the copy shows the layer as evaluated now, not a second
        // evaluation at another time.
        EXPECT_EQ(s.copies[i].source, nullptr);
    }
    EXPECT_TRUE(s.effects.empty());  // the Duplicate makes no scene effect
}

TEST(LayerCopies, CombinedCopiesStopAtTheLimit) {
    Layer layer = movingSolid(2);
    // Two Duplicate effects multiply their copies instead of adding them, so 40 and 40 ask for
    // 1600, enough to pass the limit.
    const auto forty = [](std::uint64_t id) {
        return effect(id, "oxle.duplicate", {property("duplicate.copies", 40.0)});
    };
    layer.effects = {forty(10), forty(11)};
    const SceneLayer s = evaluateLayer(copiesProjectWith({layer}), layer.id, Time{kSecond});
    EXPECT_EQ(s.copies.size(), 1000u);  // not 1600

    // Each place of the second list applies after each of the first.
    layer.effects = {
        effect(10, "oxle.duplicate", {property("duplicate.copies", 2.0), property("duplicate.composite", 1.0)}),
        effect(11, "oxle.duplicate",
               {property("duplicate.copies", 2.0), property("duplicate.composite", 1.0),
                property("duplicate.position", Vec2{0, 50}), property("duplicate.endOpacity", 50.0)})};
    const SceneLayer two = evaluateLayer(copiesProjectWith({layer}), layer.id, Time{kSecond});
    ASSERT_EQ(two.copies.size(), 4u);
    // With duplicate.composite at 1 the lowest index comes first. The first list varies fastest:
    // entry 1 is its second copy (100 right), entry 2 is the second copy of the other list (50
    // down), and entry 3 has both moves.
    const std::vector<std::pair<double, double>> moves = {{0, 0}, {100, 0}, {0, 50}, {100, 50}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(two.copies[i].place.m[2], moves[i].first);
        EXPECT_DOUBLE_EQ(two.copies[i].place.m[5], moves[i].second);
        // The end opacity of 50 belongs to the last copy of the second list, so entries 2 and 3,
        // which use that copy, are at 0.5.
        EXPECT_DOUBLE_EQ(two.copies[i].opacity, i < 2 ? 1.0 : 0.5);
    }
}

TEST(LayerCopies, TimeShiftedCopiesShareOneLayerPerOffset) {
    Layer layer = movingSolid(2);
    // Offsets 0 and -0.1 s, combined with 0 and -1e-10 s.
    layer.effects = {
        effect(10, "oxle.duplicate", {property("duplicate.copies", 2.0), property("duplicate.timeOffset", 3.0)}),
        effect(11, "oxle.duplicate",
               {property("duplicate.copies", 2.0), property("duplicate.timeOffset", 3e-9),
                property("duplicate.position", Vec2{0, 0})}),
        effect(12, "oxle.gaussianBlur")};
    // At 30 fps, 3e-9 frames are 1e-10 s. The second Duplicate thus makes offsets that differ from
    // the first one's by next to nothing, which tests how near offsets are joined.
    const SceneLayer s = evaluateLayer(copiesProjectWith({layer}), layer.id, Time{2 * kSecond});
    ASSERT_EQ(s.copies.size(), 4u);
    // Order: (-0.1 - 1e-10), (-1e-10), (-0.1), (0).
    ASSERT_NE(s.copies[0].source, nullptr);
    // Compares pointers: offsets of -0.1 s and -0.1 - 1e-10 s must share one evaluated layer
    // rather than cost two evaluations.
    EXPECT_EQ(s.copies[0].source, s.copies[2].source);
    // An offset of -1e-10 s counts as no shift, so this copy uses the layer itself just like the
    // unshifted one.
    EXPECT_EQ(s.copies[1].source, nullptr);
    EXPECT_EQ(s.copies[3].source, nullptr);

    const SceneLayer& shifted = *s.copies[2].source;
    EXPECT_TRUE(shifted.effects.empty());
    EXPECT_TRUE(shifted.copies.empty());  // a copy is never duplicated again
    // The shifted layer is evaluated at 1.9 s, and 1.9 * 300 = 570.
    EXPECT_NEAR(shifted.matrix.m[2], 570, 1e-6);
    // Drawn where the layer was 0.1 s ago (30 pixels to the left), moved by its place.
    EXPECT_NEAR(s.copies[2].place.m[2], 100 - 30, 1e-6);
    EXPECT_NEAR(s.copies[3].place.m[2], 0, 1e-12);
    // A flag left set would make later evaluations on this thread return no copies, as
    // DeepOrCopiedLayersMakeNoShiftedCopies shows.
    EXPECT_FALSE(tInCopy);
}

TEST(LayerCopies, ShiftedCopiesOutsideTheSpanAreDropped) {
    Layer layer = movingSolid(2);
    layer.in = Time{kSecond};
    layer.effects = {
        effect(10, "oxle.duplicate", {property("duplicate.copies", 3.0), property("duplicate.timeOffset", 15.0)})};
    // Fifteen frames are 0.5 s, so at 1.5 s the three copies ask for 1.5, 1.0 and 0.5 s. The in
    // point is 1 s and belongs to the span, which keeps the second copy.
    const SceneLayer s = evaluateLayer(copiesProjectWith({layer}), layer.id, Time{kSecond + kSecond / 2});
    // Copy 2 would show the layer at 0.5 s, before its in point.
    ASSERT_EQ(s.copies.size(), 2u);
    // The highest remaining index comes first: entry 0 is the copy at 1.0 s with a layer of its
    // own, entry 1 the unshifted one.
    EXPECT_NE(s.copies[0].source, nullptr);
    EXPECT_EQ(s.copies[1].source, nullptr);
}

TEST(LayerCopies, ShiftedOpacityNeverExceedsThePlace) {
    struct Case {
        const char* label;
        double opacityAt0, opacityAt10;
        double expected;
    };
    const std::vector<Case> cases = {
        {"more opaque before: capped at the place", 100, 0, 0.5},
        {"less opaque before: the ratio", 0, 100, 0.5 * 0.4 / 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer = movingSolid(2);
        Property opacity = property("transform.opacity", c.opacityAt0);
        opacity.keys = {Keyframe{Time{0}, c.opacityAt0}, Keyframe{Time{10 * kSecond}, c.opacityAt10}};
        layer.transform.push_back(opacity);
        layer.effects = {effect(10, "oxle.duplicate",
                                {property("duplicate.copies", 2.0), property("duplicate.composite", 1.0),
                                 property("duplicate.timeOffset", 30.0), property("duplicate.endOpacity", 50.0)})};
        // At 5 s the layer's opacity is 50 percent in both cases. The second copy looks back 30
        // frames to 4 s, where it is 60 percent in the first case and 40 in the second.
        const SceneLayer s = evaluateLayer(copiesProjectWith({layer}), layer.id, Time{5 * kSecond});
        ASSERT_EQ(s.copies.size(), 2u);
        // The place gives 0.5, scaled by the shifted opacity over the current one. The ratio 0.6 /
        // 0.5 is capped at 1 and leaves 0.5, while 0.4 / 0.5 gives 0.4.
        EXPECT_NEAR(s.copies[1].opacity, c.expected, 1e-9);
    }
}

TEST(LayerCopies, DeepOrCopiedLayersMakeNoShiftedCopies) {
    Layer layer = movingSolid(2);
    layer.effects = {effect(10, "oxle.duplicate", {property("duplicate.timeOffset", 3.0)})};
    const Project project = copiesProjectWith({layer});
    const SceneLayer deep = evaluateLayer(project, layer.id, Time{kSecond}, 3);
    ASSERT_EQ(deep.copies.size(), 3u);
    // At depth 3 the three copies are still made, but their time offset is ignored and they show
    // the current layer.
    for (const SceneCopy& c : deep.copies) EXPECT_EQ(c.source, nullptr);

    // Unlike depth, this flag suppresses copies altogether, which keeps a shifted copy from being
    // duplicated again.
    const ScopedThreadValue<bool> inCopy(tInCopy, true);
    EXPECT_TRUE(evaluateLayer(project, layer.id, Time{kSecond}).copies.empty());
}

TEST(TemporalInputs, HookedOffsetsAreNamedWithTheirSigns) {
    const ScopedHook hook("oxp.test.", [](const SceneEffect&) { return std::vector<double>{-0.5, 0.5}; });
    Layer layer = movingSolid(2);
    layer.effects = {effect(10, "oxle.gaussianBlur"), effect(11, "oxp.test.echo"), effect(12, "oxle.invert")};
    const SceneLayer s = evaluateLayer(copiesProjectWith({layer}), layer.id, Time{2 * kSecond});
    ASSERT_EQ(s.effects.size(), 3u);
    const SceneEffect& e = s.effects[1];
    // Names carry an explicit sign and six decimals, and follow the order in which the hook
    // returned the offsets.
    EXPECT_EQ(inputNames(e), (std::vector<std::string>{"@time:-0.500000", "@time:+0.500000"}));
    for (const auto& [name, input] : e.inputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(input->kind, SceneKind::solid);
        // Only the effects before this one, and the current placement.
        EXPECT_EQ(effectIds(*input), (std::vector<std::uint64_t>{10}));
        // The inputs are evaluated at 1.5 and 2.5 s, where the layer stands at x = 450 and 750.
        // Still they carry the placement of 2 s, x = 600, so the effect sees them in its own layer
        // space.
        EXPECT_EQ(input->matrix, s.matrix);
        EXPECT_EQ(input->world, s.world);
    }
    EXPECT_TRUE(s.effects[0].inputs.empty());
    EXPECT_TRUE(s.effects[2].inputs.empty());
    EXPECT_EQ(tNestedInputs, 0);
}

TEST(TemporalInputs, InputsHaveNoInputsOfTheirOwn) {
    const ScopedHook hook("oxp.test.", [](const SceneEffect&) { return std::vector<double>{-0.25}; });
    Layer layer = movingSolid(2);
    layer.effects = {effect(10, "oxp.test.first"), effect(11, "oxp.test.second")};
    const Project project = copiesProjectWith({layer});
    const SceneLayer s = evaluateLayer(project, layer.id, Time{2 * kSecond});
    ASSERT_EQ(s.effects.size(), 2u);
    ASSERT_EQ(s.effects[1].inputs.size(), 1u);
    const SceneLayer& input = *s.effects[1].inputs[0].second;
    ASSERT_EQ(effectIds(input), (std::vector<std::uint64_t>{10}));
    // Effect 10 matches the hook as well, but inside the input of effect 11 it stays without
    // inputs. Otherwise a chain of such effects would evaluate itself again at each level.
    EXPECT_TRUE(input.effects[0].inputs.empty());

    // Not at depth 3 and not on 3D layers.
    EXPECT_TRUE(evaluateLayer(project, layer.id, Time{2 * kSecond}, 3).effects[0].inputs.empty());
    // Depth 2 is the deepest level that still gets inputs.
    EXPECT_FALSE(evaluateLayer(project, layer.id, Time{2 * kSecond}, 2).effects[0].inputs.empty());
    layer.threeD = true;
    EXPECT_TRUE(evaluateLayer(copiesProjectWith({layer}), layer.id, Time{2 * kSecond}).effects[0].inputs.empty());
}

TEST(TemporalInputs, StopMotionHoldsAnEarlierFrameAndMeasuresItsReach) {
    Layer layer = movingSolid(2);
    layer.effects = {effect(10, "oxle.stopMotion", {property("stopMotion.hold", 2.0)})};
    const Project project = copiesProjectWith({layer});

    // Frame 1 of a two-frame hold shows frame 0, 10 pixels further left.
    const SceneLayer held = evaluateLayer(project, layer.id, Time{kSecond / 30});
    ASSERT_EQ(held.effects.size(), 1u);
    const SceneEffect& e = held.effects[0];
    // The held frame is 0 and the current one is 1, so the offset is minus one frame, -1/30 s.
    EXPECT_EQ(inputNames(e), (std::vector<std::string>{temporalInputName(-1.0 / 30)}));
    EXPECT_NE(e.inputs[0].second->matrix, held.matrix);  // the held placement is kept
    ASSERT_NE(e.param("stopMotion.@reach"), nullptr);
    // The reach is the distance between the held placement and the current one: 300 pixels a
    // second over 1/30 s is 10.
    EXPECT_NEAR(std::get<double>(*e.param("stopMotion.@reach")), 10, 1e-6);

    // Frame 0 holds itself: no input, no reach.
    const SceneLayer still = evaluateLayer(project, layer.id, Time{0});
    EXPECT_TRUE(still.effects[0].inputs.empty());
    ASSERT_NE(still.effects[0].param("stopMotion.@reach"), nullptr);
    EXPECT_EQ(*still.effects[0].param("stopMotion.@reach"), Value{0.0});

    // A held frame before the in point is attached empty and reaches nowhere.
    Layer late = layer;
    late.in = Time{kSecond / 30};
    const SceneLayer early = evaluateLayer(copiesProjectWith({late}), late.id, Time{kSecond / 30});
    ASSERT_EQ(early.effects[0].inputs.size(), 1u);
    EXPECT_EQ(early.effects[0].inputs[0].second->kind, SceneKind::none);
    EXPECT_EQ(*early.effects[0].param("stopMotion.@reach"), Value{0.0});

    // A 3D layer gets neither.
    layer.threeD = true;
    const SceneLayer flat = evaluateLayer(copiesProjectWith({layer}), layer.id, Time{kSecond / 30});
    EXPECT_TRUE(flat.effects[0].inputs.empty());
    // On a 3D layer the parameter is absent, which differs from the 0 given to a frame that holds
    // itself.
    EXPECT_EQ(flat.effects[0].param("stopMotion.@reach"), nullptr);
}

TEST(TemporalInputs, DatamoshTakesTheSettingsOfItsOtherTimes) {
    // The planner is shared state that stays in force for the evaluations below until it is set to
    // null.
    datamosh::setPlanner([](const SceneEffect&) { return std::vector<double>{-0.5}; });
    Layer layer = movingSolid(2);
    layer.effects = {effect(10, "oxle.dataMosh", {property("mosh.amount", 3.0)})};
    Layer adjustment = movingSolid(3);
    adjustment.adjustment = true;
    adjustment.effects = layer.effects;
    // Layers are listed top first, so the adjustment layer lies above the solid and takes it as
    // its picture.
    const Project project = copiesProjectWith({adjustment, layer});

    const SceneLayer s = evaluateLayer(project, layer.id, Time{2 * kSecond});
    const SceneEffect& e = s.effects[0];
    ASSERT_EQ(inputNames(e), (std::vector<std::string>{"@time:-0.500000"}));
    EXPECT_TRUE(e.inputs[0].second->effects.empty());
    ASSERT_NE(e.param(datamosh::settingAt(-0.5, "@mosh.frame")), nullptr);
    // Half a second before 2 s is 1.5 s, which is frame 45 at 30 fps. The settings of the other
    // time travel as parameters of the current effect, under names made by settingAt.
    EXPECT_EQ(*e.param(datamosh::settingAt(-0.5, "@mosh.frame")), Value{45.0});
    EXPECT_EQ(*e.param(datamosh::settingAt(-0.5, "mosh.amount")), Value{3.0});

    // An adjustment layer reads the picture below it at the other time.
    const SceneLayer a = evaluateLayer(project, adjustment.id, Time{2 * kSecond});
    const SceneEffect& ae = a.effects[0];
    ASSERT_EQ(ae.inputs.size(), 1u);
    const SceneLayer& below = *ae.inputs[0].second;
    EXPECT_EQ(below.id, adjustment.id);
    EXPECT_EQ(below.kind, SceneKind::precomp);
    EXPECT_EQ(below.size, (Vec2{1920, 1080}));
    ASSERT_NE(below.precomp, nullptr);
    // The adjustment layer itself is left out of the picture below it, so one layer remains.
    ASSERT_EQ(below.precomp->layers.size(), 1u);
    EXPECT_EQ(below.precomp->layers[0].id, layer.id);
    EXPECT_EQ(*ae.param(datamosh::settingAt(-0.5, "mosh.amount")), Value{3.0});
    // For an adjustment layer the mosh settings of the other time are passed on, but no frame
    // number.
    EXPECT_EQ(ae.param(datamosh::settingAt(-0.5, "@mosh.frame")), nullptr);

    datamosh::setPlanner(nullptr);
    EXPECT_TRUE(evaluateLayer(project, layer.id, Time{2 * kSecond}).effects[0].inputs.empty());
}

}  // namespace
}  // namespace oxle::core
