// Whether a layer's property matters at a time (a cone angle only for spot
// lights, rope settings only for a rope ...), whether it is unavailable in
// the composition's renderer and why, and the group heading it is listed
// under.
//
// Threads: everything but layerPropertyGroup only reads its arguments and is
// safe on any thread; values are read through scopedValue. layerPropertyGroup
// keeps the slot headings it makes for the life of the process (under a lock).
#pragma once

#include "core/model/project.h"

#include <string_view>

namespace oxle::core {

// The property applies to the layer in its setup at t.
bool propertyApplies(const Layer& layer, const Property& property, Time t);

// Null when the property is available; else the reason shown to the user,
// or the empty text for "unavailable with nothing to say". `comp` may be null.
const char* propertyUnavailable(const Layer& layer, std::string_view id, Time t, const CompData* comp);

// A 3D layer's "geometry." and "material." settings in a composition drawn
// by the flat renderer at t. `comp` may be null.
bool hiddenInFlat(const Layer& layer, std::string_view id, const CompData* comp, Time t);

// Settings that the composition's engine at t does not offer: the blur type
// of depth of field outside the flat renderer, shadow settings of glows in the
// Raytracer. `comp` may be null.
bool hiddenForRenderer(const Layer& layer, std::string_view id, const CompData* comp, Time t);

// The group heading of a property id ("Trim Paths", "Geometry" ...), or null.
const char* propertyGroup(std::string_view id);

// The heading for a layer's property: "Edge" and "Surface" for its material,
// "<slot + 1>. <material name>" for a model's material slot, else propertyGroup.
// The returned text lives for the whole process.
const char* layerPropertyGroup(const Layer& layer, std::string_view id);

}  // namespace oxle::core
