// Time-displacing effects: the frame the Stop Motion effect holds, the name
// under which an effect is handed its layer at another time, and the hook
// through which a planner tells scene evaluation which other times the
// Datamosh effect needs.
//
// Threads: everything but datamosh::setPlanner is a pure read, safe on any
// thread. A planner is installed before any thread evaluates scenes and only
// read afterwards, without a lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

struct SceneEffect;

// The input name of the layer at a time offset in seconds: "@time:" and the
// offset with its sign always written and six decimals ("@time:+0.500000").
std::string temporalInputName(double offset);

namespace stop_motion {

// Seconds (0 or negative) from the evaluated time back to the frame that the
// effect holds: "stopMotion.hold" frames (default 2, rounded, 1 to 240) at
// the effect's frame rate (30 when it has none), counted from the layer's start.
double heldOffset(const SceneEffect& effect);

}  // namespace stop_motion

namespace datamosh {

// The two parameters scene evaluation adds to an evaluated Datamosh effect
// before it asks the planner: frames since the layer's in point, and the
// project's revision number.
inline constexpr std::string_view kFrame = "@mosh.frame";
inline constexpr std::string_view kRevision = "@mosh.revision";

// Time offsets in seconds, relative to the evaluated time, that an effect needs.
using Planner = std::function<std::vector<double>(const SceneEffect&)>;

// Replaces the stored planner; an empty function clears it. Start-up only.
void setPlanner(Planner planner);
// The stored planner; empty until one is set.
const Planner& planner();

// The name under which the value of a setting at a time offset is handed to
// the effect: temporalInputName(offset) + "/" + setting.
std::string settingAt(double offset, std::string_view setting);

}  // namespace datamosh

}  // namespace oxle::core
