// Whether an effect parameter's row is shown: the plug-in visibility hook,
// the rig's own rules for pin settings, else the parameter's condition text.
// A condition is clauses joined by "&", all of which must hold; "never" hides
// the row. A clause is a parameter id (holds when its value is not 0), an id
// with "=" and numbers separated by "|" (holds when the value is one of
// them), "@picture" (the layer is not sound only) or "@text" (a text layer),
// each optionally negated by a leading "!". Anything the rules cannot decide
// (a missing parameter, layer or project) leans towards showing the row.
// Reads only; UI thread, because it reads the hook without a lock.
#pragma once

#include "core/model/value.h"

#include <string_view>

namespace oxle::core {

struct EffectInstance;
struct Layer;
struct Project;

// Whether the row of the instance's parameter is shown at the time. The layer
// carrying the instance and the project may be null.
bool effectParamShown(const EffectInstance& instance, std::string_view paramId, Time t, const Layer* layer,
                      const Project* project);

// Whether a condition text holds for the instance at the time; an empty text
// holds, "never" does not. List items that are not numbers match nothing.
bool paramConditionHolds(std::string_view condition, const EffectInstance& instance, Time t, const Layer* layer,
                         const Project* project);

}  // namespace oxle::core
