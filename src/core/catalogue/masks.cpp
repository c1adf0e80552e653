/*
 * Builds mask setting ids and scales one side of a size by the ratio in which the other changed.
 */
#include "core/catalogue/masks.h"

#include <cmath>

namespace oxle::core::masks {

std::string param(std::string_view maskEffectId, std::string_view setting) {
    std::string id = maskEffectId == "oxle.rectMask"     ? "rectMask."
                     : maskEffectId == "oxle.circleMask" ? "circleMask."
                                                         : "polyMask.";
    id += setting;
    return id;
}

namespace {
// Sides this close to zero have no usable ratio; both sides then take the new value.
constexpr double kLinkEpsilon = 1e-9;
}

// Size 200 x 100 with axis 0 and value 300 gives 100 * (300 / 200) = 150, so 300 x 150.
Vec2 linkedSizeFrom(Vec2 size, std::int32_t axis, double value) {
    const double c = axis == 0 ? size.x : size.y;
    const double o = axis == 0 ? size.y : size.x;
    const double other = std::abs(c) > kLinkEpsilon ? o * (value / c) : value;
    return axis == 0 ? Vec2{value, other} : Vec2{other, value};
}

// The edited size's other side is ignored.
Vec2 linkedSize(Vec2 oldSize, Vec2 editedSize, std::int32_t axis) {
    const double c = axis == 0 ? oldSize.x : oldSize.y;
    const double e = axis == 0 ? editedSize.x : editedSize.y;
    const double o = axis == 0 ? oldSize.y : oldSize.x;
    const double other = std::abs(c) > kLinkEpsilon ? o * (e / c) : e;
    return axis == 0 ? Vec2{editedSize.x, other} : Vec2{other, editedSize.y};
}

}  // namespace oxle::core::masks
