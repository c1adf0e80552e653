// The built-in effects of the category generators and light.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category generatorsLight() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
