/*
 * Classifies a property by its match name alone, settling the transform names first and asking the
 * effect catalogue for others; the layer flag wins over the composition flag.
 */
#include "core/eval/point_space.h"

#include "core/catalogue/effect_catalogue.h"

namespace oxle::core {

std::int32_t pointSpace(const Property& property) {
    const std::string_view match = property.match;
    if (match == "transform.anchorPoint") return 2;
    if (match == "transform.position" || match == "transform.pointOfInterest") return 1;
    const EffectParamDesc* param = findEffectParam(match);
    if (!param) return 0;
    if (param->point) return 2;
    if (param->compPoint) return 1;
    return 0;
}

}  // namespace oxle::core
