// Where a point property's coordinates live, and which point properties
// move their two components together. Reads the effect catalogue; safe on
// any thread.
#pragma once

#include "core/project.h"

#include <cstdint>
#include <string_view>

namespace oxle::core {

// 2: the layer's own space ("transform.anchorPoint", effect points in layer
// space); 1: the composition's space ("transform.position",
// "transform.pointOfInterest", effect points in composition space); 0: not a
// point.
std::int32_t pointSpace(const Property& property);

// True only for "transform.scale", the point whose two components are set
// together from one number.
bool isUniformVec2(std::string_view match);

}  // namespace oxle::core
