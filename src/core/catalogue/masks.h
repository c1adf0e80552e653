// The shape masks' shared settings: their ids, and the linked sides of a
// mask's size. Pure functions; safe on any thread.
#pragma once

#include "core/model/value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace oxle::core::masks {

// The id of a shape mask's setting: "rectMask." for "oxle.rectMask",
// "circleMask." for "oxle.circleMask", "polyMask." for any other effect id,
// followed by the setting name.
std::string param(std::string_view maskEffectId, std::string_view setting);

// The size with the side on the axis (0 the width, else the height) set to
// the value and the other side kept in proportion.
Vec2 linkedSizeFrom(Vec2 size, std::int32_t axis, double value);
// The edited size with the other side brought back into the old proportion.
Vec2 linkedSize(Vec2 oldSize, Vec2 editedSize, std::int32_t axis);

}  // namespace oxle::core::masks
