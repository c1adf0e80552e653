/*
 * Checks the physics helpers that classify ids and layers: which effects are joints or forces,
 * which settings belong to a joint, and when a layer acts as a rope or its letters move apart. The
 * id tests feed near misses such as one letter more or fewer, so comparing only a prefix would
 * fail. The layer tests build their input through withContents from a kind, a physics switch and a
 * property list, and expect a bool.
 */
#include "core/model/physics_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

TEST(PhysicsModel, JointNamesMatchWholeIds) {
    const physics::JointNames* weld = physics::jointNames("oxle.physicsWeld");
    ASSERT_NE(weld, nullptr);
    // A null member means that this joint has no such setting, so callers must test it before
    // reading it as a string.
    EXPECT_EQ(weld->point, nullptr);
    EXPECT_EQ(weld->target, nullptr);
    EXPECT_EQ(std::string(weld->line), "joint.weld.line");
    const physics::JointNames* spring = physics::jointNames("oxle.physicsSpring");
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(std::string(spring->target), "joint.spring.target");
    EXPECT_EQ(physics::jointNames("oxle.physicsPin")->line, nullptr);
    EXPECT_EQ(physics::jointNames("oxle.physicsMotor")->target, nullptr);
    EXPECT_EQ(physics::jointNames("oxle.physicsWeldX"), nullptr);
    EXPECT_EQ(physics::jointNames("oxle.physicsWel"), nullptr);
    // The attractor is a physics effect too, but it is a force and not a joint, so it has no joint
    // names.
    EXPECT_EQ(physics::jointNames("oxle.physicsAttractor"), nullptr);
}

TEST(PhysicsModel, JointSettings) {
    for (const char* id : {"joint.motor.breakFrame", "joint.pin.limit", "joint.pin.to", "joint.weld.break",
                           "joint.rope.point", "force.explosion.frame", "joint.spring.line"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(physics::isJointSetting(id));
    }
    // joint.spring.target is a name that jointNames hands out, yet it does not count as a joint
    // setting here.
    for (const char* id :
         {"joint.spring.target", "joint.rope.target", "joint.pin.min", "joint.spring.length", "", "joint.weld.point"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(physics::isJointSetting(id));
    }
}

Layer withContents(LayerKind kind, bool physicsOn, std::vector<Property> contents) {
    Layer layer;
    layer.kind = kind;
    layer.physics = physicsOn;
    layer.contents = std::move(contents);
    return layer;
}

TEST(PhysicsModel, RopesAreShapeLayersWithPhysicsAndRopeOn) {
    const Property ropeOn = makeProperty("physics.rope", "Rope", true);
    EXPECT_TRUE(physics::isRope(withContents(LayerKind::Shape, true, {ropeOn})));
    EXPECT_FALSE(physics::isRope(withContents(LayerKind::Shape, false, {ropeOn})));
    EXPECT_FALSE(physics::isRope(withContents(LayerKind::Polyline3d, true, {ropeOn})));
    EXPECT_FALSE(physics::isRope(withContents(LayerKind::Text, true, {ropeOn})));
    EXPECT_FALSE(physics::isRope(withContents(LayerKind::Shape, true, {})));
    // The value must be a bool: a double of 1.0 does not switch the rope on.
    EXPECT_FALSE(physics::isRope(withContents(LayerKind::Shape, true, {makeProperty("physics.rope", "Rope", 1.0)})));
    // The first property of that name decides.
    EXPECT_FALSE(
        physics::isRope(withContents(LayerKind::Shape, true, {makeProperty("physics.rope", "Rope", false), ropeOn})));
}

TEST(PhysicsModel, LettersAreSeparateUnlessRigid) {
    EXPECT_TRUE(physics::lettersApart(withContents(LayerKind::Text, false, {})));
    EXPECT_TRUE(physics::lettersApart(
        withContents(LayerKind::Text, true, {makeProperty("physics.letters", "Letters", std::int64_t{0})})));
    // Only the integer 1 makes the letters rigid; the double 1.0 is another value type and leaves
    // them apart.
    EXPECT_TRUE(
        physics::lettersApart(withContents(LayerKind::Text, true, {makeProperty("physics.letters", "Letters", 1.0)})));
    EXPECT_FALSE(physics::lettersApart(
        withContents(LayerKind::Text, true, {makeProperty("physics.letters", "Letters", std::int64_t{1})})));
    EXPECT_FALSE(physics::lettersApart(withContents(LayerKind::Solid, true, {})));
}

TEST(PhysicsModel, WorldSettingsAndForces) {
    EXPECT_TRUE(isPhysicsWorldProperty("physics.world.gravity"));
    // The prefix includes the final dot, so the bare prefix passes and the same text without the
    // dot does not.
    EXPECT_TRUE(isPhysicsWorldProperty("physics.world."));
    EXPECT_FALSE(isPhysicsWorldProperty("physics.world"));
    EXPECT_FALSE(isPhysicsWorldProperty("physics.rope"));
    EXPECT_TRUE(physics::isForceEffect("oxle.physicsAttractor"));
    EXPECT_TRUE(physics::isForceEffect("oxle.physicsExplosion"));
    EXPECT_FALSE(physics::isForceEffect("oxle.physicsPin"));
    EXPECT_FALSE(physics::isForceEffect("oxle.physicsAttractorX"));
}

}  // namespace
}  // namespace oxle::core
