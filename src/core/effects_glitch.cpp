// The built-in effects of the category glitch and repeat.
#include "core/builtin_effects.h"

#include "core/param_builders.h"

namespace oxle::core::builtin {

Category glitchRepeat() {
    Category c;
    return c;
}

}  // namespace oxle::core::builtin
