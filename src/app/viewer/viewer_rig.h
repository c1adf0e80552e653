// The rig of a rigging effect as its settings hold it, unsolved: for a
// viewer that is shown pins without the rig solver. Pure, safe on any thread.
#pragma once

#include "core/model/project.h"
#include "core/model/rig_records.h"

namespace oxle::app {

// One pin per pin number that has a "position", in number order: position
// and rest at t, its type, and its parent (-1 for pins that are not of the
// Position kind); no pin is a joint.
core::rig::SceneRig storedRig(const core::EffectInstance& instance, core::Time t);

}  // namespace oxle::app
