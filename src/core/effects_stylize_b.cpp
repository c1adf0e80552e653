// The built-in effects of the category stylize (second half).
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category stylizeSecond() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
