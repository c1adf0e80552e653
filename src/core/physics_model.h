// What the model knows about physics joint effects: the setting ids of each
// joint kind and which joint and force settings are edited as settings.
// Fixed tables without state; safe on any thread.
#pragma once

#include <string_view>

namespace oxle::core::physics {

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
