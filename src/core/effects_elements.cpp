// The built-in effects of the category elements and physics.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category elementsPhysics() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
