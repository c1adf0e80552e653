// The pins of the Rigging effect as effect parameters: a pin's settings are
// parameters named "rig.pin." + pin number + "." + setting, whose descriptors
// come from the pin templates here rather than from the Rigging descriptor.
// Safe on any thread: the templates are built once, the group labels are
// interned under a lock.
#pragma once

#include "core/model/rig_records.h"
#include "core/model/value.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

struct EffectInstance;
struct EffectParamDesc;
struct Property;

namespace rig {

// The values of a pin's "type" setting.
enum class PinType : std::int32_t {
    Position = 0,
    Starch = 1,
    Bend = 2,
    Overlap = 3,
};

// "rig.pin." + the pin number in decimal + "." + the setting name.
std::string pinRef(std::int32_t pin, std::string_view setting);

// True when the id is a pin setting id: "rig.pin.", a non-negative 32-bit
// decimal number, "." and the setting name (which may be empty).
bool pinOf(std::string_view id, std::int32_t& pin, std::string& setting);

// The template of a pin setting id's setting, or null when the id is not a
// pin setting or names no known setting.
const EffectParamDesc* pinTemplate(std::string_view id);

// "Pin " + (n + 1) for a setting of pin n, a pointer valid for the life of the
// process (equal labels share it); null when the id is not a pin setting.
const char* pinGroup(std::string_view id);

// 1 + the highest pin number among the instance's parameters; 0 when none.
std::int32_t pinCount(const EffectInstance& instance);

// Whether the row of a pin setting is shown at the time, by the pin's type,
// its parent and its children; true for ids that are not pin settings.
bool pinSettingShown(const EffectInstance& instance, std::string_view id, Time t);

// The settings of a new pin n, one per template in template order, holding
// the templates' labels, limits and defaults; "position" and "rest" hold the
// point, "parent" -1 (no parent) and "type" the given type.
std::vector<Property> pinProperties(std::int32_t pin, Vec2 point, PinType type);

// The rig of a Rigging effect at t. No rig solver runs in this program: the
// rig has no pins and the effect's default settings.
SceneRig evaluate(const EffectInstance& instance, Time t);

// How far the solver has moved a pin from its stored position at t; (0, 0)
// without a solver.
Vec2 pinOffset(const EffectInstance& instance, std::int32_t pin, Time t);

}  // namespace rig
}  // namespace oxle::core
