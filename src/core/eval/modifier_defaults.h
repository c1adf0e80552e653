// The settings a new modifier starts with on a given property. Reads the
// modifier and effect catalogues; safe on any thread.
#pragma once

#include "core/model/project.h"

#include <string_view>

namespace oxle::core {

// A new enabled modifier of the type with its catalogue settings fitted to
// the property; a type the catalogue lacks gives a modifier with an empty
// type and no settings.
Modifier makeModifier(std::string_view type, const Property& target);

// The property's value is a point and its coordinates live in a point
// space, so its modifiers' point amounts are fractions of a reference size.
bool modifiesInPointUnits(const Property& property);

}  // namespace oxle::core
