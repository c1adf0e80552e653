// The built-in effects of the category sound and 3D.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category soundThreeD() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
