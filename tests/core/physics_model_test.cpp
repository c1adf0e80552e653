/*
 * Checks two lookups by text id: one from a joint effect's id to the names of its settings, the
 * other telling whether a setting id belongs to the joint settings. Both are tried with near
 * misses as well as with known ids.
 */
#include "core/physics_model.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

TEST(PhysicsModel, JointNamesMatchWholeIds) {
    const physics::JointNames* weld = physics::jointNames("oxle.physicsWeld");
    ASSERT_NE(weld, nullptr);
    EXPECT_EQ(weld->point, nullptr);
    EXPECT_EQ(weld->target, nullptr);
    // Wrapping the pointer in a string compares the characters instead of the addresses.
    EXPECT_EQ(std::string(weld->line), "joint.weld.line");
    const physics::JointNames* spring = physics::jointNames("oxle.physicsSpring");
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(std::string(spring->target), "joint.spring.target");
    EXPECT_EQ(physics::jointNames("oxle.physicsPin")->line, nullptr);
    EXPECT_EQ(physics::jointNames("oxle.physicsMotor")->target, nullptr);
    // One letter too many or too few must find nothing, so neither a prefix nor a longer id
    // matches.
    EXPECT_EQ(physics::jointNames("oxle.physicsWeldX"), nullptr);
    EXPECT_EQ(physics::jointNames("oxle.physicsWel"), nullptr);
    EXPECT_EQ(physics::jointNames("oxle.physicsAttractor"), nullptr);
}

TEST(PhysicsModel, JointSettings) {
    for (const char* id : {"joint.motor.breakFrame", "joint.pin.limit", "joint.pin.to", "joint.weld.break",
                           "joint.rope.point", "force.explosion.frame", "joint.spring.line"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(physics::isJointSetting(id));
    }
    // A target is refused even though the spring has a name for it, and so is a point for the
    // weld, whose point name is null.
    for (const char* id : {"joint.spring.target", "joint.rope.target", "joint.pin.min", "joint.spring.length", "",
                           "joint.weld.point"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(physics::isJointSetting(id));
    }
}

}  // namespace
}  // namespace oxle::core
