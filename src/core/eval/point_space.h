// Where a point property's coordinates live, and which point properties
// move their two components together. Reads the effect catalogue; safe on
// any thread.
#pragma once

#include "core/model/project.h"

#include <cstdint>
#include <string_view>

namespace oxle::core {

// 2: the layer's own space ("transform.anchorPoint", effect points in layer
// space); 1: the composition's space ("transform.position",
// "transform.pointOfInterest", effect points in composition space); 0: not a
// point.
std::int32_t pointSpace(const Property& property);

}  // namespace oxle::core
