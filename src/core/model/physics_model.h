// What the model knows about physics layers, joint effects and force
// effects: rope layers, text layers whose letters are separate bodies, the
// composition's world settings, the setting ids of each joint kind and which
// joint and force settings are edited as settings.
// Fixed tables without state; safe on any thread.
#pragma once

#include "core/model/project.h"

#include <string_view>

namespace oxle::core {

// The physics world settings of a composition's renderer list: ids beginning "physics.world.".
bool isPhysicsWorldProperty(std::string_view match);

}  // namespace oxle::core

namespace oxle::core::physics {

// A shape layer with its physics switch on whose first "physics.rope" holds true.
bool isRope(const Layer& layer);

// A text layer whose letters are simulated one by one: every "physics.letters"
// but the menu index 1 ("Rigid"), also a missing one. False for other kinds.
bool lettersApart(const Layer& layer);

// The two forces that act from a null layer: "oxle.physicsAttractor" and "oxle.physicsExplosion".
bool isForceEffect(std::string_view effect);

// The setting ids of one joint effect; a null entry is a setting the joint
// kind does not have.
struct JointNames {
    const char* effect;      // the effect's catalogue id
    const char* to;          // "Connect To": the layer it is joined to
    const char* point;       // its point on the layer
    const char* target;      // its point in the composition
    const char* breakOn;     // "Break"
    const char* breakFrame;  // "Break at Frame"
    const char* line;        // the "Line" menu
};

// The row of a joint effect's catalogue id (exact match), or null.
const JointNames* jointNames(std::string_view effect);

// True for the joint and force settings edited in the viewer: the fixed
// names and the to, point, break and break-frame ids of every joint.
bool isJointSetting(std::string_view id);

}  // namespace oxle::core::physics
