// The built-in effects of the category masks, tracking and colour correction.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category masksTrackingColor() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
