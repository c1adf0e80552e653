// Modifier settings: the numbered entries of the One Frame modifier, the text form of
// a reference to one setting of one modifier ("<property>#<index>/<setting>"),
// which setting rows are shown, and which settings are point amounts or
// whole numbers. Pure functions over their arguments; safe on any thread.
#pragma once

#include "core/model/project.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// True only for "transform.scale", the point whose two components are set
// together from one number.
bool isUniformVec2(std::string_view match);
// A point property other than the uniform scale: its settings hold one
// amount per component.
bool isNonUniformPoint(const Property& property);
// A setting with only its id, label and value filled in.
Property modifierSetting(std::string id, std::string label, Value value);

// Settings whose value follows the property's components: the built-in
// amounts, One Frame values, and plug-in settings listed by their type.
bool isComponentSetting(std::string_view settingId);
// Amounts measured in point units on a property that modifies in point units.
bool isPointAmountSetting(std::string_view settingId);
// Settings that count frames.
bool isWholeNumberSetting(std::string_view settingId);

// The z companion setting of a per-component setting: the id + ".z".
std::string zSetting(std::string_view settingId);
// At least 3 characters, ending in ".z".
bool isZSetting(std::string_view settingId);
// The property has a z companion ("transform.position", "transform.pointOfInterest").
bool hasZSettings(std::string_view propertyId);
// The point property whose z companion this is, or null.
const char* pointOfZ(std::string_view propertyId);

// "<propertyId>#<index>/<settingId>".
std::string modifierSettingRef(std::string_view propertyId, std::size_t index, std::string_view settingId);
// Splits a reference at its first "#" and the first "/" after it; the part
// between must be one or more decimal digits (an index too large to hold
// reads as the largest index). The setting id may itself contain "/".
// Leaves the outputs untouched and returns false on any other text.
bool splitModifierSettingRef(std::string_view name, std::string_view& propertyId, std::size_t& index,
                             std::string_view& settingId);
// The text contains "#".
bool isModifierSettingRef(std::string_view name);

// Whether the row of a setting is shown, given the other settings' values at t.
bool modifierSettingShown(const Modifier& modifier, std::string_view settingId, Time t);

namespace one_frame {

// "oneFrame." + n + "." + name.
std::string setting(std::int32_t n, std::string_view name);
// Parses "oneFrame." + digits + "." + name; leaves the outputs untouched and
// returns false otherwise. An entry number too large to hold reads as the
// largest 32-bit number.
bool parse(std::string_view settingId, std::int32_t& n, std::string& name);
// The entry numbers of the modifier's "frame" settings, in settings order.
std::vector<std::int32_t> keys(const Modifier& modifier);
// One more than the largest entry number in use; 1 when there is none.
std::int32_t nextKey(const Modifier& modifier);
// The settings of a new entry n fitted to the property: frame, from, value
// and, for a non-uniform point with a z companion, value.z.
std::vector<Property> entry(std::int32_t n, const Property& target);

}  // namespace one_frame

}  // namespace oxle::core
