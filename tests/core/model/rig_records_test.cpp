/*
 * Checks that a default-constructed SceneRig has id 0, no pins, a hidden mesh and fixed starting
 * values for its numeric settings.
 */
#include "core/model/rig_records.h"

#include <gtest/gtest.h>

namespace oxle::core::rig {
namespace {

TEST(SceneRig, DefaultIsTheRigWithoutPins) {
    const SceneRig rig;
    EXPECT_EQ(rig.id, 0u);
    EXPECT_TRUE(rig.pins.empty());
    EXPECT_EQ(rig.expansion, 3.0);
    EXPECT_EQ(rig.triangles, 350);
    EXPECT_FALSE(rig.showMesh);
    EXPECT_EQ(rig.boneStiffness, 0.5);
}

}  // namespace
}  // namespace oxle::core::rig
