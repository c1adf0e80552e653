// JSON forms of whole properties (value, keys, bounds, expression, modifiers)
// and the rule by which saved properties are laid onto the properties a
// freshly made record already has: by match name, keeping the defaults'
// labels and bounds, skipping a saved property whose value type no longer
// fits. Reads the effect and modifier catalogues, changes neither; safe on
// any thread.
#pragma once

#include "core/file/json_writer.h"
#include "core/model/project.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace oxle::core {

// The property object: "match", "name", "type", "value" always; "keys",
// "min", "max", "expression", "expressionEnabled" (only false, only with an
// expression) and "modifiers" when they hold something.
nlohmann::json propertyToJson(const Property& property);
void writeProperty(JsonWriter& out, const Property& property);
// An array of property objects.
void writeProperties(JsonWriter& out, const std::vector<Property>& list);

// A whole new property read from a property object, for a reader that has no
// default to lay it onto. A type name that is not one of the seven throws
// std::runtime_error "unknown property type"; shape errors throw the JSON
// library's exceptions.
Property propertyFromJson(const nlohmann::json& saved);

// Lays every saved property object of the list (null counts as empty) onto
// each property of `target` with the same match name; unknown names are
// ignored, and a later duplicate wins.
void applyProperties(std::vector<Property>& target, const nlohmann::json& saved);

// Lays one saved property object onto an existing property: value, keys,
// expression and its switch, modifiers. Match name, label and bounds stay.
// An unknown saved type, or one that differs from the property's, changes
// nothing. A saved menu index is turned into the option text when the
// property holds text and its parameter has option values. When a shape
// error throws, the property is left as it was.
void applyProperty(Property& target, const nlohmann::json& saved);

}  // namespace oxle::core
