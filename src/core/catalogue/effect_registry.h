// The pieces of the catalogue's assembly: the list of built-in effects, the
// drag-step rule and the effect-mask parameters that filters receive. The
// catalogue calls registry() once, inside its one-time initialisation.
#pragma once

#include "core/catalogue/builtin/categories.h"
#include "core/catalogue/effect_catalogue.h"

#include <cstdint>
#include <vector>

namespace oxle::core {

// The finished built-in descriptors in catalogue order: every category's
// effects, assembled by assembleBuiltins.
std::vector<EffectDesc> registry();

// Puts the categories' effects into the fixed catalogue order (an effect that
// no category provides is left out) and completes them: drag steps from the
// slider ranges and from their own ranges, the effect-mask parameters, and the
// visibility conditions. An effect whose id has no place in the order, or
// that two categories provide, is a programming error: std::logic_error.
std::vector<EffectDesc> assembleBuiltins(std::vector<builtin::Category> categories);

// The drag step for a slider span with that many decimals: a 1, 2 or 5 times
// a power of ten near span / 300, at least 10^-decimals when decimals is 1 or
// more. 0 (no step) for a span that is not a positive finite number.
double effectDragStep(double span, std::int32_t decimals);

// Appends "Mask Layer", "Mask Channel", "Invert Mask" and "Effect Opacity" to
// a filter that is not a 3D, sound or physics effect and is not one of the
// effects that mask or lay out the layer themselves.
void addEffectMask(EffectDesc& effect);

}  // namespace oxle::core
