/*
 * Fixes the behaviour of a physics interface that simulates nothing: queries return no value or an
 * empty list, and hooks can be set but are not called. The tests use a small project whose layer
 * asks for physics, so the empty answers are not due to missing input.
 */
#include "core/eval/physics.h"

#include "core/eval/layer_transform.h"

#include <gtest/gtest.h>

#include "support/on_scope_exit.h"

namespace oxle::core {
namespace {

// One comp with id 1 holding one shape layer with id 2. The flag is the sole difference between
// two projects built here, so their transforms can be compared directly.
Project projectWithLayer(bool physicsOn) {
    Layer layer;
    layer.id = ObjectId{2};
    layer.kind = LayerKind::Shape;
    layer.physics = physicsOn;
    layer.out = Time{kTicksPerSecond};
    Property position;
    position.match = "transform.position";
    position.value = Vec2{120, 80};
    Property rotation;
    rotation.match = "transform.rotation";
    rotation.value = 15.0;
    layer.transform = {position, rotation};
    Property rope;
    rope.match = "physics.rope";
    rope.value = true;
    layer.contents = {rope};
    CompData comp;
    comp.layers = {layer};
    Project project;
    project.items.push_back(Item{ObjectId{1}, "Comp", ObjectId{}, comp});
    return project;
}

TEST(Physics, NothingIsSimulatedSoLayersKeepTheirOwnAnimation) {
    const Project on = projectWithLayer(true);
    const Project off = projectWithLayer(false);
    const Time t{kTicksPerSecond / 2};
    EXPECT_EQ(layerWorld(on, ObjectId{1}, ObjectId{2}, t), layerWorld(off, ObjectId{1}, ObjectId{2}, t));

    // The queries are made inside an open scope for the comp, where a pose would be expected if
    // there were one.
    const physics::Scope scope(on, ObjectId{1});
    EXPECT_FALSE(physics::pose(ObjectId{2}, t).has_value());
    EXPECT_FALSE(physics::letterPose(ObjectId{2}, 0, t).has_value());
    EXPECT_FALSE(physics::ropePoints(ObjectId{2}, t).has_value());
    const Path rope = physics::ropePath({{0, 0}, {10, 10}}, Mat3{});
    EXPECT_TRUE(rope.v.empty());
    EXPECT_FALSE(rope.closed);
    const Layer& layer = on.comp(ObjectId{1})->layers[0];
    EXPECT_TRUE(physics::letters(on, layer).empty());
    EXPECT_TRUE(physics::outline(on, layer).empty());
    EXPECT_TRUE(physics::glyphOutlines(TextStyle{}, 0.5).empty());
    EXPECT_EQ(physics::simulationCount(), 0);
    EXPECT_EQ(physics::releaseIdleSimulations(10), 0);
}

TEST(Physics, HooksAreAcceptedAndIgnored) {
    bool called = false;
    // The hooks hold a reference to called. This object is declared after it and so destroyed
    // before it, which clears the hooks while the flag still exists.
    const testing::OnScopeExit reset([] {
        physics::setOutlineHook({});
        physics::setGlyphHook({});
    });
    physics::setOutlineHook([&called](const Project&, const Layer&) {
        called = true;
        // Returns a real outline, so an empty result below cannot have come from the hook.
        return std::vector<physics::Outline>{{{0, 0}, {1, 0}, {1, 1}}};
    });
    physics::setGlyphHook([&called](const TextStyle&) {
        called = true;
        return std::vector<physics::GlyphOutline>(1);
    });
    physics::holdSimulations(true);
    physics::holdSimulations(false);
    const Project project = projectWithLayer(true);
    EXPECT_TRUE(physics::outline(project, project.comp(ObjectId{1})->layers[0]).empty());
    EXPECT_TRUE(physics::glyphOutlines(TextStyle{}, 1).empty());
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace oxle::core
