// The built-in effects of the category distort.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category distort() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
